#include "ClipCore/SecretScanner.h"

#include "ClipCore/PrivateKeyBlocks.h"
#include "ClipCore/UnicodeText.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <limits>
#include <random>
#include <tuple>
#include <regex>

using namespace brevalto;

namespace {

const std::string B(SecretScanner::bullets);

std::string repeat(std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

// The blocks of private keys as their rules state them, apart from the scanner's one-pass search:
// markers found by a plain regular expression, the text split into lines first, each rule read
// as written, in time that may grow as the square of the text. Whether a line can be a key's is
// the scanner's own isBodyLine(), which the tables check.
std::vector<TextRange> keyBlocksModel(const std::string& t) {
    constexpr std::size_t npos = std::string::npos;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    auto separator = [&](char c) { return blank(c) || c == ',' || c == '+'; };
    auto quote = [](char c) { return c == '"' || c == '\''; };
    // Whether [from, to) is a key line after [beforeFrom, beforeTo) in a run of key lines.
    auto key = [&](std::size_t from, std::size_t to, std::size_t beforeFrom = 0, std::size_t beforeTo = 0) {
        return PrivateKeyBlocks::isBodyLine(std::string_view(t).substr(from, to - from),
                                            std::string_view(t).substr(beforeFrom, beforeTo - beforeFrom));
    };
    struct Line { std::size_t start, from, to, end; };  // [from, to): without blanks at either end
    auto lineOf = [&](std::size_t start, std::size_t end) {
        Line l{start, start, end, end};
        while (l.from < end && blank(t[l.from])) ++l.from;
        while (l.to > l.from && blank(t[l.to - 1])) --l.to;
        return l;
    };
    std::vector<Line> lines;
    for (std::size_t start = 0;; ) {
        const std::size_t end = std::min(t.find('\n', start), t.size());
        lines.push_back(lineOf(start, end));
        if (end == t.size()) break;
        start = end + 1;
    }
    auto lineIndex = [&](std::size_t offset) {
        std::size_t i = 0;
        while (i + 1 < lines.size() && lines[i + 1].start <= offset) ++i;
        return i;
    };
    // A marker whose word starts at or after `from`, with the dashes before it that lie after `from`.
    auto marker = [&](const char* word, std::size_t from) -> std::optional<TextRange> {
        const std::regex re(std::string(word) + " [A-Z ]*PRIVATE KEY(-|\xE2\x80\x94)+");
        std::cmatch m;
        if (from > t.size() || !std::regex_search(t.data() + from, t.data() + t.size(), m, re)) return std::nullopt;
        std::size_t lower = from + static_cast<std::size_t>(m.position(0));
        const std::size_t upper = lower + static_cast<std::size_t>(m.length(0));
        for (int dashes = 0; dashes < 64 && lower > from; ++dashes) {
            if (t[lower - 1] == '-') --lower;
            else if (lower - from >= 3 && t.compare(lower - 3, 3, "\u2014") == 0) lower -= 3;
            else break;
        }
        return TextRange{lower, upper};
    };
    std::vector<TextRange> blocks;
    for (std::size_t position = 0;;) {
        const auto footer = marker("END", position);
        auto header = marker("BEGIN", position);
        if (header && footer && t.find("BEGIN", header->lower) >= footer->lower) header.reset();
        if (!header && !footer) return blocks;
        std::optional<TextRange> block;
        if (header) {
            const std::size_t h = lineIndex(header->upper), end = lines[h].end;
            // A whole quoted value, and the quoted key lines after it on its line.
            std::optional<std::size_t> closing;
            const char q = header->lower > 0 && quote(t[header->lower - 1]) ? t[header->lower - 1] : 0;
            for (const std::string escape : {"", "\\n", "\\r\\n"}) {
                if (q && !closing && t.compare(header->upper, escape.size() + 1, escape + q) == 0 && header->upper + escape.size() < end)
                    closing = header->upper + escape.size();
            }
            std::size_t valuesEnd = closing.value_or(0), next = end, valueFrom = 0;
            for (std::size_t at = valuesEnd + 1; closing;) {
                while (at < end && separator(t[at])) ++at;
                next = std::min(at, end);
                const std::size_t close = at < end && quote(t[at]) ? t.find(t[at], at + 1) : npos;
                if (close >= end || !key(at, close + 1, valueFrom, valueFrom ? valuesEnd + 1 : 0)) break;
                valueFrom = at;
                valuesEnd = close;
                at = close + 1;
            }
            // The key's lines after its line: body lines, or fields with their continuations and a blank line.
            std::optional<std::size_t> linesEnd;
            std::size_t reach = npos;
            std::string fieldIndent;
            bool fields = false;
            for (std::size_t k = h + 1; k < lines.size(); ++k) {
                const Line& l = lines[k];
                const std::string content = t.substr(l.from, l.to - l.from), indent = t.substr(l.start, l.from - l.start);
                if (fields && content.empty()) {
                    fields = false;
                } else if (fields && indent.size() > fieldIndent.size() && indent.starts_with(fieldIndent)) {
                    linesEnd = l.to;
                } else if (content.starts_with("Proc-Type:") || content.starts_with("DEK-Info:")) {
                    fields = true, fieldIndent = indent, linesEnd = l.to;
                } else if (k == h + 1 ? key(l.from, l.to) : key(l.from, l.to, lines[k - 1].from, lines[k - 1].to)) {
                    fields = false, linesEnd = l.to;
                } else if (std::size_t after = k; !fields && PrivateKeyBlocks::isFieldsLine(t.substr(l.from, l.to - l.from)) &&
                           [&] {  // a run of fields lines right after the header, with a key line after it, or last
                               while (after + 1 < lines.size() &&
                                      PrivateKeyBlocks::isFieldsLine(t.substr(lines[after + 1].from, lines[after + 1].to - lines[after + 1].from)))
                                   ++after;
                               const bool last = after + 1 == lines.size() ||
                                                 (after + 2 == lines.size() && lines[after + 1].from == lines[after + 1].to);
                               return !linesEnd || last || key(lines[after + 1].from, lines[after + 1].to);
                           }()) {
                    linesEnd = lines[after].to;
                    k = after;
                } else {
                    for (reach = l.from; reach < l.to && separator(t[reach]);) ++reach;
                    break;
                }
            }
            const bool holdsKey = !closing || valuesEnd > *closing || linesEnd;
            const auto until = marker("END", header->upper);
            if (holdsKey && until &&
                (!quote(t[until->lower - 1]) || (closing && next < end ? next : reach) == until->lower - 1)) {
                block = TextRange{header->lower, until->upper};
            } else if (holdsKey) {
                std::size_t upper = closing ? valuesEnd : header->upper;
                const Line rest = lineOf(header->upper, end);
                if (!closing && rest.from < rest.to) {
                    const std::size_t close = q ? t.find(q, rest.from) : npos;
                    upper = close < end ? close : rest.to;
                }
                block = TextRange{header->lower, linesEnd.value_or(upper)};
            }
            position = block ? block->upper : header->upper;
        } else {
            // From the footer's line (or where the block before ended on it) and the key lines before it.
            const std::size_t f = lineIndex(footer->lower);
            const bool lineIsWhole = lines[f].start > position;
            const Line line = lineOf(std::max(lines[f].start, position), footer->lower);
            const std::size_t opening = footer->lower - 1;
            const bool opensValue = footer->lower > line.from && quote(t[opening]);
            std::size_t lower = line.from;
            while (lower < opening && separator(t[lower])) ++lower;
            if (opensValue && lower < opening) {
                std::size_t first = opening;
                for (std::size_t at = opening;;) {
                    while (at > line.from && separator(t[at - 1])) --at;
                    if (at <= line.from + 1 || !quote(t[at - 1])) break;
                    const std::size_t open = t.rfind(t[at - 1], at - 2);
                    if (open == npos || open < line.from) break;
                    // The value before it, if any.
                    std::size_t b = open;
                    while (b > line.from && separator(t[b - 1])) --b;
                    const std::size_t beforeOpen = b > line.from + 1 && quote(t[b - 1]) ? t.rfind(t[b - 1], b - 2) : npos;
                    const bool hasBefore = beforeOpen != npos && beforeOpen >= line.from;
                    if (!key(open, at, hasBefore ? beforeOpen : 0, hasBefore ? b : 0)) break;
                    first = at = open;
                }
                if (first < opening) block = TextRange{first + 1, footer->upper};
            } else {
                lower = line.from;
                for (std::size_t q = footer->lower; !opensValue && q > line.from + 1 && lower == line.from; --q)
                    if (quote(t[q - 1])) lower = lineOf(q, footer->lower).from;
                const bool walks = lower == line.from;
                for (std::size_t k = f; walks && lineIsWhole && k > 0; --k) {
                    const Line& above = lines[k - 1];
                    auto whole = [&](const Line& l) { return l.start > 0 ? l.start - 1 >= position : position == 0; };
                    if (!whole(above)) break;
                    const bool higher = k >= 2 && above.start > 0 && whole(lines[k - 2]);
                    // Fields lines are the key's, right above the footer or above key lines.
                    if (PrivateKeyBlocks::isFieldsLine(t.substr(above.from, above.to - above.from))) {
                        lower = above.from;
                        continue;
                    }
                    if (!(higher ? key(above.from, above.to, lines[k - 2].from, lines[k - 2].to) : key(above.from, above.to))) break;
                    lower = above.from;
                }
                if (!opensValue || lower < line.from) block = TextRange{lower, footer->upper};
            }
            position = footer->upper;
        }
        if (block) blocks.push_back(*block);
    }
}

// The same patterns, but for private keys, run by ICU's backtracking engine, which treats word
// boundaries, white space and case folding by the Unicode rules the scanner follows. Used only on
// short texts.
std::vector<TextRange> referenceRanges(const std::string& text) {
    static const char* const patterns[] = {
        "AKIA[0-9A-Z]{16}",
        "(?:gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{20,})",
        "sk-(?:ant-|proj-)?[A-Za-z0-9_-]{20,}",
        "xox[abprs]-[A-Za-z0-9-]{10,}",
        "AIza[0-9A-Za-z_-]{35}",
        "(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}",
        "eyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}",
        "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}",
        "(?i)\\b(?:password|passwd|pwd|secret|token|api[_-]?key)\\b\\s{0,3}[:=]\\s{0,3}(\\S{6,})",
        "(?i)(?:^|[^\\p{L}\\p{N}\\p{M}\\p{Pc}\\u200C\\u200D])[\"']?(?:[\\p{L}\\p{N}\\p{M}\\u200C\\u200D]*[_.\\-])*"
        "(?:password|passwd|pwd|secret|token|api[_\\-]?key)(?:[_.\\-][\\p{L}\\p{N}\\p{M}\\u200C\\u200D]*)*[\"']?"
        "\\s{0,3}[:=]\\s{0,3}(\\S{6,})",
    };
    // Compiled once: sets such as \\p{L} take ICU long to close under case folding.
    static const std::vector<std::unique_ptr<icu::RegexPattern>> compiled = [] {
        std::vector<std::unique_ptr<icu::RegexPattern>> all;
        for (const char* pattern : patterns) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError error;
            all.emplace_back(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, error, status));
            EXPECT_TRUE(U_SUCCESS(status)) << pattern;
        }
        return all;
    }();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    // UTF-16 offset -> UTF-8 offset.
    std::vector<std::size_t> byteAt(static_cast<std::size_t>(u.length()) + 1, 0);
    std::size_t bytes = 0;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        int32_t units = U16_LENGTH(c);
        for (int32_t k = 0; k < units; ++k) byteAt[static_cast<std::size_t>(i + k)] = bytes;
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        i += units;
    }
    byteAt[static_cast<std::size_t>(u.length())] = bytes;

    std::vector<TextRange> found;
    for (std::size_t p = 0; p < compiled.size(); ++p) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(compiled[p]->matcher(u, status));
        while (m->find(status) && U_SUCCESS(status)) {
            int32_t group = m->groupCount();
            int32_t start = m->start(group, status);
            int32_t end = m->end(group, status);
            if (start < 0) continue;
            found.push_back({byteAt[static_cast<std::size_t>(start)], byteAt[static_cast<std::size_t>(end)]});
        }
    }
    // Private keys are whole blocks of lines, which no expression here finds: their blocks merge
    // with the other finds.
    const std::vector<TextRange> keys = keyBlocksModel(text);
    found.insert(found.end(), keys.begin(), keys.end());
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.lower < b.lower; });
    std::vector<TextRange> merged;
    for (const TextRange& r : found) {
        if (merged.empty() || merged.back().upper < r.lower) merged.push_back(r);
        else merged.back().upper = std::max(merged.back().upper, r.upper);
    }
    return merged;
}

}  // namespace

TEST(SecretScannerTest, Masking) {
    struct Case {
        const char* name;
        std::string text;
        std::string masked;
    };
    const Case cases[] = {
        {"no match, unchanged", "just a sentence, nothing secret: 12345", "just a sentence, nothing secret: 12345"},
        {"empty", "", ""},
        {"access key inside a sentence", "my key AKIAIOSFODNN7EXAMPLE is here", "my key " + B + " is here"},
        {"github token", "t=ghp_" + repeat("a", 36), "t=" + B},
        {"github token too short", "ghp_" + repeat("a", 29), "ghp_" + repeat("a", 29)},
        {"fine-grained github token", "github_pat_" + repeat("A_1", 10), B},
        {"ai key with infix", "sk-ant-" + repeat("x", 20) + " end", B + " end"},
        {"slack token", "xoxb-1234567890-abc", B},
        {"google key takes its first 39 characters", "AIza" + repeat("b", 40), B + "bbbbb"},
        {"payment key", "rk_test_" + repeat("Z", 16), B},
        {"web token", "eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK", B},
        {"whole pem block", "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----", B},
        {"e-mail", "write to jane.doe+x@mail.example.com today", "write to " + B + " today"},
        {"password value only", "password: hunter2", "password: " + B},
        {"five-character value is kept", "password: hunte", "password: hunte"},
        {"capitals and equals without blanks", "PASSWORD=abcdef", "PASSWORD=" + B},
        {"api-key spellings", "api_key = 123456 apikey:123456 Api-Key:\t123456",
         "api_key = " + B + " apikey:" + B + " Api-Key:\t" + B},
        {"not a whole word", "mypassword: abcdef", "mypassword: abcdef"},
        {"letter with accent before the word", "\u00E9token=abcdef", "\u00E9token=abcdef"},
        {"combining mark before the word", "e\u0301token=abcdef", "e\u0301token=abcdef"},
        {"digit before the word", "1token=abcdef", "1token=abcdef"},
        {"underscore before the word makes a name", "_token=abcdef", "_token=" + B},
        {"punctuation before the word", "(token=abcdef", "(token=" + B},
        {"four blanks are too many", "token:    abcdef", "token:    abcdef"},
        {"three blanks on each side", "token   :   abcdef", "token   :   " + B},
        {"value runs to the next white space", "pwd=abc\u00A0def ghi", "pwd=abc\u00A0def ghi"},
        {"value of six emoji", "pwd=" + repeat("\U0001F600", 6), "pwd=" + B},
        {"sharp s folds to ss", "pa\u00DFword: abcdef", "pa\u00DFword: " + B},
        {"long s folds to s", "\u017Fecret: abcdef", "\u017Fecret: " + B},
        {"e-mail inside an assignment value merges", "secret=me@example.org", "secret=" + B},
        {"touching matches give one run", "AKIAABCDEFGHIJKLMNOPAKIAABCDEFGHIJKLMNOP", B},
        {"emoji before a secret stay", "\U0001F600\U0001F601 AKIAIOSFODNN7EXAMPLE \U0001F602",
         "\U0001F600\U0001F601 " + B + " \U0001F602"},
        {"retries after a failed candidate", "xpassword=apwd=abcdef", "xpassword=apwd=abcdef"},
        {"overlapping keyword candidates", "password=pwd=abcdef", "password=" + B},
        {"a name inside a name's value starts no match", "DB_TOKEN=abc,x_token :abcdef", "DB_TOKEN=" + B + " :abcdef"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecretScanner::masked(c.text), c.masked) << c.name;
        EXPECT_EQ(SecretScanner::ranges(c.text), referenceRanges(c.text)) << c.name;
    }
}

// Lines as they are copied from configuration files, environments and scripts.
TEST(SecretScannerTest, ConfigurationFileForms) {
    const std::pair<std::string, std::string> cases[] = {
        // .env
        {"AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE", "AWS_ACCESS_KEY_ID=" + B},
        {"AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "AWS_SECRET_ACCESS_KEY=" + B},
        {"DB_PASSWORD=hunter2hunter2", "DB_PASSWORD=" + B},
        {"NEXTAUTH_SECRET=\"c2VjcmV0LXZhbHVl\"", "NEXTAUTH_SECRET=" + B},
        {"X_API_KEY=0123456789abcdef", "X_API_KEY=" + B},
        {"REDIS_PASSWORD_2=abcdefgh", "REDIS_PASSWORD_2=" + B},
        {"\u0921\u0947\u091F\u093E_PASSWORD=hunter2hunter2", "\u0921\u0947\u091F\u093E_PASSWORD=" + B},
        // shell
        {"export GITHUB_TOKEN=\"0123456789abcdef\"", "export GITHUB_TOKEN=" + B},
        {"mytool --password=hunter2hunter2 --user=me", "mytool --password=" + B + " --user=me"},
        {"export GH_TOKEN=hunter2hunter2; make", "export GH_TOKEN=" + B + " make"},
        // INI
        {"[default]\naws_secret_access_key = wJalrXUtnFEMI/K7MDENG\nregion = eu-west-1",
         "[default]\naws_secret_access_key = " + B + "\nregion = eu-west-1"},
        {"[client]\npassword=hunter2hunter2\nuser=root", "[client]\npassword=" + B + "\nuser=root"},
        // YAML
        {"db:\n  db_password: hunter2hunter2\n  user: app", "db:\n  db_password: " + B + "\n  user: app"},
        {"client.secret: s3cr3t-value", "client.secret: " + B},
        {"  oauth-token: 'abc123def456'", "  oauth-token: " + B},
        // TOML
        {"[auth]\nclient_secret = \"abcdef123456\"", "[auth]\nclient_secret = " + B},
        {"\"auth.token\" = \"abcdef123456\"", "\"auth.token\" = " + B},
        // JSON
        {"{\"password\": \"hunter2hunter2\"}", "{\"password\": " + B},
        {"{\"db_password\":\"hunter2hunter2\",\"user\":\"app\"}", "{\"db_password\":" + B},
        {"  \"apiKey\": \"0123456789abcdef\",\n", "  \"apiKey\": " + B + "\n"},
        // docker-compose environment, as a list and as a map
        {"    environment:\n      - POSTGRES_PASSWORD=hunter2hunter2\n      - POSTGRES_USER=app",
         "    environment:\n      - POSTGRES_PASSWORD=" + B + "\n      - POSTGRES_USER=app"},
        {"      - \"MYSQL_ROOT_PASSWORD=hunter2hunter2\"", "      - \"MYSQL_ROOT_PASSWORD=" + B},
        {"      GITEA__database__PASSWD: hunter2hunter2", "      GITEA__database__PASSWD: " + B},
        // Whole-word assignments are still found on their own.
        {"a_token=foo,password =hunter2hunter2", "a_token=" + B + " =" + B},
        // Not names of secrets: glued keywords, camel case, short values, too many blanks.
        {"mypassword=hunter2hunter2", "mypassword=hunter2hunter2"},
        {"export PGPASSWORD=hunter2hunter2", "export PGPASSWORD=hunter2hunter2"},
        {"passwords: hunter2hunter2", "passwords: hunter2hunter2"},
        {"clientSecret=hunter2hunter2", "clientSecret=hunter2hunter2"},
        {"\"clientSecret\": \"hunter2hunter2\"", "\"clientSecret\": \"hunter2hunter2\""},
        {"DB_PASSWORD=hunte", "DB_PASSWORD=hunte"},
        {"DB_PASSWORD    =hunter2hunter2", "DB_PASSWORD    =hunter2hunter2"},
        {"\u203FDB_TOKEN=hunter2hunter2", "\u203FDB_TOKEN=hunter2hunter2"},
    };
    for (const auto& [text, masked] : cases) {
        EXPECT_EQ(SecretScanner::masked(text), masked) << text;
        EXPECT_EQ(SecretScanner::ranges(text), referenceRanges(text)) << text;
    }
}

TEST(SecretScannerTest, RangesAreSortedDisjointAndNotTouching) {
    std::string text = "a@b.cc AKIAIOSFODNN7EXAMPLE token: x@y.zz " + repeat("é", 3) + " b@c.dd";
    auto ranges = SecretScanner::ranges(text);
    ASSERT_EQ(ranges.size(), 4u);
    for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_LT(ranges[i - 1].upper, ranges[i].lower);
    EXPECT_EQ(text.substr(ranges[1].lower, ranges[1].upper - ranges[1].lower), "AKIAIOSFODNN7EXAMPLE");
}

// Random texts built from pieces that start, end and break the patterns, checked against the
// backtracking reference. Deterministic seed.
TEST(SecretScannerTest, AgreesWithReferenceOnRandomTexts) {
    const std::vector<std::string> pieces = {
        "AKIA", "ABCD", "gh", "p_", "o_", "github_pat_", "sk-", "ant-", "proj-", "xoxb-", "xoxz-", "AIza", "sk_",
        "rk_", "live_", "test_", "eyJ", ".", "-----BEGIN ", "RSA ", "PRIVATE KEY-----", "@", "a", "Z", "0", "9",
        "_", "-", "%", "+", "password", "PassWord", "passwd", "pwd", "secret", "token", "api_key", "apikey",
        "api-key", "pa\u00DFword", "PA\u1E9EWD", "\u017Fecret", "to\u212Aen", ":", "=", " ", "  ", "\t", "\v",
        "\n", "\r\n", "\u0085", "\u00A0", "\u2028", "\u3000", "\u200B", "\u00E9", "e\u0301", "\u0301", "\u00AD",
        "\u200D", "\U0001F600", "\u65E5\u672C", "x", "abcdefghij", "ABCDEFGHIJKLMNOP", "0123456789", "com",
        "\u0130", "\u0660",
        "-----END ", "Proc-Type: 4,ENCRYPTED", "DEK-Info:", "ABC=", "\n  ", "\n\n", "\u203F", "k_",
        "k-", "@@", "-----", "BEGIN", "gi", "github", "_pat_", "ghs_",
        "xoxp-", "rk", "sk_test_", "..", ":=", "d", "D:", "y =", "DB_", "_PASSWORD", "\"", "'", "client.",
        "X_API_KEY", "Secret", "_key", "API", "--", "\u203F", "\u0947", "\u00B2", "\u2160", "\u200C",
        "\"-----BEGIN PRIVATE KEY-----\"", "-----END PRIVATE KEY-----\"", "\", \"", "\\n\"", "\\r\\n", ",\n",
        "MIIEowIBAAKCAQEA0Z3VS5", "Ag==", "wIBAAK|", " CAQEA0Z3VS5JJcds3xfn/yg", "\u2019", "\u2014",
    };
    std::mt19937 rng(20260512);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        int n = std::uniform_int_distribution<int>(0, 40)(rng);
        for (int i = 0; i < n; ++i) text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        ASSERT_EQ(SecretScanner::ranges(text), referenceRanges(text)) << "text: " << text;
    }
}

// Private keys as ssh-keygen and openssl write them, whole, cut, pasted indented or with CRLF
// line ends: the whole block goes; public keys and certificates stay.
TEST(SecretScannerTest, PrivateKeyBlocks) {
    const std::string openssh =
        "-----BEGIN OPENSSH PRIVATE KEY-----\n"
        "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
        "QyNTUxOQAAACC95U+bfx9W/jziiIcz0BK39eLtrolSM5SCvdh4oXunLwAAAJiDlctRg5XL\n"
        "UQAAAAtzc2gtZWQyNTUxOQAAACC95U+bfx9W/jziiIcz0BK39eLtrolSM5SCvdh4oXunLw\n"
        "AAAEDnEzvdCXwHzSinytH2pstC0zXSxM2za/dfzGr/7jIezb3lT5t/H1b+POKIhzPQErf1\n"
        "4u2uiVIzlIK92Hihe6cvAAAAEXRocm93YXdheUBleGFtcGxlAQIDBA==\n";
    const std::string opensshEnd = "-----END OPENSSH PRIVATE KEY-----\n";
    const std::string pkcs8 =
        "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIJI7LosswhBqTsL47Zm8caNhABALAWhsS/gaxn/HOQUC\n"
        "-----END PRIVATE KEY-----\n";
    const std::string encryptedHead =
        "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,928E9A464EFBD27C24F3D85CA8052560\n\n";
    const std::string encryptedBody =
        "jyvk5aLP0hNZg9yHnAaoYRRSyST1w6F9asUI9SeXncm8hBpBtDW+hax9BQ40yCfJ\n"
        "9UsClTfm0s5Ky0aIqcAumlU+4iMq6Q+7LUgGvbOvWtw=\n";
    const std::string publicKey =
        "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAtZMxt6w8vmSDyIbH1BZOUg19+Q8qUxjrS4TB20V+kj0=\n-----END PUBLIC KEY-----\n";
    const std::string certificate =
        "-----BEGIN CERTIFICATE-----\nMIIBLDCB36ADAgECAhQISh9e0O9Fckrrd7re7JlIBilUNjAFBgMrZXAwDDEKMAgG\n"
        "bre2U3wOUgL+7FLdbx42CQ==\n-----END CERTIFICATE-----\n";
    auto crlf = [](std::string s) {
        for (std::size_t i = 0; (i = s.find('\n', i)) != std::string::npos; i += 2) s.insert(i, 1, '\r');
        return s;
    };
    auto indented = [](const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); i = s.find('\n', i) + 1) out += "  " + s.substr(i, s.find('\n', i) - i + 1);
        return out;
    };
    const std::pair<std::string, std::string> cases[] = {
        {openssh + opensshEnd, B + "\n"},
        {"key:\n" + pkcs8 + "thanks", "key:\n" + B + "\nthanks"},
        {encryptedHead + encryptedBody + "-----END RSA PRIVATE KEY-----", B},
        // Cut before the footer: through the lines that can be the key's, not the words after.
        {openssh + "see you soon\n", B + "\nsee you soon\n"},
        {encryptedHead + encryptedBody + "\nnext", B + "\n\nnext"},
        {encryptedHead, B + "\n\n"},
        {"-----BEGIN RSA PRIVATE KEY-----\nDEK-Info: AES-128-CBC,\n  928E9A464EFBD27C\n\nMIIEow\n", B + "\n"},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n\nMIIEow\n", B + "\n\nMIIEow\n"},
        // Any footer ends it, whatever lies between.
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIE ow\n-----END PRIVATE KEY-----\nafter", B + "\nafter"},
        {crlf(pkcs8) + "after", B + "\r\nafter"},
        {crlf(openssh) + "after all", B + "\r\nafter all"},
        {"ssh_key: |\n" + indented(openssh + opensshEnd) + "user: git\n", "ssh_key: |\n  " + B + "\nuser: git\n"},
        {"ssh_key: |\n" + indented(openssh) + "user: git\n", "ssh_key: |\n  " + B + "\nuser: git\n"},
        {"key = \"-----BEGIN PRIVATE KEY-----\\nMC4CAQAw\\n-----END PRIVATE KEY-----\\n\"",
         "key = \"" + B + "\\n\""},
        // Public keys and certificates stay, also next to a private key.
        {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIL3lT5t/H1b+POKIhzPQErf14u2uiVIzlIK92Hihe6cv throwaway@example",
         "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIL3lT5t/H1b+POKIhzPQErf14u2uiVIzlIK92Hihe6cv throwaway@example"},
        {publicKey + certificate, publicKey + certificate},
        {pkcs8 + certificate, B + "\n" + certificate},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(SecretScanner::masked(text), masked) << text;
}

// Typed text is held to what programs write: lines that only the misreads of a picture would make
// a key's (fields lines, stray characters, a marker read loosely) stay visible beside a marker, and
// the key itself still goes.
TEST(SecretScannerTest, TypedTextKeepsTheStrictRules) {
    const std::string header = "-----BEGIN RSA PRIVATE KEY-----\n", footer = "-----END RSA PRIVATE KEY-----";
    const std::string body = "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygWep4PAtGoZwKdh8bd0vIIUVJbsiFbW\n"
                             "s6WdSsZk1sO4mDdnN1wpFjtUKvzCkdFK2z8s0ZrjIhSHOv4nMIIEowIBAAKCAQEA\n";
    std::string guids;
    std::mt19937 rng(92);
    for (int i = 0; i < 30; ++i) {
        char guid[40];
        std::snprintf(guid, sizeof guid, "%08X-%04X-%04X-%04X-%08X%04X", unsigned(rng()), unsigned(rng() & 0xFFFF),
                      unsigned(rng() & 0xFFFF), unsigned(rng() & 0xFFFF), unsigned(rng()), unsigned(rng() & 0xFFFF));
        (guids += guid) += '\n';
    }
    const std::string env = "SIGNING_SALT=Jq8vXk2Lm9PzR4tWb7NcY1uHs6DfAeGo\nENC_PRIVATE_KEY_PATH=/etc/app/keys/signing.pem\n"
                            "LOG_LEVEL=info\n";
    const std::pair<std::string, std::string> cases[] = {
        {env, env},
        {header + "      _GLIBCXX20_CONSTEXPR\n      iterator\n", B + "\n      _GLIBCXX20_CONSTEXPR\n      iterator\n"},
        {header + body + "_GLIBCXX20_CONSTEXPR\n", B + "\n_GLIBCXX20_CONSTEXPR\n"},
        {header + body + guids, B + "\n" + guids},
        {header + "#define GL_TEXTURE6 0x84C6\n", B + "\n#define GL_TEXTURE6 0x84C6\n"},
        {"#define GL_TEXTURE6 0x84C6\n" + footer, "#define GL_TEXTURE6 0x84C6\n" + B},
        {header + "ENVIRONMENT VARIABLES\n", B + "\nENVIRONMENT VARIABLES\n"},
        {"ENVIRONMENT VARIABLES\n" + footer, "ENVIRONMENT VARIABLES\n" + B},
        // A misread marker and stray characters are a picture's, not a clip's.
        {"-----BEGTN RSA PRIVATE KEY-----\n" + body, "-----BEGTN RSA PRIVATE KEY-----\n" + body},
        {header + "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygW| ep4PAtGoZwKdh8bd0vIIUVJbsiFbW\nok", B + "\nMIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygW| ep4PAtGoZwKdh8bd0vIIUVJbsiFbW\nok"},
        // The key as a program writes it goes whole, cut or not.
        {"key:\n" + header + body + footer + "\nthanks", "key:\n" + B + "\nthanks"},
        {"key:\n" + header + body + "see you soon", "key:\n" + B + "\nsee you soon"},
    };
    for (const auto& [text, masked] : cases) {
        EXPECT_EQ(SecretScanner::masked(text), masked) << text;
        EXPECT_EQ(SecretScanner::ranges(text), referenceRanges(text)) << text;
    }
}

// Keys as they reach the clipboard without a line of their own: the line feeds turned into spaces
// or "\n", or the header cut off by a selection or misread in a picture.
TEST(SecretScannerTest, PrivateKeysWithoutTheirOwnLines) {
    const std::string body = "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygWep4PAtGoZwKdh8bd0vIIUVJbsiFbW\n"
                             "s6WdSsZk1sO4mDdnN1wpFjtUKvzCkdFK2z8s0ZrjIhSHOv4n";
    auto spaced = [](std::string s) {
        std::replace(s.begin(), s.end(), '\n', ' ');
        return s;
    };
    const std::string pemConstants =
        "PEM_HEADER = \"-----BEGIN PRIVATE KEY-----\"\n\ndef body(pem):\n    lines = pem.strip().splitlines()\n"
        "    if lines[0] != PEM_HEADER:\n        raise ValueError(\"no header\")\n    return lines[1:-1]\n\n"
        "PEM_FOOTER = \"-----END PRIVATE KEY-----\"";
    const std::pair<std::string, std::string> cases[] = {
        // echo $KEY unquoted, cut before its footer; the whole key stays one block too.
        {"$ echo $KEY\n-----BEGIN RSA PRIVATE KEY----- " + spaced(body) + "\n$ ls\n", "$ echo $KEY\n" + B + "\n$ ls\n"},
        {"-----BEGIN RSA PRIVATE KEY----- " + spaced(body) + " -----END RSA PRIVATE KEY----- done", B + " done"},
        // A JSON value, with "\r\n" and "\/", cut: up to its closing quote.
        {"{\"key\": \"-----BEGIN PRIVATE KEY-----\\r\\nMC4CAQAw\\r\\nBQYD\\/K2Vw\", \"user\": \"git\"}",
         "{\"key\": \"" + B + "\", \"user\": \"git\"}"},
        // Only the footer: the body lines above it go, up to a blank or another line.
        {body + "\n-----END RSA PRIVATE KEY-----\nThanks.", B + "\nThanks."},
        {"Here it is:\n" + body + "\n-----END RSA PRIVATE KEY-----", "Here it is:\n" + B},
        {"Alice\n" + body + "\n-----END RSA PRIVATE KEY-----", B},
        {"see\n\n" + body + "\r\n-----END RSA PRIVATE KEY-----\r\n", "see\n\n" + B + "\r\n"},
        {"pem = \"MIIEow\\nBQYD\\n-----END PRIVATE KEY-----\\n\"", "pem = \"" + B + "\\n\""},
        {"key = (\n    \"MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygWep4PAtGo\\n\"\n    \"-----END RSA PRIVATE KEY-----\\n\"\n)",
         "key = (\n    " + B + "\\n\"\n)"},
        // Markers as recognition misreads their dashes.
        {"-BEGIN RSA PRIVATE KEY\u2014\n" + body + "\nThanks.", B + "\nThanks."},
        {"Hi\n\n" + body + "\nevees END RSA PRIVATE KEY-----\nThanks.", "Hi\n\n" + B + "\nThanks."},
        // Ordinary lines next to markers are no key lines, whatever their blanks and punctuation.
        {"-----BEGIN RSA PRIVATE KEY-----\n" + body + "\nsee the attachment\n", B + "\nsee the attachment\n"},
        {"Dec 11 10:41:01 host keyloader[4121]: reading /etc/ssl/private/server.key\nERROR: expected -----END PRIVATE KEY-----",
         "Dec 11 10:41:01 host keyloader[4121]: reading /etc/ssl/private/server.key\n" + B},
        {"Every key file starts with -----BEGIN PRIVATE KEY----- here.\nSee also: documentation",
         "Every key file starts with " + B + "\nSee also: documentation"},
        // Keys quoted line by line in code, without their header: the short last line is one of them.
        {"key = (\n    \"MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn\\n\"\n    \"Ag==\\n\"\n    \"-----END RSA PRIVATE KEY-----\\n\"\n)",
         "key = (\n    " + B + "\\n\"\n)"},
        {"const key = [\n  'MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn',\n  'Ag==',\n  '-----END RSA PRIVATE KEY-----',\n];",
         "const key = [\n  " + B + "',\n];"},
        // Whole quoted values: the lines of a key, on one line or one per line, and a program's
        // names for the markers, which hold no key.
        {"[\"-----BEGIN RSA PRIVATE KEY-----\", \"MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn\", \"-----END RSA PRIVATE KEY-----\"]",
         "[\"" + B + "\"]"},
        {"[\"MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn\", \"Ag==\", \"-----END RSA PRIVATE KEY-----\"]", "[\"" + B + "\"]"},
        {"KEY = (\n    \"-----BEGIN RSA PRIVATE KEY-----\"\n    \"MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn\"\n    \"Ag==\"\n"
         "    \"-----END RSA PRIVATE KEY-----\"\n)",
         "KEY = (\n    \"" + B + "\"\n)"},
        {pemConstants, pemConstants},
        {pemConstants + "\n-----BEGIN PRIVATE KEY-----\nMC4CAQAw\n\nThanks.", pemConstants + "\n" + B + "\n\nThanks."},
        // Public keys stay.
        {"MCowBQYDK2VwAyEAtZMxt6w8vmSDyIbH1BZOUg19\n-----END PUBLIC KEY-----", "MCowBQYDK2VwAyEAtZMxt6w8vmSDyIbH1BZOUg19\n-----END PUBLIC KEY-----"},
        // Quoted words are no key lines, next to a marker or not; runs of one character and hex
        // numbers mix nothing.
        {"FORBIDDEN = [\n    \"password\",\n    \"secret\",\n    \"-----END PRIVATE KEY-----\",\n]",
         "FORBIDDEN = [\n    \"password\",\n    \"secret\",\n    \"-----END PRIVATE KEY-----\",\n]"},
        {"markers = [\"-----BEGIN PRIVATE KEY-----\", \"pkcs8\", \"der\"]\nok then",
         "markers = [\"-----BEGIN PRIVATE KEY-----\", \"pkcs8\", \"der\"]\nok then"},
        {"-----BEGIN PRIVATE KEY-----\n 'e',\n \"abs\",\n=====\n+++++\n", B + "\n 'e',\n \"abs\",\n=====\n+++++\n"},
        {"-----BEGIN PRIVATE KEY-----\n=====\n+++++\n", B + "\n=====\n+++++\n"},
        {"Heading\n=======\n-----END PRIVATE KEY-----", "Heading\n=======\n" + B},
        // A short line that ends in '=' is a key's last line only after a full line of a key.
        {"-----BEGIN PRIVATE KEY-----\nMC4CAQAw\nA wQFBg==\n", B + "\nA wQFBg==\n"},
        {"-----BEGIN PRIVATE KEY-----\nA wQFBg==\n", B + "\nA wQFBg==\n"},
        {"-----BEGIN PRIVATE KEY-----\n" + std::string(body, 0, 64) + "\nkeyBytes =\n# ==========\n",
         B + "\nkeyBytes =\n# ==========\n"},
        {"if x == y: x = y\n-----END PRIVATE KEY-----", "if x == y: x = y\n" + B},
        {"tests/ClipCore/SecretScannerTest.cpp | 273 +++++++++++++++++++++-\n-----END PRIVATE KEY-----",
         "tests/ClipCore/SecretScannerTest.cpp | 273 +++++++++++++++++++++-\n" + B},
        {"Merge: a9c4c2a 39eb64d\n-----END PRIVATE KEY-----", "Merge: a9c4c2a 39eb64d\n" + B},
        {"diff --git a/src/ClipCore/PrivateKeyBlocks.cpp b/src/ClipCore/PrivateKeyBlocks.cpp\n"
         "+++ b/src/ClipCore/PrivateKeyBlocks.cpp\n-----END PRIVATE KEY-----",
         "diff --git a/src/ClipCore/PrivateKeyBlocks.cpp b/src/ClipCore/PrivateKeyBlocks.cpp\n"
         "+++ b/src/ClipCore/PrivateKeyBlocks.cpp\n" + B},
        {"  \"integrity\": \"sha512-Zf5b6vi3hY4r2mUHY5ANcwGbbg3AZpxBfHpLyvNwKpkF5obFRBwpvF8ZSaW5ibc6I0xIN7kxwG3ZQP+7Fg8Bfw==\",\n"
         "-----END PRIVATE KEY-----",
         "  \"integrity\": \"sha512-Zf5b6vi3hY4r2mUHY5ANcwGbbg3AZpxBfHpLyvNwKpkF5obFRBwpvF8ZSaW5ibc6I0xIN7kxwG3ZQP+7Fg8Bfw==\",\n" + B},
        // A short quoted line is a key's only as the last after its quoted lines.
        {"key = (\n    \"Ag==\\n\"\n    \"-----END RSA PRIVATE KEY-----\\n\"\n)",
         "key = (\n    \"Ag==\\n\"\n    \"-----END RSA PRIVATE KEY-----\\n\"\n)"},
        {"[\"Ag==\", \"-----END RSA PRIVATE KEY-----\"]", "[\"Ag==\", \"-----END RSA PRIVATE KEY-----\"]"},
        {"[\"-----BEGIN RSA PRIVATE KEY-----\", \"MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn\", \"Ag==\"] done",
         "[\"" + B + "\"] done"},
        {"KEY = (\n    \"-----BEGIN RSA PRIVATE KEY-----\\n\"\n    \"MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn\\n\"\n    \"Ag==\\n\"\n)",
         "KEY = (\n    \"" + B + "\n)"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(SecretScanner::masked(text), masked) << text;
}

// Keys as text recognition misreads them in a picture: a marker word with one character wrong, a
// blank read as '_', a marker without its dashes, a stray quote, fixed fields read with many
// blanks; a marker so misread holds a key only next to key lines. Lines of punctuation, a
// trailing " =" and the fields of a key quoted in a mail.
TEST(SecretScannerTest, KeysAsRecognitionMisreadsThem) {
    const std::string first = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW";
    const std::string second = "QyNTUxOQAAACC95U+bfx9W/jziiIcz0BK39eLtrolSM5SCvdh4oXunLwAAAJiDlctRg5XL";
    const std::string third = "sW1KdSsZk1sO4mDdnN1wpFjtUKvzCkdFK2z8s0ZrjIhSHOv4nMIIEowIBAAKCAQEA0Z3VS5";
    const std::string body = first + "\n" + second + "\n" + third;
    const std::string pkcs8 = "MIIFLTBXBgkqhkiG9w0BBQ0wSjApBgkqhkiG9w0BBQwwHAQIRB2RCvEmQ4ACAggA\n"
                              "MAwGCCqGSIb3 DQIJBQAwHQ YJYIZIAWUDBAEq BBD/teWJO4IGbm1S 81K1UDM/BIIE\n"
                              "0NkCoypmIykGqbsQ1f+BZNszBsix9lnYPgzLww2k6ADNO4aaA3EcOzCxeexTdDQi";
    const std::string full = "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygWep4PAtGoZwKdh8bd0vIIUVJbsiFbW";
    const std::string oneLine = "MC4CAQAWBQYDK2VwBC IEIBCAY 20Z8Ys50eOTWPHFDIGVT iuWwOMv JAawXUM7 JXYH/";
    const std::string lastInCapitals = "OMhOgySHPOQQNZY rUJogw73PIRNIXGmmEEAVRODY LPiCEAONfLLNQS+o";
    const std::pair<std::string, std::string> cases[] = {
        // As text recognition reads a photographed key: the header misread, stray characters and
        // spaces in the body. The misread header is the key's too.
        {"-----BEG1N RSA PRlVATE KEY\u2014\u2014\nMIIEowIBAAK CAQEA0Z3VS5JJcds3xfn/ygWep4PAtGoZw|\n"
         "s6WdSsZk1sO4mDdnN1wpFjtUKv zCkdFK2z8s0ZrjIhSHOv4n.\n-----END RSA PRIVATE KEY-----\nsigned, Bob",
         B + "\nsigned, Bob"},
        // A key line as recognition reads it: stray characters count once each, however many bytes.
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA0Z3\u2019VS5JJcds3xfn/ygWep4\u2019PAtGoZwKdh8bd0v\u2019IIUVJbsiFbW\nThanks.",
         B + "\nThanks."},
        // A cut key's first line with one character misread: its fixed fields are no words.
        {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAA.ABAAAAMwAAAAtzc2gtZW\n"
         "QyNTUxOQAAACC95U+bfx9W/jziiIcz0BK39eLtrolSM5SCvdh4oXunLwAAAJiDlctRg5XL\nok then",
         B + "\nok then"},
        // The same line as recognition reads it from a photograph, a blank every few fields and its
        // runs of 'A' among them, with only the footer read: blanks count against every base64
        // character, runs too.
        {"OPENSSH PRIVATE KEY\u2014\nb3BlbnNzaCirZxktdj EAAAAABGS vbmUAAAAE bm9 UZQAAAAAAAAABAAAAMWAAAA t 202g tZW\n"
         "rtL300SfhQ6mh+ez JA/ IbNwovRwMFuwShrWKvy 7WqnCsx22KPzwQBAt rot/QxYg/1loSz+0\n-END OPENSSH PRIVATE KEY-\n"
         "Thanks for the help today.",
         B + "\nThanks for the help today."},
        // Headers misread, the key cut off below them.
        {"$ cat id\n-----BEGTN OPENSSH PRIVATE KEY-----\n" + body + "\nok then", "$ cat id\n" + B + "\nok then"},
        {"$ cat id\n-----BEGIN 0PENSSH PRIVATE KEY-----\n" + body + "\nok then", "$ cat id\n" + B + "\nok then"},
        {"$ cat id\n-----BEGIN_0PENSSH PRIVATE KEY-----\n" + body + "\nok then", "$ cat id\n" + B + "\nok then"},
        {"$ cat id\n--BEGIN OPENSSH PRIVATE KEY\n" + body + "\nok then", "$ cat id\n" + B + "\nok then"},
        // Footers misread, the key cut off above them.
        {body + "\n\u2014 END 0PENSSH PRIVATE KEY\u2014\n$ ls", B + "\n$ ls"},
        {"$ cat id\n" + body + "\n--END OPENSSH PRIVATE KEY\n$ ls", "$ cat id\n" + B + "\n$ ls"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n" + body + "\n--END OPENSSH PRIVATE KEY\n$ ls", B + "\n$ ls"},
        // Misread markers with no key line beside them are text.
        {"-----BEGTN OPENSSH PRIVATE KEY-----\nok then", "-----BEGTN OPENSSH PRIVATE KEY-----\nok then"},
        {"See the notes\n--END OPENSSH PRIVATE KEY\n$ ls", "See the notes\n--END OPENSSH PRIVATE KEY\n$ ls"},
        {"BEGIN PRIVATE KEY rotation on Monday.\nThanks", "BEGIN PRIVATE KEY rotation on Monday.\nThanks"},
        // A stray quote is one stray character; more quotes make a line a key's only as one value.
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n'" + second.substr(1) + "\n" + third + "\nok then", B + "\nok then"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n" + first + "\n'" + second.substr(1) + "\n" + third + "\nok then", B + "\nok then"},
        {"-----BEGIN PRIVATE KEY-----\n" + full + "\n\"ab\", \"cd\", 'QyNTUxOQAAACC95U+bfx9W',\n",
         B + "\n\"ab\", \"cd\", 'QyNTUxOQAAACC95U+bfx9W',\n"},
        // Fixed fields read with four blanks, between two key lines, cut either way.
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + pkcs8 + "\nok then", B + "\nok then"},
        {"Here:\n" + pkcs8 + "\n-----END ENCRYPTED PRIVATE KEY-----\nok then", "Here:\n" + B + "\nok then"},
        // As recognition read an encrypted key's fixed fields (lengths, "ssh-ed25519") and a
        // comment's line with three blanks, the key cut either way.
        {"-BEGIN OPENSSH PRIVATE KEY--\nb3BlbnNzaCirZxktdjEAAAAACmMF1lczI1Ni1j dHIAAAAGYmNyeXBOAAAAGAAAABB1DB1gLT\n"
         "IwL60qGBG3VOc 3AAAAEAAARAEAARAZAAAAC3NZAC11ZDIANTESAAAATETG+LWw/ JgQNESOQ\n"
         "$G14Ywe23WZCQxcaaGimPf tZoUciAAAAOISKq2PosNUZonb Jo4U6WLDDZJKntjCO/srwwt\nok then",
         B + "\nok then"},
        {"b3BlbnNzaCirZxktdjEAAAAACmMF1lczI1Ni1j dHIAAAAGYmNyeXBOAAAAGAAAABB1DB1gLT\n"
         "IwL60qGBG3VOc 3AAAAEAAARAEAARAZAAAAC3NZAC11ZDIANTESAAAATETG+LWw/ JgQNESOQ\n"
         "ERmv/Ing+VBbdKIwuD15dix1NoGdUmO0JMrE+s=\n-END OPENSSH PRIVATE KEY-\n$ ls",
         B + "\n$ ls"},
        {"--BEGIN OPENSSH PRIVATE KEY-\nAAAAEDS66+cFOVZZXLTKuk73Cf LXYigXSh9YMORELS22mFNnP82Lxlyutk1BLArPKnTTDb7\n"
         "WBSVexNBLLtckqyynLUSAAAAEXRocm93YXdheUBLeGF t cGx LAQIDBA==",
         B},
        // Blanks read beside narrow glyphs ('f', 'j', 'i', 't') count half.
        {"--BEGIN OPENSSH PRIVATE KEY-\nNhAAAAAWEAAQAAAY EAtUNDM1oxkCZtzI3BB8PwKM/Q3q0qW7Wn8vPFpZohUYicqZCAYHtr\n"
         "y6f /HSTqVi 1DYqPGWSKkEF j qdeye f oBdASABHhv JggyIzykthBt f f cCGRwmKMeEhDguBfMlJ\n"
         "yaLq/yxUuluzJq149Jj z1suNRgQC6XSFVbAhmNizGMni7TzSp0ib9rXrwA67Q8wdtE/TeM\nok then",
         B + "\nok then"},
        // As recognition read real pictures: two lines of fixed fields in a row below the
        // header; a short last line with its small letters read as capitals and no digit, right
        // above a misread footer; lines read with many blanks between fields and random data.
        {"$ cat ~/.ssh/ed25519-encrypted\n-BEGIN OPENSSH PRIVATE KEY--\n"
         "b3BlbnNzaCirZxktdjEAAAAACMF1czI1Ni1j dHIAAAAGYmNy eXBOAAAAGAAAABA3VQ1CEV\n"
         "dfg4408s j IXOL+AAAAEAAAAAEAAAAZAAAAC3NZAC11ZDIANTESAAAATK329 JVI E1ZXuUYEW\n"
         "SVIRRDFROGKNIxY+PbMWsqU2wZ j 4AAAAOOFRB JQWT6641PNIRZVy9WGXy jZ287XD575T/TV\n"
         "da/bw50Q70P4wxoPqpR3eaehZ6T8dMOTg+zk j JIsZ6fXaF4ImqglzIoGPtMJobjJdIzi+tqs\n"
         "tj6/u+asmGXmNmEcvGykBvv+qq8d7+XiVURLE=",
         "$ cat ~/.ssh/ed25519-encrypted\n" + B},
        {"YYUpdvxWS6WohXRtA/ ZGNHTHGOHDQAPZLOSIgt ICaL1j YrUzP+AA1E9ORg IM+HR6\n"
         "pMJ jDhV7Hmy JWOCTZ2j T6YRIvyT+RYDqGIkmCGIrawJf Jo80yIle/Nh3N6A8cymT2\n"
         "KGSILHVVf j ImLSVEWhVZTNLUCNNLhXOYKCPUWeKaEHAM\n-END ENCRYPTED PRIVATE KEY--\n$ ls ~/.ssh",
         B + "\n$ ls ~/.ssh"},
        {"$ cat ~/.ssh/ecdsa-384\n"
         "cDM4NAAAAANUaXNO CDM4NAAAAGEEFd 1 q2Mf 1v j W7 EORVHKHmw9MV f RS8uxTQFAXMT3GVV+\n"
         "AbQkgPfdznY4omAj qL3f tuau9 lwnUAAADgkgdPVpIHT 1YAAAATZWNkc2Et c2hhMi luaxNo\n"
         "-----END OPENSSH PRIVATE KEY-----\n$ ls ~/.ssh",
         "$ cat ~/.ssh/ecdsa-384\n" + B + "\n$ ls ~/.ssh"},
        // A key of one line (PKCS#8 Ed25519) read in capitals with blanks: beside a marker, read
        // right or not, cut either way; ordinary capitals after a marker stay.
        {"-----BEGIN PRIVATE KEY-----\n" + oneLine + "\n-----END PRIVATE KEY-----\n$ ls", B + "\n$ ls"},
        {"$ cat ~/.ssh/pkcs8-ed25519\n-BEGIN PRIVATE KEY--\n" + oneLine, "$ cat ~/.ssh/pkcs8-ed25519\n" + B},
        {oneLine + "\n-END PRIVATE KEY-----\n$ ls ~/.ssh", B + "\n$ ls ~/.ssh"},
        {"-----BEGIN PRIVATE KEY-----\n" + oneLine + "\nok then", B + "\nok then"},
        // A key's last line read in capitals, last in a picture cut through the key.
        {"$ cat ~/.ssh/pkcs8-ec\n-----BEGIN PRIVATE KEY-----\n" + full + "\n" + lastInCapitals,
         "$ cat ~/.ssh/pkcs8-ec\n" + B},
        {"-----BEGIN PRIVATE KEY-----\n" + full + "\n" + lastInCapitals + "\n", B + "\n"},
        {"-----BEGIN PRIVATE KEY-----\n" + full + "\n" + lastInCapitals + "\nok then", B + "\nok then"},
        {"-----BEGIN PRIVATE KEY-----\nSEE THE README FOR HOST 12\n", B + "\nSEE THE README FOR HOST 12\n"},
        {"SEE THE README FOR HOST 12\n-----END PRIVATE KEY-----\n", "SEE THE README FOR HOST 12\n" + B + "\n"},
        // Lines without letters or digits, and a trailing " =", are no key lines.
        {"-----BEGIN PRIVATE KEY-----\n" + full + "\n+++++++++++++++++----------\n+=+=+=+=+=+=+=+=+=+=+=\n",
         B + "\n+++++++++++++++++----------\n+=+=+=+=+=+=+=+=+=+=+=\n"},
        {"-----BEGIN PRIVATE KEY-----\n" + full + "\nStringRef Result =\n", B + "\nStringRef Result =\n"},
        // A cut encrypted key quoted in a mail: its fields and body after the quote's marks.
        {"> -----BEGIN RSA PRIVATE KEY-----\n> Proc-Type: 4,ENCRYPTED\n> DEK-Info: AES-128-CBC,77FBE0C4FB9E45C83CCBF76CC1654FD6\n>\n> " +
             full + "\n> " + full + "\n>\n> Thanks", "> " + B + "\n>\n> Thanks"},
        {">> " + full + "\n>> " + full + "\n>> -----END RSA PRIVATE KEY-----\n> ok", ">> " + B + "\n> ok"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(SecretScanner::masked(text, TextOrigin::recognised), masked) << text;
}

// In text read from a picture a key is found by its body, however its markers were read: dashes
// read as other dashes or as long vowel marks, marker words misread in two characters, a line
// number before the marker, stray quotes in a body line. A short run of body lines needs a line
// like a marker beside it, a long one nothing; ordinary lines around it stay.
TEST(SecretScannerTest, RecognisedKeysAreFoundByTheirBody) {
    std::mt19937 rng(9204);
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto line = [&](std::size_t length = 64) {
        std::string s;
        while (s.size() < length) s += base64[rng() % 64];
        return s;
    };
    const std::string a = line(), b = line(), c = line(), d = line(44) + "==";
    const std::string two = a + "\n" + b + "\n";
    const std::string quoted = a.substr(0, 20) + "'" + a.substr(21, 20) + "'" + a.substr(42);
    // A line read with many blanks and a stray mark: like a key's, but no body line.
    const std::string spaced = a.substr(0, 9) + " " + a.substr(9, 9) + " " + a.substr(18, 9) + " \u00A5 " + a.substr(27);
    const std::pair<std::string, std::string> cases[] = {
        {"\u30FC\u30FC\u30FC\u30FC\u30FCBEGIN RSA PRIVATE KEY\u30FC\u30FC\u30FC\u30FC\u30FC\n" + two + "ok then", B + "\nok then"},
        {"\u30FC\u30FC\u30FC\u30FC\u30FCBEGTN RSA PRIVATE KEY-----\n" + two + "ok then", B + "\nok then"},
        {"$ cat id\n-----BE6TN RSA PRIVATE KEY-----\n" + two + "ok then", "$ cat id\n" + B + "\nok then"},
        {"\u4E00\u4E00\u4E00\u4E00\u4E00BEGIN PRIVATE KEY\u4E00\u4E00\u4E00\u4E00\u4E00\n" + a + "\nok then", B + "\nok then"},
        {"Here:\n" + two + "\u2212\u2212\u2212\u2212\u2212END PRIVATE KEY\u2212\u2212\u2212\u2212\u2212\n$ ls", "Here:\n" + B + "\n$ ls"},
        {"Here:\n" + a + "\n\u2014\u2014 END PRlVATE KEY\n$ ls", "Here:\n" + B + "\n$ ls"},
        {"12 $ cat key.pem\n13 -----BE6IN ENCRYPTED PRIVATE KEY-----\n14 " + a + "\n15 " + b + "\n16 ok then",
         "12 $ cat key.pem\n" + B + "\n16 ok then"},
        // Lines read apart from the key (an editor's numbered lines read as a column of their own)
        // are its lines when the text holds a key; without one they stay.
        {"12\n13\n14 " + a + "\n15 " + b + "\n12\n$ cat id\n-BEGIN OPENSSH PRIVATE KEY--\n" + c + "\nok then",
         "12\n13\n" + B + "\n12\n$ cat id\n" + B + "\nok then"},
        {"12\n13\n14 " + a + "\n15 " + b + "\n12\n$ cat id\nok then", "12\n13\n14 " + a + "\n15 " + b + "\n12\n$ cat id\nok then"},
        {"12\n13\n14 " + a + "\n15 " + b + "\n$ cat id\n-----BEGIN EC PRIVATE KEY-----\n", "12\n13\n" + B + "\n$ cat id\n" + B + "\n"},
        {"14 " + spaced + "\n15 eGFtcGxlAQIDBAUG\n$ cat id\n-BEGIN OPENSSH PRIVATE KEY--\n" + c + "\nok then",
         B + "\n$ cat id\n" + B + "\nok then"},
        {"14 " + spaced + "\n15 eGFtcGxlAQIDBAUG\n$ cat id\nok then", "14 " + spaced + "\n15 eGFtcGxlAQIDBAUG\n$ cat id\nok then"},
        // Line numbers read apart from their lines, one read with its line, and a footer between
        // prose lines.
        {"ok then\n14 " + a + "\n15\n16\n" + b + "\n" + c + "\n-----END PRIVATE KEY-----\nok", "ok then\n" + B + "\nok"},
        {"12\n13\n14 " + a + "\n15\n16\n" + b + "\n" + c + "\n-----END PRIVATE KEY-----\n$ ls", B + "\n$ ls"},
        {"> \"-----BEGIN PRIVATE KEY-----\n> " + a + "\n> " + b + "\n> ok then", "> " + B + "\n> ok then"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n" + quoted + "\n" + b + "\nok then", B + "\nok then"},
        // A long run needs no marker; its padded last line is the key's.
        {"see below\n" + two + c + "\n" + d + "\nok then", "see below\n" + B + "\nok then"},
        // A last line of data with no digit or padding, right after a full line; a name after one stays.
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n" + two + "eGFtcGxlAQIDBAUG\nok then", B + "\nok then"},
        {"see below\n" + two + c + "\nMacDonald\n", "see below\n" + B + "\nMacDonald\n"},
        {two + c + "\nhGNukC4t\u00A3nNJTunPERNHrwJL\n\u30FC\u30FC\u30FCEND PRIVATE KEY\u30FC\u30FC\u30FC\n$ ls", B + "\n$ ls"},
        // Short runs without a marker, and lines like markers without a key, stay.
        {"token id\n" + a + "\nok then", "token id\n" + a + "\nok then"},
        {"-----BEGIN PRIVATE KEY-----\nok then\n" + a + "\n", B + "\nok then\n" + B + "\n"},
        {"--- Build finished ---\n" + a + "\nok then", "--- Build finished ---\n" + a + "\nok then"},
        {"const auto value = makeUnique<Renderer>(surface, 42);\nreturn ENCODE_BASE64(value);\n",
         "const auto value = makeUnique<Renderer>(surface, 42);\nreturn ENCODE_BASE64(value);\n"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(SecretScanner::masked(text, TextOrigin::recognised), masked) << text;
    // Typed, the misread markers are text and their lines stay.
    EXPECT_EQ(SecretScanner::masked(std::string(cases[2].first)), cases[2].first);
}

// Keys written from the fixed fields their generators put at the start of their lines (ssh-keygen's
// OpenSSH keys, openssl's PEM and PKCS#8 keys; the rest made up), each with one body line as text
// recognition may misread it anywhere: a blank, a '.', a '|' and a blank, or three '’' for one
// character. Cut before its footer, whole, or with its header out of the picture, every body line
// is masked.
TEST(SecretScannerTest, KeysAsTheirGeneratorsWriteThemWithOneMisreadLine) {
    struct Key {
        const char* name;
        const char* label;  // between BEGIN and PRIVATE KEY
        int width;
        std::vector<std::pair<std::size_t, std::string>> fixed;  // (line, its fixed start)
        std::size_t lastLength;
        std::string lastEnd;  // the fixed end of the last line
    };
    const std::string comment = "AAAAEXRocm93YXdheUBleGFtcGxlAQIDBA==";  // "throwaway@example", padding
    const Key keys[] = {
        {"OpenSSH rsa", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAABlwAAAAdzc2gtcn"}, {1, "NhAAAAAwEAAQAAAYEA"}}, 62, comment},
        {"OpenSSH ecdsa", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAaAAAABNlY2RzYS"},
          {1, "1zaGEyLW5pc3RwMjU2AAAACG5pc3RwMjU2AAAAQQ"},
          // The key's name again, and a public point with no digit: a misread '2' leaves none.
          {3, "WkAAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBHfyGEKUjdRNQZBW"}}, 44, comment},
        // Short last lines: a comment's end and the padding, and the end of a PEM key.
        {"OpenSSH ecdsa, short last line", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAaAAAABNlY2RzYS"}}, 8, "AwQFBg=="},
        {"PEM rsa, short last line", "RSA ", 64, {{0, "MIIEpQIBAAKCAQEA"}}, 12, "=="},
        // No comment: the last line is the key's end and the padding, "AAAAAAQID" of its 20.
        {"OpenSSH rsa 4096", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAACFwAAAAdzc2gtcn"}, {1, "NhAAAAAwEAAQAAAgEA"},
          {4, "kNZ6wWS+qD0"}}, 20, "AAAAAAQID"},
        // The comment "me1" and a key's end with more capitals than small letters.
        {"OpenSSH ed25519 me1", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW"}, {1, "QyNTUxOQAAACC"},
          {4, "ZXN5GBPQi++KpO1N7VXd"}}, 32, "AAAAA21lMQEC"},
        {"OpenSSH ed25519", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW"}, {1, "QyNTUxOQAAACC"}}, 40, comment},
        {"OpenSSH encrypted", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAACmFlczI1Ni1jdHIAAAAGYmNyeXB0AAAAGAAAABD"},
          {1, "r5XVTo0KklKihvAAAAEAAAAAEAAAAzAAAAC3NzaC1lZDI1NTE5AAAAI"}}, 18, "=="},
        {"PEM rsa", "RSA ", 64, {{0, "MIIEowIBAAKCAQEA"}}, 52, ""},
        {"PEM ec", "EC ", 64, {{0, "MHcCAQEEI"}, {1, "AwEHoUQDQgAE"}}, 36, "=="},
        {"PKCS#8 rsa", "", 64, {{0, "MIIEvAIBADANBgkqhkiG9w0BAQEFAASCBKYwggSiAgEAAoIBAQ"}}, 24, "=="},
        {"PKCS#8 rsa 3072", "", 64, {{0, "MIIG/QIBADANBgkqhkiG9w0BAQEFAASCBucwggbjAgEAAoIBgQ"}}, 44, ""},
        // The fixed fields with a modulus that starts with capitals: 38 of its 54 pairs of one kind.
        {"PKCS#8 rsa 2048", "", 64, {{0, "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQCmnwQJX/xjnrct"}}, 40, ""},
        {"PKCS#8 ec", "", 64, {{0, "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg"}}, 56, ""},
    };
    const std::string misreads[] = {" ", ".", "| ", "\u2019\u2019\u2019"};
    std::mt19937 rng(83);
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        std::vector<std::string> lines(5);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::size_t length = i + 1 < lines.size() ? static_cast<std::size_t>(key.width) : key.lastLength;
            for (const auto& [line, start] : key.fixed) if (line == i) lines[i] = start;
            const std::string end = i + 1 < lines.size() ? "" : key.lastEnd;
            while (lines[i].size() + end.size() < length) lines[i] += base64[rng() % 64];
            lines[i] += end;
        }
        if (key.name == std::string("PEM ec")) lines[0].replace(key.width - 12, 12, "oAoGCCqGSM49");
        const std::string header = std::string("-----BEGIN ") + key.label + "PRIVATE KEY-----\n";
        const std::string footer = std::string("-----END ") + key.label + "PRIVATE KEY-----\n";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            for (const std::string& misread : misreads) {
                for (std::size_t at = 1; at + 1 < lines[i].size(); ++at) {
                    std::vector<std::string> read = lines;
                    read[i].replace(at, misread == " " ? 0 : 1, misread);
                    std::string body;
                    for (const std::string& line : read) body += line + "\n";
                    const std::pair<std::string, std::string> forms[] = {
                        {header + body + "ok then", B + "\nok then"},
                        {header + body + footer + "ok then", B + "\nok then"},
                        {"Here:\n\n" + body + footer + "ok then", "Here:\n\n" + B + "\nok then"},
                    };
                    for (const auto& [text, masked] : forms) ASSERT_EQ(SecretScanner::masked(text, TextOrigin::recognised), masked) << text;
                }
            }
        }
    }
}

// A card title or preview is read from the start of a long text, and is exactly the start of the
// whole text's mask, also where a key runs across the bytes it is first read from.
TEST(SecretScannerTest, PrefixesAreThoseOfTheWholeMask) {
    std::mt19937 rng(71);
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A 4096-bit RSA key's body: 50 full lines and a last one, padded or not.
    auto body = [&](int lines, bool padded) {
        std::string s;
        for (int line = 0; line < lines; ++line) {
            const int length = line + 1 < lines ? 64 : 43;
            for (int i = 0; i < length; ++i) s += base64[rng() % 64];
            s += line + 1 < lines ? "\n" : padded ? "==\n" : "\n";
        }
        return s;
    };
    auto crlf = [](std::string s) {
        for (std::size_t i = 0; (i = s.find('\n', i)) != std::string::npos; i += 2) s.insert(i, 1, '\r');
        return s;
    };
    auto oneLine = [](std::string s, std::string_view feed) {
        for (std::size_t i = 0; (i = s.find('\n', i)) != std::string::npos; i += feed.size()) s.replace(i, 1, feed);
        return s;
    };
    const std::string note = repeat("A line of the note, some forty letters.\n", 30);
    const std::string header = "-----BEGIN RSA PRIVATE KEY-----\n", footer = "-----END RSA PRIVATE KEY-----\n";
    const std::string cut = note + header + body(51, false) + "\nThanks.";
    const std::string texts[] = {
        cut,
        note + header + body(51, true) + "\nThanks.",
        note + header + body(51, false) + footer + "Thanks.",
        crlf(cut),
        note + header + body(20, true) + footer + note + header + body(40, false) + "\nThanks.",
        note + body(51, false) + footer + "Thanks.",
        note + "{\"key\": \"" + oneLine(header + body(51, false), "\\n") + "\", \"id\": 7}\n" + note,
        note + "$ echo $KEY\n" + oneLine(header + body(51, false), " ") + "\n$ exit\n" + note,
        repeat("a.pem:-----BEGIN RSA PRIVATE KEY-----\n", 400),
        repeat("-----END RSA PRIVATE KEY-----\n", 400),
        "-----BEGIN OPENSSH PRIVATE KEY-----\n" + repeat(repeat("QyNTUxOQAAACC95U", 4) + "\n", 200) + "the end " + note,
        "-----BEGIN OPENSSH PRIVATE KEY-----\n" + note + "-----END OPENSSH PRIVATE KEY-----\nafter " + note,
        // Keys that start in the first bytes read and run past the first cut.
        header + body(70, true) + footer + "Thanks.\n" + note,
        "Hi,\n" + body(70, false) + footer + "Thanks.\n" + note,
        header + body(4, false) + "see the attachment\n" + note + note + note + footer + "Thanks.\n" + note,
        "PEM = \"-----BEGIN PRIVATE KEY-----\"\n" + note + note + note + note + "END = \"-----END PRIVATE KEY-----\"\n" + note,
        // Markers as recognition misreads them, a key quoted in a mail, fixed fields read with blanks.
        note + "-----BEGTN_0PENSSH PRIVATE KEY\n" + body(51, false) + "\nThanks.\n" + note,
        note + body(51, false) + "\u2014 END 0PENSSH PRIVATE KEY\n" + note,
        repeat("--BEGTN OPENSSH PRIVATE KEY\n", 400) + note,
        repeat("--END OPENSSH PRIVATE KEY\n" + body(1, false), 300),
        note + "> " + header + "> Proc-Type: 4,ENCRYPTED\n> DEK-Info: AES-128-CBC,77FBE0C4FB9E45C83CCBF76CC1654FD6\n>\n" +
            repeat("> MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygWep4PAtGoZwKdh8bd0vIIUVJbsiFbW\n", 60) + ">\n> Thanks.\n" + note,
        note + header + repeat("MAwGCCqGSIb3 DQIJBQAwHQ YJYIZIAWUDBAEq BBD/teWJO4IGbm1S 81K1UDM/BIIE\n" + body(1, false), 60) + note,
        // A key, then a quoted header whose block depends on what lies past its footer: a quoted
        // key line holding the footer and closing after it, or key lines after its line.
        header + body(59, false) + footer + "\"-----BEGIN PRIVATE KEY-----\", \"" + oneLine(body(2, false), " ") +
            "-----END PRIVATE KEY----- " + oneLine(body(4, false), " ") + "\"\n" + note,
        header + body(62, false) + footer + "PEM = \"-----BEGIN PRIVATE KEY-----\" END = -----END PRIVATE KEY-----\n" +
            body(5, false) + "\nThanks.\n" + note,
        // Many quoted headers on one line, then a long one.
        repeat("\"-----BEGIN PRIVATE KEY-----MIIE\", ", 150) + "\n" + repeat("a long line of text, ", 300) + "\n" + note,
    };
    EXPECT_EQ(SecretScanner::masked(cut), note + B + "\n\nThanks.");
    for (const std::string& text : texts) {
        const std::string whole = SecretScanner::masked(text);
        for (const std::size_t count : {40, 180, 4000, 20000}) {
            ASSERT_EQ(SecretScanner::maskedPrefix(text, count), unicode::graphemePrefix(whole, count)) << text;
        }
    }
}

namespace {

// What a command prints, run in the source folder; empty when it cannot run.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(("cd '" BREVALTO_SOURCE_DIR "' && " + command + " 2>/dev/null").c_str(), "r")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string firstLines(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < count && end != std::string::npos; ++n) end = text.find('\n', end == 0 ? 0 : end + 1);
    return text.substr(0, end == std::string::npos ? text.size() : end + 1);
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A lock file of a package manager: a quoted digest of 64 random bytes on every few lines.
std::string generatedLockFile(std::size_t packages) {
    std::mt19937 rng(4096);
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char* const parts[] = {"clip", "board", "notch", "scroll", "shot", "key", "ring", "panel", "card",
                                        "text", "frame", "pin", "store", "lens", "mark", "glyph"};
    auto name = [&] { return std::string(parts[rng() % 16]) + "-" + parts[rng() % 16]; };
    std::string text = "{\n  \"name\": \"brevalto-tools\",\n  \"lockfileVersion\": 3,\n  \"packages\": {\n";
    for (std::size_t i = 0; i < packages; ++i) {
        const std::string package = name(), version = std::to_string(rng() % 9) + "." + std::to_string(rng() % 20) + "." +
                                                      std::to_string(rng() % 30);
        std::string digest;
        while (digest.size() < 86) digest += base64[rng() % 64];
        text += "    \"node_modules/" + package + "\": {\n      \"version\": \"" + version + "\",\n" +
                "      \"resolved\": \"https://registry.example.org/" + package + "/-/" + package + "-" + version + ".tgz\",\n" +
                "      \"integrity\": \"sha512-" + digest + "==\",\n" + (rng() % 2 ? "      \"dev\": true,\n" : "") +
                "      \"dependencies\": {\n        \"" + name() + "\": \"^" + version + "\"\n      }\n    },\n";
    }
    return text + "  }\n}\n";
}

// A module of long lists of quoted words: the words of this project's sources, sorted.
std::string quotedWordLists(const std::string& sources) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < sources.size();) {
        std::size_t end = at;
        while (end < sources.size() && (std::islower(static_cast<unsigned char>(sources[end])) || sources[end] == '_')) ++end;
        if (end - at >= 2) words.push_back(sources.substr(at, end - at));
        at = end + 1;
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::string text = "words = (\n", line = "   ";
    for (const std::string& word : words) {
        if (line.size() + word.size() + 4 > 72) (text += line) += "\n", line = "   ";
        line += " \"" + word + "\",";
    }
    return text + line + "\n)\n";
}

// A history whose diffstat graphs stand on lines of their own, as a changelog wraps them.
std::string wrappedDiffstats(const std::string& log) {
    std::string text;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::size_t bar = line.find(" | ");
        const std::size_t graph = bar == std::string::npos ? std::string::npos : line.find_first_of("+-", bar);
        if (graph == std::string::npos) {
            (text += line) += '\n';
        } else {
            text += line.substr(0, graph) + "\n" + line.substr(graph) + "\n";
        }
    }
    return text;
}

// The C headers the setup installs, and the C++ library's.
std::string installedHeaders(bool cpp) {
    std::string all;
    std::vector<std::filesystem::path> files;
    std::filesystem::path folder = "/usr/include";
    if (cpp) {
        for (const auto& entry : std::filesystem::directory_iterator("/usr/include/c++"))
            if (std::filesystem::exists(entry.path() / "bits")) folder = entry.path() / "bits";
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".h") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) all += fileText(file) + "\n";
    return all;
}

}  // namespace

// Lines that only the tolerance for recognised key lines takes, beyond those that are base64
// through and through, are at most 1 % of ordinary text: prose in English and German, this
// project's C++ sources and its history as `git log --stat` and `git log -p` show it, Python's
// whole library, log lines, a lock file (a quoted digest on every few lines), lists of quoted
// words, diffstat graphs on lines of their own, and the C and C++ headers the setup installs.
// Those are the lines a cut key's block or a footer's walk up would hide in recognised text.
TEST(SecretScannerTest, OrdinaryLinesAreRarelyKeyLines) {
    auto read = fileText;
    auto sources = [&](const std::filesystem::path& folder, bool recursive, std::initializer_list<const char*> extensions) {
        std::string all;
        auto take = [&](const std::filesystem::directory_entry& entry) {
            for (const char* extension : extensions)
                if (entry.is_regular_file() && entry.path().extension() == extension) all += read(entry.path()) + "\n";
        };
        if (recursive) for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) take(entry);
        else for (const auto& entry : std::filesystem::directory_iterator(folder)) take(entry);
        return all;
    };
    const std::string cppSources = sources(std::filesystem::path(BREVALTO_SOURCE_DIR) / "src", true, {".cpp", ".h"});
    // The history up to a fixed commit, so that the corpus stays the same as the history grows.
    const std::string logStat = firstLines(commandOutput("git log --stat -n 1000 cfc4a99"), 2000);
    const std::string logPatch = firstLines(commandOutput("git log -p -n 100 cfc4a99"), 2000);
    std::filesystem::path python;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib"))
        if (entry.path().filename().string().starts_with("python3.") && std::filesystem::exists(entry.path() / "os.py")) python = entry.path();
    ASSERT_FALSE(python.empty()) << "no Python library under /usr/lib";
    const std::string german =
        "Der Verlauf der Zwischenablage speichert jeden kopierten Text und jedes Bild,\n"
        "damit Sie sp\u00E4ter darauf zur\u00FCckgreifen k\u00F6nnen. Eintr\u00E4ge, die wie Passw\u00F6rter,\n"
        "Zugangsschl\u00FCssel oder private Schl\u00FCssel aussehen, werden in der Vorschau durch\n"
        "Punkte ersetzt. Die Datenschutzeinstellungen legen fest, welche Anwendungen\n"
        "ausgenommen sind; Passwortverwaltungsprogramme stehen standardm\u00E4\u00DFig auf der Liste.\n"
        "\u00DCber die Tastenkombination Super+Umschalt+V \u00F6ffnen Sie das Bedienfeld.\n"
        "Angeheftete Eintr\u00E4ge bleiben erhalten, auch wenn die Aufbewahrungsfrist abl\u00E4uft.\n"
        "Bildschirmfotos lassen sich zuschneiden, beschriften und unkenntlich machen,\n"
        "bevor Sie sie weitergeben. Die Texterkennung liest Schrift in Bildern und\n"
        "\u00FCbersetzt sie auf Wunsch in Ihre Hauptsprache. Hochladevorg\u00E4nge in einen\n"
        "Objektspeicher erfordern Zugangsdaten aus dem Schl\u00FCsselbund des Systems.\n"
        "Lebensversicherungsgesellschaften, Rechtsschutzversicherungsbedingungen\n"
        "und Donaudampfschifffahrtsgesellschaftskapit\u00E4nsm\u00FCtzen sind lange W\u00F6rter.\n"
        "Version 2.4.1 vom 11. Dezember 2026: Fehlerbehebungen und Verbesserungen.\n"
        "Siehe auch: Dokumentation, Kapitel 3 (Einstellungen) und Anhang B.\n";
    // Journal, web server, application and package manager lines.
    std::string logs;
    std::mt19937 rng(76);
    char line[512];
    for (int i = 0; i < 3000; ++i) {
        const unsigned a = rng() % 60, b = rng() % 100000, c = rng() % 256, d = rng() % 1000;
        const char* const forms[] = {
            "Dec 11 10:41:%02u brevalto-host systemd[1]: Started session-%u.scope - Session %u of User alice.",
            "Dec 11 10:41:%02u brevalto-host dbus-daemon[%u]: [session uid=1000 pid=%u] Successfully activated service "
            "'org.freedesktop.secrets' (%u)",
            "Dec 11 10:41:%02u brevalto-host gnome-keyring-daemon[%u]: Created collection /org/freedesktop/secrets/collection/"
            "login%u_%u",
            "Dec 11 10:41:%02u brevalto-host kernel: [%6u.%03u] usb 1-2: new high-speed USB device number %u using xhci_hcd",
            "192.168.1.%u - - [11/Dec/2026:10:41:%u +0000] \"GET /api/v1/items/%u HTTP/1.1\" 200 %u \"-\" \"Mozilla/5.0\"",
            "2026-12-11T10:41:%02u.%03uZ DEBUG GET https://objects.example.com/bucket/2026/12/%u/IMG_20261211_%06u.png",
            "2026-12-11 10:38:%02u status installed libqt6openglwidgets%u:amd64 6.4.%u+dfsg-%u",
            "Created symlink /etc/systemd/system/multi-user.target.wants/unit%u.service \u2192 /lib/systemd/system/unit%u.service.",
            "  File \"/usr/lib/python3/dist-packages/apt/cache.py\", line %u, in open (%u, %u, %u)",
        };
        std::snprintf(line, sizeof line, forms[rng() % std::size(forms)], a, b, c, d);
        (logs += line) += '\n';
    }
    // The fixed samples with the most lines an earlier, stricter rule took of them.
    constexpr std::size_t any = std::numeric_limits<std::size_t>::max();
    const std::tuple<const char*, std::string, std::size_t> samples[] = {
        {"GPL-3", read("/usr/share/common-licenses/GPL-3"), any},
        {"German prose", german, any},
        {"C++ sources", cppSources, any},
        {"Python", sources(python, true, {".py"}), any},
        {"log lines", logs, any},
        // This project's history as git shows it, a lock file and lists of quoted words.
        {"git log --stat", logStat, 81},
        {"git log -p", logPatch, 22},
        {"lock file", generatedLockFile(100), 71},
        {"quoted word lists", quotedWordLists(cppSources), 0},
        // A history whose diffstat graphs wrap onto lines of their own (the graphs alone are none;
        // this project's paths mix capitals and small letters as data does, and a path with its
        // count, "src/ClipCore/KeyBodyRuns.cpp | 275", is taken as often as in the log itself),
        // and C and C++ headers.
        {"diffstat graphs on their own lines", wrappedDiffstats(logStat), any},
        {"C headers", installedHeaders(false), any},
        {"C++ library headers", installedHeaders(true), any},
    };
    auto pureBase64 = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='; });
    };
    const std::string fullKeyLine = "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygWep4PAtGoZwKdh8bd0vIIUVJbsiFbW";
    for (const auto& [name, text, most] : samples) {
        std::size_t lines = 0, taken = 0;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            const std::size_t from = l.find_first_not_of(" \t\r\f\v");
            if (from == std::string::npos) continue;
            const std::string_view content = std::string_view(l).substr(from, l.find_last_not_of(" \t\r\f\v") + 1 - from);
            ++lines;
            // Judged as the walks judge a line after a full line of a key, where most is taken.
            if (PrivateKeyBlocks::isBodyLine(content, fullKeyLine, TextOrigin::recognised) && !pureBase64(content)) ++taken;
        }
        ASSERT_GE(lines, 15u) << name;
        EXPECT_LE(taken * 100, lines) << name << ": " << taken << " of " << lines << " lines";
        EXPECT_LE(taken, most) << name;
        std::printf("%s: %zu of %zu lines taken\n", name, taken, lines);
    }
}

// Typed text: of the lines of the C headers the setup installs, each alone right after a lone
// header or right above a footer, a key's block hides only those of base64 through and through
// (some 0.2 %: "extern", "else" and the like), none that only a picture's misreads would make a
// key's.
TEST(SecretScannerTest, TypedLinesBesideALoneMarkerStayVisible) {
    const std::string header = "-----BEGIN PRIVATE KEY-----\n", footer = "-----END PRIVATE KEY-----";
    std::istringstream in(installedHeaders(false));
    std::size_t lines = 0, hidden = 0;
    for (std::string line; std::getline(in, line);) {
        const std::size_t from = line.find_first_not_of(" \t\r");
        if (from == std::string::npos) continue;
        ++lines;
        // Its own secrets (an author's address) are masked as they are alone.
        const std::string alone = SecretScanner::masked(line);
        if (SecretScanner::masked(header + line + "\n") == B + "\n" + alone + "\n" &&
            SecretScanner::masked(line + "\n" + footer) == alone + "\n" + B)
            continue;
        ++hidden;
        const std::string content = line.substr(from, line.find_last_not_of(" \t\r") + 1 - from);
        EXPECT_TRUE(std::all_of(content.begin(), content.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
        })) << line;
    }
    ASSERT_GE(lines, 1000u);
    std::printf("C headers: %zu of %zu lines hidden beside a lone marker\n", hidden, lines);
    EXPECT_LE(hidden * 10000, lines * 94);
}
