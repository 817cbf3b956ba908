#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace brevalto {

// Private keys made at test time by ssh-keygen and openssl (none is ever kept), and pictures of
// them as a screen shows them: cut at the bottom (a prompt, the header and the first lines), at
// the top (the last lines, the footer and a prompt) or at both ends (a prompt and lines from the
// middle, no marker in view), drawn in a monospace font, saved as a PNG, a
// JPEG of quality 70 or a copy at twice the size, with an editor's line numbers or light on dark.
struct KeyFile {
    std::string name;
    QStringList lines;  // the PEM lines, header and footer too
};

// The eleven kinds of key, each made anew in `folder`; fails the running test on a generator's
// failure and leaves that key out.
std::vector<KeyFile> generateKeys(const std::filesystem::path& folder);

enum class KeyCut { bottom, top, both };
enum class PictureCopy { png, jpeg70, twice };

struct KeyPictureStyle {
    QString family;
    int pixels = 14;
    PictureCopy copy = PictureCopy::png;
    bool lineNumbers = false;
    bool lightOnDark = false;
};

struct KeyPicture {
    QImage image;
    QStringList keyLines;  // the key's lines the picture shows, without line numbers
    std::string prompt;    // an ordinary line beside the key, as drawn
};

KeyPicture drawKeyPicture(const KeyFile& key, KeyCut cut, const KeyPictureStyle& style);

// The fixed-pitch font families installed for Latin text.
QStringList monospaceFamilies();

// How many of `keyLines` stand in `text` in clear: a run of eight of a line's characters.
int linesInClear(const QStringList& keyLines, const std::string& text);

// A name for the picture in a test's trace.
std::string describe(const KeyFile& key, KeyCut cut, const KeyPictureStyle& style);

}  // namespace brevalto
