// Text read from a picture: pages of ordinary identifiers, whose data mixes capitals, small
// letters and digits as a key's body does, stay visible, alone and on a page that holds a key; a
// key's base64 after a name, wrapped as a terminal wraps a long line, stays masked.
#include "ClipCore/SecretScanner.h"
#include "IdentifierPages.h"

#include <QByteArray>

#include <gtest/gtest.h>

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

// A long line as a terminal of 80 columns shows it.
std::string wrapped(const std::string& line) {
    std::string text;
    for (std::size_t at = 0; at < line.size(); at += 80) text += line.substr(at, 80) + "\n";
    return text;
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

// A key's base64 after its name in an environment file, a cluster's secret (base64 of the whole
// PEM text) and a service account's JSON (the PEM text on one line, its line feeds written as
// "\n"): none of the key's data in clear, the lines around it kept.
TEST(RecognisedIdentifiersTest, KeysAfterANameStayMasked) {
    std::mt19937 rng(43);
    std::string body, pem = "-----BEGIN PRIVATE KEY-----\n";
    for (int i = 0; i < 6; ++i) {
        const std::string line = randomBase64(rng, 64);
        body += line;
        pem += line + "\n";
    }
    pem += "-----END PRIVATE KEY-----\n";
    std::string escaped;
    for (const char c : pem) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    const std::string secret = QByteArray::fromStdString(pem).toBase64().toStdString();
    const struct {
        const char* name;
        std::string before, named, after, data;
    } cases[] = {
        {".env", "APP_ENV=production\n", "SSH_PRIVATE_KEY=" + body, "# rotate every month\n", body},
        {"cluster secret", "kind: Secret\ntype: kubernetes.io/tls\ndata:\n", "  tls.key: " + secret, "---\n", secret},
        {"service account", "{\n  \"type\": \"service_account\",\n", "  \"private_key\": \"" + escaped + "\",",
         "  \"client_id\": \"1045\"\n}\n", body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string masked = SecretScanner::masked(c.before + wrapped(c.named) + c.after, TextOrigin::recognised);
        SCOPED_TRACE(masked);
        EXPECT_FALSE(anyInClear(c.data, masked));
        EXPECT_TRUE(masked.starts_with(c.before));
        EXPECT_TRUE(masked.ends_with(c.after));
    }
}
