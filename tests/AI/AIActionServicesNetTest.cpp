#include "AI/AIActionModel.h"
#include "AI/ClaudeService.h"
#include "Platform/Defaults.h"
#include "Platform/Linux/Cld2LanguageDetector.h"
#include "Platform/Linux/CurlHttpClient.h"
#include "Platform/Linux/PosixChildProcessRunner.h"

#include "FakeKeychain.h"
#include "FakeTextRecognizer.h"
#include "LoopbackHttpServer.h"
#include "QtWait.h"
#include "RecordingSleeper.h"
#include "StandIns.h"
#include "TestFolder.h"

#include <QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brevalto {
namespace {

// The app's backend end to end: recognition of a stored image, the detected language choosing
// the target, and the request with the secret masked reaching a loopback Claude API.
TEST(AIActionServicesNet, OCRThenTranslationReachesTheAPIMasked) {
    LoopbackHttpServer server;
    server.enqueue(ScriptedReply::withBody(R"({"content":[{"type":"text","text":"Hello everyone"}],"stop_reason":"end_turn"})"));
    FakeKeychain keychain;
    keychain.put(ClaudeService::apiKeyService(), "api-key", "sk-ant-KEY");
    CurlHttpClient http;
    PosixChildProcessRunner processes;
    RecordingSleeper sleeper;
    ClaudeService claude(keychain, http, processes, sleeper, {server.url("/a/v1/"), server.url("/g/v1/")});
    FakeTextRecognizer recognizer;
    const std::string french = "Bonjour à tous, nous sommes très heureux de vous voir aujourd'hui dans notre jardin.";
    recognizer.lines = {FakeTextRecognizer::line(french + " ghp_" + std::string(36, 'a'), QPoint(10, 10))};
    Cld2LanguageDetector detector;
    Defaults defaults;
    AIActionServices services(recognizer, detector, claude, defaults);

    TestFolder folder;
    QImage image(400, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(QString::fromStdString((folder.path() / "shot.png").string())));
    AIActionModel model(Clip(Clip::Kind::image, std::nullopt, std::string("shot.png"), "d", 10, "t"), true, defaults,
                        services);
    model.showsTranslation = true;
    model.runOCR(folder.path());
    ASSERT_TRUE(waitUntil([&] { return !model.result().isEmpty() || !model.error().isEmpty(); }, 15000));
    EXPECT_EQ(model.error(), QString());
    EXPECT_EQ(model.source(), "fr");
    EXPECT_EQ(model.target(), "en");
    EXPECT_EQ(model.result(), QStringLiteral("Hello everyone"));
    EXPECT_FALSE(model.busy());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_NE(body.at("system").get<std::string>().find("into English."), std::string::npos);
    const std::string sent = body.at("messages").at(0).at("content").at(0).at("text");
    EXPECT_EQ(sent.find("ghp_"), std::string::npos);
    EXPECT_EQ(sent.rfind(french, 0), 0u);
}

// Lines copied from an environment file and translated against the Messages API stand-in: the
// request holds none of their secret values.
TEST(AIActionServicesNet, TranslatedEnvironmentLinesReachTheAPIMasked) {
    TestFolder folder;
    MessagesApiStandIn api(folder.path() / "messages.log", "translated");
    FakeKeychain keychain;
    keychain.put(ClaudeService::apiKeyService(), "api-key", "sk-ant-KEY");
    CurlHttpClient http;
    PosixChildProcessRunner processes;
    RecordingSleeper sleeper;
    const std::string base = "http://127.0.0.1:" + std::to_string(api.port()) + "/v1/";
    ClaudeService claude(keychain, http, processes, sleeper, {base, base});
    FakeTextRecognizer recognizer;
    Cld2LanguageDetector detector;
    Defaults defaults;
    AIActionServices services(recognizer, detector, claude, defaults);
    const std::string lines = "AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE\n"
                              "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n"
                              "DB_PASSWORD=hunter2hunter2\n"
                              "-----BEGIN OPENSSH PRIVATE KEY-----\n"
                              "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
                              "QyNTUxOQAAACC95U+bfx9W/jziiIcz0BK39eLtrolSM5SCvdh4oXunLwAAAJiDlctRg5XL\n";
    AIActionModel model(Clip(Clip::Kind::text, SharedText(lines), std::nullopt, "d", 10, "t"), false, defaults,
                        services);
    model.setTarget("de");
    model.submit(folder.path());
    ASSERT_TRUE(waitUntil([&] { return !model.result().isEmpty() || !model.error().isEmpty(); }, 15000));
    EXPECT_EQ(model.error(), QString());
    EXPECT_EQ(model.result(), QStringLiteral("translated"));

    const auto requests = api.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string body = requests[0].at("body").dump();
    for (const char* secret : {"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI", "hunter2", "OPENSSH", "b3Bl", "QyNT"})
        EXPECT_EQ(body.find(secret), std::string::npos) << secret;
    EXPECT_NE(body.find("DB_PASSWORD="), std::string::npos);
}

}  // namespace
}  // namespace brevalto
