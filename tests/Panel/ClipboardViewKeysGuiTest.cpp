// The clipboard view's keys and focus, the editor workspace's keyboard, search and the filter chips.
#include "ClipboardViewFixture.h"

namespace brevalto {
namespace {

TEST_F(ClipboardViewTest, ArrowsMoveTheSelectionWithoutWrappingAndReturnCopies) {
    const Uuid oldest = addText("oldest");
    const Uuid middle = addText("middle");
    const Uuid newest = addText("newest");
    open();
    ASSERT_EQ(view->focusState(), Focus::search);

    // Down and Up with nothing selected both pick the first card; Up and Down work from the field.
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(selected(), newest);
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(selected(), newest);
    EXPECT_TRUE(key(Qt::Key_Down, Qt::NoModifier, true));
    EXPECT_TRUE(key(Qt::Key_Down, Qt::NoModifier, true));
    EXPECT_EQ(selected(), oldest);
    EXPECT_TRUE(key(Qt::Key_Down, Qt::NoModifier, true));  // the last card keeps it, still handled
    EXPECT_EQ(selected(), oldest);

    // Left and right move the caret in the search field, the selection in the card row.
    EXPECT_FALSE(view->handleHorizontalKey(-1));
    key(Qt::Key_Left);
    EXPECT_EQ(selected(), oldest);
    view->setFocusState(Focus::history);
    EXPECT_TRUE(key(Qt::Key_Left, Qt::NoModifier, true));
    EXPECT_EQ(selected(), middle);
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(selected(), oldest);

    // A repeated Return does nothing; Return copies the current clip and collapses the panel.
    EXPECT_FALSE(key(Qt::Key_Return, Qt::NoModifier, true));
    EXPECT_TRUE(controller->expanded());
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_EQ(copied(), QStringLiteral("oldest"));
    EXPECT_FALSE(controller->expanded());

    // Showing the panel clears the selection: Alt+Return then takes the first card.
    open();
    EXPECT_FALSE(selected());
    EXPECT_TRUE(key(Qt::Key_Return, Qt::AltModifier));
    EXPECT_EQ(copied(), QStringLiteral("newest"));
}

TEST_F(ClipboardViewTest, KeysPassThroughWhenTheyDoNotApply) {
    open();
    EXPECT_FALSE(key(Qt::Key_Down));       // empty list
    EXPECT_TRUE(key(Qt::Key_Return));      // consumed, nothing copied
    EXPECT_TRUE(copied().isEmpty());
    const Uuid first = addText("first");
    addText("second");

    // An input method composing in the search field keeps Return and the arrows.
    QInputMethodEvent compose(QStringLiteral("ka"), {});
    QApplication::sendEvent(view->searchField(), &compose);
    EXPECT_FALSE(key(Qt::Key_Return));
    EXPECT_FALSE(key(Qt::Key_Down));
    QInputMethodEvent commit;
    commit.setCommitString(QString());
    QApplication::sendEvent(view->searchField(), &commit);

    // The editor takes arrows and Return (its canvas has the keyboard); the image-AI workspace
    // leaves them to the hidden list.
    controller->showWorkspace(Workspace::editor(editorSession()));
    const auto before = selected();
    EXPECT_TRUE(qobject_cast<ScreenshotCanvasView*>(controller->panel()->focusWidget()));
    key(Qt::Key_Down);
    EXPECT_FALSE(key(Qt::Key_Return));
    EXPECT_EQ(selected(), before);
    EXPECT_TRUE(copied().isEmpty());
    controller->showWorkspace(Workspace::imageAI(controller->makeAIModel(clip(store->items().front().id), false)));
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_TRUE(selected().has_value());
    EXPECT_NE(selected(), first);
}

TEST_F(ClipboardViewTest, TheEditorWorkspaceShowsACanvasOfItsSessionThatKeepsEscape) {
    open(true);
    const auto session = editorSession();
    controller->showWorkspace(Workspace::editor(session));
    auto* canvas = view->findChild<ScreenshotCanvasView*>();
    ASSERT_TRUE(canvas);
    EXPECT_EQ(&canvas->session(), session.get());
    EXPECT_TRUE(canvas->isVisible());
    canvas->setFocus();
    ASSERT_TRUE(canvas->hasFocus());
    session->setSelectionRect(QRectF(0, 0, 1, 1));
    QTest::keyClick(canvas, Qt::Key_Escape);  // clears the selection, stays in the editor
    EXPECT_FALSE(session->selection());
    ASSERT_TRUE(controller->workspace());
    QTest::keyClick(canvas, Qt::Key_Escape);  // nothing selected: leaves the editor
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(controller->workspace());
    EXPECT_FALSE(view->findChild<ScreenshotCanvasView*>());
}

// A panel builds its clipboard view only when first needed; made on opening, or under an editor
// already open, it is the same view as one made at once.
TEST_F(ClipboardViewTest, AViewMadeLateTakesTheKeyboardAndShowsTheOpenEditor) {
    for (const bool editorFirst : {false, true}) {
        SCOPED_TRACE(editorFirst ? "editor open first" : "opened by key");
        PanelController late(*store, *monitor, screens, apps, defaults);
        late.setScreenshots(&screenshots);
        const auto session = editorSession();
        if (editorFirst) late.showWorkspace(Workspace::editor(session));
        late.expandPanel(true);
        settle();
        auto* made = qobject_cast<ClipboardView*>(late.surface()->content());
        ASSERT_TRUE(made && made->isVisible());
        if (editorFirst) {
            auto* canvas = made->findChild<ScreenshotCanvasView*>();
            ASSERT_TRUE(canvas);
            EXPECT_EQ(&canvas->session(), session.get());
        } else {
            EXPECT_EQ(made->focusState(), Focus::search);
        }
    }
}

TEST_F(ClipboardViewTest, FocusFollowsHowThePanelOpensAndTheEditorCloses) {
    open(false);
    EXPECT_EQ(view->focusState(), std::nullopt);
    controller->collapsePanel();
    open(true);
    EXPECT_EQ(view->focusState(), Focus::search);
    controller->collapsePanel();
    EXPECT_EQ(view->focusState(), std::nullopt);

    open(true);
    controller->showWorkspace(Workspace::editor(editorSession()));
    view->setFocusState(std::nullopt);
    controller->closeCurrentWorkspace();
    EXPECT_EQ(view->focusState(), Focus::history);
}

TEST_F(ClipboardViewTest, SearchAndFilterClearTheSelectionCloseThePreviewAndShowEmptyStates) {
    QLabel* empty = view->cardRow()->emptyMessage();
    view->setQuery(QStringLiteral("anything"));
    EXPECT_EQ(empty->text(), QStringLiteral("Copy text or an image to get started."));
    view->setQuery(QString());

    const Uuid cafe = addText("Café crème");
    addText("tea");
    open();
    view->setSelected(cafe);
    controller->setPreviewExpanded(true);
    QTest::keyClicks(view->searchField(), QStringLiteral("CAFE"));
    EXPECT_EQ(view->query(), QStringLiteral("CAFE"));
    EXPECT_FALSE(selected());
    EXPECT_FALSE(controller->previewExpanded());
    ASSERT_EQ(view->cardRow()->ids(), std::vector<Uuid>{cafe});

    auto* clear = find<QToolButton>("clearSearch");
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(view->query().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(view->cardRow()->ids().size(), 2u);

    view->setSelected(cafe);
    QTest::mouseClick(find<QToolButton>("filter-Images"), Qt::LeftButton);
    EXPECT_EQ(view->filter(), QStringLiteral("Images"));
    EXPECT_FALSE(selected());
    EXPECT_TRUE(view->cardRow()->ids().empty());
    EXPECT_TRUE(view->cardRow()->emptyState()->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("No matching items. Try another search."));
    // 1440-point screen: the message spans the panel's inner width.
    EXPECT_EQ(view->cardRow()->emptyState()->width(), 692);
    screens.setScreens({FakeScreens::screen("main", 0, 0, 700, 900)});
    controller->updateGeometry();
    EXPECT_EQ(view->cardRow()->emptyState()->width(), 620);
}

// A screen reader's "activate" on a chip is the accessibility Toggle action, which toggles the
// button without a click: the list follows the checked chip whichever way it became checked.
TEST_F(ClipboardViewTest, TheListFollowsTheCheckedFilterChipHoweverItIsChecked) {
    const Uuid text = addText("plain note");
    const Uuid image = addImage();
    const Uuid pinned = addText("pinned note");
    store->togglePin(pinned);
    settle();
    open();
    const auto accessibleToggle = [](QToolButton* chip) {
        QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(chip)->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
    };
    const struct {
        const char* chip;
        bool accessible;
        std::vector<Uuid> shown;
    } steps[] = {
        {"Pinned", true, {pinned}},
        {"Images", false, {image}},
        {"Text", true, {pinned, text}},
        {"All", false, {pinned, image, text}},
    };
    for (const auto& step : steps) {
        auto* chip = find<QToolButton>(QStringLiteral("filter-") + step.chip);
        ASSERT_NE(chip, nullptr) << step.chip;
        if (step.accessible)
            accessibleToggle(chip);
        else
            chip->setChecked(true);
        settle();
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(chip)->state().checked) << step.chip;
        EXPECT_EQ(view->filter(), QString::fromLatin1(step.chip));
        EXPECT_EQ(view->cardRow()->ids(), step.shown) << step.chip;
    }
    // Toggling the checked chip again leaves it checked and the list as it is.
    accessibleToggle(find<QToolButton>("filter-All"));
    EXPECT_TRUE(find<QToolButton>("filter-All")->isChecked());
    EXPECT_EQ(view->cardRow()->ids().size(), 3u);
}

}  // namespace
}  // namespace brevalto
