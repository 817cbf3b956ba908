#pragma once

#include <QImage>
#include <QRect>

#include <vector>

// How a page is cut into bands of text lines that engines read one by one, several at once.
namespace brevalto::ocr {

// The median height of the lines; 0 when there are none.
int medianLineHeight(const std::vector<std::vector<QRect>>& blocks);

// The layout takes text set in a fixed-width font apart at columns of blanks that run down
// several lines (the stars of a list, words that happen to stand one under another), and the
// engine then reads such a narrow block down its column as one line. Blocks beside one another on
// the same rows less than a line's height apart, or over one another less than half a line apart,
// are one text: joined here, row by row, each row one line. Whether any were joined.
bool joinBlocksSideBySide(std::vector<std::vector<QRect>>& blocks, int lineHeight);

// A page with more text lines than a band holds is read in bands of at most that many lines of
// one block, each band by an engine of its own, several at once. The bands depend on the page
// alone, so the result is the same however many engines read them.
//
// A band is a part of the page (pixels of the image the engine reads) holding a run of lines of
// one block: its own rows, cut where the block's rows hold the least ink between its lines and
// those of the neighbouring bands, and a margin around them that the engine sees as plain
// background, so that no part of a neighbour's line is read as a line of its own. Lines of other
// blocks that reach into it are blanked.
struct Band {
    QRect area;
    int top = 0, bottom = 0;     // the own rows [top, bottom) of the page
    std::vector<QRect> blanked;  // within the area
};

// The number of grey steps between neighbouring pixels of each row of `rows` on the page (rows
// past the page count none): zero for a row of plain background, whatever its shade.
struct RowInk {
    int first = 0;
    std::vector<int> steps;

    RowInk(const QImage& page, const QRect& rows)
        : first(rows.top()), steps(std::size_t(std::max(0, rows.height())), 0) {
        const int left = std::max(rows.left(), 0), right = std::min(rows.right(), page.width() - 1);
        for (int y = std::max(rows.top(), 0); y <= std::min(rows.bottom(), page.height() - 1); ++y) {
            const uchar* row = page.constScanLine(y);
            int count = 0;
            for (int x = left + 1; x <= right; ++x) count += std::abs(int(row[x]) - int(row[x - 1])) > 48;
            steps[std::size_t(y - first)] = count;
        }
    }
    int at(int y) const {
        const int i = y - first;
        return i >= 0 && i < int(steps.size()) ? steps[std::size_t(i)] : 0;
    }

    // The row of [from, to) with the least ink, the one nearest `aim` among equals; `aim` when
    // the range is empty. Where a band ends and the next begins.
    int cut(int from, int to, int aim) const {
        int best = std::clamp(aim, from, std::max(from, to - 1));
        for (int y = from; y < to; ++y) {
            if (at(y) < at(best) || (at(y) == at(best) && std::abs(y - aim) < std::abs(best - aim))) best = y;
        }
        return best;
    }
};

// The bands of the page; none when it is small enough to be read whole and the engine's layout
// needs no joining. Areas start on multiples of `scale`, so that their boxes map back to whole
// pixels of the original image. The own rows of a block's bands follow one another without gap
// or overlap, so every line of the block lies in exactly one band.
std::vector<Band> textBands(const QImage& page, std::vector<std::vector<QRect>> blocks, int lineHeight,
                            int scale, int bandLines);

// The band's part of the page: the rows beyond its own made plain background (the commonest
// shade of its own rows), lines of other blocks blanked to that shade too.
QImage bandImage(const QImage& page, const Band& band);

}  // namespace brevalto::ocr
