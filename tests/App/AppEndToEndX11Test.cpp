// Starts the built program as a user would, on the private X server of this test, and drives it
// from other processes: xclip copies, a second `brevalto URL`, the quit shortcut.
#include "Platform/AtomicFile.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "PrivateUser.h"
#include "QtWait.h"
#include "TestFolder.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>

namespace brevalto {
namespace {

namespace fs = std::filesystem;

const QString kProgram = QStringLiteral(BREVALTO_BINARY_DIR "/brevalto");

class AppEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = privateUserEnvironment(home_.path());
    }

    void TearDown() override {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(3000);
        }
    }

    // Runs a helper program to its end and returns its standard output.
    QString run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(program, args);
        if (!input.isNull()) {
            p.write(input);
            p.closeWriteChannel();
        }
        EXPECT_TRUE(p.waitForFinished(10000)) << program.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    nlohmann::json history() {
        try {
            return nlohmann::json::parse(AtomicFile::read(home_ / "data" / "brevalto" / "history.json", 1 << 20));
        } catch (const std::exception&) {
            return nlohmann::json::array();
        }
    }

    std::vector<std::string> historyTexts() {
        std::vector<std::string> texts;
        for (const auto& clip : history())
            if (clip.contains("text")) texts.push_back(clip["text"].get<std::string>());
        return texts;
    }

    // Gives the keyboard to a visible window with that exact name other than `except`.
    void activate(const QString& name, const QString& except = {}) {
        QString window;
        EXPECT_TRUE(waitUntil([&] {
            for (const QString& w : run("xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"}).split('\n'))
                if (!w.isEmpty() && w != except) window = w;
            return !window.isEmpty();
        }, 10000)) << name.toStdString();
        run("xdotool", {"windowactivate", "--sync", window});
    }

    bool hasWindowNamed(const QString& name) {
        return !run("xdotool", {"search", "--onlyvisible", "--name", name}).isEmpty();
    }

    bool historyHolds(const std::string& text) {
        const auto texts = historyTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // The panel's text as a user sees it: the window grabbed by another program, read by the engine.
    QString shownText(const QString& window) {
        const QString file = QString::fromStdString((home_ / "shown.png").string());
        run("import", {"-window", window, file});
        QImage image(file);
        if (image.isNull()) return {};
        // Small light text on the dark panel: enlarged and inverted for the engine.
        image = image.scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGB32);
        image.invertPixels();
        QStringList lines;
        for (const auto& line : recognizer_.readText(image, image.rect(), {"en-US"}, {}))
            lines << QString::fromStdString(line.text);
        return lines.join('\n');
    }

    // Starts a scrolling capture by its link, allowed at the prompt, over `client` (root pixels)
    // of the frontmost window.
    void startScrollingCapture(const QRect& client) {
        run(kProgram, {"brevalto://capture?mode=scrolling"});
        QString prompt;
        ASSERT_TRUE(waitUntil([&] {
            for (const QString& w : run("xdotool", {"search", "--onlyvisible", "--name", "^Brevalto$"}).split('\n'))
                if (!w.isEmpty() && run("xprop", {"-id", w, "_NET_WM_WINDOW_TYPE"}).contains("DIALOG")) prompt = w;
            return !prompt.isEmpty();
        })) << "no confirmation";
        run("xdotool", {"windowactivate", "--sync", prompt});
        run("xdotool", {"key", "shift+Tab", "space"});
        // On the frozen frame the user drags over the page's view.
        ASSERT_TRUE(waitUntil([&] {
            for (const QString& w : run("xdotool", {"search", "--onlyvisible", "--class", "brevalto"}).split('\n'))
                if (!w.isEmpty() && run("xwininfo", {"-id", w}).contains("Width: 1920")) return true;
            return false;
        })) << "no frozen frame";
        const QPoint from = client.topLeft() + QPoint(4, 4), to = client.bottomRight() - QPoint(4, 4);
        run("xdotool", {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
                        "mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"});
    }

    // Where a window lies on the root.
    QRect rootRectOf(const QString& window) {
        const QString info = run("xwininfo", {"-id", window});
        const auto value = [&](const char* name) {
            const auto match = QRegularExpression(QString::fromLatin1(name) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
    }

    TestFolder home_;
    QProcessEnvironment env_;
    QProcess app_;
    TesseractTextRecognizer recognizer_;
};

TEST_F(AppEndToEnd, RecordsCopiesOpensLinksFromASecondProcessAndQuits) {
    // Text on the clipboard before the start is not recorded.
    QProcess before;
    before.setProcessEnvironment(env_);
    before.start("xclip", {"-selection", "clipboard", "-i"});
    before.write("copied before the start");
    before.closeWriteChannel();
    ASSERT_TRUE(before.waitForFinished(5000));

    app_.setProcessEnvironment(env_);
    app_.setProcessChannelMode(QProcess::ForwardedChannels);
    app_.start(kProgram, {});
    ASSERT_TRUE(app_.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return hasWindowNamed("Brevalto"); }, 10000)) << "the panel never mapped";

    run("xclip", {"-selection", "clipboard", "-i"}, "hello from another app");
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto texts = historyTexts();
            return std::find(texts.begin(), texts.end(), "hello from another app") != texts.end();
        },
        10000));
    const auto texts = historyTexts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "copied before the start"), texts.end());

    QProcess second;
    second.setProcessEnvironment(env_);
    second.start(kProgram, {"brevalto://settings"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return hasWindowNamed("Brevalto Settings"); }, 10000));
    EXPECT_EQ(app_.state(), QProcess::Running);

    // Ctrl+Q in the settings window quits.
    const QString window = run("xdotool", {"search", "--onlyvisible", "--name", "Brevalto Settings"}).split('\n').first();
    run("xdotool", {"windowactivate", "--sync", window});
    run("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
    ASSERT_TRUE(app_.waitForFinished(10000)) << "the app did not quit";
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app_.exitCode(), 0);
}

TEST_F(AppEndToEnd, TheDefaultClipboardHotKeyOpensAndClosesThePanel) {
    app_.setProcessEnvironment(env_);
    app_.setProcessChannelMode(QProcess::ForwardedChannels);
    app_.start(kProgram, {});
    ASSERT_TRUE(app_.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return hasWindowNamed("Brevalto"); }, 10000)) << "the panel never mapped";
    const QString panel = run("xdotool", {"search", "--onlyvisible", "--name", "^Brevalto$"}).split('\n').first();
    auto height = [&] {
        const QString info = run("xwininfo", {"-id", panel});
        const auto match = QRegularExpression(QStringLiteral("Height:\\s+(\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    const int closed = height();
    ASSERT_GT(closed, 0);

    run("xdotool", {"key", "super+shift+space"});
    ASSERT_TRUE(waitUntil([&] { return height() > closed + 100; }, 10000)) << "the hot key did not open the panel";
    run("xdotool", {"key", "super+shift+space"});
    ASSERT_TRUE(waitUntil([&] { return height() == closed; }, 10000)) << "the hot key did not close the panel";

    app_.terminate();
    ASSERT_TRUE(app_.waitForFinished(10000));
    EXPECT_EQ(app_.exitCode(), 0);
}

TEST_F(AppEndToEnd, ASecondStartWithoutAnInstanceRunsTheLinkItselfAndTerminationIsClean) {
    app_.setProcessEnvironment(env_);
    app_.start(kProgram, {"brevalto://settings"});
    ASSERT_TRUE(app_.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return hasWindowNamed("Brevalto Settings"); }, 10000));
    app_.terminate();
    ASSERT_TRUE(app_.waitForFinished(10000));
    EXPECT_EQ(app_.exitCode(), 0);
}

// A long scrolling capture runs into its height budget, the user saves it with Escape, and then
// quits: SIGTERM ends the app at once, with status 0 and the capture in the history.
TEST_F(AppEndToEnd, AScrollingCaptureStoppedAtItsBudgetIsSavedAndTheQuitEnds) {
    app_.setProcessEnvironment(env_);
    app_.start(kProgram, {});
    ASSERT_TRUE(waitUntil([&] { return hasWindowNamed("^Brevalto$"); }, 20000)) << "the panel never mapped";
    QProcess page;
    page.start(QStringLiteral(BREVALTO_BINARY_DIR "/tests/ScrollPage"), {"320", "400", "70000"});
    ASSERT_TRUE(waitUntil([&] { return page.canReadLine(); }, 10000));
    const QStringList words = QString::fromUtf8(page.readLine()).trimmed().split(' ');
    ASSERT_EQ(words.size(), 5);
    const QRect client(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
    activate("Scroll Page");

    ASSERT_NO_FATAL_FAILURE(startScrollingCapture(client));

    // The capture scrolls on until its height budget (30,000 px) stops it; its panel says so.
    const QString panel = run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Scrolling Capture$"}).section('\n', 0, 0);
    ASSERT_FALSE(panel.isEmpty());
    const QString file = QString::fromStdString((home_ / "panel.png").string());
    QString said;
    EXPECT_TRUE(waitUntil([&] {
        QThread::msleep(2000);
        run("import", {"-window", panel, file});
        QImage image(file);
        if (image.isNull()) return false;
        image = image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        said.clear();
        for (const auto& line : recognizer_.readText(image, image.rect(), {"en-US"}, {}))
            said += QString::fromStdString(line.text) + ' ';
        return said.contains("budget reached");
    }, 300000)) << "the capture never reached its budget; its panel says: " << said.toStdString();
    run("xdotool", {"windowactivate", "--sync", panel});
    run("xdotool", {"key", "Escape"});
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& clip : history())
            if (clip.value("kind", "") == "image") return true;
        return false;
    }, 60000)) << "the capture was not saved";

    app_.terminate();
    ASSERT_TRUE(app_.waitForFinished(10000)) << "the app did not end within 10 s of SIGTERM";
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app_.exitCode(), 0);
    page.terminate();
    page.waitForFinished(3000);
}

TEST_F(AppEndToEnd, AScreenCaptureLinkBecomesAnImageClipAndIsSavedWhereTheUserChose) {
    app_.setProcessEnvironment(env_);
    app_.setProcessChannelMode(QProcess::ForwardedChannels);
    app_.start(kProgram, {});
    ASSERT_TRUE(app_.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return hasWindowNamed("Brevalto"); }, 10000)) << "the panel never mapped";
    const QString panel = run("xdotool", {"search", "--onlyvisible", "--name", "^Brevalto$"});

    QProcess link;
    link.setProcessEnvironment(env_);
    link.start(kProgram, {"brevalto://capture?mode=screen&after=save"});
    ASSERT_TRUE(link.waitForFinished(10000));
    // The confirmation: from its default Cancel to "Allow once".
    activate("Brevalto", panel);
    run("xdotool", {"key", "shift+Tab", "space"});

    const fs::path folder = home_ / "shots";
    AtomicFile::createFolder(folder);
    activate("Save As");
    run("xdotool", {"type", QString::fromStdString((folder / "capture.png").string())});
    run("xdotool", {"key", "Return"});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "capture.png"); }, 10000)) << "nothing was saved";
    const auto clips = history();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0]["source"], "Screenshot");
    const QImage saved(QString::fromStdString((folder / "capture.png").string()));
    EXPECT_FALSE(saved.isNull());
    EXPECT_EQ(saved, QImage(QString::fromStdString(
                         (home_ / "data" / "brevalto" / clips[0]["imageFile"].get<std::string>()).string())));

    app_.terminate();
    ASSERT_TRUE(app_.waitForFinished(10000));
    EXPECT_EQ(app_.exitCode(), 0);
}

// A note followed by a 4096-bit key cut before its END line, whose body straddles byte 4096 and
// whose last line has no padding: the card of such a clip once kept the app busy for good, at
// every start, and every later copy was lost.
TEST_F(AppEndToEnd, AClipWithACutPrivateKeyLeavesThePanelAndTheHistoryWorkingAcrossARestart) {
    std::string note;
    for (int i = 1; i <= 30; ++i) note += QString::asprintf("Note line %02d: the build and the tests ran\n", i).toStdString();
    std::mt19937 random(4096);
    const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string body;
    for (int i = 0; i < 3132; ++i) body += alphabet[random() % 64];  // a 2349-byte key, unpadded
    std::string key = "-----BEGIN RSA PRIVATE KEY-----\n";
    for (std::size_t at = 0; at < body.size(); at += 64) key += body.substr(at, 64) + "\n";
    const std::string clip = note + key + "\nThanks.";
    ASSERT_LT(note.size() + 40, 4096u);
    ASSERT_GT(note.size() + key.size(), 4096u + 200);

    app_.setProcessEnvironment(env_);
    app_.setProcessChannelMode(QProcess::ForwardedChannels);
    const auto start = [&] {
        app_.start(kProgram, {});
        ASSERT_TRUE(app_.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return hasWindowNamed("^Brevalto$"); }, 20000)) << "the panel never mapped";
    };
    // Opens the panel with the default hot key, waits for the clip's card to show the note, and
    // closes it.
    const auto openAndClose = [&](const char* when) {
        SCOPED_TRACE(when);
        const QString panel = run("xdotool", {"search", "--onlyvisible", "--name", "^Brevalto$"}).split('\n').first();
        auto height = [&] {
            const auto match = QRegularExpression(QStringLiteral("Height:\\s+(\\d+)")).match(run("xwininfo", {"-id", panel}));
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        const int closed = height();
        ASSERT_GT(closed, 0);
        run("xdotool", {"key", "super+shift+space"});
        ASSERT_TRUE(waitUntil([&] { return height() > closed + 100; }, 20000)) << "the panel did not open";
        QString shown;
        EXPECT_TRUE(waitUntil([&] { return (shown = shownText(panel)).contains("Note line 01"); }, 20000))
            << "the card does not show the note; the panel shows:\n" << shown.toStdString();
        EXPECT_FALSE(shown.contains(QString::fromStdString(body.substr(0, 12)))) << shown.toStdString();
        run("xdotool", {"key", "super+shift+space"});
        ASSERT_TRUE(waitUntil([&] { return height() == closed; }, 20000)) << "the panel did not close";
    };
    const auto quit = [&] {
        app_.terminate();
        ASSERT_TRUE(app_.waitForFinished(20000)) << "the app did not answer SIGTERM";
        EXPECT_EQ(app_.exitCode(), 0);
    };

    start();
    run("xclip", {"-selection", "clipboard", "-i"}, QByteArray::fromStdString(clip));
    ASSERT_TRUE(waitUntil([&] { return historyHolds(clip); }, 20000)) << "the clip was not recorded";
    openAndClose("after the copy");
    quit();

    // The clip is in the history at the next start.
    start();
    openAndClose("after a restart");
    run("xclip", {"-selection", "clipboard", "-i"}, "copied after the restart");
    ASSERT_TRUE(waitUntil([&] { return historyHolds("copied after the restart"); }, 20000))
        << "a later copy was lost";
    EXPECT_TRUE(historyHolds(clip));
    quit();
}

// Ctrl+Q during a scrolling capture, in the panel opened by its hot key over the capture's view
// or in the capture's own window, cancels the capture (its strips removed) and quits at once.
// Each grab takes our windows in its way off the screen for a moment: the panel, unmapped, once
// lost the keyboard to the page for good, and the capture's window had no quit key at all.
TEST_F(AppEndToEnd, CtrlQDuringAScrollingCaptureCancelsItAndQuitsAtOnce) {
    const fs::path stagingRoot = home_ / "run" / "Brevalto-scroll-staging";
    // The capture's folder of strips, once it holds more than `count` entries.
    const auto stagingWith = [&](std::size_t count) {
        std::error_code error;
        for (const auto& folder : fs::directory_iterator(stagingRoot, error)) {
            const auto entries = fs::directory_iterator(folder.path(), error);
            if (!error && std::size_t(std::distance(fs::begin(entries), fs::end(entries))) > count) return folder.path();
        }
        return fs::path();
    };
    for (const bool inPanel : {true, false}) {
        SCOPED_TRACE(inPanel ? "in the panel" : "in the capture's window");
        app_.setProcessEnvironment(env_);
        app_.setProcessChannelMode(QProcess::ForwardedChannels);
        app_.start(kProgram, {});
        ASSERT_TRUE(waitUntil([&] { return hasWindowNamed("^Brevalto$"); }, 20000)) << "the panel never mapped";
        const QString panel = run("xdotool", {"search", "--onlyvisible", "--name", "^Brevalto$"}).split('\n').first();
        const int closedHeight = rootRectOf(panel).height();
        QProcess page;
        page.start(QStringLiteral(BREVALTO_BINARY_DIR "/tests/ScrollPage"), {"700", "500", "40000"});
        ASSERT_TRUE(waitUntil([&] { return page.canReadLine(); }, 10000));
        // The page lies where the panel opens.
        const QString pageWindow = run("xdotool", {"search", "--onlyvisible", "--name", "^Scroll Page$"}).split('\n').first();
        run("xdotool", {"windowmove", "--sync", pageWindow, "400", "100"});
        activate("Scroll Page");
        const QRect client = rootRectOf(pageWindow);
        ASSERT_NO_FATAL_FAILURE(startScrollingCapture(client));
        fs::path staging;
        ASSERT_TRUE(waitUntil([&] { return !(staging = stagingWith(3)).empty(); }, 60000)) << "no frames were taken";

        QString keyboard = panel;
        if (inPanel) {
            run("xdotool", {"key", "super+shift+space"});
            ASSERT_TRUE(waitUntil([&] { return rootRectOf(panel).height() > closedHeight + 100; }, 20000))
                << "the hot key did not open the panel";
            ASSERT_TRUE(rootRectOf(panel).intersects(client)) << "the panel does not lie over the capture's view";
        } else {
            keyboard = run("xdotool", {"search", "--onlyvisible", "--name", "^Scrolling Capture$"}).split('\n').first();
            run("xdotool", {"windowactivate", "--sync", keyboard});
        }
        ASSERT_TRUE(waitUntil([&] { return run("xdotool", {"getactivewindow"}) == keyboard; }, 20000))
            << "the window never had the keyboard";
        // The grabs go on, and the keyboard stays where the user put it.
        const std::size_t entries = std::size_t(std::distance(fs::directory_iterator(staging), fs::directory_iterator()));
        ASSERT_TRUE(waitUntil([&] { return stagingWith(entries + 1) == staging; }, 60000)) << "the capture stopped";
        EXPECT_EQ(run("xdotool", {"getactivewindow"}).toStdString(), keyboard.toStdString())
            << "a grab took the keyboard away";

        run("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
        QElapsedTimer quitting;
        quitting.start();
        ASSERT_TRUE(app_.waitForFinished(20000)) << "Ctrl+Q did not quit";
        EXPECT_LT(quitting.elapsed(), 1000) << "the quit took " << quitting.elapsed() << " ms";
        EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app_.exitCode(), 0);
        EXPECT_FALSE(fs::exists(staging)) << "the capture's strips were left behind";
        page.terminate();
        page.waitForFinished(3000);
    }
}

}  // namespace
}  // namespace brevalto
