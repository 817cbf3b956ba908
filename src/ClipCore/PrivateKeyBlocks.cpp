#include "ClipCore/PrivateKeyBlocks.h"

#include "ClipCore/KeyLines.h"
#include "ClipCore/PrivateKeyLines.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace brevalto {

using keylines::isBlank;
using keylines::isKeyLineBesideMarker;
using keylines::isQuote;
using keylines::kLongestDashRun;
using namespace keyblocks;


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
