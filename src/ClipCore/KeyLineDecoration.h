#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace brevalto::keylines {

// What every line of a typed key carries around its content when it was copied from a numbered
// or decorated listing: a line number as an editor or a pager prints it ("  1 ", "1:", "1 | "), a
// log line's time and level, a table's pipes, a tag pair, a shell command that writes the line to
// a file, indentation, a trailing blank of any kind. It is read off the marker's line, what stands
// there before and after the marker, and found again on the key's lines by its shape: a run of
// digits stands for any run of digits, a run of blanks (of any kind, no-break and zero-width
// spaces too) for any run of blanks, a run of '>', '<', '|', '#' or '*' for any run of the same
// mark (a shell writes a file's first line with '>' and appends the rest with '>>'), blanks at
// either end for any or none, and every other character for itself. Each line is matched in time linear in the decoration's length.
class KeyLineDecoration {
public:
    // The longest decoration read on either side of a marker, in bytes.
    static constexpr std::size_t kLongest = 96;

    // The decoration of a marker's line [lineStart, lineEnd) that holds the marker at
    // [markerLower, markerUpper): none when only ASCII blanks stand around the marker, or more
    // than kLongest bytes on a side.
    static std::optional<KeyLineDecoration> around(std::string_view text, std::size_t lineStart, std::size_t markerLower,
                                                   std::size_t markerUpper, std::size_t lineEnd);

    struct Content {
        std::size_t indentStart;  // right after the decoration before it
        std::size_t start, end;   // the content without blanks at either end
    };
    // The content of the line [lineStart, lineEnd) inside a decoration of this shape; none when the
    // line does not carry it.
    std::optional<Content> contentOf(std::string_view text, std::size_t lineStart, std::size_t lineEnd) const;

    friend bool operator==(const KeyLineDecoration& a, const KeyLineDecoration& b) {
        return a.before_.data() == b.before_.data() && a.before_.size() == b.before_.size() &&
               a.after_.data() == b.after_.data() && a.after_.size() == b.after_.size();
    }

private:
    KeyLineDecoration(std::string_view before, std::string_view after) : before_(before), after_(after) {}
    std::string_view before_, after_;  // without the blanks at the line's ends
};

// A blank of any kind inside a line: Unicode white space but the line feed, and the zero-width
// space, word joiner and byte order mark.
bool isAnyBlank(std::int32_t c);

// The first offset in [from, to) after the blanks (isAnyBlank()) at its start, and the last before
// those at its end.
std::size_t skipBlanks(std::string_view s, std::size_t from, std::size_t to);
std::size_t skipBlanksBefore(std::string_view s, std::size_t from, std::size_t to);

}  // namespace brevalto::keylines
