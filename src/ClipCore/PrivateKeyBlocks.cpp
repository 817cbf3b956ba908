#include "ClipCore/PrivateKeyBlocks.h"

#include "ClipCore/ByteSearch.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace brevalto {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Headers and footers are found from the "BE" of "BEGIN" and the "EN" of "END", where the
// expression is tried anchored. It ends in the label's dashes (or the em dashes text recognition
// reads for them), and the dashes before the word, which recognition often misreads, join the
// marker when they are there. An attempt that read the word and failed fails for every start
// inside the run of capitals and blanks after it, so the search goes on after that run and stays
// linear.
constexpr std::size_t kLongestDashRun = 64;

// A body line recognised from a picture may hold stray characters and spaces: a few of each
// among at least this many base64 characters, at most one of each per eight of them, every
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
constexpr std::size_t kBase64PerBlank = 8;
constexpr std::size_t kBase64PerOther = 8;
constexpr std::size_t kLettersPerCase = 5;
constexpr std::size_t kSameKindPairsInHundred = 70;
constexpr std::size_t kLettersPerSmallOneMisread = 8;
constexpr std::size_t kSameKindPairsInHundredOneMisread = 72;

// A key's last line is often short and ends in the padding, one or two '=' right after base64.
// Read with one misread, it is a
// key's line right after a full line of a key (64 characters in PEM, 70 in OpenSSH keys), where
// too few characters are left to judge their mix.
constexpr std::size_t kLeastPaddedTail = 4;
constexpr std::size_t kFullKeyLine = 64;

const re2::RE2& marker(bool header) {
    auto compile = [](const char* pattern) {
        re2::RE2::Options options;
        options.set_log_errors(false);
        auto re = std::make_unique<re2::RE2>(pattern, options);
        if (!re->ok()) {
            std::fprintf(stderr, "key pattern failed to compile: %s\n", re->error().c_str());
            std::abort();
        }
        return re;
    };
    static const std::unique_ptr<re2::RE2> begin = compile("BEGIN [A-Z ]*PRIVATE KEY(?:-|\\x{2014})+");
    static const std::unique_ptr<re2::RE2> end = compile("END [A-Z ]*PRIVATE KEY(?:-|\\x{2014})+");
    return header ? *begin : *end;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool isQuote(char c) { return c == '"' || c == '\''; }

// Items of a program's list of quoted lines are separated by these, besides blanks.
bool isValueSeparator(char c) { return isBlank(c) || c == ',' || c == '+'; }

enum ByteClass : unsigned char { other, capital, small, digit, symbol, blank, quote };

constexpr std::array<unsigned char, 256> kClasses = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = capital;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = small;
    for (int c = '0'; c <= '9'; ++c) table[c] = digit;
    table['+'] = table['/'] = table['='] = symbol;
    table[' '] = table['\t'] = blank;
    table['"'] = table['\''] = quote;
    return table;
}();

ByteClass classOf(char c) { return static_cast<ByteClass>(kClasses[static_cast<unsigned char>(c)]); }

bool isBase64Class(ByteClass c) { return c >= capital && c <= symbol; }

// The glyphs that a monospace font draws narrow in their cells: recognition often reads a blank
// beside them.
bool isNarrow(char c) {
    switch (c) {
        case 'f': case 'i': case 'j': case 'l': case 'r': case 't': case 'I': case '1': return true;
        default: return false;
    }
}

// A line as a program quotes it: its content without one pair of quotes, a trailing ',' or '+'
// and a trailing "\n" or "\r\n" escape. A quote left inside makes it no key's line.
std::optional<std::string_view> quotedContent(std::string_view s) {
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
    bool letterOrDigit = false;
    for (; i < s.size(); ++i) {
        const ByteClass kind = classOf(s[i]);
        if (!isBase64Class(kind)) break;
        letterOrDigit = letterOrDigit || (kind != symbol);
    }
    if (i == s.size() && !s.empty()) {
        if (!letterOrDigit) return KeyText::none;  // a rule of '+', '/' or '='
        std::size_t runs = 1;
        for (std::size_t k = 1; k < s.size() && runs < kLeastRecognisedBody; ++k) runs += s[k] != s[k - 1];
        if (runs == 1) return KeyText::none;
        return runs < kLeastRecognisedBody ? KeyText::shortBody : KeyText::body;
    }
    // Typed text is held to what programs write: stray characters and blanks are misreads.
    if (!recognised) return KeyText::none;
    std::size_t written = 0;  // base64 characters, each of a run
    std::size_t quotes = 0, narrowBlanks = 0, blanks = 0, others = 0, capitals = 0, smalls = 0, digits = 0, digitsOrSymbols = 0,
                pairs = 0, sameKind = 0;
    ByteClass previous = other;
    std::string_view before;  // the code point before
    for (std::size_t k = 0; k < s.size();) {
        const auto lead = static_cast<unsigned char>(s[k]);
        const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view point = s.substr(k, length);
        k += point.size();
        const ByteClass kind = classOf(s[k - point.size()]);
        written += isBase64Class(kind);
        if (point == before) continue;  // a run of one character counts once in the mix
        const std::string_view prior = before;
        before = point;
        switch (kind) {
            case quote:  // one stray quote is a stray character; a line with more is a key line only as one quoted value
                if (quotes++ > 0) return KeyText::none;
                ++others;
                break;
            case capital: ++capitals; break;
            case small: ++smalls; break;
            case digit: ++digits; ++digitsOrSymbols; break;
            case symbol: ++digitsOrSymbols; break;
            case blank:
                ++blanks;
                // Recognition reads a narrow glyph of a monospace font with blanks beside it.
                narrowBlanks += (prior.size() == 1 && isNarrow(prior.front())) || (k < s.size() && isNarrow(s[k]));
                break;
            case other: ++others; break;
        }
        if (kind >= capital && kind <= digit && previous >= capital && previous <= digit) {
            ++pairs;
            sameKind += kind == previous;
        }
        previous = kind;
    }
    // A line of punctuation (a diffstat's graph, a rule) is no key's line; nor is a trailing " =" a
    // digit, as in a wrapped assignment.
    if (capitals + smalls + digits == 0) return KeyText::none;
    if (s.size() >= 2 && s.back() == '=' && isBlank(s[s.size() - 2])) --digitsOrSymbols;
    const std::size_t letters = capitals + smalls;
    const bool oneMisread = blanks <= 1 && others <= 1;
    const std::size_t perSmall = oneMisread ? kLettersPerSmallOneMisread : kLettersPerCase;
    const std::size_t sameKindInHundred = oneMisread ? kSameKindPairsInHundredOneMisread : kSameKindPairsInHundred;
    // Blanks beside narrow glyphs count half against the base64 characters.
    const std::size_t strayBlanks = blanks - narrowBlanks / 2;
    const bool mixed = written >= kLeastRecognisedBody && strayBlanks * kBase64PerBlank <= written &&
                            others * kBase64PerOther <= written &&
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
    const ByteClass beforePadding = classBefore(padding);
    const bool padded = padding >= 1 && padding <= 2 && padding < s.size() &&
                        (isBase64Class(beforePadding) || beforePadding == other || padding == 2 ||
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

// A line that a misread marker needs beside it: a key's line of 16 or more base64 characters, or
// a line of fixed fields (a key of one line read in capitals).
bool isKeyLineBesideMarker(std::string_view s) {
    const KeyText kind = keyText(s, true);
    return kind == KeyText::body || kind == KeyText::fields;
}

bool isKeyField(std::string_view s) { return s.starts_with("Proc-Type:") || s.starts_with("DEK-Info:"); }

struct Line {
    std::size_t start, contentStart, contentEnd, end;  // end: at its line feed or the text's end
    std::string_view content(std::string_view text) const {
        return text.substr(contentStart, contentEnd - contentStart);
    }
};

// The line [start, end), `end` at its line feed or the text's end.
Line lineBetween(std::string_view text, std::size_t start, std::size_t end) {
    Line line{start, start, end, end};
    while (line.contentStart < end && isBlank(text[line.contentStart])) ++line.contentStart;
    while (line.contentEnd > line.contentStart && isBlank(text[line.contentEnd - 1])) --line.contentEnd;
    return line;
}

std::size_t lineFeedFrom(std::string_view text, std::size_t from) {
    if (from >= text.size()) return text.size();
    const void* hit = std::memchr(text.data() + from, '\n', text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
}

Line lineAt(std::string_view text, std::size_t start) { return lineBetween(text, start, lineFeedFrom(text, start)); }

// The last line feed in [floor, before), or npos.
std::size_t lineFeedBefore(std::string_view text, std::size_t floor, std::size_t before) {
    if (before <= floor) return npos;
    const void* hit = memrchr(text.data() + floor, '\n', before - floor);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : npos;
}

bool isCapitalOrSpace(char c) { return (c >= 'A' && c <= 'Z') || c == ' '; }

// The start of the dashes and em dashes right before `offset`, not before `floor`.
std::size_t dashesBefore(std::string_view text, std::size_t offset, std::size_t floor) {
    static constexpr std::string_view emDash = "\u2014";
    for (std::size_t n = 0; offset > floor && n < kLongestDashRun; ++n) {
        if (text[offset - 1] == '-') {
            --offset;
        } else if (offset - floor >= emDash.size() && text.substr(offset - emDash.size(), emDash.size()) == emDash) {
            offset -= emDash.size();
        } else {
            break;
        }
    }
    return offset;
}

// A line's content inside a mail quote: after the '>' marks (and the blanks among them) that open it.
struct MailQuote {
    std::size_t depth = 0;   // the '>' marks
    std::size_t indent = 0;  // after the last mark: where the blanks before the rest start
    std::size_t rest = 0;    // the content after the marks
};

MailQuote mailQuote(std::string_view text, const Line& line) {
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

// Where a line's content starts for a key quoted in a mail `depth` marks deep: after the marks;
// none when the line is quoted to another depth. Unquoted keys (depth 0) read the whole content.
std::optional<std::size_t> contentFrom(std::string_view text, const Line& line, std::size_t depth) {
    if (depth == 0) return line.contentStart;
    const MailQuote quote = mailQuote(text, line);
    if (quote.depth != depth) return std::nullopt;
    return quote.rest;
}

// A dash as recognition reads a marker's: '-', an em or en dash, or '_', '~', '=' for a smudged
// run. Its length in bytes, 0 when there is none at `at`.
std::size_t dashLikeAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    const char c = text[at];
    if (c == '-' || c == '_' || c == '~' || c == '=') return 1;
    // U+2013 and U+2014: E2 80 93 and E2 80 94.
    return c == '\xE2' && at + 2 < text.size() && text[at + 1] == '\x80' && (text[at + 2] == '\x93' || text[at + 2] == '\x94')
               ? 3
               : 0;
}

bool isAsciiLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// `word` as `expected` may be read: of its length, at most one character another.
bool readsAs(std::string_view word, std::string_view expected) {
    if (word.size() != expected.size()) return false;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < word.size(); ++i) wrong += word[i] != expected[i];
    return wrong <= 1;
}

// A label word ("OPENSSH", "RSA", "ENCRYPTED"): capitals, at most one of them misread.
bool isLabelWord(std::string_view word) {
    if (word.size() < 2) return false;
    return std::count_if(word.begin(), word.end(), [](char c) { return c < 'A' || c > 'Z'; }) <= 1;
}

// A marker as text recognition misreads a line of one: at the line's start (after its blanks and
// a mail quote's marks), dashes of any kind or none, then "BEGIN" or "END", up to two label words,
// "PRIVATE" and "KEY", each word with at most one character wrong and the blanks between them
// read as blanks or '_', and the dashes after them, if any. Every read is bounded: a line is
// judged from its first few dozen bytes.
constexpr std::size_t kLongestMarkerWord = 10;
constexpr std::size_t kMostLabelWords = 2;
constexpr std::size_t kLongestWordGap = 3;

struct LooseMarker {
    bool header;
    TextRange range;
    bool exact;  // read right, as the exact search finds it too
};

std::optional<LooseMarker> looseMarker(std::string_view text, std::size_t lineStart) {
    std::size_t at = lineStart;
    for (std::size_t n = 0; at < text.size() && n < kLongestDashRun && (isBlank(text[at]) || text[at] == '>'); ++n) ++at;
    const std::size_t lower = at;
    for (std::size_t n = 0; n < kLongestDashRun; ++n) {
        const std::size_t dash = dashLikeAt(text, at);
        if (dash == 0) break;
        at += dash;
    }
    for (std::size_t n = 0; at < text.size() && n < kLongestWordGap && isBlank(text[at]); ++n) ++at;
    // The words one by one, each judged as it is read: most lines fail at their first word.
    bool exact = true;  // so far, as the exact search reads it: the words right, one blank between them
    auto word = [&](std::size_t longest, bool last = false) -> std::string_view {
        const std::size_t begin = at;
        while (at < text.size() && at - begin <= longest && isAsciiLetterOrDigit(text[at])) ++at;
        if (at == begin || at - begin > longest) return {};
        const std::string_view read = text.substr(begin, at - begin);
        if (last) return read;
        std::size_t gap = 0;
        while (at < text.size() && gap < kLongestWordGap && (isBlank(text[at]) || text[at] == '_')) ++at, ++gap;
        exact = exact && gap == 1 && text[at - 1] == ' ';
        return read;
    };
    const std::string_view first = word(5);  // "BEGIN" or "END"
    const bool header = readsAs(first, "BEGIN");
    if (!header && !readsAs(first, "END")) return std::nullopt;
    exact = exact && first == (header ? "BEGIN" : "END");
    for (std::size_t labels = 0;; ++labels) {
        const std::string_view read = word(kLongestMarkerWord);
        if (readsAs(read, "PRIVATE")) {
            const std::string_view key = word(3, true);
            if (!readsAs(key, "KEY")) return std::nullopt;
            std::size_t upper = static_cast<std::size_t>(key.data() - text.data()) + key.size();
            exact = exact && read == "PRIVATE" && key == "KEY" && upper < text.size() &&
                    (text[upper] == '-' || text.substr(upper, 3) == "\u2014");
            for (std::size_t n = 0; n < kLongestDashRun; ++n) {
                const std::size_t dash = dashLikeAt(text, upper);
                if (dash == 0) break;
                upper += dash;
            }
            return LooseMarker{header, {lower, upper}, exact};
        }
        if (labels == kMostLabelWords || !isLabelWord(read)) return std::nullopt;
        exact = exact && std::all_of(read.begin(), read.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    }
}

std::optional<TextRange> firstExactMatch(bool header, std::string_view text, std::size_t from, std::size_t before);

std::optional<TextRange> firstExactMatch(bool header, std::string_view text, std::size_t from, std::size_t before) {
    const re2::RE2& re = marker(header);
    const char first = header ? 'B' : 'E';
    const char second = header ? 'E' : 'N';
    // A word before `before`; its pair may end one later.
    const std::string_view searched = text.substr(0, std::min(text.size(), before + 1));
    const re2::StringPiece input(text.data(), text.size());
    for (std::size_t at = from;;) {
        const std::size_t anchor = bytesearch::findPair(searched, at, first, std::string_view(&second, 1));
        if (anchor == npos) return std::nullopt;
        re2::StringPiece match;
        if (re.Match(input, anchor, text.size(), re2::RE2::ANCHOR_START, &match, 1))
            return TextRange{dashesBefore(text, anchor, from), anchor + match.size()};
        at = anchor + 1;
        if (text.substr(anchor).starts_with(header ? "BEGIN " : "END "))
            while (at < text.size() && isCapitalOrSpace(text[at])) ++at;
    }
}

}  // namespace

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
        case LineKind::paddedTail: return before.size() >= kFullKeyLine && lineKind(before, origin) == LineKind::body;
        case LineKind::fields: case LineKind::none: return false;
    }
    return false;
}

void PrivateKeyBlocks::LooseLines::walkTo(std::size_t before) {
    before = std::min(before, text_.size());
    while (walked_ < before) {
        if (atLineStart_) {
            // A marker read right is the exact search's.
            if (const std::optional<LooseMarker> marker = looseMarker(text_, walked_); marker && !marker->exact)
                found_[marker->header ? 1 : 0].push_back({walked_, marker->range});
            atLineStart_ = false;
        }
        // Each line feed is looked for no further than the bound asked about.
        const void* hit = std::memchr(text_.data() + walked_, '\n', before - walked_);
        if (!hit) {
            walked_ = before;
            break;
        }
        walked_ = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) + 1;
        atLineStart_ = true;
    }
}

std::optional<TextRange> PrivateKeyBlocks::LooseLines::first(bool header, std::size_t from, std::size_t before) {
    if (!enabled_) return std::nullopt;
    before = std::min(before, text_.size());
    if (!started_) {
        started_ = true;
        walkedFrom_ = walked_ = from;
        atLineStart_ = from == 0 || text_[from - 1] == '\n';
    }
    if (from < walkedFrom_) {
        // Before the walk began (the searches ask in order, so this is not expected): judged
        // line by line here.
        for (std::size_t line = from; line < std::min(before, walkedFrom_);) {
            if (line == 0 || text_[line - 1] == '\n')
                if (const std::optional<LooseMarker> marker = looseMarker(text_, line); marker && marker->header == header)
                    return marker->range;
            const void* hit = std::memchr(text_.data() + line, '\n', std::min(before, walkedFrom_) - line);
            if (!hit) break;
            line = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) + 1;
        }
        from = walkedFrom_;
    }
    walkTo(before);
    const std::vector<Found>& found = found_[header ? 1 : 0];
    const auto at = std::lower_bound(found.begin(), found.end(), from,
                                     [](const Found& f, std::size_t offset) { return f.lineStart < offset; });
    if (at == found.end() || at->lineStart >= before) return std::nullopt;
    return at->marker;
}

std::optional<TextRange> PrivateKeyBlocks::MarkerSearch::firstExact(std::size_t start, std::size_t before) {
    // The first exact marker from `exactFrom_` on is the first from any later start up to it; none
    // before `exactBefore_` is none before an earlier bound either.
    const bool known = exactKnown_ && start >= exactFrom_ &&
                       (exact_ ? exact_->lower >= start && before >= exactBefore_ : before <= exactBefore_);
    if (!known) {
        exact_ = firstExactMatch(header_, text_, start, before);
        exactFrom_ = start;
        exactBefore_ = before;
        exactKnown_ = true;
    }
    return exact_;
}

std::optional<PrivateKeyBlocks::Marker> PrivateKeyBlocks::MarkerSearch::first(std::size_t at, std::size_t before) {
    before = std::min(before, text_.size());
    if (found_ && found_->lower >= at) return found_->lower < before ? found_ : std::nullopt;
    const std::size_t start = !found_ && at >= clearFrom_ && at < clearTo_ ? clearTo_ : at;
    if (start >= before) return std::nullopt;
    // A misread marker is found by its line's start, which may lie before `before` while the
    // marker, after blanks, does not: it is kept for the next call all the same. One on a line
    // that starts before the exact marker comes first, unless it is the exact one's words.
    found_.reset();
    const std::optional<TextRange> exact = firstExact(start, before);
    if (const std::optional<TextRange> loose = loose_.first(header_, start, exact ? exact->lower : before);
        loose && !(exact && loose->upper > exact->lower))
        found_ = Marker{*loose, true};
    else if (exact)
        found_ = Marker{*exact, false};
    clearFrom_ = at;
    clearTo_ = found_ ? found_->lower : before;
    return found_ && found_->lower < before ? found_ : std::nullopt;
}

PrivateKeyBlocks::PrivateKeyBlocks(std::string_view text, TextOrigin origin)
    : text_(text), origin_(origin), loose_(text, origin == TextOrigin::recognised), headers_(true, text, loose_),
      footers_(false, text, loose_) {}

std::size_t PrivateKeyBlocks::lineEndAfter(std::size_t offset) {
    if (!newlineKnown_ || offset < newlineFrom_ || offset > newline_) {
        newlineFrom_ = offset;
        newline_ = lineFeedFrom(text_, offset);
        newlineKnown_ = true;
    }
    return newline_;
}

// The end of the first line, from the one holding `offset` on, that no footer's walk up the
// lines passes: one that is not a body line. A footer after it starts a block after it.
std::size_t PrivateKeyBlocks::barrier(std::size_t offset) {
    if (barrierKnown_ && offset >= barrierFrom_ && offset <= barrierEnd_) return barrierEnd_;
    const std::size_t floor = barrierKnown_ && offset > barrierEnd_ ? barrierEnd_ + 1 : 0;
    const std::size_t feed = lineFeedBefore(text_, floor, offset);
    std::size_t start = feed == npos ? floor : feed + 1;
    barrierFrom_ = start;
    for (;;) {
        const Line line = lineAt(text_, start);
        // A short quoted or misread line may be a key's last one, which a walk up passes after its footer.
        const std::string_view content = line.content(text_);
        const MailQuote quote = mailQuote(text_, line);
        const bool quotedKeyLine =
            quote.depth > 0 && lineKind(text_.substr(quote.rest, line.contentEnd - quote.rest), origin_) != LineKind::none;
        if (line.end >= text_.size() || (lineKind(content, origin_) == LineKind::none && !quotedKeyLine)) {
            barrierEnd_ = line.end;
            break;
        }
        start = line.end + 1;
    }
    barrierKnown_ = true;
    return barrierEnd_;
}

std::size_t PrivateKeyBlocks::trimmedEnd(std::size_t lineEnd) {
    if (trimmedFor_ != lineEnd) {
        trimmedFor_ = lineEnd;
        trimmed_ = lineEnd;
        while (trimmed_ > 0 && isBlank(text_[trimmed_ - 1])) --trimmed_;
    }
    return trimmed_;
}

// Remembered for the last run read: a header on a line of the run walks the rest of it again.
const PrivateKeyBlocks::FieldsRun& PrivateKeyBlocks::fieldsRun(std::size_t lineStart, std::size_t contentStart, std::size_t depth) {
    if (runKnown_ && run_.depth == depth && lineStart >= run_.firstStart && lineStart < run_.lastEnd) return run_;
    const Line first = lineAt(text_, lineStart);
    runKnown_ = true;
    run_ = {depth, first.start, first.end, first.contentEnd, text_.substr(contentStart, first.contentEnd - contentStart),
            first.end, false, false};
    for (std::size_t end = first.end; end < text_.size();) {
        const Line next = lineAt(text_, end + 1);
        run_.peeked = next.end;  // a cut through the line after the run may change what it is
        const std::optional<std::size_t> from = contentFrom(text_, next, depth);
        if (!from) break;
        const std::string_view content = text_.substr(*from, next.contentEnd - *from);
        const LineKind kind = lineKind(content, origin_);
        if (kind != LineKind::fields) {
            run_.keyFollows = isBodyKind(kind, {}, origin_);
            run_.endsText = content.empty() && next.end >= text_.size();
            break;
        }
        run_.lastEnd = end = next.end;
        run_.lastContentEnd = next.contentEnd;
        run_.lastContent = content;
    }
    run_.endsText = run_.endsText || run_.lastEnd >= text_.size();
    return run_;
}

// Remembered for the last line end asked about: the headers on one line all walk the same lines.
const PrivateKeyBlocks::Walk& PrivateKeyBlocks::linesAfter(std::size_t lineEnd, std::size_t depth) {
    if (walkFrom_ == lineEnd && walkDepth_ == depth) return walk_;
    walkFrom_ = lineEnd;
    walkDepth_ = depth;
    walk_ = {std::nullopt, npos, npos};
    enum class After { body, fields, blank } after = After::body;
    std::string_view fieldIndent, previous;
    std::size_t peeked = 0;  // the end of the last line looked at past the line judged
    for (std::size_t start = lineEnd; start < text_.size();) {
        const Line line = lineAt(text_, start + 1);
        const std::optional<std::size_t> from = contentFrom(text_, line, depth);
        const std::size_t contentStart = from.value_or(line.contentStart);
        const std::string_view content = text_.substr(contentStart, line.contentEnd - contentStart);
        const std::size_t indentStart = depth == 0 ? line.start : mailQuote(text_, line).indent;
        const std::string_view indent = text_.substr(indentStart, contentStart - indentStart);
        if (!from) {
            walk_.settled = std::max(line.contentEnd, peeked);
            walk_.reach = line.contentStart;
            break;
        } else if (after == After::fields && content.empty()) {
            after = After::blank;
        } else if (after == After::fields && indent.size() > fieldIndent.size() && indent.starts_with(fieldIndent)) {
            walk_.upper = line.contentEnd;
        } else if (isKeyField(content)) {
            after = After::fields;
            fieldIndent = indent;
            walk_.upper = line.contentEnd;
        } else if (const LineKind kind = lineKind(content, origin_); isBodyKind(kind, previous, origin_)) {
            after = After::body;
            walk_.upper = line.contentEnd;
        } else if (const FieldsRun* run = kind == LineKind::fields && after != After::fields ? &fieldsRun(line.start, contentStart, depth) : nullptr;
                   run && (run->keyFollows || !walk_.upper || run->endsText)) {
            // Lines of fixed fields read with many blanks, between two key lines, right after the
            // header (a key of one line read in capitals) or last in a text cut through the key (a
            // picture's last line): the run is taken whole.
            peeked = std::max(peeked, run->peeked);
            after = After::body;
            walk_.upper = run->lastContentEnd;
            previous = run->lastContent;
            start = run->lastEnd;
            continue;
        } else {
            if (run) peeked = std::max(peeked, run->peeked);
            walk_.settled = std::max(content.empty() ? line.start : line.contentEnd, peeked);
            walk_.reach = contentStart;
            while (walk_.reach < line.contentEnd && isValueSeparator(text_[walk_.reach])) ++walk_.reach;
            break;
        }
        previous = content;
        start = line.end;
    }
    return walk_;
}

// The quoted key lines after a value's closing quote on its line, as a JSON array or a list in
// code holds a key's lines. Each value is read once: the scan stops at the first item that is no
// key line, and a marker is none.
PrivateKeyBlocks::Values PrivateKeyBlocks::valuesAfter(std::size_t closingQuote, std::size_t lineEnd) const {
    Values values{closingQuote, lineEnd};
    std::string_view previous;
    for (std::size_t at = closingQuote + 1;;) {
        while (at < lineEnd && isValueSeparator(text_[at])) ++at;
        values.next = std::min(at, lineEnd);
        if (at >= lineEnd) return values;
        if (!isQuote(text_[at])) return values;
        const void* hit = std::memchr(text_.data() + at + 1, text_[at], lineEnd - at - 1);
        if (!hit) return values;
        const auto closing = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
        const std::string_view value = text_.substr(at, closing + 1 - at);
        if (!isBodyLine(value, previous, origin_)) return values;
        previous = value;
        values.bound = closing;
        at = closing + 1;
    }
}

// The opening quote of the first of the quoted key lines right before an opening quote on its
// line, or that quote itself when there are none.
std::size_t PrivateKeyBlocks::valuesBefore(std::size_t openingQuote, std::size_t lineStart) const {
    // The quoted value that ends right before `at`, after the separators, or none.
    auto valueBefore = [&](std::size_t at) -> std::optional<std::string_view> {
        while (at > lineStart && isValueSeparator(text_[at - 1])) --at;
        if (at <= lineStart + 1 || !isQuote(text_[at - 1])) return std::nullopt;
        const std::size_t closing = at - 1;
        const void* hit = memrchr(text_.data() + lineStart, text_[closing], closing - lineStart);
        if (!hit) return std::nullopt;
        const auto opening = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
        return text_.substr(opening, closing + 1 - opening);
    };
    std::size_t first = openingQuote;
    for (std::optional<std::string_view> value = valueBefore(openingQuote); value;) {
        const auto opening = static_cast<std::size_t>(value->data() - text_.data());
        const std::optional<std::string_view> before = valueBefore(opening);
        if (!isBodyLine(*value, before.value_or(std::string_view()), origin_)) return first;
        first = opening;
        value = before;
    }
    return first;
}

// The '>' marks of a mail quote between a line's start and a marker on it; 0 when anything else
// stands there too.
std::size_t PrivateKeyBlocks::quoteDepthBefore(std::size_t marker) const {
    std::size_t depth = 0;
    for (std::size_t at = marker, n = 0; at > 0 && text_[at - 1] != '\n'; --at, ++n) {
        if (n == kLongestDashRun || (text_[at - 1] != '>' && !isBlank(text_[at - 1]))) return 0;
        depth += text_[at - 1] == '>';
    }
    return depth;
}

PrivateKeyBlocks::Block PrivateKeyBlocks::headerBlock(Marker header) {
    const std::size_t end = lineEndAfter(header.upper);
    const std::size_t depth = quoteDepthBefore(header.lower);
    // A misread header holds a key only when a key's line follows it.
    if (header.loose) {
        const Line next = lineAt(text_, std::min(end + 1, text_.size()));
        const std::optional<std::size_t> from = contentFrom(text_, next, depth);
        if (end >= text_.size() || !from || !isKeyLineBesideMarker(text_.substr(*from, next.contentEnd - *from)))
            return {{header.lower, header.lower}, std::min(text_.size(), next.end + 1)};
    }
    // A header that is a whole quoted value: its closing quote, after a "\n" or "\r\n" escape.
    std::optional<std::size_t> closing;
    if (header.lower > 0 && isQuote(text_[header.lower - 1])) {
        const std::string_view after = text_.substr(header.upper, end - header.upper);
        for (const std::size_t escape : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
            if (after.size() > escape && after[escape] == text_[header.lower - 1] &&
                (escape == 0 || after.starts_with(escape == 2 ? "\\n" : "\\r\\n"))) {
                closing = header.upper + escape;
                break;
            }
        }
    }
    const Values values = closing ? valuesAfter(*closing, end) : Values{header.upper, end};
    // A program's name for the marker, with no key line after it, holds no key.
    if (closing && values.bound == *closing && !linesAfter(end, depth).upper)
        return {{header.lower, header.lower}, linesAfter(end, depth).settled};

    if (const std::optional<Marker> footer = footers_.first(header.upper, npos)) {
        // A footer that opens a quoted value, or a misread one, ends the block only when nothing
        // but key lines, or quoted key lines on the header's own line, lie between them.
        const std::size_t reach = values.next < end ? values.next : linesAfter(end, depth).reach;
        // What made a quoted header hold a key may lie past the footer on the header's line: the
        // quoted key lines after it (a footer inside one of them), or, without them, the key
        // lines after the line. A cut before them changes the block.
        std::size_t settled = footer->upper;
        if (closing) settled = std::max(settled, values.bound > *closing ? values.bound + 1 : linesAfter(end, depth).settled);
        if (footer->loose) {
            if (reach == footer->lower) return {{header.lower, footer->upper}, settled};
        } else if (!isQuote(text_[footer->lower - 1]) || reach == footer->lower - 1) {
            return {{header.lower, footer->upper}, settled};
        }
    }
    const Walk& walk = linesAfter(end, depth);
    std::size_t upper = header.upper;
    if (closing) {
        upper = values.bound;
    } else {
        // The key's body on the header's line: a quoted value ends at its closing quote.
        std::size_t contentStart = header.upper;
        while (contentStart < end && isBlank(text_[contentStart])) ++contentStart;
        const std::size_t contentEnd = std::max(contentStart, trimmedEnd(end));
        if (contentStart < contentEnd) {
            upper = contentEnd;
            if (header.lower > 0 && isQuote(text_[header.lower - 1])) {
                const char quote = text_[header.lower - 1];
                if (const void* hit = std::memchr(text_.data() + contentStart, quote, end - contentStart))
                    upper = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
            }
        }
    }
    return {{header.lower, walk.upper.value_or(upper)}, walk.settled};
}

PrivateKeyBlocks::Block PrivateKeyBlocks::footerBlock(Marker footer) const {
    // The footer's line, from its start or from where the block before ended on it.
    const std::size_t feed = lineFeedBefore(text_, position_, footer.lower);
    std::size_t start = feed == npos ? position_ : feed + 1;
    const Line line = lineBetween(text_, start, footer.lower);
    // In a mail quote the key's lines are read after the quote's marks, which stay.
    const std::size_t depth = quoteDepthBefore(footer.lower);
    std::size_t lower = depth > 0 ? footer.lower : line.contentStart;
    bool taken = false;  // whether a line above is the key's
    const Block none{{footer.lower, footer.lower}, footer.lower};
    // A footer that opens a quoted value holds a key only when key lines come before it: the
    // quoted ones before it on its line, or, when it opens the line, the body lines above.
    const bool opensValue = footer.lower > line.contentStart && isQuote(text_[footer.lower - 1]);
    std::size_t opens = line.contentStart;
    while (opens < footer.lower - 1 && isValueSeparator(text_[opens])) ++opens;
    if (opensValue && opens < footer.lower - 1) {
        const std::size_t first = valuesBefore(footer.lower - 1, line.contentStart);
        return first == footer.lower - 1 ? none : Block{{first + 1, footer.upper}, footer.upper};
    }
    // A value quoted on the footer's line holds the whole key; one that opens the line may be the
    // last of the key's quoted lines.
    for (std::size_t q = footer.lower; !opensValue && q > line.contentStart + 1; --q) {
        if (isQuote(text_[q - 1])) return {{lineBetween(text_, q, footer.lower).contentStart, footer.upper}, footer.upper};
    }
    // The body lines directly above, each whole and after the block before.
    while (start > 0 && (feed != npos || position_ == 0)) {
        const std::size_t aboveFeed = lineFeedBefore(text_, position_, start - 1);
        if (aboveFeed == npos && position_ != 0) break;
        const std::size_t aboveStart = aboveFeed == npos ? 0 : aboveFeed + 1;
        const Line above = lineBetween(text_, aboveStart, start - 1);
        const std::optional<std::size_t> from = contentFrom(text_, above, depth);
        if (!from) break;
        const std::string_view content = text_.substr(*from, above.contentEnd - *from);
        if (!isBodyLine(content, {}, origin_)) {
            // A key's short last line, quoted or misread, when a line of the key is above it.
            const LineKind kind = lineKind(content, origin_);
            // Lines of fixed fields, right above the footer (a key of one line read in capitals)
            // or above key lines (the key's first lines when the picture cuts the key above them).
            if (kind == LineKind::fields) {
                lower = *from;
                taken = true;
                start = aboveStart;
                continue;
            }
            if ((kind != LineKind::quotedShort && kind != LineKind::paddedTail) || aboveStart == 0 ||
                aboveStart - 1 < position_)
                break;
            const std::size_t higherFeed = lineFeedBefore(text_, position_, aboveStart - 1);
            if (higherFeed == npos && position_ != 0) break;
            const std::size_t higherStart = higherFeed == npos ? 0 : higherFeed + 1;
            const Line higher = lineBetween(text_, higherStart, aboveStart - 1);
            const std::optional<std::size_t> higherFrom = contentFrom(text_, higher, depth);
            if (!higherFrom) break;
            const std::string_view higherContent = text_.substr(*higherFrom, higher.contentEnd - *higherFrom);
            if (!isBodyLine(content, higherContent, origin_)) break;
        }
        // A misread footer needs a key's line right above it.
        if (footer.loose && !taken && !isKeyLineBesideMarker(content)) break;
        lower = *from;
        taken = true;
        start = aboveStart;
    }
    if ((opensValue || footer.loose) && !taken) return none;
    return {{lower, footer.upper}, footer.upper};
}

std::optional<PrivateKeyBlocks::Block> PrivateKeyBlocks::nextBefore(std::size_t cut) {
    const bool bounded = cut != npos;
    if (pending_) {
        if (bounded && pending_->range.lower >= cut) return std::nullopt;
        return std::exchange(pending_, std::nullopt);
    }
    // Only a footer before the barrier can start a block that reaches back before the cut, and
    // only a header before that footer can hold it.
    const std::optional<Marker> footer = footers_.first(position_, bounded ? barrier(cut) : npos);
    const std::optional<Marker> header = headers_.first(position_, footer ? footer->lower : cut);
    if (!header && !footer) return std::nullopt;
    const Block block = header ? headerBlock(*header) : footerBlock(*footer);
    // A marker that holds no key: the search goes on after it.
    const bool none = block.range.lower == block.range.upper;
    position_ = none ? (header ? header->upper : footer->upper) : block.range.upper;
    if (bounded && block.range.lower >= cut) {
        pending_ = block;
        return std::nullopt;
    }
    return block;
}

std::optional<PrivateKeyBlocks::Block> PrivateKeyBlocks::next() {
    for (;;) {
        std::optional<Block> block = nextBefore(npos);
        if (!block || block->range.lower < block->range.upper) return block;
    }
}

std::size_t PrivateKeyBlocks::pastBlocks(std::size_t cut) {
    // Cuts never decrease: a block that an earlier cut was past is past every later one.
    auto splits = [cut](const Block& block) { return block.range.lower < cut && cut < block.settled; };
    if (last_ && splits(*last_)) return last_->settled;
    while (const std::optional<Block> block = nextBefore(cut)) {
        last_ = block;
        if (splits(*block)) return block->settled;
    }
    return cut;
}

}  // namespace brevalto
