#include "ClipCore/PrivateKeyBlocks.h"

#include "ClipCore/KeyLines.h"
#include "ClipCore/PrivateKeyLines.h"

// The blocks that start at a footer: the key's lines above it.

namespace brevalto {

using keylines::isBlank;
using keylines::isKeyLineBesideMarker;
using keylines::isQuote;
using namespace keyblocks;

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
    // The decoration is read up to the end of the footer's line (a table's closing pipe), or past
    // the longest a decoration can be: a cut before that reads another, or none.
    std::size_t settled = footer.upper;
    if (decorable) {
        const std::size_t window = std::min(text_.size() - footer.upper, keylines::KeyLineDecoration::kLongest + 1);
        const void* lineFeed = std::memchr(text_.data() + footer.upper, '\n', window);
        settled = lineFeed ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - text_.data()) : footer.upper + window;
    }
    const std::optional<Block> decorated = decorable ? decoratedFooterBlock(footer, start, settled) : std::nullopt;
    auto decoratedOr = [&](const Block& block) { return decorated.value_or(block); };
    const Block none{{footer.lower, footer.lower}, settled};
    // A footer that opens a quoted value holds a key only when key lines come before it: the
    // quoted ones before it on its line, or, when it opens the line, the body lines above.
    const bool opensValue = footer.lower > line.contentStart && isQuote(text_[footer.lower - 1]);
    std::size_t opens = line.contentStart;
    while (opens < footer.lower - 1 && isValueSeparator(text_[opens])) ++opens;
    if (opensValue && opens < footer.lower - 1) {
        const std::size_t first = valuesBefore(footer.lower - 1, line.contentStart);
        return first == footer.lower - 1 ? decoratedOr(none) : Block{{first + 1, footer.upper}, settled};
    }
    // A value quoted on the footer's line holds the whole key; one that opens the line may be the
    // last of the key's quoted lines.
    for (std::size_t q = footer.lower; !opensValue && q > line.contentStart + 1; --q) {
        if (isQuote(text_[q - 1])) return {{lineBetween(text_, q, footer.lower).contentStart, footer.upper}, settled};
    }
    if (decorated && !opensValue) {
        lower = decorated->range.lower;
        taken = true;
        const std::size_t top = lineFeedBefore(text_, position_, lower);
        start = top == npos ? 0 : top + 1;
    }
    // The line that ends right before `end`, whole and after the block before: where it starts,
    // where its content starts (after a quote's marks) and the content.
    struct Above {
        std::size_t start;
        std::size_t from;
        std::string_view content;
    };
    auto lineEndingAt = [&](std::size_t end) -> std::optional<Above> {
        const std::size_t aboveFeed = lineFeedBefore(text_, position_, end);
        if (aboveFeed == npos && position_ != 0) return std::nullopt;
        const std::size_t aboveStart = aboveFeed == npos ? 0 : aboveFeed + 1;
        const Line above = lineBetween(text_, aboveStart, end);
        const std::optional<std::size_t> from = contentFrom(text_, above, depth);
        if (!from) return std::nullopt;
        return Above{aboveStart, *from, text_.substr(*from, above.contentEnd - *from)};
    };
    // The body lines directly above, each whole and after the block before.
    while (start > 0 && (feed != npos || position_ == 0)) {
        const std::optional<Above> above = lineEndingAt(start - 1);
        if (!above) break;
        const std::size_t aboveStart = above->start;
        const std::size_t from = above->from;
        const std::string_view content = above->content;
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
                lower = from;
                taken = true;
                start = aboveStart;
                continue;
            }
            if ((kind != LineKind::quotedShort && kind != LineKind::paddedTail) || aboveStart == 0 ||
                aboveStart - 1 < position_)
                break;
            const std::optional<Above> higher = lineEndingAt(aboveStart - 1);
            if (!higher || !isBodyLine(content, higher->content, origin_)) break;
        }
        // A misread footer needs a key's line right above it.
        if (footer.loose && !taken && !isKeyLineBesideMarker(content)) break;
        lower = from;
        taken = true;
        below = content;
        start = aboveStart;
    }
    if ((opensValue || footer.loose) && !taken) return decoratedOr(none);
    if (!taken) return decoratedOr({{lower, footer.upper}, settled});
    return {{lower, footer.upper}, settled};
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

std::optional<PrivateKeyBlocks::Block> PrivateKeyBlocks::decoratedFooterBlock(Marker footer, std::size_t lineStart,
                                                                             std::size_t lineEnd) const {
    constexpr std::size_t longest = keylines::KeyLineDecoration::kLongest;
    if (footer.lower - lineStart > longest || lineEnd - footer.upper > longest) return std::nullopt;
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
    return Block{{*lower, footer.upper}, lineEnd};
}

}  // namespace brevalto
