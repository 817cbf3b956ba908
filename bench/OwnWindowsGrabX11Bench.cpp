// How long a grab keeps the GUI thread taking our own windows out of the shot and back (the
// repaint pause left out), by what lies over the grabbed area, against one plain xcb GetImage of
// the same area measured in the same run. Run it as
//   tests/Support/with-x11 build/bench/OwnWindowsGrabX11Bench
// Cases: nothing of ours in the way; the active frameless panel over the area; the same with the
// window manager held still for the grab (SIGSTOP: a loaded machine); a framed window of ours
// that does not hold the keyboard.
#include "BenchMain.h"
#include "PlainGetImage.h"
#include "Platform/Linux/X11CaptureOwnWindows.h"
#include "QtWait.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>

namespace {

using namespace brevalto;

const QRect kArea(300, 200, 800, 500);

void BM_PlainGetImage(benchmark::State& state) { plainGetImage(state, kArea); }

enum Case { awayFromTheArea = 0, activePanel = 1, activePanelLateManager = 2, framedWindow = 3 };

void BM_OwnWindowsOutAndBack(benchmark::State& state) {
    const auto what = Case(state.range(0));
    const pid_t manager = qEnvironmentVariableIntValue("BREVALTO_TEST_WM_PID");
    QWidget window;
    if (what != framedWindow) window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QPoint at = what == awayFromTheArea ? QPoint(1400, 800) : kArea.topLeft() + QPoint(100, 50);
    window.setGeometry(QRect(at, QSize(300, 200)));
    window.show();
    // Back in place and, for the panel, with the keyboard as the server has it (Qt may hear of
    // it only seconds later after a stall of the window manager).
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto settled = [&] {
        if (!window.windowHandle()->isExposed()) return false;
        if (what == framedWindow) return true;
        auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const bool held = focus && focus->focus == xcb_window_t(window.winId());
        std::free(focus);
        return held;
    };
    if (what != framedWindow) window.activateWindow();
    if (!waitUntil(settled)) state.SkipWithError("the window never settled");
    for (auto _ : state) {
        state.PauseTiming();
        if (what == activePanelLateManager) ::kill(manager, SIGSTOP);
        state.ResumeTiming();
        { X11CaptureOwnWindows hidden(kArea, std::chrono::milliseconds(0)); }
        state.PauseTiming();
        if (what == activePanelLateManager) ::kill(manager, SIGCONT);
        if (!waitUntil(settled)) {
            state.SkipWithError("the window did not come back");
            break;
        }
        state.ResumeTiming();
    }
    xcb_disconnect(c);
}

BENCHMARK(BM_PlainGetImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnWindowsOutAndBack)
    ->Arg(awayFromTheArea)
    ->Arg(activePanel)
    ->Arg(framedWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_OwnWindowsOutAndBack)->Arg(activePanelLateManager)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks<QApplication>(argc, argv); }
