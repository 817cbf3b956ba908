#pragma once

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace brevalto {

// Two grabs of one viewport at full resolution, compared row by row: row y of the current grab
// against row y + d of the previous one, byte for byte as RGBA8 sRGB. The whole width is read
// except the scroll-bar strip along the right edge (from 43/48 of the width on, the columns that
// signatures never read), where a thumb moves while the page does. Trying every displacement
// numbers each row's content once (rows of the same bytes share a number), steps over rows
// that stay alike in both grabs at once, and keeps what each displacement and each pair of rows
// gave, so that a search costs about one reading of the grabs whatever they show.
// A line down the view that stands still in both grabs (a pane's border) is left out as well.
class ScrollPixelRows {
public:
    // Grabs of different sizes never match.
    ScrollPixelRows(const QImage& previous, const QImage& current);

    // The rows left out at each edge of a grab `height` rows high (shades and lines that views
    // draw where the content goes on).
    static int edgeRows(int height) { return std::max(2, height / 64); }
    // The most rows of a band at an edge that changes without moving with the content.
    static int bandRows(int height) { return height / 6; }
    // The largest cell that may differ in rows that otherwise match: one text line high, a few
    // cells wide (a block cursor, a caret).
    static int cellRows(int height) { return std::clamp(height / 12, 16, 40); }
    static int cellPixels(int width) { return std::clamp(width / 12, 16, 48); }

    // Whether every row that both grabs show at displacement d is the same, leaving out a few rows
    // at the viewport's top and bottom edges (shades and lines that views draw where the content
    // goes on). Rows that are the same at the same place in both grabs and reach the top or the
    // bottom edge (a sticky header, a fixed footer) are left out too, as long as at least
    // max(h / 5, 48) of the compared rows remain. False without such a row.
    bool matches(int displacement);
    // Whether the rows at displacement d match as the stitcher takes them: as matches(d) does, but
    // a band at the bottom edge that changes without moving with the content (a status line, a
    // ruler: at most h / 6 rows) is left out too, and so is one at the top edge (a title line with
    // a counter), and between those bands' reach the rows that differ may form up to two cells (a
    // text cursor where each grab shows it: runs of rows that differ, each at most one text line
    // high and a few cells wide; or a line of the same text in another look where each grab shows
    // it, a highlighted or underlined line that follows the cursor: restyledLine), where enough
    // rows are compared that lines alike but for a number would show more. Rows that differ
    // within the bottom band's reach always go to the band, however few: a ruler's changing
    // characters over rows the page leaves blank differ no more than a cell; within the top
    // band's reach, all but a cell or line that the older grab shows below its own top reach (a
    // cursor on the top line). A cell within a cell's height of a band is that band's row past its
    // reach, no fit, unless it is a cursor's (a block: the same shapes in other colours; or an
    // outline, an underline or a bar drawn over the cell) or a restyled line. Every other compared row is the same, and at least max(h / 5, 48) rows are
    // compared.
    bool fits(int displacement);
    // The rows of the current grab that fits(d) compares, `first` up to `end`: the ones that
    // both grabs show as content at displacement d. Above `first` lie the rows left out at the
    // top (`top`: the edge rows, a still or changing band) and, for d < 0, the rows the current
    // grab alone shows; below `end` the rows left out at the bottom (the edge rows, a still or
    // changing band) and, for d > 0, the rows the current grab alone shows. `still`: the rows at the
    // bottom edge left out with the edge rows, a still or changing band, where there is one;
    // 0 when the comparison leaves out the edge rows alone (`bottom`: the rows left out there either
    // way). The current grab shows rows `top` up to h - `bottom` as content. A changing band is found even where
    // the rows above it do not match. `cells`: the runs of rows, first to end, that differ, and
    // whether the current grab shows them plainly where the previous one shows a block there (a
    // cursor it left), or, for a restyled line, in the look of the rows beside it at least as
    // often as the previous grab does: their rows are the page's in the current grab, else in
    // the previous one.
    struct Cell {
        int first = 0, end = 0;
        bool current = false;
    };
    struct Rows {
        int first = 0, end = 0, still = 0, top = 0;
        std::vector<Cell> cells;
        int bottom = 0;  // the rows left out at the bottom edge: the edge rows, or `still`
    };
    Rows comparedRows(int displacement);
    // The columns, first to past the last, on which rows are compared (up to the scroll-bar
    // strip), and the still lines among them, which are not.
    std::pair<int, int> comparedColumns();
    const std::vector<int>& stillLines();
    // The displacements of -shift ... shift that fit, in increasing order; at most `limit`.
    std::vector<int> matchingShifts(int shift, int limit);
    // The one displacement of -shift ... shift that fits; where several do, the one alone whose
    // cells differ only in colour or look (a block cursor over the same glyph or blank, or one
    // drawn as an outline round it; a line of the same text highlighted) and fewest rows left out as bands, or, where several such
    // remain, the one alone that the edge rows left out do not contradict (fitsAtEdge); none
    // otherwise. `towards`: the sign of the displacements that answer the wheel's step (0 when
    // unknown); where several fit, the others are left out first.
    std::optional<int> onlyShift(int shift, int towards = 0);
    // Whether rows of one text line, as pairs (previous, current) of 32-bit pixel rows `width`
    // pixels wide, show the same text in other looks (a highlighted or underlined line that
    // follows the cursor): each row's ink, the pixels other than the colour most of the row shows,
    // is the same in both rows of a pair (where both rows show the same most colour, their pixels
    // are), but for one box at most `cell` pixels wide (a block cursor: there each grab's ink is
    // what differs from the colour most of the box shows, and each pair shows the same ink or the
    // same ink the other way round) and up to two pairs that differ otherwise (an underline, the
    // other row's descenders beneath it). Text that differs, a glyph where the other grab shows
    // none or another, fails. Columns `compared` marks false are left out; `colours`, where given,
    // gives pair i's most colours.
    using RowPairs = std::vector<std::pair<const std::uint32_t*, const std::uint32_t*>>;
    static bool restyledLine(const RowPairs& rows, int width, int cell, const std::vector<bool>* compared = nullptr,
                             const std::function<std::pair<std::uint32_t, std::uint32_t>(std::size_t)>& colours = {});
    // Whether the grabs show the same view: every row of the middle 80 % the same, the rows that
    // telling whether a view settled looks at, but for one cell (a caret that blinks). Left out
    // are the top and bottom tenths, where views draw a glow that grows and fades as wheel steps
    // push past the end of the page.
    bool sameView();
    // Whether the grabs show the same view but for a block cursor that moved: two cells, each the
    // same shapes in other colours, one taking the cursor's colours back where it left and the
    // other taking them on where it came (for a cursor drawn as an outline: one cell where the
    // previous grab shows it, the other where the current one shows it in the same colour); rows
    // within the bands' reach at the top and bottom edges may change besides (a ruler, a title
    // line). The number of text lines the view holds,
    // cells as high as the cursor's; 0 when the grabs differ otherwise. `cells`, when given and
    // the cursor moved, gets the two cells as comparedRows gives them (`current`: where it left).
    int movedCursor(std::vector<Cell>* cells = nullptr);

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
    // How the rows at one displacement fit: the rows left out at the bottom and the top for
    // changing bands, the cells that differ (as pairs of `base`), or none.
    struct Fit {
        bool fits = false;
        int band = 0, topBand = 0;
        Span base;
        std::vector<Run> cells;
        // Whether every cell shows the same shapes in both grabs, recoloured; found when asked.
        std::optional<bool> recoloured;
    };
    // The bytes in which two rows of `bytes` bytes differ, from the first to past the last (equal
    // where they do not).
    static std::pair<std::size_t, std::size_t> differingSpan(const uchar* p, const uchar* q, std::size_t bytes);
    // Two rows' contents as one key.
    static std::uint64_t pairKey(std::int32_t previous, std::int32_t current);
    bool prepare();
    void identify();
    void maskStillLines();
    Span compared(int displacement) const;
    Span span(int displacement, int top, int bottom) const;
    // From pair k of `span` on, how many pairs in a row are alike in being the same or not (at
    // least one), and whether they are the same.
    int stretch(const Span& span, int k, bool& same) const;
    bool sameRows(const Span& span) const;
    // The runs of differing pairs of `span` from its top; false as soon as more than `cells` runs,
    // or a run taller than a cell, begin from pair `top` on and above pair `zone` (rows above
    // `top` and from `zone` on may be a band), or a run from above `top` grows past it taller
    // than a cell. With `toBand`, the runs end with the first that begins at `zone` or below.
    bool differences(const Span& span, int top, int zone, int cells, std::vector<Run>& runs, bool toBand = false) const;
    // Whether differences() is false on the pairs from `top` on alone, where a wrong shift of a
    // textured page shows it within a few rows: it is then, and a true answer stands for it.
    bool refusedBelowTop(const Span& span, int top, int zone, int cells) const;
    std::pair<std::size_t, std::size_t> differingBytes(const Run& run) const;
    std::pair<std::size_t, std::size_t> rowDifference(int previousRow, int currentRow) const;
    bool cellSized(const Run& run) const;
    // Whether the run's rows are a line of text restyled (restyledLine), at most a text line high.
    bool restyled(const Run& run) const;
    bool cellOrLine(const Run& run) const { return cellSized(run) || restyled(run); }
    using Colours = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    std::optional<Colours> recolouring(const Run& run) const;
    // Whether the run's rows differ only on the outline of the box in which they differ, and one
    // grab shows that whole outline in one colour over what the other shows plainly: a text
    // cursor drawn as a box's outline (a terminal without the keyboard), an underline or a bar.
    // `inPrevious` and `colour`, where given, get whether the previous grab shows it, and in
    // which colour.
    bool outlined(const Run& run, bool* inPrevious = nullptr, std::uint32_t* colour = nullptr) const;
    // A cursor's cell: a block (recolouring) or an outline.
    bool cursorCell(const Run& run) const { return recolouring(run) || outlined(run); }
    bool plainInCurrent(const Run& run) const;
    bool lineInCurrent(const Run& run) const;
    const Fit& fit(int displacement);
    bool recoloured(int displacement);
    int unprovenBand(const Span& base, int displacement) const;
    // Whether the edge rows that the comparison left out at the edge the older grab shows away
    // from its own (the top for d > 0) leave the fit at displacement d standing: with the fit's
    // cell that reaches them, the rows that differ there form at most one cell, a block cursor's
    // or a restyled line. True where a band or a still band was left out there as well, which
    // contradicts nothing.
    bool fitsAtEdge(int displacement);

    QImage previous_, current_;
    bool prepared_ = false;
    bool comparable_ = false;
    std::size_t bytes_ = 0;  // compared bytes of one row
    std::vector<int> stillLines_;  // columns set alike in both grabs
    int stillTop_ = 0, stillBottom_ = 0;  // rows left out at each edge, the edge rows with the still bands
    // Once every shift is tried: each row's content as a number, the same for rows of the same
    // bytes in either grab, and how many rows from each on have the same content.
    std::vector<std::int32_t> previousIds_, currentIds_, previousRuns_, currentRuns_;
    // What the rows' contents give, pair by pair, that many shifts ask for again.
    mutable std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> rowDifferences_;
    mutable std::map<std::vector<std::uint64_t>, std::optional<Colours>> recolourings_;
    mutable std::vector<std::pair<bool, std::uint32_t>> rowColours_;  // by row content, once known
    mutable RowPairs rowPairs_;  // the rows restyled() reads
    std::unordered_map<int, Fit> fits_;  // by displacement
    Span lastSpan_;  // whose runs cellSized measures
};

}  // namespace brevalto
