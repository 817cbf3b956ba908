// The built program started as the first client of a display of its own, as a login session or
// `xvfb-run` starts it: an X server resets (or, with -terminate, ends) when its last client leaves,
// and then refuses connections for a moment, so nothing in the start may leave the display
// without a client before the application holds its own connection.
#include "PrivateUser.h"
#include "QtWait.h"
#include "TestFolder.h"

#include "Platform/AtomicFile.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace brevalto {
namespace {

namespace fs = std::filesystem;

const QString kProgram = QStringLiteral(BREVALTO_BINARY_DIR "/brevalto");

// An X server started with nothing connected to it, kept to no reset: without -noreset, and with
// -terminate it ends as soon as its last client leaves, so a start that leaves it for a moment
// finds no display at all.
class FreshDisplay {
public:
    FreshDisplay() {
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp"), QStringLiteral("-terminate")});
        if (waitUntil([&] { return server_.canReadLine() || server_.state() == QProcess::NotRunning; }, 10000) &&
            server_.canReadLine())
            name_ = QLatin1Char(':') + QString::fromLatin1(server_.readLine().trimmed());
    }
    ~FreshDisplay() {
        server_.terminate();
        if (!server_.waitForFinished(3000)) server_.kill();
        server_.waitForFinished(3000);
    }
    QString name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

struct Start {
    bool recorded = false;  // a copy made once it runs reached its history
    std::string ended;      // how SIGTERM ended it: "status N", "crashed" or "did not end"
    QString errors;
};

// One start of the program as a user's session starts it (no platform named), on a display of
// its own; a copy is made by another program once the app listens on its socket.
Start startOnFreshDisplay(int run) {
    Start start;
    FreshDisplay display;
    if (display.name().isEmpty()) {
        start.errors = QStringLiteral("Xvfb did not start");
        return start;
    }
    TestFolder home;
    QProcessEnvironment env = privateUserEnvironment(home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(kProgram, {});
    const bool listening = waitUntil(
        [&] { return fs::exists(home / "run" / "brevalto.socket") || app.state() == QProcess::NotRunning; }, 20000);
    const QByteArray text = "copied on a fresh display " + QByteArray::number(run);
    if (listening && app.state() == QProcess::Running) {
        QProcess copy;
        copy.setProcessEnvironment(env);
        copy.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        copy.write(text);
        copy.closeWriteChannel();
        copy.waitForFinished(5000);
        start.recorded = waitUntil(
            [&] {
                try {
                    for (const auto& clip : nlohmann::json::parse(
                             AtomicFile::read(home / "data" / "brevalto" / "history.json", 1 << 20)))
                        if (clip.value("text", "") == text.toStdString()) return true;
                } catch (const std::exception&) {
                }
                return app.state() == QProcess::NotRunning;
            },
            10000) &&
                         app.state() == QProcess::Running;
    }
    app.terminate();
    if (app.state() != QProcess::NotRunning && !app.waitForFinished(10000)) {
        start.ended = "did not end";
        app.kill();
        app.waitForFinished(3000);
    } else {
        start.ended = app.exitStatus() == QProcess::CrashExit ? "crashed" : "status " + std::to_string(app.exitCode());
    }
    start.errors = QString::fromLocal8Bit(app.readAllStandardError()).trimmed();
    return start;
}

TEST(AppStart, RunsAsTheFirstClientOfADisplayThatEndsWhenItsLastClientLeaves) {
    int ran = 0;
    for (int run = 1; run <= 20; ++run) {
        SCOPED_TRACE(run);
        const Start start = startOnFreshDisplay(run);
        EXPECT_TRUE(start.recorded) << "the app did not run and record a copy; it said:\n" << start.errors.toStdString();
        EXPECT_EQ(start.ended, "status 0") << start.errors.toStdString();
        ran += start.recorded && start.ended == "status 0";
        if (ran < run - 2) break;  // it does not start: three failures say it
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
    later, _ = server.accept()
    later.close()
)";
    FreshDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QProcess front;
    front.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(standIn), display.name().mid(1)});
    ASSERT_TRUE(waitUntil([&] { return front.canReadLine(); }, 10000)) << front.readAllStandardError().toStdString();
    const QString name = QLatin1Char(':') + QString::fromLatin1(front.readLine().trimmed());

    TestFolder home;
    QProcessEnvironment env = privateUserEnvironment(home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), name);
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(kProgram, {});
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
