#pragma once

#include "Platform/Linux/TesseractEngine.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <vector>

namespace tesseract {
class ETEXT_DESC;
}

// Reading what the engine's reading of a page left out, and making its lines the page's rows.
namespace brevalto::ocr {

// Whether two lines read stand on one row (they share half the rows of the lower one), less than
// `gap` pixels apart.
bool oneRow(const RecognizedLine& a, const RecognizedLine& b, int gap);

// Two parts of one row read as one line, the left one first.
RecognizedLine joined(RecognizedLine a, RecognizedLine b);

// Puts lines that share columns in the order of their rows, each line after those that stand
// above it in its columns and otherwise in the order read (the columns of a page one after the
// other). The engine's layout can make a block of a narrow column of signs (the stars of a
// comment) and read it before the text around it. Takes n log n steps for n lines, but the square
// of the lines of a column that holds a table.
void putInReadingOrder(std::vector<RecognizedLine>& lines);

// The lines that the engine, in the page segmentation mode it is set to, reads on the rows of
// `part` (a rectangle of the area at 1x), those rows seen alone with a margin of plain background
// around them. `page` is the area as the engine reads it, enlarged `scale` times, and `origin` the
// area's place in the whole image. False when the engine failed or was stopped.
bool readPart(Engine& engine, const QImage& page, int scale, const QRect& part, int lineHeight, QPoint origin,
              tesseract::ETEXT_DESC& monitor, std::vector<RecognizedLine>& found);

// The box of line `index` of `lines` (pixels of the grey area at 1x, whose top left stands at
// `origin`) widened over the ink of its rows on either side that no other line holds, across
// blanks of at most half its height: the rest of a word that the engine read in part (a Hangul
// word of which English read a syllable or two), for another language to read it whole.
QRect withInkBeside(const QImage& grey, const std::vector<RecognizedLine>& lines, std::size_t index, QPoint origin);

// Makes the lines read the rows of the page: shapes read as signs dropped, parts of one row
// joined, then read alone what the reading of the page left out: the lines of the layout at 1x
// that the reading of the enlarged page lacks, then the inked rows that no line read accounts
// for. False when the engine failed or was stopped.
bool readUnread(Engine& engine, const QImage& grey, const QImage& page, int scale,
                const std::vector<std::vector<QRect>>& layout, int lineHeight, QPoint origin,
                tesseract::ETEXT_DESC& monitor, std::vector<RecognizedLine>& lines);

}  // namespace brevalto::ocr
