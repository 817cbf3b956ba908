#include "AI/AIActionModel.h"
#include "ClipCore/SecretScanner.h"
#include "Errors/AIError.h"
#include "AI/ClaudeService.h"
#include "Platform/Defaults.h"
#include "Platform/Linux/CurlHttpClient.h"
#include "Platform/Linux/PosixChildProcessRunner.h"

#include "FakeKeychain.h"
#include "FakeTextRecognizer.h"
#include "ManualAIBackend.h"
#include "MisreadKeys.h"
#include "QtWait.h"
#include "TestFolder.h"

#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace brevalto {
namespace {

class AIActionModelTest : public ::testing::Test {
public:
    void SetUp() override {
        ai.detector.guesses = {{"bonjour tout le monde", {"fr", 0.9}},
                               {"hello world", {"en", 0.99}},
                               {"peut-être", {"fr", 0.64}}};
    }

    static Clip textClip(const std::string& text) {
        return Clip(Clip::Kind::text, SharedText(text), std::nullopt, "d", std::int64_t(text.size()), "t");
    }
    Clip imageClip(const std::string& file = "shot.png") const {
        return Clip(Clip::Kind::image, std::nullopt, file, "d", 10, "t");
    }
    std::unique_ptr<AIActionModel> model(Clip clip, bool ocr = false) {
        return std::make_unique<AIActionModel>(std::move(clip), ocr, defaults, ai);
    }
    static OCRResult found(const QString& text, int uncertain = 0) {
        OCRResult result;
        result.text = text;
        result.uncertainLines = uncertain;
        result.regions = {OCRRegion{text, QRectF(0, 0, 1, 1), 0.9f}};
        result.qrPayloads = {QStringLiteral("https://example.com")};
        return result;
    }
    std::string sentText() { return ai.last().content.at(0).at("text").get<std::string>(); }

    TestFolder folder;
    Defaults defaults;
    ManualAIBackend ai;
};

TEST_F(AIActionModelTest, TargetFollowsTheDetectedSourceAndTheRememberedChoice) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> settings;
        std::optional<std::string> source;
        std::string target;
    } cases[] = {
        {"bonjour tout le monde", {}, "fr", "en"},
        {"hello world", {}, "en", "ja"},
        {"hello world", {{"translation.primary", "de"}, {"translation.secondary", "ko"}}, "en", "de"},
        {"bonjour tout le monde", {{"translation.target.fr", "vi"}}, "fr", "vi"},
        // A remembered target equal to the source is not used.
        {"bonjour tout le monde", {{"translation.target.fr", "fr"}}, "fr", "en"},
        // 0.64 is below the threshold: no source, and the "unknown" choice applies.
        {"peut-être", {{"translation.target.unknown", "zh-Hans"}}, std::nullopt, "zh-Hans"},
        {"unrecognisable", {}, std::nullopt, "en"},
    };
    for (const Case& c : cases) {
        Defaults settings;
        for (const auto& [key, value] : c.settings) settings.set(key, value);
        AIActionModel m(textClip(c.text), false, settings, ai);
        EXPECT_EQ(m.source(), c.source) << c.text;
        EXPECT_EQ(m.target(), c.target) << c.text;
        m.setTarget("ko");
        m.rememberTarget();
        EXPECT_EQ(settings.string("translation.target." + c.source.value_or("unknown")), "ko") << c.text;
    }
}

TEST_F(AIActionModelTest, DetectionReadsTheFirst6000Characters) {
    // The detector reads only the first 6000 characters (é is two bytes, one character).
    const std::string longText = std::string(5999, 'a') + "é" + std::string(100, 'b');
    ai.detector.fallback = LanguageGuess{"de", 0.65};
    EXPECT_EQ(detectLanguage(ai.detector, longText), "de");
    EXPECT_EQ(ai.detector.seen.back(), std::string(5999, 'a') + "é");
    ai.detector.fallback.reset();
    EXPECT_EQ(detectLanguage(ai.detector, ""), std::nullopt);
}

TEST_F(AIActionModelTest, TranslationSendsOnlyMaskedTextAndPublishesTheReply) {
    const std::string secret = "key AKIAIOSFODNN7EXAMPLE and t=ghp_" + std::string(36, 'a') + "\n  hello world  ";
    auto m = model(textClip(secret));
    m->setTarget("ja");
    m->submit(folder.path());
    ASSERT_TRUE(m->busy());
    ASSERT_EQ(ai.jobs.size(), 1u);
    EXPECT_EQ(sentText(), SecretScanner::masked(secret));
    EXPECT_EQ(sentText().find("AKIA"), std::string::npos);
    EXPECT_EQ(sentText().find("ghp_"), std::string::npos);
    EXPECT_NE(ai.last().system.find("into 日本語. Return only the translation."), std::string::npos);

    ai.last().reply("  こんにちは\n");
    EXPECT_FALSE(m->busy());
    EXPECT_EQ(m->result(), QStringLiteral("  こんにちは\n"));  // untrimmed
    EXPECT_TRUE(m->error().isEmpty());

    m->submit(folder.path());
    ai.last().fail(AIError("Claude HTTP 500. Try again later."));
    EXPECT_FALSE(m->busy());
    EXPECT_EQ(m->error(), QStringLiteral("Claude HTTP 500. Try again later."));
    EXPECT_TRUE(m->result().isEmpty());
}

// Text read from a picture goes out masked with a picture's misreads in mind (dashes read as long
// vowel marks around a key's header); a clip's own text is held to the strict rules.
TEST_F(AIActionModelTest, RecognisedTextIsMaskedAsRecognisedText) {
    const std::string read = "\u30FC\u30FC\u30FC\u30FC\u30FCBEGIN RSA PRIVATE KEY\u30FC\u30FC\u30FC\u30FC\u30FC\n"
                             "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygWep4PAtGoZwKdh8bd0vIIUVJbsiFbW\n"
                             "s6WdSsZk1sO4mDdnN1wpFjtUKvzCkdFK2z8s0ZrjIhSHOv4nMIIEowIBAAKCAQEA\nok then";
    auto ocr = model(imageClip(), true);
    ocr->setOCRText(QString::fromStdString(read));
    ocr->submit(folder.path());
    EXPECT_EQ(sentText(), std::string(SecretScanner::bullets) + "\nok then");
    auto typed = model(textClip(read));
    typed->submit(folder.path());
    EXPECT_EQ(sentText(), read);
    for (const MisreadKey& key : misreadKeys()) {
        auto fromPicture = model(imageClip(), true);
        fromPicture->setOCRText(QString::fromStdString(key.text()));
        fromPicture->submit(folder.path());
        EXPECT_EQ(sentText(), std::string(SecretScanner::bullets) + "\n" + key.lines.back()) << key.name;
    }
}

TEST_F(AIActionModelTest, RequestsThatAreRefusedBeforeAnythingLeaves) {
    struct Case {
        const char* name;
        Clip clip;
        bool ocr;
        QString prompt;
        QString error;  // empty: the request is sent
    } cases[] = {
        {"20,000 characters", textClip(std::string(19999, 'x') + "é"), false, {}, {}},
        {"20,001 characters", textClip(std::string(20001, 'x')), false, {}, "Maximum 20,000 characters per request."},
        {"only blanks", textClip(" \n\t "), false, {}, "No text to translate. Run OCR or enter text first."},
        {"OCR text not read yet", imageClip(), true, {}, "No text to translate. Run OCR or enter text first."},
        {"image without request", imageClip(), false, QStringLiteral("  \n"), "Enter an image edit request first."},
    };
    for (Case& c : cases) {
        const std::size_t before = ai.jobs.size();
        auto m = model(c.clip, c.ocr);
        m->setPrompt(c.prompt);
        m->submit(folder.path());
        EXPECT_EQ(m->error(), c.error) << c.name;
        EXPECT_EQ(m->busy(), c.error.isEmpty()) << c.name;
        EXPECT_EQ(ai.jobs.size(), before + (c.error.isEmpty() ? 1 : 0)) << c.name;
    }
}

TEST_F(AIActionModelTest, OCRPublishesTextNoticeAndTargetThenChainsIntoTranslation) {
    auto m = model(imageClip(), true);
    m->setOCRLanguage(QStringLiteral("ja-JP"));
    m->runOCR(folder.path());
    ASSERT_TRUE(m->busy());
    EXPECT_EQ(ai.last().file.toLocalFile().toStdString(), (folder.path() / "shot.png").string());
    EXPECT_EQ(ai.last().language, QStringLiteral("ja-JP"));

    ai.last().finish(found(QStringLiteral("bonjour tout le monde"), 0));
    EXPECT_FALSE(m->busy());
    EXPECT_EQ(m->ocrText(), QStringLiteral("bonjour tout le monde"));
    EXPECT_EQ(m->ocrRegions().size(), 1u);
    EXPECT_EQ(m->qrPayloads(), QStringList{QStringLiteral("https://example.com")});
    EXPECT_EQ(m->source(), "fr");
    EXPECT_EQ(m->target(), "en");
    EXPECT_EQ(m->ocrNotice(), QStringLiteral("On-device OCR finished. You can edit the text before translating."));

    m->showsTranslation = true;
    m->runOCR(folder.path());
    EXPECT_TRUE(m->ocrText().isEmpty());  // cleared at the start
    ai.last().finish(found(QStringLiteral("hello world"), 3));
    EXPECT_EQ(m->ocrNotice(), QStringLiteral("3 lines have low confidence. Check them before translating."));
    // The finished OCR went straight on to the translation of the recognised text.
    ASSERT_TRUE(m->busy());
    EXPECT_EQ(sentText(), "hello world");
    EXPECT_NE(ai.last().system.find("into 日本語."), std::string::npos);

    // No image to read: a text clip, and OCR that finds nothing.
    auto text = model(textClip("hello world"), true);
    text->runOCR(folder.path());
    EXPECT_EQ(text->error(), QStringLiteral("Original image not found."));
    EXPECT_FALSE(text->busy());
    m->runOCR(folder.path());
    ai.last().fail(AIError("No text found."));
    EXPECT_EQ(m->error(), QStringLiteral("No text found."));
    EXPECT_FALSE(m->busy());
}

// Outcomes arrive even after a cancel here, so only the run token can drop them.
TEST_F(AIActionModelTest, LateOutcomesOfCancelledOrSupersededRunsChangeNothing) {
    ai.honourCancel = false;
    auto m = model(imageClip(), true);
    m->runOCR(folder.path());
    auto first = ai.jobs.back();
    m->runOCR(folder.path());  // supersedes the first run
    auto second = ai.jobs.back();
    EXPECT_TRUE(first->stop->stop_requested());
    first->finish(found(QStringLiteral("stale")));
    EXPECT_TRUE(m->ocrText().isEmpty());
    EXPECT_TRUE(m->busy());  // the newer run is still going
    second->finish(found(QStringLiteral("hello world")));
    EXPECT_EQ(m->ocrText(), QStringLiteral("hello world"));

    // A request cancelled in flight: the late reply and a late failure are both dropped.
    m->submit(folder.path());
    auto request = ai.jobs.back();
    m->cancel();
    EXPECT_FALSE(m->busy());
    request->reply("late");
    request->fail(AIError("late failure"));
    EXPECT_TRUE(m->result().isEmpty());
    EXPECT_TRUE(m->error().isEmpty());
    EXPECT_FALSE(m->busy());

    // A cancellation reported by a current run is silent but clears busy.
    m->submit(folder.path());
    ai.last().fail(TaskCancelled());
    EXPECT_FALSE(m->busy());
    EXPECT_TRUE(m->error().isEmpty());
}

// The app's backend on a manual executor: recognitions finish in the order the test picks.
TEST_F(AIActionModelTest, AppBackendDeliversOnlyTheCurrentRecognition) {
    QImage image(200, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(QString::fromStdString((folder.path() / "shot.png").string())));
    FakeTextRecognizer recognizer;
    recognizer.lines = {FakeTextRecognizer::line("hello world", QPoint(10, 10))};
    FakeKeychain keychain;
    CurlHttpClient http;
    PosixChildProcessRunner processes;
    ClaudeService claude(keychain, http, processes);
    ManualExecutor executor;
    AIActionServices services(recognizer, ai.detector, claude, defaults, executor);
    AIActionModel m(imageClip(), true, defaults, services);
    EXPECT_EQ(m.supportedOCRLanguages, recognizer.languages);

    m.runOCR(folder.path());
    m.runOCR(folder.path());  // supersedes the first
    ASSERT_EQ(executor.pending(), 2u);
    executor.run(1);
    ManualExecutor::deliver();
    EXPECT_EQ(m.ocrText(), QStringLiteral("hello world"));
    EXPECT_FALSE(m.busy());
    m.setOCRText(QStringLiteral("edited"));
    executor.runAll();  // the superseded run, late
    EXPECT_EQ(m.ocrText(), QStringLiteral("edited"));

    m.runOCR(folder.path());
    m.cancel();
    executor.runAll();
    EXPECT_TRUE(m.ocrText().isEmpty());
    EXPECT_FALSE(m.busy());
    EXPECT_TRUE(m.error().isEmpty());
    EXPECT_EQ(recognizer.textReads, 1);  // superseded and cancelled work never reached the engine
}

QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = random->generate();
    }
    return image;
}

TEST_F(AIActionModelTest, ImagesForClaudeAreScaledDownOnlyAndBounded) {
    struct Case {
        QSize size;
        QSize sent;
    } cases[] = {{{3000, 1000}, {1568, 522}}, {{1000, 3136}, {500, 1568}}, {{100, 50}, {100, 50}}, {{1568, 1568}, {1568, 1568}}};
    for (const Case& c : cases) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = QString::fromStdString((folder.path() / "in.png").string());
        ASSERT_TRUE(image.save(path));
        const QImage sent = QImage::fromData(prepareImageForClaude(QUrl::fromLocalFile(path)), "PNG");
        EXPECT_EQ(sent.size(), c.sent) << c.size.width() << "x" << c.size.height();
    }
    const QString missing = QString::fromStdString((folder.path() / "missing.png").string());
    EXPECT_THROW(
        try { prepareImageForClaude(QUrl::fromLocalFile(missing)); } catch (const AIError& e) {
            EXPECT_EQ(e.message(), "Could not read the image.");
            throw;
        },
        AIError);
    // Noise does not compress: 1568 × 1568 × 4 bytes is far past the 4 MiB limit.
    const QString big = QString::fromStdString((folder.path() / "noise.png").string());
    ASSERT_TRUE(noise(1568, 1568).save(big));
    EXPECT_THROW(
        try { prepareImageForClaude(QUrl::fromLocalFile(big)); } catch (const AIError& e) {
            EXPECT_EQ(e.message(), "The image is too large for Claude. Use a smaller image.");
            throw;
        },
        AIError);
}

TEST_F(AIActionModelTest, ImagePromptSendsTheImageThenTheTrimmedRequest) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((folder.path() / "shot.png").string())));
    auto m = model(imageClip());
    m->setPrompt(QStringLiteral("  make it blue\n"));
    m->submit(folder.path());
    EXPECT_TRUE(ai.jobs.empty());  // the image is prepared first
    ai.work.runAll();
    ASSERT_EQ(ai.jobs.size(), 1u);
    const auto& content = ai.last().content;
    ASSERT_EQ(content.size(), 2u);
    EXPECT_EQ(content[0].at("source").at("media_type"), "image/png");
    const std::string data = content[0].at("source").at("data");
    const QImage sent = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(data)), "PNG");
    EXPECT_EQ(sent.size(), QSize(40, 30));
    EXPECT_EQ(content[1].at("text"), "make it blue");
    EXPECT_EQ(ai.last().system.size(), 355u);

    auto gone = model(imageClip("vanished.png"));
    gone->setPrompt(QStringLiteral("x"));
    gone->submit(folder.path());
    ai.work.runAll();
    EXPECT_FALSE(gone->busy());
    EXPECT_EQ(gone->error(), QStringLiteral("Could not read the image."));
}

}  // namespace
}  // namespace brevalto
