// recognizeText's own rules over a scripted recognizer: regions, languages, the confidence
// threshold, payloads, blank text, secrets, errors and cancellation.
#include "AI/TextRecognition.h"
#include "Errors/AIError.h"
#include "FakeTextRecognizer.h"
#include "MisreadKeys.h"
#include "QtWait.h"
#include "TestFolder.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevalto {
namespace {

class TextRecognitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString file = QString::fromStdString((folder / "image.png").string());
        ASSERT_TRUE(image.save(file, "PNG"));
        url = QUrl::fromLocalFile(file);
        fake.lines = {FakeTextRecognizer::line("hello", QPoint(20, 10))};
    }
    OCRResult recognize(const QString& language = "auto", std::optional<QRectF> region = std::nullopt,
                        std::stop_token stop = {}) {
        return recognizeText(fake, url, language, region, stop);
    }
    std::string failure(const QString& language = "auto", std::optional<QRectF> region = std::nullopt) {
        try {
            recognize(language, region);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    TestFolder folder;
    QUrl url;
    FakeTextRecognizer fake;
};

TEST_F(TextRecognitionTest, RegionsOutsideTheUnitSquareFailBeforeAnythingIsRead) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        QRectF region;
        bool valid;
        QRect area;  // in the 200 x 100 image
    };
    const Case cases[] = {
        {{0, 0, 1, 1}, true, {0, 0, 200, 100}},
        {{0.5, 0, 0.5, 0.5}, true, {100, 50, 100, 50}},  // lower right quarter
        {{0.1, 0.75, 0.25, 0.25}, true, {20, 0, 50, 25}},  // upper left
        {{0.3, 0.3, 0.001, 0.001}, true, {60, 69, 1, 1}},  // less than a pixel still reads one
        {{0, 0, 0, 1}, false, {}},
        {{0, 0, 1, -0.5}, false, {}},
        {{-0.1, 0, 0.5, 0.5}, false, {}},
        {{0, -0.1, 0.5, 0.5}, false, {}},
        {{0.6, 0, 0.5, 0.5}, false, {}},
        {{0, 0.6, 0.5, 0.5}, false, {}},
        {{inf, 0, 0.5, 0.5}, false, {}},
        {{0, 0, nan, 0.5}, false, {}},
        {{0, nan, 0.5, 0.5}, false, {}},
    };
    // A file that does not exist: a bad region is reported before the file is opened.
    const QUrl missing = QUrl::fromLocalFile(QString::fromStdString((folder / "missing.png").string()));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region.x() << "," << c.region.y() << " " << c.region.width() << "x"
                                        << c.region.height());
        const int reads = fake.textReads;
        if (c.valid) {
            recognize("auto", c.region);
            EXPECT_EQ(fake.lastArea(), c.area);
            EXPECT_EQ(fake.lastImageSize(), QSize(200, 100));
        } else {
            EXPECT_EQ(failure("auto", c.region), kOCRRegionMessage);
            try {
                recognizeText(fake, missing, "auto", c.region, {});
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), kOCRRegionMessage);
            }
            EXPECT_EQ(fake.textReads, reads);
        }
    }
}

TEST_F(TextRecognitionTest, LanguageChoiceAndOrder) {
    using L = std::vector<QString>;
    struct Case {
        L supported;
        QString language;
        L read;  // empty: nothing read as text
    };
    const Case cases[] = {
        {{"en-US", "fr-FR", "ja-JP", "vi-VN"}, "auto", {"en-US", "ja-JP", "vi-VN", "fr-FR"}},
        // Without Japanese: the other preferred one, then every other one in order.
        {{"fr-FR", "de-DE", "vi-VN", "en-US", "ko-KR"}, "auto", {"en-US", "vi-VN", "fr-FR", "de-DE", "ko-KR"}},
        {{"en-US", "fr-FR", "de-DE", "zh-Hans", "ko-KR", "ja-JP", "vi-VN"},
         "auto",
         {"en-US", "ja-JP", "vi-VN", "fr-FR", "de-DE", "zh-Hans", "ko-KR"}},
        {{"de-DE", "fr-FR"}, "auto", {"de-DE", "fr-FR"}},
        {{"en-US", "fr-FR", "ja-JP"}, "en-US", {"en-US"}},
        {{"en-US", "fr-FR", "ja-JP"}, "fr-FR", {"fr-FR"}},
        {{}, "auto", {}},
    };
    fake.payloads = {"code"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        fake.languages = c.supported;
        const int reads = fake.textReads;
        const OCRResult result = recognize(c.language);
        if (c.read.empty()) {
            EXPECT_EQ(fake.textReads, reads);
            EXPECT_EQ(result.qrPayloads, QStringList{"code"});
        } else {
            EXPECT_EQ(fake.lastLanguages(), c.read);
        }
    }

    fake.languages = {"en-US", "fr-FR"};
    for (const QString language : {"ja-JP", "en-us", "", "en"}) {
        const int reads = fake.textReads;
        EXPECT_EQ(failure(language), kOCRLanguageMessage) << language.toStdString();
        EXPECT_EQ(fake.textReads, reads);
    }
}

TEST_F(TextRecognitionTest, LinesTextConfidenceAndBoxes) {
    fake.lines = {FakeTextRecognizer::line("first", QPoint(20, 10), 0.6f),
                  FakeTextRecognizer::line("second", QPoint(20, 40), 0.59f),
                  FakeTextRecognizer::line("", QPoint(20, 60), 0.1f),  // no text: not a line
                  FakeTextRecognizer::line("third ", QPoint(0, 80), 0.0f),
                  FakeTextRecognizer::line("fourth", QPoint(100, 0), 1.0f)};
    const OCRResult result = recognize();
    ASSERT_EQ(result.regions.size(), 4u);
    EXPECT_EQ(result.text, "first\nsecond\nthird \nfourth");
    EXPECT_EQ(result.uncertainLines, 2);  // 0.59 and 0.0; exactly 0.6 is certain
    EXPECT_EQ(result.regions[0], (OCRRegion{"first", QRectF(0.1, 0.7, 0.25, 0.2), 0.6f}));
    EXPECT_EQ(result.regions[2].bounds, QRectF(0, 0, 0.3, 0.2));
    EXPECT_EQ(result.regions[3].bounds, QRectF(0.5, 0.8, 0.3, 0.2));
    EXPECT_TRUE(result.secrets.empty());
}

TEST_F(TextRecognitionTest, PayloadsOnlyCodesAndBlankText) {
    fake.lines = {};
    fake.payloads = {"b", "a", "b", "https://example.com"};
    OCRResult result = recognize();
    EXPECT_EQ(result.qrPayloads, (QStringList{"a", "b", "https://example.com"}));
    EXPECT_TRUE(result.text.isEmpty());
    EXPECT_TRUE(result.regions.empty());
    EXPECT_EQ(result.uncertainLines, 0);

    // Blank lines and a code: the text stays as read.
    fake.lines = {FakeTextRecognizer::line("  ", QPoint(0, 0), 0.2f)};
    fake.payloads = {"a"};
    result = recognize();
    EXPECT_EQ(result.text, "  ");
    EXPECT_EQ(result.uncertainLines, 1);

    fake.payloads = {};
    fake.lines = {FakeTextRecognizer::line("  ", QPoint(0, 0)), FakeTextRecognizer::line(" \t", QPoint(0, 30))};
    EXPECT_EQ(failure(), kOCRNoTextMessage);
    fake.lines = {};
    EXPECT_EQ(failure(), kOCRNoTextMessage);
}

TEST_F(TextRecognitionTest, SecretsTakeTheBoxesOfTheirCharacters) {
    // Two addresses on one line, one on the next; each character is 10 x 20 pixels.
    const std::string two = "a@b.io x c@d.io";
    fake.lines = {FakeTextRecognizer::line(two, QPoint(0, 0)), FakeTextRecognizer::line("plain", QPoint(0, 30)),
                  FakeTextRecognizer::line("mail e@f.io", QPoint(0, 60))};
    OCRResult result = recognize();
    ASSERT_EQ(result.secrets.size(), 3u);
    EXPECT_EQ(result.secrets[0], QRectF(0, 0.8, 0.3, 0.2));
    EXPECT_EQ(result.secrets[1], QRectF(0.45, 0.8, 0.3, 0.2));
    EXPECT_EQ(result.secrets[2], QRectF(0.25, 0.2, 0.3, 0.2));

    // A secret whose characters have no boxes contributes nothing; one with some boxes takes theirs.
    auto line = FakeTextRecognizer::line(two, QPoint(0, 0));
    line.glyphs.erase(std::remove_if(line.glyphs.begin(), line.glyphs.end(),
                                     [](const RecognizedGlyph& g) { return g.begin < 6 || g.begin == 14; }),
                      line.glyphs.end());
    fake.lines = {line};
    result = recognize();
    ASSERT_EQ(result.secrets.size(), 1u);
    EXPECT_EQ(result.secrets[0], QRectF(0.45, 0.8, 0.25, 0.2));

    // A photographed private key: each of its lines is boxed, the line after it is not.
    fake.lines = {FakeTextRecognizer::line("-----BEGIN PRIVATE KEY-----", QPoint(0, 0)),
                  FakeTextRecognizer::line("MC4CAQAw", QPoint(0, 30)),
                  FakeTextRecognizer::line("-----END PRIVATE KEY-----", QPoint(0, 60)),
                  FakeTextRecognizer::line("thanks", QPoint(0, 80))};
    result = recognize();
    ASSERT_EQ(result.secrets.size(), 3u);
    EXPECT_EQ(result.secrets[1], QRectF(0, 0.5, 0.4, 0.2));

    // Keys the reading got wrong, lines 20 pixels apart: every key line is boxed, the line after it is not.
    for (const MisreadKey& key : misreadKeys()) {
        fake.lines.clear();
        std::vector<int> keyLines;
        for (std::size_t i = 0; i < key.lines.size(); ++i) {
            fake.lines.push_back(FakeTextRecognizer::line(key.lines[i], QPoint(0, 20 * int(i))));
            if (i + 1 < key.lines.size()) keyLines.push_back(int(i));
        }
        std::vector<int> boxed;
        for (const QRectF& box : recognize().secrets) boxed.push_back(int(std::lround((0.8 - box.y()) * 5)));
        EXPECT_EQ(boxed, keyLines) << key.name;
    }
}

TEST_F(TextRecognitionTest, RecognizerErrorsPassUnchanged) {
    fake.textError = std::make_exception_ptr(std::runtime_error("engine broke"));
    EXPECT_EQ(failure(), "engine broke");
    fake.languagesError = std::make_exception_ptr(std::runtime_error("no list"));
    EXPECT_EQ(failure(), "no list");
}

TEST_F(TextRecognitionTest, CancellationBeforeDuringAndAfter) {
    // Before: nothing is read.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(recognize("auto", std::nullopt, stopped.get_token()), RecognitionCancelled);
    EXPECT_EQ(fake.textReads, 0);

    // During, through the task helper: the call returns at once, the work stops while the
    // recognizer reads, and the completion is never called.
    QObject receiver;
    fake.delay = std::chrono::minutes(10);
    int delivered = 0;
    TaskHandle handle = recognizeText(&receiver, fake, url, "auto", std::nullopt,
                                      [&](TaskResult<OCRResult>&) { ++delivered; });
    ASSERT_TRUE(waitUntil([&] { return fake.reading.load(); }));
    handle.cancel();
    ASSERT_TRUE(waitUntil([&] { return !fake.reading.load(); }));
    TaskPool::shared().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(fake.codeReads, 0);

    // Finished, then cancelled before the result reached the receiver: it is dropped.
    fake.delay = std::chrono::milliseconds(0);
    handle = recognizeText(&receiver, fake, url, "auto", std::nullopt, [&](TaskResult<OCRResult>&) { ++delivered; });
    TaskPool::shared().waitForDone();
    handle.cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);

    // Not cancelled: the result arrives on the receiver's thread.
    std::optional<OCRResult> result;
    recognizeText(&receiver, fake, url, "auto", std::nullopt, [&](TaskResult<OCRResult>& r) { result = r.get(); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->text, "hello");
}

}  // namespace
}  // namespace brevalto
