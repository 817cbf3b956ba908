#include "AI/ClaudeService.h"
#include "Errors/AIError.h"
#include "FakeKeychain.h"
#include "LoopbackHttpServer.h"
#include "MessagesReplies.h"
#include "Platform/Linux/CurlHttpClient.h"
#include "Platform/Linux/PosixChildProcessRunner.h"
#include "Platform/Task.h"
#include "RecordingSleeper.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace brevalto {
namespace {

const std::string apiKey = "sk-ant-api03-LOOPBACK-SECRET";
const std::string accessToken = "cf-access-LOOPBACK-TOKEN";
const std::string account = "0123456789abcdef0123456789abcdef";

class FakeCloudflare final : public CloudflareTokenSource {
public:
    std::string keychainService() const override { return "app.brevalto.S3.Cloudflare"; }
    std::string validAccessToken(std::stop_token) override {
        ++calls;
        return accessToken;
    }
    int calls = 0;
};

struct Harness {
    Harness() : service(keychain, http, processes, sleeper, {server.url("/anthropic/v1/"), server.url("/gw/v1/")}) {
        keychain.put(ClaudeService::apiKeyService(), "api-key", apiKey);
        keychain.put("app.brevalto.S3.Cloudflare", "oauth", "stored-login");
        service.setCloudflare(&cloudflare);
        settings.gateway = "  my_gateway-1 ";
        settings.accountID = account;
    }

    // The message of the AIError that completing with `settings` throws, or a note of what happened.
    std::string failure(const std::vector<ContentBlock>& content = {textBlock("hello")}) {
        try {
            service.complete(settings, "system", content, {});
            return "(no failure)";
        } catch (const AIError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
            EXPECT_EQ(message.find(apiKey), std::string::npos);
            return message;
        }
    }

    LoopbackHttpServer server;
    FakeKeychain keychain;
    CurlHttpClient http;
    PosixChildProcessRunner processes;
    RecordingSleeper sleeper;
    FakeCloudflare cloudflare;
    ClaudeService service;
    ClaudeSettings settings;
};

TEST(ClaudeServiceNet, AnthropicRequestCarriesTheKeyTheModelAndTheContent) {
    Harness h;
    h.settings.model = "  claude-test-model \n";
    h.server.enqueue(messagesReply({" a", "b "}));

    EXPECT_EQ(h.service.complete(h.settings, "Translate.", {textBlock("one"), pngImageBlock("iVBORw0=")}, {}),
              " a\nb ");

    const auto requests = h.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/anthropic/v1/messages");
    EXPECT_EQ(r.header("x-api-key"), apiKey);
    EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.header("cf-aig-authorization"));
    const auto body = nlohmann::json::parse(r.body);
    const nlohmann::json expected = {
        {"model", "claude-test-model"},
        {"max_tokens", 8192},
        {"system", "Translate."},
        {"messages",
         {{{"role", "user"},
           {"content",
            {{{"type", "text"}, {"text", "one"}},
             {{"type", "image"},
              {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", "iVBORw0="}}}}}}}}},
    };
    EXPECT_EQ(body, expected);
}

TEST(ClaudeServiceNet, GatewayRequestCarriesTheTokenAndNoKey) {
    Harness h;
    h.settings.provider = "cloudflare";
    h.server.enqueue(messagesReply({"hola"}));

    EXPECT_EQ(h.service.complete(h.settings, "s", {textBlock("hi")}, {}), "hola");

    const auto requests = h.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/gw/v1/" + account + "/my_gateway-1/anthropic/v1/messages");
    EXPECT_EQ(requests[0].header("cf-aig-authorization"), "Bearer " + accessToken);
    EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(requests[0].header("x-api-key"));
    EXPECT_EQ(h.cloudflare.calls, 1);
}

TEST(ClaudeServiceNet, OverloadedAnswersAreRetriedTwiceWithTheirWaits) {
    struct Case {
        std::vector<ScriptedReply> replies;
        std::vector<double> waits;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {{statusReply(429), statusReply(429), statusReply(429)},
         {1, 2},
         "Claude HTTP 429. Rate limit reached. Wait a moment and try again."},
        {{statusReply(529), statusReply(529), statusReply(529)},
         {1, 2},
         "Claude HTTP 529. The service is failing. Try again later."},
        {{statusReply(503, "10"), statusReply(503, "1.5"), messagesReply({"late"})}, {5, 1.5}, "late"},
        {{statusReply(429, "-3"), statusReply(529, "Wed, 21 Oct 2026 07:28:00 GMT"), statusReply(503, "0.25")},
         {0, 2},
         "Claude HTTP 503. The service is failing. Try again later."},
        {{statusReply(500), messagesReply({"never"})}, {}, "Claude HTTP 500. The service is failing. Try again later."},
    };
    for (const Case& c : cases) {
        Harness h;
        for (const ScriptedReply& reply : c.replies) h.server.enqueue(reply);
        std::string outcome;
        try {
            outcome = h.service.complete(h.settings, "s", {textBlock("x")}, {});
        } catch (const AIError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(h.sleeper.delays(), c.waits) << c.outcome;
        EXPECT_EQ(h.server.requestCount(), c.waits.size() + 1) << c.outcome;
    }
}

TEST(ClaudeServiceNet, CancellingTheRetryWaitEndsTheCall) {
    Harness h;
    h.server.enqueue(statusReply(529));
    std::stop_source stop;
    class StoppingSleeper final : public Sleeper {
    public:
        explicit StoppingSleeper(std::stop_source& s) : stop(s) {}
        bool sleep(double, std::stop_token) override {
            stop.request_stop();
            return false;
        }
        std::stop_source& stop;
    } sleeper(stop);
    ClaudeService service(h.keychain, h.http, h.processes, sleeper, {h.server.url("/anthropic/v1/"), ""});
    EXPECT_THROW(service.complete(h.settings, "s", {textBlock("x")}, stop.get_token()), TaskCancelled);
    EXPECT_EQ(h.server.requestCount(), 1u);
}

TEST(ClaudeServiceNet, StatusesAndRepliesThatFail) {
    const std::string big(64 * 1024, 'y');
    struct Case {
        ScriptedReply reply;
        std::string message;
    };
    ScriptedReply redirect = ScriptedReply::answering(302, {{"Location", "http://127.0.0.1:1/elsewhere"}});
    const std::vector<Case> cases = {
        {statusReply(400), "Claude HTTP 400. Check the model ID or content size."},
        {statusReply(404), "Claude HTTP 404. Check the model ID or content size."},
        {statusReply(401), "Claude HTTP 401. Check the API key and model access."},
        {statusReply(403), "Claude HTTP 403. Check the API key and model access."},
        {statusReply(599), "Claude HTTP 599. The service is failing. Try again later."},
        {statusReply(418), "Claude HTTP 418. The request failed."},
        {redirect, "Claude HTTP 302. The request failed."},
        {ScriptedReply::withBody("not json"), "Claude returned an invalid response format."},
        {ScriptedReply::withBody(R"({"stop_reason":"end_turn"})"), "Claude returned an invalid response format."},
        {ScriptedReply::withBody(R"({"content":"text"})"), "Claude returned an invalid response format."},
        {ScriptedReply::withBody(R"({"content":[{"type":7}]})"), "Claude returned an invalid response format."},
        {ScriptedReply::withBody(R"([1,2])"), "Claude returned an invalid response format."},
        {ScriptedReply::withBody(R"({"content":[]})"), "Claude returned no text content."},
        {ScriptedReply::withBody(R"({"content":[{"type":"image"},{"type":"text","text":" \n\t"}]})"),
         "Claude returned no text content."},
        {messagesReply({"cut off", big}, "max_tokens"), "The result exceeds the limit. Split the text and try again."},
        {ScriptedReply::rawBytes("SSH-2.0-not-http\r\n\r\n"), "Invalid response."},
    };
    for (const Case& c : cases) {
        Harness h;
        h.server.enqueue(c.reply);
        EXPECT_EQ(h.failure(), c.message);
        EXPECT_EQ(h.server.requestCount(), 1u) << c.message;
    }
}

TEST(ClaudeServiceNet, RepliesAreCappedAtFourMebibytes) {
    Harness h;
    const std::string exact = messagesBodyOfSize(ClaudeService::maxResponseBytes);
    h.server.enqueue(ScriptedReply::withBody(exact));
    const auto padding = static_cast<std::size_t>(std::count(exact.begin(), exact.end(), 'z'));
    EXPECT_EQ(h.service.complete(h.settings, "s", {textBlock("x")}, {}), std::string(padding, 'z'));

    h.server.enqueue(ScriptedReply::withBody(messagesBodyOfSize(ClaudeService::maxResponseBytes + 1)));
    EXPECT_EQ(h.failure(), "Claude response exceeds 4 MiB.");

    // A server that declares a huge body is refused before it is read.
    h.server.enqueue(ScriptedReply::declaring(std::int64_t{1} << 40));
    EXPECT_EQ(h.failure(), "Claude response exceeds 4 MiB.");
}

TEST(ClaudeServiceNet, ModelListChecksItsReply) {
    struct Case {
        ScriptedReply reply;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {ScriptedReply::withBody(
             R"({"data":[{"id":"claude-a","display_name":"Claude A","type":"model"},{"id":"claude-b"}],"has_more":false})"),
         "claude-a=Claude A;claude-b=-;"},
        {ScriptedReply::withBody(R"({"data":[]})"), ""},
        {ScriptedReply::withBody(R"({"models":[]})"), "The model list has an invalid format."},
        {ScriptedReply::withBody(R"({"data":[{"display_name":"no id"}]})"), "The model list has an invalid format."},
        {ScriptedReply::withBody(R"({"data":[{"id":5}]})"), "The model list has an invalid format."},
        {ScriptedReply::withBody("<html>"), "The model list has an invalid format."},
        {ScriptedReply::withBody(messagesBodyOfSize(ClaudeService::maxResponseBytes + 1)),
         "The model list has an invalid format."},
        {statusReply(401), "Could not list models (HTTP 401). Check the key or connection."},
        {statusReply(529), "Could not list models (HTTP 529). Check the key or connection."},
        {ScriptedReply::rawBytes("garbage\r\n\r\n"), "Could not list models (HTTP 0). Check the key or connection."},
    };
    for (const Case& c : cases) {
        Harness h;
        h.server.enqueue(c.reply);
        std::string outcome;
        try {
            for (const AIModel& model : h.service.listModels(h.settings, std::nullopt, {}))
                outcome += model.id + "=" + model.name.value_or("-") + ";";
        } catch (const AIError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        ASSERT_EQ(h.server.requestCount(), 1u) << c.outcome;
        const auto request = h.server.requests()[0];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/anthropic/v1/models?limit=1000");
        EXPECT_EQ(request.header("x-api-key"), apiKey);
        EXPECT_TRUE(request.body.empty());
    }

    Harness gateway;
    gateway.server.enqueue(ScriptedReply::withBody(R"({"data":[{"id":"claude-g"}]})"));
    EXPECT_EQ(gateway.service.listModels(gateway.settings, "cloudflare", {}), (std::vector<AIModel>{{"claude-g", {}}}));
    EXPECT_EQ(gateway.server.requests()[0].target, "/gw/v1/" + account + "/my_gateway-1/anthropic/v1/models?limit=1000");
}

TEST(ClaudeServiceNet, ConnectionFailuresPassUnchangedWithoutSecrets) {
    FakeKeychain keychain;
    keychain.put(ClaudeService::apiKeyService(), "api-key", apiKey);
    CurlHttpClient http;
    PosixChildProcessRunner processes;
    RecordingSleeper sleeper;
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/v1/";
    ClaudeService service(keychain, http, processes, sleeper, {closed, closed});
    try {
        service.complete({}, "s", {textBlock("x")}, {});
        FAIL() << "a closed port answered";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.code(), HttpError::cannotConnectToHost);
        EXPECT_EQ(std::string(error.what()).find(apiKey), std::string::npos);
    }
    EXPECT_TRUE(sleeper.delays().empty());
}

}  // namespace
}  // namespace brevalto
