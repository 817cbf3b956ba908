#pragma once

#include "ClipCore/KeyLineDecoration.h"
#include "ClipCore/SecretScanner.h"

#include <optional>
#include <string_view>
#include <vector>

namespace brevalto {

// The blocks of private keys in a text, found left to right in one pass. A block is one of:
// - a "-----BEGIN ... PRIVATE KEY-----" header through the first "-----END ... PRIVATE KEY-----"
//   after it, whatever its label and whatever lies between; but a footer that opens a quoted
//   value (a program's constant, a key quoted line by line) ends it only when nothing but key
//   lines lies between them;
// - without such a footer (a cut selection), a header through the key's lines after it: body
//   lines, the Proc-Type and DEK-Info fields of an encrypted key with their continuation lines
//   (indented further), and the blank line after those fields. When the key's body stands on
//   the header's own line (its line feeds became spaces or "\n"), the block takes the rest of
//   that line first, or, when the header opens a quoted value, the value up to its closing quote
//   and the quoted key lines after it on the line (a JSON array);
// - a footer that no header's block holds (the header scrolled out or was misread): from the
//   opening quote before it on its line, or else from its line's start and the body lines
//   directly above, up to a blank line, another line or an earlier block. A footer that opens a
//   quoted value takes the quoted key lines before it on its line, or the body lines above.
// A header that is a whole quoted value ("-----BEGIN PRIVATE KEY-----", as a program names the
// marker) starts a block only when a key line follows it, after its closing quote on its line or
// on the next line; a footer that opens a quoted value holds a key only when key lines come
// before it.
// A marker's dashes may be any Unicode dash or minus sign (keylines::isDash()), its leading ones
// missing, and the blanks between its words tabs or spaces of any width.
// Text that recognition read from a picture (TextOrigin::recognised) is also read with the
// misreads recognition makes; typed text is not. In recognised text a line that is a marker as recognition
// misreads one (a word with one character wrong, blanks read as '_', no dashes: see Marker) is a
// header only when a key's line of 16 or more characters or a line of fixed fields follows it, a
// footer only when one lies right above it. Lines of fixed fields as recognition reads them
// (isFieldsLine()), one or a run, are key lines right after the header, between a key line and a
// key line below them, or after a key line last in the text (a picture cut through the key), and,
// on a footer's walk up, right above the footer or above key lines it takes. In a mail quote ("> " before every line, the
// header's or footer's line too) the key's lines and fields are read after the quote's marks, and
// end at a line quoted to another depth. In typed text whose marker's line holds more than the
// marker (a line number, a log line's time, a table's pipes, a tag pair, a shell command, a
// no-break or zero-width blank: KeyLineDecoration), a cut key's lines are read inside the same
// decoration when they carry it: of at least kLeastDecoratedLine characters each, but for a short
// last line next to the marker's side of the key's end. A typed line that is no key line so read
// may hold one after a prefix of its own (a blame's commit, a grep's line number and separator, a
// diff's sign: keylines::keyLineAfterPrefix()): a full key line by the strict rule, or a short
// last one beside a full one under a prefix of the same shape; a key read so, or inside its
// header's decoration, ends at a footer only on the line right after its lines. Lines are read
// without their indentation, trailing blanks (of any kind) and carriage returns; isBodyLine() says
// which are key lines.
class PrivateKeyBlocks {
public:
    struct Block {
        TextRange range;
        // A cut of the text at or after this offset leaves the block as it is; npos when none does.
        std::size_t settled;
    };

    explicit PrivateKeyBlocks(std::string_view text, TextOrigin origin = TextOrigin::typed);

    // The fewest characters of a decorated key line but its short last one.
    static constexpr std::size_t kLeastDecoratedLine = 16;

    // The next block.
    std::optional<Block> next();

    // `cut` when the text cut there has the blocks the whole text has before the cut; otherwise
    // the offset from which a cut does (npos when none does). The cuts asked about never
    // decrease; a block found beyond a cut is kept for next() and later cuts.
    std::size_t pastBlocks(std::size_t cut);

    // Whether the line content (without indentation and trailing blanks) can be a line of a key,
    // after the line `before` in a run of key lines: base64 of any length that is no run of one
    // character; the same as a program quotes it, one value in quotes with a leading or trailing
    // '+', a trailing ',' and a "\n" or "\r\n" escape, holding at least 16 base64 characters, or fewer as the short
    // last line after a quoted line of a key; or, in recognised text, as recognition reads a key's line, at least
    // 16 base64 characters with at most one blank and one other character to every eight of them,
    // mixed as random data mixes them (capitals, small letters, digits or '+', '/'; neighbours
    // mostly of different kinds), unlike words, names, paths and numbers; a line with one misread
    // in it needs less of that mix, and one that ends in the padding '=' is a key's short last
    // line right after a full line of a key. A run of one character counts as one in the mix; one
    // stray quote counts as a stray character, and a line with more quotes is a key line only as
    // one quoted value. A line with no letter and no digit (a diffstat's graph, a rule of '=',
    // '-' or '+') is none, and a trailing " =" counts as no digit (a wrapped assignment).
    static bool isBodyLine(std::string_view content, std::string_view before = {},
                           TextOrigin origin = TextOrigin::typed);

    // Whether the line content of recognised text is a key's fixed fields as recognition reads them (mostly capitals,
    // with a digit, stray blanks and no mix to judge), or a key's line with its small letters read
    // as capitals (no digit, no other character, fewer blanks): a key line only next to key lines.
    static bool isFieldsLine(std::string_view content, TextOrigin origin = TextOrigin::typed);

private:
    enum class LineKind { none, body, quotedBody, quotedShort, paddedTail, fields };
    static LineKind lineKind(std::string_view content, TextOrigin origin);
    // isBodyLine() of a line of this kind.
    static bool isBodyKind(LineKind kind, std::string_view before, TextOrigin origin);

public:
    // A marker found, and whether only its misread form matched: a line of its words, one
    // character of a word wrong, blanks read as '_', without its dashes. Such a marker holds a
    // key only next to key lines: a header followed by them, a footer after them.
    struct Marker : TextRange {
        bool loose = false;
    };

private:
    // The misread markers of both kinds, found by one walk over the lines that both searches
    // share: each line is judged once, from its first few bytes.
    class LooseLines {
    public:
        // Typed text holds no misread markers: a walk not `enabled` finds none.
        LooseLines(std::string_view text, bool enabled) : text_(text), enabled_(enabled) {}
        // The first misread marker of one kind whose line starts in [from, before).
        std::optional<TextRange> first(bool header, std::size_t from, std::size_t before);

    private:
        void walkTo(std::size_t before);
        std::string_view text_;
        bool enabled_;
        bool started_ = false, atLineStart_ = false;
        std::size_t walkedFrom_ = 0, walked_ = 0;  // line starts in [walkedFrom_, walked_) are judged
        struct Found {
            std::size_t lineStart;
            TextRange marker;
        };
        std::vector<Found> found_[2];  // footers, headers
    };

    // A search for one marker that remembers where it found none, so that each byte is read once.
    class MarkerSearch {
    public:
        MarkerSearch(bool header, std::string_view text, LooseLines& loose)
            : header_(header), text_(text), loose_(loose) {}
        // The first marker starting in [at, before); `at` never decreases between calls.
        std::optional<Marker> first(std::size_t at, std::size_t before);

    private:
        bool header_;
        std::string_view text_;
        LooseLines& loose_;
        std::size_t clearFrom_ = 0, clearTo_ = 0;  // no marker starts in [clearFrom_, clearTo_)
        std::optional<Marker> found_;
        // The exact search's last answer, asked from `exactFrom_` before `exactBefore_`: kept,
        // so that misread markers winning one after another do not each search the rest again.
        std::optional<TextRange> exact_;
        std::size_t exactFrom_ = 0, exactBefore_ = 0;
        bool exactKnown_ = false;
        std::optional<TextRange> firstExact(std::size_t start, std::size_t before);
    };

    // What the lines after a line end hold, as a header's block reads them.
    struct Walk {
        std::optional<std::size_t> upper;              // the content end of the last key line, if any
        std::size_t settled = std::string_view::npos;  // as Block::settled, for the lines read
        std::size_t reach = std::string_view::npos;    // where the first line that is no key line has its first item; npos at the end
        std::size_t reachLine = std::string_view::npos;  // the start of that line
        bool prefixed = false;  // whether a key line was read after what stands before it on its line
    };
    // Quoted key lines that follow or precede a quoted value on its line.
    struct Values {
        std::size_t bound;  // the closing quote of the last value after, or the opening quote of the first before
        std::size_t next;   // after: the first item that is no key value, or the line's end
    };

    // The next block; a marker that holds no key comes as a block with an empty range.
    std::optional<Block> nextBefore(std::size_t cut);
    std::size_t quoteDepthBefore(std::size_t marker) const;
    Block headerBlock(Marker header);
    Block footerBlock(Marker footer) const;
    // `depth`: the '>' marks of a mail quote before the header, which every line of its key has too;
    // `decoration`: what a typed header's line holds around it, which every line of its key has too.
    const Walk& linesAfter(std::size_t lineEnd, std::size_t depth = 0,
                           const std::optional<keylines::KeyLineDecoration>& decoration = std::nullopt);
    // The block of a typed footer whose line, from lineStart to lineEnd (its end, or further than
    // a decoration reaches), holds a decoration, with the key's lines above it that carry the same;
    // none when no such line is above it.
    std::optional<Block> decoratedFooterBlock(Marker footer, std::size_t lineStart, std::size_t lineEnd) const;
    // Whether a typed line that is no key line as it stands is one split in two by a tab at the
    // place where the key line before it (`previous`), or the line after it, is split; `peeked`
    // grows to the end of the line read after it.
    bool splitLikeNeighbour(std::string_view content, std::string_view previous, std::size_t lineEnd, std::size_t depth,
                            const std::optional<keylines::KeyLineDecoration>& decoration, std::size_t& peeked) const;
    // The key line after what stands before it on a typed line above a footer: a full one, or, unless
    // `fullOnly`, a short last one right below a full key line; empty when there is none.
    std::string_view prefixedAbove(std::string_view content, std::size_t lineStart, std::size_t depth, bool fullOnly) const;
    // The same on a footer's walk up: beside the key line taken below it, or the line above it.
    bool splitLikeNeighbourAbove(std::string_view content, std::string_view below, std::size_t lineStart,
                                 std::size_t depth) const;
    // The lines of fixed fields (isFieldsLine()) from the one at `lineStart` on, and whether a key line follows them.
    struct FieldsRun {
        std::size_t depth, firstStart, lastEnd, lastContentEnd;  // lastEnd: the last line's line feed or the text's end
        std::string_view lastContent;
        std::size_t peeked;  // the end of the line after the run
        bool keyFollows;
        bool endsText;  // nothing after the run but its line feed (a picture cut through the key)
    };
    const FieldsRun& fieldsRun(std::size_t lineStart, std::size_t contentStart, std::size_t depth);
    Values valuesAfter(std::size_t closingQuote, std::size_t lineEnd) const;
    std::size_t valuesBefore(std::size_t openingQuote, std::size_t lineStart) const;
    std::size_t lineEndAfter(std::size_t offset);
    std::size_t trimmedEnd(std::size_t lineEnd);
    std::size_t barrier(std::size_t offset);

    std::string_view text_;
    TextOrigin origin_;
    LooseLines loose_;
    MarkerSearch headers_, footers_;
    std::size_t position_ = 0;  // where the next block may start: the end of the last one
    std::optional<Block> pending_, last_;
    // What was last read of a line, so that the headers on one line read it and the next once.
    std::size_t newlineFrom_ = 0, newline_ = 0;        // the first line feed at or after newlineFrom_
    std::size_t barrierFrom_ = 0, barrierEnd_ = 0;     // barrier() for offsets in [barrierFrom_, barrierEnd_] ...
    std::size_t barrier_ = 0;                          // ... is this
    bool barrierKnown_ = false, newlineKnown_ = false;
    std::size_t walkFrom_ = std::string_view::npos;    // linesAfter(walkFrom_, walkDepth_) is walk_
    std::size_t walkDepth_ = 0;
    std::optional<keylines::KeyLineDecoration> walkDecoration_;
    Walk walk_{};
    std::size_t trimmedFor_ = std::string_view::npos, trimmed_ = 0;  // trimmedEnd(trimmedFor_)
    FieldsRun run_{};
    bool runKnown_ = false;
};

}  // namespace brevalto
