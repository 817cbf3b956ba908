// Masking speed of the secret scanner over mixed text and over configuration lines, as a ratio to
// one plain pass (a byte sum) over the same bytes measured in the same run; and the text of a
// clip's card (its title, card preview and the preview pane's first part, read from the start of
// the text) as a ratio to masking the whole text in the same run; text read from a picture as a
// ratio to masking the same amount of typed text; keys under a blame's prefixes as a ratio to the
// same keys without them.
#include "ClipCore/SecretScanner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>

using namespace brevalto;

namespace {

// Prose, base64 runs, e-mail-like runs and, now and then, a secret.
std::string mixedText(std::size_t size) {
    static const char* const words[] = {
        "the", "clipboard", "history", "keeps", "every", "copied", "text", "and", "image", "for", "later", "use",
        "password", "token", "secret", "key", "a", "of", "to", "in", "with", "\u00E9t\u00E9", "\u65E5\u672C\u8A9E",
        "na\u00EFve", "caf\u00E9", "sk", "gh", "AKIA", "eyJ", "api", "pwd", "xox"};
    static const char* const secrets[] = {
        "AKIAIOSFODNN7EXAMPLE", "ghp_abcdefghijklmnopqrstuvwxyz0123456789", "password: hunter22",
        "-----BEGIN OPENSSH PRIVATE KEY-----", "xoxb-123456789012-abcdef",
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U"};
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(7);
    std::string text;
    text.reserve(size + 256);
    while (text.size() < size) {
        unsigned roll = rng() % 1000;
        if (roll < 40) {  // a base64 line
            for (int i = 0; i < 76; ++i) text += base64[rng() % 64];
            text += '\n';
        } else if (roll < 60) {  // an e-mail-like run
            text += "user.name";
            text += std::to_string(rng() % 1000);
            text += (rng() % 4 == 0) ? "@mail.example.com " : "@localhost ";
        } else if (roll < 61) {
            text += secrets[rng() % std::size(secrets)];
            text += ' ';
        } else {
            text += words[rng() % std::size(words)];
            text += (rng() % 12 == 0) ? ".\n" : " ";
        }
    }
    text.resize(size);
    // Do not end inside a multi-byte character.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

// Lines of configuration files and environments: assignments with ':' or '=' on every line, names
// of many parts, and, now and then, a secret's name.
std::string configurationText(std::size_t size) {
    static const char* const names[] = {"DB_HOST", "db.port", "log-level", "AWS_REGION", "\"user\"", "retries",
                                        "cache_dir", "SERVICE_URL", "client.id", "max_connections"};
    static const char* const values[] = {"localhost", "5432", "debug", "eu-west-1", "\"app\",", "3",
                                         "/var/cache/app", "https://example.com/api?x=1&y=2", "web-42", "100"};
    static const char* const secrets[] = {"DB_PASSWORD=hunter2hunter2", "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG",
                                          "\"client_secret\": \"abcdef123456\",", "export GITHUB_TOKEN=abcdef123456"};
    static const char* const forms[] = {"%s=%s\n", "  %s: %s\n", "%s = %s\n", "export %s=%s\n", "    - %s=%s\n"};
    std::mt19937 rng(11);
    std::string text;
    text.reserve(size + 256);
    char line[256];
    while (text.size() < size) {
        if (rng() % 100 == 0) {
            text += secrets[rng() % std::size(secrets)];
            text += '\n';
            continue;
        }
        std::snprintf(line, sizeof line, forms[rng() % std::size(forms)], names[rng() % std::size(names)],
                      values[rng() % std::size(values)]);
        text += line;
    }
    text.resize(size);
    return text;
}

// Private-key headers without an END line, each followed by a few base64 lines: every block is
// read through its lines and no END is found.
std::string keyHeadersText(std::size_t size) {
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(13);
    std::string text;
    text.reserve(size + 256);
    while (text.size() < size) {
        text += "-----BEGIN OPENSSH PRIVATE KEY-----\n";
        for (unsigned lines = rng() % 4; lines > 0; --lines) {
            for (int i = 0; i < 70; ++i) text += base64[rng() % 64];
            text += '\n';
        }
    }
    text.resize(size);
    return text;
}

// One line of many quoted private-key headers without their END lines, as a JSON list of cut keys
// or a page's copy button gives them, then a long line of text: half the size each.
std::string quotedHeadersText(std::size_t size) {
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size / 2) text += "\"-----BEGIN PRIVATE KEY-----MIIE\", ";
    text += '\n';
    const std::string prose = mixedText(size);
    for (std::size_t at = 0; text.size() < size; at += 64) {
        for (std::size_t i = at; i < at + 64 && i < prose.size(); ++i) text += prose[i] == '\n' ? ' ' : prose[i];
    }
    text.resize(size);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

// A long clip of mixed text with private keys in it, whole, cut before their footer, and on one
// line of a JSON value, every 256 KiB or so.
std::string mixedClipWithKeys(std::size_t size) {
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(17);
    auto body = [&](const char* feed) {
        std::string s;
        for (int line = 0; line < 25; ++line) {
            for (int i = 0; i < 64; ++i) s += base64[rng() % 64];
            s += feed;
        }
        return s;
    };
    const std::string prose = mixedText(256 << 10);
    std::string text;
    text.reserve(size + (64 << 10));
    for (unsigned kind = 0; text.size() < size; ++kind) {
        text.append(prose, (rng() % 64) << 10, 128 << 10);
        if (kind % 3 == 0) text += "\n-----BEGIN RSA PRIVATE KEY-----\n" + body("\n") + "-----END RSA PRIVATE KEY-----\n";
        if (kind % 3 == 1) text += "\n-----BEGIN OPENSSH PRIVATE KEY-----\n" + body("\n") + "\nThanks.\n";
        if (kind % 3 == 2) text += "\n{\"key\": \"-----BEGIN PRIVATE KEY-----\\n" + body("\\n") + "\"}\n";
    }
    text.resize(size);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

std::uint64_t plainPass(const std::string& text) {
    std::uint64_t sum = 0;
    for (unsigned char c : text) sum += c;
    return sum;
}

// The fastest of a few plain passes, in seconds.
double plainPassSeconds(const std::string& text) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plainPass(text));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_PlainPass(benchmark::State& state) {
    std::string text = mixedText(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(plainPass(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void measureMasked(benchmark::State& state, const std::string& text) {
    double baseline = plainPassSeconds(text);
    auto secrets = static_cast<double>(SecretScanner::ranges(text).size());
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::string masked = SecretScanner::masked(text);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(masked);
    }
    double perPass = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["seconds"] = perPass;
    state.counters["ratio_to_plain_pass"] = perPass / baseline;
    state.counters["ranges"] = secrets;
}

void BM_Masked(benchmark::State& state) {
    measureMasked(state, mixedText(static_cast<std::size_t>(state.range(0)) << 20));
}

void BM_MaskedConfiguration(benchmark::State& state) {
    measureMasked(state, configurationText(static_cast<std::size_t>(state.range(0)) << 20));
}

void BM_MaskedKeyHeaders(benchmark::State& state) {
    measureMasked(state, keyHeadersText(static_cast<std::size_t>(state.range(0)) << 20));
}

// What a card shows of a clip: its title, its preview and the first part of the preview pane.
std::size_t cardText(const std::string& text) {
    return SecretScanner::maskedPrefix(text, 180).size() + SecretScanner::maskedPrefix(text, 400).size() +
           SecretScanner::maskedPrefix(text, 20'000).size();
}

// `measured` over the text, as a ratio to masked() of `baseline` (the same text unless another is
// given), the fastest of a few.
void measureAgainstMasked(benchmark::State& state, const std::string& text, std::size_t (*measured)(const std::string&),
                          const std::string* baseline = nullptr) {
    double maskedSeconds = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SecretScanner::masked(baseline ? *baseline : text));
        maskedSeconds = std::min(maskedSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(measured(text));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perPass = total / static_cast<double>(state.iterations());
    state.counters["seconds"] = perPass;
    state.counters["masked_seconds"] = maskedSeconds;
    state.counters["ratio_to_masked"] = perPass / maskedSeconds;
}

void BM_MaskedKeyHeadersKiB(benchmark::State& state) {
    measureMasked(state, keyHeadersText(static_cast<std::size_t>(state.range(0)) << 10));
}

void BM_MaskedPrefixKeyHeadersKiB(benchmark::State& state) {
    measureAgainstMasked(state, keyHeadersText(static_cast<std::size_t>(state.range(0)) << 10),
                         [](const std::string& text) { return SecretScanner::maskedPrefix(text, 180).size(); });
}

// Marker lines without their dashes (as recognition can read them), each followed by prose and
// none opening a key, then a card's texts, as a ratio to masked() of mixed text of the same size:
// the same at 1x and 4x when both are linear.
void BM_CardTextLooseMarkersKiB(benchmark::State& state) {
    std::string text;
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 10;
    while (text.size() < size) text += "BEGIN PRIVATE KEY\nsee the file above\nEND PRIVATE KEY\n> BEGIN PRIVATE KEY\n";
    text.resize(size);
    const std::string mixed = mixedText(text.size());
    measureAgainstMasked(state, text, [](const std::string& t) { return cardText(t) + SecretScanner::ranges(t).size(); },
                         &mixed);
}

// masked() and a card's title on the quoted headers, as a ratio to masked() of mixed text of the
// same size: the same at 1x and 4x when both are linear.
void measureQuotedHeaders(benchmark::State& state, std::size_t (*measured)(const std::string&)) {
    const std::string text = quotedHeadersText(static_cast<std::size_t>(state.range(0)) << 10);
    const std::string mixed = mixedText(text.size());
    measureAgainstMasked(state, text, measured, &mixed);
}

void BM_MaskedQuotedHeadersKiB(benchmark::State& state) {
    measureQuotedHeaders(state, [](const std::string& text) { return SecretScanner::masked(text).size(); });
}

void BM_TitleQuotedHeadersKiB(benchmark::State& state) {
    measureQuotedHeaders(state, [](const std::string& text) { return SecretScanner::maskedPrefix(text, 180).size(); });
}

// Lines of a key's fixed fields as recognition reads them (capitals, digits, stray blanks), then a
// footer: a card's texts, as a ratio to masked() of mixed text of the same size. Typed text holds
// no such lines, so the footer's walk up stops at the first.
std::string fieldsLinesBeforeFooter(std::size_t size) {
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) text += "MAwGCCqGSIb3 DQIJBQAwHQ YJYIZIAWUDBAEq BBD/teWJO4IGbm1S 81K1UDM/BIIE\n";
    text.resize(size - size % 70);
    return text + "-----END ENCRYPTED PRIVATE KEY-----\n";
}

void BM_CardTextFieldsLinesBeforeFooter(benchmark::State& state) {
    const std::string text = fieldsLinesBeforeFooter(static_cast<std::size_t>(state.range(0)) << 20);
    const std::string mixed = mixedText(text.size());
    measureAgainstMasked(state, text, cardText, &mixed);
}

// Text read from a picture, masked with the misreads of a key in mind: mixed text and the fields
// lines before a footer, as a ratio to masked() of the same mixed text as typed text.
void BM_MaskedRecognised(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(1)) << 20;
    const std::string text = state.range(0) == 0 ? mixedText(size) : fieldsLinesBeforeFooter(size);
    const std::string mixed = mixedText(text.size());
    measureAgainstMasked(
        state, text, [](const std::string& t) { return SecretScanner::masked(t, TextOrigin::recognised).size(); }, &mixed);
}

// A numbered listing (as `cat -n` prints one) of headers that hold no key (form 0: each before a
// numbered line of prose), of keys cut below their headers (1) or above their footers (2): the
// whole mask, as a ratio to masked() of the same listing without its numbers; the same at 1x and
// 4x when both are linear.
std::string numberedKeysText(std::size_t size, int form, bool numbers) {
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(97);
    std::string text;
    char number[16];
    for (std::size_t line = 1; text.size() < size; ++line) {
        std::snprintf(number, sizeof number, "%6zu\t", line);
        if (numbers) text += number;
        const std::size_t at = line % 5;
        if (form != 2 && at == 0) {
            text += "-----BEGIN PRIVATE KEY-----";
        } else if (form == 2 && at == 3) {
            text += "-----END PRIVATE KEY-----";
        } else if (form != 0 && at < 3) {
            for (int i = 0; i < 64; ++i) text += base64[rng() % 64];
        } else {
            text += "see the file beside it, and the note below";
        }
        text += '\n';
    }
    return text;
}

void BM_MaskedNumberedKeysKiB(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(1)) << 10;
    const std::string text = numberedKeysText(size, static_cast<int>(state.range(0)), true);
    const std::string plain = numberedKeysText(size, static_cast<int>(state.range(0)), false);
    measureAgainstMasked(state, text, [](const std::string& t) { return SecretScanner::masked(t).size(); }, &plain);
}

// A blame of a file whose keys were rotated (each line under its commit's prefix: the header, first
// and last lines under one, the rest under another), with notes between the keys, cut below every
// few headers: the whole mask, as a ratio to masked() of the same text without the prefixes; the
// same at 1x and 4x when both are linear.
std::string blamedKeysText(std::size_t size, bool prefixes) {
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(103);
    std::string text;
    char prefix[96];
    for (std::size_t line = 1, key = 0; text.size() < size; ++key) {
        const std::size_t lines = 8, cut = key % 4 == 3 ? lines - 1 : lines;
        for (std::size_t i = 0; i < cut; ++i, ++line) {
            const bool first = i <= 1 || i + 1 == lines;
            std::snprintf(prefix, sizeof prefix, "%s (%s 2026-01-01 00:00:00 +0000 %4zu) ", first ? "^3f2a9c1" : "8d04e7b2",
                          first ? "Ann" : "Bo", line);
            if (prefixes) text += prefix;
            if (i == 0) {
                text += "-----BEGIN OPENSSH PRIVATE KEY-----";
            } else if (i + 1 == lines) {
                text += "-----END OPENSSH PRIVATE KEY-----";
            } else {
                for (int c = 0; c < (i + 2 == lines ? 44 : 70); ++c) text += base64[rng() % 64];
            }
            text += '\n';
        }
        text += "see the file beside it, and the note below\n";
    }
    return text;
}

void BM_MaskedBlamedKeysKiB(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 10;
    const std::string text = blamedKeysText(size, true), plain = blamedKeysText(size, false);
    measureAgainstMasked(state, text, [](const std::string& t) { return SecretScanner::masked(t).size(); }, &plain);
}

void BM_CardTextMixedClipWithKeys(benchmark::State& state) {
    measureAgainstMasked(state, mixedClipWithKeys(static_cast<std::size_t>(state.range(0)) << 20), cardText);
}

}  // namespace

BENCHMARK(BM_PlainPass)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Masked)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedConfiguration)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedKeyHeaders)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedKeyHeadersKiB)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedPrefixKeyHeadersKiB)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedQuotedHeadersKiB)->Arg(150)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleQuotedHeadersKiB)->Arg(150)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardTextMixedClipWithKeys)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardTextLooseMarkersKiB)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardTextFieldsLinesBeforeFooter)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedNumberedKeysKiB)
    ->Args({0, 256})->Args({0, 1024})->Args({1, 256})->Args({1, 1024})->Args({2, 256})->Args({2, 1024})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedBlamedKeysKiB)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedRecognised)->Args({0, 1})->Args({0, 8})->Args({1, 1})->Args({1, 8})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
