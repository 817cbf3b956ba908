#pragma once

#include "Capture/ScrollPixelRows.h"

#include <QImage>

#include <functional>
#include <utility>
#include <vector>

namespace brevalto {

// Whether the rows that one grab shows as content are the rows that other grabs give or that were
// stored. Content is what the pair's own comparison compares: rows from the rows it leaves out at
// the top (the edge rows, a band held still or changing there, whatever its height) to those it
// leaves out at the bottom, on the columns it reads (the scroll-bar strip and the still lines down
// the view aside), each compared as the grab's format.
//
// A run of rows that differ from the grab in more than a cell is a contradiction; so is each cell
// where more than two are: digits that change on every line, a counter beside each. A run as high
// as a text line and a few cells wide (a text cursor that moved), one or two rows high (an
// underline that follows the cursor) or a line of the same text in another look (a highlighted
// line that follows the cursor: ScrollPixelRows::restyledLine) is let differ, as are the pair's
// own cells where the grab shows a block (its cursor, where the older grab showed the page plainly);
// where it shows them plainly, a block that the rows show there is no page's.
class ScrollContentCheck {
public:
    // Where output row y comes from: a grab and its row.
    using Source = std::function<std::pair<const QImage*, int>(int y)>;

    // `top`: the output row of the grab's top edge; `rows`: the pair's compared rows of the grab
    // (its cells, and the rows left out at each edge); `pixels`: the pair, for its columns.
    // `proven`: whether the rows fit at the shift (ScrollPixelRows::fits), which then tell where a
    // band that changes in place ends; where they do not, such a band may reach as far at either
    // edge as the comparison lets one (ScrollPixelRows::bandRows), and is left out that far.
    ScrollContentCheck(const QImage& grab, int top, const ScrollPixelRows::Rows& rows, ScrollPixelRows& pixels, bool proven);

    // The source of output rows first ... end, but where the grab shows them as content and
    // contradicts them, or shows plainly a cell where `source` gives a block (a cursor the grab
    // does not show there): those rows from the grab, when it shows the whole run, with rows that
    // agree on either side. A contradicted run that reaches what the grab does not compare (a
    // band, its edge rows), or first or end where the rows beyond are not compared (`firstSeen`:
    // the row above first is stored and checked by agrees(), or the grab's own; `endSeen` the
    // same for the row at end), could be part of an element that changed while it moved with the
    // page (an animation): taken from the grab it is stored torn, and torn() says so (a join the
    // user placed by hand takes it all the same).
    Source checked(int first, int end, Source source, bool firstSeen, bool endSeen);
    int takenRows() const { return taken_; }
    bool torn() const { return torn_; }

    // Whether `rows`, output rows from `from` on, agree with the grab over output rows first ...
    // end: no contradiction, and no block where the grab shows a cell plainly.
    bool agrees(const QImage& rows, int from, int first, int end) const;

private:
    enum class Found { contradiction, torn, plainCell };
    // Calls `found` with each run of output rows first ... end that the grab shows as content and
    // that `source` gives otherwise: a contradiction (torn where it reaches rows not compared, as
    // checked() says), or a cell that the grab shows plainly and `source` as a block.
    void scan(int first, int end, const Source& source, bool firstSeen, bool endSeen,
              const std::function<void(int, int, Found)>& found) const;
    // Whether output rows first ... past show the same text as the grab does there, restyled.
    bool restyled(int first, int past, const Source& source) const;
    // Whether `source` shows output rows first ... past in columns left ... right as a block over
    // the page (their most colour not that of the rest of the rows) where the grab shows them plainly.
    bool blockWhereGrabIsPlain(int first, int past, int left, int right, const Source& source) const;
    // Whether output row y lies in a cell of the pair's where the grab shows a block.
    bool inCell(int y) const;
    // Row `row` of `image` as the grab's format, or null where it cannot be compared.
    const std::uint32_t* rowAsGrab(const QImage& image, int row, QImage& converted) const;
    // The columns, first to past the last, in which row `row` of `image` and row `r` of the grab
    // differ; none (left not below right) where they do not.
    std::pair<int, int> differing(const QImage& image, int row, int r) const;

    const QImage& grab_;
    int top_, contentTop_, contentBottom_, from_, to_;
    std::vector<bool> compared_;  // by column: false for a still line
    std::vector<ScrollPixelRows::Cell> cells_;
    int taken_ = 0;
    bool torn_ = false;
};

}  // namespace brevalto
