#pragma once

// What the files of the private-key search share: blanks and quotes as a key's lines hold them,
// and which line a misread marker needs beside it.

#include <cstddef>
#include <string_view>

namespace brevalto::keylines {

// The most dashes read before or after a marker's words, and the most marks before a marker on
// its line: every read around a marker is bounded.
inline constexpr std::size_t kLongestDashRun = 64;

// How a key's line mixes its base64 characters, whoever judges it: capitals and small letters
// each at least a fifth of its letters, at most seven pairs in ten of neighbouring letters and
// digits of one kind (some 37 % in random base64; in words, names, paths and numbers most are),
// and at most one stray blank or character to every eight base64 characters.
inline constexpr std::size_t kLettersPerCase = 5;
inline constexpr std::size_t kSameKindPairsInHundred = 70;
inline constexpr std::size_t kBase64PerStray = 8;

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

inline bool isQuote(char c) { return c == '"' || c == '\''; }

// A line that a misread marker needs beside it: a key's line of 16 or more base64 characters, or
// a line of fixed fields (a key of one line read in capitals).
bool isKeyLineBesideMarker(std::string_view s);

}  // namespace brevalto::keylines
