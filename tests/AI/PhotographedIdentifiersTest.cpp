// Pictures of ordinary identifiers (a module checksum file, authorized public keys with their
// owners), drawn in the monospace fonts the setup installs and read by the real recognizer in its
// automatic language: masking the text read hides nothing of it.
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

TEST(PhotographedIdentifiersTest, ChecksumsAndPublicKeysReadFromPicturesStayVisible) {
    TestFolder folder;
    const QString file = QString::fromStdString((folder / "page.png").string());
    const QStringList families = monospaceFamilies();
    ASSERT_FALSE(families.isEmpty());
    TesseractTextRecognizer recognizer;
    int index = 0;
    for (const IdentifierPage& page : identifierPages(97)) {
        if (page.kind != "module checksums" && page.kind != "authorized keys") continue;
        QStringList drawn;
        for (const std::string& line : page.lines) drawn << QString::fromStdString(line);
        for (const int pixels : {13, 16}) {
            const QString family = families[index++ % families.size()];
            SCOPED_TRACE(page.kind + ", " + family.toStdString() + " " + std::to_string(pixels) + " px");
            ASSERT_TRUE(renderFittedLines(drawn, pixelFont(family, pixels)).image.save(file, "PNG"));
            const OCRResult result = recognizeText(recognizer, QUrl::fromLocalFile(file),
                                                   QString::fromLatin1(kAutomaticOCRLanguage), std::nullopt, std::stop_token());
            const std::string read = result.text.toStdString();
            SCOPED_TRACE("read:\n" + read);
            EXPECT_GE(linesInClear(drawn, read) * 2, drawn.size()) << "the engine read too little of the page";
            EXPECT_EQ(SecretScanner::masked(read, TextOrigin::recognised), read);
        }
    }
}

}  // namespace
}  // namespace brevalto
