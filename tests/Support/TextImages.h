#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace brevalto {

// Lines of text drawn in black on white at known places, as a screenshot of a window shows them.
struct TextImage {
    QImage image;
    QStringList lines;
    std::vector<QRect> lineRects;  // pixels, top-left origin: the box of each line's dark pixels
    QFont font;
    std::vector<QPoint> baselines;  // where each line was drawn
};

// Draws `lines` from (margin, margin) downward, `spacing` pixels from one baseline to the next
// beyond the font's height, on a white image of `size`.
TextImage renderTextLines(QSize size, const QStringList& lines, const QFont& font, int margin = 20, int spacing = 6);

// `lines` drawn as renderTextLines() draws them on an image just large enough to hold them.
TextImage renderFittedLines(const QStringList& lines, const QFont& font, int margin = 20, int spacing = 4);

// Lines [first, first + count) of a text file, tabs set every eight columns; none when it cannot
// be read.
QStringList textFileLines(const QString& path, int first, int count);

// The Han, kana and full-width characters of a text (the writing of Japanese and Chinese).
int hanAndKanaCharacters(const QString& text);

// The box of the dark pixels of characters [from, from + length) of line `index`.
QRect characterRect(const TextImage& text, int index, int from, int length);

// A font of `family` at `pixelSize` pixels, without hinting so that boxes measure exactly.
QFont pixelFont(const QString& family, int pixelSize);

// The number of single-character edits that turn one text into the other.
int editDistance(const QString& a, const QString& b);

// Whether a line read is the drawn one, misread in at most two of five characters (the engine
// reads a key's random letters and digits, a rule of dashes, otherwise often enough).
bool readAs(const QString& read, const QString& drawn);

// Lines read that the drawn ones lack and drawn lines not read, in order (through the longest
// common run of lines read as the drawn ones, readAs()). Blank lines do not count.
std::pair<int, int> lineDifference(QStringList read, QStringList drawn);

// A drawn image in a terminal's colours: light grey text on black.
QImage asTerminal(const QImage& drawn);

// A QR code of `payload` drawn as black modules of `moduleSize` pixels with a quiet zone.
QImage qrCodeImage(const std::string& payload, int moduleSize = 6, bool binary = false);

}  // namespace brevalto
