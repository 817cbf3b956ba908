// Every window of the app as assistive technology reads it: each control that takes input is read
// by its label, never by nothing or by what it shows, and each picker's choice can be read.
#include "AI/AIActionModel.h"
#include "AI/TranslatedImageModel.h"
#include "App/SettingsWindow.h"
#include "Capture/ScreenshotCommand.h"
#include "Clipboard/ClipStore.h"
#include "Document/ScreenshotDocumentSession.h"
#include "Editor/View/ScreenshotEditorView.h"
#include "Panel/PanelController.h"
#include "Workflow/CaptureSettings.h"
#include "Workflow/ScreenshotWorkflow.h"

#include "AccessibleNames.h"
#include "AppDelegateFixture.h"
#include "FakeScrollingInput.h"
#include "ManualAIBackend.h"
#include "QtWait.h"

#include <QApplication>
#include <QTabWidget>

#include <set>

namespace brevalto {
namespace {

TEST_F(AppDelegateTest, EveryControlThatTakesInputIsReadByItsLabelInEveryWindow) {
    FakeWheelScroller wheel;
    FakeRawKeyWatcher keys;
    ManualAIBackend ai;  // the region translator's; the fixture's platform brings no Claude
    AppEnvironment env = environment();
    env.platform.wheel = &wheel;
    env.platform.rawKeys = &keys;
    auto app = std::make_unique<AppDelegate>(std::move(env));
    app->applicationDidFinishLaunching();
    const QString folder = QStringLiteral("/home/someone/Pictures/Shots");  // a chosen auto-save folder
    defaults.set(CaptureSettings::folderKey, folder.toStdString());
    app->store()->addText("one clip", "test");
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    std::optional<Clip> image;
    app->store()->addImage(picture, "test", 1.0, {}, [&](auto clip) { image = clip; });
    ASSERT_TRUE(waitUntil([&] { return image.has_value(); }));

    // "window › control (class): name read" for every misread control of every window shown; what
    // each control reached is read by; the pickers shown.
    std::set<std::string> misread;
    std::set<std::pair<std::string, std::string>> reached;
    std::set<const QComboBox*> pickers;
    const auto walk = [&] {
        QCoreApplication::processEvents();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            const QString title = window->windowTitle().isEmpty() ? window->objectName() : window->windowTitle();
            for (const std::string& control : inputsNotNamedByTheirLabels(*window, {folder}))
                misread.insert(title.toStdString() + " › " + control);
            for (const auto& named : accessibleControlNames(*window)) reached.insert(named);
            for (const QComboBox* box : window->findChildren<QComboBox*>())
                if (box->isVisible()) pickers.insert(box);
        }
    };
    PanelController& panel = *app->controller();
    walk();
    panel.makeKeyAndOrderFront();
    walk();
    panel.setPreviewExpanded(true);
    walk();
    panel.showOCR(*image, false);
    walk();
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString((app->store()->root() / *image->imageFile).string()));
    panel.showWorkspace(PanelController::Workspace::imageAI(std::make_shared<AIActionModel>(*image, false, defaults, ai)));
    walk();
    panel.showWorkspace(PanelController::Workspace::regions(
        std::make_shared<TranslatedImageModel>(file, "ja", false, defaults, ai)));
    walk();
    panel.closeCurrentWorkspace();

    app->settings();
    QTabWidget* tabs = app->preferences()->tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);  // pages may be made when first shown
        walk();
    }
    // The folder chosen is read as the chooser's description.
    auto* chooser = app->preferences()->findChild<QWidget*>(QStringLiteral("captureFolder"));
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(chooser)->text(QAccessible::Description).toStdString(),
              folder.toStdString());
    app->preferences()->close();

    app->screenshots()->openInEditor(*image);
    const auto editor = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* view = window->findChild<ScreenshotEditorView*>(); view && view->isVisible()) return view;
        return static_cast<ScreenshotEditorView*>(nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
    ScreenshotEditorView& view = *editor();
    ScreenshotLayer text = ScreenshotEditorView::coverLayer(ScreenshotLayerKind::text, QRectF(10, 10, 280, 180));
    text.text = "Hello";
    view.session().addLayer(text);  // selected: the object inspector edits it
    walk();
    for (EditorPanel sheet : allEditorPanels) {
        view.setPanel(sheet);
        walk();
    }
    view.setPanel(std::nullopt);
    view.setShowBackdrop(true);
    walk();
    view.setShowBackdrop(false);

    const auto shown = [](const QString& title) {
        return waitUntil([&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->windowTitle() == title) return true;
            return false;
        });
    };
    app->screenshots()->pin(*image);
    ASSERT_TRUE(shown(QStringLiteral("Brevalto Reference"))) << app->store()->message().toStdString();
    walk();
    app->screenshots()->run(ScreenshotCommand::scrolling, false);
    ASSERT_TRUE(shown(QStringLiteral("Scrolling Capture")));
    walk();
    // The capture and the pinned image outlive this delegate's windows: leave neither to later tests.
    app->screenshots()->cancel();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowTitle() == QStringLiteral("Brevalto Reference")) window->close();

    for (const std::string& control : misread) ADD_FAILURE() << control;
    EXPECT_GE(pickers.size(), 20u);
    // Among them, those read by their value or by nothing before.
    const std::pair<std::string, std::string> named[] = {
        {"captureFolder", "Auto-save folder"}, {"opacity", "Opacity"}, {"zoom", "Zoom"},
        {"regionsTarget", "Translate to"}, {"regionsRegion", "Region"},
        {"regionsScale", "Font size (shrinks to fit if needed)"}, {"regionsX", "X"}, {"regionsHeight", "Height"},
        {"nextCounter", "Next counter"}, {"toleranceSlider", "Smart / ruler tolerance"}};
    for (const auto& control : named) EXPECT_TRUE(reached.count(control)) << control.first << ": " << control.second;
}

}  // namespace
}  // namespace brevalto
