// The panel's frame over a store and fakes: what its tests share.
#pragma once

#include "AI/AIActionModel.h"
#include "Automation/AutomationDispatcher.h"
#include "Automation/AutomationRequest.h"
#include "ClipCore/SecretScanner.h"
#include "Clipboard/ClipStore.h"
#include "Clipboard/ClipboardMonitor.h"
#include "Document/ScreenshotDocumentSession.h"
#include "Editor/Inspectors/InspectorSheet.h"
#include "Editor/View/EditorToolbar.h"
#include "Editor/View/ScreenshotEditorView.h"
#include "Panel/ClipCard.h"
#include "Panel/ClipCardRow.h"
#include "Panel/ClipboardView.h"
#include "Panel/NotchPanel.h"
#include "Panel/NotchSurface.h"
#include "Panel/PanelController.h"
#include "Panel/PanelHeader.h"
#include "Panel/PreviewPane.h"
#include "Panel/PreviewText.h"
#include "Panel/StatusBar.h"
#include "Platform/Defaults.h"

#include "DrawnContrast.h"
#include "PanelFixture.h"
#include "FakeApps.h"
#include "FakeClock.h"
#include "FakePasteboard.h"
#include "FakeScreens.h"
#include "FakeScreenshotActions.h"
#include "ManualAIBackend.h"
#include "ScriptedPanelAlerts.h"
#include "ManualExecutor.h"
#include "QtWait.h"
#include "TestFolder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QHash>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace brevalto {

using Kind = PanelController::Workspace::Kind;

// The frame of the clip browser: its header, its status bar and the workspace header.
class PanelFrameTest : public PanelFixture {
public:
    void addText(const std::string& text) {
        clock.advance(1);
        store->addText(text, "org.example.Editor");
        store->flush();
    }
    template <class T = QWidget>
    T* find(const QString& name) const {
        T* found = controller->panel()->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QString text(const QString& label) const { return find<QLabel>(label)->text(); }
    void trigger(const QString& action) {
        find<QAction>(action)->trigger();
        QApplication::processEvents();
    }

};

}  // namespace brevalto
