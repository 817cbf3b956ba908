// Automatic mode reads each writing with its own language: pictures of Latin text (a C header,
// light on dark too) in the monospace fonts the setup installs come back without a Han or kana
// character and with every line in the order it stands; Japanese and Vietnamese lines, alone or
// among English ones, come back in their own writing.
#include "AI/TextRecognition.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "TestFolder.h"
#include "TextImages.h"

#include <gtest/gtest.h>

namespace brevalto {
namespace {

class TextRecognitionLanguagesTest : public ::testing::Test {
protected:
    // The lines read in automatic mode from `lines` drawn in `font`, as a terminal shows them when
    // `dark`.
    QStringList readDrawn(const QStringList& lines, const QFont& font, bool dark) {
        const TextImage text = renderFittedLines(lines, font);
        const QString file = QString::fromStdString((folder / "picture.png").string());
        EXPECT_TRUE((dark ? asTerminal(text.image) : text.image).save(file, "PNG"));
        return recognizeText(recognizer, QUrl::fromLocalFile(file), "auto", std::nullopt, {}).text.split('\n');
    }

    TestFolder folder;
    TesseractTextRecognizer recognizer;
};

TEST_F(TextRecognitionLanguagesTest, LatinPicturesHoldNoJapaneseAndEveryLineInOrder) {
    // A licence comment closed by " */", a comment of stars on its own lines and the include
    // guards as the picture's last lines: signs that Japanese models read as kana.
    QStringList header = textFileLines("/usr/include/stdio.h", 0, 24);
    header.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    ASSERT_GT(header.size(), 18);
    ASSERT_TRUE(header.back().startsWith("#define")) << header.back().toStdString();
    const struct {
        const char* family;
        int pixels;
    } fonts[] = {{"DejaVu Sans Mono", 12}, {"DejaVu Sans Mono", 14}, {"Liberation Mono", 10},
                 {"Liberation Mono", 16},  {"Nimbus Mono PS", 20},   {"Nimbus Mono PS", 24}};
    int japanese = 0, lost = 0;
    for (const auto& font : fonts) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(font.family) + " " + std::to_string(font.pixels) + (dark ? " px, dark" : " px"));
            const QStringList read = readDrawn(header, pixelFont(font.family, font.pixels), dark);
            const std::string shown = "read:\n" + read.join('\n').toStdString();
            EXPECT_EQ(hanAndKanaCharacters(read.join('\n')), 0) << shown;
            // Lines read in another order count as lines not read.
            EXPECT_EQ(lineDifference(read, header).second, 0) << shown;
            japanese += hanAndKanaCharacters(read.join('\n'));
            lost += lineDifference(read, header).second;
        }
    }
    std::printf("%zu Latin pictures: %d Japanese characters, %d lines lost or out of order\n", 2 * std::size(fonts),
                japanese, lost);
}

TEST_F(TextRecognitionLanguagesTest, JapaneseVietnameseAndMixedPicturesReadInTheirWritings) {
    const QStringList japanese = {QStringLiteral("東京都の天気は晴れです。"), QStringLiteral("明日は雨が降るでしょう。"),
                                  QStringLiteral("設定を保存するにはボタンを押してください。")};
    const QStringList vietnamese = {QStringLiteral("Tôi là người Việt Nam và tôi yêu quê hương."),
                                    QStringLiteral("Hôm nay trời đẹp, chúng ta đi chơi nhé."),
                                    QStringLiteral("Tệp này đang được một chương trình khác sử dụng.")};
    const QStringList english = {QStringLiteral("int main(int argc, char** argv) {"),
                                 QStringLiteral("    return parse(argv[1]); // -----"), QStringLiteral("}")};
    // Japanese lines between lines of code, which stay free of Japanese signs.
    const QStringList mixed = english.mid(0, 2) + japanese.mid(0, 2) + english.mid(2);
    const struct {
        const char* name;
        const QStringList& lines;
        const char* family;
        int pixels;
    } pictures[] = {
        {"Japanese", japanese, "Noto Sans CJK JP", 16},  {"Japanese", japanese, "Noto Sans Mono CJK JP", 22},
        {"Vietnamese", vietnamese, "DejaVu Sans", 14},   {"Vietnamese", vietnamese, "DejaVu Sans Mono", 18},
        {"mixed", mixed, "Noto Sans Mono CJK JP", 16},
    };
    for (const auto& picture : pictures) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(picture.name) + ", " + picture.family + (dark ? ", dark" : ""));
            const QStringList read = readDrawn(picture.lines, pixelFont(picture.family, picture.pixels), dark);
            ASSERT_EQ(read.size(), picture.lines.size()) << read.join('\n').toStdString();
            for (int i = 0; i < read.size(); ++i) {
                const QString drawn = picture.lines[i];
                // Japanese is read without spaces between words.
                const bool unspaced = hanAndKanaCharacters(drawn) > 0;
                const QString line = unspaced ? QString(read[i]).remove(' ') : read[i];
                EXPECT_LE(editDistance(line.simplified(), drawn.simplified()), 1) << read[i].toStdString();
                if (!unspaced) {
                    EXPECT_EQ(hanAndKanaCharacters(read[i]), 0) << read[i].toStdString();
                }
            }
        }
    }
}

}  // namespace
}  // namespace brevalto
