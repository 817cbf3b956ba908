// The clipboard view inside the panel, with a store, a fake pasteboard and screens: what its tests share.
#pragma once

#include "AI/AIActionModel.h"
#include "Clipboard/ClipStore.h"
#include "Clipboard/ClipboardMonitor.h"
#include "ClipCore/SecretScanner.h"
#include "Document/ScreenshotDocumentSession.h"
#include "Editor/Canvas/ScreenshotCanvasView.h"
#include "Panel/ClipCard.h"
#include "Panel/ClipCardRow.h"
#include "Panel/ClipboardView.h"
#include "Panel/DragSourceView.h"
#include "Panel/NotchPanel.h"
#include "Panel/NotchSurface.h"
#include "Panel/OCRActionButton.h"
#include "Panel/PanelController.h"
#include "Platform/Defaults.h"

#include "PanelFixture.h"
#include "FakeApps.h"
#include "FakeClock.h"
#include "FakePasteboard.h"
#include "FakeScreens.h"
#include "FakeScreenshotActions.h"
#include "ManualAIBackend.h"
#include "ManualExecutor.h"
#include "QtWait.h"
#include "ScriptedPanelAlerts.h"
#include "TestFolder.h"
#include "TestImages.h"

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace brevalto {

using Workspace = PanelController::Workspace;
using Focus = ClipboardView::Focus;

class ClipboardViewTest : public PanelFixture {
public:
    void configure() override {
        defaults.registerDefaults({{"hoverOpen", true}});
        screens.setMouse({10, 10});
    }
    void SetUp() override {
        PanelFixture::SetUp();
        controller->setScreenshots(&screenshots);
        controller->setAIActions(&ai);
    }

    // A text clip, one second newer than the last one added.
    Uuid addText(const std::string& text) {
        clock.advance(1);
        store->addText(text, "org.example.Editor");
        store->flush();
        return store->items().front().id;
    }
    // An image clip stored from PNG bytes.
    Uuid addImage(int width = 40, int height = 30, QColor color = Qt::darkCyan) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        const QByteArray png = encodedImage(image, "PNG");
        clock.advance(1);
        const std::string digest = hexDigest(std::string_view(png.constData(), std::size_t(png.size())));
        Clip clip(Clip::Kind::image, std::nullopt, digest + ".png", digest, png.size(), "org.gimp.GIMP", clock.now());
        auto stored = store->insert(clip, png);
        store->flush();
        EXPECT_TRUE(stored);
        return stored ? stored->id : Uuid();
    }
    Clip clip(const Uuid& id) const {
        for (const Clip& c : store->items())
            if (c.id == id) return c;
        ADD_FAILURE() << "no clip " << id.string();
        return {};
    }
    template <class T = QWidget>
    T* find(const QString& name) const {
        return controller->panel()->findChild<T*>(name);
    }
    static QString idText(const Uuid& id) { return QString::fromStdString(id.string()); }

    // Opens the panel as a click (taking the keyboard) or hover (not taking it) would. Events are
    // left alone after a hover: the offscreen platform activates every window it shows.
    void open(bool key = true) {
        controller->expandPanel(key);
        if (key) settle();
    }
    // Waits for the history writes, then runs posted events, deferred deletions included.
    void settle() {
        store->flush();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Sends one key to whatever holds the panel's keyboard focus (the view when nothing does).
    bool key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
        QWidget* target = controller->panel()->focusWidget() ? controller->panel()->focusWidget() : view;
        QKeyEvent press(QEvent::KeyPress, k, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(target, &press);
        return press.isAccepted();
    }
    std::optional<Uuid> selected() const { return view->selected(); }
    std::shared_ptr<ScreenshotDocumentSession> editorSession() {
        return std::make_shared<ScreenshotDocumentSession>(ScreenshotDocument{}, folder.path(), defaults, executor);
    }
    QString copied() const {
        return QString::fromUtf8(board.content().data(PasteboardType::string).value_or(QByteArray()));
    }

    ManualExecutor executor;
    FakeScreenshotActions screenshots;
};

}  // namespace brevalto
