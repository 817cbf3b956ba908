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

// Makes the lines read the rows of the page: shapes read as signs dropped, parts of one row
// joined, then read alone what the reading of the page left out: the lines of the layout at 1x
// that the reading of the enlarged page lacks, then the inked rows that no line read accounts
// for. False when the engine failed or was stopped.
bool readUnread(Engine& engine, const QImage& grey, const QImage& page, int scale,
                const std::vector<std::vector<QRect>>& layout, int lineHeight, QPoint origin,
                tesseract::ETEXT_DESC& monitor, std::vector<RecognizedLine>& lines);

}  // namespace brevalto::ocr
