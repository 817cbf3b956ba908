#pragma once

#include "Platform/TextRecognizer.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// The pieces of reading a page with tesseract that the recognizer puts together: kept apart from
// the recognizer's own header, which callers include without the engine's headers.
namespace brevalto::ocr {

using Engine = tesseract::TessBaseAPI;

// Pixels per inch of a screen image at 1x.
inline constexpr int kScreenResolution = 96;

// A grey copy of the image, transparent parts laid over white (text drawn on a transparent
// background stays dark on light).
QImage greyscale(const QImage& image);

// Gives the engine a grey image that shows the screen enlarged `scale` times.
void setImage(Engine& engine, const QImage& grey, int scale);

// The text lines of the engine's layout analysis, block by block in reading order.
std::vector<std::vector<QRect>> textLines(Engine& engine);

// The grey image at twice its size through a cubic (Catmull-Rom) filter. Bilinear enlargement
// softens the edges of small screen text, and the engine's layout analysis then takes letters
// that stand close to a dark area (the desktop around a window, a frame) for part of a picture.
QImage doubled(const QImage& grey);

// Lines of the recognised page: words joined by one space (none between two words of an unspaced
// script), each character with its box. The engine read an image enlarged `scale` times whose
// top left stands at `origin` of the whole image.
std::vector<RecognizedLine> linesOf(Engine& engine, int scale, QPoint origin);

// Makes every parallel loop of the engine run on the thread that reaches it (see the definition).
void oneOpenMPThreadPerEngine();

// The engine's cancel callback: `stop` is a std::stop_token.
bool stopRequested(void* stop, int);

}  // namespace brevalto::ocr
