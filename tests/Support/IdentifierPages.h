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

// The lines joined by line feeds, one after the last.
std::string joinedLines(const std::vector<std::string>& lines);

}  // namespace brevalto
