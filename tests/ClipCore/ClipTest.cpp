#include "ClipCore/ByteCountFormat.h"
#include "ClipCore/Clip.h"
#include "ClipCore/JsonReading.h"
#include "ClipCore/DecodingError.h"
#include "ClipCore/SecretScanner.h"
#include "ClipCore/UnicodeText.h"

#include <gtest/gtest.h>

#include <random>

#include <cmath>
#include <limits>

using namespace brevalto;

namespace {

std::string repeat(std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

Clip textClip(std::optional<std::string> text) {
    return Clip(Clip::Kind::text, std::move(text), std::nullopt, "d", 1, "app", 100.0);
}

const std::string kBullets(SecretScanner::bullets);

}  // namespace

TEST(ClipTest, TextTitleIsMaskedThenCutToGraphemes) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::string title;
    };
    const std::string key = "AKIAABCDEFGHIJKLMNOP";
    const Case cases[] = {
        {"absent text", std::nullopt, ""},
        {"short text kept whole, line breaks too", std::string("one\ntwo"), "one\ntwo"},
        {"500 characters", repeat("a", 500), repeat("a", 180)},
        {"secret straddling the cut is masked first", repeat("x", 175) + key + " tail",
         repeat("x", 175) + repeat("\u2022", 5)},
        {"combining sequences count once", repeat("e\u0301", 200), repeat("e\u0301", 180)},
        {"emoji sequences count once", repeat("\U0001F468\u200D\U0001F469\u200D\U0001F467", 181),
         repeat("\U0001F468\u200D\U0001F469\u200D\U0001F467", 180)},
        {"CR LF is one character", repeat("\r\n", 181), repeat("\r\n", 180)},
        {"exactly 180 stays", repeat("\u65E5", 180), repeat("\u65E5", 180)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textClip(c.text).title(), c.title) << c.name;
    }
}

TEST(ClipTest, ImageTitleShowsByteCount) {
    Clip clip(Clip::Kind::image, std::nullopt, "abc.png", "abc", 0, "app");
    EXPECT_EQ(clip.title(), "Image \u00B7 0 bytes");
    clip.byteCount = 1'500'000;
    EXPECT_EQ(clip.title(), "Image \u00B7 1.5 MB");
}

TEST(ClipTest, ByteCountFormat) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {12'345, "12 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {1'000'000, "1 MB"},
        {1'500'000, "1.5 MB"},
        {1'049'999, "1 MB"},
        {33'554'432, "33.6 MB"},
        {999'950'000, "1 GB"},
        {1'234'567'890, "1.23 GB"},
        {2'000'000'000'000, "2 TB"},
        {-1500, "-2 KB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatByteCount(bytes), text) << bytes;
}

TEST(ClipTest, NewClipDefaults) {
    Clip clip(Clip::Kind::text, std::string("hi"), std::nullopt, "d", 2, "app", 42.0);
    Clip other(Clip::Kind::text, std::string("hi"), std::nullopt, "d", 2, "app", 42.0);
    EXPECT_FALSE(clip.id.isNil());
    EXPECT_NE(clip.id, other.id);
    EXPECT_EQ(clip.createdAt, 42.0);
    EXPECT_FALSE(clip.pinned);
    EXPECT_FALSE(clip.imageScale);
    EXPECT_FALSE(clip.ocrText);
    EXPECT_NEAR(Clip(Clip::Kind::text, std::nullopt, std::nullopt, "", 0, "").createdAt, referenceDateNow(), 5.0);
}

TEST(ClipTest, EncodesOnlyPresentMembersInOrder) {
    Clip clip = textClip(std::string("hello"));
    clip.id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    clip.createdAt = 1.5;
    EXPECT_EQ(encodeClips({clip}),
              R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"text","text":"hello","digest":"d",)"
              R"("byteCount":1,"createdAt":1.5,"pinned":false,"source":"app"}])");

    Clip image(Clip::Kind::image, std::nullopt, "f.png", "f", 9, "src", 2.0);
    image.imageScale = 2.0;
    image.ocrText = "seen";
    image.pinned = true;
    std::vector<std::string> keys;
    const nlohmann::ordered_json object = image.toJSON();
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "imageFile", "digest", "byteCount", "createdAt",
                                              "pinned", "source", "imageScale", "ocrText"}));
}

TEST(ClipTest, RoundTripKeepsEveryField) {
    Clip a = textClip(std::string("line\n\"quoted\" \u00E9 \U0001F600"));
    a.createdAt = 786'000'000.123456;
    a.pinned = true;
    Clip b(Clip::Kind::image, std::nullopt, "x.png", "x", 1'234'567, "org.example", -5.25);
    b.imageScale = 2.0;
    b.ocrText = "";
    EXPECT_EQ(decodeClips(encodeClips({a, b})), (std::vector<Clip>{a, b}));
    EXPECT_EQ(decodeClips("[]"), std::vector<Clip>{});
}

// The index writer streams its bytes without building a JSON document; the file must stay exactly
// what the JSON library's own dump writes, for every kind of text, number and optional member.
TEST(ClipTest, StreamedIndexMatchesTheJsonLibraryByteForByte) {
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {
        "plain", " ", "\"quoted\"", "back\\slash", "\n", "\r\n", "\t", std::string(1, '\0'), "\x01\x1f", "\x7f",
        "/", "caf\xc3\xa9", "e\xcc\x81", "\xf0\x9f\x98\x80", "\xe6\x97\xa5\xe6\x9c\xac", "\xd7\xa9\xd7\x9c",
        "\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe0\x80\xaf", "\xf0\x9f\x98"};
    const std::vector<double> numbers = {0,   -0.0,  1,     0.1,   1e21,  1e-7,  123456789.125,
                                         -3.5, 8e15, 2.5e-300, 1.7976931348623157e308, 800'000'000.123456};
    auto text = [&] {
        std::string out;
        for (int i = static_cast<int>(rng() % 12); i >= 0; --i) out += pieces[rng() % pieces.size()];
        return out;
    };
    std::vector<Clip> clips;
    for (int i = 0; i < 400; ++i) {
        Clip clip(i % 3 ? Clip::Kind::text : Clip::Kind::image, std::nullopt, std::nullopt, text(),
                  static_cast<std::int64_t>(rng()) * (i % 2 ? 1 : -1), text(), numbers[rng() % numbers.size()]);
        if (rng() % 2) clip.text = text();
        if (rng() % 2) clip.imageFile = text();
        if (rng() % 2) clip.imageScale = numbers[rng() % numbers.size()];
        if (rng() % 2) clip.ocrText = text();
        clip.pinned = rng() % 2;
        clips.push_back(std::move(clip));
    }
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Clip& clip : clips) array.push_back(clip.toJSON());
    EXPECT_EQ(encodeClips(clips), array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    EXPECT_EQ(encodeClips({}), "[]");
}

TEST(ClipTest, NonFiniteValuesAreNotWritten) {
    Clip clip = textClip(std::string("t"));
    clip.createdAt = std::numeric_limits<double>::infinity();
    EXPECT_THROW(encodeClips({clip}), EncodingError);
    clip.createdAt = 1;
    clip.imageScale = std::nan("");
    EXPECT_THROW(encodeClips({clip}), EncodingError);
}

TEST(ClipTest, DecodingRules) {
    const std::string id = R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")";
    const std::string rest = R"("digest":"d","byteCount":3,"createdAt":10,"pinned":false)";
    auto object = [&](const std::string& members) { return "[{" + members + "}]"; };
    struct Case {
        const char* name;
        std::string json;
        bool ok;
    };
    const Case cases[] = {
        {"minimal text clip", object(id + R"(,"kind":"text",)" + rest + R"(,"source":"s")"), true},
        {"unknown member ignored", object(id + R"(,"kind":"text",)" + rest + R"(,"source":"s","extra":[1,{}])"), true},
        {"members in any order", object(R"("source":"s",)" + rest + "," + id + R"(,"kind":"image")"), true},
        {"lower-case id", object(R"("id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","kind":"text",)" + rest + R"(,"source":"s")"), true},
        {"null optionals", object(id + R"(,"kind":"text","text":null,"imageScale":null,"ocrText":null,)" + rest + R"(,"source":"s")"), true},
        {"whole float byte count", object(id + R"(,"kind":"text","digest":"d","byteCount":3.0,"createdAt":1,"pinned":true,"source":"s")"), true},
        {"missing source", object(id + R"(,"kind":"text",)" + rest), false},
        {"missing id", object(R"("kind":"text",)" + rest + R"(,"source":"s")"), false},
        {"unknown kind", object(id + R"(,"kind":"video",)" + rest + R"(,"source":"s")"), false},
        {"kind in capitals", object(id + R"(,"kind":"Text",)" + rest + R"(,"source":"s")"), false},
        {"id in braces", object(R"("id":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","kind":"text",)" + rest + R"(,"source":"s")"), false},
        {"byte count as string", object(id + R"(,"kind":"text","digest":"d","byteCount":"3","createdAt":1,"pinned":true,"source":"s")"), false},
        {"fractional byte count", object(id + R"(,"kind":"text","digest":"d","byteCount":3.5,"createdAt":1,"pinned":true,"source":"s")"), false},
        {"byte count beyond 64 bits", object(id + R"(,"kind":"text","digest":"d","byteCount":9223372036854775808,"createdAt":1,"pinned":true,"source":"s")"), false},
        {"pinned as number", object(id + R"(,"kind":"text","digest":"d","byteCount":3,"createdAt":1,"pinned":1,"source":"s")"), false},
        {"date as string", object(id + R"(,"kind":"text","digest":"d","byteCount":3,"createdAt":"1","pinned":true,"source":"s")"), false},
        {"null required member", object(id + R"(,"kind":"text",)" + rest + R"(,"source":null)"), false},
        {"text as number", object(id + R"(,"kind":"text","text":5,)" + rest + R"(,"source":"s")"), false},
        {"not an array", "{}", false},
        {"member not an object", "[1]", false},
        {"not JSON", "[{", false},
        {"trailing garbage", "[] x", false},
        {"invalid UTF-8", "[\"\xff\"]", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        if (c.ok) {
            EXPECT_NO_THROW(decodeClips(c.json)) << c.name;
        } else {
            EXPECT_THROW(decodeClips(c.json), DecodingError) << c.name;
        }
    }
}

// The index is read by a fast parser; on every input it must agree with the general JSON reader,
// value for value and failure for failure.
TEST(ClipTest, FastIndexReadingAgreesWithTheGeneralReader) {
    const std::string id = R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")";
    const std::string rest = R"("digest":"d","byteCount":3,"createdAt":10,"pinned":false,"source":"s")";
    auto deep = [](int levels) { return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']'); };
    const std::string inputs[] = {
        "[{" + id + R"(,"kind":"text","text":"a\u00e9\ud83d\ude00\n\"q\"",)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","source":"first",)" + rest + "}]",  // the last "source" counts
        "[{" + id + R"(,"kind":"image","imageFile":"x.png","imageFile":null,)" + rest + "}]",
        "[{" + id + R"(,"\u006bind":"text","text":"escaped name",)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":18446744073709551615,"createdAt":1,"pinned":true,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":9223372036854775807,"createdAt":-0,"pinned":true,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":1e3,"createdAt":99999999999999999999,"pinned":true,"source":"s"}])",
        "[{" + id + R"(,"kind":"image","imageScale":2.5,"ocrText":"read",)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","text":"lone \udc00",)" + rest + "}]",
        "\xEF\xBB\xBF[]",
        "[{" + id + R"(,"kind":"text","extra":)" + deep(510) + "," + rest + "}]",
        "[{" + id + R"(,"kind":"text","extra":)" + deep(511) + "," + rest + "}]",
        "[{" + id + R"(,"kind":"text","extra":)" + deep(600) + "," + rest + "}]",
        " [ ] ",
        "[1e400]",
        // Every escape, in texts and in names, and blanks around every token.
        "[{" + id + R"(,"kind":"text","text":"\"\\\/\b\f\n\r\t\u00E9\u00e9\u0000\uD83D\uDE00 end",)" + rest + "}]",
        "[ {\n\t" + id + R"( , "kind" : "text" , "ocr\u0054ext" : "x" , "digest":"d","byteCount" : 3 , "createdAt" : 10 , "pinned" : false , "source" : "s" } ] )",
        "[{" + id + R"(,"kind":"text","text":"\x",)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","text":"\u12",)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","text":"\u12G4",)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","text":"\ud800 high alone",)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","text":"\ud800\u0041",)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","text":"\ud800\ud800",)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","text":"end \ud800",)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","text":"a","text":null,)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","pinned":true,"pinned":null,"digest":"d","byteCount":3,"createdAt":10,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":3,"byteCount":null,"createdAt":10,"pinned":false,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":-0.0,"createdAt":1e-320,"pinned":false,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","pinned":tru,"digest":"d","byteCount":3,"createdAt":10,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","text":nul,)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","text":["a"],)" + rest + "}]",
        // Members that are not read are still JSON all the way down.
        "[{" + id + R"(,"kind":"text","extra":{"a":[1,-2.5e3,true,false,null,"\u2603",{"b":{}}]},)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","extra":[tru],)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","extra":[1,],)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","extra":{"a" 1},)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","extra":[01],)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","extra":"\q",)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","extra":{"\udc00":1},)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","\udc00":1,)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","extra":18446744073709551616,)" + rest + "}]",
        "[{" + id + R"(,"kind":"text",)" + rest + "}] [",
        "[{" + id + R"(,"kind":"text",)" + rest + "}][]",
        "[{" + id + R"(,"kind":"text",)" + rest + "},]",
        "[{" + id + R"(,"kind":"text",)" + rest + ",}]",
        "[{" + id + R"(,"kind":"text",)" + rest + "}",
        // A string followed by a colon and brackets that close the clip, which a parser skipping an
        // unread value by its brackets takes for a member's name and passes over.
        // Numbers in every form the general reader takes or refuses: long decimals are read to
        // the nearest double, integers in decimal form only within 64 bits.
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":9223372036854775808.0,"createdAt":1,"pinned":false,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":9223372036854775807.0,"createdAt":1,"pinned":false,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":-9223372036854775808.0,"createdAt":1,"pinned":false,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":-9223372036854775809,"createdAt":1,"pinned":false,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":4503599627370497.0000000000000000001,"createdAt":176554123456789021.0,"pinned":false,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":3,"createdAt":0.1000000000000000055511151231257827021181583404541015625,"imageScale":2.2250738585072011e-308,"pinned":false,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":12E2,"createdAt":-1.7976931348623157E308,"imageScale":4.9e-324,"pinned":false,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":3,"createdAt":1e-400,"imageScale":123456789012345678901234567890,"pinned":false,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","digest":"d","byteCount":3,"createdAt":1.8e308,"pinned":false,"source":"s"}])",
        "[{" + id + R"(,"kind":"text","extra":"{a":[1],"b":[]},)" + rest + "}]",
        "[{" + id + R"(,"kind":"text","text":"a":[1],"b":[]},)" + rest + "}]",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.substr(0, 120));
        std::optional<std::vector<Clip>> general;
        try {
            const auto array = json::parse(input);
            json::requireArray(array, "history");
            general.emplace();
            for (const auto& object : array) general->push_back(Clip::fromJSON(object));
        } catch (const DecodingError&) {
            general.reset();
        }
        if (general) {
            EXPECT_EQ(decodeClips(input), *general);
        } else {
            EXPECT_THROW(decodeClips(input), DecodingError);
        }
    }
}

// A text is read into a string of its own size: the room that its escapes took in the file is
// not kept with it for as long as the clip lives.
TEST(ClipTest, ReadTextsKeepNoRoomOfTheirEscapes) {
    std::string escaped;
    for (int i = 0; i < 100'000; ++i) escaped += "\\u0001";
    const std::string plain(200'000, 'p');
    const std::string json = R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"text","text":")" + escaped +
                             R"(","ocrText":")" + plain + R"(","digest":"d","byteCount":3,"createdAt":10,"pinned":false,"source":"s"}])";
    const auto clips = decodeClips(json);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].text->str(), std::string(100'000, '\x01'));
    EXPECT_LT(clips[0].text->str().capacity(), 2 * clips[0].text->size());
    EXPECT_EQ(clips[0].ocrText->str(), plain);
    EXPECT_LT(clips[0].ocrText->str().capacity(), plain.size() + plain.size() / 4);
}

TEST(ClipTest, NullScaleDecodesAbsentAndOneBadClipFailsAll) {
    const std::string good =
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"image","imageFile":"a.png","digest":"d",)"
        R"("byteCount":3,"createdAt":10,"pinned":false,"source":"s","imageScale":null})";
    auto clips = decodeClips("[" + good + "]");
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_FALSE(clips[0].imageScale);
    EXPECT_EQ(clips[0].imageFile, "a.png");
    EXPECT_THROW(decodeClips("[" + good + "," + good + R"(,{"id":"x"}])"), DecodingError);
}

TEST(ClipTest, EqualityComparesEveryField) {
    Clip a = textClip(std::string("t"));
    Clip b = a;
    EXPECT_EQ(a, b);
    b.ocrText = "x";
    EXPECT_NE(a, b);
    b = a;
    b.imageScale = 1.0;
    EXPECT_NE(a, b);
    b = a;
    b.createdAt += 1e-9;
    EXPECT_NE(a, b);
}

// Long texts are titled from a bounded prefix: the title must be what masking the whole text and
// cutting it would give, for secrets on either side of, and straddling, every place the prefix
// may be cut.
TEST(ClipTest, LongTextTitleEqualsTitleOfWholeMaskedText) {
    const std::string words = repeat("lorem ipsum dolor ", 300);  // 5400 bytes, past the first cut
    const std::string line = repeat("x", 5000);                   // no white space at all
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"plain words", words + repeat("tail ", 10000)},
        {"key straddling the first cut", repeat("ab ", 1365) + "AKIAABCDEFGHIJKLMNOP" + repeat(" z", 5000)},
        {"assignment with blanks around its separator at the cut",
         repeat("w ", 2040) + "password \n\n = hunter22secret" + repeat(" z", 5000)},
        {"assignment value far longer than the prefix", "token=" + repeat("v", 100000) + " end"},
        {"address whose local part starts before the cut", repeat("q", 4090) + "." + repeat("r", 20) +
                                                                  "@example.com" + repeat(" z", 5000)},
        {"private-key header with spaces across the cut",
         repeat("k ", 2040) + "-----BEGIN RSA   " + repeat(" ", 40) + "PRIVATE KEY-----" + repeat(" y", 5000)},
        {"header of capitals longer than the look-back",
         "-----BEGIN " + repeat("AB ", 3000) + "PRIVATE KEY-----" + repeat(" y", 5000)},
        {"one line without white space", line + line + line},
        {"combining marks make each character long", repeat("a\u0301\u0302\u0303\u0304\u0305 ", 2000)},
        {"secret right before the 180th character", repeat("n", 170) + " sk-" + repeat("Q", 40) + words},
        {"line breaks only", repeat("\n", 9000) + "AKIAABCDEFGHIJKLMNOP"},
        {"right-to-left text and emoji", repeat("\u05E9\u05DC\u05D5\u05DD \U0001F600 ", 3000)},
    };
    for (const Case& c : cases) {
        const std::string expected(unicode::graphemePrefix(SecretScanner::masked(c.text), kClipTitleLength));
        EXPECT_EQ(textClip(c.text).title(), expected) << c.name;
        EXPECT_EQ(SecretScanner::maskedPrefix(c.text, 400),
                  std::string(unicode::graphemePrefix(SecretScanner::masked(c.text), 400)))
            << c.name;
    }
}
