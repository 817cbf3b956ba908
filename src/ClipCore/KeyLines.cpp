#include "ClipCore/KeyLines.h"
#include "ClipCore/PrivateKeyBlocks.h"

#include <algorithm>
#include <array>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <cstdio>

#include "ClipCore/UnicodeText.h"

// Which lines can be a private key's: as programs write them, quote them, and as text recognition
// reads them from a picture.

namespace brevalto {

using keylines::isBlank;
using keylines::isQuote;

namespace {

// A body line recognised from a picture may hold stray characters and spaces: a few of each
// among at least this many base64 characters, at most one of them all to every eight, every
// character of a run counted (a key's fixed fields read as long runs of 'A', and recognition
// puts blanks among them). Its base64 characters are mixed as random data
// mixes them: capitals and small letters each make at least a fifth of its letters, and of the
// neighbouring pairs of letters and digits at most seven in ten are of one kind (two capitals,
// two small letters, two digits), some 37 % in random base64; in words, names, paths and numbers
// most are. A run of one character counts once, for base64 characters and stray ones alike: the
// zero bytes of a key's fixed fields read as runs of 'A', a smudge as a few of one mark, and a
// run such as "+++++" or "=====" mixes nothing.
// A line with no more than one blank and one other character, as one misread leaves a key's line,
// is all but base64 through and through and needs less of that mix: small letters an eighth of
// its letters, at most 72 in 100 pairs of one kind, and no digit or '+', '/'. A key's fixed
// fields (the format name, lengths read as runs of 'A', an OID) and a short run of random data
// may tilt a whole line that far, always towards capitals; words, names and paths lean the other
// way, so capitals still make a fifth. The least length counts every base64 character, runs too:
// a key's short last line ends in such runs ("AAAAAAQID", "==").
constexpr std::size_t kLeastRecognisedBody = 16;
constexpr std::size_t kBase64PerBlank = keylines::kBase64PerStray;
constexpr std::size_t kBase64PerOther = keylines::kBase64PerStray;
using keylines::kLettersPerCase;
using keylines::kSameKindPairsInHundred;
constexpr std::size_t kLettersPerSmallOneMisread = 8;
constexpr std::size_t kSameKindPairsInHundredOneMisread = 72;

// A key's last line is often short and ends in the padding, one or two '=' right after base64.
// Read with one misread, it is a key's line right after a full line of a key, where too few
// characters are left to judge their mix.
constexpr std::size_t kLeastPaddedTail = keylines::kLeastShortLastLine;

using keylines::CharClass;
using keylines::classOf;
using enum keylines::CharClass;


// The glyphs that a monospace font draws narrow in their cells: recognition often reads a blank
// beside them.
bool isNarrow(char c) {
    switch (c) {
        case 'f': case 'i': case 'j': case 'l': case 'r': case 't': case 'I': case '1': return true;
        default: return false;
    }
}

// A line as a program quotes it: its content without one pair of quotes, a leading or trailing
// '+', a trailing ',' and a trailing "\n" or "\r\n" escape. A quote left inside makes it no key's line.
std::optional<std::string_view> quotedContent(std::string_view s) {
    // A leading '+', as long expressions are broken before it.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    }
    if (!s.empty() && (s.back() == ',' || s.back() == '+')) {
        s.remove_suffix(1);
        while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    }
    if (s.size() < 2 || !isQuote(s.front()) || s.back() != s.front()) return std::nullopt;
    s = s.substr(1, s.size() - 2);
    if (s.ends_with("\\r\\n")) s.remove_suffix(4);
    else if (s.ends_with("\\n")) s.remove_suffix(2);
    return s;
}

// What a line's content is as a key's line.
enum class KeyText {
    none,
    body,   // base64 through and through, or a recognised key line
    shortBody,  // base64 through and through, but fewer than kLeastRecognisedBody characters
    paddedTail,  // one misread in a line that ends in '=', too short or too tilted for its mix
    fields,  // a recognised line with the mix of one misread but more blanks: a key's line only beside others or a marker
};

KeyText keyText(std::string_view s, bool recognised) {
    // Base64 through and through, the lines of keys as programs write them: one read.
    std::size_t i = 0;
    bool letter = false, anyDigit = false;
    for (; i < s.size(); ++i) {
        const CharClass kind = classOf(s[i]);
        if (!keylines::isBase64(kind)) break;
        letter = letter || kind == capital || kind == small;
        anyDigit = anyDigit || kind == digit;
    }
    if (i == s.size() && !s.empty()) {
        // A rule of '+', '/' or '='; typed, a number too (recognition reads an editor's line
        // numbers apart from a key's lines).
        if (!letter && (!recognised || !anyDigit)) return KeyText::none;
        std::size_t runs = 1;
        for (std::size_t k = 1; k < s.size() && runs < kLeastRecognisedBody; ++k) runs += s[k] != s[k - 1];
        if (runs == 1) return KeyText::none;
        return runs < kLeastRecognisedBody ? KeyText::shortBody : KeyText::body;
    }
    // Typed text is held to what programs write: stray characters and blanks are misreads.
    if (!recognised) return KeyText::none;
    const keylines::Mix mix = keylines::mixOf(s);
    // One stray quote is a stray character; a line with more is a key line only as one quoted
    // value. Recognition reads a narrow glyph of a monospace font with blanks beside it. Each
    // counted as the mix counts: a run of one character once.
    std::size_t quotes = 0, narrowBlanks = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (k > 0 && s[k] == s[k - 1]) continue;
        const CharClass kind = classOf(s[k]);
        if (kind == quote && quotes++ > 0) return KeyText::none;
        if (kind == blank) narrowBlanks += (k > 0 && isNarrow(s[k - 1])) || (k + 1 < s.size() && isNarrow(s[k + 1]));
    }
    const std::size_t written = mix.written, blanks = mix.blanks, others = mix.others, capitals = mix.capitals,
                      smalls = mix.smalls, pairs = mix.pairs, sameKind = mix.sameKind;
    std::size_t digitsOrSymbols = mix.marks;
    // A line of punctuation (a diffstat's graph, a rule) is no key's line; nor is a trailing " =" a
    // digit, as in a wrapped assignment.
    if (capitals + smalls + mix.digits == 0) return KeyText::none;
    if (s.size() >= 2 && s.back() == '=' && isBlank(s[s.size() - 2])) --digitsOrSymbols;
    const std::size_t letters = capitals + smalls;
    const bool oneMisread = blanks <= 1 && others <= 1;
    const std::size_t perSmall = oneMisread ? kLettersPerSmallOneMisread : kLettersPerCase;
    const std::size_t sameKindInHundred = oneMisread ? kSameKindPairsInHundredOneMisread : kSameKindPairsInHundred;
    // Blanks beside narrow glyphs count half against the base64 characters.
    const std::size_t strayBlanks = blanks - narrowBlanks / 2;
    const bool mixed = written >= kLeastRecognisedBody && (strayBlanks + others) * keylines::kBase64PerStray <= written &&
                            (digitsOrSymbols > 0 || oneMisread) &&
                            capitals * kLettersPerCase >= letters && smalls * perSmall >= letters &&
                            sameKind * 100 <= pairs * sameKindInHundred;
    if (mixed) return KeyText::body;
    const bool fewStrays = strayBlanks * kBase64PerBlank <= written && others * kBase64PerOther <= written;
    // One or two '=' at the end, as a key's last line ends, right after base64 or after the
    // misread ("| " too); not a rule of '=', nor a lone '=' after a word and a blank, as an
    // assignment wraps.
    const std::size_t padding = s.size() - 1 - std::min(s.size() - 1, s.find_last_not_of('='));
    auto classBefore = [&](std::size_t end) { return end < s.size() ? classOf(s[s.size() - end - 1]) : other; };
    const CharClass beforePadding = classBefore(padding);
    const bool padded = padding >= 1 && padding <= 2 && padding < s.size() &&
                        (keylines::isBase64(beforePadding) || beforePadding == other || padding == 2 ||
                         classBefore(padding + 1) == other);
    if (padded && (oneMisread || fewStrays) && written >= kLeastPaddedTail + padding) return KeyText::paddedTail;
    // A key's fixed fields (lengths read as runs of 'A', names, an OID), mostly capitals and read
    // with stray blanks and small letters read as capitals: no mix to judge, and a key's line
    // only between two others. So too a key's line whose small letters were read as capitals,
    // leaving no digit or '+', '/' (a short last line), when it holds no other character and half
    // the blanks: words in capitals ("OPENSSH PRIVATE KEY") have more.
    const bool fewerStrays = others == 0 && strayBlanks * 2 * kBase64PerBlank <= written;
    if (written >= kLeastRecognisedBody && fewStrays && (digitsOrSymbols > 0 || fewerStrays) && capitals * 2 >= letters)
        return KeyText::fields;
    return KeyText::none;
}

}  // namespace

bool keylines::isDash(std::int32_t c, bool asRead) {
    if (c == '-') return true;
    if (asRead && (c == '_' || c == '~' || c == '=')) return true;
    if (c < 0x80) return false;
    if (std::find(kMinusSigns.begin(), kMinusSigns.end(), c) != kMinusSigns.end()) return true;
    switch (c) {
        case 0x30FC: case 0xFF70:                                // long vowel marks
        case 0x4E00:                                             // the ideograph one
        case 0x2500: case 0x2501: case 0x23AF:                   // rules
            return asRead;
        default:
            return u_hasBinaryProperty(c, UCHAR_DASH) != 0;
    }
}

std::size_t keylines::dashAt(std::string_view text, std::size_t at, bool asRead) {
    if (at >= text.size()) return 0;
    if (static_cast<unsigned char>(text[at]) < 0x80) return isDash(static_cast<unsigned char>(text[at]), asRead) ? 1 : 0;
    const unicode::Decoded d = unicode::decodeAt(text, at);
    return isDash(d.codePoint, asRead) ? d.next - at : 0;
}

keylines::Mix keylines::mixOf(std::string_view s) {
    Mix mix;
    // One pass: the letters in words, and the mix with a run of one character counted once; a
    // quote is another character here. ASCII is read by the byte.
    std::array<std::size_t, 7> counts{};
    std::size_t smallRun = 0;
    bool capitalBefore = false;
    CharClass previous = other, last = other;
    std::int32_t before = -1;
    auto endWord = [&] {
        if (smallRun >= kLeastWordSmalls) mix.inWords += smallRun + capitalBefore;
        smallRun = 0;
        capitalBefore = false;
    };
    for (std::size_t at = 0; at < s.size();) {
        const auto byte = static_cast<unsigned char>(s[at]);
        std::int32_t c = byte;
        if (byte < 0x80) {
            ++at;
        } else {
            const unicode::Decoded d = unicode::decodeAt(s, at);
            c = d.codePoint;
            at = d.next;
        }
        CharClass kind = classOf(c);
        if (kind == quote) kind = other;
        if (kind == small) {
            capitalBefore = capitalBefore || (smallRun == 0 && last == capital);
            ++smallRun;
        } else {
            endWord();
        }
        last = kind;
        mix.letters += kind == capital || kind == small;
        mix.written += isBase64(kind);
        if (c == before) continue;
        before = c;
        ++counts[kind];
        if (isLetterOrDigit(kind) && isLetterOrDigit(previous)) {
            ++mix.pairs;
            mix.sameKind += kind == previous;
        }
        previous = kind;
    }
    endWord();
    mix.capitals = counts[capital];
    mix.smalls = counts[small];
    mix.digits = counts[digit];
    mix.marks = counts[digit] + counts[symbol];
    mix.blanks = counts[blank];
    mix.others = counts[other];
    return mix;
}

bool keylines::isMixedAsData(const Mix& mix) {
    const std::size_t letters = mix.capitals + mix.smalls;
    return mix.written >= kLeastBodyBase64 && (mix.blanks + mix.others) * kBase64PerStray <= mix.written &&
           mix.marks > 0 && mix.capitals * kLettersPerCase >= letters && mix.smalls * kLettersPerCase >= letters &&
           mix.inWords * kLettersPerWordLetters <= mix.letters * (kLettersPerWordLetters - 1) &&
           mix.sameKind * 100 <= mix.pairs * kSameKindPairsInHundred;
}

bool keylines::isFullKeyLine(std::string_view s) {
    if (s.size() < kFullKeyLine) return false;
    // Base64 through and through; a rule of '=' or '/' mixes nothing.
    const Mix mix = mixOf(s);
    return mix.written == s.size() && mix.capitals > 0 && mix.smalls > 0 && isMixedAsData(mix);
}

std::string_view keylines::keyLineAfterPrefix(std::string_view content, bool shortOne) {
    std::size_t start = content.size();
    while (start > 0 && isBase64(classOf(content[start - 1]))) --start;
    const std::string_view rest = content.substr(start);
    if (!shortOne) return isFullKeyLine(rest) ? rest : std::string_view();
    // A short last line holds data, not a rule of '=' or '/'.
    const bool data = std::any_of(rest.begin(), rest.end(), [](char c) { return isLetterOrDigit(classOf(c)); });
    return data && rest.size() < kFullKeyLine && isShortLastLine(rest, true) ? rest : std::string_view();
}

std::string keylines::dashClass() {
    std::string dashes = "[";
    auto add = [&](std::int32_t c) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\x{%X}", static_cast<unsigned>(c));
        if (isDash(c, false)) dashes += escaped;
    };
    add('-');
    for (const std::int32_t c : kMinusSigns) add(c);
    UErrorCode status = U_ZERO_ERROR;
    const USet* set = u_getBinaryPropertySet(UCHAR_DASH, &status);
    for (std::int32_t i = 0, n = U_SUCCESS(status) ? uset_getItemCount(set) : 0; i < n; ++i) {
        UChar32 first = 0, last = 0;
        if (uset_getItem(set, i, &first, &last, nullptr, 0, &status) == 0 && U_SUCCESS(status))
            for (UChar32 c = first; c <= last; ++c) add(c);
    }
    return dashes + "]";
}

bool keylines::readsAs(std::string_view word, std::string_view expected, std::size_t wrong) {
    if (word.size() != expected.size()) return false;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < word.size(); ++i) differ += word[i] != expected[i];
    return differ <= wrong;
}

bool keylines::isShortLastLine(std::string_view s, bool afterFullLine) {
    // An editor's line number before it, as recognition reads a numbered line.
    constexpr std::size_t kLongestLineNumber = 6;
    constexpr std::size_t kLeastMixedShortEnd = 8;
    const std::size_t digits = std::min(s.find_first_not_of("0123456789"), s.size());
    if (digits > 0 && digits <= kLongestLineNumber && digits < s.size() && s[digits] == ' ')
        s.remove_prefix(std::min(s.find_first_not_of(' ', digits), s.size()));
    if (s.size() < kLeastShortLastLine) return false;
    bool mark = false;
    std::size_t innerCapitals = 0, smalls = 0, others = 0;
    for (std::size_t at = 0; at < s.size();) {
        const unicode::Decoded d = unicode::decodeAt(s, at);
        const CharClass kind = classOf(d.codePoint);
        if (kind == blank || ((kind == other || kind == quote) && ++others > 1)) return false;
        mark = mark || kind == digit || kind == symbol;
        innerCapitals += at > 0 && kind == capital;
        smalls += kind == small;
        at = d.next;
    }
    return (mark && others == 0) || (afterFullLine && s.size() >= kLeastMixedShortEnd && innerCapitals >= 2 && smalls >= 2);
}

bool keylines::startsAsOneLineKey(std::string_view s) {
    // The fixed fields: a sequence of an integer 0 and the curve's OID (1.3.101.110 or .112), the
    // octet string that holds the key after them.
    constexpr std::string_view kFixedStart = "MC4CAQAwBQYDK2V";
    constexpr std::size_t kMostWrong = 2;
    std::size_t matched = 0, wrong = 0;
    for (std::size_t at = 0; at < s.size() && matched < kFixedStart.size(); ++at) {
        if (isBlank(s[at])) continue;
        const char c = s[at], expected = kFixedStart[matched++];
        const bool same = c == expected || (c >= 'a' && c <= 'z' && c - 'a' + 'A' == expected) ||
                          (c >= 'A' && c <= 'Z' && c - 'A' + 'a' == expected);
        if (!same && ++wrong > kMostWrong) return false;
    }
    return matched == kFixedStart.size();
}

bool keylines::isKeyLineBesideMarker(std::string_view s) {
    const KeyText kind = keyText(s, true);
    return kind == KeyText::body || kind == KeyText::fields;
}

PrivateKeyBlocks::LineKind PrivateKeyBlocks::lineKind(std::string_view content, TextOrigin origin) {
    const bool recognised = origin == TextOrigin::recognised;
    const std::optional<std::string_view> quoted = quotedContent(content);
    if (!quoted) {
        switch (keyText(content, recognised)) {
            case KeyText::body: case KeyText::shortBody: return LineKind::body;
            case KeyText::paddedTail: return LineKind::paddedTail;
            case KeyText::fields: return LineKind::fields;
            case KeyText::none: return LineKind::none;
        }
        return LineKind::none;
    }
    switch (keyText(*quoted, recognised)) {
        case KeyText::body: return LineKind::quotedBody;
        case KeyText::shortBody: return LineKind::quotedShort;
        case KeyText::paddedTail: case KeyText::fields: case KeyText::none: return LineKind::none;
    }
    return LineKind::none;
}

bool PrivateKeyBlocks::isFieldsLine(std::string_view content, TextOrigin origin) {
    return lineKind(content, origin) == LineKind::fields;
}

bool PrivateKeyBlocks::isBodyLine(std::string_view content, std::string_view before, TextOrigin origin) {
    return isBodyKind(lineKind(content, origin), before, origin);
}

bool PrivateKeyBlocks::isBodyKind(LineKind kind, std::string_view before, TextOrigin origin) {
    switch (kind) {
        case LineKind::body: case LineKind::quotedBody: return true;
        case LineKind::quotedShort: return lineKind(before, origin) == LineKind::quotedBody;
        case LineKind::paddedTail: return keylines::followsFullLine(before) && lineKind(before, origin) == LineKind::body;
        case LineKind::fields: case LineKind::none: return false;
    }
    return false;
}

}  // namespace brevalto
