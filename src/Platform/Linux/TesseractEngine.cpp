#include "Platform/Linux/TesseractEngine.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QPainter>

#include <algorithm>
#include <dlfcn.h>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace brevalto::ocr {

namespace {

char32_t firstCodePoint(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int i = 1; i <= extra && i < static_cast<int>(s.size()); ++i) c = (c << 6) | (s[i] & 0x3F);
    return c;
}

char32_t lastCodePoint(std::string_view s) {
    std::size_t start = s.size();
    while (start > 0) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    return firstCodePoint(s.substr(start));
}

// Scripts written without spaces between words: Han, kana and their punctuation.
bool unspaced(char32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FFFF);
}

// A box of the engine's image in pixels of the whole image: the engine reads the area, enlarged
// `scale` times, from `origin`.
QRect boxOf(const tesseract::PageIterator& it, tesseract::PageIteratorLevel level, int scale, QPoint origin) {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(level, &left, &top, &right, &bottom)) return {};
    const int l = left / scale, t = top / scale;
    const int r = (right + scale - 1) / scale, b = (bottom + scale - 1) / scale;
    return QRect(QPoint(l, t), QSize(r - l, b - t)).translated(origin);
}

std::string textOf(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
    std::unique_ptr<char[]> text(it.GetUTF8Text(level));
    return text ? std::string(text.get()) : std::string();
}

}  // namespace

QImage greyscale(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_Grayscale8);
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return opaque.convertToFormat(QImage::Format_Grayscale8);
}

void setImage(Engine& engine, const QImage& grey, int scale) {
    engine.SetImage(grey.constBits(), grey.width(), grey.height(), 1, static_cast<int>(grey.bytesPerLine()));
    engine.SetSourceResolution(kScreenResolution * scale);
}

// The text lines of the engine's layout analysis, block by block in reading order.
std::vector<std::vector<QRect>> textLines(Engine& engine) {
    std::vector<std::vector<QRect>> blocks;
    std::unique_ptr<tesseract::PageIterator> it(engine.AnalyseLayout());
    if (!it) return blocks;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
        if (blocks.empty() || it->IsAtBeginningOf(tesseract::RIL_BLOCK)) blocks.emplace_back();
        blocks.back().push_back(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return blocks;
}

QImage doubled(const QImage& grey) {
    const int w = grey.width(), h = grey.height();
    // The weights, in 128ths, of the source pixels at -2, -1, 0, +1 (even output pixel) and at
    // -1, 0, +1, +2 (odd output pixel) around the pixel an output pixel enlarges.
    static constexpr int kEven[4] = {-3, 29, 111, -9};
    static constexpr int kOdd[4] = {-9, 111, 29, -3};
    const auto at = [](int i, int n) { return std::clamp(i, 0, n - 1); };
    // Horizontal pass into rows of twice the width, kept at 128 times their value.
    std::vector<int> wide(std::size_t(2 * w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* in = grey.constScanLine(y);
        int* out = wide.data() + std::size_t(y) * 2 * w;
        for (int x = 0; x < w; ++x) {
            int even = 0, odd = 0;
            for (int k = 0; k < 4; ++k) {
                even += kEven[k] * in[at(x - 2 + k, w)];
                odd += kOdd[k] * in[at(x - 1 + k, w)];
            }
            out[2 * x] = even;
            out[2 * x + 1] = odd;
        }
    }
    QImage result(2 * w, 2 * h, QImage::Format_Grayscale8);
    for (int y = 0; y < 2 * h; ++y) {
        const int* weights = y % 2 == 0 ? kEven : kOdd;
        const int first = y / 2 - (y % 2 == 0 ? 2 : 1);
        const int* rows[4];
        for (int k = 0; k < 4; ++k) rows[k] = wide.data() + std::size_t(at(first + k, h)) * 2 * w;
        uchar* out = result.scanLine(y);
        for (int x = 0; x < 2 * w; ++x) {
            int sum = 0;
            for (int k = 0; k < 4; ++k) sum += weights[k] * rows[k][x];
            out[x] = uchar(std::clamp((sum + 8192) >> 14, 0, 255));
        }
    }
    return result;
}

std::vector<RecognizedLine> linesOf(Engine& engine, int scale, QPoint origin) {
    std::vector<RecognizedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it) return lines;
    auto finish = [&lines] {
        // A picture the layout took for text reads as spaces alone.
        if (!lines.empty() && lines.back().text.find_first_not_of(' ') == std::string::npos) lines.pop_back();
    };
    do {
        if (it->Empty(tesseract::RIL_SYMBOL)) continue;
        if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            finish();
            RecognizedLine line;
            line.box = boxOf(*it, tesseract::RIL_TEXTLINE, scale, origin);
            line.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            lines.push_back(std::move(line));
        }
        RecognizedLine& line = lines.back();
        const std::string symbol = textOf(*it, tesseract::RIL_SYMBOL);
        if (symbol.empty()) continue;
        if (it->IsAtBeginningOf(tesseract::RIL_WORD) && !line.text.empty() &&
            !(unspaced(lastCodePoint(line.text)) && unspaced(firstCodePoint(symbol)))) {
            line.text += ' ';
        }
        RecognizedGlyph glyph;
        glyph.begin = line.text.size();
        line.text += symbol;
        glyph.end = line.text.size();
        glyph.box = boxOf(*it, tesseract::RIL_SYMBOL, scale, origin);
        if (!glyph.box.isEmpty()) line.glyphs.push_back(glyph);
    } while (it->Next(tesseract::RIL_SYMBOL));
    finish();
    return lines;
}

// The engine runs parts of its work on OpenMP teams of a fixed size, whatever the thread count
// asked for. Our own engines already read independent parts of a page at once, and several engines
// each starting a team spin against each other for the cores: on an idle machine a page took eight
// times as long as when each engine runs its loops on its own thread, which reads a page alone no
// slower. With no active parallel level allowed, every loop runs on the thread that reaches it. The
// function is looked up because the engine may be built without OpenMP.
void oneOpenMPThreadPerEngine() {
    using SetNumber = void (*)(int);
    static const auto setLevels = reinterpret_cast<SetNumber>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels) setLevels(0);  // every parallel loop of the engine runs on the thread that calls it
}

bool stopRequested(void* stop, int) {
    return static_cast<std::stop_token*>(stop)->stop_requested();
}

}  // namespace brevalto::ocr
