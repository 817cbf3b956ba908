// Private keys made at test time by ssh-keygen and openssl, cut off as a screenshot of a terminal
// cuts them, drawn in the monospace fonts the setup installs and read by the real recognizer: the
// text the OCR preview shows and a request sends holds none of their lines in clear.
#include "AI/TextRecognition.h"
#include "ClipCore/SecretScanner.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "TestFolder.h"
#include "TextImages.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brevalto {
namespace {

// Runs a key generator to its end; whether it succeeded.
bool generate(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList linesOf(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(PhotographedKeyMaskingTest, CutKeysReadFromPicturesAreMasked) {
    TestFolder folder;
    auto path = [&](const char* name) { return QString::fromStdString((folder / name).string()); };
    struct Key {
        const char* name;
        QString program;
        QStringList arguments;
    };
    const QString sshKeygen = QStringLiteral("ssh-keygen"), openssl = QStringLiteral("openssl");
    auto ssh = [&](const char* name, QStringList options) {
        return Key{name, sshKeygen, options << "-q" << "-C" << "throwaway@example" << "-f" << path(name)};
    };
    auto pkcs8 = [&](const char* name, QStringList options) {
        return Key{name, openssl, QStringList{"genpkey"} << options << "-out" << path(name)};
    };
    const Key keys[] = {
        ssh("ed25519", {"-t", "ed25519", "-N", ""}),
        ssh("ed25519-encrypted", {"-t", "ed25519", "-N", "throwaway passphrase"}),
        ssh("rsa-3072", {"-t", "rsa", "-b", "3072", "-N", ""}),
        ssh("ecdsa-256", {"-t", "ecdsa", "-b", "256", "-N", ""}),
        ssh("ecdsa-384", {"-t", "ecdsa", "-b", "384", "-N", ""}),
        ssh("pem-rsa", {"-t", "rsa", "-b", "2048", "-m", "PEM", "-N", ""}),
        pkcs8("pkcs8-rsa", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}),
        pkcs8("pkcs8-ec", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}),
        pkcs8("pkcs8-ed25519", {"-algorithm", "ED25519"}),
        pkcs8("pkcs8-rsa-aes256", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-aes256", "-pass",
                                   "pass:throwaway"}),
        Key{"traditional-ec", openssl, {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", path("traditional-ec")}},
    };
    // As a PNG drawn in an editor and as a terminal shows a key (small grey text on black, tightly
    // spaced, its cursor below).
    const struct {
        const char* family;
        int pixels;
        bool terminal;
    } fonts[] = {{"DejaVu Sans Mono", 15, false}, {"Liberation Mono", 14, false}, {"DejaVu Sans Mono", 11, true}};
    TesseractTextRecognizer recognizer;
    int pictures = 0, phantoms = 0, lost = 0, inClear = 0;
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        ASSERT_TRUE(generate(key.program, key.arguments)) << key.program.toStdString();
        const QStringList lines = linesOf(path(key.name));
        ASSERT_GE(lines.size(), 3);
        const QStringList body = lines.mid(1, lines.size() - 2);
        // Cut at the bottom: a prompt, the header and up to ten lines; at the top: up to ten lines,
        // the footer and a prompt.
        const QString prompt = QStringLiteral("$ cat ~/.ssh/%1").arg(QString::fromLatin1(key.name));
        const QStringList bottomBody = body.mid(0, 10), topBody = body.mid(std::max<qsizetype>(0, body.size() - 10));
        const struct {
            const char* name;
            QStringList drawn, keyLines;
            QString marker;
        } cuts[] = {
            {"bottom", QStringList{prompt, lines.front()} + bottomBody, bottomBody, lines.front()},
            {"top", topBody + QStringList{lines.back(), QStringLiteral("$ ls ~/.ssh")}, topBody, lines.back()},
        };
        for (const auto& cut : cuts) {
            for (const auto& drawing : fonts) {
                SCOPED_TRACE(std::string(cut.name) + " cut in " + drawing.family + " " + std::to_string(drawing.pixels) +
                             (drawing.terminal ? " px terminal" : " px"));
                const QFont font = pixelFont(QString::fromLatin1(drawing.family), drawing.pixels);
                const int margin = drawing.terminal ? 4 : 20, spacing = drawing.terminal ? 1 : 6;
                const QFontMetrics metrics(font);
                const int pitch = metrics.height() + spacing;
                const QSize size(metrics.horizontalAdvance(QString(72, QLatin1Char('M'))) + 2 * margin,
                                 2 * margin + pitch * int(cut.drawn.size() + 1));
                const TextImage text = renderTextLines(size, cut.drawn, font, margin, spacing);
                QImage picture = text.image;
                if (drawing.terminal) {
                    picture = asTerminal(text.image);
                    // The terminal's block cursor on the row after the key's last line.
                    QPainter(&picture).fillRect(QRect(margin, margin + pitch * int(cut.drawn.size()),
                                                      metrics.horizontalAdvance(QLatin1Char('M')), metrics.height()),
                                                QColor(229, 229, 229));
                }
                const QString file = path("key.png");
                ASSERT_TRUE(picture.save(file, "PNG"));
                const OCRResult result = recognizeText(recognizer, QUrl::fromLocalFile(file), QStringLiteral("en-US"),
                                                       std::nullopt, std::stop_token());
                const std::string read = result.text.toStdString(), masked = SecretScanner::masked(read);
                SCOPED_TRACE("read:\n" + read + "\nmasked:\n" + masked);
                ++pictures;
                // Every line of the picture is read once, misread in a few characters at most, and
                // no other line.
                QStringList readLines = result.text.split(QLatin1Char('\n'));
                readLines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
                const auto [extra, missing] = lineDifference(readLines, cut.drawn);
                phantoms += extra;
                lost += missing;
                EXPECT_EQ(extra, 0) << "lines the picture does not hold";
                EXPECT_EQ(missing, 0) << "lines of the picture not read";
                int linesRead = 0;
                for (const QString& line : cut.keyLines) {
                    const std::string drawn = line.toStdString();
                    bool wasRead = false, clear = false;
                    for (std::size_t at = 0; at + 8 <= drawn.size(); ++at) {
                        const std::string run = drawn.substr(at, 8);
                        wasRead = wasRead || read.find(run) != std::string::npos;
                        clear = clear || masked.find(run) != std::string::npos;
                    }
                    wasRead = wasRead || std::any_of(readLines.begin(), readLines.end(),
                                                     [&](const QString& l) { return readAs(l, line); });
                    linesRead += wasRead;
                    inClear += clear;
                    EXPECT_FALSE(clear) << drawn << " left in clear";
                }
                EXPECT_GE(linesRead * 2, cut.keyLines.size()) << "the engine read too little of the key";
                // The prompt beside the key stays, as read.
                const std::string shown = cut.drawn.back() == QStringLiteral("$ ls ~/.ssh") ? "ls ~/.ssh" : "cat ~/.ssh/";
                if (read.find(shown) != std::string::npos) {
                    EXPECT_NE(masked.find(shown), std::string::npos);
                }
            }
        }
    }
    std::printf("%d pictures: %d lines they do not hold, %d of their lines not read, %d key lines left in clear\n",
                pictures, phantoms, lost, inClear);
}

}  // namespace
}  // namespace brevalto
