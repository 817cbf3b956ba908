#include "ClipCore/SecretScanner.h"

#include "SecretScannerReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace brevalto;
using namespace brevalto::testing;

// Keys as text recognition misreads them in a picture: a marker word with one character wrong, a
// blank read as '_', a marker without its dashes, a stray quote, fixed fields read with many
// blanks; a marker so misread holds a key only next to key lines. Lines of punctuation, a
// trailing " =" and the fields of a key quoted in a mail.
TEST(RecognisedKeyMaskingTest, KeysAsRecognitionMisreadsThem) {
    const std::string first = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW";
    const std::string second = "QyNTUxOQAAACC95U+bfx9W/jziiIcz0BK39eLtrolSM5SCvdh4oXunLwAAAJiDlctRg5XL";
    const std::string third = "sW1KdSsZk1sO4mDdnN1wpFjtUKvzCkdFK2z8s0ZrjIhSHOv4nMIIEowIBAAKCAQEA0Z3VS5";
    const std::string body = first + "\n" + second + "\n" + third;
    const std::string pkcs8 = "MIIFLTBXBgkqhkiG9w0BBQ0wSjApBgkqhkiG9w0BBQwwHAQIRB2RCvEmQ4ACAggA\n"
                              "MAwGCCqGSIb3 DQIJBQAwHQ YJYIZIAWUDBAEq BBD/teWJO4IGbm1S 81K1UDM/BIIE\n"
                              "0NkCoypmIykGqbsQ1f+BZNszBsix9lnYPgzLww2k6ADNO4aaA3EcOzCxeexTdDQi";
    const std::string full = "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygWep4PAtGoZwKdh8bd0vIIUVJbsiFbW";
    const std::string oneLine = "MC4CAQAWBQYDK2VwBC IEIBCAY 20Z8Ys50eOTWPHFDIGVT iuWwOMv JAawXUM7 JXYH/";
    const std::string ecdsaEnd = "1zaGEyLW5pc3RwMjU2AAAACG5pc3RwMjU2AAAAQQTTXrpOtYV/1GDMilGOguWWsw1vNfIb\n"
                                 "/IhvSgxGMiaorF3PNPbkYM9umBNyV4t02Y36L7rHrd0mrOCHSTy6pjopAAAAsM4LyyHOC8\n"
                                 "kAAAAgYnDwrhGML0J+oqDAy6dyavNpQvK0d4N5S6F2xqF4slUAAAARdGhyb3dhd2F5QGV4\n";
    const std::string lastInCapitals = "OMhOgySHPOQQNZY rUJogw73PIRNIXGmmEEAVRODY LPiCEAONfLLNQS+o";
    const std::pair<std::string, std::string> cases[] = {
        // As text recognition reads a photographed key: the header misread, stray characters and
        // spaces in the body. The misread header is the key's too.
        {"-----BEG1N RSA PRlVATE KEY\u2014\u2014\nMIIEowIBAAK CAQEA0Z3VS5JJcds3xfn/ygWep4PAtGoZw|\n"
         "s6WdSsZk1sO4mDdnN1wpFjtUKv zCkdFK2z8s0ZrjIhSHOv4n.\n-----END RSA PRIVATE KEY-----\nsigned, Bob",
         B + "\nsigned, Bob"},
        // A key line as recognition reads it: stray characters count once each, however many bytes.
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA0Z3\u2019VS5JJcds3xfn/ygWep4\u2019PAtGoZwKdh8bd0v\u2019IIUVJbsiFbW\nThanks.",
         B + "\nThanks."},
        // A cut key's first line with one character misread: its fixed fields are no words.
        {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAA.ABAAAAMwAAAAtzc2gtZW\n"
         "QyNTUxOQAAACC95U+bfx9W/jziiIcz0BK39eLtrolSM5SCvdh4oXunLwAAAJiDlctRg5XL\nok then",
         B + "\nok then"},
        // The same line as recognition reads it from a photograph, a blank every few fields and its
        // runs of 'A' among them, with only the footer read: blanks count against every base64
        // character, runs too.
        {"OPENSSH PRIVATE KEY\u2014\nb3BlbnNzaCirZxktdj EAAAAABGS vbmUAAAAE bm9 UZQAAAAAAAAABAAAAMWAAAA t 202g tZW\n"
         "rtL300SfhQ6mh+ez JA/ IbNwovRwMFuwShrWKvy 7WqnCsx22KPzwQBAt rot/QxYg/1loSz+0\n-END OPENSSH PRIVATE KEY-\n"
         "Thanks for the help today.",
         B + "\nThanks for the help today."},
        // Headers misread, the key cut off below them.
        {"$ cat id\n-----BEGTN OPENSSH PRIVATE KEY-----\n" + body + "\nok then", "$ cat id\n" + B + "\nok then"},
        {"$ cat id\n-----BEGIN 0PENSSH PRIVATE KEY-----\n" + body + "\nok then", "$ cat id\n" + B + "\nok then"},
        {"$ cat id\n-----BEGIN_0PENSSH PRIVATE KEY-----\n" + body + "\nok then", "$ cat id\n" + B + "\nok then"},
        {"$ cat id\n--BEGIN OPENSSH PRIVATE KEY\n" + body + "\nok then", "$ cat id\n" + B + "\nok then"},
        // Footers misread, the key cut off above them.
        {body + "\n\u2014 END 0PENSSH PRIVATE KEY\u2014\n$ ls", B + "\n$ ls"},
        {"$ cat id\n" + body + "\n--END OPENSSH PRIVATE KEY\n$ ls", "$ cat id\n" + B + "\n$ ls"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n" + body + "\n--END OPENSSH PRIVATE KEY\n$ ls", B + "\n$ ls"},
        // Misread markers with no key line beside them are text.
        {"-----BEGTN OPENSSH PRIVATE KEY-----\nok then", "-----BEGTN OPENSSH PRIVATE KEY-----\nok then"},
        {"See the notes\n--END OPENSSH PRIVATE KEY\n$ ls", "See the notes\n--END OPENSSH PRIVATE KEY\n$ ls"},
        {"BEGIN PRIVATE KEY rotation on Monday.\nThanks", "BEGIN PRIVATE KEY rotation on Monday.\nThanks"},
        // A stray quote is one stray character; more quotes make a line a key's only as one value.
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n'" + second.substr(1) + "\n" + third + "\nok then", B + "\nok then"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n" + first + "\n'" + second.substr(1) + "\n" + third + "\nok then", B + "\nok then"},
        {"-----BEGIN PRIVATE KEY-----\n" + full + "\n\"ab\", \"cd\", 'QyNTUxOQAAACC95U+bfx9W',\n",
         B + "\n\"ab\", \"cd\", 'QyNTUxOQAAACC95U+bfx9W',\n"},
        // Fixed fields read with four blanks, between two key lines, cut either way.
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + pkcs8 + "\nok then", B + "\nok then"},
        {"Here:\n" + pkcs8 + "\n-----END ENCRYPTED PRIVATE KEY-----\nok then", "Here:\n" + B + "\nok then"},
        // As recognition read an encrypted key's fixed fields (lengths, "ssh-ed25519") and a
        // comment's line with three blanks, the key cut either way.
        {"-BEGIN OPENSSH PRIVATE KEY--\nb3BlbnNzaCirZxktdjEAAAAACmMF1lczI1Ni1j dHIAAAAGYmNyeXBOAAAAGAAAABB1DB1gLT\n"
         "IwL60qGBG3VOc 3AAAAEAAARAEAARAZAAAAC3NZAC11ZDIANTESAAAATETG+LWw/ JgQNESOQ\n"
         "$G14Ywe23WZCQxcaaGimPf tZoUciAAAAOISKq2PosNUZonb Jo4U6WLDDZJKntjCO/srwwt\nok then",
         B + "\nok then"},
        {"b3BlbnNzaCirZxktdjEAAAAACmMF1lczI1Ni1j dHIAAAAGYmNyeXBOAAAAGAAAABB1DB1gLT\n"
         "IwL60qGBG3VOc 3AAAAEAAARAEAARAZAAAAC3NZAC11ZDIANTESAAAATETG+LWw/ JgQNESOQ\n"
         "ERmv/Ing+VBbdKIwuD15dix1NoGdUmO0JMrE+s=\n-END OPENSSH PRIVATE KEY-\n$ ls",
         B + "\n$ ls"},
        {"--BEGIN OPENSSH PRIVATE KEY-\nAAAAEDS66+cFOVZZXLTKuk73Cf LXYigXSh9YMORELS22mFNnP82Lxlyutk1BLArPKnTTDb7\n"
         "WBSVexNBLLtckqyynLUSAAAAEXRocm93YXdheUBLeGF t cGx LAQIDBA==",
         B},
        // Blanks read beside narrow glyphs ('f', 'j', 'i', 't') count half.
        {"--BEGIN OPENSSH PRIVATE KEY-\nNhAAAAAWEAAQAAAY EAtUNDM1oxkCZtzI3BB8PwKM/Q3q0qW7Wn8vPFpZohUYicqZCAYHtr\n"
         "y6f /HSTqVi 1DYqPGWSKkEF j qdeye f oBdASABHhv JggyIzykthBt f f cCGRwmKMeEhDguBfMlJ\n"
         "yaLq/yxUuluzJq149Jj z1suNRgQC6XSFVbAhmNizGMni7TzSp0ib9rXrwA67Q8wdtE/TeM\nok then",
         B + "\nok then"},
        // As recognition read real pictures: two lines of fixed fields in a row below the
        // header; a short last line with its small letters read as capitals and no digit, right
        // above a misread footer; lines read with many blanks between fields and random data.
        {"$ cat ~/.ssh/ed25519-encrypted\n-BEGIN OPENSSH PRIVATE KEY--\n"
         "b3BlbnNzaCirZxktdjEAAAAACMF1czI1Ni1j dHIAAAAGYmNy eXBOAAAAGAAAABA3VQ1CEV\n"
         "dfg4408s j IXOL+AAAAEAAAAAEAAAAZAAAAC3NZAC11ZDIANTESAAAATK329 JVI E1ZXuUYEW\n"
         "SVIRRDFROGKNIxY+PbMWsqU2wZ j 4AAAAOOFRB JQWT6641PNIRZVy9WGXy jZ287XD575T/TV\n"
         "da/bw50Q70P4wxoPqpR3eaehZ6T8dMOTg+zk j JIsZ6fXaF4ImqglzIoGPtMJobjJdIzi+tqs\n"
         "tj6/u+asmGXmNmEcvGykBvv+qq8d7+XiVURLE=",
         "$ cat ~/.ssh/ed25519-encrypted\n" + B},
        {"YYUpdvxWS6WohXRtA/ ZGNHTHGOHDQAPZLOSIgt ICaL1j YrUzP+AA1E9ORg IM+HR6\n"
         "pMJ jDhV7Hmy JWOCTZ2j T6YRIvyT+RYDqGIkmCGIrawJf Jo80yIle/Nh3N6A8cymT2\n"
         "KGSILHVVf j ImLSVEWhVZTNLUCNNLhXOYKCPUWeKaEHAM\n-END ENCRYPTED PRIVATE KEY--\n$ ls ~/.ssh",
         B + "\n$ ls ~/.ssh"},
        {"$ cat ~/.ssh/ecdsa-384\n"
         "cDM4NAAAAANUaXNO CDM4NAAAAGEEFd 1 q2Mf 1v j W7 EORVHKHmw9MV f RS8uxTQFAXMT3GVV+\n"
         "AbQkgPfdznY4omAj qL3f tuau9 lwnUAAADgkgdPVpIHT 1YAAAATZWNkc2Et c2hhMi luaxNo\n"
         "-----END OPENSSH PRIVATE KEY-----\n$ ls ~/.ssh",
         "$ cat ~/.ssh/ecdsa-384\n" + B + "\n$ ls ~/.ssh"},
        // A key of one line (PKCS#8 Ed25519) read in capitals with blanks: beside a marker, read
        // right or not, cut either way; ordinary capitals after a marker stay.
        {"-----BEGIN PRIVATE KEY-----\n" + oneLine + "\n-----END PRIVATE KEY-----\n$ ls", B + "\n$ ls"},
        {"$ cat ~/.ssh/pkcs8-ed25519\n-BEGIN PRIVATE KEY--\n" + oneLine, "$ cat ~/.ssh/pkcs8-ed25519\n" + B},
        {oneLine + "\n-END PRIVATE KEY-----\n$ ls ~/.ssh", B + "\n$ ls ~/.ssh"},
        {"-----BEGIN PRIVATE KEY-----\n" + oneLine + "\nok then", B + "\nok then"},
        // Such a key with its footer unread and no other line of it in view: its fixed fields are
        // enough, read right, with a blank, or in capitals.
        {"M C4CAQAwBQYDK2VwBCIEIBeaokQvr9iTogX8AySMXDZllymndfRKunu1qs7+m37P\n$ ls ~/.ssh", B + "\n$ ls ~/.ssh"},
        {oneLine + "\n$ ls ~/.ssh", B + "\n$ ls ~/.ssh"},
        // The last lines of an ecdsa key with its footer unread, the short last line read with a
        // blank, with a digit or not; code of one blank after a key's lines stays.
        {ecdsaEnd + "Y W1wbGUBAgMEBQYH\n$ ls ~/.ssh", B + "\n$ ls ~/.ssh"},
        {ecdsaEnd + "eGFtc GxlAQIDBAUG\n$ ls ~/.ssh", B + "\n$ ls ~/.ssh"},
        {ecdsaEnd + "raise EndOfBlock\n$ ls ~/.ssh", B + "\nraise EndOfBlock\n$ ls ~/.ssh"},
        // A key's last line read in capitals, last in a picture cut through the key.
        {"$ cat ~/.ssh/pkcs8-ec\n-----BEGIN PRIVATE KEY-----\n" + full + "\n" + lastInCapitals,
         "$ cat ~/.ssh/pkcs8-ec\n" + B},
        {"-----BEGIN PRIVATE KEY-----\n" + full + "\n" + lastInCapitals + "\n", B + "\n"},
        {"-----BEGIN PRIVATE KEY-----\n" + full + "\n" + lastInCapitals + "\nok then", B + "\nok then"},
        {"-----BEGIN PRIVATE KEY-----\nSEE THE README FOR HOST 12\n", B + "\nSEE THE README FOR HOST 12\n"},
        {"SEE THE README FOR HOST 12\n-----END PRIVATE KEY-----\n", "SEE THE README FOR HOST 12\n" + B + "\n"},
        // Lines without letters or digits, and a trailing " =", are no key lines.
        {"-----BEGIN PRIVATE KEY-----\n" + full + "\n+++++++++++++++++----------\n+=+=+=+=+=+=+=+=+=+=+=\n",
         B + "\n+++++++++++++++++----------\n+=+=+=+=+=+=+=+=+=+=+=\n"},
        {"-----BEGIN PRIVATE KEY-----\n" + full + "\nStringRef Result =\n", B + "\nStringRef Result =\n"},
        // A cut encrypted key quoted in a mail: its fields and body after the quote's marks.
        {"> -----BEGIN RSA PRIVATE KEY-----\n> Proc-Type: 4,ENCRYPTED\n> DEK-Info: AES-128-CBC,77FBE0C4FB9E45C83CCBF76CC1654FD6\n>\n> " +
             full + "\n> " + full + "\n>\n> Thanks", "> " + B + "\n>\n> Thanks"},
        {">> " + full + "\n>> " + full + "\n>> -----END RSA PRIVATE KEY-----\n> ok", ">> " + B + "\n> ok"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(SecretScanner::masked(text, TextOrigin::recognised), masked) << text;
}

// In text read from a picture a key is found by its body, however its markers were read: dashes
// read as other dashes or as long vowel marks, marker words misread in two characters, a line
// number before the marker, stray quotes in a body line. A short run of body lines needs a line
// like a marker beside it, a long one nothing; ordinary lines around it stay.
TEST(RecognisedKeyMaskingTest, RecognisedKeysAreFoundByTheirBody) {
    std::mt19937 rng(9204);
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto line = [&](std::size_t length = 64) {
        std::string s;
        while (s.size() < length) s += base64[rng() % 64];
        return s;
    };
    const std::string a = line(), b = line(), c = line(), d = line(44) + "==";
    const std::string two = a + "\n" + b + "\n";
    const std::string quoted = a.substr(0, 20) + "'" + a.substr(21, 20) + "'" + a.substr(42);
    // A line read with many blanks and a stray mark: like a key's, but no body line.
    const std::string spaced = a.substr(0, 9) + " " + a.substr(9, 9) + " " + a.substr(18, 9) + " \u00A5 " + a.substr(27);
    const std::pair<std::string, std::string> cases[] = {
        {"\u30FC\u30FC\u30FC\u30FC\u30FCBEGIN RSA PRIVATE KEY\u30FC\u30FC\u30FC\u30FC\u30FC\n" + two + "ok then", B + "\nok then"},
        {"\u30FC\u30FC\u30FC\u30FC\u30FCBEGTN RSA PRIVATE KEY-----\n" + two + "ok then", B + "\nok then"},
        {"$ cat id\n-----BE6TN RSA PRIVATE KEY-----\n" + two + "ok then", "$ cat id\n" + B + "\nok then"},
        {"\u4E00\u4E00\u4E00\u4E00\u4E00BEGIN PRIVATE KEY\u4E00\u4E00\u4E00\u4E00\u4E00\n" + a + "\nok then", B + "\nok then"},
        {"Here:\n" + two + "\u2212\u2212\u2212\u2212\u2212END PRIVATE KEY\u2212\u2212\u2212\u2212\u2212\n$ ls", "Here:\n" + B + "\n$ ls"},
        {"Here:\n" + a + "\n\u2014\u2014 END PRlVATE KEY\n$ ls", "Here:\n" + B + "\n$ ls"},
        {"12 $ cat key.pem\n13 -----BE6IN ENCRYPTED PRIVATE KEY-----\n14 " + a + "\n15 " + b + "\n16 ok then",
         "12 $ cat key.pem\n" + B + "\n16 ok then"},
        // Lines read apart from the key (an editor's numbered lines read as a column of their own)
        // are its lines when the text holds a key; without one they stay.
        {"12\n13\n14 " + a + "\n15 " + b + "\n12\n$ cat id\n-BEGIN OPENSSH PRIVATE KEY--\n" + c + "\nok then",
         "12\n13\n" + B + "\n12\n$ cat id\n" + B + "\nok then"},
        {"12\n13\n14 " + a + "\n15 " + b + "\n12\n$ cat id\nok then", "12\n13\n14 " + a + "\n15 " + b + "\n12\n$ cat id\nok then"},
        {"12\n13\n14 " + a + "\n15 " + b + "\n$ cat id\n-----BEGIN EC PRIVATE KEY-----\n", "12\n13\n" + B + "\n$ cat id\n" + B + "\n"},
        {"14 " + spaced + "\n15 eGFtcGxlAQIDBAUG\n$ cat id\n-BEGIN OPENSSH PRIVATE KEY--\n" + c + "\nok then",
         B + "\n$ cat id\n" + B + "\nok then"},
        {"14 " + spaced + "\n15 eGFtcGxlAQIDBAUG\n$ cat id\nok then", "14 " + spaced + "\n15 eGFtcGxlAQIDBAUG\n$ cat id\nok then"},
        // Line numbers read apart from their lines, one read with its line, and a footer between
        // prose lines.
        {"ok then\n14 " + a + "\n15\n16\n" + b + "\n" + c + "\n-----END PRIVATE KEY-----\nok", "ok then\n" + B + "\nok"},
        {"12\n13\n14 " + a + "\n15\n16\n" + b + "\n" + c + "\n-----END PRIVATE KEY-----\n$ ls", B + "\n$ ls"},
        {"> \"-----BEGIN PRIVATE KEY-----\n> " + a + "\n> " + b + "\n> ok then", "> " + B + "\n> ok then"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n" + quoted + "\n" + b + "\nok then", B + "\nok then"},
        // A long run needs no marker; its padded last line is the key's.
        {"see below\n" + two + c + "\n" + d + "\nok then", "see below\n" + B + "\nok then"},
        // A last line of data with no digit or padding, right after a full line; a name after one stays.
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n" + two + "eGFtcGxlAQIDBAUG\nok then", B + "\nok then"},
        {"see below\n" + two + c + "\nMacDonald\n", "see below\n" + B + "\nMacDonald\n"},
        {two + c + "\nhGNukC4t\u00A3nNJTunPERNHrwJL\n\u30FC\u30FC\u30FCEND PRIVATE KEY\u30FC\u30FC\u30FC\n$ ls", B + "\n$ ls"},
        // Short runs without a marker, and lines like markers without a key, stay.
        {"token id\n" + a + "\nok then", "token id\n" + a + "\nok then"},
        {"-----BEGIN PRIVATE KEY-----\nok then\n" + a + "\n", B + "\nok then\n" + B + "\n"},
        {"--- Build finished ---\n" + a + "\nok then", "--- Build finished ---\n" + a + "\nok then"},
        {"const auto value = makeUnique<Renderer>(surface, 42);\nreturn ENCODE_BASE64(value);\n",
         "const auto value = makeUnique<Renderer>(surface, 42);\nreturn ENCODE_BASE64(value);\n"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(SecretScanner::masked(text, TextOrigin::recognised), masked) << text;
    // Typed, the misread markers are text and their lines stay.
    EXPECT_EQ(SecretScanner::masked(std::string(cases[2].first)), cases[2].first);
}

// Keys written from the fixed fields their generators put at the start of their lines (ssh-keygen's
// OpenSSH keys, openssl's PEM and PKCS#8 keys; the rest made up), each with one body line as text
// recognition may misread it anywhere: a blank, a '.', a '|' and a blank, or three '’' for one
// character. Cut before its footer, whole, or with its header out of the picture, every body line
// is masked.
TEST(RecognisedKeyMaskingTest, KeysAsTheirGeneratorsWriteThemWithOneMisreadLine) {
    struct Key {
        const char* name;
        const char* label;  // between BEGIN and PRIVATE KEY
        int width;
        std::vector<std::pair<std::size_t, std::string>> fixed;  // (line, its fixed start)
        std::size_t lastLength;
        std::string lastEnd;  // the fixed end of the last line
    };
    const std::string comment = "AAAAEXRocm93YXdheUBleGFtcGxlAQIDBA==";  // "throwaway@example", padding
    const Key keys[] = {
        {"OpenSSH rsa", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAABlwAAAAdzc2gtcn"}, {1, "NhAAAAAwEAAQAAAYEA"}}, 62, comment},
        {"OpenSSH ecdsa", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAaAAAABNlY2RzYS"},
          {1, "1zaGEyLW5pc3RwMjU2AAAACG5pc3RwMjU2AAAAQQ"},
          // The key's name again, and a public point with no digit: a misread '2' leaves none.
          {3, "WkAAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBHfyGEKUjdRNQZBW"}}, 44, comment},
        // Short last lines: a comment's end and the padding, and the end of a PEM key.
        {"OpenSSH ecdsa, short last line", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAaAAAABNlY2RzYS"}}, 8, "AwQFBg=="},
        {"PEM rsa, short last line", "RSA ", 64, {{0, "MIIEpQIBAAKCAQEA"}}, 12, "=="},
        // No comment: the last line is the key's end and the padding, "AAAAAAQID" of its 20.
        {"OpenSSH rsa 4096", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAACFwAAAAdzc2gtcn"}, {1, "NhAAAAAwEAAQAAAgEA"},
          {4, "kNZ6wWS+qD0"}}, 20, "AAAAAAQID"},
        // The comment "me1" and a key's end with more capitals than small letters.
        {"OpenSSH ed25519 me1", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW"}, {1, "QyNTUxOQAAACC"},
          {4, "ZXN5GBPQi++KpO1N7VXd"}}, 32, "AAAAA21lMQEC"},
        {"OpenSSH ed25519", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW"}, {1, "QyNTUxOQAAACC"}}, 40, comment},
        {"OpenSSH encrypted", "OPENSSH ", 70,
         {{0, "b3BlbnNzaC1rZXktdjEAAAAACmFlczI1Ni1jdHIAAAAGYmNyeXB0AAAAGAAAABD"},
          {1, "r5XVTo0KklKihvAAAAEAAAAAEAAAAzAAAAC3NzaC1lZDI1NTE5AAAAI"}}, 18, "=="},
        {"PEM rsa", "RSA ", 64, {{0, "MIIEowIBAAKCAQEA"}}, 52, ""},
        {"PEM ec", "EC ", 64, {{0, "MHcCAQEEI"}, {1, "AwEHoUQDQgAE"}}, 36, "=="},
        {"PKCS#8 rsa", "", 64, {{0, "MIIEvAIBADANBgkqhkiG9w0BAQEFAASCBKYwggSiAgEAAoIBAQ"}}, 24, "=="},
        {"PKCS#8 rsa 3072", "", 64, {{0, "MIIG/QIBADANBgkqhkiG9w0BAQEFAASCBucwggbjAgEAAoIBgQ"}}, 44, ""},
        // The fixed fields with a modulus that starts with capitals: 38 of its 54 pairs of one kind.
        {"PKCS#8 rsa 2048", "", 64, {{0, "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQCmnwQJX/xjnrct"}}, 40, ""},
        {"PKCS#8 ec", "", 64, {{0, "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg"}}, 56, ""},
    };
    const std::string misreads[] = {" ", ".", "| ", "\u2019\u2019\u2019"};
    std::mt19937 rng(83);
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        std::vector<std::string> lines(5);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::size_t length = i + 1 < lines.size() ? static_cast<std::size_t>(key.width) : key.lastLength;
            for (const auto& [line, start] : key.fixed) if (line == i) lines[i] = start;
            const std::string end = i + 1 < lines.size() ? "" : key.lastEnd;
            while (lines[i].size() + end.size() < length) lines[i] += base64[rng() % 64];
            lines[i] += end;
        }
        if (key.name == std::string("PEM ec")) lines[0].replace(key.width - 12, 12, "oAoGCCqGSM49");
        const std::string header = std::string("-----BEGIN ") + key.label + "PRIVATE KEY-----\n";
        const std::string footer = std::string("-----END ") + key.label + "PRIVATE KEY-----\n";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            for (const std::string& misread : misreads) {
                for (std::size_t at = 1; at + 1 < lines[i].size(); ++at) {
                    std::vector<std::string> read = lines;
                    read[i].replace(at, misread == " " ? 0 : 1, misread);
                    std::string body;
                    for (const std::string& line : read) body += line + "\n";
                    const std::pair<std::string, std::string> forms[] = {
                        {header + body + "ok then", B + "\nok then"},
                        {header + body + footer + "ok then", B + "\nok then"},
                        {"Here:\n\n" + body + footer + "ok then", "Here:\n\n" + B + "\nok then"},
                    };
                    for (const auto& [text, masked] : forms) ASSERT_EQ(SecretScanner::masked(text, TextOrigin::recognised), masked) << text;
                }
            }
        }
    }
}
