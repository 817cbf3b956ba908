// The frame of the clip browser: its header, menus, status bar, workspace titles and the editor's sheet.
#include "PanelFrameFixture.h"

namespace brevalto {
namespace {

TEST_F(PanelFrameTest, CountIncludesHiddenClipsAndClearAllFollowsTheHistory) {
    EXPECT_EQ(text(QStringLiteral("itemCount")), QStringLiteral("0 items"));
    EXPECT_FALSE(find<QAction>(QStringLiteral("clearAll"))->isEnabled());

    addText("alpha");
    addText("beta");
    view->setQuery(QStringLiteral("alpha"));
    ASSERT_EQ(view->visibleClips().size(), 1u);
    EXPECT_EQ(text(QStringLiteral("itemCount")), QStringLiteral("2 items"));
    EXPECT_TRUE(find<QAction>(QStringLiteral("clearAll"))->isEnabled());

    // Clear all keeps the panel pinned while the confirmation is up, and deletes on "yes".
    bool pinnedWhileAsking = false;
    alerts.whileAsking = [&] { pinnedWhileAsking = controller->pinnedOpen() && view->clearAlert(); };
    alerts.answer = true;
    trigger(QStringLiteral("clearAll"));
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_TRUE(pinnedWhileAsking);
    store->flush();
    QApplication::processEvents();
    EXPECT_TRUE(store->items().empty());
    EXPECT_EQ(text(QStringLiteral("itemCount")), QStringLiteral("0 items"));
    EXPECT_FALSE(find<QAction>(QStringLiteral("clearAll"))->isEnabled());
}

TEST_F(PanelFrameTest, PauseSwitchesSymbolTextsAndTheStatusLine) {
    auto* pause = find<QToolButton>(QStringLiteral("pause"));
    store->setMessage(QStringLiteral("Copied"));
    EXPECT_EQ(text(QStringLiteral("status")), QStringLiteral("Copied"));
    for (bool paused : {true, false, true}) {
        pause->click();
        EXPECT_EQ(store->paused(), paused);
        const QString expected = paused ? QStringLiteral("Resume capture") : QStringLiteral("Pause capture");
        EXPECT_EQ(pause->toolTip(), expected);
        EXPECT_EQ(pause->accessibleName(), expected);
        EXPECT_EQ(text(QStringLiteral("status")), paused ? QStringLiteral("Capture paused") : QStringLiteral("Copied"));
        // The help keeps the message, which the paused text hides.
        EXPECT_EQ(find<QLabel>(QStringLiteral("status"))->toolTip(), QStringLiteral("Copied"));
    }
}

TEST_F(PanelFrameTest, AMessageLongerThanTheStatusLineEndsInAnEllipsisAndShowsWholeInItsHelp) {
    auto* status = find<QLabel>(QStringLiteral("status"));
    const QString whole = QStringLiteral("History could not be loaded. Existing files are preserved. ") +
                          QString(QStringLiteral("/home/someone/.local/share/brevalto/history.json ")).repeated(8);
    store->setMessage(whole);
    QApplication::processEvents();
    ASSERT_GT(status->width(), 0);
    EXPECT_TRUE(status->text().endsWith(QChar(0x2026))) << status->text().toStdString();
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->contentsRect().width());
    EXPECT_EQ(status->toolTip(), whole);
    // A screen reader, which has no line to fit, reads the message whole.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name), whole);
}

// The panel's menus are windows of their own; they are drawn in the panel's dark palette, not the
// desktop's light one.
TEST_F(PanelFrameTest, MenusOfThePanelFollowItsPalette) {
    addText("a card with a menu");
    QApplication::processEvents();
    const QPalette& panel = controller->panel()->palette();
    std::vector<QMenu*> menus{find<QMenu>(QStringLiteral("moreActionsMenu"))};
    for (QMenu* menu : controller->panel()->findChildren<QMenu*>())
        if (menu->objectName().startsWith(QStringLiteral("actionsMenu-"))) menus.push_back(menu);
    ASSERT_GE(menus.size(), 2u);
    for (QMenu* menu : menus) {
        SCOPED_TRACE(menu->objectName().toStdString());
        menu->popup(QPoint(10, 10));
        QApplication::processEvents();
        EXPECT_EQ(menu->palette().color(QPalette::Window), panel.color(QPalette::Window));
        EXPECT_EQ(menu->palette().color(QPalette::WindowText), panel.color(QPalette::WindowText));
        menu->close();
    }
}

TEST_F(PanelFrameTest, CaptureMenuRunsEveryCommandOnlyWhileTheWorkflowLives) {
    auto* capture = find<QToolButton>(QStringLiteral("capture"));
    auto* header = find<PanelHeader>(QStringLiteral("header"));
    EXPECT_TRUE(capture->isHidden());

    auto workflow = std::make_unique<FakeScreenshotActions>();
    controller->setScreenshots(workflow.get());
    header->rebuild();
    EXPECT_FALSE(capture->isHidden());
    ASSERT_NE(capture->menu(), nullptr);
    QStringList titles;
    for (QAction* action : capture->menu()->actions()) {
        titles << action->text();
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
    }
    EXPECT_EQ(titles, (QStringList{"Capture Region", "Capture Window", "Capture Active Window", "Capture Screen",
                                   "Repeat Region", "Delayed Region", "Capture for OCR", "Scrolling Capture",
                                   "Import Image File", "Import Clipboard Image", "Cancel Capture"}));
    ASSERT_EQ(workflow->runs.size(), kAllScreenshotCommands.size());
    for (std::size_t i = 0; i < kAllScreenshotCommands.size(); ++i) {
        EXPECT_EQ(workflow->runs[i].first, kAllScreenshotCommands[i]);
        EXPECT_FALSE(workflow->runs[i].second);
    }
    EXPECT_EQ(workflow->cancels, 1);

    // A menu kept from a workflow that has gone does nothing, and the button goes away.
    QAction* region = capture->menu()->actions().front();
    workflow.reset();
    region->trigger();
    header->rebuild();
    EXPECT_TRUE(capture->isHidden());
}

// A screen reader opens a button's menu and chooses an item through the accessibility tree (as
// AT-SPI's DoAction does): the request is answered before the menu runs, and the menu closes
// before the item's work runs, as after a click. For the capture menu and the more-actions menu.
TEST_F(PanelFrameTest, AMenuOpenedAndChosenThroughTheAccessibilityTreeClosesItsMenuFirst) {
    auto workflow = std::make_unique<FakeScreenshotActions>();
    controller->setScreenshots(workflow.get());
    controller->expandPanel(true);
    QApplication::processEvents();
    struct Case {
        const char* button;
        const char* item;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"capture", "Capture Screen", [&] { return workflow->runs.size() == 1; }},
        {"moreActions", "Settings\u2026", [&] { return !controller->expanded(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        auto* button = find<QToolButton>(QString::fromLatin1(c.button));
        QMenu* menu = button->menu();
        ASSERT_NE(menu, nullptr);
        bool doneWhenHidden = true;
        const auto hidden = QObject::connect(menu, &QMenu::aboutToHide, [&] { doneWhenHidden = c.done(); });
        bool found = false, openAfter = false, shown = false;
        // The button's menu runs its own event loop: act from inside it.
        const auto act = [&] {
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(menu);
            for (int i = 0; list && i < list->childCount(); ++i) {
                QAccessibleInterface* item = list->child(i);
                if (item->text(QAccessible::Name) != QString::fromUtf8(c.item)) continue;
                found = true;
                item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                break;
            }
            openAfter = menu->isVisible();
            menu->hide();  // ends the loop whatever happened
        };
        const auto showing = QObject::connect(menu, &QMenu::aboutToShow, [&] {
            shown = true;
            QTimer::singleShot(0, menu, act);
        });
        QAccessibleInterface* opener = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(opener->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        opener->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_FALSE(shown) << "the request was answered only once the menu had run";
        EXPECT_TRUE(waitUntil([&] { return shown && !menu->isVisible(); }));
        QObject::disconnect(hidden);
        QObject::disconnect(showing);
        EXPECT_TRUE(found);
        EXPECT_TRUE(c.done());
        EXPECT_FALSE(openAfter) << "the menu stayed open";
        EXPECT_FALSE(doneWhenHidden) << "the menu closed only after the item's work";
        controller->expandPanel(true);
        QApplication::processEvents();
    }
    EXPECT_EQ(workflow->runs.front().first, ScreenshotCommand::screen);
}

TEST_F(PanelFrameTest, SettingsGoesThroughTheDispatcherAndQuitRunsTheAppSteps) {
    // Without a dispatcher the entry only collapses the panel.
    controller->expandPanel(false);
    trigger(QStringLiteral("settings"));
    EXPECT_FALSE(controller->expanded());

    AutomationDispatcher dispatcher;
    std::vector<AutomationRequest> handled;
    dispatcher.setOnRequest([&](const AutomationRequest& request) { handled.push_back(request); });
    controller->setDispatcher(&dispatcher);
    controller->expandPanel(false);
    trigger(QStringLiteral("settings"));
    EXPECT_FALSE(controller->expanded());
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].command, AutomationRequest::Command::settings);

    // A handler that fails stays silent.
    dispatcher.setOnRequest([](const AutomationRequest&) { throw std::runtime_error("no window"); });
    EXPECT_NO_THROW(trigger(QStringLiteral("settings")));

    int quits = 0;
    controller->setQuitHandler([&] { ++quits; });
    trigger(QStringLiteral("quit"));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(find<QAction>(QStringLiteral("settings"))->text(), QStringLiteral("Settings\u2026"));
    EXPECT_EQ(find<QAction>(QStringLiteral("quit"))->text(), QStringLiteral("Quit Brevalto"));
}

TEST_F(PanelFrameTest, StatusBarOffersClearSelectionAndEnableCaptureOnlyWhenTheyApply) {
    auto* clear = find<QToolButton>(QStringLiteral("clearSelection"));
    auto* enable = find<QToolButton>(QStringLiteral("enableCapture"));
    auto* bar = find<StatusBar>(QStringLiteral("statusBar"));
    EXPECT_TRUE(clear->isHidden());
    EXPECT_TRUE(enable->isHidden());
    EXPECT_EQ(StatusBar::clearSelectionText(1), QStringLiteral("Clear 1 selected"));

    // A restricted clipboard (never the case on X11) offers to ask again; that re-reads it at once.
    board.accessSetting = PasteboardAccess::ask;
    store->setPaused(true);
    bar->refresh();
    EXPECT_FALSE(enable->isHidden());
    EXPECT_EQ(text(QStringLiteral("status")), QStringLiteral("Capture paused"));
    store->setPaused(false);
    monitor->setCount(7);
    enable->click();
    EXPECT_EQ(board.dataReads, QStringList{PasteboardType::string});
    EXPECT_EQ(monitor->count(), -1);
    EXPECT_EQ(store->message(), ClipboardMonitor::accessMessage);
    EXPECT_EQ(find<QLabel>(QStringLiteral("status"))->toolTip(), ClipboardMonitor::accessMessage);
}

TEST_F(PanelFrameTest, WorkspaceTitlesAndDone) {
    EXPECT_EQ(WorkspaceHeader::title(Kind::regions), QStringLiteral("Replace text in image"));
    EXPECT_EQ(WorkspaceHeader::title(Kind::editor), std::nullopt);

    auto* done = find<QToolButton>(QStringLiteral("workspaceDone"));
    controller->expandPanel(false);
    controller->setPreviewExpanded(true);
    controller->showWorkspace(PanelController::Workspace::imageAI(std::make_shared<AIActionModel>(
        Clip(Clip::Kind::image, std::nullopt, std::string("i.png"), "i", 9, "app"), false, defaults, ai)));
    EXPECT_EQ(text(QStringLiteral("workspaceTitle")), QStringLiteral("Image with Claude"));
    done->click();
    EXPECT_FALSE(controller->workspace());
    EXPECT_FALSE(controller->previewExpanded());
    // With the workspace gone, Done does nothing.
    done->click();
    EXPECT_FALSE(controller->workspace());
}


TEST_F(PanelFrameTest, TheEditorsSheetIsDarkAndEscapeClosesOnlyItAndThePanelsTooltipsAreDark) {
    FakeScreenshotActions workflow;
    ManualExecutor executor;
    controller->setScreenshots(&workflow);
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(QString::fromStdString((folder.path() / "shot.png").string())));
    workflow.editorController->setExecutor(executor);
    workflow.editorController->open(folder.path() / "shot.png", Uuid::random(), folder.path() / "docs", 1.0);
    executor.runAll();
    std::shared_ptr<ScreenshotDocumentSession> session = workflow.editorController->session();
    // A translated text: Object details shows its text editor and the selectable original.
    ScreenshotLayer text = ScreenshotEditorView::coverLayer(ScreenshotLayerKind::text, QRectF(10, 10, 40, 30));
    text.text = "Hello";
    text.originalText = "Hallo";
    session->addLayer(text);
    session->setSelectionRect(QRectF(20, 20, 50, 40));
    controller->expandPanel(false);
    controller->showWorkspace(PanelController::Workspace::editor(session));
    QApplication::processEvents();
    auto* editor = controller->panel()->findChild<ScreenshotEditorView*>();
    ASSERT_TRUE(editor);

    auto dark = [](const QColor& c) { return c.alpha() == 0 || c.lightness() < 100; };
    auto light = [](const QColor& c) { return c.lightness() > 150; };
    // A widget's class and the colours of its palette, enabled or disabled, that do not read light on dark.
    auto wrong = [&](const QWidget* widget) {
        std::string colours;
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled})
            for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::WindowText, QPalette::Text,
                              QPalette::ButtonText, QPalette::Link}) {
                const QColor colour = widget->palette().color(group, role);
                const bool background = role == QPalette::Window || role == QPalette::Base || role == QPalette::Button;
                if (background ? !dark(colour) : !light(colour)) colours += " " + colour.name().toStdString();
            }
        return colours.empty() ? colours : widget->metaObject()->className() + colours;
    };
    for (EditorPanel panel : allEditorPanels) {
        SCOPED_TRACE(title(panel).toStdString());
        session->setSelectedID(text.id);
        editor->setPanel(panel);
        QApplication::processEvents();
        auto* sheet = editor->findChild<InspectorSheet*>();
        // The rows sit together at the top of the page, not spread over its height.
        EXPECT_LE(sheet->page()->childrenRect().bottom(), sheet->page()->sizeHint().height());
        QList<QWidget*> widgets = sheet->frame()->findChildren<QWidget*>();
        widgets.prepend(sheet->frame());
        for (QWidget* widget : widgets) {
            if (widget->styleSheet().contains(QStringLiteral("background"))) continue;  // a swatch shows its colour
            if (widget->property("selectedRow").toBool())
                EXPECT_EQ(widget->palette().color(QPalette::ButtonText), widget->palette().color(QPalette::Highlight));
            else
                EXPECT_EQ(wrong(widget), "");
        }
        // Every text of the page reads at 4.5:1 at least, as drawn.
        for (QLabel* label : sheet->frame()->findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->isEnabled() || label->visibleRegion().boundingRect() != label->rect())
                continue;
            const QRect area(label->mapTo(sheet->frame(), QPoint()), label->size());
            EXPECT_GE(drawnContrast(sheet->frame()->grab(area).toImage(), 1).ratio, 4.5) << label->text().toStdString();
        }
        if (auto* combo = sheet->page()->findChild<QComboBox*>()) {  // its list is a window of its own
            combo->showPopup();
            EXPECT_EQ(wrong(combo->view()), "");
            combo->hidePopup();
        }
    }
    // The editor's status line, as drawn in the panel, reads at 4.5:1 too.
    editor->setPanel(std::nullopt);
    session->setStatus(ScreenshotEditorView::copiedImageStatus);
    QApplication::processEvents();
    QWidget* status = editor->findChild<QWidget*>(QStringLiteral("editorStatus"));
    const QImage line = controller->panel()->grab(QRect(status->mapTo(controller->panel(), QPoint()), status->size())).toImage();
    EXPECT_GE(drawnContrast(line).ratio, 4.5);

    // Escape in the sheet closes the sheet and leaves the editor open.
    editor->setPanel(EditorPanel::style);
    auto* field = editor->findChild<InspectorSheet*>()->page()->findChild<QLineEdit*>();
    controller->panel()->activateWindow();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(editor->panel());
    EXPECT_TRUE(controller->workspace());

    // The one tooltip, still showing for another window when the pointer reaches the panel, is
    // reused there: it reads light on dark.
    QWidget elsewhere;
    elsewhere.resize(120, 40);
    elsewhere.show();
    QToolTip::showText(elsewhere.mapToGlobal(QPoint(4, 4)), QStringLiteral("Elsewhere"), &elsewhere);
    QWidget* button = editor->toolbar()->findChildren<QAbstractButton*>().front();
    QToolTip::showText(button->mapToGlobal(QPoint(4, 4)), QStringLiteral("Copy"), button);
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    auto tip = std::find_if(windows.begin(), windows.end(),
                            [](QWidget* w) { return w->inherits("QTipLabel") && w->isVisible(); });
    ASSERT_NE(tip, windows.end());
    const DrawnContrast tipText = drawnContrast((*tip)->grab().toImage(), 1);
    EXPECT_TRUE(dark(QColor(tipText.background))) << QColor(tipText.background).name().toStdString();
    EXPECT_GE(tipText.ratio, 4.5);
    QToolTip::hideText();
    controller->setScreenshots(nullptr);
}

}  // namespace
}  // namespace brevalto
