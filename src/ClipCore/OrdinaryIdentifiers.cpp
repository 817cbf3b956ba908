#include "ClipCore/OrdinaryIdentifiers.h"

#include "ClipCore/KeyLines.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace brevalto {

namespace {

bool isSmall(char c) { return keylines::classOf(c) == keylines::small; }
bool isCapital(char c) { return keylines::classOf(c) == keylines::capital; }
bool isDigit(char c) { return keylines::classOf(c) == keylines::digit; }
bool isLetter(char c) { return isSmall(c) || isCapital(c); }
bool isAlphanumeric(char c) { return isLetter(c) || isDigit(c); }

// An address's parts: short, as user and host names are; a key's line is one long field.
constexpr std::size_t kLongestUser = 32;
constexpr std::size_t kLongestHost = 64;
// Content ids of 46 characters starting "Qm"; payment addresses of 26 to 35 starting '1' or '3'.
constexpr std::size_t kContentIdLength = 46;
constexpr std::size_t kShortestPaymentAddress = 26;
constexpr std::size_t kLongestPaymentAddress = 35;
// The most fields of a line whose weaker marks count (see carriedBy).
constexpr std::size_t kMostFieldsForWeakMarks = 3;

// The field without the quotes, brackets and punctuation around it.
std::string_view stripped(std::string_view field) {
    constexpr std::string_view before = "\"'`([{<", after = "\"'`)]}>,;";
    while (!field.empty() && before.find(field.front()) != std::string_view::npos) field.remove_prefix(1);
    while (!field.empty() && after.find(field.back()) != std::string_view::npos) field.remove_suffix(1);
    return field;
}

// `text` starts with `prefix`, where recognition may read a '1' as 'l', 'I' or '|'.
bool startsAsRead(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if (prefix[i] == '1' ? (c != '1' && c != 'l' && c != 'I' && c != '|') : c != prefix[i]) return false;
    }
    return true;
}

// "https://", "ipfs://", "www.".
bool hasUrl(std::string_view f) {
    const std::size_t scheme = f.find("://");
    if (scheme != std::string_view::npos) {
        std::size_t letters = 0;
        while (letters < scheme && isLetter(f[scheme - letters - 1])) ++letters;
        if (letters >= 2) return true;
    }
    return f.starts_with("www.") && f.size() > 4 && isLetter(f[4]);
}

bool isSegmentCharacter(char c) { return isAlphanumeric(c) || c == '.' || c == '_' || c == '-' || c == '~'; }

// A path's segment made of words: small letters, digits and '.', '_', '-', a capital only before
// two small letters ("MyProject"), at least half the letters in words of kLeastWordSmalls small
// letters (a capital before them counted in). Whether it holds a word goes to `word`.
bool isWordSegment(std::string_view segment, bool& word) {
    if (segment.empty()) return false;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        const char c = segment[i];
        if (!isSegmentCharacter(c)) return false;
        if (isCapital(c) && (i + 2 >= segment.size() || !isSmall(segment[i + 1]) || !isSmall(segment[i + 2]))) return false;
    }
    const keylines::Mix mix = keylines::mixOf(segment);
    word = mix.inWords > 0;
    return mix.inWords * 2 >= mix.letters;
}

// A host name: labels of letters, digits and '-' joined by dots, the last of letters alone.
bool isHostName(std::string_view s) {
    const std::size_t dot = s.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || s.size() - dot < 3) return false;
    return std::all_of(s.begin() + dot + 1, s.end(), isLetter) &&
           std::all_of(s.begin(), s.end(), [](char c) { return isAlphanumeric(c) || c == '.' || c == '-'; });
}

enum class Path { none, weak, strong };

// A path of words at the field's start: two segments of words or more, each ending at a '/' or
// where the path does ("checksum/config:", "/usr/share/doc"), weak; with a host name or three
// words, whatever data follows them ("github.com/owner/<hash>", "docs.example.com/document/d/<id>"),
// strong. A key's line has a word of three small letters in some segments, seldom two, and
// hardly ever three words or a host name before its data.
Path pathOf(std::string_view f) {
    if (f.starts_with("~/")) f.remove_prefix(2);
    // A link's host after its scheme, read apart from it ("https: //docs.example.com/...").
    else if (f.starts_with("//")) f.remove_prefix(2);
    else if (f.starts_with('/')) f.remove_prefix(1);
    std::size_t words = 0;
    bool host = false;
    for (std::size_t at = 0;;) {
        std::size_t end = at;
        while (end < f.size() && isSegmentCharacter(f[end])) ++end;
        const bool ended = end == f.size() || f[end] == '/' || f[end] == ':' || f[end] == '@' || f[end] == '?' ||
                           f[end] == '#' || f[end] == '=';
        const std::string_view segment = f.substr(at, end - at);
        bool word = false;
        const bool strong = words >= 3 || (words >= 2 && host);
        if (!ended || !isWordSegment(segment, word)) return strong ? Path::strong : Path::none;
        words += word;
        host = host || (at == 0 && isHostName(segment));
        if (end == f.size() || f[end] != '/') {
            if (words >= 3 || (words >= 2 && host)) return Path::strong;
            return words >= 2 ? Path::weak : Path::none;
        }
        at = end + 1;
    }
}

// "user@host" as a public key's comment ends its line: a user name in small letters, a host name
// of words ("build-01", "MacBook-Pro.local"), both short.
bool isAddress(std::string_view f) {
    const std::size_t at = f.find('@');
    if (at < 2 || at == std::string_view::npos || at > kLongestUser) return false;
    const std::string_view user = f.substr(0, at), host = f.substr(at + 1);
    if (host.size() < 3 || host.size() > kLongestHost || !isLetter(host.front()) || !isSmall(user.front())) return false;
    bool word = false;
    return std::all_of(user.begin(), user.end(), [](char c) { return isSmall(c) || isDigit(c) || c == '.' || c == '_' || c == '-'; }) &&
           std::all_of(host.begin(), host.end(), [](char c) { return isAlphanumeric(c) || c == '.' || c == '-'; }) &&
           isWordSegment(host, word) && word;
}

// A public key's type, a digest's algorithm or a module checksum's version before the data, at
// the field's start or after a name's ':' or '='; a password hash's scheme between '$' signs.
bool hasPublicPrefix(std::string_view f) {
    static constexpr std::array<std::string_view, 12> prefixes = {
        "ssh-", "ecdsa-sha2-", "sk-ssh-", "sk-ecdsa-", "sha1-", "sha256-", "sha384-", "sha512-",
        "sha256:", "sha512:", "h1:", "md5:"};
    for (std::size_t at = 0; at < f.size(); ++at) {
        if (at > 0 && f[at - 1] != ':' && f[at - 1] != '=' && f[at - 1] != '"') continue;
        const std::string_view rest = f.substr(at);
        for (const std::string_view prefix : prefixes) {
            if (startsAsRead(rest, prefix) && rest.size() > prefix.size() && isAlphanumeric(rest[prefix.size()])) return true;
        }
    }
    // Password hashes: "$1$", "$2b$", "$5$", "$6$", "$y$", "$argon2id$" and the like.
    static constexpr std::array<std::string_view, 12> schemes = {
        "$1$", "$2a$", "$2b$", "$2y$", "$5$", "$6$", "$7$", "$y$", "$gy$", "$argon2i$", "$argon2d$", "$argon2id$"};
    for (std::size_t dollar = f.find('$'); dollar != std::string_view::npos; dollar = f.find('$', dollar + 1)) {
        const std::string_view rest = f.substr(dollar);
        for (const std::string_view scheme : schemes)
            if (rest.size() > scheme.size() && rest.starts_with(scheme)) return true;
    }
    return false;
}

// A version: "v1.8.4", "v0.0.0-2021...", "2.4.1".
bool hasVersion(std::string_view f) {
    const bool v = f.starts_with('v');
    std::size_t at = v, parts = 0;
    while (at < f.size() && isDigit(f[at])) {
        while (at < f.size() && isDigit(f[at])) ++at;
        ++parts;
        if (at + 1 < f.size() && f[at] == '.' && isDigit(f[at + 1])) ++at;
        else break;
    }
    return parts >= 3 || (v && parts >= 2 && (at == f.size() || !isAlphanumeric(f[at])));
}

bool isHexOrZeroRead(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'O' || c == 'o'; }

// A UUID: hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by dashes, a zero read as 'O'
// counted as a digit; in the line without the blanks read beside its dashes.
bool hasUuid(std::string_view f) {
    static constexpr std::array<std::size_t, 5> groups = {8, 4, 4, 4, 12};
    for (std::size_t start = 0; start + 36 <= f.size(); ++start) {
        if (start > 0 && isHexOrZeroRead(f[start - 1])) continue;
        std::size_t at = start, group = 0;
        for (; group < groups.size(); ++group) {
            std::size_t n = 0;
            while (at < f.size() && isHexOrZeroRead(f[at])) ++at, ++n;
            if (n != groups[group]) break;
            if (group + 1 < groups.size()) {
                if (at >= f.size() || f[at] != '-') break;
                ++at;
            }
        }
        if (group == groups.size()) return true;
    }
    return false;
}

bool isBase58(char c) { return isAlphanumeric(c) && c != '0' && c != 'O' && c != 'I' && c != 'l'; }

// A content id ("Qm" and 44 more) or a payment address ('1' or '3' and 25 to 34 more) in the
// base58 alphabet.
bool isBase58Id(std::string_view f) {
    if (f.empty() || !std::all_of(f.begin(), f.end(), isBase58)) return false;
    return (f.starts_with("Qm") && f.size() == kContentIdLength) ||
           ((f.front() == '1' || f.front() == '3') && f.size() >= kShortestPaymentAddress && f.size() <= kLongestPaymentAddress);
}

}  // namespace

OrdinaryIdentifiers::Mark OrdinaryIdentifiers::markOf(std::string_view line) {
    if (line.find('-') != std::string_view::npos) {
        // The line without the blanks beside its dashes.
        std::string joined;
        std::size_t blanks = 0;
        bool afterDash = false;
        for (const char c : line) {
            if (c == ' ' || c == '\t') {
                blanks += !afterDash;
                continue;
            }
            if (c != '-') joined.append(blanks, ' ');
            blanks = 0;
            joined += c;
            afterDash = c == '-';
        }
        if (hasUuid(joined)) return Mark::strong;
    }
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at < line.size();) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        const std::string_view field = stripped(line.substr(at, end - at));
        at = end;
        if (!field.empty()) fields.push_back(field);
    }
    // A link, a public prefix, a UUID and a path with a host or three words are marks enough in any
    // line. A path of two words, a version and an address only in a line of few fields, an id in a
    // line of two: a key's line read with blanks inside is many fields of data, some like one.
    const bool few = fields.size() <= kMostFieldsForWeakMarks;
    Mark mark = few && !fields.empty() && isAddress(fields.back()) ? Mark::weak : Mark::none;
    for (const std::string_view field : fields) {
        const Path path = pathOf(field);
        if (hasUrl(field) || hasPublicPrefix(field) || path == Path::strong) return Mark::strong;
        if ((few && (path == Path::weak || hasVersion(field))) || (fields.size() <= 2 && isBase58Id(field))) mark = Mark::weak;
    }
    return mark;
}

}  // namespace brevalto
