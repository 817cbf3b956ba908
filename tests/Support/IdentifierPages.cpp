#include "IdentifierPages.h"

#include <QByteArray>

#include <random>
#include <string_view>

namespace brevalto {

std::vector<IdentifierPage> identifierPages(unsigned seed) {
    std::mt19937 rng(seed);
    auto from = [&](std::string_view alphabet, std::size_t n) {
        std::string s;
        while (s.size() < n) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    const std::string_view base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string_view base58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    const std::string_view linkId = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::string_view crypt = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const std::string_view words[] = {"clip", "board", "notch", "scroll", "shot", "ring", "panel", "lens", "glyph"};
    auto word = [&] { return std::string(words[rng() % std::size(words)]); };
    auto number = [&](unsigned below) { return std::to_string(rng() % below); };
    auto uuid = [&] {
        return from("0123456789ABCDEF", 8) + "-" + from("0123456789ABCDEF", 4) + "-" + from("0123456789ABCDEF", 4) + "-" +
               from("0123456789ABCDEF", 4) + "-" + from("0123456789ABCDEF", 12);
    };
    std::vector<IdentifierPage> pages(9);
    pages[0].kind = "module checksums";
    pages[1].kind = "integrity digests";
    pages[2].kind = "shared document links";
    pages[3].kind = "authorized keys";
    pages[4].kind = "content ids";
    pages[5].kind = "payment addresses";
    pages[6].kind = "password hashes";
    pages[7].kind = "UUIDs and digests";
    pages[8].kind = "checksum annotations";
    for (int i = 0; i < 6; ++i) {
        const std::string module = "github.com/" + word() + word() + "/" + word(),
                          version = "v" + number(3) + "." + number(20) + "." + number(10);
        pages[0].lines.push_back(module + " " + version + " h1:" + from(base64, 43) + "=");
        pages[0].lines.push_back(module + " " + version + "/go.mod h1:" + from(base64, 43) + "=");
        pages[1].lines.push_back("      \"integrity\": \"sha512-" + from(base64, 86) + "==\",");
        pages[2].lines.push_back("https://docs.example.com/" + std::string(i % 2 ? "spreadsheets" : "document") + "/d/1" +
                                 from(linkId, 43) + "/edit");
        pages[3].lines.push_back("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI" + from(base64, 43) + " " + word() + "@" + word() + "-" + number(9));
        pages[4].lines.push_back("Qm" + from(base58, 44));
        pages[5].lines.push_back((rng() % 2 ? "1" : "3") + from(base58, 33));
        pages[6].lines.push_back(word() + ":$6$" + from(crypt, 16) + "$" + from(crypt, 86) + ":19" + number(1000) + ":0:99999:7:::");
        pages[7].lines.push_back(uuid() + "  " + from("0123456789abcdef", 40));
    }
    // A deployment's annotations, their digests read with some small letters as capitals.
    for (const char* name : {"config", "values"}) {
        std::string digest = from("0123456789abcdef", 64);
        for (char& c : digest)
            if ((c == 'c' || c == 'e' || c == 'f') && rng() % 2) c = char(c - 'a' + 'A');
        pages[8].lines.push_back(std::string("        checksum/") + name + ": " + digest);
    }
    return pages;
}

std::vector<NamedKeyPage> namedKeyPages(unsigned seed) {
    std::mt19937 rng(seed);
    const std::string_view base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string body, pem = "-----BEGIN PRIVATE KEY-----\n";
    for (int i = 0; i < 6; ++i) {
        std::string line;
        while (line.size() < 64) line += base64[rng() % 64];
        body += line;
        pem += line + "\n";
    }
    pem += "-----END PRIVATE KEY-----\n";
    std::string escaped;
    for (const char c : pem) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    const std::string secret = QByteArray::fromStdString(pem).toBase64().toStdString();
    auto wrapped = [](const std::string& line) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < line.size(); at += 80) lines.push_back(line.substr(at, 80));
        return lines;
    };
    return {
        {".env", {"APP_ENV=production"}, wrapped("SSH_PRIVATE_KEY=" + body), {"# rotate every month"}, body},
        {"cluster secret", {"kind: Secret", "type: kubernetes.io/tls", "data:"}, wrapped("  tls.key: " + secret), {"---"}, secret},
        {"service account", {"{", "  \"type\": \"service_account\","}, wrapped("  \"private_key\": \"" + escaped + "\","),
         {"  \"client_id\": \"1045\"", "}"}, body},
    };
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) (text += line) += '\n';
    return text;
}

}  // namespace brevalto
