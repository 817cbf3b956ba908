#include "TextImages.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QFile>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace brevalto {

namespace {

// The box of the dark pixels inside `band`.
QRect inkRect(const QImage& image, const QRect& band) {
    QRect ink;
    const QRect inside = band.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 160) ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

QRect lineBand(const TextImage& text, int index) {
    const QFontMetrics metrics(text.font);
    const QPoint origin = text.baselines[index];
    return QRect(0, origin.y() - metrics.ascent(), text.image.width(), metrics.ascent() + metrics.descent());
}

}  // namespace

QFont pixelFont(const QString& family, int pixelSize) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

TextImage renderTextLines(QSize size, const QStringList& lines, const QFont& font, int margin, int spacing) {
    TextImage text;
    text.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    text.image.fill(Qt::white);
    text.lines = lines;
    text.font = font;
    QPainter painter(&text.image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    int baseline = margin + metrics.ascent();
    for (const auto& line : lines) {
        const QPoint origin(margin, baseline);
        painter.drawText(origin, line);
        text.baselines.push_back(origin);
        baseline += metrics.height() + spacing;
    }
    painter.end();
    for (int i = 0; i < lines.size(); ++i) text.lineRects.push_back(inkRect(text.image, lineBand(text, i)));
    return text;
}

TextImage renderFittedLines(const QStringList& lines, const QFont& font, int margin, int spacing) {
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    const QSize size(width + 2 * margin, 2 * margin + (metrics.height() + spacing) * int(lines.size()));
    return renderTextLines(size, lines, font, margin, spacing);
}

QStringList textFileLines(const QString& path, int first, int count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n').mid(first, count)) {
        QString expanded;
        for (const QChar c : line) expanded += c == '\t' ? QString(8 - expanded.size() % 8, ' ') : QString(c);
        lines << expanded;
    }
    return lines;
}

int hanAndKanaCharacters(const QString& text) {
    int count = 0;
    for (const char32_t c : text.toUcs4()) {
        const QChar::Script script = QChar::script(c);
        count += script == QChar::Script_Han || script == QChar::Script_Hiragana ||
                 script == QChar::Script_Katakana || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
    }
    return count;
}

QRect characterRect(const TextImage& text, int index, int from, int length) {
    const QFontMetrics metrics(text.font);
    const QString& line = text.lines[index];
    const int left = metrics.horizontalAdvance(line.left(from));
    const int right = metrics.horizontalAdvance(line.left(from + length));
    const QRect band = lineBand(text, index);
    return inkRect(text.image, QRect(text.baselines[index].x() + left, band.y(), right - left, band.height()));
}

int editDistance(const QString& a, const QString& b) {
    std::vector<int> previous(b.size() + 1), current(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j) previous[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

bool readAs(const QString& read, const QString& drawn) {
    const QString line = drawn.simplified();
    return editDistance(read.simplified(), line) <= std::max(3, int(line.size()) * 2 / 5);
}

std::pair<int, int> lineDifference(QStringList read, QStringList drawn) {
    const auto blank = [](const QString& line) { return line.trimmed().isEmpty(); };
    read.removeIf(blank);
    drawn.removeIf(blank);
    const auto sameLine = readAs;
    const auto n = read.size(), m = drawn.size();
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            common[i][j] = sameLine(read[i], drawn[j]) ? common[i + 1][j + 1] + 1
                                                       : std::max(common[i + 1][j], common[i][j + 1]);
    return {int(n) - common[0][0], int(m) - common[0][0]};
}

QImage asTerminal(const QImage& drawn) {
    QImage image = drawn.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int v = 229 - qGray(row[x]) * 229 / 255;
            row[x] = qRgb(v, v, v);
        }
    }
    return image;
}

QImage qrCodeImage(const std::string& payload, int moduleSize, bool binary) {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(0);
    if (binary) writer.setEncoding(ZXing::CharacterSet::BINARY);
    const ZXing::BitMatrix matrix = writer.encode(payload, 0, 0);
    const int quiet = 4;
    const int side = (matrix.width() + 2 * quiet) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x) {
            if (matrix.get(x, y)) {
                painter.fillRect((x + quiet) * moduleSize, (y + quiet) * moduleSize, moduleSize, moduleSize, Qt::black);
            }
        }
    }
    return image;
}

}  // namespace brevalto
