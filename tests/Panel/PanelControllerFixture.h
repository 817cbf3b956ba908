// The panel controller over fake screens, apps and pasteboard: what its tests share.
#pragma once

#include "AI/AIActionModel.h"
#include "AI/TranslatedImageModel.h"
#include "ClipCore/SecretScanner.h"
#include "Clipboard/ClipStore.h"
#include "Clipboard/ClipboardMonitor.h"
#include "Document/ScreenshotDocumentSession.h"
#include "Editor/Canvas/ScreenshotCanvasView.h"
#include "Editor/ScreenshotEditorController.h"
#include "Errors/AIError.h"
#include "Panel/NotchPanel.h"
#include "Panel/NotchSurface.h"
#include "Panel/PanelController.h"
#include "Platform/Defaults.h"

#include "FakeApps.h"
#include "FakeClock.h"
#include "FakePasteboard.h"
#include "FakeScreens.h"
#include "FakeScreenshotActions.h"
#include "ManualAIBackend.h"
#include "ManualExecutor.h"
#include "QtWait.h"
#include "TestFolder.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace brevalto {

using Workspace = PanelController::Workspace;

inline AppIdentity app(const char* name, std::int64_t pid) {
    return AppIdentity{QString::fromLatin1(name), QString::fromLatin1(name), pid, 0};
}

class PanelControllerTest : public ::testing::Test {
public:
    void SetUp() override {
        defaults.remove("hoverOpen");
        defaults.registerDefaults({{"hoverOpen", true}});
        screens.setScreens({FakeScreens::screen("main", 0, 0, 1440, 900)});
        screens.setPrimaryHeight(900);
        screens.setMouse({10, 10});
        screens.setCompositor(true);
        workflow.reset();
        controller.reset();
        monitor.reset();
        store = std::make_unique<ClipStore>(folder.path(), clock);
        monitor = std::make_unique<ClipboardMonitor>(*store, board, apps, defaults);
        controller = std::make_unique<PanelController>(*store, *monitor, screens, apps, defaults);
        workflow = std::make_unique<FakeScreenshotActions>();
        controller->setScreenshots(workflow.get());
    }

    // Runs one hover tick with the mouse at the point.
    void tickAt(QPointF mouse) {
        screens.setMouse(mouse);
        controller->hoverTick();
    }
    QPointF notchCentre() const { return controller->currentFrame().center(); }
    std::shared_ptr<ScreenshotDocumentSession> session() {
        return std::make_shared<ScreenshotDocumentSession>(ScreenshotDocument{}, folder.path(), defaults, executor);
    }
    std::shared_ptr<TranslatedImageModel> regionsModel() {
        QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString((folder / "regions.png").string()));
        return std::make_shared<TranslatedImageModel>(
            QUrl::fromLocalFile(QString::fromStdString((folder / "regions.png").string())), "en", false, defaults,
            backend);
    }
    std::shared_ptr<AIActionModel> aiModel() {
        return std::make_shared<AIActionModel>(Clip(Clip::Kind::text, SharedText("hello"), std::nullopt, "d", 5, "t"), false,
                                               defaults, backend);
    }

    TestFolder folder;
    ManualExecutor executor;
    FakeClock clock;
    std::unique_ptr<ClipStore> store;
    FakePasteboard board;
    FakeScreens screens;
    FakeApps apps;
    Defaults defaults;
    ManualAIBackend backend;
    std::unique_ptr<ClipboardMonitor> monitor;
    std::unique_ptr<PanelController> controller;
    std::unique_ptr<FakeScreenshotActions> workflow;
};

}  // namespace brevalto
