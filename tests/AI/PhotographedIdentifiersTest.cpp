// Pictures of ordinary identifiers (a module checksum file, authorized public keys with their
// owners) and of keys after a name, drawn in the monospace fonts the setup installs and read by
// the real recognizer in its automatic language: masking the text read hides nothing of the
// identifiers and leaves nothing of the keys.
#include "AI/TextRecognition.h"
#include "ClipCore/SecretScanner.h"
#include "IdentifierPages.h"
#include "KeyPictures.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "TestFolder.h"
#include "TextImages.h"

#include <gtest/gtest.h>

#include <string>

namespace brevalto {
namespace {

QStringList qtLines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) list << QString::fromStdString(line);
    return list;
}

// The lines drawn at `pixels` in `family`, read in the automatic language.
std::string readDrawn(TesseractTextRecognizer& recognizer, const TestFolder& folder, const QStringList& drawn,
                      const QString& family, int pixels) {
    const QString file = QString::fromStdString((folder / "page.png").string());
    EXPECT_TRUE(renderFittedLines(drawn, pixelFont(family, pixels)).image.save(file, "PNG"));
    return recognizeText(recognizer, QUrl::fromLocalFile(file), QString::fromLatin1(kAutomaticOCRLanguage), std::nullopt,
                         std::stop_token())
        .text.toStdString();
}

TEST(PhotographedIdentifiersTest, ChecksumsAndPublicKeysReadFromPicturesStayVisible) {
    TestFolder folder;
    const QStringList families = monospaceFamilies();
    ASSERT_FALSE(families.isEmpty());
    TesseractTextRecognizer recognizer;
    int index = 0;
    for (const IdentifierPage& page : identifierPages(97)) {
        if (page.kind != "module checksums" && page.kind != "authorized keys") continue;
        const QStringList drawn = qtLines(page.lines);
        for (const int pixels : {13, 16}) {
            const QString family = families[index++ % families.size()];
            SCOPED_TRACE(page.kind + ", " + family.toStdString() + " " + std::to_string(pixels) + " px");
            const std::string read = readDrawn(recognizer, folder, drawn, family, pixels);
            SCOPED_TRACE("read:\n" + read);
            EXPECT_GE(linesInClear(drawn, read) * 2, drawn.size()) << "the engine read too little of the page";
            EXPECT_EQ(SecretScanner::masked(read, TextOrigin::recognised), read);
        }
    }
}

TEST(PhotographedIdentifiersTest, KeysAfterANameReadFromPicturesAreMasked) {
    TestFolder folder;
    const QStringList families = monospaceFamilies();
    ASSERT_FALSE(families.isEmpty());
    TesseractTextRecognizer recognizer;
    int index = 0;
    for (const NamedKeyPage& page : namedKeyPages(43)) {
        QStringList data;
        for (std::size_t at = 0; at < page.data.size(); at += 64) data << QString::fromStdString(page.data.substr(at, 64));
        const QStringList drawn = qtLines(page.before) + qtLines(page.keyLines) + qtLines(page.after);
        for (const int pixels : {13, 16}) {
            const QString family = families[index++ % families.size()];
            SCOPED_TRACE(page.kind + ", " + family.toStdString() + " " + std::to_string(pixels) + " px");
            const std::string read = readDrawn(recognizer, folder, drawn, family, pixels);
            const std::string masked = SecretScanner::masked(read, TextOrigin::recognised);
            SCOPED_TRACE("read:\n" + read + "\nmasked:\n" + masked);
            EXPECT_GE(linesInClear(data, read) * 2, data.size()) << "the engine read too little of the key";
            EXPECT_EQ(linesInClear(data, masked), 0);
        }
    }
}

}  // namespace
}  // namespace brevalto
