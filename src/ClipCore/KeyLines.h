#pragma once

// A key's line as every judge of one reads it: its characters, a full line's length, the short
// last line, the dashes of its markers and a marker's words read with a character wrong; and which
// line a misread marker needs beside it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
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

// A key's full line as it is read: 64 characters in PEM, 70 in OpenSSH keys, a few of them
// dropped. After one, a key's short last line may be too short to judge its mix.
inline constexpr std::size_t kFullKeyLine = 60;
inline bool followsFullLine(std::string_view before) { return before.size() >= kFullKeyLine; }

// Words and names are made of runs of small letters: a run this long (with a capital before it) is a
// word; random data has few such runs. Random data has some a quarter of its letters in words,
// names in camel case nine in ten; a key's line has at most two in three.
inline constexpr std::size_t kLeastWordSmalls = 3;
inline constexpr std::size_t kLettersPerWordLetters = 3;

// The fewest base64 characters of a key's body line judged by its mix alone.
inline constexpr std::size_t kLeastBodyBase64 = 24;

// A key's short last line holds at least this many characters: the end of its data, often
// padded with '='.
inline constexpr std::size_t kLeastShortLastLine = 4;

// The characters of a key's line: base64 (capitals, small letters, digits, and '+', '/', '='),
// the blanks a line read from a picture holds, quotes; anything else, every character beyond
// ASCII included, is other.
enum CharClass : unsigned char { other, capital, small, digit, symbol, blank, quote };

inline constexpr std::array<CharClass, 128> kAsciiClasses = [] {
    std::array<CharClass, 128> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = capital;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = small;
    for (int c = '0'; c <= '9'; ++c) table[c] = digit;
    table['+'] = table['/'] = table['='] = symbol;
    table[' '] = table['\t'] = blank;
    table['"'] = table['\''] = quote;
    return table;
}();

inline CharClass classOf(std::int32_t c) { return c >= 0 && c < 0x80 ? kAsciiClasses[static_cast<std::size_t>(c)] : other; }
inline CharClass classOf(char c) { return classOf(static_cast<std::int32_t>(static_cast<unsigned char>(c))); }
inline bool isBase64(CharClass c) { return c >= capital && c <= symbol; }
inline bool isLetterOrDigit(CharClass c) { return c >= capital && c <= digit; }

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

inline bool isQuote(char c) { return c == '"' || c == '\''; }

// The minus signs a marker's dashes may be, besides the characters of Unicode's dash property.
inline constexpr std::array<std::int32_t, 6> kMinusSigns = {0x2212, 0x207B, 0x208B, 0xFE63, 0xFF0D, 0x2796};

// A dash of a marker. As written: '-' and every Unicode dash and minus sign. As text
// recognition reads one (`asRead`), also '_', '~' and '=' for a smudged run, long vowel marks,
// the ideograph one and box-drawing rules, as a run of '-' reads in another script.
bool isDash(std::int32_t c, bool asRead);
// The length in bytes of the dash at `at`, 0 when there is none.
std::size_t dashAt(std::string_view text, std::size_t at, bool asRead);
// The dashes as written (isDash(c, false)) as a character class of a regular expression.
std::string dashClass();

// How a line's characters mix: base64 characters each of a run, the rest with a run of one
// character counted once; a quote is a stray character like any other.
struct Mix {
    std::size_t written = 0, blanks = 0, others = 0, capitals = 0, smalls = 0, digits = 0, pairs = 0, sameKind = 0;
    std::size_t marks = 0;  // digits, '+', '/' and '='

    // Letters each of a run, and those in words: kLeastWordSmalls small letters or more in a row,
    // with the capital before them ("define", "Getter"), as names in camel case are made.
    std::size_t letters = 0, inWords = 0;
};
Mix mixOf(std::string_view s);

// Whether a line of this mix is a key's body line as it is read: at least kLeastBodyBase64
// base64 characters, at most one stray blank or character to every kBase64PerStray of them, a
// digit or '+', '/', capitals and small letters each at least a kLettersPerCase-th of its
// letters, at most kSameKindPairsInHundred pairs of one kind in a hundred, and no more than two in
// three of its letters in words.
bool isMixedAsData(const Mix& mix);

// A full line of a key by the strict rule: base64 through and through, at least kFullKeyLine
// characters, mixed as random data.
bool isFullKeyLine(std::string_view s);

// The key line that ends a typed line's content after whatever stands before it on the line (a
// blame's commit and author, a grep's line number, a diff's sign): the run of base64 characters
// after the content's last other character, when it is a full key line by the strict rule, or,
// asked for a `shortOne`, a key's short last line (which needs a full line beside it with the same
// prefix); empty otherwise.
std::string_view keyLineAfterPrefix(std::string_view content, bool shortOne = false);

// Whether `word` reads as `expected`: of the same length, at most `wrong` characters another.
bool readsAs(std::string_view word, std::string_view expected, std::size_t wrong = 1);

// A key's short last line as recognition reads it (an editor's line number before it read off):
// base64 through and through but for one stray character, with a digit, '+', '/' or padding in
// it, or, right after a full line of a key, with capitals inside it as data has them and words do
// not (a name has one, at its start).
bool isShortLastLine(std::string_view s, bool afterFullLine);

// Whether a line read from a picture begins as a private key of one line does (a PKCS#8 key of the
// curves 25519, whose fixed fields take its first 21 characters), read with blanks among them and
// two characters wrong at most, a small letter as its capital among them: a key's line on its
// own, with no marker or other line of it in view.
bool startsAsOneLineKey(std::string_view s);

// A line that a misread marker needs beside it: a key's line of 16 or more base64 characters, or
// a line of fixed fields (a key of one line read in capitals).
bool isKeyLineBesideMarker(std::string_view s);

}  // namespace brevalto::keylines
