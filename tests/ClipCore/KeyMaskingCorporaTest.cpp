#include "ClipCore/SecretScanner.h"

#include "SecretScannerReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace brevalto;
using namespace brevalto::testing;

namespace {

// What a command prints, run in the source folder; empty when it cannot run.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(("cd '" BREVALTO_SOURCE_DIR "' && " + command + " 2>/dev/null").c_str(), "r")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string firstLines(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < count && end != std::string::npos; ++n) end = text.find('\n', end == 0 ? 0 : end + 1);
    return text.substr(0, end == std::string::npos ? text.size() : end + 1);
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A lock file of a package manager: a quoted digest of 64 random bytes on every few lines.
std::string generatedLockFile(std::size_t packages) {
    std::mt19937 rng(4096);
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char* const parts[] = {"clip", "board", "notch", "scroll", "shot", "key", "ring", "panel", "card",
                                        "text", "frame", "pin", "store", "lens", "mark", "glyph"};
    auto name = [&] { return std::string(parts[rng() % 16]) + "-" + parts[rng() % 16]; };
    std::string text = "{\n  \"name\": \"brevalto-tools\",\n  \"lockfileVersion\": 3,\n  \"packages\": {\n";
    for (std::size_t i = 0; i < packages; ++i) {
        const std::string package = name(), version = std::to_string(rng() % 9) + "." + std::to_string(rng() % 20) + "." +
                                                      std::to_string(rng() % 30);
        std::string digest;
        while (digest.size() < 86) digest += base64[rng() % 64];
        text += "    \"node_modules/" + package + "\": {\n      \"version\": \"" + version + "\",\n" +
                "      \"resolved\": \"https://registry.example.org/" + package + "/-/" + package + "-" + version + ".tgz\",\n" +
                "      \"integrity\": \"sha512-" + digest + "==\",\n" + (rng() % 2 ? "      \"dev\": true,\n" : "") +
                "      \"dependencies\": {\n        \"" + name() + "\": \"^" + version + "\"\n      }\n    },\n";
    }
    return text + "  }\n}\n";
}

// A module of long lists of quoted words: the words of this project's sources, sorted.
std::string quotedWordLists(const std::string& sources) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < sources.size();) {
        std::size_t end = at;
        while (end < sources.size() && (std::islower(static_cast<unsigned char>(sources[end])) || sources[end] == '_')) ++end;
        if (end - at >= 2) words.push_back(sources.substr(at, end - at));
        at = end + 1;
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::string text = "words = (\n", line = "   ";
    for (const std::string& word : words) {
        if (line.size() + word.size() + 4 > 72) (text += line) += "\n", line = "   ";
        line += " \"" + word + "\",";
    }
    return text + line + "\n)\n";
}

// A history whose diffstat graphs stand on lines of their own, as a changelog wraps them.
std::string wrappedDiffstats(const std::string& log) {
    std::string text;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::size_t bar = line.find(" | ");
        const std::size_t graph = bar == std::string::npos ? std::string::npos : line.find_first_of("+-", bar);
        if (graph == std::string::npos) {
            (text += line) += '\n';
        } else {
            text += line.substr(0, graph) + "\n" + line.substr(graph) + "\n";
        }
    }
    return text;
}

// The C headers the setup installs, and the C++ library's.
std::string installedHeaders(bool cpp) {
    std::string all;
    std::vector<std::filesystem::path> files;
    std::filesystem::path folder = "/usr/include";
    if (cpp) {
        for (const auto& entry : std::filesystem::directory_iterator("/usr/include/c++"))
            if (std::filesystem::exists(entry.path() / "bits")) folder = entry.path() / "bits";
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".h") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) all += fileText(file) + "\n";
    return all;
}

}  // namespace

// Lines that only the tolerance for recognised key lines takes, beyond those that are base64
// through and through, are at most 1 % of ordinary text: prose in English and German, this
// project's C++ sources and its history as `git log --stat` and `git log -p` show it, Python's
// whole library, log lines, a lock file (a quoted digest on every few lines), lists of quoted
// words, diffstat graphs on lines of their own, and the C and C++ headers the setup installs.
// Those are the lines a cut key's block or a footer's walk up would hide in recognised text.
TEST(KeyMaskingCorporaTest, OrdinaryLinesAreRarelyKeyLines) {
    auto read = fileText;
    auto sources = [&](const std::filesystem::path& folder, bool recursive, std::initializer_list<const char*> extensions) {
        std::string all;
        auto take = [&](const std::filesystem::directory_entry& entry) {
            for (const char* extension : extensions)
                if (entry.is_regular_file() && entry.path().extension() == extension) all += read(entry.path()) + "\n";
        };
        if (recursive) for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) take(entry);
        else for (const auto& entry : std::filesystem::directory_iterator(folder)) take(entry);
        return all;
    };
    const std::string cppSources = sources(std::filesystem::path(BREVALTO_SOURCE_DIR) / "src", true, {".cpp", ".h"});
    // The history up to a fixed commit, so that the corpus stays the same as the history grows.
    const std::string logStat = firstLines(commandOutput("git log --stat -n 1000 cfc4a99"), 2000);
    const std::string logPatch = firstLines(commandOutput("git log -p -n 100 cfc4a99"), 2000);
    std::filesystem::path python;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib"))
        if (entry.path().filename().string().starts_with("python3.") && std::filesystem::exists(entry.path() / "os.py")) python = entry.path();
    ASSERT_FALSE(python.empty()) << "no Python library under /usr/lib";
    const std::string german =
        "Der Verlauf der Zwischenablage speichert jeden kopierten Text und jedes Bild,\n"
        "damit Sie sp\u00E4ter darauf zur\u00FCckgreifen k\u00F6nnen. Eintr\u00E4ge, die wie Passw\u00F6rter,\n"
        "Zugangsschl\u00FCssel oder private Schl\u00FCssel aussehen, werden in der Vorschau durch\n"
        "Punkte ersetzt. Die Datenschutzeinstellungen legen fest, welche Anwendungen\n"
        "ausgenommen sind; Passwortverwaltungsprogramme stehen standardm\u00E4\u00DFig auf der Liste.\n"
        "\u00DCber die Tastenkombination Super+Umschalt+V \u00F6ffnen Sie das Bedienfeld.\n"
        "Angeheftete Eintr\u00E4ge bleiben erhalten, auch wenn die Aufbewahrungsfrist abl\u00E4uft.\n"
        "Bildschirmfotos lassen sich zuschneiden, beschriften und unkenntlich machen,\n"
        "bevor Sie sie weitergeben. Die Texterkennung liest Schrift in Bildern und\n"
        "\u00FCbersetzt sie auf Wunsch in Ihre Hauptsprache. Hochladevorg\u00E4nge in einen\n"
        "Objektspeicher erfordern Zugangsdaten aus dem Schl\u00FCsselbund des Systems.\n"
        "Lebensversicherungsgesellschaften, Rechtsschutzversicherungsbedingungen\n"
        "und Donaudampfschifffahrtsgesellschaftskapit\u00E4nsm\u00FCtzen sind lange W\u00F6rter.\n"
        "Version 2.4.1 vom 11. Dezember 2026: Fehlerbehebungen und Verbesserungen.\n"
        "Siehe auch: Dokumentation, Kapitel 3 (Einstellungen) und Anhang B.\n";
    // Journal, web server, application and package manager lines.
    std::string logs;
    std::mt19937 rng(76);
    char line[512];
    for (int i = 0; i < 3000; ++i) {
        const unsigned a = rng() % 60, b = rng() % 100000, c = rng() % 256, d = rng() % 1000;
        const char* const forms[] = {
            "Dec 11 10:41:%02u brevalto-host systemd[1]: Started session-%u.scope - Session %u of User alice.",
            "Dec 11 10:41:%02u brevalto-host dbus-daemon[%u]: [session uid=1000 pid=%u] Successfully activated service "
            "'org.freedesktop.secrets' (%u)",
            "Dec 11 10:41:%02u brevalto-host gnome-keyring-daemon[%u]: Created collection /org/freedesktop/secrets/collection/"
            "login%u_%u",
            "Dec 11 10:41:%02u brevalto-host kernel: [%6u.%03u] usb 1-2: new high-speed USB device number %u using xhci_hcd",
            "192.168.1.%u - - [11/Dec/2026:10:41:%u +0000] \"GET /api/v1/items/%u HTTP/1.1\" 200 %u \"-\" \"Mozilla/5.0\"",
            "2026-12-11T10:41:%02u.%03uZ DEBUG GET https://objects.example.com/bucket/2026/12/%u/IMG_20261211_%06u.png",
            "2026-12-11 10:38:%02u status installed libqt6openglwidgets%u:amd64 6.4.%u+dfsg-%u",
            "Created symlink /etc/systemd/system/multi-user.target.wants/unit%u.service \u2192 /lib/systemd/system/unit%u.service.",
            "  File \"/usr/lib/python3/dist-packages/apt/cache.py\", line %u, in open (%u, %u, %u)",
        };
        std::snprintf(line, sizeof line, forms[rng() % std::size(forms)], a, b, c, d);
        (logs += line) += '\n';
    }
    // The fixed samples with the most lines an earlier, stricter rule took of them.
    constexpr std::size_t any = std::numeric_limits<std::size_t>::max();
    const std::tuple<const char*, std::string, std::size_t> samples[] = {
        {"GPL-3", read("/usr/share/common-licenses/GPL-3"), any},
        {"German prose", german, any},
        {"C++ sources", cppSources, any},
        {"Python", sources(python, true, {".py"}), any},
        {"log lines", logs, any},
        // This project's history as git shows it, a lock file and lists of quoted words.
        {"git log --stat", logStat, 81},
        {"git log -p", logPatch, 22},
        {"lock file", generatedLockFile(100), 71},
        {"quoted word lists", quotedWordLists(cppSources), 0},
        // A history whose diffstat graphs wrap onto lines of their own (the graphs alone are none;
        // this project's paths mix capitals and small letters as data does, and a path with its
        // count, "src/ClipCore/KeyBodyRuns.cpp | 275", is taken as often as in the log itself),
        // and C and C++ headers.
        {"diffstat graphs on their own lines", wrappedDiffstats(logStat), any},
        {"C headers", installedHeaders(false), any},
        {"C++ library headers", installedHeaders(true), any},
    };
    auto pureBase64 = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='; });
    };
    const std::string fullKeyLine = "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygWep4PAtGoZwKdh8bd0vIIUVJbsiFbW";
    for (const auto& [name, text, most] : samples) {
        std::size_t lines = 0, taken = 0;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            const std::size_t from = l.find_first_not_of(" \t\r\f\v");
            if (from == std::string::npos) continue;
            const std::string_view content = std::string_view(l).substr(from, l.find_last_not_of(" \t\r\f\v") + 1 - from);
            ++lines;
            // Judged as the walks judge a line after a full line of a key, where most is taken.
            if (PrivateKeyBlocks::isBodyLine(content, fullKeyLine, TextOrigin::recognised) && !pureBase64(content)) ++taken;
        }
        ASSERT_GE(lines, 15u) << name;
        EXPECT_LE(taken * 100, lines) << name << ": " << taken << " of " << lines << " lines";
        EXPECT_LE(taken, most) << name;
        std::printf("%s: %zu of %zu lines taken\n", name, taken, lines);
    }
}

// Typed text: of the lines of the C headers the setup installs, this project's sources and its
// history, each alone right after a lone header or right above a footer, a key's block hides only
// those of base64 through and through (some 0.2 %: "extern", "else" and the like), none that only
// a picture's misreads would make a key's; numbered as `cat -n` prints them, the marker numbered
// too, or beside markers written with en dashes and no-break spaces, no more.
TEST(KeyMaskingCorporaTest, TypedLinesBesideALoneMarkerStayVisible) {
    const std::string plainHeader = "-----BEGIN PRIVATE KEY-----", plainFooter = "-----END PRIVATE KEY-----";
    const std::string unicodeHeader = "\u2013\u2013\u2013BEGIN\u00A0PRIVATE\u00A0KEY\u2013\u2013\u2013";
    const std::string unicodeFooter = "\u2013\u2013\u2013END\u00A0PRIVATE\u00A0KEY\u2013\u2013\u2013";
    // A footer's block starts at its line's content, the number too, when no key line is above it.
    auto numbered = [](std::size_t n, const std::string& line) {
        char number[16];
        std::snprintf(number, sizeof number, "%6zu\t", n);
        return number + line;
    };
    // The sources and history as they were at a fixed commit, so that the corpus stays the same:
    // no more lines hidden than the strict rule hid of them.
    constexpr std::size_t any = std::numeric_limits<std::size_t>::max();
    const std::tuple<const char*, std::string, std::size_t> corpora[] = {
        {"C headers", installedHeaders(false), any},
        {"C++ sources", commandOutput("git grep -h -I '' cfc4a99 -- src"), 60},
        {"git log --stat", firstLines(commandOutput("git log --stat -n 1000 cfc4a99"), 2000), 0},
        {"git log -p", firstLines(commandOutput("git log -p -n 100 cfc4a99"), 2000), 0},
    };
    for (const auto& [name, text, most] : corpora) {
        std::size_t hiddenPlain = 0;
        for (const int form : {0, 1, 2}) {
            const bool withNumbers = form == 1;
            const std::string header = form == 2 ? unicodeHeader : plainHeader, footer = form == 2 ? unicodeFooter : plainFooter;
            std::istringstream in(text);
            std::size_t lines = 0, hidden = 0;
            for (std::string line; std::getline(in, line);) {
                const std::size_t from = line.find_first_not_of(" \t\r");
                // A line that names a marker (the history of these tests) is a marker's, not an ordinary one.
                if (from == std::string::npos || line.find("PRIVATE KEY") != std::string::npos) continue;
                ++lines;
                // Its own secrets (an author's address) are masked as they are alone.
                const std::string alone = SecretScanner::masked(line);
                if (withNumbers) {
                    if (SecretScanner::masked(numbered(1, header) + "\n" + numbered(2, line) + "\n") ==
                            numbered(1, B) + "\n" + numbered(2, alone) + "\n" &&
                        SecretScanner::masked(numbered(7, line) + "\n" + numbered(8, footer)) ==
                            numbered(7, alone) + "\n" + SecretScanner::masked(numbered(8, footer)))
                        continue;
                } else if (SecretScanner::masked(header + "\n" + line + "\n") == B + "\n" + alone + "\n" &&
                           SecretScanner::masked(line + "\n" + footer) == alone + "\n" + B) {
                    continue;
                }
                ++hidden;
                const std::string content = line.substr(from, line.find_last_not_of(" \t\r") + 1 - from);
                EXPECT_TRUE(std::all_of(content.begin(), content.end(), [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
                })) << name << ": " << line;
            }
            ASSERT_GE(lines, 1000u) << name;
            std::printf("%s%s: %zu of %zu lines hidden beside a lone marker\n", name,
                        form == 1 ? ", numbered" : form == 2 ? ", Unicode marker" : "", hidden, lines);
            EXPECT_LE(hidden * 10000, lines * 94) << name;
            EXPECT_LE(hidden, most) << name;
            // Numbers before every line, the marker's too, or another marker's dashes and blanks
            // hide no line that the plain marker does not.
            if (form == 0) hiddenPlain = hidden;
            EXPECT_LE(hidden, hiddenPlain) << name;
        }
    }
}
