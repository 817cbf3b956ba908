#include "Platform/Hashing.h"
#include "Upload/S3Client.h"
#include "Upload/S3Failure.h"
#include "Upload/S3Signing.h"

#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace brevalto {
namespace {

// 2013-05-24 00:00:00 UTC, the date of the published examples, in seconds since 2001.
constexpr Date exampleDate = 1369353600.0 - kUnixSecondsAtReferenceDate;
const S3Credentials exampleKeys{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
constexpr const char* emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const S3Failure& failure) {
        EXPECT_EQ(failure.kind(), S3Failure::Kind::invalid);
        return failure.what();
    }
    return "no failure";
}

HttpRequest requestOf(std::string method, std::string url, HttpHeaders headers = {}) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    for (auto& [name, value] : headers) request.setHeader(name, value);
    return request;
}

TEST(S3Signing, PublishedExamplesSignAsDocumented) {
    struct Case {
        const char* name;
        HttpRequest request;
        std::string body;
        std::string signedHeaders;
        std::string signature;
    };
    const Case cases[] = {
        {"GET object with a range", requestOf("GET", "https://examplebucket.s3.amazonaws.com/test.txt", {{"Range", "bytes=0-9"}}),
         "", "host;range;x-amz-content-sha256;x-amz-date",
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"PUT object", requestOf("PUT", "https://examplebucket.s3.amazonaws.com/test%24file.text",
                                 {{"Date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}}),
         "Welcome to Amazon S3.", "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
         "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {"GET bucket lifecycle", requestOf("GET", "https://examplebucket.s3.amazonaws.com/?lifecycle"), "",
         "host;x-amz-content-sha256;x-amz-date", "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {"GET bucket listing", requestOf("GET", "https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J"), "",
         "host;x-amz-content-sha256;x-amz-date", "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = c.request;
        S3Client::sign(request, exampleKeys, "us-east-1", exampleDate, c.body);
        EXPECT_EQ(request.header("Authorization"),
                  "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,SignedHeaders=" +
                      c.signedHeaders + ",Signature=" + c.signature);
        EXPECT_EQ(request.header("Host"), "examplebucket.s3.amazonaws.com");
        EXPECT_EQ(request.header("x-amz-date"), "20130524T000000Z");
    }

    EXPECT_EQ(S3Client::presign("https://examplebucket.s3.amazonaws.com/test.txt", exampleKeys, "us-east-1", exampleDate, 86400),
              "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
              "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
              "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
              "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

// The same requests, keys and times signed by botocore must give the same headers and links.
TEST(S3Signing, AgreesWithAnIndependentSigner) {
    std::string binary;
    for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
    const S3Credentials otherKeys{"AKIDEXAMPLE0123", "a/b+c=d!e~f*g'h(i)j\"k<l>m?n"};
    const std::string awkwardKey = uriEncode("photos/my holiday (1) ü 日本/a+b=c&d:e@f!$,;'*.png", true);

    struct Case {
        const char* name;
        std::string method;
        std::string url;
        HttpHeaders headers;
        std::string body;
        S3Credentials keys;
        std::string region;
        Date date;
        std::int64_t presignSeconds = 0;  // above 0: a presigned link instead of a header
    };
    const Date later = 1735787045.5 - kUnixSecondsAtReferenceDate;  // 2025-01-02 03:04:05.5 UTC
    const std::vector<Case> cases = {
        {"binary PUT, path style, explicit port", "PUT", "https://s3.example.com:9000/bucket/" + awkwardKey,
         {{"Content-Type", "image/png"}, {"If-None-Match", "*"}, {"x-amz-meta-brevalto-sha256", "ab12"},
          {"x-amz-meta-brevalto-upload-id", "0f9e8d7c-1234-4abc-9def-0123456789ab"}},
         binary, exampleKeys, "eu-central-1", later},
        {"empty PUT, virtual host", "PUT", "https://bucket.s3.eu-west-3.amazonaws.com/brevalto/20250102/x.png",
         {{"Content-Type", "image/png"}}, "", otherKeys, "eu-west-3", later},
        {"query needing sorting and encoding", "GET",
         "https://s3.example.com/bucket?prefix=a%2fb%20c&list-type=2&b=2&a=2&a=1&plus=1+2&tilde=%7E&flag&delimiter=/",
         {}, "", exampleKeys, "us-east-1", exampleDate},
        {"collapsed header value", "DELETE", "http://127.0.0.1:4569/bucket/k%20ey",
         {{"X-Custom", "  one   two \t three  "}}, "", exampleKeys, "auto", later},
        {"HEAD without a path", "HEAD", "https://Storage.Example.COM", {}, "", otherKeys, "us-west-2", exampleDate},
        {"lifecycle PUT", "PUT", "https://s3.example.com/bucket?lifecycle",
         {{"Content-Type", "application/xml"}, {"Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg=="}},
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><LifecycleConfiguration/>", exampleKeys, "auto", later},
        {"presign virtual host", "GET", "https://bucket.s3.amazonaws.com/brevalto/20250102/a.png", {}, "", exampleKeys,
         "us-east-1", later, 3600},
        {"presign path style with port and awkward key", "GET", "https://s3.example.com:8443/bucket/" + awkwardKey, {}, "",
         otherKeys, "auto", later, 604800},
        {"presign a single second, loopback", "GET", "http://127.0.0.1:9000/", {}, "", exampleKeys, "auto", exampleDate, 1},
    };

    nlohmann::json input = nlohmann::json::array();
    for (const Case& c : cases) {
        nlohmann::json item = {{"method", c.method}, {"url", c.url}, {"accessKey", c.keys.accessKey},
                               {"secretKey", c.keys.secretKey}, {"region", c.region},
                               {"timestamp", *s3DateStamp(c.date)}, {"bodyHex", toHex(c.body)}};
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [name, value] : c.headers) headers.push_back({name, value});
        item["headers"] = headers;
        if (c.presignSeconds > 0) item["presignSeconds"] = c.presignSeconds;
        input.push_back(item);
    }

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(BREVALTO_SOURCE_DIR "/tests/Support/sigv4_reference.py")});
    ASSERT_TRUE(python.waitForStarted(10'000));
    python.write(QByteArray::fromStdString(input.dump()));
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(60'000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const nlohmann::json output = nlohmann::json::parse(python.readAllStandardOutput().toStdString());
    ASSERT_EQ(output.size(), cases.size());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (c.presignSeconds > 0) {
            EXPECT_EQ(S3Client::presign(c.url, c.keys, c.region, c.date, c.presignSeconds),
                      output[i]["url"].get<std::string>());
            continue;
        }
        HttpRequest request = requestOf(c.method, c.url, c.headers);
        S3Client::sign(request, c.keys, c.region, c.date, c.body);
        // botocore separates the three parts of the header with ", "; ours are joined by "," alone.
        std::string reference = output[i]["authorization"].get<std::string>();
        for (std::size_t at; (at = reference.find(", ")) != std::string::npos;) reference.erase(at + 1, 1);
        EXPECT_EQ(request.header("Authorization"), reference);
        EXPECT_EQ(request.header("x-amz-date"), output[i]["headers"]["x-amz-date"].get<std::string>());
        EXPECT_EQ(request.header("x-amz-content-sha256"), output[i]["headers"]["x-amz-content-sha256"].get<std::string>());
    }
}

TEST(S3Signing, HeadersAndHostAreCanonicalised) {
    // Signing again replaces the first signature: one Authorization header, from the later date.
    HttpRequest request = requestOf("GET", "https://host.example/k");
    S3Client::sign(request, exampleKeys, "auto", exampleDate, "");
    const auto first = request.header("Authorization");
    S3Client::sign(request, exampleKeys, "auto", exampleDate + 1, "");
    EXPECT_EQ(std::count_if(request.headers.begin(), request.headers.end(),
                            [](const auto& h) { return sameHeaderName(h.first, "authorization"); }),
              1);
    EXPECT_NE(request.header("Authorization"), first);
    EXPECT_EQ(request.header("x-amz-date"), "20130524T000001Z");

    // Runs of blanks collapse to one space, so both spellings sign alike.
    HttpRequest spaced = requestOf("PUT", "https://host.example/k", {{"x-amz-meta-note", "  a   b "}});
    HttpRequest tight = requestOf("PUT", "https://host.example/k", {{"X-Amz-Meta-Note", "a b"}});
    S3Client::sign(spaced, exampleKeys, "auto", exampleDate, "x");
    S3Client::sign(tight, exampleKeys, "auto", exampleDate, "x");
    EXPECT_EQ(spaced.header("Authorization"), tight.header("Authorization"));

    // A URL without a path signs "/"; the empty body hashes alike for every method.
    for (const char* method : {"GET", "HEAD", "DELETE"}) {
        HttpRequest bare = requestOf(method, "https://host.example");
        HttpRequest slash = requestOf(method, "https://host.example/");
        S3Client::sign(bare, exampleKeys, "auto", exampleDate, "");
        S3Client::sign(slash, exampleKeys, "auto", exampleDate, "");
        EXPECT_EQ(bare.header("Authorization"), slash.header("Authorization")) << method;
        EXPECT_EQ(bare.header("x-amz-content-sha256"), emptyHash) << method;
    }

    const std::pair<const char*, const char*> hosts[] = {
        {"https://Host.Example:443/k", "host.example:443"},
        {"https://host.example:09000/k", "host.example:9000"},
        {"http://127.0.0.1:4569/k", "127.0.0.1:4569"},
        {"https://HOST.example/k", "host.example"},
    };
    for (const auto& [url, host] : hosts) {
        HttpRequest r = requestOf("GET", url);
        S3Client::sign(r, exampleKeys, "auto", exampleDate, "");
        EXPECT_EQ(r.header("Host"), host) << url;
    }

    UrlComponents sorted = *UrlComponents::parse("https://h/?b=2&a=2&a=1");
    EXPECT_EQ(canonicalQuery(sorted), "a=1&a=2&b=2");
}

TEST(S3Signing, RefusesBadInputBeforeTouchingTheKeys) {
    const auto signFails = [](HttpRequest request, std::string region, Date date, S3Credentials keys = exampleKeys) {
        return failureOf([&] { S3Client::sign(request, keys, region, date, ""); });
    };
    EXPECT_EQ(signFails(requestOf("GET", "https://h/k"), "US-east-1", exampleDate), "Invalid signing input.");
    EXPECT_EQ(signFails(requestOf("GET", "https://h/k"), "", exampleDate), "Invalid signing input.");
    EXPECT_EQ(signFails(requestOf("GET", "https://h/k"), "auto", std::nan("")), "Invalid signing input.");
    EXPECT_EQ(signFails(requestOf("GET", "https://h/k"), "auto", std::numeric_limits<double>::infinity()),
              "Invalid signing input.");
    EXPECT_EQ(signFails(requestOf("GET", "not a url"), "auto", exampleDate), "Invalid signing input.");
    EXPECT_EQ(signFails(requestOf("GET", "file:/etc/passwd"), "auto", exampleDate),
              "A hostname is required to sign the request.");
    EXPECT_EQ(signFails(requestOf("GET", "https://h/k", {{"x_amz_meta", "v"}}), "auto", exampleDate), "Invalid HTTP header.");
    EXPECT_EQ(signFails(requestOf("GET", "https://h/k", {{"x-amz-meta", "a\nb"}}), "auto", exampleDate), "Invalid HTTP header.");
    EXPECT_EQ(signFails(requestOf("GET", "https://h/k"), "auto", exampleDate, {"AKID", "short"}),
              "Invalid access key or secret key. Whitespace and control characters are not allowed.");

    // A refused header leaves no signature behind, not even an earlier one.
    HttpRequest signedBefore = requestOf("GET", "https://h/k");
    S3Client::sign(signedBefore, exampleKeys, "auto", exampleDate, "");
    signedBefore.setHeader("Bad Name", "v");
    EXPECT_EQ(failureOf([&] { S3Client::sign(signedBefore, exampleKeys, "auto", exampleDate, ""); }), "Invalid HTTP header.");
    EXPECT_FALSE(signedBefore.header("Authorization"));

    const auto presignFails = [](std::string url, std::string region, std::int64_t seconds) {
        return failureOf([&] { S3Client::presign(url, exampleKeys, region, exampleDate, seconds); });
    };
    for (std::int64_t seconds : {0, 604801, -1})
        EXPECT_EQ(presignFails("https://h/k", "auto", seconds), "Invalid presigning input.") << seconds;
    for (std::int64_t seconds : {1, 604800})
        EXPECT_NO_THROW(S3Client::presign("https://h/k", exampleKeys, "auto", exampleDate, seconds));
    for (const char* url : {"https://h/k?x=1", "https://h/k?", "https://u@h/k", "https://u:p@h/k", "https://h/k#f", "bad url"})
        EXPECT_EQ(presignFails(url, "auto", 60), "Invalid presigning input.") << url;
    EXPECT_EQ(presignFails("https://h/k", "Auto", 60), "Invalid presigning input.");
    EXPECT_EQ(presignFails("https://h/k", "", 60), "Invalid presigning input.");
}

TEST(S3Signing, EncodingAndDateStamp) {
    EXPECT_EQ(uriEncode("AZaz09-._~", false), "AZaz09-._~");
    EXPECT_EQ(uriEncode("a b/c", true), "a%20b/c");
    EXPECT_EQ(uriEncode("a b/c", false), "a%20b%2Fc");
    EXPECT_EQ(uriEncode("ü+%*", false), "%C3%BC%2B%25%2A");
    EXPECT_EQ(uriEncode(std::string("\x00\xff", 2), false), "%00%FF");

    EXPECT_EQ(s3DateStamp(1735787045.0 - kUnixSecondsAtReferenceDate), "20250102T030405Z");
    EXPECT_EQ(s3DateStamp(1735787045.999 - kUnixSecondsAtReferenceDate), "20250102T030405Z");
    EXPECT_EQ(s3DateStamp(-0.5), "20001231T235959Z");
    EXPECT_FALSE(s3DateStamp(std::nan("")));
    EXPECT_FALSE(s3DateStamp(1e300));
}

}  // namespace
}  // namespace brevalto
