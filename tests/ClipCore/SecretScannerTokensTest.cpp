#include "ClipCore/SecretScanner.h"

#include "SecretScannerReference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace brevalto;
using namespace brevalto::testing;

TEST(SecretScannerTokensTest, Masking) {
    struct Case {
        const char* name;
        std::string text;
        std::string masked;
    };
    const Case cases[] = {
        {"no match, unchanged", "just a sentence, nothing secret: 12345", "just a sentence, nothing secret: 12345"},
        {"empty", "", ""},
        {"access key inside a sentence", "my key AKIAIOSFODNN7EXAMPLE is here", "my key " + B + " is here"},
        {"github token", "t=ghp_" + repeat("a", 36), "t=" + B},
        {"github token too short", "ghp_" + repeat("a", 29), "ghp_" + repeat("a", 29)},
        {"fine-grained github token", "github_pat_" + repeat("A_1", 10), B},
        {"ai key with infix", "sk-ant-" + repeat("x", 20) + " end", B + " end"},
        {"slack token", "xoxb-1234567890-abc", B},
        {"google key takes its first 39 characters", "AIza" + repeat("b", 40), B + "bbbbb"},
        {"payment key", "rk_test_" + repeat("Z", 16), B},
        {"web token", "eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK", B},
        {"whole pem block", "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----", B},
        {"e-mail", "write to jane.doe+x@mail.example.com today", "write to " + B + " today"},
        {"password value only", "password: hunter2", "password: " + B},
        {"five-character value is kept", "password: hunte", "password: hunte"},
        {"capitals and equals without blanks", "PASSWORD=abcdef", "PASSWORD=" + B},
        {"api-key spellings", "api_key = 123456 apikey:123456 Api-Key:\t123456",
         "api_key = " + B + " apikey:" + B + " Api-Key:\t" + B},
        {"not a whole word", "mypassword: abcdef", "mypassword: abcdef"},
        {"letter with accent before the word", "\u00E9token=abcdef", "\u00E9token=abcdef"},
        {"combining mark before the word", "e\u0301token=abcdef", "e\u0301token=abcdef"},
        {"digit before the word", "1token=abcdef", "1token=abcdef"},
        {"underscore before the word makes a name", "_token=abcdef", "_token=" + B},
        {"punctuation before the word", "(token=abcdef", "(token=" + B},
        {"four blanks are too many", "token:    abcdef", "token:    abcdef"},
        {"three blanks on each side", "token   :   abcdef", "token   :   " + B},
        {"value runs to the next white space", "pwd=abc\u00A0def ghi", "pwd=abc\u00A0def ghi"},
        {"value of six emoji", "pwd=" + repeat("\U0001F600", 6), "pwd=" + B},
        {"sharp s folds to ss", "pa\u00DFword: abcdef", "pa\u00DFword: " + B},
        {"long s folds to s", "\u017Fecret: abcdef", "\u017Fecret: " + B},
        {"e-mail inside an assignment value merges", "secret=me@example.org", "secret=" + B},
        {"touching matches give one run", "AKIAABCDEFGHIJKLMNOPAKIAABCDEFGHIJKLMNOP", B},
        {"emoji before a secret stay", "\U0001F600\U0001F601 AKIAIOSFODNN7EXAMPLE \U0001F602",
         "\U0001F600\U0001F601 " + B + " \U0001F602"},
        {"retries after a failed candidate", "xpassword=apwd=abcdef", "xpassword=apwd=abcdef"},
        {"overlapping keyword candidates", "password=pwd=abcdef", "password=" + B},
        {"a name inside a name's value starts no match", "DB_TOKEN=abc,x_token :abcdef", "DB_TOKEN=" + B + " :abcdef"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecretScanner::masked(c.text), c.masked) << c.name;
        EXPECT_EQ(SecretScanner::ranges(c.text), referenceRanges(c.text)) << c.name;
    }
}

// Lines as they are copied from configuration files, environments and scripts.
TEST(SecretScannerTokensTest, ConfigurationFileForms) {
    const std::pair<std::string, std::string> cases[] = {
        // .env
        {"AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE", "AWS_ACCESS_KEY_ID=" + B},
        {"AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "AWS_SECRET_ACCESS_KEY=" + B},
        {"DB_PASSWORD=hunter2hunter2", "DB_PASSWORD=" + B},
        {"NEXTAUTH_SECRET=\"c2VjcmV0LXZhbHVl\"", "NEXTAUTH_SECRET=" + B},
        {"X_API_KEY=0123456789abcdef", "X_API_KEY=" + B},
        {"REDIS_PASSWORD_2=abcdefgh", "REDIS_PASSWORD_2=" + B},
        {"\u0921\u0947\u091F\u093E_PASSWORD=hunter2hunter2", "\u0921\u0947\u091F\u093E_PASSWORD=" + B},
        // shell
        {"export GITHUB_TOKEN=\"0123456789abcdef\"", "export GITHUB_TOKEN=" + B},
        {"mytool --password=hunter2hunter2 --user=me", "mytool --password=" + B + " --user=me"},
        {"export GH_TOKEN=hunter2hunter2; make", "export GH_TOKEN=" + B + " make"},
        // INI
        {"[default]\naws_secret_access_key = wJalrXUtnFEMI/K7MDENG\nregion = eu-west-1",
         "[default]\naws_secret_access_key = " + B + "\nregion = eu-west-1"},
        {"[client]\npassword=hunter2hunter2\nuser=root", "[client]\npassword=" + B + "\nuser=root"},
        // YAML
        {"db:\n  db_password: hunter2hunter2\n  user: app", "db:\n  db_password: " + B + "\n  user: app"},
        {"client.secret: s3cr3t-value", "client.secret: " + B},
        {"  oauth-token: 'abc123def456'", "  oauth-token: " + B},
        // TOML
        {"[auth]\nclient_secret = \"abcdef123456\"", "[auth]\nclient_secret = " + B},
        {"\"auth.token\" = \"abcdef123456\"", "\"auth.token\" = " + B},
        // JSON
        {"{\"password\": \"hunter2hunter2\"}", "{\"password\": " + B},
        {"{\"db_password\":\"hunter2hunter2\",\"user\":\"app\"}", "{\"db_password\":" + B},
        {"  \"apiKey\": \"0123456789abcdef\",\n", "  \"apiKey\": " + B + "\n"},
        // docker-compose environment, as a list and as a map
        {"    environment:\n      - POSTGRES_PASSWORD=hunter2hunter2\n      - POSTGRES_USER=app",
         "    environment:\n      - POSTGRES_PASSWORD=" + B + "\n      - POSTGRES_USER=app"},
        {"      - \"MYSQL_ROOT_PASSWORD=hunter2hunter2\"", "      - \"MYSQL_ROOT_PASSWORD=" + B},
        {"      GITEA__database__PASSWD: hunter2hunter2", "      GITEA__database__PASSWD: " + B},
        // Whole-word assignments are still found on their own.
        {"a_token=foo,password =hunter2hunter2", "a_token=" + B + " =" + B},
        // Not names of secrets: glued keywords, camel case, short values, too many blanks.
        {"mypassword=hunter2hunter2", "mypassword=hunter2hunter2"},
        {"export PGPASSWORD=hunter2hunter2", "export PGPASSWORD=hunter2hunter2"},
        {"passwords: hunter2hunter2", "passwords: hunter2hunter2"},
        {"clientSecret=hunter2hunter2", "clientSecret=hunter2hunter2"},
        {"\"clientSecret\": \"hunter2hunter2\"", "\"clientSecret\": \"hunter2hunter2\""},
        {"DB_PASSWORD=hunte", "DB_PASSWORD=hunte"},
        {"DB_PASSWORD    =hunter2hunter2", "DB_PASSWORD    =hunter2hunter2"},
        {"\u203FDB_TOKEN=hunter2hunter2", "\u203FDB_TOKEN=hunter2hunter2"},
    };
    for (const auto& [text, masked] : cases) {
        EXPECT_EQ(SecretScanner::masked(text), masked) << text;
        EXPECT_EQ(SecretScanner::ranges(text), referenceRanges(text)) << text;
    }
}

TEST(SecretScannerTokensTest, RangesAreSortedDisjointAndNotTouching) {
    std::string text = "a@b.cc AKIAIOSFODNN7EXAMPLE token: x@y.zz " + repeat("é", 3) + " b@c.dd";
    auto ranges = SecretScanner::ranges(text);
    ASSERT_EQ(ranges.size(), 4u);
    for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_LT(ranges[i - 1].upper, ranges[i].lower);
    EXPECT_EQ(text.substr(ranges[1].lower, ranges[1].upper - ranges[1].lower), "AKIAIOSFODNN7EXAMPLE");
}

// Random texts built from pieces that start, end and break the patterns, checked against the
// backtracking reference. Deterministic seed.
TEST(SecretScannerTokensTest, AgreesWithReferenceOnRandomTexts) {
    const std::vector<std::string> pieces = {
        "AKIA", "ABCD", "gh", "p_", "o_", "github_pat_", "sk-", "ant-", "proj-", "xoxb-", "xoxz-", "AIza", "sk_",
        "rk_", "live_", "test_", "eyJ", ".", "-----BEGIN ", "RSA ", "PRIVATE KEY-----", "@", "a", "Z", "0", "9",
        "_", "-", "%", "+", "password", "PassWord", "passwd", "pwd", "secret", "token", "api_key", "apikey",
        "api-key", "pa\u00DFword", "PA\u1E9EWD", "\u017Fecret", "to\u212Aen", ":", "=", " ", "  ", "\t", "\v",
        "\n", "\r\n", "\u0085", "\u00A0", "\u2028", "\u3000", "\u200B", "\u00E9", "e\u0301", "\u0301", "\u00AD",
        "\u200D", "\U0001F600", "\u65E5\u672C", "x", "abcdefghij", "ABCDEFGHIJKLMNOP", "0123456789", "com",
        "\u0130", "\u0660",
        "-----END ", "Proc-Type: 4,ENCRYPTED", "DEK-Info:", "ABC=", "\n  ", "\n\n", "\u203F", "k_",
        "k-", "@@", "-----", "BEGIN", "gi", "github", "_pat_", "ghs_",
        "xoxp-", "rk", "sk_test_", "..", ":=", "d", "D:", "y =", "DB_", "_PASSWORD", "\"", "'", "client.",
        "X_API_KEY", "Secret", "_key", "API", "--", "\u203F", "\u0947", "\u00B2", "\u2160", "\u200C",
        "\"-----BEGIN PRIVATE KEY-----\"", "-----END PRIVATE KEY-----\"", "\", \"", "\\n\"", "\\r\\n", ",\n",
        "MIIEowIBAAKCAQEA0Z3VS5", "Ag==", "wIBAAK|", " CAQEA0Z3VS5JJcds3xfn/yg", "\u2019", "\u2014",
        "\u2013", "\u2212", "BEGIN\u00A0", "END\u3000", "PRIVATE\tKEY\u2010",
    };
    std::mt19937 rng(20260512);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        int n = std::uniform_int_distribution<int>(0, 40)(rng);
        for (int i = 0; i < n; ++i) text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        ASSERT_EQ(SecretScanner::ranges(text), referenceRanges(text)) << "text: " << text;
    }
}
