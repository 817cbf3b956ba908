// Scrolling captures with a window of this app over the viewport, as users leave them there: the
// clipboard panel opened over the view's top (it holds the keyboard), the settings window over
// the view's centre (where the wheel clicks go). The capture must give back what it gives back
// without them, and our windows must stay whole and mapped beside the view.
#include "RunProgram.h"
#include "ScrollPage.h"
#include "ScrollingCaptureX11Desk.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace brevalto {
namespace {

// A window of ours; `panel`: frameless, above others and given the keyboard, as the clipboard
// panel opens from its hot key; otherwise an ordinary framed window.
std::unique_ptr<QWidget> ownWindow(const QRect& geometry, bool panel) {
    auto window = std::make_unique<QWidget>(
        nullptr, panel ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint : Qt::Window);
    window->setWindowTitle(panel ? QStringLiteral("Brevalto") : QStringLiteral("Settings"));
    window->setAutoFillBackground(true);
    QPalette dark = window->palette();
    dark.setColor(QPalette::Window, QColor(28, 28, 30));
    window->setPalette(dark);
    window->setGeometry(geometry);
    // Mapped late on a loaded machine, an ordinary window would take the keyboard from the page
    // the capture is started on.
    window->setAttribute(Qt::WA_ShowWithoutActivating, !panel);
    window->show();
    if (panel) {
        window->raise();
        window->activateWindow();
    }
    return window;
}

// vim in xterm over a file whose last screen, scrolled to the end, holds one line of text.
struct VimDesk : X11ScrollingDesk {
    TestFolder folder;
    QProcess program;
    QRect viewport;

    VimDesk() {
        QString text;
        for (int n = 1; n <= 160; ++n)
            text += QStringLiteral("%1 %2 line of the page; its words differ: %3\n")
                        .arg(n, 3, 10, QLatin1Char('0'))
                        .arg(n % 3 ? "a" : "another", QString(n % 17 + 1, QLatin1Char('x')));
        const QString page = QString::fromStdString((folder / "page.txt").string());
        QFile file(page);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) return;
        file.close();
        program.start(QStringLiteral("xterm"), {"-geometry", "90x42+560+40", "-e", "vim", "-u", "DEFAULTS", "-i",
                                                "NONE", "-R", page});
        std::optional<AppIdentity> front;
        if (!waitUntil([&] { return (front = apps.frontmost()) && front->processId == program.processId(); }, 20000))
            return;
        QThread::msleep(500);  // placed and painted
        const QRect client = windowOnRoot(front->window);
        if (client.width() > 100 && client.height() > 100) viewport = client.marginsRemoved({2, 2, 2, 2});
    }
    ~VimDesk() {
        capture.reset();
        program.terminate();
        if (!program.waitForFinished(3000)) program.kill();
    }
};

// The capture down to vim's last screen, where one line of text is left at the top, under the
// panel: the same image as with the panel away from the view (holding the keyboard too, as the
// terminal draws its cursor differently without it), with the panel mapped, whole again after the
// capture and holding the keyboard all along.
TEST(ScrollingCaptureOwnWindows, ThePanelOverTheViewsTopChangesNothingInTheImage) {
    std::optional<QImage> away;
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "the panel over the view" : "the panel away from it");
        VimDesk desk;
        ASSERT_TRUE(desk.viewport.isValid()) << "vim did not come up";
        desk.startCapture(desk.viewport, [](auto&) {});
        ASSERT_TRUE(desk.capture->running()) << desk.capture->status().toStdString();
        const QRect& v = desk.viewport;
        // Over the view's top and a little past its centre, where the wheel would go.
        const int reach = v.top() + v.height() / 2 + 20;
        const auto panel = ownWindow(over ? QRect(v.center().x() - 280, 0, 560, reach)
                                          : QRect(v.right() + 40, v.bottom() - reach, 560, reach),
                                     true);
        ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }, 10000)) << "the panel has no keyboard";
        int blinks = 0;  // polls that found the panel without the keyboard or unmapped
        ASSERT_TRUE(waitUntil([&] {
            blinks += !panel->isVisible() || !panel->isActiveWindow();
            return desk.closed || desk.capture->paused();
        }, 120000));
        ASSERT_TRUE(desk.closed) << desk.capture->status().toStdString();
        EXPECT_FALSE(desk.partial);
        EXPECT_EQ(blinks, 0);
        EXPECT_TRUE(panel->windowHandle()->mask().isEmpty()) << "the panel was left cut";
        if (!away) {
            away = desk.shot->image;
            continue;
        }
        EXPECT_TRUE(sameRgb(desk.shot->image, *away))
            << desk.shot->image.height() << " rows, with the panel away " << away->height();
    }
}

// The settings window over the view's centre, framed by the window manager, whose title bar no
// cut keeps off the view: it goes while the capture scrolls and comes back after; the wheel
// reaches the page, and the whole page comes back.
TEST(ScrollingCaptureOwnWindows, TheSettingsWindowOverTheViewsCentreLeavesTheWheelToThePage) {
    X11ScrollingDesk desk;
    QProcess page;
    page.start(QStringLiteral(BREVALTO_BINARY_DIR "/tests/ScrollPage"), {"320", "400", "1500"});
    ASSERT_TRUE(waitUntil([&] { return page.canReadLine(); }, 10000));
    const auto words = QString::fromUtf8(page.readLine()).split(' ');
    ASSERT_EQ(words.size(), 5);
    const QRect client(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
    ASSERT_TRUE(waitUntil([&] { return desk.apps.frontmost() && desk.apps.frontmost()->processId == page.processId(); }));
    // Its title bar and the top of its face cross the view; the view's centre lies under its face.
    const auto settings = ownWindow(QRect(client.x() + 60, client.y() + 120, 200, 160), false);
    ASSERT_TRUE(waitUntil([&] { return settings->frameGeometry() != settings->geometry(); })) << "never framed";
    ASSERT_TRUE(settings->geometry().contains(client.center()));
    // The page is the capture's target, as the app makes it when started from our own window.
    const auto target = desk.apps.application(page.processId());
    ASSERT_TRUE(target && desk.apps.activate(*target));
    ASSERT_TRUE(waitUntil([&] { return desk.apps.frontmost() && desk.apps.frontmost()->processId == page.processId(); }));
    desk.startCapture(client, [](auto& s) { s.speed = 2; });
    ASSERT_TRUE(waitUntil([&] { return desk.closed || desk.capture->paused(); }, 60000));
    ASSERT_TRUE(desk.closed) << desk.capture->status().toStdString();
    EXPECT_TRUE(sameRgb(desk.shot->image, scrollPageImage(320, 1500))) << desk.shot->image.height() << " rows";
    EXPECT_TRUE(settings->isVisible());
    EXPECT_TRUE(settings->windowHandle()->mask().isEmpty()) << "the window was left cut";
    desk.capture.reset();
    page.terminate();
    page.waitForFinished(3000);
}

}  // namespace
}  // namespace brevalto
