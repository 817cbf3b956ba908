// Pictures of ordinary identifiers (a module checksum file, authorized public keys with their
// owners, links to shared documents, UUIDs beside digests) and of keys after a name, drawn in the monospace fonts the setup installs and read by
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

// Each page drawn at 13 and 16 px, in the monospace fonts taken in turn, read in the automatic
// language and handed to a check.
class PhotographedIdentifiersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(families_.isEmpty()); }

    template <typename Check>
    void readAtTwoSizes(const std::string& kind, const QStringList& drawn, Check check) {
        const QString file = QString::fromStdString((folder_ / "page.png").string());
        for (const int pixels : {13, 16}) {
            const QString family = families_[index_++ % families_.size()];
            SCOPED_TRACE(kind + ", " + family.toStdString() + " " + std::to_string(pixels) + " px");
            ASSERT_TRUE(renderFittedLines(drawn, pixelFont(family, pixels)).image.save(file, "PNG"));
            check(recognizeText(recognizer_, QUrl::fromLocalFile(file), QString::fromLatin1(kAutomaticOCRLanguage),
                                std::nullopt, std::stop_token())
                      .text.toStdString());
        }
    }

private:
    TestFolder folder_;
    const QStringList families_ = monospaceFamilies();
    TesseractTextRecognizer recognizer_;
    int index_ = 0;
};

TEST_F(PhotographedIdentifiersTest, ChecksumsPublicKeysLinksAndUuidsReadFromPicturesStayVisible) {
    for (const IdentifierPage& page : identifierPages(97)) {
        if (page.kind != "module checksums" && page.kind != "authorized keys" && page.kind != "shared document links" &&
            page.kind != "UUIDs and digests")
            continue;
        const QStringList drawn = qtLines(page.lines);
        readAtTwoSizes(page.kind, drawn, [&](const std::string& read) {
            SCOPED_TRACE("read:\n" + read);
            EXPECT_GE(linesInClear(drawn, read) * 2, drawn.size()) << "the engine read too little of the page";
            EXPECT_EQ(SecretScanner::masked(read, TextOrigin::recognised), read);
        });
    }
}

TEST_F(PhotographedIdentifiersTest, KeysAfterANameReadFromPicturesAreMasked) {
    for (const NamedKeyPage& page : namedKeyPages(43)) {
        QStringList data;
        for (std::size_t at = 0; at < page.data.size(); at += 64) data << QString::fromStdString(page.data.substr(at, 64));
        readAtTwoSizes(page.kind, qtLines(page.before) + qtLines(page.keyLines) + qtLines(page.after), [&](const std::string& read) {
            const std::string masked = SecretScanner::masked(read, TextOrigin::recognised);
            SCOPED_TRACE("read:\n" + read + "\nmasked:\n" + masked);
            EXPECT_GE(linesInClear(data, read) * 2, data.size()) << "the engine read too little of the key";
            EXPECT_EQ(linesInClear(data, masked), 0);
        });
    }
}

}  // namespace
}  // namespace brevalto
