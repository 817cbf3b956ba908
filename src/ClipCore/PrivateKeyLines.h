#pragma once

// The lines of a text as the blocks of private keys read them: where each starts and ends, its
// content without blanks at either end, a mail quote's marks before it, and the prefixes and tab
// splits a typed key's lines may carry. Shared by the reading of headers and of footers.

#include "ClipCore/KeyLineDecoration.h"
#include "ClipCore/KeyLines.h"
#include "ClipCore/PrivateKeyBlocks.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace brevalto::keyblocks {

using keylines::isBlank;

inline constexpr std::size_t npos = std::string_view::npos;

// Items of a program's list of quoted lines are separated by these, besides blanks.
inline bool isValueSeparator(char c) { return isBlank(c) || c == ',' || c == '+'; }

inline bool isKeyField(std::string_view s) { return s.starts_with("Proc-Type:") || s.starts_with("DEK-Info:"); }

struct Line {
    std::size_t start, contentStart, contentEnd, end;  // end: at its line feed or the text's end
    std::string_view content(std::string_view text) const {
        return text.substr(contentStart, contentEnd - contentStart);
    }
};

// The line [start, end), `end` at its line feed or the text's end; its content without the blanks
// of any kind at either end, as a marker's line is read.
inline Line lineBetween(std::string_view text, std::size_t start, std::size_t end) {
    const std::size_t contentStart = keylines::skipBlanks(text, start, end);
    return {start, contentStart, keylines::skipBlanksBefore(text, contentStart, end), end};
}

inline std::size_t lineFeedFrom(std::string_view text, std::size_t from) {
    if (from >= text.size()) return text.size();
    const void* hit = std::memchr(text.data() + from, '\n', text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
}

inline Line lineAt(std::string_view text, std::size_t start) { return lineBetween(text, start, lineFeedFrom(text, start)); }

// The last line feed in [floor, before), or npos.
inline std::size_t lineFeedBefore(std::string_view text, std::size_t floor, std::size_t before) {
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

inline MailQuote mailQuote(std::string_view text, const Line& line) {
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
inline bool samePrefix(std::string_view text, const PrefixedLine& full, const Line& line, std::size_t restStart) {
    const std::optional<keylines::KeyLineDecoration> prefix =
        keylines::KeyLineDecoration::around(text, full.line.start, full.restStart, full.line.contentEnd, full.line.end);
    if (!prefix) return false;
    const std::optional<keylines::KeyLineDecoration::Content> content = prefix->contentOf(text, line.start, line.end);
    return content && content->start == restStart && content->end == line.contentEnd;
}

// Where a line's content starts for a key quoted in a mail `depth` marks deep: after the marks;
// none when the line is quoted to another depth. Unquoted keys (depth 0) read the whole content.
inline std::optional<std::size_t> contentFrom(std::string_view text, const Line& line, std::size_t depth) {
    if (depth == 0) return line.contentStart;
    const MailQuote quote = mailQuote(text, line);
    if (quote.depth != depth) return std::nullopt;
    return quote.rest;
}

// Whether a typed line holds a run of base64 as long as a decorated key's line: one that a
// decorated footer's walk up may pass.
inline bool holdsDecoratedKeyLine(std::string_view content) {
    std::size_t run = 0;
    for (const char c : content) {
        run = keylines::isBase64(keylines::classOf(c)) ? run + 1 : 0;
        if (run >= PrivateKeyBlocks::kLeastDecoratedLine) return true;
    }
    return false;
}

// Where a typed key line split in two by a tab (a column of a table, a pasted cell) holds it: one
// tab between two runs of base64 with letters that make a key's line together; none otherwise.
inline std::optional<std::size_t> tabSplit(std::string_view content) {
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
inline std::optional<std::size_t> splitOf(std::string_view text_, const Line& line, std::size_t depth,
                                   const std::optional<keylines::KeyLineDecoration>& decoration) {
    if (decoration) {
        const auto content = decoration->contentOf(text_, line.start, line.end);
        return content ? tabSplit(text_.substr(content->start, content->end - content->start)) : std::nullopt;
    }
    const std::optional<std::size_t> from = contentFrom(text_, line, depth);
    return from ? tabSplit(text_.substr(*from, line.contentEnd - *from)) : std::nullopt;
}

}  // namespace brevalto::keyblocks
