#include "ClipCore/KeyBodyRuns.h"

#include "ClipCore/KeyLines.h"
#include "ClipCore/OrdinaryIdentifiers.h"
#include "ClipCore/PrivateKeyBlocks.h"
#include "ClipCore/UnicodeText.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace brevalto {

namespace {

using keylines::kBase64PerStray;
using keylines::kLettersPerCase;
using keylines::kSameKindPairsInHundred;

using keylines::kLeastBodyBase64;
using keylines::kLettersPerWordLetters;
// A line like a key's, in a run with a body line: one blank and one other character to every four
// base64 characters, and eight pairs in ten of one kind.
constexpr std::size_t kBase64PerBlankAtMost = 4;
constexpr std::size_t kSameKindPairsInHundredKeyLike = 80;
// A marker's line is short; a longer line is judged by its first bytes no further.
constexpr std::size_t kLongestMarkerLine = 160;
constexpr std::size_t kLeastDashRun = 3;
constexpr std::size_t kLongestLineNumber = 6;
// No line of fewer base64 characters is a line of a key's fixed fields.
constexpr std::size_t kLeastFieldsBase64 = 16;

using keylines::isBlank;

using keylines::CharClass;
using keylines::readsAs;
using enum keylines::CharClass;

// A line's characters as a key's body counts them: a quote is a stray character like any other.
CharClass kindOf(std::int32_t c) {
    const CharClass kind = keylines::classOf(c);
    return kind == quote ? other : kind;
}

struct Line {
    std::size_t contentStart, contentEnd, end;  // end: at its line feed or the text's end
};

Line lineFrom(std::string_view text, std::size_t start) {
    const void* hit = start < text.size() ? std::memchr(text.data() + start, '\n', text.size() - start) : nullptr;
    const std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
    Line line{start, end, end};
    while (line.contentStart < end && isBlank(text[line.contentStart])) ++line.contentStart;
    while (line.contentEnd > line.contentStart && isBlank(text[line.contentEnd - 1])) --line.contentEnd;
    return line;
}

enum class RunLine { none, body, member };

// A line of digits alone, as recognition reads an editor's line numbers apart from their lines.
bool isLineNumber(std::string_view s) {
    return !s.empty() && s.size() <= kLongestLineNumber && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

namespace {

using keylines::Mix;
using keylines::mixOf;

// A line of a key read with more blanks, or with fixed fields that tilt its letters one way: long,
// with a digit and letters of both cases, and no more of one kind side by side than eight pairs
// in ten. Such a line is a key's only in a run with a body line or beside a marker.
bool isKeyLike(const Mix& mix) {
    return mix.written >= kLeastBodyBase64 && mix.blanks * kBase64PerBlankAtMost <= mix.written &&
           mix.others * kBase64PerBlankAtMost <= mix.written && mix.marks > 0 && mix.capitals > 0 && mix.smalls > 0 &&
           mix.inWords * kLettersPerWordLetters <= mix.letters * (kLettersPerWordLetters - 1) &&
           mix.sameKind * 100 <= mix.pairs * kSameKindPairsInHundredKeyLike;
}

// A key's short last line as recognition reads it, right after a full line of the key also with
// one blank inside it: base64 alone besides, of a mixed short end's length at least, with two
// capitals and two small letters, at most half its letters in words, and a digit, '+', '/' or
// padding, or else pairs of one kind no more than a line like a key's has ("struct stat64",
// "struct FTW", "raise EndOfBlock" and "The Basics" stay).
bool isShortLastLineRead(std::string_view s, std::string_view before) {
    const bool afterFullLine = keylines::followsFullLine(before);
    if (keylines::isShortLastLine(s, afterFullLine)) return true;
    constexpr std::size_t kLeastJoinedShortEnd = 8;
    if (!afterFullLine || s.size() <= kLeastJoinedShortEnd) return false;
    const Mix mix = mixOf(s);
    return mix.blanks == 1 && mix.others == 0 && mix.written + 1 == s.size() && mix.capitals >= 2 && mix.smalls >= 2 &&
           mix.inWords * 2 <= mix.letters && (mix.marks > 0 || mix.sameKind * 100 <= mix.pairs * kSameKindPairsInHundredKeyLike);
}

}  // namespace

bool KeyBodyRuns::isKeyBodyLine(std::string_view s) { return keylines::isMixedAsData(mixOf(s)); }

bool KeyBodyRuns::isMarkerLike(std::string_view s) {
    s = s.substr(0, kLongestMarkerLine);
    // The line as words of ASCII letters and digits, runs of dashes and the rest, blanks left out.
    enum class TokenKind { word, dashes, rest };
    struct Token {
        TokenKind kind;
        std::string_view text;
        std::size_t dashes = 0;
    };
    std::vector<Token> tokens;
    for (std::size_t at = 0; at < s.size();) {
        const unicode::Decoded d = unicode::decodeAt(s, at);
        const CharClass kind = kindOf(d.codePoint);
        if (kind == capital || kind == small || kind == digit) {
            const std::size_t from = at;
            while (at < s.size() && kindOf(static_cast<unsigned char>(s[at])) >= capital &&
                   kindOf(static_cast<unsigned char>(s[at])) <= digit)
                ++at;
            tokens.push_back({TokenKind::word, s.substr(from, at - from)});
            continue;
        }
        at = d.next;
        if (kind == blank) continue;
        if (keylines::isDash(d.codePoint, true)) {
            if (tokens.empty() || tokens.back().kind != TokenKind::dashes) tokens.push_back({TokenKind::dashes, {}});
            ++tokens.back().dashes;
        } else {
            tokens.push_back({TokenKind::rest, {}});
        }
    }
    auto capitals = [](std::string_view w) {
        const auto n = std::count_if(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        return w.size() >= 3 && static_cast<std::size_t>(n) + 1 >= w.size();
    };
    auto markerWord = [](std::string_view w) {
        return readsAs(w, "BEGIN", 1) || readsAs(w, "END", 1) || readsAs(w, "KEY", 1);
    };
    bool beginOrEnd = false, privateWord = false, keyWord = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == TokenKind::word) {
            beginOrEnd = beginOrEnd || readsAs(t.text, "BEGIN", 1) || readsAs(t.text, "END", 1);
            privateWord = privateWord || readsAs(t.text, "PRIVATE", 2);
            keyWord = keyWord || readsAs(t.text, "KEY", 1);
            continue;
        }
        if (t.kind != TokenKind::dashes) continue;
        // A run of dashes beside a word in capitals, or two beside a marker's word.
        for (const std::size_t j : {i - 1, i + 1}) {
            if (j >= tokens.size() || tokens[j].kind != TokenKind::word) continue;
            if ((t.dashes >= kLeastDashRun && capitals(tokens[j].text)) || (t.dashes >= 2 && markerWord(tokens[j].text)))
                return true;
        }
    }
    return (privateWord && keyWord) || (beginOrEnd && (privateWord || keyWord));
}

std::vector<TextRange> KeyBodyRuns::find(std::string_view text, bool keyFound) {
    std::vector<TextRange> blocks;
    // Runs of body lines that hold no key on their own: a key's lines when the text holds a key,
    // as recognition reads an editor's numbered lines, or a column, apart from the rest.
    std::vector<TextRange> strays;
    // The run being read: its first and last lines, its body lines, and the line before it.
    struct Run {
        Line first{}, last{};
        std::size_t bodies = 0, keyLike = 0, smallText = 0;
        bool open = false, oneLineKey = false;
    } run;
    std::optional<Line> above;  // the line right above the run or the line being read, if any
    std::string_view previous;  // the content of the line before
    auto close = [&](const std::optional<Line>& below) {
        // A run of fields lines alone is none of a key's.
        if (!run.open || run.bodies + run.keyLike == 0) return void(run = Run{});
        const bool markerAbove = above && isMarkerLike(text.substr(above->contentStart, above->contentEnd - above->contentStart));
        const bool markerBelow = below && isMarkerLike(text.substr(below->contentStart, below->contentEnd - below->contentStart));
        // Lines only like a key's are one beside a marker; body lines beside one, or many, full
        // lines read at a small size with blanks inside counted in.
        if (run.bodies + run.smallText >= kLongRun || run.oneLineKey ||
            ((markerAbove || markerBelow) && run.bodies + run.keyLike > 0)) {
            // A mail quote's marks before the first line stay.
            const Line& first = markerAbove ? *above : run.first;
            std::size_t lower = first.contentStart;
            while (lower < first.contentEnd && (text[lower] == '>' || isBlank(text[lower]))) ++lower;
            blocks.push_back({lower, markerBelow ? below->contentEnd : run.last.contentEnd});
        } else {
            strays.push_back({run.first.contentStart, run.last.contentEnd});
        }
        run = Run{};
    };
    // A line taken into the run, or none of it.
    struct Judged {
        Line line;
        RunLine kind;
        bool keyLike, smallText;
        bool keptAlone = false;  // a line like a key's: in the run without a body line below it too
        bool oneLineKey = false;  // a key of one line on its own (keylines::startsAsOneLineKey())
    };
    auto take = [&](const Judged& j) {
        if (j.kind == RunLine::none) {
            close(j.line);
            above = j.line;
            return;
        }
        if (!run.open) run.first = j.line;
        run.open = true;
        run.last = j.line;
        run.bodies += j.kind == RunLine::body;
        run.keyLike += j.keyLike;
        run.smallText += j.smallText;
        run.oneLineKey = run.oneLineKey || j.oneLineKey;
    };
    // A line right below a body line that only a weak mark carries (a payment address, a content
    // id, a path of two words: what a key's line read with a blank or two may look like), or whose
    // base64 is mixed unlike a body line's: it stays in the run when a body line that no mark
    // carries follows it too, so a page of such identifiers stays visible. A line like a key's
    // there (a stray character or blank too many) counts as a long run's line.
    std::optional<Judged> between;
    bool bodyBefore = false;  // the line before is a body line that no mark carries
    for (std::size_t start = 0;;) {
        const Line line = lineFrom(text, start);
        const std::string_view content = text.substr(line.contentStart, line.contentEnd - line.contentStart);
        // An editor's line number read apart from its line neither ends a run nor stands above one.
        if (!isLineNumber(content)) {
            RunLine kind = RunLine::none;
            const Mix mix = mixOf(content);
            const bool oneLineKey = mix.written >= kLeastBodyBase64 && keylines::startsAsOneLineKey(content);
            const bool body = oneLineKey || keylines::isMixedAsData(mix);
            const bool keyLike = !body && isKeyLike(mix);
            if (body) {
                kind = RunLine::body;
            } else if (keyLike ||
                       (mix.written >= kLeastFieldsBase64 && PrivateKeyBlocks::isFieldsLine(content, TextOrigin::recognised)) ||
                       ((run.open || between) && (isShortLastLineRead(content, previous) ||
                                               (content.ends_with('=') &&
                                                PrivateKeyBlocks::isBodyLine(content, previous, TextOrigin::recognised))))) {
                // Lines like a key's and fields lines among or before body lines, and a key's short
                // last line after them; a run of them alone is none.
                kind = RunLine::member;
            }
            // Base64 and a few blanks, nothing else, but mixed unlike a body line (a run of words by
            // chance): a key's line only between two body lines. A link read apart has its ':' and '.'.
            const bool data = kind == RunLine::none && mix.written >= keylines::kLeastBodyBase64 && mix.others == 0 &&
                              mix.blanks * keylines::kBase64PerStray <= mix.written;
            // A line of an ordinary identifier (a link, a checksum after its module, a public key
            // with its owner) is none of a key's, however like one its data is.
            const OrdinaryIdentifiers::Mark mark = (kind == RunLine::none && !data) || oneLineKey
                                                       ? OrdinaryIdentifiers::Mark::none
                                                       : OrdinaryIdentifiers::markOf(content);
            const Judged judged{line, kind, keyLike, keyLike && mix.others == 0 && mix.written >= keylines::kFullKeyLine,
                                false, oneLineKey};
            if (between) {
                // Between two body lines, the line is the key's.
                if (kind == RunLine::body && mark == OrdinaryIdentifiers::Mark::none) between->smallText = between->smallText || between->keptAlone;
                else if (!between->keptAlone) between->kind = RunLine::none;
                take(*between);
                between.reset();
            }
            const bool unmarked = mark == OrdinaryIdentifiers::Mark::none;
            // A line like a key's with one stray character at most, as a key's line read with one
            // more than a body line holds.
            const bool strayLine = keyLike && unmarked && !judged.smallText && mix.others <= 1;
            if (bodyBefore && (mark == OrdinaryIdentifiers::Mark::weak || (data && unmarked) || strayLine)) {
                between = Judged{line, data ? RunLine::member : kind, keyLike, judged.smallText, strayLine};
            } else {
                take(mark == OrdinaryIdentifiers::Mark::none ? judged : Judged{line, RunLine::none, false, false});
            }
            bodyBefore = kind == RunLine::body && mark == OrdinaryIdentifiers::Mark::none;
            previous = content;
        }
        if (line.end >= text.size()) {
            if (between && !between->keptAlone) between->kind = RunLine::none;
            if (between) take(*between);
            close(std::nullopt);
            break;
        }
        start = line.end + 1;
    }
    if ((keyFound || !blocks.empty()) && !strays.empty()) {
        blocks.insert(blocks.end(), strays.begin(), strays.end());
        std::sort(blocks.begin(), blocks.end(), [](const TextRange& a, const TextRange& b) { return a.lower < b.lower; });
    }
    return blocks;
}

}  // namespace brevalto
