// Opening the clipboard panel on a history at its limits (200 clips, 256 MiB in all: four texts
// of 32 MiB and three 40-megapixel screenshots among the newest, the rest texts of about 600 KiB),
// from building the panel to the first painted card, as a ratio to showing a bare QWidget with as
// many child widgets as the opened panel has, until its last child is painted; and one search
// over that history. The first open with a 32 MiB text of the costliest shape to mask at the top,
// as a ratio to the first open with a 1 MiB prose text there. And the memory an app keeps after
// 120 images, each drawn in the panel, have left the history, against the same copies with the
// panel drawn only once at the end (each in a process of its own, started by this program).
#include "ClipCore/Clip.h"
#include "Clipboard/ClipStore.h"
#include "Clipboard/ClipboardMonitor.h"
#include "Imaging/ImageDecoding.h"
#include "Panel/ClipCard.h"
#include "Panel/ClipList.h"
#include "Panel/NotchPanel.h"
#include "Panel/PanelController.h"
#include "Platform/Defaults.h"
#include "FakeApps.h"
#include "FakeClock.h"
#include "FakePasteboard.h"
#include "FakeScreens.h"
#include "QtWait.h"
#include "TestFolder.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

using namespace brevalto;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kMiB = 1024 * 1024;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Notes the first paint of any widget that a test asks about.
class PaintWatch : public QObject {
public:
    PaintWatch() { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    std::function<bool(QObject*)> wanted;
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && wanted && wanted(watched)) painted = true;
        return false;
    }
};

QImage screenshot(unsigned seed) {
    QImage image(8000, 5000, QImage::Format_RGB32);
    image.fill(QColor(236, 238, 242));
    QPainter painter(&image);
    std::mt19937 rng(seed);
    for (int w = 0; w < 12; ++w) {
        const QRect window(int(rng() % 6000), int(rng() % 3500), 1500 + int(rng() % 1500), 1000 + int(rng() % 1200));
        painter.fillRect(window, QColor(255, 255, 255));
        painter.fillRect(window.x(), window.y(), window.width(), 56, QColor(60 + w * 10, 70, 90));
        for (int y = window.y() + 80; y < window.bottom() - 30; y += 34)
            for (int x = window.x() + 24; x < window.right() - 40; x += 14 + int(rng() % 6))
                if (rng() % 7) painter.fillRect(x, y + int(rng() % 6), 9, 14 + int(rng() % 8), QColor(20, 20, 30));
    }
    painter.end();
    return image;
}

std::string words(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text = "api_key = sk-" + std::string(40, 'Q') + "\n";
    text.reserve(size);
    while (text.size() < size) text += "word" + std::to_string(rng() % 10'000) + (rng() % 11 ? " " : "\n");
    text.resize(size);
    return text;
}

// The history folder, written once.
std::filesystem::path historyFolder() {
    static TestFolder folder;
    static bool written = [] {
        std::vector<Clip> clips;
        std::int64_t total = 0;
        Date now = 800'000'000;
        for (int n = 0; n < 4; ++n) {
            std::string text = words(32 * kMiB - 4096, unsigned(n));
            Clip clip(Clip::Kind::text, text, std::nullopt, hexDigest(text), std::int64_t(text.size()), "org.example.Editor",
                      now--);
            total += clip.byteCount;
            clips.push_back(std::move(clip));
        }
        for (unsigned n = 0; n < 3; ++n) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            if (!writer.write(screenshot(n))) std::abort();
            const std::string digest = hexDigest(std::string_view(png.constData(), std::size_t(png.size())));
            QFile file(QString::fromStdString((folder.path() / (digest + ".png")).string()));
            if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) std::abort();
            Clip clip(Clip::Kind::image, std::nullopt, digest + ".png", digest, png.size(), "org.example.Capture", now--);
            total += clip.byteCount;
            clips.push_back(std::move(clip));
        }
        const std::size_t rest = 200 - clips.size();
        if (total > 200 * kMiB) std::fprintf(stderr, "history of %lld bytes before the small texts\n", (long long)total);
        const std::size_t each = std::size_t((256 * kMiB - total) / std::int64_t(rest)) - 64;
        for (std::size_t n = 0; n < rest; ++n) {
            std::string text = words(each, unsigned(100 + n));
            Clip clip(Clip::Kind::text, text, std::nullopt, hexDigest(text), std::int64_t(text.size()), "org.example.Editor",
                      now--);
            clips.push_back(std::move(clip));
        }
        ClipStore store(folder.path());
        store.persist(clips);
        return true;
    }();
    (void)written;
    return folder.path();
}

void BM_OpenPanelOnFullHistory(benchmark::State& state) {
    raiseImageAllocationLimit();
    FakeClock clock;
    ClipStore store(historyFolder(), clock);
    if (store.items().size() != 200) state.SkipWithError("the history did not load");
    FakePasteboard board;
    FakeScreens screens;
    screens.setScreens({FakeScreens::screen("main", 0, 0, 1440, 900)});
    screens.setPrimaryHeight(900);
    screens.setMouse({10, 10});
    FakeApps apps;
    Defaults defaults;
    ClipboardMonitor monitor(store, board, apps, defaults);
    PaintWatch watch;
    double openTime = 0, baselineTime = 0;
    int children = 0;
    for (auto _ : state) {
        watch.painted = false;
        watch.wanted = [](QObject* object) { return qobject_cast<ClipCard*>(object) != nullptr; };
        auto start = Clock::now();
        auto controller = std::make_unique<PanelController>(store, monitor, screens, apps, defaults);
        controller->expandPanel(true);
        waitUntil([&] { return watch.painted; }, 60'000);
        openTime += secondsSince(start);
        if (!watch.painted) state.SkipWithError("no card was painted");
        children = int(controller->panel()->findChildren<QWidget*>().size());
        controller.reset();

        // The baseline: a window with as many plain children, until its last child is painted.
        watch.painted = false;
        start = Clock::now();
        auto window = std::make_unique<QWidget>();
        window->resize(740, 328);
        QWidget* last = nullptr;
        for (int n = 0; n < children; ++n) {
            last = new QWidget(window.get());
            last->setGeometry((n * 7) % 720, (n * 3) % 300, 20, 20);
        }
        watch.wanted = [last](QObject* object) { return object == last; };
        window->show();
        waitUntil([&] { return watch.painted; }, 60'000);
        baselineTime += secondsSince(start);
        window.reset();
    }
    const double n = double(state.iterations());
    state.counters["history_MiB"] = [&] {
        std::int64_t bytes = 0;
        for (const Clip& clip : store.items()) bytes += clip.byteCount;
        return double(bytes) / double(kMiB);
    }();
    state.counters["widgets"] = children;
    state.counters["open_ms"] = openTime / n * 1e3;
    state.counters["bare_ms"] = baselineTime / n * 1e3;
    state.counters["ratio"] = openTime / baselineTime;
}
BENCHMARK(BM_OpenPanelOnFullHistory)->Unit(benchmark::kMillisecond)->Iterations(5);

// One keystroke in the search field over the same history (a query that no clip holds, so every
// text is read to its end), until the list answers, against a plain byte search for the same
// query in the same texts. The background searches of large texts run between keystrokes.
void BM_SearchFullHistory(benchmark::State& state) {
    ClipStore store(historyFolder());
    const QString query = QStringLiteral("caf\u00E9 cr\u00E8me");
    const std::string bytes = query.toUtf8().toStdString();
    double searchTime = 0, baselineTime = 0, firstTime = 0;
    ClipSearch search;
    {
        // The first search copies the large texts for the worker threads.
        const auto start = Clock::now();
        benchmark::DoNotOptimize(search.visible(store.items(), QStringLiteral("All"), QStringLiteral("x")));
        firstTime = secondsSince(start);
    }
    int round = 0;
    for (auto _ : state) {
        // One keystroke: a new query, answered at once for small texts, later for large ones.
        const QString typed = query + QString::number(round++);
        auto start = Clock::now();
        benchmark::DoNotOptimize(search.visible(store.items(), QStringLiteral("All"), typed));
        searchTime += secondsSince(start);
        waitUntil([&] { return !search.searching(); }, 600'000);
        start = Clock::now();
        std::size_t found = 0;
        for (const Clip& clip : store.items())
            if (clip.text && clip.text->view().find(bytes) != std::string::npos) ++found;
        benchmark::DoNotOptimize(found);
        baselineTime += secondsSince(start);
    }
    const double n = double(state.iterations());
    state.counters["first_search_ms"] = firstTime * 1e3;
    state.counters["search_ms"] = searchTime / n * 1e3;
    state.counters["bytes_ms"] = baselineTime / n * 1e3;
    state.counters["ratio"] = searchTime / baselineTime;
}
BENCHMARK(BM_SearchFullHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

// The desktop services a panel needs, on one 1440 x 900 screen.
struct Desktop {
    Desktop() {
        screens.setScreens({FakeScreens::screen("main", 0, 0, 1440, 900)});
        screens.setPrimaryHeight(900);
        screens.setMouse({10, 10});
    }
    FakePasteboard board;
    FakeScreens screens;
    FakeApps apps;
    Defaults defaults;
};

// A private-key header, then one base64 line with a stray character every 9: the text whose
// masking costs most per byte.
std::string costliestText(std::size_t size) {
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    text.reserve(size);
    std::mt19937 rng(3);
    for (std::size_t n = 0; text.size() < size; ++n) text += n % 9 == 8 ? '.' : base64[rng() % 64];
    return text;
}

std::filesystem::path folderWithText(TestFolder& folder, const std::string& text) {
    Clip clip(Clip::Kind::text, text, std::nullopt, hexDigest(text), std::int64_t(text.size()), "org.example.Editor");
    ClipStore store(folder.path());
    store.persist({clip});
    return folder.path();
}

// The first open of the panel after start, until its first card is painted: with a 32 MiB text
// of the costliest shape at the top, against a 1 MiB prose text there.
void BM_FirstOpenWithCostliestTextOnTop(benchmark::State& state) {
    static TestFolder costly, prose;
    static const auto costlyFolder = folderWithText(costly, costliestText(32 * kMiB));
    static const auto proseFolder = folderWithText(prose, words(kMiB, 9));
    Desktop desktop;
    PaintWatch watch;
    watch.wanted = [](QObject* object) { return qobject_cast<ClipCard*>(object) != nullptr; };
    auto firstOpen = [&](const std::filesystem::path& folder) {
        ClipStore store(folder);  // a new store: nothing of the text is masked yet
        ClipboardMonitor monitor(store, desktop.board, desktop.apps, desktop.defaults);
        watch.painted = false;
        const auto start = Clock::now();
        auto controller = std::make_unique<PanelController>(store, monitor, desktop.screens, desktop.apps, desktop.defaults);
        controller->expandPanel(true);
        waitUntil([&] { return watch.painted; }, 60'000);
        const double seconds = secondsSince(start);
        if (!watch.painted) state.SkipWithError("no card was painted");
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return seconds;
    };
    double costlyTime = 0, proseTime = 0;
    for (auto _ : state) {
        costlyTime += firstOpen(costlyFolder);
        proseTime += firstOpen(proseFolder);
    }
    const double n = double(state.iterations());
    state.counters["costliest_32MiB_ms"] = costlyTime / n * 1e3;
    state.counters["prose_1MiB_ms"] = proseTime / n * 1e3;
    state.counters["ratio"] = costlyTime / proseTime;
}
BENCHMARK(BM_FirstOpenWithCostliestTextOnTop)->Unit(benchmark::kMillisecond)->Iterations(10);

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

constexpr const char* kMemoryScenario = "BREVALTO_BENCH_MEMORY_SCENARIO";

// In a process of its own: 120 screenshots copied one by one, each drawn in the opened panel
// ("drawn") or with the panel closed ("once"), then 200 texts that evict them all, then the panel
// opened and drawn once. Prints the resident memory at the end and the thumbnails kept.
int memoryScenario(bool drawEach) {
    raiseImageAllocationLimit();
    TestFolder folder;
    Desktop desktop;
    ClipStore store(folder.path());
    ClipboardMonitor monitor(store, desktop.board, desktop.apps, desktop.defaults);
    PanelController controller(store, monitor, desktop.screens, desktop.apps, desktop.defaults);
    std::mt19937 rng(5);
    for (int n = 0; n < 120; ++n) {
        QImage image(1600, 1000, QImage::Format_RGB32);
        image.fill(QColor(230, 232, 236));
        QPainter painter(&image);
        for (int w = 0; w < 6; ++w)
            painter.fillRect(int(rng() % 1200), int(rng() % 700), 200 + int(rng() % 400), 100 + int(rng() % 300),
                             QColor(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        const std::string digest = hexDigest(std::string_view(png.constData(), std::size_t(png.size())));
        store.insert(Clip(Clip::Kind::image, std::nullopt, digest + ".png", digest, png.size(), "org.example.Capture"), png);
        store.flush();
        if (drawEach) {
            controller.expandPanel(true);
            if (!waitUntil([&] { return store.thumbnails().count(digest) > 0; }, 30'000)) return 1;
            controller.collapsePanel();
        }
        QCoreApplication::processEvents();
    }
    for (int n = 0; n < 200; ++n) store.addText(words(2048, unsigned(1000 + n)), "org.example.Editor");
    store.flush();
    controller.expandPanel(true);
    // As the event loop does: the cards of the clips that left go, then the app idles.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitUntil([] { return false; }, 2000);
    std::printf("resident_MiB %.1f thumbnails %zu\n", residentMiB(), store.thumbnails().size());
    return 0;
}

void BM_MemoryAfterDrawnImagesLeave(benchmark::State& state) {
    // Resident MiB and thumbnails kept at the end of one scenario's process.
    auto run = [&](const char* scenario) -> std::pair<double, double> {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kMemoryScenario), QString::fromLatin1(scenario));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        const QList<QByteArray> fields =
            child.waitForFinished(600'000) ? child.readAllStandardOutput().trimmed().split(' ') : QList<QByteArray>();
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || fields.size() != 4) {
            state.SkipWithError("the scenario failed");
            return {0, 0};
        }
        return {fields[1].toDouble(), fields[3].toDouble()};
    };
    std::pair<double, double> drawn, once;
    for (auto _ : state) {
        drawn = run("drawn");
        once = run("once");
    }
    state.counters["drawn_each_MiB"] = drawn.first;
    state.counters["drawn_once_MiB"] = once.first;
    state.counters["thumbnails_kept"] = drawn.second;
    state.counters["ratio"] = once.first > 0 ? drawn.first / once.first : 0;
}
BENCHMARK(BM_MemoryAfterDrawnImagesLeave)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const QByteArray scenario = qgetenv(kMemoryScenario); !scenario.isEmpty()) {
        brevalto::startProcess();
        QApplication app(argc, argv);
        return memoryScenario(scenario == "drawn");
    }
    return runBenchmarks<QApplication>(argc, argv);
}
