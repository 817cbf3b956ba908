#pragma once

#include <string>
#include <vector>

namespace brevalto {

// Private keys as text recognition reads them from a picture, which typed text's rules leave in
// clear: the header's dashes read as long vowel marks, and a key with no marker in view, found by
// its run of body lines alone. The line after each key is an ordinary one and stays.
struct MisreadKey {
    const char* name;
    std::vector<std::string> lines;  // the key's lines, then the ordinary line

    // The lines as one text, a line feed between each two.
    std::string text() const {
        std::string joined;
        for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
        return joined;
    }
};

inline std::vector<MisreadKey> misreadKeys() {
    const std::string a = "Tq9vR2mXwL4bN8zK1pJ6hF3sD0gY7cV5aE2uW9iO4rQ8tB1nM6xZ3kL0jH5yG7fC";
    const std::string b = "P2dS8wA4eR6tY0uI3oQ9lK5jH1gF7zX2cV8bN4mL6kJ0hG3fD9sA5qW1eR7tY2uI";
    const std::string c = "n7Bv3Cx9Zl1Kj5Hg8Fd2Sa6Qw0Er4Ty7Ui3Op9Lk1Jh5Gf8Ds2Az6Xc0Vb4Nm7Qw1";
    const std::string last = "Zx4Cv8Bn2Ml6Kj0Hg3Fd7Sa1Qw5Er9Ty==";
    return {
        {"header read with long vowel marks",
         {"\u30FC\u30FC\u30FC\u30FC\u30FCBEGIN PRIVATE KEY\u30FC\u30FC\u30FC\u30FC\u30FC", a, b, "Back up the server"}},
        {"body lines only", {a, b, c, last, "Back up the server"}},
    };
}

}  // namespace brevalto
