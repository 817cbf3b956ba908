#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brevalto {

// The history's rule for an image: at least one pixel and at most 40 megapixels, of any shape.
bool isStorableImageSize(QSize size);

// The image decoded (its stored size at most 40 megapixels, checked before decoding), turned
// upright and encoded as a PNG of at most 32 MiB; nothing when any step fails. A PNG that already
// has that form (upright 8-bit pixels, no metadata but its colour space) comes back unchanged once
// it has decoded. Any thread.
std::optional<QByteArray> normalizeImageToPNG(const QByteArray& data);
// A PNG that normalising would keep byte for byte, its pixel data not yet looked at: 8-bit grey,
// RGB, grey with alpha or RGBA within the pixel limit, every chunk intact, nothing but pixels,
// colour space and resolution (no text, no orientation, no transparency key, nothing after the
// end). Views into the bytes it was read from, which must outlive it.
struct PlainPNG {
    std::uint32_t width = 0, height = 0;
    int bytesPerPixel = 0;
    bool interlaced = false;
    std::vector<std::string_view> stream;  // the image data chunks, in order: one zlib stream
};
std::optional<PlainPNG> plainPNG(const QByteArray& data);
// Whether the image data inflates to exactly the rows the header promises, each with a known
// filter: then the pixels decode, and nothing needs to be decoded to know it. A stream cut short
// fails. Inflates a window at a time; any thread.
bool pixelDataIntact(const PlainPNG& png);

// Pixels as normalizeImageToPNG encodes them; nothing over 40 megapixels or 32 MiB. Any thread.
std::optional<QByteArray> encodeNormalisedPNG(const QImage& image);

}  // namespace brevalto
