#include "ClipCore/KeyLineDecoration.h"

#include "ClipCore/UnicodeText.h"

namespace brevalto::keylines {

bool isAnyBlank(std::int32_t c) {
    if (c < 0x80) return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    return c == 0x200B || c == 0x2060 || c == 0xFEFF || unicode::isWhiteSpace(c);
}

namespace {

// The code point at `at` and the offset after it; ASCII read directly.
unicode::Decoded at(std::string_view s, std::size_t offset) {
    const auto byte = static_cast<unsigned char>(s[offset]);
    return byte < 0x80 ? unicode::Decoded{byte, offset + 1} : unicode::decodeAt(s, offset);
}

unicode::Decoded before(std::string_view s, std::size_t offset) {
    const auto byte = static_cast<unsigned char>(s[offset - 1]);
    return byte < 0x80 ? unicode::Decoded{byte, offset - 1} : unicode::decodeBefore(s, offset);
}

bool isDigit(std::int32_t c) { return c >= '0' && c <= '9'; }

// A shell's redirection and the like: a mark whose run stands for a run of any length.
bool isRepeatable(std::int32_t c) { return c == '>' || c == '<' || c == '|' || c == '#' || c == '*'; }

}  // namespace

std::size_t skipBlanks(std::string_view s, std::size_t from, std::size_t to) {
    while (from < to) {
        const unicode::Decoded d = at(s.substr(0, to), from);
        if (!isAnyBlank(d.codePoint)) break;
        from = d.next;
    }
    return from;
}

std::size_t skipBlanksBefore(std::string_view s, std::size_t from, std::size_t to) {
    while (to > from) {
        const unicode::Decoded d = before(s, to);
        if (d.next < from || !isAnyBlank(d.codePoint)) break;
        to = d.next;
    }
    return to;
}

namespace {

// The end of `shape` matched at the start of text[from, to): the offset after it, or none. Both
// are read one code point at a time: runs of blanks and of digits match runs of their kind.
std::optional<std::size_t> matchForward(std::string_view shape, std::string_view text, std::size_t from, std::size_t to) {
    const std::string_view line = text.substr(0, to);
    std::size_t i = 0, offset = from;
    while (i < shape.size()) {
        const unicode::Decoded want = at(shape, i);
        if (isAnyBlank(want.codePoint) || isDigit(want.codePoint)) {
            const bool blank = isAnyBlank(want.codePoint);
            auto ofKind = [blank](std::int32_t c) { return blank ? isAnyBlank(c) : isDigit(c); };
            for (unicode::Decoded d = want; i < shape.size() && ofKind((d = at(shape, i)).codePoint);) i = d.next;
            const std::size_t runStart = offset;
            for (unicode::Decoded d{}; offset < to && ofKind((d = at(line, offset)).codePoint);) offset = d.next;
            if (offset == runStart) return std::nullopt;
            continue;
        }
        if (isRepeatable(want.codePoint)) {
            // A run of one mark for a run of it of any length ("> key.pem" for ">> key.pem").
            const char mark = shape[i];
            while (i < shape.size() && shape[i] == mark) ++i;
            const std::size_t runStart = offset;
            while (offset < to && line[offset] == mark) ++offset;
            if (offset == runStart) return std::nullopt;
            continue;
        }
        const std::size_t length = want.next - i;
        if (offset + length > to || line.substr(offset, length) != shape.substr(i, length)) return std::nullopt;
        i = want.next;
        offset += length;
    }
    return offset;
}

// The start of `shape` matched at the end of text[from, to), read backwards.
std::optional<std::size_t> matchBackward(std::string_view shape, std::string_view text, std::size_t from, std::size_t to) {
    std::size_t i = shape.size(), offset = to;
    while (i > 0) {
        const unicode::Decoded want = before(shape, i);
        if (isAnyBlank(want.codePoint) || isDigit(want.codePoint)) {
            const bool blank = isAnyBlank(want.codePoint);
            auto ofKind = [blank](std::int32_t c) { return blank ? isAnyBlank(c) : isDigit(c); };
            for (unicode::Decoded d{}; i > 0 && ofKind((d = before(shape, i)).codePoint);) i = d.next;
            const std::size_t runEnd = offset;
            while (offset > from) {
                const unicode::Decoded d = before(text, offset);
                if (d.next < from || !ofKind(d.codePoint)) break;
                offset = d.next;
            }
            if (offset == runEnd) return std::nullopt;
            continue;
        }
        if (isRepeatable(want.codePoint)) {
            const char mark = shape[i - 1];
            while (i > 0 && shape[i - 1] == mark) --i;
            const std::size_t runEnd = offset;
            while (offset > from && text[offset - 1] == mark) --offset;
            if (offset == runEnd) return std::nullopt;
            continue;
        }
        const std::size_t length = i - want.next;
        if (offset < from + length || text.substr(offset - length, length) != shape.substr(want.next, length)) return std::nullopt;
        i = want.next;
        offset -= length;
    }
    return offset;
}

bool onlyAsciiBlanks(std::string_view s) {
    return s.find_first_not_of(" \t\r\f\v") == std::string_view::npos;
}

}  // namespace

std::optional<KeyLineDecoration> KeyLineDecoration::around(std::string_view text, std::size_t lineStart,
                                                           std::size_t markerLower, std::size_t markerUpper,
                                                           std::size_t lineEnd) {
    const std::string_view before = text.substr(lineStart, markerLower - lineStart);
    const std::string_view after = text.substr(markerUpper, lineEnd - markerUpper);
    if (onlyAsciiBlanks(before) && onlyAsciiBlanks(after)) return std::nullopt;
    if (before.size() > kLongest || after.size() > kLongest) return std::nullopt;
    const std::size_t beforeStart = skipBlanks(text, lineStart, markerLower);
    const std::size_t afterEnd = skipBlanksBefore(text, markerUpper, lineEnd);
    return KeyLineDecoration(text.substr(beforeStart, markerLower - beforeStart),
                             text.substr(markerUpper, afterEnd - markerUpper));
}

std::optional<KeyLineDecoration::Content> KeyLineDecoration::contentOf(std::string_view text, std::size_t lineStart,
                                                                       std::size_t lineEnd) const {
    const std::size_t from = skipBlanks(text, lineStart, lineEnd);
    const std::size_t to = skipBlanksBefore(text, from, lineEnd);
    const std::optional<std::size_t> indent = matchForward(before_, text, from, to);
    if (!indent) return std::nullopt;
    const std::optional<std::size_t> suffix = matchBackward(after_, text, *indent, to);
    if (!suffix) return std::nullopt;
    const std::size_t start = skipBlanks(text, *indent, *suffix);
    return Content{*indent, start, skipBlanksBefore(text, start, *suffix)};
}

}  // namespace brevalto::keylines
