// The built program started as the first client of a display of its own, as a login session or
// `xvfb-run` starts it: an X server resets when its last client leaves and refuses connections
// meanwhile, so nothing in the start may leave the display without a client before the
// application holds its own connection.
#include "Platform/AtomicFile.h"
#include "PrivateDisplay.h"
#include "PrivateUser.h"
#include "QtWait.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace brevalto {
namespace {

namespace fs = std::filesystem;

// The environment of a user's session on `display`: no Qt platform named.
QProcessEnvironment sessionOn(const QString& display, const TestFolder& home) {
    QProcessEnvironment env = privateUserEnvironment(home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));  // what Qt says, for a failure
    return env;
}

// Each start on a display that ends when its last client leaves: the app runs (a copy made once
// it listens on its socket reaches its history) and quits on SIGTERM with status 0.
TEST(AppStart, RunsAsTheFirstClientOfADisplayThatEndsWhenItsLastClientLeaves) {
    int ran = 0;
    for (int run = 1; run <= 20 && ran >= run - 3; ++run) {  // three failures say enough
        SCOPED_TRACE(run);
        PrivateDisplay display(PrivateDisplay::LastClient::ends);
        ASSERT_TRUE(display.running());
        TestFolder home;
        const QProcessEnvironment env = sessionOn(display.name(), home);
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(BREVALTO_BINARY_DIR "/brevalto"), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        const auto running = [&] { return app.state() == QProcess::Running; };
        waitUntil([&] { return fs::exists(home / "run" / "brevalto.socket") || !running(); }, 20000);
        const std::string text = "copied on a fresh display " + std::to_string(run);
        bool recorded = false;
        if (running()) {
            QProcess copy;
            copy.setProcessEnvironment(env);
            copy.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
            copy.write(QByteArray::fromStdString(text));
            copy.closeWriteChannel();
            copy.waitForFinished(5000);
            recorded = waitUntil([&] {
                try {
                    const fs::path history = home / "data" / "brevalto" / "history.json";
                    for (const auto& clip : nlohmann::json::parse(AtomicFile::read(history, 1 << 20)))
                        if (clip.value("text", "") == text) return true;
                } catch (const std::exception&) {
                }
                return !running();
            }, 10000) && running();
        }
        EXPECT_TRUE(recorded) << "the app did not run and record a copy";
        app.terminate();
        std::string ended = "did not end";
        if (app.state() == QProcess::NotRunning || app.waitForFinished(10000))
            ended = app.exitStatus() == QProcess::CrashExit ? "crashed" : "status " + std::to_string(app.exitCode());
        else
            app.kill(), app.waitForFinished(3000);
        EXPECT_EQ(ended, "status 0") << "after SIGTERM; it said:\n" << app.readAllStandardError().toStdString();
        ran += recorded && ended == "status 0";
    }
    EXPECT_EQ(ran, 20);
}

// A display that answers the first connection and refuses every later one (a stand-in in front of
// a real server): the app's check reaches it, its application then does not. The app says so in
// its one line and ends with status 1, never an abort.
TEST(AppStart, ADisplayThatStopsAnsweringAfterTheCheckEndsTheStartWithItsLine) {
    static const char* const standIn = R"(
import socket, sys, threading
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
for number in range(700, 1000):
    try:
        server.bind("\0/tmp/.X11-unix/X%d" % number)
        break
    except OSError:
        pass
server.listen(8)
print(number, flush=True)
first, _ = server.accept()
upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
upstream.connect("\0/tmp/.X11-unix/X" + sys.argv[1])
def pump(source, sink):
    try:
        while data := source.recv(65536):
            sink.sendall(data)
    except OSError:
        pass
    sink.close()
threading.Thread(target=pump, args=(first, upstream), daemon=True).start()
threading.Thread(target=pump, args=(upstream, first), daemon=True).start()
while True:
    server.accept()[0].close()
)";
    PrivateDisplay display;
    ASSERT_TRUE(display.running());
    QProcess front;
    front.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(standIn), display.name().mid(1)});
    ASSERT_TRUE(waitUntil([&] { return front.canReadLine(); }, 10000)) << front.readAllStandardError().toStdString();
    const QString name = QLatin1Char(':') + QString::fromLatin1(front.readLine().trimmed());

    TestFolder home;
    QProcess app;
    app.setProcessEnvironment(sessionOn(name, home));
    app.start(QStringLiteral(BREVALTO_BINARY_DIR "/brevalto"), {});
    ASSERT_TRUE(app.waitForFinished(20000)) << "the app runs without a display";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "the start was aborted";
    EXPECT_EQ(app.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("brevalto: needs an X11 display, and \"%1\" does not answer\n").arg(name)))
        << said.toStdString();
    EXPECT_FALSE(fs::exists(home / "data" / "brevalto")) << "the app started on no display";
    front.kill();
    front.waitForFinished(3000);
}

}  // namespace
}  // namespace brevalto
