#include "ClipCore/PrivateKeyBlocks.h"

#include "ClipCore/KeyLines.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace brevalto {

using keylines::isBlank;
using keylines::isKeyLineBesideMarker;
using keylines::isQuote;
using keylines::kLongestDashRun;

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Items of a program's list of quoted lines are separated by these, besides blanks.
bool isValueSeparator(char c) { return isBlank(c) || c == ',' || c == '+'; }

bool isKeyField(std::string_view s) { return s.starts_with("Proc-Type:") || s.starts_with("DEK-Info:"); }

struct Line {
    std::size_t start, contentStart, contentEnd, end;  // end: at its line feed or the text's end
    std::string_view content(std::string_view text) const {
        return text.substr(contentStart, contentEnd - contentStart);
    }
};

// The line [start, end), `end` at its line feed or the text's end; its content without the blanks
// of any kind at either end, as a marker's line is read.
Line lineBetween(std::string_view text, std::size_t start, std::size_t end) {
    const std::size_t contentStart = keylines::skipBlanks(text, start, end);
    return {start, contentStart, keylines::skipBlanksBefore(text, contentStart, end), end};
}

std::size_t lineFeedFrom(std::string_view text, std::size_t from) {
    if (from >= text.size()) return text.size();
    const void* hit = std::memchr(text.data() + from, '\n', text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
}

Line lineAt(std::string_view text, std::size_t start) { return lineBetween(text, start, lineFeedFrom(text, start)); }

// The last line feed in [floor, before), or npos.
std::size_t lineFeedBefore(std::string_view text, std::size_t floor, std::size_t before) {
    if (before <= floor) return npos;
    const void* hit = memrchr(text.data() + floor, '\n', before - floor);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : npos;
}

// A line's content inside a mail quote: after the '>' marks (and the blanks among them) that open it.
struct MailQuote {
    std::size_t depth = 0;   // the '>' marks
    std::size_t indent = 0;  // after the last mark: where the blanks before the rest start
    std::size_t rest = 0;    // the content after the marks
};

MailQuote mailQuote(std::string_view text, const Line& line) {
    MailQuote quote{0, line.contentStart, line.contentStart};
    for (std::size_t at = line.contentStart; at < line.contentEnd && (text[at] == '>' || isBlank(text[at])); ++at) {
        if (text[at] == '>') {
            ++quote.depth;
            quote.indent = at + 1;
        }
        quote.rest = at + 1;
    }
    if (quote.depth == 0) quote.rest = line.contentStart;
    return quote;
}

// A line that holds a full key line after its prefix, from `restStart` on.
struct PrefixedLine {
    Line line;
    std::size_t restStart;
};

// Whether `line` holds its key line, from `restStart` on, after a prefix of the same shape as the
// full line's (digits for digits and blanks for blanks: a line number's, a blame's).
bool samePrefix(std::string_view text, const PrefixedLine& full, const Line& line, std::size_t restStart) {
    const std::optional<keylines::KeyLineDecoration> prefix =
        keylines::KeyLineDecoration::around(text, full.line.start, full.restStart, full.line.contentEnd, full.line.end);
    if (!prefix) return false;
    const std::optional<keylines::KeyLineDecoration::Content> content = prefix->contentOf(text, line.start, line.end);
    return content && content->start == restStart && content->end == line.contentEnd;
}

// Where a line's content starts for a key quoted in a mail `depth` marks deep: after the marks;
// none when the line is quoted to another depth. Unquoted keys (depth 0) read the whole content.
std::optional<std::size_t> contentFrom(std::string_view text, const Line& line, std::size_t depth) {
    if (depth == 0) return line.contentStart;
    const MailQuote quote = mailQuote(text, line);
    if (quote.depth != depth) return std::nullopt;
    return quote.rest;
}

// Whether a typed line holds a run of base64 as long as a decorated key's line: one that a
// decorated footer's walk up may pass.
bool holdsDecoratedKeyLine(std::string_view content) {
    std::size_t run = 0;
    for (const char c : content) {
        run = keylines::isBase64(keylines::classOf(c)) ? run + 1 : 0;
        if (run >= PrivateKeyBlocks::kLeastDecoratedLine) return true;
    }
    return false;
}

// Where a typed key line split in two by a tab (a column of a table, a pasted cell) holds it: one
// tab between two runs of base64 with letters that make a key's line together; none otherwise.
std::optional<std::size_t> tabSplit(std::string_view content) {
    const std::size_t tab = content.find('\t');
    if (tab == npos || tab == 0 || tab + 1 == content.size()) return std::nullopt;
    // Each part holds a letter: a column of line numbers is no half of a key's line.
    auto hasLetter = [](std::string_view part) {
        return std::any_of(part.begin(), part.end(), [](char c) { return keylines::classOf(c) == keylines::capital || keylines::classOf(c) == keylines::small; });
    };
    if (!hasLetter(content.substr(0, tab)) || !hasLetter(content.substr(tab + 1))) return std::nullopt;
    std::string joined(content.substr(0, tab));
    joined += content.substr(tab + 1);
    if (!std::all_of(joined.begin(), joined.end(), [](char c) { return keylines::isBase64(keylines::classOf(c)); }) ||
        !PrivateKeyBlocks::isBodyLine(joined))
        return std::nullopt;
    return tab;
}

// Where a line read whole, after a mail quote's marks or inside a decoration is split by a tab.
std::optional<std::size_t> splitOf(std::string_view text_, const Line& line, std::size_t depth,
                                   const std::optional<keylines::KeyLineDecoration>& decoration) {
    if (decoration) {
        const auto content = decoration->contentOf(text_, line.start, line.end);
        return content ? tabSplit(text_.substr(content->start, content->end - content->start)) : std::nullopt;
    }
    const std::optional<std::size_t> from = contentFrom(text_, line, depth);
    return from ? tabSplit(text_.substr(*from, line.contentEnd - *from)) : std::nullopt;
}

}  // namespace

PrivateKeyBlocks::PrivateKeyBlocks(std::string_view text, TextOrigin origin)
    : text_(text), origin_(origin), loose_(text, origin == TextOrigin::recognised), headers_(true, text, loose_),
      footers_(false, text, loose_) {}

std::size_t PrivateKeyBlocks::lineEndAfter(std::size_t offset) {
    if (!newlineKnown_ || offset < newlineFrom_ || offset > newline_) {
        newlineFrom_ = offset;
        newline_ = lineFeedFrom(text_, offset);
        newlineKnown_ = true;
    }
    return newline_;
}

// The end of the first line, from the one holding `offset` on, that no footer's walk up the
// lines passes: one that is not a body line. A footer after it starts a block after it.
std::size_t PrivateKeyBlocks::barrier(std::size_t offset) {
    if (barrierKnown_ && offset >= barrierFrom_ && offset <= barrierEnd_) return barrier_;
    const std::size_t floor = barrierKnown_ && offset > barrierEnd_ ? barrierEnd_ + 1 : 0;
    const std::size_t feed = lineFeedBefore(text_, floor, offset);
    std::size_t start = feed == npos ? floor : feed + 1;
    barrierFrom_ = start;
    const bool typed = origin_ == TextOrigin::typed;
    for (;;) {
        const Line line = lineAt(text_, start);
        // A short quoted or misread line may be a key's last one, which a walk up passes after its footer.
        const std::string_view content = line.content(text_);
        const MailQuote quote = mailQuote(text_, line);
        const bool quotedKeyLine =
            quote.depth > 0 && lineKind(text_.substr(quote.rest, line.contentEnd - quote.rest), origin_) != LineKind::none;
        if (line.end >= text_.size() ||
            (lineKind(content, origin_) == LineKind::none && !quotedKeyLine && !(typed && holdsDecoratedKeyLine(content)))) {
            barrierEnd_ = barrier_ = line.end;
            // A decorated key's short last line is passed by the walk up of a footer right below it.
            if (typed && line.end < text_.size()) barrier_ = lineFeedFrom(text_, line.end + 1);
            break;
        }
        start = line.end + 1;
    }
    barrierKnown_ = true;
    return barrier_;
}

std::size_t PrivateKeyBlocks::trimmedEnd(std::size_t lineEnd) {
    if (trimmedFor_ != lineEnd) {
        trimmedFor_ = lineEnd;
        trimmed_ = keylines::skipBlanksBefore(text_, 0, lineEnd);
    }
    return trimmed_;
}

// Remembered for the last run read: a header on a line of the run walks the rest of it again.
const PrivateKeyBlocks::FieldsRun& PrivateKeyBlocks::fieldsRun(std::size_t lineStart, std::size_t contentStart, std::size_t depth) {
    if (runKnown_ && run_.depth == depth && lineStart >= run_.firstStart && lineStart < run_.lastEnd) return run_;
    const Line first = lineAt(text_, lineStart);
    runKnown_ = true;
    run_ = {depth, first.start, first.end, first.contentEnd, text_.substr(contentStart, first.contentEnd - contentStart),
            first.end, false, false};
    for (std::size_t end = first.end; end < text_.size();) {
        const Line next = lineAt(text_, end + 1);
        run_.peeked = next.end;  // a cut through the line after the run may change what it is
        const std::optional<std::size_t> from = contentFrom(text_, next, depth);
        if (!from) break;
        const std::string_view content = text_.substr(*from, next.contentEnd - *from);
        const LineKind kind = lineKind(content, origin_);
        if (kind != LineKind::fields) {
            run_.keyFollows = isBodyKind(kind, {}, origin_);
            run_.endsText = content.empty() && next.end >= text_.size();
            break;
        }
        run_.lastEnd = end = next.end;
        run_.lastContentEnd = next.contentEnd;
        run_.lastContent = content;
    }
    run_.endsText = run_.endsText || run_.lastEnd >= text_.size();
    return run_;
}

// Remembered for the last line end asked about: the headers on one line all walk the same lines.
const PrivateKeyBlocks::Walk& PrivateKeyBlocks::linesAfter(std::size_t lineEnd, std::size_t depth,
                                                           const std::optional<keylines::KeyLineDecoration>& decoration) {
    if (walkFrom_ == lineEnd && walkDepth_ == depth && walkDecoration_ == decoration) return walk_;
    walkFrom_ = lineEnd;
    walkDepth_ = depth;
    walkDecoration_ = decoration;
    walk_ = Walk{};
    enum class After { body, fields, blank } after = After::body;
    std::string_view fieldIndent, previous;
    std::size_t peeked = 0;  // the end of the last line looked at past the line judged
    bool shortTaken = false;  // a decorated key's short last line, after which none follows
    std::optional<PrefixedLine> fullPrefixed;  // the last line, when it holds a full key line after its prefix
    for (std::size_t start = lineEnd; start < text_.size();) {
        const Line line = lineAt(text_, start + 1);
        std::optional<std::size_t> from;
        std::size_t contentEnd = line.contentEnd, indentStart = line.start;
        if (!decoration) {
            from = contentFrom(text_, line, depth);
            if (depth > 0) indentStart = mailQuote(text_, line).indent;
        } else if (const auto decorated = decoration->contentOf(text_, line.start, line.end);
                   decorated && !shortTaken && (walk_.upper || decorated->end - decorated->start >= kLeastDecoratedLine)) {
            from = decorated->start;
            contentEnd = decorated->end;
            indentStart = decorated->indentStart;
        }
        const std::size_t contentStart = from.value_or(line.contentStart);
        const std::string_view content = text_.substr(contentStart, std::max(contentEnd, contentStart) - contentStart);
        const std::string_view indent = text_.substr(indentStart, std::max(contentStart, indentStart) - indentStart);
        // A typed line that is no key line as read above, but holds one after what stands before
        // it on its line (a blame's commit, a grep's line number, a diff's sign).
        auto offsetOf = [this](std::string_view part) { return static_cast<std::size_t>(part.data() - text_.data()); };
        auto prefixed = [&] {
            if (origin_ != TextOrigin::typed || depth > 0 || shortTaken) return false;
            std::string_view rest = keylines::keyLineAfterPrefix(line.content(text_));
            const bool full = !rest.empty();
            // A short last line after a full one with the same prefix.
            if (!full && fullPrefixed && (rest = keylines::keyLineAfterPrefix(line.content(text_), true)).empty()) return false;
            if (!full && (!fullPrefixed || !samePrefix(text_, *fullPrefixed, line, offsetOf(rest)))) return false;
            after = After::body;
            walk_.upper = line.contentEnd;
            walk_.prefixed = true;
            shortTaken = !full;
            fullPrefixed = PrefixedLine{line, offsetOf(rest)};
            previous = rest;
            start = line.end;
            return true;
        };
        if (!from) {
            if (prefixed()) continue;
            walk_.settled = std::max(line.contentEnd, peeked);
            walk_.reach = line.contentStart;
            walk_.reachLine = line.start;
            break;
        } else if (after == After::fields && content.empty()) {
            after = After::blank;
        } else if (after == After::fields && indent.size() > fieldIndent.size() && indent.starts_with(fieldIndent)) {
            walk_.upper = contentEnd;
        } else if (isKeyField(content)) {
            after = After::fields;
            fieldIndent = indent;
            walk_.upper = contentEnd;
        } else if (const LineKind kind = lineKind(content, origin_);
                   isBodyKind(kind, previous, origin_) || splitLikeNeighbour(content, previous, line.end, depth, decoration, peeked)) {
            after = After::body;
            walk_.upper = contentEnd;
            shortTaken = decoration && content.size() < kLeastDecoratedLine;
        } else if (const FieldsRun* run = kind == LineKind::fields && after != After::fields ? &fieldsRun(line.start, contentStart, depth) : nullptr;
                   run && (run->keyFollows || !walk_.upper || run->endsText)) {
            // Lines of fixed fields read with many blanks, between two key lines, right after the
            // header (a key of one line read in capitals) or last in a text cut through the key (a
            // picture's last line): the run is taken whole.
            peeked = std::max(peeked, run->peeked);
            after = After::body;
            walk_.upper = run->lastContentEnd;
            previous = run->lastContent;
            start = run->lastEnd;
            continue;
        } else {
            if (run) peeked = std::max(peeked, run->peeked);
            if (prefixed()) continue;
            walk_.settled = std::max(content.empty() ? line.start : line.contentEnd, peeked);
            walk_.reachLine = line.start;
            walk_.reach = contentStart;
            while (walk_.reach < contentEnd && isValueSeparator(text_[walk_.reach])) ++walk_.reach;
            break;
        }
        previous = content;
        fullPrefixed.reset();
        start = line.end;
    }
    return walk_;
}

// The quoted key lines after a value's closing quote on its line, as a JSON array or a list in
// code holds a key's lines. Each value is read once: the scan stops at the first item that is no
// key line, and a marker is none.
PrivateKeyBlocks::Values PrivateKeyBlocks::valuesAfter(std::size_t closingQuote, std::size_t lineEnd) const {
    Values values{closingQuote, lineEnd};
    std::string_view previous;
    for (std::size_t at = closingQuote + 1;;) {
        while (at < lineEnd && isValueSeparator(text_[at])) ++at;
        values.next = std::min(at, lineEnd);
        if (at >= lineEnd) return values;
        if (!isQuote(text_[at])) return values;
        const void* hit = std::memchr(text_.data() + at + 1, text_[at], lineEnd - at - 1);
        if (!hit) return values;
        const auto closing = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
        const std::string_view value = text_.substr(at, closing + 1 - at);
        if (!isBodyLine(value, previous, origin_)) return values;
        previous = value;
        values.bound = closing;
        at = closing + 1;
    }
}

// The opening quote of the first of the quoted key lines right before an opening quote on its
// line, or that quote itself when there are none.
std::size_t PrivateKeyBlocks::valuesBefore(std::size_t openingQuote, std::size_t lineStart) const {
    // The quoted value that ends right before `at`, after the separators, or none.
    auto valueBefore = [&](std::size_t at) -> std::optional<std::string_view> {
        while (at > lineStart && isValueSeparator(text_[at - 1])) --at;
        if (at <= lineStart + 1 || !isQuote(text_[at - 1])) return std::nullopt;
        const std::size_t closing = at - 1;
        const void* hit = memrchr(text_.data() + lineStart, text_[closing], closing - lineStart);
        if (!hit) return std::nullopt;
        const auto opening = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
        return text_.substr(opening, closing + 1 - opening);
    };
    std::size_t first = openingQuote;
    for (std::optional<std::string_view> value = valueBefore(openingQuote); value;) {
        const auto opening = static_cast<std::size_t>(value->data() - text_.data());
        const std::optional<std::string_view> before = valueBefore(opening);
        if (!isBodyLine(*value, before.value_or(std::string_view()), origin_)) return first;
        first = opening;
        value = before;
    }
    return first;
}

// The '>' marks of a mail quote between a line's start and a marker on it; 0 when anything else
// stands there too.
std::size_t PrivateKeyBlocks::quoteDepthBefore(std::size_t marker) const {
    std::size_t depth = 0;
    for (std::size_t at = marker, n = 0; at > 0 && text_[at - 1] != '\n'; --at, ++n) {
        if (n == kLongestDashRun || (text_[at - 1] != '>' && !isBlank(text_[at - 1]))) return 0;
        depth += text_[at - 1] == '>';
    }
    return depth;
}

PrivateKeyBlocks::Block PrivateKeyBlocks::headerBlock(Marker header) {
    const std::size_t end = lineEndAfter(header.upper);
    const std::size_t depth = quoteDepthBefore(header.lower);
    // A misread header holds a key only when a key's line follows it.
    if (header.loose) {
        const Line next = lineAt(text_, std::min(end + 1, text_.size()));
        const std::optional<std::size_t> from = contentFrom(text_, next, depth);
        if (end >= text_.size() || !from || !isKeyLineBesideMarker(text_.substr(*from, next.contentEnd - *from)))
            return {{header.lower, header.lower}, std::min(text_.size(), next.end + 1)};
    }
    // A header that is a whole quoted value: its closing quote, after a "\n" or "\r\n" escape.
    std::optional<std::size_t> closing;
    if (header.lower > 0 && isQuote(text_[header.lower - 1])) {
        const std::string_view after = text_.substr(header.upper, end - header.upper);
        for (const std::size_t escape : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
            if (after.size() > escape && after[escape] == text_[header.lower - 1] &&
                (escape == 0 || after.starts_with(escape == 2 ? "\\n" : "\\r\\n"))) {
                closing = header.upper + escape;
                break;
            }
        }
    }
    const Values values = closing ? valuesAfter(*closing, end) : Values{header.upper, end};
    // A typed header's line that holds more than the header, with no key line after it read whole:
    // the key's lines that carry the same are read inside it. A cut that changes either reading
    // changes the block.
    std::optional<keylines::KeyLineDecoration> decoration;
    std::size_t decoratedSettled = 0;
    // Read inside the decoration first: its lines are found by their shape, each judged by the rule
    // of lines read whole; the lines read whole are the key's when none carries it. A program's
    // quoted marker reads its quoted lines whole first.
    if (origin_ == TextOrigin::typed && depth == 0 && !(closing && values.bound > *closing) &&
        end - header.upper <= keylines::KeyLineDecoration::kLongest && !(closing && linesAfter(end, depth).upper)) {
        const std::size_t floor = std::max(position_, header.lower - std::min(header.lower, keylines::KeyLineDecoration::kLongest + 1));
        const std::size_t feed = lineFeedBefore(text_, floor, header.lower);
        if (feed != npos || floor == 0)
            decoration = keylines::KeyLineDecoration::around(text_, feed == npos ? 0 : feed + 1, header.lower, header.upper, end);
        if (decoration) {
            const std::size_t plainSettled = closing ? linesAfter(end, depth).settled : 0;
            const Walk& decorated = linesAfter(end, depth, decoration);
            decoratedSettled = std::max(plainSettled, decorated.settled);
            if (!decorated.upper) decoration.reset();
        }
    }
    // A program's name for the marker, with no key line after it, holds no key.
    if (closing && values.bound == *closing && !linesAfter(end, depth, decoration).upper)
        return {{header.lower, header.lower}, std::max(linesAfter(end, depth, decoration).settled, decoratedSettled)};

    if (const std::optional<Marker> footer = footers_.first(header.upper, npos)) {
        // A footer that opens a quoted value, or a misread one, ends the block only when nothing
        // but key lines, or quoted key lines on the header's own line, lie between them.
        const Walk& walked = linesAfter(end, depth, decoration);
        const std::size_t reach = values.next < end ? values.next : walked.reach;
        // A program's quoted marker with its quoted lines, too: code may stand between it and a footer.
        const bool readApart = decoration || walked.prefixed || closing;
        const std::size_t reachLine = walked.reachLine;
        // What made a quoted header hold a key may lie past the footer on the header's line: the
        // quoted key lines after it (a footer inside one of them), or, without them, the key
        // lines after the line. A cut before them changes the block.
        std::size_t settled = std::max(footer->upper, decoratedSettled);
        if (closing) settled = std::max(settled, values.bound > *closing ? values.bound + 1 : linesAfter(end, depth, decoration).settled);
        if (footer->loose) {
            if (reach == footer->lower) return {{header.lower, footer->upper}, settled};
        } else if (readApart) {
            // A key read inside its header's decoration, or after what stands before each line,
            // ends at a footer only right after its lines (the footer's quote may be the
            // decoration's, and its line may stand apart as each key line may).
            const std::size_t feed = lineFeedBefore(text_, header.upper, footer->lower);
            if (reach == footer->lower || reach == footer->lower - 1 || (feed != npos && feed + 1 == reachLine))
                return {{header.lower, footer->upper}, settled};
        } else if (!isQuote(text_[footer->lower - 1]) || reach == footer->lower - 1) {
            return {{header.lower, footer->upper}, settled};
        }
    }
    const Walk& walk = linesAfter(end, depth, decoration);
    std::size_t upper = header.upper;
    if (closing) {
        upper = values.bound;
    } else {
        // The key's body on the header's line: a quoted value ends at its closing quote.
        std::size_t contentStart = header.upper;
        while (contentStart < end && isBlank(text_[contentStart])) ++contentStart;
        const std::size_t contentEnd = std::max(contentStart, trimmedEnd(end));
        if (contentStart < contentEnd) {
            upper = contentEnd;
            if (header.lower > 0 && isQuote(text_[header.lower - 1])) {
                const char quote = text_[header.lower - 1];
                if (const void* hit = std::memchr(text_.data() + contentStart, quote, end - contentStart))
                    upper = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
            }
        }
    }
    return {{header.lower, walk.upper.value_or(upper)}, std::max(walk.settled, decoratedSettled)};
}

PrivateKeyBlocks::Block PrivateKeyBlocks::footerBlock(Marker footer) const {
    // The footer's line, from its start or from where the block before ended on it.
    const std::size_t feed = lineFeedBefore(text_, position_, footer.lower);
    std::size_t start = feed == npos ? position_ : feed + 1;
    const Line line = lineBetween(text_, start, footer.lower);
    // In a mail quote the key's lines are read after the quote's marks, which stay.
    const std::size_t depth = quoteDepthBefore(footer.lower);
    // A typed footer's line that holds more than the footer, with no key line above it read whole
    // or quoted: the key's lines that carry the same are read inside it.
    const bool decorable = origin_ == TextOrigin::typed && depth == 0 && (feed != npos || position_ == 0);
    std::size_t lower = depth > 0 ? footer.lower : line.contentStart;
    bool taken = false;  // whether a line above is the key's
    std::string_view below;  // the content of the last line taken
    // The key's lines that carry the footer's decoration are found by their shape first, and
    // those above them as every line is.
    const std::optional<Block> decorated = decorable ? decoratedFooterBlock(footer, start) : std::nullopt;
    auto decoratedOr = [&](const Block& block) { return decorated.value_or(block); };
    const Block none{{footer.lower, footer.lower}, footer.lower};
    // A footer that opens a quoted value holds a key only when key lines come before it: the
    // quoted ones before it on its line, or, when it opens the line, the body lines above.
    const bool opensValue = footer.lower > line.contentStart && isQuote(text_[footer.lower - 1]);
    std::size_t opens = line.contentStart;
    while (opens < footer.lower - 1 && isValueSeparator(text_[opens])) ++opens;
    if (opensValue && opens < footer.lower - 1) {
        const std::size_t first = valuesBefore(footer.lower - 1, line.contentStart);
        return first == footer.lower - 1 ? decoratedOr(none) : Block{{first + 1, footer.upper}, footer.upper};
    }
    // A value quoted on the footer's line holds the whole key; one that opens the line may be the
    // last of the key's quoted lines.
    for (std::size_t q = footer.lower; !opensValue && q > line.contentStart + 1; --q) {
        if (isQuote(text_[q - 1])) return {{lineBetween(text_, q, footer.lower).contentStart, footer.upper}, footer.upper};
    }
    if (decorated && !opensValue) {
        lower = decorated->range.lower;
        taken = true;
        const std::size_t top = lineFeedBefore(text_, position_, lower);
        start = top == npos ? 0 : top + 1;
    }
    // The body lines directly above, each whole and after the block before.
    while (start > 0 && (feed != npos || position_ == 0)) {
        const std::size_t aboveFeed = lineFeedBefore(text_, position_, start - 1);
        if (aboveFeed == npos && position_ != 0) break;
        const std::size_t aboveStart = aboveFeed == npos ? 0 : aboveFeed + 1;
        const Line above = lineBetween(text_, aboveStart, start - 1);
        const std::optional<std::size_t> from = contentFrom(text_, above, depth);
        if (!from) break;
        const std::string_view content = text_.substr(*from, above.contentEnd - *from);
        if (!isBodyLine(content, {}, origin_) && !splitLikeNeighbourAbove(content, below, aboveStart, depth)) {
            // A typed key line after what stands before it on its line (a blame's commit, a grep's
            // line number, a diff's sign); a short last one below a full one.
            if (const std::string_view rest = prefixedAbove(content, aboveStart, depth, footer.loose); !rest.empty()) {
                lower = static_cast<std::size_t>(rest.data() - text_.data());
                taken = true;
                below = rest;
                start = aboveStart;
                continue;
            }
            // A key's short last line, quoted or misread, when a line of the key is above it.
            const LineKind kind = lineKind(content, origin_);
            // Lines of fixed fields, right above the footer (a key of one line read in capitals)
            // or above key lines (the key's first lines when the picture cuts the key above them).
            if (kind == LineKind::fields) {
                lower = *from;
                taken = true;
                start = aboveStart;
                continue;
            }
            if ((kind != LineKind::quotedShort && kind != LineKind::paddedTail) || aboveStart == 0 ||
                aboveStart - 1 < position_)
                break;
            const std::size_t higherFeed = lineFeedBefore(text_, position_, aboveStart - 1);
            if (higherFeed == npos && position_ != 0) break;
            const std::size_t higherStart = higherFeed == npos ? 0 : higherFeed + 1;
            const Line higher = lineBetween(text_, higherStart, aboveStart - 1);
            const std::optional<std::size_t> higherFrom = contentFrom(text_, higher, depth);
            if (!higherFrom) break;
            const std::string_view higherContent = text_.substr(*higherFrom, higher.contentEnd - *higherFrom);
            if (!isBodyLine(content, higherContent, origin_)) break;
        }
        // A misread footer needs a key's line right above it.
        if (footer.loose && !taken && !isKeyLineBesideMarker(content)) break;
        lower = *from;
        taken = true;
        below = content;
        start = aboveStart;
    }
    if ((opensValue || footer.loose) && !taken) return decoratedOr(none);
    if (!taken) return decoratedOr({{lower, footer.upper}, footer.upper});
    return {{lower, footer.upper}, footer.upper};
}

std::string_view PrivateKeyBlocks::prefixedAbove(std::string_view content, std::size_t lineStart, std::size_t depth,
                                                 bool fullOnly) const {
    if (origin_ != TextOrigin::typed || depth > 0) return {};
    if (const std::string_view full = keylines::keyLineAfterPrefix(content); !full.empty()) return full;
    auto offsetOf = [this](std::string_view part) { return static_cast<std::size_t>(part.data() - text_.data()); };
    // A short last line needs a full key line right above it with the same prefix.
    const std::string_view rest = keylines::keyLineAfterPrefix(content, true);
    if (rest.empty() || fullOnly || lineStart == 0 || lineStart - 1 < position_) return {};
    const std::size_t feed = lineFeedBefore(text_, position_, lineStart - 1);
    if (feed == npos && position_ != 0) return {};
    const Line higher = lineBetween(text_, feed == npos ? 0 : feed + 1, lineStart - 1);
    const std::string_view higherRest = keylines::keyLineAfterPrefix(higher.content(text_));
    if (higherRest.empty() || !samePrefix(text_, {higher, offsetOf(higherRest)}, lineAt(text_, lineStart), offsetOf(rest))) return {};
    return rest;
}


bool PrivateKeyBlocks::splitLikeNeighbour(std::string_view content, std::string_view previous, std::size_t lineEnd,
                                          std::size_t depth, const std::optional<keylines::KeyLineDecoration>& decoration,
                                          std::size_t& peeked) const {
    if (origin_ != TextOrigin::typed) return false;
    const std::optional<std::size_t> tab = tabSplit(content);
    if (!tab) return false;
    if (tabSplit(previous) == tab) return true;
    if (lineEnd >= text_.size()) return false;
    const Line next = lineAt(text_, lineEnd + 1);
    peeked = std::max(peeked, next.end);
    return splitOf(text_, next, depth, decoration) == tab;
}

bool PrivateKeyBlocks::splitLikeNeighbourAbove(std::string_view content, std::string_view below, std::size_t lineStart,
                                               std::size_t depth) const {
    if (origin_ != TextOrigin::typed) return false;
    const std::optional<std::size_t> tab = tabSplit(content);
    if (!tab) return false;
    if (tabSplit(below) == tab) return true;
    if (lineStart == 0 || lineStart - 1 < position_) return false;
    const std::size_t feed = lineFeedBefore(text_, position_, lineStart - 1);
    if (feed == npos && position_ != 0) return false;
    return splitOf(text_, lineBetween(text_, feed == npos ? 0 : feed + 1, lineStart - 1), depth, std::nullopt) == tab;
}

std::optional<PrivateKeyBlocks::Block> PrivateKeyBlocks::decoratedFooterBlock(Marker footer, std::size_t lineStart) const {
    constexpr std::size_t longest = keylines::KeyLineDecoration::kLongest;
    if (footer.lower - lineStart > longest) return std::nullopt;
    const void* feed = std::memchr(text_.data() + footer.upper, '\n', std::min(text_.size() - footer.upper, longest + 1));
    const std::size_t lineEnd = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - text_.data()) : text_.size();
    if (lineEnd - footer.upper > longest) return std::nullopt;
    const std::optional<keylines::KeyLineDecoration> decoration =
        keylines::KeyLineDecoration::around(text_, lineStart, footer.lower, footer.upper, lineEnd);
    if (!decoration) return std::nullopt;
    // The key's lines directly above, each whole and after the block before; a short one only
    // right above the footer, as a key's last line.
    std::optional<std::size_t> lower;
    bool full = false;
    for (std::size_t start = lineStart; start > 0;) {
        const std::size_t aboveFeed = lineFeedBefore(text_, position_, start - 1);
        if (aboveFeed == npos && position_ != 0) break;
        const std::size_t aboveStart = aboveFeed == npos ? 0 : aboveFeed + 1;
        const std::optional<keylines::KeyLineDecoration::Content> content = decoration->contentOf(text_, aboveStart, start - 1);
        if (!content) break;
        const std::string_view read = text_.substr(content->start, content->end - content->start);
        const bool fullLine = read.size() >= kLeastDecoratedLine;
        if (!isBodyLine(read, {}, origin_) || (lower && !fullLine)) break;
        full = full || fullLine;
        lower = content->start;
        start = aboveStart;
    }
    if (!full) return std::nullopt;
    return Block{{*lower, footer.upper}, footer.upper};
}

std::optional<PrivateKeyBlocks::Block> PrivateKeyBlocks::nextBefore(std::size_t cut) {
    const bool bounded = cut != npos;
    if (pending_) {
        if (bounded && pending_->range.lower >= cut) return std::nullopt;
        return std::exchange(pending_, std::nullopt);
    }
    // Only a footer before the barrier can start a block that reaches back before the cut, and
    // only a header before that footer can hold it.
    const std::optional<Marker> footer = footers_.first(position_, bounded ? barrier(cut) : npos);
    const std::optional<Marker> header = headers_.first(position_, footer ? footer->lower : cut);
    if (!header && !footer) return std::nullopt;
    const Block block = header ? headerBlock(*header) : footerBlock(*footer);
    // A marker that holds no key: the search goes on after it.
    const bool none = block.range.lower == block.range.upper;
    position_ = none ? (header ? header->upper : footer->upper) : block.range.upper;
    if (bounded && block.range.lower >= cut) {
        pending_ = block;
        return std::nullopt;
    }
    return block;
}

std::optional<PrivateKeyBlocks::Block> PrivateKeyBlocks::next() {
    for (;;) {
        std::optional<Block> block = nextBefore(npos);
        if (!block || block->range.lower < block->range.upper) return block;
    }
}

std::size_t PrivateKeyBlocks::pastBlocks(std::size_t cut) {
    // Cuts never decrease: a block that an earlier cut was past is past every later one.
    auto splits = [cut](const Block& block) { return block.range.lower < cut && cut < block.settled; };
    if (last_ && splits(*last_)) return last_->settled;
    while (const std::optional<Block> block = nextBefore(cut)) {
        last_ = block;
        if (splits(*block)) return block->settled;
    }
    return cut;
}

}  // namespace brevalto
