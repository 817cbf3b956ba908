#include "ClipCore/SecretScanner.h"

#include "SecretScannerReference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace brevalto;
using namespace brevalto::testing;

namespace {

// A line as a listing decorates it: its number, then the line.
using Decorate = std::function<std::string(int number, const std::string& line)>;

Decorate printf(const char* format) {
    return [format](int number, const std::string& line) {
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, format, number);
        return prefix + line;
    };
}

Decorate around(std::string before, std::string after) {
    return [before, after](int, const std::string& line) { return before + line + after; };
}

struct Decoration {
    const char* name;
    Decorate decorate;
};

// How listings, logs, tables and shells print a typed key's lines.
const std::vector<Decoration>& decorations() {
    static const std::vector<Decoration> all = {
        {"cat -n", printf("%6d\t")},
        {"grep -n", printf("%d:")},
        {"less -N", printf("%7d ")},
        {"an editor's numbers, two digits to three", printf("%3d ")},
        {"N | ", printf("%d | ")},
        {"a log line's time and level", printf("2026-12-13 10:30:%02d,123 INFO  ")},
        {"a table's row", around("| ", " |")},
        {"a tag pair", around("<line>", "</line>")},
        {"echo to a file", around("echo \"", "\" >> key.pem")},
        {"a column before a tab", around("key.pem\t", "")},
        {"a tab at the same place", [](int, const std::string& line) {
             return line.size() > 40 ? line.substr(0, 40) + "\t" + line.substr(40) : line;
         }},
        {"a mail quote", around("> ", "")},
        {"no-break space indentation", around("\u00A0\u00A0\u00A0\u00A0", "")},
        {"ideographic space indentation", around("\u3000", "")},
        {"a trailing no-break space", around("", "\u00A0")},
        {"a trailing zero-width space", around("", "\u200B")},
    };
    return all;
}

std::string keyLine(std::mt19937& rng, std::size_t length) {
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    while (s.size() < length) s += base64[rng() % 64];
    return s;
}

}  // namespace

// A cut key typed with a decoration on every line, the marker's too: the key's lines go, and
// what the listing shows after them, decorated alike, stays.
TEST(DecoratedKeysTest, CutKeysWithDecoratedLinesAreMasked) {
    EXPECT_EQ(SecretScanner::masked("  1 -----BEGIN PRIVATE KEY-----\n  2 " + repeat("MIIEvAIBADANBgkq", 4) + "\n  3 " +
                                    repeat("hkiG9w0BAQEFAASC", 4) + "\n~"),
              "  1 " + B + "\n~");
    // In a diff, a later footer after code ends no key quoted line by line after its header.
    EXPECT_EQ(SecretScanner::masked("+  \"-----BEGIN PRIVATE KEY-----\\n\"\n+  \"" + repeat("MIIEvAIBADANBgkq", 4) +
                                    "\\n\"\n   model.run();\n   check(\"\\n-----END PRIVATE KEY-----\");\n"),
              "+  \"" + B + "\n   model.run();\n   check(\"" + B + "\");\n");
    std::mt19937 rng(97);
    for (const Decoration& d : decorations()) {
        const std::vector<std::string> body = {keyLine(rng, 64), keyLine(rng, 64), keyLine(rng, 22) + "=="};
        const std::string after = d.decorate(101, "$ exit");
        // Numbered from 97, so that an editor's numbers pass from two digits to three.
        std::string cutBelow = d.decorate(97, "-----BEGIN PRIVATE KEY-----") + "\n";
        std::string cutAbove;
        for (std::size_t i = 0; i < body.size(); ++i) {
            cutBelow += d.decorate(98 + static_cast<int>(i), body[i]) + "\n";
            cutAbove += d.decorate(97 + static_cast<int>(i), body[i]) + "\n";
        }
        cutBelow += after;
        cutAbove += d.decorate(100, "-----END PRIVATE KEY-----") + "\n" + after;
        EXPECT_EQ(SecretScanner::masked(cutBelow), d.decorate(97, B) + "\n" + after) << d.name << "\n" << cutBelow;
        EXPECT_EQ(SecretScanner::masked(cutAbove), d.decorate(97, B) + "\n" + after) << d.name << "\n" << cutAbove;
        // A card's text is the start of the whole mask wherever in the key its first cut lands.
        EXPECT_TRUE(cardsStartTheMask(cutBelow)) << d.name;
        EXPECT_TRUE(cardsStartTheMask(cutAbove)) << d.name;
    }
}

// Numbered source lines, logs and tables around a lone marker are no key's: what the marker's
// line holds besides it is found on them, but what it leaves is no key line, or a short one with no
// key line beside it; and a line that holds the marker's words only in part holds no marker.
TEST(DecoratedKeysTest, OrdinaryDecoratedLinesStayVisible) {
    const std::string texts[] = {
        // A numbered listing of code that names the markers.
        "    11\tconst char* header = \"-----BEGIN PRIVATE KEY-----\";\n    12\tconst char* footer = \"-----END\";\n"
        "    13\tkSameKindPairsInHundredKeyLike\n",
        "  1 -----BEGIN PRIVATE KEY-----\n  2 #include <string>\n  3 kSameKindPairsInHundredKeyLike\n",
        "  7 else\n  8 -----END PRIVATE KEY-----\n",
        "  7 return sha256sum(9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08);\n"
        "  8 -----END PRIVATE KEY-----\n",
        // Logs.
        "2026-12-13 10:30:01,123 INFO  -----BEGIN PRIVATE KEY----- found in upload.txt, rejected\n"
        "2026-12-13 10:30:02,456 INFO  upload.txt checked: AbCdEfGhIjKlMnOpQrStUvWxYz012345\n",
        "Dec 13 10:41:02 host app[812]: ENVIRONMENT VARIABLES\nDec 13 10:41:02 host app[812]: -----END PRIVATE KEY-----\n",
        // A table of markers and what they mean.
        "| Marker | Meaning |\n| -----BEGIN PRIVATE KEY----- | starts a key |\n| GL_TEXTURE6 | a texture unit |\n"
        "| ThisIsAnOrdinaryName | a name |\n",
    };
    auto lines = [](const std::string& text) {
        std::vector<std::string> all;
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find('\n', start);
            all.push_back(text.substr(start, end - start));
            if (end == std::string::npos) return all;
            start = end + 1;
        }
    };
    for (const std::string& text : texts) {
        // Only the markers' lines change.
        const std::vector<std::string> before = lines(text), after = lines(SecretScanner::masked(text));
        ASSERT_EQ(after.size(), before.size()) << text;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i].find("PRIVATE KEY") == std::string::npos) {
                EXPECT_EQ(after[i], before[i]) << text;
            }
        }
    }
}

// Markers whose hyphens became other dashes or minus signs, or whose blanks became no-break or
// other spaces, as word processors and web pages turn them: the key goes, cut or whole, and a
// marker's words without dashes after them stay.
TEST(DecoratedKeysTest, MarkersWithAnyDashOrBlank) {
    const std::string body = "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygWep4PAtGoZwKdh8bd0vIIUVJbsiFbW\n"
                             "s6WdSsZk1sO4mDdnN1wpFjtUKvzCkdFK2z8s0ZrjIhSHOv4nMIIEowIBAAKCAQEA\nAg==\n";
    const std::pair<std::string, std::string> markers[] = {
        {"\u2013\u2013\u2013\u2013\u2013BEGIN PRIVATE KEY\u2013\u2013\u2013\u2013\u2013",
         "\u2013\u2013\u2013\u2013\u2013END PRIVATE KEY\u2013\u2013\u2013\u2013\u2013"},
        {"\u2212\u2212\u2212\u2212\u2212BEGIN RSA PRIVATE KEY\u2212\u2212\u2212\u2212\u2212",
         "\u2212\u2212\u2212\u2212\u2212END RSA PRIVATE KEY\u2212\u2212\u2212\u2212\u2212"},
        {"-----BEGIN\u00A0PRIVATE\u00A0KEY-----", "-----END\u00A0PRIVATE\u00A0KEY-----"},
        {"\u2010\u2010\u2010\u2010\u2010BEGIN\u3000OPENSSH\u2002PRIVATE\tKEY\u2010\u2010\u2010\u2010\u2010",
         "\u2010\u2010\u2010\u2010\u2010END\u3000OPENSSH\u2002PRIVATE\tKEY\u2010\u2010\u2010\u2010\u2010"},
    };
    for (const auto& [header, footer] : markers) {
        EXPECT_EQ(SecretScanner::masked("key:\n" + header + "\n" + body + footer + "\nthanks"), "key:\n" + B + "\nthanks") << header;
        EXPECT_EQ(SecretScanner::masked("key:\n" + header + "\n" + body + "see you"), "key:\n" + B + "\nsee you") << header;
        EXPECT_EQ(SecretScanner::masked("key:\n" + body + footer + "\nthanks"), "key:\n" + B + "\nthanks") << header;
    }
    for (const std::string text : {"BEGIN\u00A0PRIVATE KEY of the server", "END PRIVATE\u00A0KEY\u2019s line"})
        EXPECT_EQ(SecretScanner::masked(text), text);
}
