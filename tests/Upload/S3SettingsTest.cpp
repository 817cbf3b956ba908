#include "Platform/HttpClient.h"
#include "Platform/Task.h"
#include "Upload/S3Failure.h"
#include "Upload/S3Settings.h"

#include <QDebug>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace brevalto {
namespace {

constexpr const char* ok = "";
constexpr const char* urlRule =
    "Use an HTTPS URL with a valid hostname and no credentials, query or fragment. HTTP is restricted to injected loopback tests.";
constexpr const char* labelRule = "The endpoint contains an invalid DNS label.";
constexpr const char* pathRule = "Invalid URL path. Dot segments and nested encoding are not allowed.";
constexpr const char* cloudflareRule = "Invalid Cloudflare destination. Select an account, bucket and public domain again.";
constexpr const char* bucketRule =
    "Use a 3-63 character DNS bucket name with lowercase letters, digits, dots or hyphens, not an IP address.";
constexpr const char* regionRule = "Invalid region or prefix, or expiry outside 1-604800 seconds.";
constexpr const char* addressingRule =
    "Use path-style addressing for dotted buckets or IP endpoints. The combined hostname must not exceed 253 characters.";

S3Settings valid() {
    S3Settings s;
    s.endpoint = "https://s3.example.com";
    s.bucket = "photos";
    s.region = "us-east-1";
    return s;
}

std::string verdict(const S3Settings& settings, bool allowLoopbackHTTP) {
    try {
        settings.validate(allowLoopbackHTTP);
        return ok;
    } catch (const S3Failure& failure) {
        EXPECT_EQ(failure.kind(), S3Failure::Kind::invalid);
        return failure.what();
    }
}

// Every destination rule in one table: each row changes one thing on a valid record.
TEST(S3Settings, DestinationRules) {
    using Change = std::function<void(S3Settings&)>;
    const auto endpoint = [](std::string url) { return Change([url](S3Settings& s) { s.endpoint = url; }); };
    const auto bucket = [](std::string name) { return Change([name](S3Settings& s) { s.bucket = name; }); };
    const auto virtualHost = [](std::string url, std::string name) {
        return Change([url, name](S3Settings& s) {
            s.endpoint = url;
            s.bucket = name;
            s.addressing = S3Settings::Addressing::virtualHost;
        });
    };
    const std::string label63(63, 'a');
    const std::string longHost = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                 std::string(61, 'd');  // 253 bytes
    const std::string r2Account = "0123456789abcdef0123456789abcdef";
    const auto r2 = [r2Account](std::function<void(S3Settings&)> tweak) {
        return Change([r2Account, tweak](S3Settings& s) {
            s.cloudflareAccountID = r2Account;
            s.endpoint = "https://api.cloudflare.com/client/v4/accounts/" + r2Account + "/r2/buckets";
            s.region = "auto";
            s.linkMode = S3Settings::LinkMode::publicURL;
            s.publicBaseURL = "https://pub.example.com";
            tweak(s);
        });
    };

    struct Row {
        const char* what;
        Change change;
        const char* expected;
        bool loopback = false;
    };
    const std::vector<Row> rows = {
        {"valid record", [](S3Settings&) {}, ok},
        {"trailing slash", endpoint("https://s3.example.com/"), ok},
        {"base path", endpoint("https://s3.example.com/base/path/"), ok},
        {"port 65535", endpoint("https://s3.example.com:65535"), ok},
        {"port 1", endpoint("https://s3.example.com:1"), ok},
        {"mixed-case host", endpoint("https://S3.Example.com"), ok},
        {"63-byte label", endpoint("https://" + label63 + ".example.com"), ok},
        {"253-byte host", endpoint("https://" + longHost), ok},
        {"254-byte host", endpoint("https://a" + longHost), urlRule},
        {"trailing question mark", endpoint("https://s3.example.com?"), urlRule},
        {"trailing number sign", endpoint("https://s3.example.com#"), urlRule},
        {"query", endpoint("https://s3.example.com/?a=1"), urlRule},
        {"fragment", endpoint("https://s3.example.com/#top"), urlRule},
        {"user name", endpoint("https://user@s3.example.com"), urlRule},
        {"user and password", endpoint("https://user:secret@s3.example.com"), urlRule},
        {"empty user info", endpoint("https://@s3.example.com"), urlRule},
        {"backslash", endpoint("https://s3.example.com\\bucket"), urlRule},
        {"space in host", endpoint("https://s3 .example.com"), urlRule},
        {"space in path", endpoint("https://s3.example.com/a b"), urlRule},
        {"leading space", endpoint(" https://s3.example.com"), urlRule},
        {"tab", endpoint("https://s3.example.com\t"), urlRule},
        {"line feed", endpoint("https://s3.example.com/\n"), urlRule},
        {"control character", endpoint("https://s3.example.com/\x01"), urlRule},
        {"delete character", endpoint("https://s3.example.com/\x7f"), urlRule},
        {"non-breaking space", endpoint("https://s3.example.com/\xc2\xa0"), urlRule},
        {"non-ASCII host", endpoint("https://b\xc3\xbc" "cher.example"), urlRule},
        {"port 0", endpoint("https://s3.example.com:0"), urlRule},
        {"port 65536", endpoint("https://s3.example.com:65536"), urlRule},
        {"huge port", endpoint("https://s3.example.com:99999999999999999999"), urlRule},
        {"empty port", endpoint("https://s3.example.com:"), urlRule},
        {"signed port", endpoint("https://s3.example.com:+443"), urlRule},
        {"IPv6 literal", endpoint("https://[::1]/"), urlRule},
        {"IPv6 literal with port", endpoint("https://[2001:db8::1]:9000"), urlRule},
        {"plain HTTP", endpoint("http://s3.example.com"), urlRule},
        {"loopback HTTP without the allowance", endpoint("http://127.0.0.1:9000"), urlRule},
        {"loopback HTTP with the allowance", endpoint("http://127.0.0.1:9000"), ok, true},
        {"loopback HTTP without a port", endpoint("http://127.0.0.1"), ok, true},
        {"HTTP to localhost with the allowance", endpoint("http://localhost:9000"), urlRule, true},
        {"HTTP to another loopback address", endpoint("http://127.0.0.2:9000"), urlRule, true},
        {"upper-case scheme", endpoint("HTTPS://s3.example.com"), urlRule},
        {"other scheme", endpoint("ftp://s3.example.com"), urlRule},
        {"no authority", endpoint("https:s3.example.com"), urlRule},
        {"empty host", endpoint("https:///bucket"), urlRule},
        {"underscore in host", endpoint("https://s3_x.example.com"), urlRule},
        {"escaped host", endpoint("https://s3.ex%61mple.com"), urlRule},
        {"leading dot", endpoint("https://.example.com"), urlRule},
        {"trailing dot", endpoint("https://example.com."), urlRule},
        {"double dot", endpoint("https://s3..example.com"), urlRule},
        {"over 2048 bytes", endpoint("https://s3.example.com/" + std::string(2030, 'a')), urlRule},
        {"label beginning with a hyphen", endpoint("https://-s3.example.com"), labelRule},
        {"label ending with a hyphen", endpoint("https://s3-.example.com"), labelRule},
        {"64-byte label", endpoint("https://" + label63 + "a.example.com"), labelRule},
        {"dot-dot path piece", endpoint("https://s3.example.com/a/../b"), pathRule},
        {"dot path piece", endpoint("https://s3.example.com/./b"), pathRule},
        {"doubled slash", endpoint("https://s3.example.com/a//b"), pathRule},
        {"only slashes", endpoint("https://s3.example.com//"), pathRule},
        {"encoded percent", endpoint("https://s3.example.com/a%2525"), pathRule},
        {"encoded slashes", endpoint("https://s3.example.com/a%2F%2Fb"), pathRule},
        {"encoded dot-dot", endpoint("https://s3.example.com/%2E%2E/b"), pathRule},
        {"encoded control", endpoint("https://s3.example.com/a%0Ab"), pathRule},

        {"3-character bucket", bucket("abc"), ok},
        {"63-character bucket", bucket(std::string(63, 'b')), ok},
        {"dotted bucket", bucket("my.photos.2024"), ok},
        {"three numeric pieces", bucket("1.2.3"), ok},
        {"five numeric pieces", bucket("1.2.3.4.5"), ok},
        {"huge numbers are no address", bucket("1.2.3.99999999999999999999"), ok},
        {"2-character bucket", bucket("ab"), bucketRule},
        {"64-character bucket", bucket(std::string(64, 'b')), bucketRule},
        {"upper-case letter", bucket("Photos"), bucketRule},
        {"underscore", bucket("my_photos"), bucketRule},
        {"empty piece", bucket("my..photos"), bucketRule},
        {"leading hyphen", bucket("-photos"), bucketRule},
        {"trailing hyphen", bucket("photos-"), bucketRule},
        {"piece ending with a hyphen", bucket("my-.photos"), bucketRule},
        {"IPv4 form", bucket("192.168.10.20"), bucketRule},
        {"non-ASCII", bucket("ph\xc3\xb6tos"), bucketRule},

        {"64-byte region", [](S3Settings& s) { s.region = std::string(64, 'r'); }, ok},
        {"65-byte region", [](S3Settings& s) { s.region = std::string(65, 'r'); }, regionRule},
        {"empty region", [](S3Settings& s) { s.region = ""; }, regionRule},
        {"upper-case region", [](S3Settings& s) { s.region = "US-east-1"; }, regionRule},
        {"prefix with one trailing slash", [](S3Settings& s) { s.prefix = "shots/"; }, ok},
        {"empty prefix", [](S3Settings& s) { s.prefix = ""; }, ok},
        {"512-byte prefix", [](S3Settings& s) { s.prefix = std::string(512, 'p'); }, ok},
        {"513-byte prefix", [](S3Settings& s) { s.prefix = std::string(513, 'p'); }, regionRule},
        {"prefix with two trailing slashes", [](S3Settings& s) { s.prefix = "shots//"; }, regionRule},
        {"prefix with a leading slash", [](S3Settings& s) { s.prefix = "/shots"; }, regionRule},
        {"prefix with a dot piece", [](S3Settings& s) { s.prefix = "a/./b"; }, regionRule},
        {"expiry 1", [](S3Settings& s) { s.expirySeconds = 1; }, ok},
        {"expiry 604800", [](S3Settings& s) { s.expirySeconds = 604800; }, ok},
        {"expiry 0", [](S3Settings& s) { s.expirySeconds = 0; }, regionRule},
        {"expiry 604801", [](S3Settings& s) { s.expirySeconds = 604801; }, regionRule},

        {"virtual host", virtualHost("https://s3.example.com", "photos"), ok},
        {"virtual host, dotted bucket", virtualHost("https://s3.example.com", "my.photos"), addressingRule},
        {"virtual host, IP endpoint", virtualHost("https://10.0.0.1:9000", "photos"), addressingRule},
        {"virtual host, name of 254", virtualHost("https://" + longHost.substr(4), "phot"), addressingRule},
        {"virtual host, name of 253", virtualHost("https://" + longHost.substr(4), "pho"), ok},
        {"path style, dotted bucket", bucket("my.photos"), ok},
        {"path style, IP endpoint", endpoint("https://10.0.0.1:9000"), ok},
        {"path style, long host", endpoint("https://" + longHost), ok},

        {"public link without a base URL", [](S3Settings& s) { s.linkMode = S3Settings::LinkMode::publicURL; }, urlRule},
        {"public link with a base URL",
         [](S3Settings& s) {
             s.linkMode = S3Settings::LinkMode::publicURL;
             s.publicBaseURL = "https://cdn.example.com/images/";
         },
         ok},
        {"presigned with a bad base URL", [](S3Settings& s) { s.publicBaseURL = "http://cdn.example.com"; }, urlRule},

        {"R2 record", r2([](S3Settings&) {}), ok},
        {"R2 account with upper-case hex", r2([](S3Settings& s) { s.cloudflareAccountID = "0123456789ABCDEF0123456789abcdef"; }),
         cloudflareRule},
        {"R2 account of 31 characters", r2([](S3Settings& s) { s.cloudflareAccountID = "0123456789abcdef0123456789abcde"; }),
         cloudflareRule},
        {"R2 region", r2([](S3Settings& s) { s.region = "us-east-1"; }), cloudflareRule},
        {"R2 endpoint of another account",
         r2([](S3Settings& s) { s.endpoint = "https://api.cloudflare.com/client/v4/accounts/x/r2/buckets"; }), cloudflareRule},
        {"R2 with virtual host", r2([](S3Settings& s) { s.addressing = S3Settings::Addressing::virtualHost; }), cloudflareRule},
        {"R2 with presigned links", r2([](S3Settings& s) { s.linkMode = S3Settings::LinkMode::presigned; }), cloudflareRule},
        {"R2 without a public domain", r2([](S3Settings& s) { s.publicBaseURL = ""; }), urlRule},

        {"first failing rule wins: endpoint over bucket",
         [](S3Settings& s) {
             s.endpoint = "http://s3.example.com";
             s.bucket = "B";
         },
         urlRule},
        {"first failing rule wins: bucket over region",
         [](S3Settings& s) {
             s.bucket = "B";
             s.region = "";
         },
         bucketRule},
    };
    for (const Row& row : rows) {
        S3Settings settings = valid();
        row.change(settings);
        EXPECT_EQ(verdict(settings, row.loopback), row.expected) << row.what;
    }
}

TEST(S3Settings, ObjectKeyRule) {
    const std::pair<std::string, bool> keys[] = {
        {"a/b.png", true},
        {"photos/my holiday \xc3\xbc \xe6\x97\xa5.png", true},
        {"..a/b..", true},
        {std::string(1024, 'k'), true},
        {std::string(1025, 'k'), false},
        {"/a", false},
        {"a/", false},
        {"a//b", false},
        {"./a", false},
        {"a/..", false},
        {"a\\b", false},
        {"a%20b", false},
        {"a\tb", false},
        {std::string("a\0b", 3), false},
        {"a\xc2\x85" "b", false},  // a C1 control
        {"a\xff", false},           // not UTF-8
        {"a\xc0\xaf", false},       // an overlong "/"
    };
    for (const auto& [key, expected] : keys) EXPECT_EQ(isValidObjectKey(key, false), expected) << key;
    EXPECT_TRUE(isValidObjectKey("", true));
    EXPECT_FALSE(isValidObjectKey("", false));
}

TEST(S3Settings, IdentityAndStoredForm) {
    const S3Settings base = valid();
    EXPECT_EQ(base.identity(), "1dbee4fcc910487f5e56fe0b877adf2bb71ec70defa80098818a430257df4f3f");
    S3Settings others = base;
    others.prefix = "other";
    others.linkMode = S3Settings::LinkMode::publicURL;
    others.publicBaseURL = "https://cdn.example.com";
    others.expirySeconds = 60;
    others.cloudflareAccountID = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(others.identity(), base.identity());
    EXPECT_NE(others, base);
    S3Settings addressed = base;
    addressed.addressing = S3Settings::Addressing::virtualHost;
    EXPECT_NE(addressed.identity(), base.identity());

    EXPECT_EQ(base.toJson().dump(),
              R"({"endpoint":"https://s3.example.com","bucket":"photos","region":"us-east-1","prefix":"brevalto",)"
              R"("addressing":"path","linkMode":"presigned","publicBaseURL":"","expirySeconds":3600})");
    EXPECT_EQ(S3Settings::fromJson(others.toJson()), others);
    EXPECT_EQ(S3Settings::fromJson(addressed.toJson()), addressed);

    json::Json nullAccount = base.toJson();
    nullAccount["cloudflareAccountID"] = nullptr;
    EXPECT_EQ(S3Settings::fromJson(nullAccount), base);
    for (const char* key : {"endpoint", "bucket", "region", "prefix", "addressing", "linkMode", "publicBaseURL", "expirySeconds"}) {
        json::Json missing = base.toJson();
        missing.erase(key);
        EXPECT_THROW(S3Settings::fromJson(missing), DecodingError) << key;
    }
    json::Json badRaw = base.toJson();
    badRaw["addressing"] = "virtual";
    EXPECT_THROW(S3Settings::fromJson(badRaw), DecodingError);
    badRaw = base.toJson();
    badRaw["linkMode"] = "public";
    EXPECT_THROW(S3Settings::fromJson(badRaw), DecodingError);
    badRaw = base.toJson();
    badRaw["expirySeconds"] = "3600";
    EXPECT_THROW(S3Settings::fromJson(badRaw), DecodingError);
}

TEST(S3Credentials, RulesAndRedactedPrinting) {
    const S3Credentials keys{"AKIAEXAMPLE", "very-secret/KEY+value"};
    std::ostringstream stream;
    stream << keys;
    QString debugText;
    QDebug(&debugText) << keys;
    for (const std::string& printed :
         {stream.str(), debugText.toStdString(), keys.description(), ::testing::PrintToString(keys)}) {
        EXPECT_NE(printed.find("S3 credentials [redacted]"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("AKIAEXAMPLE"), std::string::npos);
        EXPECT_EQ(printed.find("very-secret"), std::string::npos);
    }
    EXPECT_EQ(S3Credentials::fromJson(keys.toJson()), keys);
    EXPECT_THROW(S3Credentials::fromJson(json::Json{{"accessKey", "A"}}), DecodingError);

    const std::string secret16(16, 's');
    const std::pair<S3Credentials, bool> cases[] = {
        {{"A", secret16}, true},
        {{std::string(128, 'A'), std::string(256, '~')}, true},
        {{"AKIA", "!\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~"}, true},
        {{"", secret16}, false},
        {{std::string(129, 'A'), secret16}, false},
        {{"AKIA-1", secret16}, false},
        {{"AKIA 1", secret16}, false},
        {{"AKIA", std::string(15, 's')}, false},
        {{"AKIA", std::string(257, 's')}, false},
        {{"AKIA", secret16 + " "}, false},
        {{"AKIA", secret16 + "\t"}, false},
        {{"AKIA", secret16 + "\xc3\xa9"}, false},
    };
    for (const auto& [credentials, expected] : cases) {
        if (expected) {
            EXPECT_NO_THROW(credentials.validate());
            continue;
        }
        try {
            credentials.validate();
            ADD_FAILURE() << "accepted bad keys";
        } catch (const S3Failure& failure) {
            EXPECT_STREQ(failure.what(), "Invalid access key or secret key. Whitespace and control characters are not allowed.");
            EXPECT_EQ(std::string(failure.what()).find(credentials.secretKey), std::string::npos);
        }
    }
}

TEST(S3Failure, TextsAndMapping) {
    const std::pair<S3Failure, const char*> texts[] = {
        {S3Failure::http(300), "S3 HTTP 300. Response content is hidden to protect data and keys."},
        {S3Failure::http(301),
         "S3 redirects are refused. Check the endpoint and region; Authorization is never forwarded to another host."},
        {S3Failure::http(399),
         "S3 redirects are refused. Check the endpoint and region; Authorization is never forwarded to another host."},
        {S3Failure::http(400), "S3 HTTP 400. Response content is hidden to protect data and keys."},
        {S3Failure::http(401), "S3 HTTP 401. Check your keys and bucket or object permissions."},
        {S3Failure::http(403), "S3 HTTP 403. Check your keys and bucket or object permissions."},
        {S3Failure::http(404), "S3 HTTP 404. Check the bucket or object."},
        {S3Failure::http(429), "S3 rate limit reached. The retry limit has been exhausted."},
        {S3Failure::http(503), "S3 HTTP 503. Response content is hidden to protect data and keys."},
        {S3Failure::network(-1001), "S3 connection failed (code -1001). URLs and credentials are hidden."},
        {S3Failure::credentials(-25300), "S3 keyring access failed (code -25300). Enter keys for this endpoint and bucket."},
        {S3Failure::storage(), "Could not read or save upload history. Existing data is preserved; new uploads are blocked."},
        {S3Failure::collision(), "This object key belongs to another upload. It will not be overwritten or deleted."},
        {S3Failure::cancelled(), "Cancelled. The server may have received the object; check history before retrying."},
        {S3Failure::response(), "The S3 response is invalid or exceeds 64 KiB."},
        {S3Failure::invalid("Invalid object key."), "Invalid object key."},
    };
    for (const auto& [failure, text] : texts) EXPECT_STREQ(failure.what(), text);

    const auto from = [](auto error) { return S3Failure::from(std::make_exception_ptr(error)); };
    EXPECT_EQ(from(S3Failure::collision()), S3Failure::collision());
    EXPECT_EQ(from(HttpError(HttpError::Kind::cancelled, HttpError::cancelledCode)), S3Failure::cancelled());
    EXPECT_EQ(from(TaskCancelled()), S3Failure::cancelled());
    EXPECT_EQ(from(HttpError(HttpError::Kind::transport, HttpError::cannotConnectToHost)), S3Failure::network(-1004));
    EXPECT_EQ(from(std::runtime_error("https://secret@host/ leaked body")),
              S3Failure::invalid("Could not complete the S3 operation. Unverified error data is hidden."));
}

}  // namespace
}  // namespace brevalto
