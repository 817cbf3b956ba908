#pragma once

#include "ClipCore/SecretScanner.h"

#include <string_view>
#include <vector>

namespace brevalto {

// Private keys in text read from a picture, found by their body whatever recognition made of their
// markers. A key-body line (isKeyBodyLine()) is long, of the base64 alphabet with few stray
// characters and blanks, and mixes capitals, small letters and digits as random data does, with
// none of the runs of one kind that words, names, paths and numbers make. A run of such lines,
// with the lines of fixed fields and a short last line among or after them, is a key's: a run of
// kLongRun body lines on its own, a shorter one when a line like a marker (isMarkerLike()) stands
// right above or below it; a key of one line whose fixed fields are read (keylines::startsAsOneLineKey())
// on its own. A line between two body lines that only a weak mark of an ordinary
// identifier carries (OrdinaryIdentifiers::Mark::weak), or that holds base64 and a few blanks
// alone, is in the run too: a key's line read with a blank or two. The block takes the run and
// those marker lines whole. Where the text
// holds a key, any other run of lines like a key's is the key's too: recognition reads an editor's
// numbered lines, or a column, apart from the rest of the picture. Each line is judged once, from
// its content alone or with the line before it: time linear in the text.
class KeyBodyRuns {
public:
    KeyBodyRuns() = delete;

    static constexpr std::size_t kLongRun = 3;

    // The blocks, sorted and disjoint. `keyFound`: the text holds a key found otherwise (by its
    // markers), whose lines read apart from it are its too.
    static std::vector<TextRange> find(std::string_view text, bool keyFound = false);

    // Whether the line content (without indentation and trailing blanks) is a key's body as
    // recognition reads one: at least 24 base64 characters, at most one blank or other character
    // to every eight of them, capitals and small letters each a fifth of the letters, a digit or
    // '+', '/', of the neighbouring letters and digits at most seven pairs in ten of one kind, and
    // at most two in three of its letters in words (three small letters or more in a row, with
    // the capital before them). A run of one character counts once in the mix.
    static bool isKeyBodyLine(std::string_view content);

    // Whether the line content reads like a marker of a key whatever recognition made of it: a run
    // of three dashes beside a word in capitals, "BEGIN" or "END" beside dashes, or "PRIVATE" and
    // "KEY", each word with a character or two wrong. A dash is one as recognition reads it
    // (keylines::isDash()): any Unicode dash or minus sign, '_', '~' or '=', a long vowel mark ('ー'),
    // '一' or a box-drawing rule, as recognition reads a run of '-' in another script. Whatever stands before the marker on its line (a line number, a
    // prompt, a quote) does not count.
    static bool isMarkerLike(std::string_view content);
};

}  // namespace brevalto
