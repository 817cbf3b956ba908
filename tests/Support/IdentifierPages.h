#pragma once

#include <string>
#include <vector>

namespace brevalto {

// Pages of ordinary identifiers made at test time from a seed, as a screen shows them: a module
// checksum file, a lock file's integrity lines, links to shared documents, authorized public keys
// with their owners, content ids, payment addresses, password hashes, upper-case UUIDs beside
// hexadecimal digests, and a deployment's checksum annotations. Their data mixes capitals, small
// letters and digits as a key's body does.
struct IdentifierPage {
    std::string kind;
    std::vector<std::string> lines;
};

std::vector<IdentifierPage> identifierPages(unsigned seed);

// A private key's base64 after its name, a long line wrapped as a terminal of 80 columns wraps
// it, between ordinary lines: an environment file's variable, a cluster secret's "tls.key" (the
// base64 of the whole PEM text) and a service account's "private_key" in JSON (the PEM text on
// one line, its line feeds written as "\n"). The key's body is random base64 from the seed.
struct NamedKeyPage {
    std::string kind;
    std::vector<std::string> before, keyLines, after;
    std::string data;  // the key's base64 after its name (the body's, in JSON)
};

std::vector<NamedKeyPage> namedKeyPages(unsigned seed);

// The lines joined by line feeds, one after the last.
std::string joinedLines(const std::vector<std::string>& lines);

}  // namespace brevalto
