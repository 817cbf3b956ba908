// Tall pictures, which the engines read in bands several at once, come back with every line drawn,
// once, and no other: prose, code, a private key made by ssh-keygen and screenfuls of a C header
// and of a README installed on the system, drawn in the monospace fonts the setup installs, black
// on white and as a terminal shows them.
#include "AI/TextRecognition.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "RunProgram.h"
#include "TestFolder.h"
#include "TextImages.h"

#include <QFile>

#include <gtest/gtest.h>

namespace brevalto {
namespace {

// Lines [first, first + count) of a text file. A line of one sign repeated (a heading's rule of
// `=` or `-`) is left out: the engine reads none, even alone.
QStringList fileLines(const char* path, int first, int count) {
    QStringList lines = textFileLines(QString::fromLatin1(path), first, count);
    lines.removeIf([](const QString& line) {
        const QString trimmed = line.trimmed();
        return trimmed.size() > 1 && trimmed.count(trimmed[0]) == trimmed.size();
    });
    return lines;
}

TEST(TextRecognitionBandsTest, TallPicturesReadInBandsGiveEveryLineOnce) {
    TestFolder folder;
    const QString key = QString::fromStdString((folder / "id_rsa").string());
    runProgram("ssh-keygen", {"-q", "-t", "rsa", "-b", "3072", "-N", "", "-C", "", "-f", key});
    QFile file(key);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "ssh-keygen made no key";
    const QStringList keyLines = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(keyLines.size(), 22);
    // The key cut at the bottom of the picture and at its top.
    const QStringList keyTop = QStringList{"$ cat ~/.ssh/id_rsa"} + keyLines.mid(0, 12);
    const QStringList keyEnd = keyLines.mid(keyLines.size() - 11) + QStringList{"$ ssh-add ~/.ssh/id_rsa"};
    const QStringList prose = {
        "The history keeps the last two hundred items you copied,",
        "text and pictures alike, in a folder of its own on this",
        "computer. Nothing leaves it unless you choose an action",
        "that sends a clip to a service, and even then only that",
        "clip goes. Pinned items stay when older ones are pruned;",
        "the rest are removed after the time set in the settings.",
        "Search looks through the text of every clip and through",
        "the words recognised in screenshots.",
    };
    const QStringList code = {
        "int parse(const char* text, std::size_t length) {",
        "    if (text == nullptr || length == 0) return -1;",
        "    int value = 0;",
        "",
        "    for (std::size_t i = 0; i < length; ++i) {",
        "        const char c = text[i];",
        "        if (c < '0' || c > '9') return -1;",
        "        value = value * 10 + (c - '0');",
        "    }",
        "",
        "    // Values past the limit are refused.",
        "    if (value > kLimit) return -1;",
        "    std::printf(\"parsed %d\\n\", value);",
        "    return value;",
        "}",
        "",
        "int main(int argc, char** argv) {",
        "    return argc > 1 ? parse(argv[1], std::strlen(argv[1])) : 0;",
        "}",
    };

    // Lone braces, which the engine's layout takes for specks; a list whose stars the layout takes
    // for a column of their own.
    const QStringList header = fileLines("/usr/include/math.h", 1060, 80);
    const QStringList readme = fileLines("/usr/share/doc/ccache/README.md", 0, 80);
    ASSERT_GT(header.size(), 60);
    ASSERT_GT(readme.size(), 30);

    const struct {
        const char* name;
        const QStringList& lines;
        const char* family;
        int pixels;
        bool terminal;  // small grey text on black, tightly spaced, which is read enlarged
    } pictures[] = {
        {"prose", prose, "DejaVu Sans Mono", 15, false},    {"prose", prose, "Liberation Mono", 14, false},
        {"code", code, "DejaVu Sans Mono", 15, false},      {"code", code, "Liberation Mono", 14, false},
        {"key, top", keyTop, "DejaVu Sans Mono", 15, false}, {"key, top", keyTop, "Liberation Mono", 14, false},
        {"key, end", keyEnd, "DejaVu Sans Mono", 15, false}, {"key, end", keyEnd, "Liberation Mono", 14, false},
        {"key, top", keyTop, "DejaVu Sans Mono", 11, true},  {"code", code, "DejaVu Sans Mono", 11, true},
        {"header", header, "DejaVu Sans Mono", 15, false},   {"header", header, "Liberation Mono", 14, false},
        {"header", header, "DejaVu Sans Mono", 11, true},    {"readme", readme, "DejaVu Sans Mono", 15, false},
        {"readme", readme, "Liberation Mono", 14, false},    {"readme", readme, "DejaVu Sans Mono", 11, true},
    };
    TesseractTextRecognizer recognizer;
    int extra = 0, lost = 0;
    for (const auto& picture : pictures) {
        const std::string name = std::string(picture.name) + ", " + picture.family + " " +
                                 std::to_string(picture.pixels) + (picture.terminal ? " px terminal" : " px");
        SCOPED_TRACE(name);
        const QFont font = pixelFont(picture.family, picture.pixels);
        const TextImage text =
            renderFittedLines(picture.lines, font, picture.terminal ? 4 : 20, picture.terminal ? 1 : 4);
        const QString file = QString::fromStdString((folder / "picture.png").string());
        ASSERT_TRUE((picture.terminal ? asTerminal(text.image) : text.image).save(file, "PNG"));
        // As the app reads it, in automatic mode.
        const QStringList read = recognizeText(recognizer, QUrl::fromLocalFile(file), "auto", std::nullopt, {})
                                     .text.split('\n');
        ASSERT_GT(read.size(), TesseractTextRecognizer::kBandLines) << "the picture is meant to be read in bands";
        const auto [more, fewer] = lineDifference(read, picture.lines);
        EXPECT_EQ(more, 0) << "lines the picture does not hold";
        EXPECT_EQ(fewer, 0) << "lines of the picture not read";
        if (more + fewer > 0) ADD_FAILURE() << "read:\n" << read.join('\n').toStdString();
        extra += more;
        lost += fewer;
    }
    std::printf("%zu pictures read in bands: %d lines they do not hold, %d of their lines not read\n",
                std::size(pictures), extra, lost);
}

}  // namespace
}  // namespace brevalto
