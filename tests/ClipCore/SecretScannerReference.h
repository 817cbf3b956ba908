#pragma once

// The rules the secret scanner follows, stated apart from its one-pass search: a model of the
// blocks of private keys and a backtracking reference of the patterns, for the tests to compare.

#include "ClipCore/PrivateKeyBlocks.h"
#include "ClipCore/SecretScanner.h"
#include "ClipCore/UnicodeText.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace brevalto::testing {

inline const std::string B(SecretScanner::bullets);

// The characters of the Basic Multilingual Plane that `is` holds, each as its UTF-8 bytes.
template <typename Predicate>
std::vector<std::string> unicodeCharacters(Predicate is) {
    std::vector<std::string> all;
    for (UChar32 c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        if (!is(c)) continue;
        std::string bytes;
        icu::UnicodeString(c).toUTF8String(bytes);
        all.push_back(bytes);
    }
    return all;
}

// A regular expression's group of the alternatives, as bytes.
inline std::string alternatives(const std::vector<std::string>& all) {
    std::string group = "(?:";
    for (const std::string& one : all) {
        for (const char c : one) group += c == '-' ? std::string("\\-") : std::string(1, c);
        group += '|';
    }
    group.back() = ')';
    return group;
}

inline std::string repeat(std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

// The blocks of private keys as their rules state them, apart from the scanner's one-pass search:
// markers found by a plain regular expression, the text split into lines first, each rule read
// as written, in time that may grow as the square of the text. Whether a line can be a key's is
// the scanner's own isBodyLine(), which the tables check.
inline std::vector<TextRange> keyBlocksModel(const std::string& t) {
    constexpr std::size_t npos = std::string::npos;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    auto separator = [&](char c) { return blank(c) || c == ',' || c == '+'; };
    auto quote = [](char c) { return c == '"' || c == '\''; };
    // Whether [from, to) is a key line after [beforeFrom, beforeTo) in a run of key lines.
    auto key = [&](std::size_t from, std::size_t to, std::size_t beforeFrom = 0, std::size_t beforeTo = 0) {
        return PrivateKeyBlocks::isBodyLine(std::string_view(t).substr(from, to - from),
                                            std::string_view(t).substr(beforeFrom, beforeTo - beforeFrom));
    };
    struct Line { std::size_t start, from, to, end; };  // [from, to): without blanks at either end
    // Blanks of any kind at a line's ends: white space, and the zero-width space, word joiner and byte order mark.
    auto blankAt = [&](std::size_t at, std::size_t end) -> std::size_t {
        if (blank(t[at])) return 1;
        for (const char* b : {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
                              "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\u0085",
                              "\u200B", "\u2060", "\uFEFF"}) {
            const std::size_t n = std::strlen(b);
            if (at + n <= end && t.compare(at, n, b) == 0) return n;
        }
        return 0;
    };
    auto lineOf = [&](std::size_t start, std::size_t end) {
        Line l{start, start, end, end};
        while (l.from < end && blankAt(l.from, end) > 0) l.from += blankAt(l.from, end);
        for (bool trimmed = true; trimmed && l.to > l.from;) {
            trimmed = false;
            for (std::size_t n = 1; n <= 3 && n <= l.to - l.from; ++n)
                if (blankAt(l.to - n, l.to) == n) {
                    l.to -= n;
                    trimmed = true;
                    break;
                }
        }
        return l;
    };
    std::vector<Line> lines;
    for (std::size_t start = 0;; ) {
        const std::size_t end = std::min(t.find('\n', start), t.size());
        lines.push_back(lineOf(start, end));
        if (end == t.size()) break;
        start = end + 1;
    }
    auto lineIndex = [&](std::size_t offset) {
        std::size_t i = 0;
        while (i + 1 < lines.size() && lines[i + 1].start <= offset) ++i;
        return i;
    };
    // A marker whose word starts at or after `from`, with the dashes before it that lie after `from`.
    // Between the words a tab or any space separator; before and after them any character of
    // Unicode's dash property or a minus sign, each as its UTF-8 bytes.
    static const std::vector<std::string> gaps = unicodeCharacters([](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
    static const std::vector<std::string> dashes = unicodeCharacters([](UChar32 c) {
        return u_hasBinaryProperty(c, UCHAR_DASH) || c == 0x2212 || c == 0x2796;
    });
    static const std::string gap = alternatives(gaps), dash = alternatives(dashes);
    auto marker = [&](const char* word, std::size_t from) -> std::optional<TextRange> {
        const std::regex re(std::string(word) + gap + "(?:[A-Z]|" + gap + ")*PRIVATE" + gap + "KEY" + dash + "+");
        std::cmatch m;
        if (from > t.size() || !std::regex_search(t.data() + from, t.data() + t.size(), m, re)) return std::nullopt;
        std::size_t lower = from + static_cast<std::size_t>(m.position(0));
        const std::size_t upper = lower + static_cast<std::size_t>(m.length(0));
        for (int n = 0; n < 64 && lower > from; ++n) {
            const auto before = std::find_if(dashes.begin(), dashes.end(), [&](const std::string& d) {
                return lower - from >= d.size() && t.compare(lower - d.size(), d.size(), d) == 0;
            });
            if (before == dashes.end()) break;
            lower -= before->size();
        }
        return TextRange{lower, upper};
    };
    std::vector<TextRange> blocks;
    for (std::size_t position = 0;;) {
        const auto footer = marker("END", position);
        auto header = marker("BEGIN", position);
        if (header && footer && t.find("BEGIN", header->lower) >= footer->lower) header.reset();
        if (!header && !footer) return blocks;
        std::optional<TextRange> block;
        if (header) {
            const std::size_t h = lineIndex(header->upper), end = lines[h].end;
            // A whole quoted value, and the quoted key lines after it on its line.
            std::optional<std::size_t> closing;
            const char q = header->lower > 0 && quote(t[header->lower - 1]) ? t[header->lower - 1] : 0;
            for (const std::string escape : {"", "\\n", "\\r\\n"}) {
                if (q && !closing && t.compare(header->upper, escape.size() + 1, escape + q) == 0 && header->upper + escape.size() < end)
                    closing = header->upper + escape.size();
            }
            std::size_t valuesEnd = closing.value_or(0), next = end, valueFrom = 0;
            for (std::size_t at = valuesEnd + 1; closing;) {
                while (at < end && separator(t[at])) ++at;
                next = std::min(at, end);
                const std::size_t close = at < end && quote(t[at]) ? t.find(t[at], at + 1) : npos;
                if (close >= end || !key(at, close + 1, valueFrom, valueFrom ? valuesEnd + 1 : 0)) break;
                valueFrom = at;
                valuesEnd = close;
                at = close + 1;
            }
            // The key's lines after its line: body lines, or fields with their continuations and a blank line.
            std::optional<std::size_t> linesEnd;
            std::size_t reach = npos, reachLine = npos;
            std::string fieldIndent;
            bool fields = false;
            for (std::size_t k = h + 1; k < lines.size(); ++k) {
                const Line& l = lines[k];
                const std::string content = t.substr(l.from, l.to - l.from), indent = t.substr(l.start, l.from - l.start);
                if (fields && content.empty()) {
                    fields = false;
                } else if (fields && indent.size() > fieldIndent.size() && indent.starts_with(fieldIndent)) {
                    linesEnd = l.to;
                } else if (content.starts_with("Proc-Type:") || content.starts_with("DEK-Info:")) {
                    fields = true, fieldIndent = indent, linesEnd = l.to;
                } else if (k == h + 1 ? key(l.from, l.to) : key(l.from, l.to, lines[k - 1].from, lines[k - 1].to)) {
                    fields = false, linesEnd = l.to;
                } else if (std::size_t after = k; !fields && PrivateKeyBlocks::isFieldsLine(t.substr(l.from, l.to - l.from)) &&
                           [&] {  // a run of fields lines right after the header, with a key line after it, or last
                               while (after + 1 < lines.size() &&
                                      PrivateKeyBlocks::isFieldsLine(t.substr(lines[after + 1].from, lines[after + 1].to - lines[after + 1].from)))
                                   ++after;
                               const bool last = after + 1 == lines.size() ||
                                                 (after + 2 == lines.size() && lines[after + 1].from == lines[after + 1].to);
                               return !linesEnd || last || key(lines[after + 1].from, lines[after + 1].to);
                           }()) {
                    linesEnd = lines[after].to;
                    k = after;
                } else {
                    for (reach = l.from; reach < l.to && separator(t[reach]);) ++reach;
                    reachLine = k;
                    break;
                }
            }
            const bool holdsKey = !closing || valuesEnd > *closing || linesEnd;
            const auto until = marker("END", header->upper);
            // A quoted marker with its quoted lines ends at a footer only right after them.
            const std::size_t r = closing && next < end ? next : reach;
            if (holdsKey && until &&
                (closing ? r == until->lower - 1 || r == until->lower || (reachLine != npos && lineIndex(until->lower) == reachLine)
                         : !quote(t[until->lower - 1]) || r == until->lower - 1)) {
                block = TextRange{header->lower, until->upper};
            } else if (holdsKey) {
                std::size_t upper = closing ? valuesEnd : header->upper;
                const Line rest = lineOf(header->upper, end);
                if (!closing && rest.from < rest.to) {
                    const std::size_t close = q ? t.find(q, rest.from) : npos;
                    upper = close < end ? close : rest.to;
                }
                block = TextRange{header->lower, linesEnd.value_or(upper)};
            }
            position = block ? block->upper : header->upper;
        } else {
            // From the footer's line (or where the block before ended on it) and the key lines before it.
            const std::size_t f = lineIndex(footer->lower);
            const bool lineIsWhole = lines[f].start > position;
            const Line line = lineOf(std::max(lines[f].start, position), footer->lower);
            const std::size_t opening = footer->lower - 1;
            const bool opensValue = footer->lower > line.from && quote(t[opening]);
            std::size_t lower = line.from;
            while (lower < opening && separator(t[lower])) ++lower;
            if (opensValue && lower < opening) {
                std::size_t first = opening;
                for (std::size_t at = opening;;) {
                    while (at > line.from && separator(t[at - 1])) --at;
                    if (at <= line.from + 1 || !quote(t[at - 1])) break;
                    const std::size_t open = t.rfind(t[at - 1], at - 2);
                    if (open == npos || open < line.from) break;
                    // The value before it, if any.
                    std::size_t b = open;
                    while (b > line.from && separator(t[b - 1])) --b;
                    const std::size_t beforeOpen = b > line.from + 1 && quote(t[b - 1]) ? t.rfind(t[b - 1], b - 2) : npos;
                    const bool hasBefore = beforeOpen != npos && beforeOpen >= line.from;
                    if (!key(open, at, hasBefore ? beforeOpen : 0, hasBefore ? b : 0)) break;
                    first = at = open;
                }
                if (first < opening) block = TextRange{first + 1, footer->upper};
            } else {
                lower = line.from;
                for (std::size_t q = footer->lower; !opensValue && q > line.from + 1 && lower == line.from; --q)
                    if (quote(t[q - 1])) lower = lineOf(q, footer->lower).from;
                const bool walks = lower == line.from;
                for (std::size_t k = f; walks && lineIsWhole && k > 0; --k) {
                    const Line& above = lines[k - 1];
                    auto whole = [&](const Line& l) { return l.start > 0 ? l.start - 1 >= position : position == 0; };
                    if (!whole(above)) break;
                    const bool higher = k >= 2 && above.start > 0 && whole(lines[k - 2]);
                    // Fields lines are the key's, right above the footer or above key lines.
                    if (PrivateKeyBlocks::isFieldsLine(t.substr(above.from, above.to - above.from))) {
                        lower = above.from;
                        continue;
                    }
                    if (!(higher ? key(above.from, above.to, lines[k - 2].from, lines[k - 2].to) : key(above.from, above.to))) break;
                    lower = above.from;
                }
                if (!opensValue || lower < line.from) block = TextRange{lower, footer->upper};
            }
            position = footer->upper;
        }
        if (block) blocks.push_back(*block);
    }
}

// The same patterns, but for private keys, run by ICU's backtracking engine, which treats word
// boundaries, white space and case folding by the Unicode rules the scanner follows. Used only on
// short texts.
inline std::vector<TextRange> referenceRanges(const std::string& text) {
    static const char* const patterns[] = {
        "AKIA[0-9A-Z]{16}",
        "(?:gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{20,})",
        "sk-(?:ant-|proj-)?[A-Za-z0-9_-]{20,}",
        "xox[abprs]-[A-Za-z0-9-]{10,}",
        "AIza[0-9A-Za-z_-]{35}",
        "(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}",
        "eyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}",
        "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}",
        "(?i)\\b(?:password|passwd|pwd|secret|token|api[_-]?key)\\b\\s{0,3}[:=]\\s{0,3}(\\S{6,})",
        "(?i)(?:^|[^\\p{L}\\p{N}\\p{M}\\p{Pc}\\u200C\\u200D])[\"']?(?:[\\p{L}\\p{N}\\p{M}\\u200C\\u200D]*[_.\\-])*"
        "(?:password|passwd|pwd|secret|token|api[_\\-]?key)(?:[_.\\-][\\p{L}\\p{N}\\p{M}\\u200C\\u200D]*)*[\"']?"
        "\\s{0,3}[:=]\\s{0,3}(\\S{6,})",
    };
    // Compiled once: sets such as \\p{L} take ICU long to close under case folding.
    static const std::vector<std::unique_ptr<icu::RegexPattern>> compiled = [] {
        std::vector<std::unique_ptr<icu::RegexPattern>> all;
        for (const char* pattern : patterns) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError error;
            all.emplace_back(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, error, status));
            EXPECT_TRUE(U_SUCCESS(status)) << pattern;
        }
        return all;
    }();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    // UTF-16 offset -> UTF-8 offset.
    std::vector<std::size_t> byteAt(static_cast<std::size_t>(u.length()) + 1, 0);
    std::size_t bytes = 0;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        int32_t units = U16_LENGTH(c);
        for (int32_t k = 0; k < units; ++k) byteAt[static_cast<std::size_t>(i + k)] = bytes;
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        i += units;
    }
    byteAt[static_cast<std::size_t>(u.length())] = bytes;

    std::vector<TextRange> found;
    for (std::size_t p = 0; p < compiled.size(); ++p) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(compiled[p]->matcher(u, status));
        while (m->find(status) && U_SUCCESS(status)) {
            int32_t group = m->groupCount();
            int32_t start = m->start(group, status);
            int32_t end = m->end(group, status);
            if (start < 0) continue;
            found.push_back({byteAt[static_cast<std::size_t>(start)], byteAt[static_cast<std::size_t>(end)]});
        }
    }
    // Private keys are whole blocks of lines, which no expression here finds: their blocks merge
    // with the other finds.
    const std::vector<TextRange> keys = keyBlocksModel(text);
    found.insert(found.end(), keys.begin(), keys.end());
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.lower < b.lower; });
    std::vector<TextRange> merged;
    for (const TextRange& r : found) {
        if (merged.empty() || merged.back().upper < r.lower) merged.push_back(r);
        else merged.back().upper = std::max(merged.back().upper, r.upper);
    }
    return merged;
}

// A whole private key of exactly `bytes` bytes (at least 128), its lines drawn from `bytes`.
inline std::string wholeKeyOfSize(std::size_t bytes) {
    static constexpr std::string_view header = "-----BEGIN PRIVATE KEY-----\n", footer = "-----END PRIVATE KEY-----\n";
    static constexpr char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t state = static_cast<std::uint32_t>(bytes);
    auto line = [&state](std::size_t length) {
        std::string s;
        while (s.size() < length) {
            state = state * 1664525u + 1013904223u;
            s += base64[state >> 26];
        }
        return s + "\n";
    };
    std::string key(header);
    while (bytes - key.size() - footer.size() > 70) key += line(64);
    key += line(bytes - key.size() - footer.size() - 1);
    return key + std::string(footer);
}

// Whether a card's text is the start of the whole mask wherever in `text` the card's first cut
// lands. Cuts fall on blanks and line feeds: a whole key before `text`, masked to bullets, moves
// each of them onto the first place a cut is sought, so that the card's characters reach into
// `text`. Cards of a few lengths, each shorter than what the cut leaves, so that the card is read
// from the cut's part alone.
inline ::testing::AssertionResult cardsStartTheMask(const std::string& text) {
    for (std::size_t offset = 0; offset < text.size() && offset + 128 <= SecretScanner::kPrefixStartBytes; ++offset) {
        if (!std::strchr(" \t\n\r\f\v", text[offset]) || text[offset] == '\0') continue;
        const std::string whole = wholeKeyOfSize(SecretScanner::kPrefixStartBytes - offset) + text;
        const std::string mask = SecretScanner::masked(whole);
        for (const std::size_t count : {40, 120, 200}) {
            const std::string card = SecretScanner::maskedPrefix(whole, count);
            const std::string_view expected = unicode::graphemePrefix(mask, count);
            if (card != expected)
                return ::testing::AssertionFailure() << "the first cut " << offset << " bytes into\n" << text
                                                     << "\nshows\n" << card << "\nnot\n" << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace brevalto::testing
