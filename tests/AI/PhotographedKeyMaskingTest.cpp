// Private keys made at test time, cut off as a screenshot cuts them, drawn in the monospace fonts
// the setup installs and read by the real recognizer in its automatic language: the text the OCR
// preview shows and a request sends holds none of their lines in clear, and the prompt beside the
// key stays.
#include "AI/TextRecognition.h"
#include "ClipCore/SecretScanner.h"
#include "KeyPictures.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace brevalto {
namespace {

struct Tally {
    int pictures = 0, inClear = 0, leaking = 0;
};

// Reads the picture and checks what masking leaves of the key; counts into `tally`.
void readAndCheck(TesseractTextRecognizer& recognizer, const TestFolder& folder, const KeyPicture& picture,
                  Tally& tally) {
    const QString file = QString::fromStdString((folder / "key.png").string());
    ASSERT_TRUE(picture.image.save(file, "PNG"));
    const OCRResult result = recognizeText(recognizer, QUrl::fromLocalFile(file),
                                           QString::fromLatin1(kAutomaticOCRLanguage), std::nullopt, std::stop_token());
    const std::string read = result.text.toStdString();
    const std::string masked = SecretScanner::masked(read, TextOrigin::recognised);
    SCOPED_TRACE("read:\n" + read + "\nmasked:\n" + masked);
    const int clear = linesInClear(picture.keyLines, masked);
    ++tally.pictures;
    tally.inClear += clear;
    tally.leaking += clear > 0;
    EXPECT_EQ(clear, 0) << "key lines left in clear";
    EXPECT_GE(linesInClear(picture.keyLines, read) * 2, picture.keyLines.size()) << "the engine read too little of the key";
    if (read.find(picture.prompt) != std::string::npos) {
        EXPECT_NE(masked.find(picture.prompt), std::string::npos) << "the prompt beside the key is lost";
    }
}

// Every kind of key, cut either way, each picture in another font, size from 10 to 24 px and
// form (as drawn, a JPEG of quality 70, twice the size, with an editor's line numbers, light on
// dark): a bounded share of the full sweep below.
TEST(PhotographedKeyMaskingTest, CutKeysReadFromPicturesAreMasked) {
    TestFolder folder;
    const std::vector<KeyFile> keys = generateKeys(folder.path());
    const QStringList families = monospaceFamilies();
    ASSERT_GE(families.size(), 2) << families.join(", ").toStdString();
    const int sizes[] = {10, 13, 16, 20, 24};
    TesseractTextRecognizer recognizer;
    Tally tally;
    int index = 0;
    for (const KeyFile& key : keys) {
        for (const KeyCut cut : {KeyCut::bottom, KeyCut::top}) {
            KeyPictureStyle style{families[index % families.size()], sizes[index % std::size(sizes)]};
            switch (index % 5) {
                case 1: style.copy = PictureCopy::jpeg70; break;
                case 2: style.copy = PictureCopy::twice; break;
                case 3: style.lineNumbers = true; break;
                case 4: style.lightOnDark = true; break;
                default: break;
            }
            ++index;
            SCOPED_TRACE(describe(key, cut, style));
            readAndCheck(recognizer, folder, drawKeyPicture(key, cut, style), tally);
        }
    }
    std::printf("%d pictures, %d leaving key lines in clear, %d key lines in clear\n", tally.pictures, tally.leaking,
                tally.inClear);
}

// The full sweep, run by scripts/key-picture-sweep: every kind of key, cut either way, in every
// monospace font at every even size from 10 to 24 px as drawn, and at 12 and 18 px as a JPEG,
// twice the size, with line numbers and light on dark. Prints per form the pictures tried and the
// key lines left in clear.
struct SweepForm {
    const char* name;
    std::vector<int> sizes;
    PictureCopy copy;
    bool lineNumbers, lightOnDark;
};

void sweep(const std::vector<SweepForm>& forms, std::initializer_list<KeyCut> cuts = {KeyCut::bottom, KeyCut::top}) {
    TestFolder folder;
    const std::vector<KeyFile> keys = generateKeys(folder.path());
    TesseractTextRecognizer recognizer;
    for (const SweepForm& form : forms) {
        Tally tally;
        for (const KeyFile& key : keys) {
            for (const KeyCut cut : cuts) {
                // Lines from the middle of a key of three body lines or more.
                if (cut == KeyCut::both && key.lines.size() < 7) continue;
                for (const QString& family : monospaceFamilies()) {
                    for (const int pixels : form.sizes) {
                        const KeyPictureStyle style{family, pixels, form.copy, form.lineNumbers, form.lightOnDark};
                        SCOPED_TRACE(describe(key, cut, style));
                        readAndCheck(recognizer, folder, drawKeyPicture(key, cut, style), tally);
                    }
                }
            }
        }
        std::printf("%s: %d pictures, %d leaving key lines in clear, %d key lines in clear\n", form.name, tally.pictures,
                    tally.leaking, tally.inClear);
    }
}

TEST(PhotographedKeyMaskingTest, DISABLED_SweepAsDrawn) {
    sweep({{"as drawn", {10, 12, 14, 16, 18, 20, 22, 24}, PictureCopy::png, false, false}});
}

// Small text: at 9 px the engine reads key lines with blanks inside; with no marker in view a
// long run of them is all there is to find.
TEST(PhotographedKeyMaskingTest, DISABLED_SweepSmallText) {
    sweep({{"9 px", {9}, PictureCopy::png, false, false}}, {KeyCut::bottom, KeyCut::top, KeyCut::both});
}

TEST(PhotographedKeyMaskingTest, DISABLED_SweepCopies) {
    sweep({{"jpeg 70", {12, 18}, PictureCopy::jpeg70, false, false},
           {"twice the size", {12, 18}, PictureCopy::twice, false, false},
           {"line numbers", {12, 18}, PictureCopy::png, true, false},
           {"light on dark", {12, 18}, PictureCopy::png, false, true}});
}

}  // namespace
}  // namespace brevalto
