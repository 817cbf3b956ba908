#include "ClipCore/ByteSearch.h"
#include "ClipCore/KeyLines.h"
#include "ClipCore/PrivateKeyBlocks.h"

#include "ClipCore/UnicodeText.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// The markers of private keys: found exactly, and, in recognised text, as recognition misreads
// their lines.

namespace brevalto {

using keylines::isBlank;
using keylines::kLongestDashRun;
using keylines::readsAs;

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Headers and footers are found from the "BE" of "BEGIN" and the "EN" of "END", where the
// expression is tried anchored. It ends in the label's dashes (or the em dashes text recognition
// reads for them), and the dashes before the word, which recognition often misreads, join the
// marker when they are there. An attempt that read the word and failed fails for every start
// inside the run of capitals and blanks after it, so the search goes on after that run and stays
// linear.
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
    // A blank between the words is one of any width (tabs and no-break spaces too), a dash any
    // Unicode dash or minus sign (keylines::isDash()).
    static const std::string blank = "[\\t\\p{Zs}]", dash = keylines::dashClass();
    auto pattern = [&](const char* word) {
        return std::string(word) + blank + "(?:[A-Z]|" + blank + ")*PRIVATE" + blank + "KEY" + dash + "+";
    };
    static const std::unique_ptr<re2::RE2> begin = compile(pattern("BEGIN").c_str());
    static const std::unique_ptr<re2::RE2> end = compile(pattern("END").c_str());
    return header ? *begin : *end;
}

// A blank between a marker's words: a tab or a space of any width.
bool isWordGap(std::int32_t c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); }

// The end of the run of capitals and blanks between words from `at` on.
std::size_t capitalsAndGapsFrom(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        if (text[at] >= 'A' && text[at] <= 'Z') {
            ++at;
            continue;
        }
        const unicode::Decoded d = unicode::decodeAt(text, at);
        if (!isWordGap(d.codePoint)) break;
        at = d.next;
    }
    return at;
}

// The start of the dashes right before `offset`, not before `floor`.
std::size_t dashesBefore(std::string_view text, std::size_t offset, std::size_t floor) {
    for (std::size_t n = 0; offset > floor && n < kLongestDashRun; ++n) {
        const unicode::Decoded d = unicode::decodeBefore(text, offset);
        if (d.next < floor || !keylines::isDash(d.codePoint, false)) break;
        offset = d.next;
    }
    return offset;
}

bool isAsciiLetterOrDigit(char c) { return keylines::isLetterOrDigit(keylines::classOf(c)); }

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
    bool exact;  // read right, so that the exact search finds it too
};

std::optional<LooseMarker> looseMarker(std::string_view text, std::size_t lineStart) {
    std::size_t at = lineStart;
    for (std::size_t n = 0; at < text.size() && n < kLongestDashRun && (isBlank(text[at]) || text[at] == '>'); ++n) ++at;
    const std::size_t lower = at;
    for (std::size_t n = 0; n < kLongestDashRun; ++n) {
        const std::size_t dash = keylines::dashAt(text, at, true);
        if (dash == 0) break;
        at += dash;
    }
    for (std::size_t n = 0; at < text.size() && n < kLongestWordGap && isBlank(text[at]); ++n) ++at;
    // The words one by one, each judged as it is read: most lines fail at their first word. The
    // exact search reads blanks of one kind between them (spaces and tabs here), and one only
    // between "PRIVATE" and "KEY".
    std::size_t gap = 0;  // the blanks and '_' after the last word read
    bool blanks = true;   // whether they were all spaces or tabs
    auto word = [&](std::size_t longest, bool last = false) -> std::string_view {
        const std::size_t begin = at;
        while (at < text.size() && at - begin <= longest && isAsciiLetterOrDigit(text[at])) ++at;
        if (at == begin || at - begin > longest) return {};
        const std::string_view read = text.substr(begin, at - begin);
        if (last) return read;
        gap = 0;
        blanks = true;
        while (at < text.size() && gap < kLongestWordGap && (isBlank(text[at]) || text[at] == '_')) {
            blanks = blanks && (text[at] == ' ' || text[at] == '\t');
            ++at, ++gap;
        }
        return read;
    };
    const std::string_view first = word(5);  // "BEGIN" or "END"
    const bool header = readsAs(first, "BEGIN");
    if (!header && !readsAs(first, "END")) return std::nullopt;
    bool exact = first == (header ? "BEGIN" : "END") && gap >= 1 && blanks;
    for (std::size_t labels = 0;; ++labels) {
        const std::string_view read = word(kLongestMarkerWord);
        if (readsAs(read, "PRIVATE")) {
            exact = exact && read == "PRIVATE" && gap == 1 && blanks;
            const std::string_view key = word(3, true);
            if (!readsAs(key, "KEY")) return std::nullopt;
            std::size_t upper = static_cast<std::size_t>(key.data() - text.data()) + key.size();
            exact = exact && key == "KEY" && keylines::dashAt(text, upper, false) > 0;
            for (std::size_t n = 0; n < kLongestDashRun; ++n) {
                const std::size_t dash = keylines::dashAt(text, upper, true);
                if (dash == 0) break;
                upper += dash;
            }
            return LooseMarker{header, {lower, upper}, exact};
        }
        if (labels == kMostLabelWords || !isLabelWord(read)) return std::nullopt;
        exact = exact && gap >= 1 && blanks && std::all_of(read.begin(), read.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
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
        const std::size_t word = header ? 5 : 3;
        if (text.substr(anchor, word) == (header ? "BEGIN" : "END") && anchor + word < text.size() &&
            isWordGap(unicode::decodeAt(text, anchor + word).codePoint))
            at = capitalsAndGapsFrom(text, anchor + word);
    }
}

}  // namespace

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

}  // namespace brevalto
