// Typed keys as tools print them, each line under a prefix of its own (a blame's commit, a grep's
// line number and separator, a diff's sign), written to a file by a shell, quoted by a program, or
// indented with blanks of another kind than the marker's line has: whole, cut below the header and
// cut above the footer, none of the key's lines in clear, in the text and in a card's title.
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

std::string base64(std::mt19937& rng, std::size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    while (s.size() < length) s += alphabet[rng() % 64];
    return s;
}

// A key made anew: its header, body lines and footer. Every OpenSSH key of a kind begins with the
// same first body line (the format's name and the cipher "none"), so a rotated key keeps it.
std::vector<std::string> freshKey(std::mt19937& rng, bool openssh) {
    if (openssh)
        return {"-----BEGIN OPENSSH PRIVATE KEY-----", "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW",
                base64(rng, 70), base64(rng, 70), base64(rng, 70), base64(rng, 43) + "=", "-----END OPENSSH PRIVATE KEY-----"};
    return {"-----BEGIN PRIVATE KEY-----", base64(rng, 64), base64(rng, 64), base64(rng, 64), base64(rng, 22) + "==",
            "-----END PRIVATE KEY-----"};
}

std::string blamePrefix(const char* commit, const char* author, std::size_t line) {
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "%s (%s 2026-01-01 00:00:00 +0000 %2zu) ", commit, author, line);
    return prefix;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A layout: the lines a tool prints of a key (and of the key it replaced, for a rotation).
struct Layout {
    const char* name;
    std::function<std::vector<std::string>(const std::vector<std::string>& key, const std::vector<std::string>& old)> print;
};

const std::vector<Layout>& layouts() {
    auto each = [](std::function<std::string(std::size_t, std::size_t, const std::string&)> decorate) {
        return [decorate](const std::vector<std::string>& key, const std::vector<std::string>&) {
            std::vector<std::string> lines;
            for (std::size_t i = 0; i < key.size(); ++i) lines.push_back(decorate(i, key.size(), key[i]));
            return lines;
        };
    };
    // Blanks of another kind around the body lines than the markers' lines have.
    auto bodyAround = [each](std::string before, std::string after) {
        return each([before, after](std::size_t i, std::size_t n, const std::string& line) {
            return i == 0 || i + 1 == n ? line : before + line + after;
        });
    };
    static const std::vector<Layout> all = {
        // A rotated key: the header, the first body line and the footer are the first commit's.
        {"git blame of a rotated key", each([](std::size_t i, std::size_t n, const std::string& line) {
             const bool first = i <= 1 || i + 1 == n;
             return blamePrefix(first ? "^3f2a9c1" : "8d04e7b2", first ? "Ann" : "Bo", i + 1) + line;
         })},
        {"grep -n -C9 around the header", each([](std::size_t i, std::size_t, const std::string& line) {
             return std::to_string(i + 1) + (i == 0 ? ":" : "-") + line;
         })},
        {"grep -n -C9 around the footer", each([](std::size_t i, std::size_t n, const std::string& line) {
             return std::to_string(i + 1) + (i + 1 == n ? ":" : "-") + line;
         })},
        {"grep -n -C9 around the first line", each([](std::size_t i, std::size_t, const std::string& line) {
             return std::to_string(i + 1) + (i == 1 ? ":" : "-") + line;
         })},
        {"a diff removing the key", each([](std::size_t, std::size_t, const std::string& line) { return "-" + line; })},
        {"git diff of a rotation", [](const std::vector<std::string>& key, const std::vector<std::string>& old) {
             std::vector<std::string> lines = {" " + key[0], " " + key[1]};
             for (std::size_t i = 2; i + 1 < old.size(); ++i) lines.push_back("-" + old[i]);
             for (std::size_t i = 2; i + 1 < key.size(); ++i) lines.push_back("+" + key[i]);
             lines.push_back(" " + key.back());
             return lines;
         }},
        {"echo > and >>", each([](std::size_t i, std::size_t, const std::string& line) {
             return "echo \"" + line + (i == 0 ? "\" > key.pem" : "\" >> key.pem");
         })},
        {"a string broken before '+'", each([](std::size_t i, std::size_t n, const std::string& line) {
             return i == 0 ? "    String key = \"" + line + "\\n\"" : "        + \"" + line + (i + 1 == n ? "\";" : "\\n\"");
         })},
        {"no-break space indentation", bodyAround("\u00A0\u00A0", "")},
        {"ideographic space indentation", bodyAround("\u3000", "")},
        {"a trailing zero-width space", bodyAround("", "\u200B")},
        {"a trailing no-break space", bodyAround("", "\u00A0")},
    };
    return all;
}

void expectNoKeyLineInClear(const std::string& text, const std::vector<std::string>& keys) {
    const std::string masked = SecretScanner::masked(text);
    for (const std::string& line : keys) {
        if (line.find("PRIVATE KEY") != std::string::npos) continue;
        EXPECT_EQ(masked.find(line.substr(line.size() - 16)), std::string::npos) << line << "\n" << masked;
    }
    // A card's text is the start of the whole mask wherever in the key its first cut lands.
    EXPECT_TRUE(cardsStartTheMask(text));
}

}  // namespace

TEST(KeyLayoutsTest, EachLayoutWholeAndCutIsMasked) {
    std::mt19937 rng(103);
    for (const Layout& layout : layouts()) {
        for (const bool openssh : {true, false}) {
            SCOPED_TRACE(std::string(layout.name) + (openssh ? ", OpenSSH" : ", PEM"));
            const std::vector<std::string> key = freshKey(rng, openssh), old = freshKey(rng, openssh);
            const std::vector<std::string> lines = layout.print(key, old);
            std::vector<std::string> keys = key;
            keys.insert(keys.end(), old.begin() + 2, old.end() - 1);
            const std::vector<std::string> cutBelow(lines.begin(), lines.end() - 1), cutAbove(lines.begin() + 1, lines.end());
            for (const std::string& text : {joined(lines), joined(cutBelow), joined(cutAbove)}) {
                expectNoKeyLineInClear(text + "$ exit\n", keys);
                EXPECT_TRUE(SecretScanner::masked(text + "$ exit\n").ends_with("\n$ exit\n")) << text;
            }
        }
    }
}

// The smallest texts: a blame's header and first line under one commit, two lines under another and
// the footer under the first; a grep's match on the header and one line of context.
TEST(KeyLayoutsTest, SmallestRotatedBlameAndGrepContext) {
    std::mt19937 rng(1103);
    const std::string a1 = blamePrefix("^3f2a9c1", "Ann", 1), a4 = blamePrefix("^3f2a9c1", "Ann", 4);
    const std::string blame = a1 + "-----BEGIN OPENSSH PRIVATE KEY-----\n" + blamePrefix("^3f2a9c1", "Ann", 2) +
                              "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n" +
                              blamePrefix("8d04e7b2", "Bo", 3) + base64(rng, 70) + "\n" + blamePrefix("8d04e7b2", "Bo", 4) +
                              base64(rng, 31) + "=\n" + blamePrefix("^3f2a9c1", "Ann", 5) + "-----END OPENSSH PRIVATE KEY-----\n";
    EXPECT_EQ(SecretScanner::masked(blame), a1 + B + "\n");
    EXPECT_EQ(SecretScanner::masked("1:-----BEGIN PRIVATE KEY-----\n2-" + base64(rng, 64) + "\n"), "1:" + B + "\n");
    // Lines whose prefix differs from the full line's hold no short last line of it.
    const std::string guid = "D303A2C6-FB8B-1812-7B43-E9FD702A107A\n";
    EXPECT_EQ(SecretScanner::masked("-----BEGIN PRIVATE KEY-----\n2-" + base64(rng, 64) + "\n" + guid), B + "\n" + guid);
}
