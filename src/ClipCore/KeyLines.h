#pragma once

// What the files of the private-key search share: blanks and quotes as a key's lines hold them,
// and which line a misread marker needs beside it.

#include <cstddef>
#include <string_view>

namespace brevalto::keylines {

// The most dashes read before or after a marker's words, and the most marks before a marker on
// its line: every read around a marker is bounded.
inline constexpr std::size_t kLongestDashRun = 64;

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

inline bool isQuote(char c) { return c == '"' || c == '\''; }

// A line that a misread marker needs beside it: a key's line of 16 or more base64 characters, or
// a line of fixed fields (a key of one line read in capitals).
bool isKeyLineBesideMarker(std::string_view s);

}  // namespace brevalto::keylines
