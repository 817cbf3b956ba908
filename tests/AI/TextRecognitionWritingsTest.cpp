// Automatic mode keeps each line in the language it is written in where several languages read it:
// Han alone stays Japanese unless it is plainly Chinese, a word keeps the letters of its own
// alphabet rather than another's, a sign among digits is no word of another writing, and Korean
// labels come back as the Korean model alone reads them.
#include "AI/TextRecognition.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "TextImages.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace brevalto {
namespace {

// A black-on-white drawing as a heading shows it: white on blue.
QImage whiteOnBlue(const QImage& drawn) {
    QImage image = drawn.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double ink = (255 - qGray(row[x])) / 255.0;
            row[x] = qRgb(int(30 + ink * 225), int(80 + ink * 175), int(170 + ink * 85));
        }
    }
    return image;
}

// A dialog of a light desktop theme: a title bar over a row of framed buttons.
QImage dialog(const QString& title, const QStringList& buttons) {
    const QFont font = pixelFont("DejaVu Sans", 14);
    const QFontMetrics metrics(font);
    int width = 40;
    for (const QString& button : buttons) width += metrics.horizontalAdvance(button) + 36;
    QImage image(width, 110, QImage::Format_RGB32);
    image.fill(QColor(246, 245, 244));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    painter.fillRect(0, 0, width, 38, QColor(235, 235, 235));
    painter.setPen(QColor(46, 52, 54));
    painter.drawText(QRect(0, 0, width, 38), Qt::AlignCenter, title);
    int x = 20;
    for (const QString& button : buttons) {
        const int buttonWidth = metrics.horizontalAdvance(button) + 24;
        painter.setPen(QColor(205, 199, 194));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(x + 0.5, 58.5, buttonWidth, 32), 5, 5);
        painter.setPen(QColor(46, 52, 54));
        painter.drawText(QRect(x, 58, buttonWidth, 32), Qt::AlignCenter, button);
        x += buttonWidth + 12;
    }
    return image;
}

class TextRecognitionWritingsTest : public ::testing::Test {
protected:
    QString read(const QImage& image, const std::vector<QString>& languages) {
        QStringList text;
        for (const RecognizedLine& line : recognizer.readText(image, image.rect(), languages, {}))
            text << QString::fromStdString(line.text);
        return text.join('\n');
    }
    QString readAutomatically(const QImage& image) { return read(image, automatic); }

    TesseractTextRecognizer recognizer;
    const std::vector<QString> automatic = ocrLanguages("auto", recognizer.supportedLanguages());
};

QImage drawn(const QString& text, const char* family, int pixels, bool dark = false) {
    const QImage image = renderFittedLines({text}, pixelFont(family, pixels), 8).image;
    return dark ? asTerminal(image) : image;
}

TEST_F(TextRecognitionWritingsTest, HanAloneStaysJapaneseUnlessPlainlyChinese) {
    const auto blank = [](QString s) { return s.remove(' ').remove('\n'); };
    const struct {
        QString text;
        QImage picture;
    } pictures[] = {
        // Han and digits alone, which the Chinese model reads as surely, in simplified forms.
        {QStringLiteral("午前9時45分"), drawn(QStringLiteral("午前9時45分"), "Noto Sans CJK JP", 16)},
        {QStringLiteral("午前9時45分"), drawn(QStringLiteral("午前9時45分"), "Noto Sans CJK JP", 16, true)},
        {QStringLiteral("平成31年4月30日"), drawn(QStringLiteral("平成31年4月30日"), "Noto Sans CJK JP", 22)},
        {QStringLiteral("昨年度決算"), drawn(QStringLiteral("昨年度決算"), "Noto Sans CJK JP", 22, true)},
        // A heading of Han alone, white on blue.
        {QStringLiteral("第三四半期 業績報告"),
         whiteOnBlue(renderFittedLines({QStringLiteral("第三四半期 業績報告")}, pixelFont("Noto Sans CJK JP", 16), 10).image)},
        // Simplified Chinese of characters Japanese does not write.
        {QStringLiteral("网络连接"), drawn(QStringLiteral("网络连接"), "Noto Sans CJK SC", 16, true)},
        {QStringLiteral("删除记录"), drawn(QStringLiteral("删除记录"), "Noto Sans CJK SC", 12)},
        {QStringLiteral("下载完成"), drawn(QStringLiteral("下载完成"), "Noto Sans CJK SC", 22)},
    };
    for (const auto& [text, picture] : pictures) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(blank(readAutomatically(picture)).toStdString(), blank(text).toStdString());
    }
}

TEST_F(TextRecognitionWritingsTest, WordsKeepTheLettersOfTheirOwnAlphabet) {
    // Vietnamese buttons in a dialog: German reads them about as surely, with its umlauts.
    const QString buttons = readAutomatically(dialog(QStringLiteral("Tệp mới"), {QStringLiteral("Đăng ký"),
                                                                                   QStringLiteral("Lưu lại"),
                                                                                   QStringLiteral("Thoát")}));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Đăng ký"))) << buttons.toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Tệp mới"))) << buttons.toStdString();
    EXPECT_FALSE(buttons.contains(QChar(0xE4))) << buttons.toStdString();

    // A French page quoting German keeps both languages' letters.
    const QStringList page = {QStringLiteral("Dans sa lettre, elle écrit à sa sœur :"),
                              QStringLiteral("« Schöne Grüße aus München, bis nächste Woche. »"),
                              QStringLiteral("Puis elle ajoute qu'elle rentre en août.")};
    for (const char* family : {"Liberation Serif", "DejaVu Sans"}) {
        SCOPED_TRACE(family);
        const QString read = readAutomatically(renderFittedLines(page, pixelFont(family, 14), 10).image);
        EXPECT_EQ(read.simplified().toStdString(), page.join(' ').toStdString());
    }

    // French words with a cedilla, a capital's accent and a grave accent, which English reads
    // without them.
    const struct {
        QString label;
        const char* family;
        int pixels;
    } labels[] = {
        {QStringLiteral("Façade"), "Liberation Sans", 12}, {QStringLiteral("Leçon"), "Liberation Sans", 22},
        {QStringLiteral("Ça marche"), "Liberation Sans", 16}, {QStringLiteral("Garçon"), "DejaVu Sans", 14},
        {QStringLiteral("État"), "Liberation Sans", 12},   {QStringLiteral("À propos"), "DejaVu Sans", 16},
    };
    for (const auto& [label, family, pixels] : labels) {
        SCOPED_TRACE(label.toStdString() + ", " + family + " " + std::to_string(pixels) + " px");
        EXPECT_EQ(readAutomatically(drawn(label, family, pixels)).simplified().toStdString(), label.toStdString());
    }
}

TEST_F(TextRecognitionWritingsTest, PricesAloneHoldNoSignOfAnotherWriting) {
    for (const QString& price : {QStringLiteral("3,75 €"), QStringLiteral("24,90 €"), QStringLiteral("1 299,00 €")})
        for (const int pixels : {12, 16, 22})
            for (const bool dark : {false, true}) {
                SCOPED_TRACE(price.toStdString() + " " + std::to_string(pixels) + " px" + (dark ? ", dark" : ""));
                const QString read = readAutomatically(drawn(price, "Liberation Sans", pixels, dark));
                EXPECT_EQ(hanAndKanaCharacters(read), 0) << read.toStdString();
            }
}

TEST_F(TextRecognitionWritingsTest, KoreanLabelsReadAsTheKoreanModelAloneReadsThem) {
    const auto blank = [](QString s) { return s.remove(' ').remove('\n'); };
    int byKorean = 0, byAutomatic = 0, pictures = 0;
    for (const QString& label : {QStringLiteral("다운로드"), QStringLiteral("설정 저장"), QStringLiteral("닫기"),
                                 QStringLiteral("새 폴더"), QStringLiteral("로그인")})
        for (const int pixels : {12, 16, 22}) {
            const QImage picture = drawn(label, "Noto Sans CJK KR", pixels);
            const QString korean = read(picture, {QStringLiteral("ko-KR")}), automatically = readAutomatically(picture);
            byKorean += blank(korean) == blank(label);
            byAutomatic += blank(automatically) == blank(label);
            ++pictures;
            // Whatever the Korean model reads, automatic mode reads too.
            if (blank(korean) == blank(label)) {
                EXPECT_EQ(blank(automatically).toStdString(), blank(label).toStdString()) << pixels << " px";
            }
        }
    EXPECT_GE(byAutomatic, byKorean);
    EXPECT_GE(byKorean * 2, pictures) << "the Korean model reads most of the labels";
}

TEST_F(TextRecognitionWritingsTest, KoreanLabelsThatEnglishMisreadsKeepTheirHangul) {
    const auto blank = [](QString s) { return s.remove(' ').remove('\n'); };
    // A price's 원 and a time's 오전 or 오후, which English reads surely as digits and signs ("2!",
    // "24"): their ink reaches below the digits' baseline. Words of which English reads a syllable
    // or two, and Korean the rest of the word beside them too.
    const struct {
        QString label;
        int pixels;
        bool dark;
    } korean[] = {
        {QStringLiteral("860원"), 12, false},
        {QStringLiteral("860원"), 12, true},
        {QStringLiteral("39,000원"), 22, false},
        {QStringLiteral("39,000원"), 22, true},
        {QStringLiteral("오전 8:20"), 16, false},
        {QStringLiteral("오후 12:10"), 16, true},
        {QStringLiteral("오전 6:55"), 12, true},
        {QStringLiteral("도움말"), 16, false},
        {QStringLiteral("도움말"), 16, true},
        {QStringLiteral("붙여넣기"), 22, false},
        {QStringLiteral("붙여넣기"), 22, true},
    };
    for (const auto& [label, pixels, dark] : korean) {
        SCOPED_TRACE(label.toStdString() + " " + std::to_string(pixels) + " px" + (dark ? ", dark" : ""));
        EXPECT_EQ(blank(readAutomatically(drawn(label, "Noto Sans CJK KR", pixels, dark))).toStdString(),
                  blank(label).toStdString());
    }
    // Latin prices and times stay as English reads them.
    for (const QString& label : {QStringLiteral("8:20 PM"), QStringLiteral("Total 39,000"), QStringLiteral("$860")})
        for (const int pixels : {12, 16, 22}) {
            SCOPED_TRACE(label.toStdString() + " " + std::to_string(pixels) + " px");
            EXPECT_EQ(readAutomatically(drawn(label, "DejaVu Sans", pixels)).toStdString(), label.toStdString());
        }
}

}  // namespace
}  // namespace brevalto
