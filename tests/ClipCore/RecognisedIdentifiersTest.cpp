// Text read from a picture: pages of ordinary identifiers, whose data mixes capitals, small
// letters and digits as a key's body does, stay visible, alone and on a page that holds a key; a
// key's base64 after a name, wrapped as a terminal wraps a long line, stays masked.
#include "ClipCore/SecretScanner.h"
#include "IdentifierPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace brevalto;

namespace {

const std::string B(SecretScanner::bullets);

std::string randomBase64(std::mt19937& rng, std::size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    while (s.size() < length) s += alphabet[rng() % 64];
    return s;
}

// Whether twelve characters in a row of `data` stand in `text`.
bool anyInClear(const std::string& data, const std::string& text) {
    for (std::size_t at = 0; at + 12 <= data.size(); at += 4)
        if (text.find(data.substr(at, 12)) != std::string::npos) return true;
    return false;
}

}  // namespace

// Each page alone, below a private key found by its markers (the key's lines masked, the page's
// not taken for lines of the key read apart from it), and each page's lines cut to their first
// 50 characters, as a narrow window shows them.
TEST(RecognisedIdentifiersTest, IdentifierPagesStayVisible) {
    std::mt19937 rng(31);
    std::string key = "$ cat ~/.ssh/id_ed25519\n-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (int i = 0; i < 4; ++i) key += randomBase64(rng, 70) + "\n";
    key += "-----END OPENSSH PRIVATE KEY-----\n";
    for (const IdentifierPage& page : identifierPages(97)) {
        SCOPED_TRACE(page.kind);
        const std::string text = joinedLines(page.lines);
        EXPECT_EQ(SecretScanner::masked(text, TextOrigin::recognised), text);
        EXPECT_EQ(SecretScanner::masked(key + text, TextOrigin::recognised), "$ cat ~/.ssh/id_ed25519\n" + B + "\n" + text);
        std::vector<std::string> cut;
        for (const std::string& line : page.lines) cut.push_back(line.substr(0, 50));
        const std::string narrow = joinedLines(cut);
        EXPECT_EQ(SecretScanner::masked(narrow, TextOrigin::recognised), narrow);
    }
}

// Identifier lines as the recognizer read them at 13 and 16 px: a link's scheme read apart from
// its host, blanks inside the document's id; a UUID's dashes with blanks beside them.
TEST(RecognisedIdentifiersTest, IdentifiersAsRecognitionReadsThemStayVisible) {
    const std::string pages[] = {
        "https: //docs.example.com/spreadsheet s/d/1rj5J3PxiynYNaFQ5KcFbd1 6aAlonxBt gbDF 9AEeVaYz/edit\n"
        "https: //docs.example.com/document /d/1HF spk jP6SUX56_K09u75xs 9XobvHdqCgUrf2cDJIV6y2/edit\n"
        "https: //docs.example.com/spreadsheet s/d/1AuBx7017 jeW5gf 7DRSJGwwaWovdgsX1T8r74n_B5Vpd/edit\n",
        "F6EDFC61 - FB98 - 66E3 - FA6D -57365732019B b003f12eac51bb3851f8a6a8ad25101781983c16\n"
        "0A51C7E2 - 9D04 - 4B7F - 8E21 - C3D5A90B6F14 9c4aE51d07b3f82a6e9d0c5b41f7a3e8d2c6b9f0\n"
        "D3B8F1A0 - 27C6 - 4E95 - B0D4 - 5F1E8A3C7D29 e1f0a9b8c7d6E5f4a3b2c1d0e9f8a7b6c5d4e3f2\n",
    };
    for (const std::string& page : pages) EXPECT_EQ(SecretScanner::masked(page, TextOrigin::recognised), page);
}

// A key's base64 after its name (an environment file's variable, a cluster secret, a service
// account's JSON), wrapped as a terminal wraps a long line: none of the key's data in clear, the
// lines around it kept.
TEST(RecognisedIdentifiersTest, KeysAfterANameStayMasked) {
    for (const NamedKeyPage& page : namedKeyPages(43)) {
        SCOPED_TRACE(page.kind);
        const std::string before = joinedLines(page.before), after = joinedLines(page.after);
        const std::string masked = SecretScanner::masked(before + joinedLines(page.keyLines) + after, TextOrigin::recognised);
        SCOPED_TRACE(masked);
        EXPECT_FALSE(anyInClear(page.data, masked));
        EXPECT_TRUE(masked.starts_with(before));
        EXPECT_TRUE(masked.ends_with(after));
    }
}

// Lines from the middle of a key drawn at 9 px, no marker in view, as the recognizer read them:
// blanks inside and capitals for small letters, none a body line alone. Three full lines in a row
// are a key's, and so are two body lines with a line like a key's between them.
TEST(RecognisedIdentifiersTest, KeyLinesReadAtASmallSizeAreMasked) {
    const std::string cases[][2] = {
        {"$ sed -n 3,12p ~/.ssh/ed25519\n",
         "QyNTUXOQAAACDDImAWIYSoxESBt b/ms 1 aARXhj ZUw600u11HOr EysvawAAAljeB86b3vPO\n"
         "MWAMATZC2gTtZWQYNTUXOQAAACDD JaAw1Y80xESBt b/ms 1aARXhj ZUw600ul11HOrEysvaw\n"
         "AAAEDQJ1SV1LFTT+4prcp/dsUQEXNQBHVZ8Sj 8VEBNVF J OVOBMNYDAh j yj ETKGiv+ayVoBF"},
        {"$ sed -n 3,12p ~/.ssh/ed25519-encrypted\n",
         "NIWBS/tQ/KGGTEAAAAEAAMAAEAMMAZAMAACINZAC11ZDT ANTESAAAAICRQamSLPZc6 jrUx\n"
         "MYZ3ZKXIFXurkwiW/ITAAUNFMONGhAAAAOG+ZrVRYMN/m1 JOMCICNZSsxxiDdRa+pJSAQAGUS\n"
         "68SYtMVWrVFKAS1GUj /1KA0fb37 f pypqpoPj QubmpOFgTESSS6gbebuk2EF p1Dbm2Kwzd33\n"
         "94ni+mxLxT/WLjeP+ZZ194v26B1NACUWDBK7RK27PinlLI4esFg6FSvc/1xPYLIVE3Zfxw"},
        // Three lines only, the middle one with a stray character: like a key's between two body lines.
        {"$ sed -n 3,12p ~/.ssh/ed25519\n",
         "QYNTUXOQAAACDWWwt CIVEGHgzmiNm6G7 Jc+hUhp/SCvKjMR+1CcgfvucSQAAAIhIii61SIou\n"
         "PQAAAATZC2gtZWOYNTUXOQAAACDHWtc JVEGHgzmNm6G7 Jc+hUhp/SCVKj}MR+1Ccg fyvucsg\n"
         "AAAEDUBFRNOMVpFcBphqL JS6x1tFdGzLVyz3BHB9zG+UOghdZalwlUToeDOY2bobs1z6FS"},
    };
    for (const auto& [prompt, lines] : cases) EXPECT_EQ(SecretScanner::masked(prompt + lines, TextOrigin::recognised), prompt + B);
}

// A key's line read with one to three blanks at random places may look like a payment address, a
// content id or a path of two words: between two lines of the key it stays the key's, so a cut of
// five lines with no marker in view is masked whole; a page of such identifiers alone stays visible.
TEST(RecognisedIdentifiersTest, KeyLinesReadWithBlanksStayInTheirRun) {
    std::mt19937 rng(1031);
    std::size_t inClear = 0;
    for (int round = 0; round < 10000; ++round) {
        std::vector<std::string> lines;
        for (int i = 0; i < 5; ++i) lines.push_back(randomBase64(rng, 64));
        std::string& read = lines[1 + rng() % 3];
        for (std::size_t blanks = 1 + rng() % 3; blanks > 0; --blanks) read.insert(1 + rng() % (read.size() - 2), " ");
        const std::string text = "$ sed -n 4,8p key.pem\n" + joinedLines(lines) + "$ ";
        const std::string masked = SecretScanner::masked(text, TextOrigin::recognised);
        if (std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return anyInClear(line, masked); })) {
            ADD_FAILURE() << text << "\n" << masked;
            if (++inClear == 5) break;
        }
    }
}
