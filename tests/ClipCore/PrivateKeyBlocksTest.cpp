#include "ClipCore/SecretScanner.h"

#include "SecretScannerReference.h"
#include "ClipCore/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace brevalto;
using namespace brevalto::testing;

// Private keys as ssh-keygen and openssl write them, whole, cut, pasted indented or with CRLF
// line ends: the whole block goes; public keys and certificates stay.
TEST(PrivateKeyBlocksTest, PrivateKeyBlocks) {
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
TEST(PrivateKeyBlocksTest, TypedTextKeepsTheStrictRules) {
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
TEST(PrivateKeyBlocksTest, PrivateKeysWithoutTheirOwnLines) {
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

// A card title or preview is read from the start of a long text, and is exactly the start of the
// whole text's mask, also where a key runs across the bytes it is first read from.
TEST(PrivateKeyBlocksTest, PrefixesAreThoseOfTheWholeMask) {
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
