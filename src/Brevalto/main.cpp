#include "App/AppDelegate.h"
#include "App/SingleInstance.h"
#include "Automation/IntentCommandLine.h"
#include "Automation/IntentService.h"
#include "Imaging/ImageDecoding.h"
#include "KeychainItems/KeychainClient.h"
#include "KeychainItems/SecretServiceStore.h"
#include "Platform/AccessibleControls.h"
#include "Platform/AppPaths.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Linux/Cld2LanguageDetector.h"
#include "Platform/Linux/CurlHttpClient.h"
#include "Platform/Linux/PosixChildProcessRunner.h"
#include "Platform/Linux/QtPasteboard.h"
#include "Platform/Linux/QtScreens.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "Platform/Linux/X11HotKeys.h"
#include "Platform/Linux/X11Apps.h"
#include "Platform/Linux/X11Keyboard.h"
#include "Platform/Linux/X11RawKeyWatcher.h"
#include "Platform/Linux/X11ScreenCapture.h"
#include "Platform/Linux/X11WheelScroller.h"
#include "Platform/ProcessStart.h"
#include "Platform/Symbols.h"
#include "Platform/Task.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace brevalto;

namespace {

int signalPipe[2] = {-1, -1};

// How long the quit waits for work still ending on the shared pool.
constexpr int kWorkAtQuitMs = 3000;

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so that quitting runs the same steps as the menu.
void quitOnTerminationSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Where `-option VALUE` (or `--option VALUE`) stands among the arguments: the index of the value, else 0.
int optionValueAt(int argc, char** argv, const char* option) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i][0] == '-' && std::strcmp(argv[i] + (argv[i][1] == '-' ? 2 : 1), option) == 0) return i + 1;
    return 0;
}

// The value of `-option VALUE` (or `--option VALUE`) among the arguments, else the environment's.
QByteArray optionOrEnvironment(int argc, char** argv, const char* option, const char* variable) {
    const int at = optionValueAt(argc, argv, option);
    return at > 0 ? QByteArray(argv[at]) : qgetenv(variable);
}

using DisplayConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// The app works on X11 only. Without a platform named by the user (QT_QPA_PLATFORM, -platform) it
// asks Qt for X11 whatever the session prefers; a named platform list without X11 is refused
// before Qt starts it, and so is a display that does not answer (Qt would abort on it). False,
// with the one line said, when it cannot run; else `arguments` are those QApplication takes.
// The display's connection stays in `held` until the application has its own: were it the
// display's only client, the server would reset as it closed and refuse the application's
// connection for a moment. The platform list given to Qt ends in "offscreen", so that a display
// that stops answering in between leaves the app running on no display, which it then refuses,
// rather than Qt aborting the process.
bool chooseX11(int argc, char** argv, std::vector<char*>& arguments, DisplayConnection& held) {
    static char platformOption[] = "-platform";
    static QByteArray platformList;
    arguments.assign(argv, argv + argc);
    const QByteArray named = optionOrEnvironment(argc, argv, "platform", "QT_QPA_PLATFORM");
    QList<QByteArray> platforms;  // names without their options ("xcb:option")
    for (const QByteArray& entry : named.split(';')) platforms << entry.split(':').front().trimmed();
    if (!named.isEmpty() && !platforms.contains("xcb")) {
        std::fprintf(stderr, "brevalto: needs an X11 display, and the Qt platform \"%s\" is not X11\n",
                     named.constData());
        return false;
    }
    if (!named.isEmpty() && platforms.front() != "xcb") return true;
    const QByteArray display = optionOrEnvironment(argc, argv, "display", "DISPLAY");
    if (display.isEmpty()) {
        std::fprintf(stderr, "brevalto: needs an X11 display, and DISPLAY is not set\n");
        return false;
    }
    held = DisplayConnection(xcb_connect(display.constData(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(held.get()) != 0) {
        held.reset();
        std::fprintf(stderr, "brevalto: needs an X11 display, and \"%s\" does not answer\n", display.constData());
        return false;
    }
    platformList = (named.isEmpty() ? QByteArray("xcb") : named) + ";offscreen";
    if (const int at = optionValueAt(argc, argv, "platform"); at > 0)
        arguments[std::size_t(at)] = platformList.data();
    else
        arguments.insert(arguments.begin() + 1, {platformOption, platformList.data()});
    return true;
}

// The platform Qt started is X11 with a connection to its display.
bool runsOnX11() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return QGuiApplication::platformName() == QLatin1String("xcb") && x11 && x11->connection();
}

}  // namespace

int main(int argc, char** argv) {
    startProcess();
    // `brevalto --help` and `--version` are answered here, before any display or running app.
    if (argc > 1)
        if (const auto answer = IntentCommandLine::programAnswer(QString::fromLocal8Bit(argv[1]),
                                                                 QStringLiteral(BREVALTO_VERSION))) {
            const QByteArray bytes = answer->toUtf8();
            const bool printed = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) ==
                                     std::size_t(bytes.size()) &&
                                 std::fflush(stdout) == 0;
            return printed ? 0 : 1;
        }
    // `brevalto intent …` asks the running app over the session bus: no window, no instance of its own.
    if (argc > 1 && std::strcmp(argv[1], "intent") == 0) {
        QCoreApplication client(argc, argv);
        const int status = IntentCommandLine::run(QCoreApplication::arguments().mid(2), QDBusConnection::sessionBus());
        // Ends here, with the application object alive: the bus thread may still be handing the
        // last answer on, and would find the types it copies gone if static objects went first.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }

    std::vector<char*> arguments;
    DisplayConnection check(nullptr, &xcb_disconnect);
    if (!chooseX11(argc, argv, arguments, check)) return 1;
    int argumentCount = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QApplication app(argumentCount, arguments.data());
    const bool onX11 = runsOnX11();
    check.reset();  // the application's own connection (if any) now keeps the display up
    if (!onX11) {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            std::fprintf(stderr, "brevalto: needs an X11 display, and \"%s\" does not answer\n",
                         optionOrEnvironment(argc, argv, "display", "DISPLAY").constData());
        else
            std::fprintf(stderr, "brevalto: needs an X11 display, and runs on the Qt platform \"%s\"\n",
                         qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("Brevalto"));
    QApplication::setDesktopFileName(QStringLiteral("brevalto"));
    QApplication::setOrganizationDomain(QStringLiteral("brevalto.app"));
    QApplication::setQuitOnLastWindowClosed(false);
    Symbols::registerResources();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("brevalto"), QIcon(Symbols::templatePath("AppIcon"))));
    raiseImageAllocationLimit();
    installAccessibleControls(app);

    QStringList urls = QApplication::arguments().mid(1);

    // One Brevalto per user: a later start hands its links to the running one.
    QString socketPath;
    try {
        socketPath = SingleInstance::defaultSocketPath();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brevalto: %s\n", e.what());
        return 1;
    }
    SingleInstance instance(socketPath);
    // A running app that quits meanwhile takes no list and stops listening: the second try then
    // listens itself and runs the links.
    for (int attempt = 1;; ++attempt) {
        const SingleInstance::Role role = instance.start();
        if (role == SingleInstance::Role::primary) break;
        if (role == SingleInstance::Role::secondary && urls.isEmpty()) {
            std::fprintf(stderr, "brevalto: already running\n");
            return 0;
        }
        if (role == SingleInstance::Role::secondary) {
            switch (instance.send(urls)) {
                case SingleInstance::Handover::accepted:
                    return 0;
                case SingleInstance::Handover::refused:
                    std::fprintf(stderr, "%s\n", qPrintable(instance.errorString()));
                    return 1;
                case SingleInstance::Handover::failed:
                    if (attempt < 2) continue;
                    break;
            }
        }
        std::fprintf(stderr, "brevalto: %s\n", qPrintable(instance.errorString()));
        return 1;
    }
    // Started for a link the app would refuse: say so, as to a later start, and do not run.
    if (!urls.isEmpty()) {
        try {
            AppDelegate::requestFromURLs(urls);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }

    std::filesystem::path configFolder, dataFolder;
    std::optional<LaunchAtLogin> login;
    try {
        configFolder = AppPaths::configFolder();
        dataFolder = AppPaths::dataFolder();
        login.emplace(LaunchAtLogin::forCurrentUser());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brevalto: %s\n", e.what());
        return 1;
    }

    Defaults defaults(configFolder / "defaults.json");
    QtPasteboard pasteboard;
    X11Apps apps;
    QtScreens screens;
    X11ScreenCapture screenCapture;
    TesseractTextRecognizer textRecognizer;
    CurlHttpClient http;
    X11HotKeys hotKeys;
    X11Keyboard keyboard;
    PosixChildProcessRunner processes;
    Cld2LanguageDetector languageDetector;
    X11WheelScroller wheel;
    X11RawKeyWatcher rawKeys;
    SecretServiceStore secretStore;
    KeychainClient keychain(secretStore,
                            KeychainClient::installedServicePath(QCoreApplication::applicationFilePath().toStdString()));

    AppEnvironment environment;
    environment.platform.defaults = &defaults;
    environment.platform.clock = &Clock::system();
    environment.platform.pasteboard = &pasteboard;
    environment.platform.apps = &apps;
    environment.platform.screens = &screens;
    environment.platform.screenCapture = &screenCapture;
    environment.platform.textRecognizer = &textRecognizer;
    environment.platform.http = &http;
    environment.platform.hotKeys = &hotKeys;
    environment.platform.keyboard = &keyboard;
    environment.platform.processes = &processes;
    environment.platform.languageDetector = &languageDetector;
    environment.platform.keychain = &keychain;
    environment.platform.wheel = &wheel;
    environment.platform.rawKeys = &rawKeys;
    environment.dataFolder = dataFolder;
    environment.login = std::move(*login);

    int status = 0;
    {
        AppDelegate delegate(std::move(environment));
        QObject::connect(&delegate, &AppDelegate::quitRequested, &app, &QApplication::quit);
        QObject::connect(&instance, &SingleInstance::urlsReceived, &delegate, &AppDelegate::openURLs);
        instance.setCheck([&delegate](const QStringList& received) { return delegate.refusalOfURLs(received); });
        QObject::connect(&app, &QApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
        quitOnTerminationSignals(app);

        // The intents go on the session bus once the dispatcher has its handler; they go before it.
        std::unique_ptr<IntentService> intents;
        // Quitting, the app gives up its name on the bus and its socket at once, so that an intent
        // or a link that comes meanwhile starts a new app instead of going to this one.
        QObject::connect(&app, &QApplication::aboutToQuit, &delegate, [&intents, &instance] {
            intents.reset();
            instance.stopListening();
        });
        QTimer::singleShot(0, &delegate, [&delegate, &intents, urls] {
            delegate.applicationDidFinishLaunching();
            // The panel's window goes to the X server before the session bus is asked for
            // anything, which may take a while (a bus started on demand).
            if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) xcb_flush(x11->connection());
            intents = IntentService::publishOnSessionBus(*delegate.dispatcher());
            if (!urls.isEmpty()) delegate.openURLs(urls);
        });
        status = QApplication::exec();
        instance.setCheck({});
    }
    // Work that the app's objects cancelled as they closed (a recognition) may still be ending on
    // the shared pool: it ends before the platform services it uses go. Its results go nowhere
    // now and the history is on disk, so work that does not end soon (a step that cannot be
    // interrupted, on a loaded machine) does not hold the quit: the process ends without
    // unwinding what that work may still use.
    auto drained = std::async(std::launch::async, [] { TaskPool::shared().waitForDone(); });
    if (drained.wait_for(std::chrono::milliseconds(kWorkAtQuitMs)) != std::future_status::ready) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}
