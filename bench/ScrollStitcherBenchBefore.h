#pragma once

// The overlap search of the scroll stitcher as it stood before cursor cells at a file's end and
// bands at the top edge were told apart (the rows compared at every shift by their hashes, a
// shift taken where it alone fits), kept as the baseline that the stitcher benchmark measures
// today's search against in the same run. Built from the sources of that version unchanged, in a
// namespace of its own.
#include "Capture/ScrollFrameSignature.h"

#include <QColorSpace>
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevalto::bench::before {

using brevalto::ScrollFrameSignature;

// Two grabs of one viewport at full resolution, compared row by row: row y of the current grab
// against row y + d of the previous one, byte for byte as RGBA8 sRGB. The whole width is read
// except the scroll-bar strip along the right edge (from 43/48 of the width on, the columns that
// signatures never read), where a thumb moves while the page does. Trying every displacement
// hashes each row once; a displacement whose row hashes agree is confirmed on the bytes.
class ScrollPixelRows {
public:
    // Grabs of different sizes never match.
    ScrollPixelRows(const QImage& previous, const QImage& current);

    // Whether every row that both grabs show at displacement d is the same, leaving out a few rows
    // at the viewport's top and bottom edges (shades and lines that views draw where the content
    // goes on). Rows that are the same at the same place in both grabs and reach the top or the
    // bottom edge (a sticky header, a fixed footer) are left out too, as long as at least
    // max(h / 5, 48) of the compared rows remain. False without such a row.
    bool matches(int displacement);
    // Whether the rows at displacement d match as the stitcher takes them: as matches(d) does, but
    // a band at the bottom edge that changes without moving with the content (a status line, a
    // ruler: at most h / 6 rows) is left out too, and above that band's reach the rows that
    // differ may form up to two cells (a text cursor where each grab shows it: runs of rows that
    // differ, each at most one text line high and a few cells wide), where enough rows are
    // compared that lines alike but for a number would show more. Rows that differ within the
    // band's reach always go to the band, however few: a ruler's changing characters over rows
    // the page leaves blank differ no more than a cell. Every other compared row is the same, and
    // at least max(h / 5, 48) rows are compared.
    bool fits(int displacement);
    // The rows of the current grab that fits(d) compares, `first` up to `end`: the ones that
    // both grabs show as content at displacement d. Above `first` lie the rows left out at the
    // top (`top`: the edge rows, a still band) and, for d < 0, the rows the current grab alone
    // shows; below `end` the rows left out at the bottom (the edge rows, a still or changing
    // band) and, for d > 0, the rows the current grab alone shows. `still`: the rows at the
    // bottom edge left out with the edge rows, a still or changing band, where there is one;
    // 0 when the comparison leaves out the edge rows alone. A changing band is found even where
    // the rows above it do not match. `cells`: the runs of rows, first to end, that differ.
    struct Rows {
        int first = 0, end = 0, still = 0, top = 0;
        std::vector<std::pair<int, int>> cells;
    };
    Rows comparedRows(int displacement);
    // The displacements of -shift ... shift that fit, in increasing order; at most `limit`.
    std::vector<int> matchingShifts(int shift, int limit);
    // Whether the grabs show the same view: every row of the middle 80 % the same, the rows that
    // telling whether a view settled looks at, but for one cell (a caret that blinks). Left out
    // are the top and bottom tenths, where views draw a glow that grows and fades as wheel steps
    // push past the end of the page.
    bool sameView();

private:
    struct Span {
        int previousRow = 0, currentRow = 0, count = 0;
        int bottom = 0;  // rows left out at the bottom edge
        int top = 0;     // and at the top edge
    };
    // A run of compared row pairs that differ: pairs first ... last.
    struct Run {
        int first = 0, last = 0;
    };
    // How the rows at one displacement fit: the rows left out at the bottom for a changing band,
    // the cells that differ (as current rows), or none.
    struct Fit {
        int displacement = 0;
        bool fits = false;
        int band = 0;
        std::vector<std::pair<int, int>> cells;
    };
    bool prepare();
    void hash();
    Span compared(int displacement) const;
    Span span(int displacement, int top, int bottom) const;
    bool sameRow(int previousRow, int currentRow, bool byHash) const;
    bool sameRows(const Span& span) const;
    // The runs of differing pairs of `span` from its top; false as soon as more than `cells` runs,
    // or a run taller than a cell, begin above pair `zone` (rows from there on may be a band).
    bool differences(const Span& span, int zone, int cells, std::vector<Run>& runs, bool byHash) const;
    static bool sameRuns(const std::vector<Run>& a, const std::vector<Run>& b);
    bool cellSized(const Run& run) const;
    const Fit& fit(int displacement);
    int unprovenBand(const Span& base, int displacement) const;

    QImage previous_, current_;
    bool prepared_ = false;
    bool comparable_ = false;
    std::size_t bytes_ = 0;  // compared bytes of one row
    int stillTop_ = 0, stillBottom_ = 0;  // rows left out at each edge, the edge rows with the still bands
    std::vector<std::uint64_t> previousHashes_, currentHashes_;  // empty until every shift is tried
    Fit fit_;  // of the last displacement asked for
    Span lastSpan_;  // whose runs cellSized measures
    bool fitted_ = false;
};

struct Search {
    struct Displacement {
        int displacement = 0;
        double score = 0.0;
        double confidence = 0.0;
    };
    static std::optional<Displacement> findDisplacement(const ScrollFrameSignature& previous,
                                                        const ScrollFrameSignature& current);
    static std::optional<Displacement> findDisplacement(const ScrollFrameSignature& previous,
                                                        const ScrollFrameSignature& current, ScrollPixelRows& pixels);
    static double overlapScore(int displacement, int rowWidth, int height, const std::uint8_t* previous,
                               int minimumOverlap, int samples, const std::uint8_t* current);
    static bool overlapMatchesExactly(const QImage& previous, int displacement, int height, const QImage& current);
};

namespace {

// Grabs of the same 32-bit layout and colour space are compared as they are (their RGBA8 bytes
// are equal exactly when these are); others in RGBA8 sRGB.
bool compareAsTheyAre(const QImage& a, const QImage& b) {
    return a.format() == b.format() && a.colorSpace() == b.colorSpace() &&
           (a.format() == QImage::Format_RGB32 || a.format() == QImage::Format_ARGB32_Premultiplied);
}

QImage rgba(const QImage& image) {
    QImage converted = image;
    if (converted.colorSpace().isValid() && converted.colorSpace() != QColorSpace(QColorSpace::SRgb))
        converted.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return converted.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Four words at a time in four independent lanes, so that the multiplications overlap.
std::uint64_t rowHash(const uchar* row, std::size_t bytes) {
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
    std::uint64_t lanes[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull};
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32)
        for (int k = 0; k < 4; ++k) {
            std::uint64_t word;
            std::memcpy(&word, row + i + 8 * k, 8);
            lanes[k] = (lanes[k] ^ word) * kMultiplier;
            lanes[k] ^= lanes[k] >> 29;
        }
    std::uint64_t hash = bytes;
    for (const std::uint64_t lane : lanes) hash = ((hash ^ lane) * kMultiplier) ^ (hash >> 31);
    for (; i < bytes; ++i) hash = (hash ^ row[i]) * 0x100000001b3ull;
    return hash ^ (hash >> 29);
}

std::vector<std::uint64_t> rowHashes(const QImage& image, std::size_t bytes) {
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) hashes[static_cast<std::size_t>(y)] = rowHash(image.constScanLine(y), bytes);
    return hashes;
}

// The first column of the scroll-bar strip of a grab `width` pixels wide.
int scrollBarStrip(int width) {
    return (43 * width + ScrollFrameSignature::kColumns - 1) / ScrollFrameSignature::kColumns;
}

// The rows left out at each edge of a grab `height` rows high.
int edgeRows(int height) { return std::max(2, height / 64); }

// The fewest compared rows that still bands may leave.
int minimumOverlap(int height) { return std::max(height / 5, 48); }

// The most rows of a band at the bottom edge that changes without moving with the content.
int bandRows(int height) { return height / 6; }

// The largest cell that may differ in rows that otherwise match: one text line high, a few
// cells wide (a block cursor, a caret).
int cellRows(int height) { return std::clamp(height / 12, 16, 40); }
int cellPixels(int width) { return std::clamp(width / 12, 16, 48); }

// The fewest compared rows for cells to be let differ: enough that lines alike but for a number,
// a line off, differ on more lines than there are cells.
int toleranceRows(int height) { return std::max(minimumOverlap(height), 4 * cellRows(height)); }

}  // namespace

ScrollPixelRows::ScrollPixelRows(const QImage& previous, const QImage& current) : previous_(previous), current_(current) {}

bool ScrollPixelRows::prepare() {
    if (std::exchange(prepared_, true)) return comparable_;
    if (previous_.isNull() || current_.isNull() || previous_.size() != current_.size()) return false;
    if (!compareAsTheyAre(previous_, current_)) {
        previous_ = rgba(previous_);
        current_ = rgba(current_);
        if (previous_.isNull() || current_.isNull()) return false;
    }
    bytes_ = static_cast<std::size_t>(scrollBarStrip(current_.width())) * 4;
    // The still bands: past the edge rows, the rows that are the same at the same place in both
    // grabs, from each edge inward.
    const int height = current_.height();
    stillTop_ = stillBottom_ = edgeRows(height);
    while (stillTop_ < height - stillBottom_ && sameRows({stillTop_, stillTop_, 1})) ++stillTop_;
    while (height - stillBottom_ > stillTop_ && sameRows({height - stillBottom_ - 1, height - stillBottom_ - 1, 1}))
        ++stillBottom_;
    comparable_ = true;
    return true;
}

void ScrollPixelRows::hash() {
    if (!previousHashes_.empty()) return;
    previousHashes_ = rowHashes(previous_, bytes_);
    currentHashes_ = rowHashes(current_, bytes_);
}

ScrollPixelRows::Span ScrollPixelRows::span(int displacement, int top, int bottom) const {
    const int height = current_.height();
    const int first = std::max(top, top - displacement);
    const int end = std::min(height - bottom, height - bottom - displacement);
    return Span{first + displacement, first, std::max(end - first, 0), bottom, top};
}

// The rows compared at displacement d: current rows y with y and y + d both at least `top` rows
// below the top edge and `bottom` rows above the bottom one. Both still bands are left out, or
// the wider one alone, or the other, whichever first leaves enough rows; else the edge rows only.
ScrollPixelRows::Span ScrollPixelRows::compared(int displacement) const {
    const int height = current_.height(), edge = edgeRows(height);
    const bool topWider = stillTop_ >= stillBottom_;
    for (const Span& still : {span(displacement, stillTop_, stillBottom_),
                              topWider ? span(displacement, stillTop_, edge) : span(displacement, edge, stillBottom_),
                              topWider ? span(displacement, edge, stillBottom_) : span(displacement, stillTop_, edge)})
        if (still.count >= minimumOverlap(height)) return still;
    return span(displacement, edge, edge);
}

// On their hashes alone where every row is hashed and `byHash`, else on their bytes.
bool ScrollPixelRows::sameRow(int previousRow, int currentRow, bool byHash) const {
    if (byHash && !previousHashes_.empty())
        return previousHashes_[static_cast<std::size_t>(previousRow)] == currentHashes_[static_cast<std::size_t>(currentRow)];
    return std::memcmp(previous_.constScanLine(previousRow), current_.constScanLine(currentRow), bytes_) == 0;
}

bool ScrollPixelRows::sameRows(const Span& span) const {
    if (!previousHashes_.empty())
        for (int k = 0; k < span.count; ++k)
            if (previousHashes_[static_cast<std::size_t>(span.previousRow + k)] !=
                currentHashes_[static_cast<std::size_t>(span.currentRow + k)])
                return false;
    for (int k = 0; k < span.count; ++k)
        if (std::memcmp(previous_.constScanLine(span.previousRow + k), current_.constScanLine(span.currentRow + k), bytes_) != 0)
            return false;
    return true;
}

bool ScrollPixelRows::differences(const Span& span, int zone, int cells, std::vector<Run>& runs, bool byHash) const {
    runs.clear();
    int above = 0;  // runs begun above the zone
    for (int k = 0; k < span.count; ++k) {
        if (sameRow(span.previousRow + k, span.currentRow + k, byHash)) continue;
        if (!runs.empty() && runs.back().last == k - 1) {
            runs.back().last = k;
            if (runs.back().first < zone && k - runs.back().first >= cellRows(current_.height())) return false;
            continue;
        }
        runs.push_back({k, k});
        if (k < zone && ++above > cells) return false;
    }
    return true;
}

bool ScrollPixelRows::sameRuns(const std::vector<Run>& a, const std::vector<Run>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Run& x, const Run& y) { return x.first == y.first && x.last == y.last; });
}

bool ScrollPixelRows::cellSized(const Run& run) const {
    if (run.last - run.first >= cellRows(current_.height())) return false;
    // The bytes in which the run's rows differ, as pairs of the last compared span.
    const Span& s = lastSpan_;
    std::size_t left = bytes_, right = 0;
    for (int k = run.first; k <= run.last; ++k) {
        const uchar* p = previous_.constScanLine(s.previousRow + k);
        const uchar* q = current_.constScanLine(s.currentRow + k);
        std::size_t a = 0, b = bytes_;
        while (a < b && p[a] == q[a]) ++a;
        while (b > a && p[b - 1] == q[b - 1]) --b;
        if (a < b) left = std::min(left, a), right = std::max(right, b);
    }
    return right <= left || right - left <= static_cast<std::size_t>(cellPixels(current_.width())) * 4;
}

// Whether the rows fit with a band at the bottom left out and up to two cells let differ above
// it.
const ScrollPixelRows::Fit& ScrollPixelRows::fit(int displacement) {
    if (fitted_ && fit_.displacement == displacement) return fit_;
    fitted_ = true;
    fit_ = Fit{};
    fit_.displacement = displacement;
    if (!prepare()) return fit_;
    const Span base = compared(displacement);
    if (base.count <= 0) return fit_;
    if (sameRows(base)) return fit_.fits = true, fit_;
    const int height = current_.height();
    const int lowerOffset = base.currentRow + std::max(displacement, 0);  // pair k's lower row, less k
    const int zone = std::max(height - bandRows(height) - lowerOffset, 0);
    const auto bandFrom = [&](int pair) { return height - (lowerOffset + pair); };
    lastSpan_ = base;
    // The rows are told apart on their hashes where they are hashed (every shift is tried), and
    // the runs that pass are found again on the bytes.
    std::vector<Run> runs, onBytes;
    if (!differences(base, zone, 2, runs, true) ||
        (!previousHashes_.empty() && !(differences(base, zone, 2, onBytes, false) && sameRuns(runs, onBytes))))
        return fit_;
    // The runs that begin in the zone go to the band, the others are cells: in the zone the older
    // grab may show a status line, which rows taken from it as a cell would put into the image.
    const auto band = std::find_if(runs.begin(), runs.end(), [&](const Run& r) { return r.first >= zone; });
    const int count = band == runs.end() ? base.count : band->first;
    if (band - runs.begin() > 2 || count < minimumOverlap(height) ||
        (band != runs.begin() && count < toleranceRows(height)) ||
        !std::all_of(runs.begin(), band, [&](const Run& r) { return cellSized(r); }))
        return fit_;
    fit_.fits = true;
    fit_.band = band == runs.end() ? 0 : std::max(bandFrom(count), base.bottom);
    for (auto r = runs.begin(); r != band; ++r) fit_.cells.emplace_back(base.currentRow + r->first, base.currentRow + r->last + 1);
    return fit_;
}

// Where the rows do not fit, the band held back for what is stored: the runs of differing rows
// at the bottom, below a row that matches, as long as enough rows stay above them.
int ScrollPixelRows::unprovenBand(const Span& base, int displacement) const {
    const int height = current_.height();
    const int lowerOffset = base.currentRow + std::max(displacement, 0);
    const int zone = std::max(height - bandRows(height) - lowerOffset, 0);
    if (base.count <= zone) return 0;
    const Span bottom{base.previousRow + zone, base.currentRow + zone, base.count - zone, 0, 0};
    std::vector<Run> runs;
    differences(bottom, 0, base.count, runs, false);
    const int count = runs.empty() ? 0 : zone + runs.front().first;
    return !runs.empty() && runs.front().first > 0 && count >= minimumOverlap(height) ? height - (lowerOffset + count) : 0;
}

bool ScrollPixelRows::matches(int displacement) {
    if (!prepare()) return false;
    const Span span = compared(displacement);
    return span.count > 0 && sameRows(span);
}

bool ScrollPixelRows::fits(int displacement) { return fit(displacement).fits; }

ScrollPixelRows::Rows ScrollPixelRows::comparedRows(int displacement) {
    const int height = current_.height(), edge = edgeRows(height);
    if (!prepare()) {  // grabs that cannot be compared: only the edge rows are left out
        const int first = std::max(edge, edge - displacement);
        return {first, std::max(first, std::min(height - edge, height - edge - displacement)), 0, edge, {}};
    }
    const Fit& f = fit(displacement);
    Span span = compared(displacement);
    const int band = f.fits ? f.band : unprovenBand(span, displacement);
    if (band > span.bottom) span = this->span(displacement, span.top, band);
    return {span.currentRow, span.currentRow + span.count, span.bottom > edge ? span.bottom : 0, span.top, f.cells};
}

std::vector<int> ScrollPixelRows::matchingShifts(int shift, int limit) {
    std::vector<int> found;
    if (!prepare()) return found;
    hash();
    for (int d = -shift; d <= shift && static_cast<int>(found.size()) < limit; ++d)
        if (fits(d)) found.push_back(d);
    return found;
}

bool ScrollPixelRows::sameView() {
    if (!prepare()) return false;
    const int height = current_.height(), top = height / 10, end = 9 * height / 10;
    if (end <= top) return false;
    const Span middle{top, top, end - top, 0, 0};
    lastSpan_ = middle;
    std::vector<Run> runs;
    return differences(middle, middle.count, 1, runs, false) && runs.size() <= 1 && (runs.empty() || cellSized(runs.front()));
}

// The overlap search between two consecutive grabs: the signature scores of every candidate
// displacement, and the full-resolution proof that decides when the scores cannot.

#if defined(__SSE2__)
#endif

namespace {

constexpr int kBands = 6;
constexpr int kTexturedSum = 13;
constexpr double kRowScoreDenominator = 1530.0;  // 6 columns x 255
constexpr int kMinSearchHeight = 64;
constexpr int kSamples = 48;
constexpr double kBestScoreLimit = 0.035;
constexpr int kRunnerUpDistance = 3;
constexpr double kMarginLimit = 0.002;
constexpr double kMarginNormaliser = 0.02;
constexpr double kConfidenceThreshold = 0.55;

// Which bands of one row of a signature are textured, one bit per band: the row's texture sum,
// over the band's columns, of the differences to the left neighbour and (below the top row) to
// the row above, is at least 13. It depends on that row alone.
std::uint8_t texturedBands(const std::uint8_t* values, int rowWidth, int row) {
    const std::uint8_t* p = values + static_cast<std::ptrdiff_t>(row) * rowWidth;
    const std::uint8_t* above = row >= 1 ? p - rowWidth : nullptr;
    std::uint8_t mask = 0;
    for (int k = 0; k < kBands; ++k) {
        int texture = 0;
        for (int c = 7 * k + 2; c <= 7 * k + 7; ++c) {
            texture += std::abs(p[c] - p[c - 1]);
            if (above) texture += std::abs(p[c] - above[c]);
        }
        if (texture >= kTexturedSum) mask |= static_cast<std::uint8_t>(1u << k);
    }
    return mask;
}

// The sum of the n smallest of count row difference sums (each 0 ... 1530): counted by value / 64
// first, then only the bucket that holds the n-th smallest is ordered.
std::int64_t lowestSum(const int* values, int count, int n, int* inBucket) {
    std::array<int, 32> coarse{};
    for (int i = 0; i < count; ++i) ++coarse[static_cast<std::size_t>(values[i] >> 6)];
    int below = 0, bucket = 0;
    while (below + coarse[static_cast<std::size_t>(bucket)] < n) below += coarse[static_cast<std::size_t>(bucket++)];
    std::int64_t sum = 0;
    int held = 0;
    for (int i = 0; i < count; ++i) {  // without branches: the buckets come in no order
        const int value = values[i], high = value >> 6;
        sum += high < bucket ? value : 0;
        inBucket[held] = value;
        held += high == bucket;
    }
    const int need = n - below;
    std::nth_element(inBucket, inBucket + (need - 1), inBucket + held);
    for (int i = 0; i < need; ++i) sum += inBucket[i];
    return sum;
}

// Signature rows laid out by band: band k's six columns in bytes 8k ... 8k + 5, the two bytes
// after them 0, so that one sum of absolute differences over eight bytes is one band's sum.
constexpr int kBandedRow = 8 * kBands;
std::vector<std::uint8_t> bandedRows(const std::uint8_t* values, int rowWidth, int h) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(h) * kBandedRow, 0);
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < kBands; ++k)
            std::memcpy(rows.data() + static_cast<std::size_t>(y) * kBandedRow + 8 * k,
                        values + static_cast<std::ptrdiff_t>(y) * rowWidth + 7 * k + 2, 6);
    return rows;
}

// The six band difference sums of two banded rows.
inline void bandDifferences(const std::uint8_t* p, const std::uint8_t* q, int* sums) {
#if defined(__SSE2__)
    for (int i = 0; i < 3; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i));
        const __m128i sad = _mm_sad_epu8(a, b);
        sums[2 * i] = _mm_cvtsi128_si32(sad);
        sums[2 * i + 1] = _mm_extract_epi16(sad, 4);
    }
#else
    for (int k = 0; k < kBands; ++k) {
        int sum = 0;
        for (int c = 8 * k; c < 8 * k + 6; ++c) sum += std::abs(p[c] - q[c]);
        sums[k] = sum;
    }
#endif
}

// The previous and current signatures as banded rows, for the search's many scores.
struct Banded {
    const std::uint8_t* previous;
    const std::uint8_t* current;
};

// The overlap score, with the per-band row scores kept in `scratch` between calls. `masks`, when
// given, holds texturedBands of every row of `previous`; `banded`, when given, both signatures
// laid out by band.
double scoreWith(int d, int rowWidth, int h, const std::uint8_t* previous, int minimumOverlap, int samples,
                 const std::uint8_t* current, std::vector<int>& scratch, const std::uint8_t* masks = nullptr,
                 const Banded* banded = nullptr) {
    const int overlap = h - std::abs(d);
    if (overlap < minimumOverlap || overlap < 1 || rowWidth < 48) return 1.0;
    const int y0 = std::max(-d, 0);
    const int y1 = std::min(h - d, h);
    const int step = std::max(overlap / std::max(samples, 1), 1);
    const int rows = (y1 - y0 + step - 1) / step;
    // One run of rows per band, and one more to order a bucket in.
    scratch.resize(static_cast<std::size_t>(kBands + 1) * static_cast<std::size_t>(rows));
    std::array<int, kBands> counts{};
    int textured = 0;
    for (int y = y0; y < y1; y += step) {
        const std::uint8_t mask = masks ? masks[y + d] : texturedBands(previous, rowWidth, y + d);
        if (!mask) continue;
        std::array<int, kBands> differences;
        if (banded) {
            bandDifferences(banded->previous + static_cast<std::ptrdiff_t>(y + d) * kBandedRow,
                            banded->current + static_cast<std::ptrdiff_t>(y) * kBandedRow, differences.data());
        } else {
            const std::uint8_t* p = previous + static_cast<std::ptrdiff_t>(y + d) * rowWidth;
            const std::uint8_t* q = current + static_cast<std::ptrdiff_t>(y) * rowWidth;
            for (int k = 0; k < kBands; ++k) {
                int sum = 0;
                for (int c = 7 * k + 2; c <= 7 * k + 7; ++c) sum += std::abs(p[c] - q[c]);
                differences[static_cast<std::size_t>(k)] = sum;
            }
        }
        for (int k = 0; k < kBands; ++k) {  // a row of an untextured band is written, then not counted
            const int difference = differences[static_cast<std::size_t>(k)];
            int& count = counts[static_cast<std::size_t>(k)];
            scratch[static_cast<std::size_t>(k * rows + count)] = difference;
            const int counted = (mask >> k) & 1;
            count += counted;
            textured += counted;
        }
    }
    if (textured < 30) return 1.0;
    std::array<double, kBands> bands{};
    for (int k = 0; k < kBands; ++k) {
        const int count = counts[static_cast<std::size_t>(k)];
        if (count < 5) {
            bands[static_cast<std::size_t>(k)] = 1.0;
            continue;
        }
        // The mean of the best three quarters of the band's rows.
        const int n = std::min(std::max(3 * count / 4, 1), count);
        const std::int64_t sum = lowestSum(scratch.data() + static_cast<std::ptrdiff_t>(k) * rows, count, n,
                                           scratch.data() + static_cast<std::ptrdiff_t>(kBands) * rows);
        bands[static_cast<std::size_t>(k)] = static_cast<double>(sum) / (n * kRowScoreDenominator);
    }
    std::sort(bands.begin(), bands.end());
    return (bands[0] + bands[1] + bands[2] + bands[3]) * 0.25;
}

// The one shift of -shift ... shift whose rows fit at full resolution (ScrollPixelRows::fits);
// none when no shift or more than one fits, or when the one that does moved less than 2 rows.
std::optional<int> onlyMatch(ScrollPixelRows& pixels, int shift) {
    const std::vector<int> found = pixels.matchingShifts(shift, 2);
    if (found.size() != 1 || std::abs(found.front()) < 2) return std::nullopt;
    return found.front();
}

}  // namespace

double Search::overlapScore(int displacement, int rowWidth, int height, const std::uint8_t* previous,
                                    int minimumOverlap, int samples, const std::uint8_t* current) {
    std::vector<int> scratch;
    return scoreWith(displacement, rowWidth, height, previous, minimumOverlap, samples, current, scratch);
}

bool Search::overlapMatchesExactly(const QImage& previous, int displacement, int height, const QImage& current) {
    if (previous.height() != height || current.height() != height) return false;
    return ScrollPixelRows(previous, current).matches(displacement);
}

std::optional<Search::Displacement> Search::findDisplacement(const ScrollFrameSignature& previous,
                                                                            const ScrollFrameSignature& current) {
    ScrollPixelRows pixels(previous.image, current.image);
    return findDisplacement(previous, current, pixels);
}

std::optional<Search::Displacement> Search::findDisplacement(const ScrollFrameSignature& previous,
                                                                            const ScrollFrameSignature& current,
                                                                            ScrollPixelRows& pixels) {
    const int h = current.height;
    if (previous.image.width() != current.image.width() || previous.height != h || h < kMinSearchHeight) return {};
    if (previous.width != current.width || previous.values.size() != current.values.size()) return {};
    const int minimumOverlap = std::max(h / 5, 48);
    const int shift = h - minimumOverlap;
    if (shift < 0) return {};

    // Scored in increasing d; the strict comparison keeps the smaller d among equal scores.
    std::vector<double> scores(static_cast<std::size_t>(2 * shift + 1));
    const auto scoreOf = [&](int d) { return scores[static_cast<std::size_t>(d + shift)]; };
    std::vector<int> scratch;
    std::vector<std::uint8_t> masks(static_cast<std::size_t>(h));
    for (int row = 0; row < h; ++row) masks[static_cast<std::size_t>(row)] = texturedBands(previous.values.data(), previous.width, row);
    const std::vector<std::uint8_t> previousRows = bandedRows(previous.values.data(), previous.width, h);
    const std::vector<std::uint8_t> currentRows = bandedRows(current.values.data(), current.width, h);
    const Banded banded{previousRows.data(), currentRows.data()};
    int best = -shift;
    for (int d = -shift; d <= shift; ++d) {
        const double score = scoreWith(d, previous.width, h, previous.values.data(), minimumOverlap, kSamples,
                                       current.values.data(), scratch, masks.data(), &banded);
        scores[static_cast<std::size_t>(d + shift)] = score;
        if (score < scoreOf(best)) best = d;
    }
    const double bestScore = scoreOf(best);
    const auto proven = [&](std::optional<int> d) -> std::optional<Displacement> {
        if (!d) return std::nullopt;
        return Displacement{*d, scoreOf(*d), 1.0};
    };

    // Where the signatures cannot decide, every allowed shift is tried on the pixels, and one
    // alone must match: no shift scores well (code or a list in the left part of the view leaves
    // bands without texture, and text in a narrow strip is squeezed away), or the best is not
    // clear of the rest (lines that differ only by a number score alike a line height apart).
    if (!(bestScore < kBestScoreLimit)) return proven(onlyMatch(pixels, shift));

    std::optional<double> runnerUp;
    for (int d = -shift; d <= shift; ++d) {
        if (std::abs(d - best) <= kRunnerUpDistance) continue;
        if (!runnerUp || scoreOf(d) < *runnerUp) runnerUp = scoreOf(d);
    }
    const double margin = runnerUp ? *runnerUp - bestScore : 0.0;
    if (std::abs(best) >= 2 && runnerUp && margin > kMarginLimit) {
        const double confidence =
            std::min(1.0, 1.0 - bestScore / kBestScoreLimit) * std::min(1.0, margin / kMarginNormaliser);
        const bool confident = confidence >= kConfidenceThreshold;
        if (pixels.matches(best)) return Displacement{best, bestScore, confident ? confidence : 1.0};
        if (confident) {
            // A shift a row off the true one can score well: one other shift that alone matches
            // the pixels corrects it; the best one itself when it alone matches with a band or
            // cells let differ (a status line, a text cursor). Otherwise the content changed
            // between the grabs (a clock, an animation) and the signatures stand.
            if (const auto other = onlyMatch(pixels, shift)) return proven(other);
            return Displacement{best, bestScore, confidence};
        }
    }
    return proven(onlyMatch(pixels, shift));
}

}  // namespace brevalto::bench::before
