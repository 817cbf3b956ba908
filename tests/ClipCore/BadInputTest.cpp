#include "ClipCore/ClaudeResponse.h"
#include "ClipCore/Clip.h"
#include "ClipCore/DecodingError.h"
#include "ClipCore/RegionTranslations.h"
#include "ClipCore/SecretScanner.h"

#include <gtest/gtest.h>

#include <random>

using namespace brevalto;

// Random and hostile input for the two reply decoders, the history decoder and the scanner:
// each must end in its result or its own error, never crash, loop or take super-linear time.

namespace {

// Runs every decoder and the scanner on one input; only the decoders' own errors may escape.
void exercise(const std::string& input) {
    try {
        decodeClips(input);
    } catch (const DecodingError&) {
    }
    try {
        ClaudeResponse::decode(input).text();
    } catch (const DecodingError&) {
    }
    try {
        RegionTranslations::decode(input, {1, 2});
    } catch (const DecodingError&) {
    } catch (const RegionTranslationsError&) {
    }
    std::vector<TextRange> ranges = SecretScanner::ranges(input);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        ASSERT_LT(ranges[i].lower, ranges[i].upper);
        ASSERT_LE(ranges[i].upper, input.size());
        if (i > 0) {
            ASSERT_LT(ranges[i - 1].upper, ranges[i].lower);
        }
    }
    Clip clip(Clip::Kind::text, input, std::nullopt, "d", 0, "s", 0);
    clip.title();
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string s;
    s.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
}

}  // namespace

TEST(BadInputTest, RandomBytes) {
    std::mt19937_64 rng(0xB7E7A170);
    for (int round = 0; round < 3000; ++round) {
        std::string input(std::uniform_int_distribution<std::size_t>(0, 300)(rng), '\0');
        for (char& c : input) c = static_cast<char>(rng());
        exercise(input);
    }
}

TEST(BadInputTest, MutatedValidInput) {
    const std::vector<std::string> seeds = {
        encodeClips({Clip(Clip::Kind::text, std::string("password: hunter22 \u00E9"), std::nullopt, "d", 5, "s", 1),
                     Clip(Clip::Kind::image, std::nullopt, "a.png", "a", 9, "s", 2)}),
        R"({"content":[{"type":"text","text":"hi"},{"type":"tool_use"}],"stop_reason":"end_turn"})",
        "```json\n{\"regions\":[{\"id\":1,\"text\":\"a\"},{\"id\":2,\"text\":\"b\"}]}\n```",
        "AKIAIOSFODNN7EXAMPLE me@example.com token=abcdef -----BEGIN RSA PRIVATE KEY-----",
    };
    const std::string alphabet = "{}[]\":,0123456789.-eE nulltruefalse\\u`\n\t@=AKIA\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\xFF";
    std::mt19937_64 rng(42);
    for (int round = 0; round < 6000; ++round) {
        std::string input = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            std::size_t at = rng() % input.size();
            switch (rng() % 3) {
                case 0: input[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: input.erase(at, 1 + rng() % 4); break;
                default: input.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            }
        }
        exercise(input);
    }
}

// Inputs that once stressed a naive approach, kept as regression cases: deep nesting, long
// candidate runs that a backtracking or restart-from-each-candidate search handles in
// quadratic time, and long runs of combining marks before a keyword.
TEST(BadInputTest, LongRuns) {
    const std::size_t n = 1 << 18;
    const std::vector<std::string> inputs = {
        repeat("[", n),
        repeat("{\"a\":", n / 4),
        "[" + repeat("{\"content\":[", n / 8),
        repeat("a", n) + "@",
        repeat("a@", n),
        repeat("a.", n) + "@b",
        "x@" + repeat("a.", n),
        repeat("xpassword=", n / 8),
        repeat("password=", n / 8),
        repeat("token: ", n / 4),
        repeat("\u0301", n / 2) + "token=abcdef",
        "a" + repeat("\u0301", n / 2) + "token=abcdef",
        repeat("eyJaaaaaaaa.", n / 8),
        repeat("-----BEGIN ", n / 8),
        repeat("AKIA", n / 2),
        repeat("sk-", n / 2),
        repeat("ghp_", n / 2),
        repeat("\xF0\x9F", n / 2),
        repeat("`", n),
        "```\n" + repeat("\n", n) + "```",
        repeat(" ", n),
        std::string(n, '\0'),
    };
    for (const std::string& input : inputs) exercise(input);

    // Spot checks on a few of them.
    EXPECT_EQ(SecretScanner::masked(repeat("password=", 4)), "password=" + std::string(SecretScanner::bullets));
    EXPECT_EQ(SecretScanner::masked(repeat("xpassword=", 4)), repeat("xpassword=", 4));
    EXPECT_THROW(decodeClips(repeat("[", n)), DecodingError);
}
