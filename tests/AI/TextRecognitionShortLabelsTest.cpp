// Automatic mode reads every installed language, however short the text: a button's word or two,
// a date, a price, in the fonts the setup installs, come back in their own writing and with their
// marks; a row cut by the picture's edge and a page of Latin text come back without a sign of
// another writing.
#include "AI/TextRecognition.h"
#include "Platform/Linux/TesseractLineInk.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "TestFolder.h"
#include "TextImages.h"

#include <gtest/gtest.h>

namespace brevalto {
namespace {

// Han, kana and Hangul: the signs of the writings of Chinese, Japanese and Korean.
int cjkCharacters(const QString& text) {
    int count = 0;
    for (const char32_t c : text.toUcs4()) {
        const QChar::Script script = QChar::script(c);
        count += script == QChar::Script_Han || script == QChar::Script_Hiragana ||
                 script == QChar::Script_Katakana || script == QChar::Script_Hangul;
    }
    return count;
}

class TextRecognitionShortLabelsTest : public ::testing::Test {
protected:
    OCRResult readAutomatically(const QImage& image) {
        const QString file = QString::fromStdString((folder / "picture.png").string());
        EXPECT_TRUE(image.save(file, "PNG"));
        return recognizeText(recognizer, QUrl::fromLocalFile(file), "auto", std::nullopt, {});
    }

    TestFolder folder;
    TesseractTextRecognizer recognizer;
};

TEST_F(TextRecognitionShortLabelsTest, ShortLabelsOfEveryLanguageReadInTheirWriting) {
    const struct {
        QString label;
        const char* family;
        int pixels;
    } labels[] = {
        // Japanese words of two signs, one of kana, a date and a line of a news list.
        {QStringLiteral("保存"), "Noto Sans CJK JP", 14},
        {QStringLiteral("はい"), "Noto Sans CJK JP", 14},
        {QStringLiteral("編集"), "Noto Sans CJK JP", 14},
        {QStringLiteral("2024年5月"), "Noto Sans CJK JP", 22},
        {QStringLiteral("2026年12月13日 10:30 配信"), "Noto Sans CJK JP", 14},
        // Vietnamese, French and German words with their marks.
        {QStringLiteral("Cài đặt"), "DejaVu Sans", 14},
        {QStringLiteral("Đồng ý"), "Liberation Sans", 22},
        {QStringLiteral("Paramètres"), "DejaVu Sans", 14},
        {QStringLiteral("à jour"), "Liberation Sans", 22},
        {QStringLiteral("Schließen"), "DejaVu Sans", 14},
        // A Korean line and Simplified Chinese of characters Japanese does not use.
        {QStringLiteral("파일 열기"), "Noto Sans CJK KR", 14},
        {QStringLiteral("这个问题"), "Noto Sans CJK SC", 14},
        {QStringLiteral("关闭窗口"), "Noto Sans CJK SC", 22},
        // English stays English.
        {QStringLiteral("Open file"), "DejaVu Sans", 14},
    };
    for (const auto& label : labels) {
        SCOPED_TRACE(label.label.toStdString() + ", " + label.family + " " + std::to_string(label.pixels) + " px");
        const TextImage text = renderFittedLines({label.label}, pixelFont(label.family, label.pixels), 8);
        const OCRResult result = readAutomatically(text.image);
        // Chinese, Japanese and Korean come back with blanks of their own between words.
        const bool cjk = cjkCharacters(label.label) > 0;
        const auto plain = [cjk](QString s) { return cjk ? s.remove(' ') : s.simplified(); };
        EXPECT_EQ(plain(result.text).toStdString(), plain(label.label).toStdString());
        EXPECT_EQ(result.uncertainLines, 0);
    }
}

// Lines that show marks are read again by every language of their alphabet; the dot of an i whose
// serif joins the r before it, or whose stem joins the taller t before it, is none, where an accent
// over the stem of an a and umlauts over a u are.
TEST(TextRecognitionMarks, AccentsShowAndTheDotsOfSerifLettersDoNot) {
    const struct {
        QString line;
        const char* family;
        int pixels;
        bool marks;
        bool alsoDark = true;
    } lines[] = {
        {QStringLiteral("To protect your rights, we distribute it"), "Liberation Serif", 12, false},
        {QStringLiteral("To protect your rights, we distribute it"), "Liberation Serif", 16, false},
        {QStringLiteral("gratis or for a fee, the recipients"), "Liberation Serif", 16, false},
        {QStringLiteral("Thoát"), "DejaVu Sans", 16, true},
        {QStringLiteral("Bắt đầu"), "DejaVu Sans", 16, true},
        {QStringLiteral("Élise a déjà écrit"), "Liberation Serif", 16, true},
        {QStringLiteral("Für weitere Grüße"), "Liberation Serif", 22, true},
        {QStringLiteral("Thoát"), "DejaVu Sans", 22, true},
    };
    for (const auto& line : lines) {
        for (const bool dark : {false, true}) {
            if (dark && !line.alsoDark) continue;
            SCOPED_TRACE(line.line.toStdString() + ", " + std::to_string(line.pixels) + " px" + (dark ? ", dark" : ""));
            const TextImage text = renderFittedLines({line.line}, pixelFont(line.family, line.pixels), 8);
            const QImage grey = (dark ? asTerminal(text.image) : text.image).convertToFormat(QImage::Format_Grayscale8);
            EXPECT_EQ(ocr::showsMarks(grey, text.lineRects.front()), line.marks);
        }
    }
}

TEST_F(TextRecognitionShortLabelsTest, RowsCutByThePictureEdgeAndLatinPagesHoldNoOtherWriting) {
    const QStringList code = textFileLines(BREVALTO_SOURCE_DIR "/src/Platform/Linux/TesseractBands.cpp", 20, 10);
    ASSERT_EQ(code.size(), 10);
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS"}) {
        for (const int pixels : {14, 20}) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(pixels) + " px");
            const TextImage text = renderFittedLines(code, pixelFont(family, pixels), 0, 4);
            // The page whole, then cut through the middle of its first and of its last row.
            const int first = text.lineRects.front().center().y(), last = text.lineRects.back().center().y();
            const QImage pictures[] = {text.image, text.image.copy(0, first, text.image.width(), text.image.height() - first),
                                       text.image.copy(0, 0, text.image.width(), last)};
            for (const QImage& picture : pictures) {
                const OCRResult result = readAutomatically(picture);
                EXPECT_EQ(cjkCharacters(result.text), 0) << result.text.toStdString();
                // The whole rows are read as drawn.
                EXPECT_LE(lineDifference(result.text.split('\n'), code).second, 2) << result.text.toStdString();
            }
        }
    }
    // A header's licence comment: its closing "*/" alone on a line is no Japanese sign.
    QStringList header = textFileLines("/usr/include/stdio.h", 0, 40);
    header.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    ASSERT_GE(header.size(), 20);
    for (const int pixels : {12, 24}) {
        SCOPED_TRACE("stdio.h, DejaVu Sans Mono " + std::to_string(pixels) + " px");
        const OCRResult result = readAutomatically(renderFittedLines(header, pixelFont("DejaVu Sans Mono", pixels)).image);
        EXPECT_EQ(cjkCharacters(result.text), 0) << result.text.toStdString();
    }
}

}  // namespace
}  // namespace brevalto
