#pragma once

#include <string_view>

namespace brevalto {

// Lines of ordinary identifiers that mix capitals, small letters and digits as a key's body does:
// a module's checksum after its path and version, a package's integrity digest, links to shared
// documents, public keys with their owner's address, password hashes, content ids and payment
// addresses, upper-case UUIDs beside hexadecimal digests. Each carries what a key's body line
// never holds, whatever recognition misreads in it: a URL, a path of words, an address
// ("user@host"), a version, a UUID, a content id or payment address on a line of its own, or a
// public prefix before its data ("ssh-ed25519", "sha512-", "h1:", "$6$"). Each blank-separated
// field of the line is judged alone, the weaker marks only on a line of few fields (a key's line
// read with blanks inside is many): time linear in the line.
class OrdinaryIdentifiers {
public:
    OrdinaryIdentifiers() = delete;

    // The mark a line content carries: a strong one whatever the line (a URL, a public prefix, a
    // UUID, a path with a host name or three words), a weak one that counts only on a line of few
    // fields (a path of two words, a version, an address, a content id or payment address), or none.
    enum class Mark { none, weak, strong };
    static Mark markOf(std::string_view line);

    // Whether the line content carries the mark of an ordinary identifier.
    static bool carriedBy(std::string_view line) { return markOf(line) != Mark::none; }
};

}  // namespace brevalto
