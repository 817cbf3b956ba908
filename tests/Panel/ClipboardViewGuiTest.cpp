// The clipboard view's cards: their controls, masked texts, selection and groups, drags, clearing,
// thumbnails and the OCR and AI actions.
#include "ClipboardViewFixture.h"

namespace brevalto {
namespace {

TEST_F(ClipboardViewTest, CardControlsCarryTheirNamesAndRunTheirActions) {
    const Uuid text = addText("note with sk-abcdefghijklmnopqrstuvwx inside");
    const Uuid image = addImage();
    open();
    const QString t = idText(text), i = idText(image);
    const QString textTitle = QString::fromStdString(clip(text).title());
    EXPECT_TRUE(textTitle.contains(QString::fromUtf8(SecretScanner::bullets.data(), 24)));

    // Text cards: four inline controls, preview and delete in the menu.
    for (const char* prefix : {"copy-", "paste-", "ai-", "pin-"}) EXPECT_NE(find(prefix + t), nullptr) << prefix;
    auto* copy = find<QToolButton>("copy-" + t);
    EXPECT_EQ(copy->accessibleName(), "Copy " + textTitle);
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy this item"));
    EXPECT_EQ(find<QToolButton>("ai-" + t)->toolTip(), QStringLiteral("Translate with Claude"));
    auto* more = find<QToolButton>("actions-" + t);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->accessibleName(), "Actions for " + textTitle);
    EXPECT_EQ(more->toolTip(), QStringLiteral("More actions for this item"));
    QStringList entries;
    for (QAction* a : more->menu()->actions()) entries << a->objectName();
    EXPECT_EQ(entries, QStringList({"preview-" + t, "delete-" + t}));
    // The preview shows the secret masked.
    EXPECT_FALSE(view->cardRow()->card(text)->previewText().contains(QStringLiteral("sk-abc")));

    // Image cards without uploads: the upload slot stays empty, inline and in the menu.
    for (const char* prefix : {"copy-", "edit-", "ocr-"}) EXPECT_NE(find(prefix + i), nullptr) << prefix;
    EXPECT_EQ(find("upload-" + i), nullptr);
    entries.clear();
    for (QAction* a : find<QToolButton>("actions-" + i)->menu()->actions()) entries << a->objectName();
    EXPECT_EQ(entries, QStringList({"paste-" + i, "float-" + i, "ai-" + i, "pin-" + i, "preview-" + i, "delete-" + i}));
    EXPECT_EQ(find("ocr-" + i)->accessibleName(), "OCR " + QString::fromStdString(clip(image).title()));

    // With uploads the control appears (after the next change of the card); the screenshot
    // actions reach the screenshot side.
    screenshots.uploads = true;
    view->setSelected(image);
    settle();
    ASSERT_NE(find<QToolButton>("upload-" + i), nullptr);
    QTest::mouseClick(find<QToolButton>("upload-" + i), Qt::LeftButton);
    QTest::mouseClick(find<QToolButton>("edit-" + i), Qt::LeftButton);
    view->perform(ItemAction::float_, clip(image));
    EXPECT_EQ(screenshots.uploaded, std::vector<Uuid>{image});
    EXPECT_EQ(screenshots.opened, std::vector<Uuid>{image});
    EXPECT_EQ(screenshots.pinned, std::vector<Uuid>{image});
    // A live upload turns the control into "Copy link"; any running upload disables it.
    const QString imageTitle = QString::fromStdString(clip(image).title());
    screenshots.liveUploads = {image};
    screenshots.busyUploading = true;
    emit screenshots.uploadStateChanged();
    settle();
    auto* link = find<QToolButton>("upload-" + i);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(QStringList({link->text(), link->accessibleName(), link->toolTip()}),
              QStringList({"Copy link", "Copy link of " + imageTitle, "Copy the uploaded link"}));
    EXPECT_FALSE(link->isEnabled());
    screenshots.liveUploads.clear();
    screenshots.busyUploading = false;
    emit screenshots.uploadStateChanged();
    settle();
    EXPECT_EQ(find<QToolButton>("upload-" + i)->text(), "Upload and copy link");
    EXPECT_TRUE(find<QToolButton>("upload-" + i)->isEnabled());

    // Pin flips the control's texts; preview selects and opens the pane; delete removes.
    QTest::mouseClick(find<QToolButton>("pin-" + t), Qt::LeftButton);
    settle();
    EXPECT_TRUE(clip(text).pinned);
    EXPECT_EQ(find<QToolButton>("pin-" + t)->text(), QStringLiteral("Unpin item"));
    EXPECT_EQ(find<QToolButton>("pin-" + t)->toolTip(), QStringLiteral("Unpin this item"));
    find<QToolButton>("actions-" + t)->menu()->actions().at(0)->trigger();
    EXPECT_EQ(selected(), text);
    EXPECT_TRUE(controller->previewExpanded());
    find<QToolButton>("actions-" + t)->menu()->actions().at(1)->trigger();
    settle();
    EXPECT_EQ(store->items().size(), 1u);
    EXPECT_EQ(find("copy-" + t), nullptr);

    // Without the screenshot side, its actions do nothing.
    controller->setScreenshots(nullptr);
    view->perform(ItemAction::edit, clip(image));
    EXPECT_EQ(screenshots.opened.size(), 1u);
}

// A text too long to mask on the GUI thread: its card, its controls' names and the preview pane
// show bullets until the masked texts arrive, and never the text itself.
TEST_F(ClipboardViewTest, ALongTextShowsBulletsUntilItsMaskedTextsArrive) {
    // A key header, then one base64 line with a stray character every 9 (the costliest to mask),
    // then the notes go on in lines a reader scrolls through.
    std::string text = "Deploy notes sk-abcdefghijklmnopqrstuvwx\n-----BEGIN OPENSSH PRIVATE KEY-----\n";
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t n = 0; n < ClipStore::kCardTextsAtOnce; ++n) text += n % 9 == 8 ? '.' : base64[(n * 7) % 64];
    text += '\n';
    for (int line = 1; text.size() < 2 * ClipStore::kCardTextsAtOnce; ++line)
        text += "Step " + std::to_string(line) + ": restart the worker and check its log.\n";
    open();
    const Uuid id = addText(text);
    const QString t = idText(id);
    const QString bullets = QString::fromUtf8(SecretScanner::bullets.data(), 24);
    ClipCard* card = view->cardRow()->card(id);
    ASSERT_NE(card, nullptr);
    view->handleCardClick(clip(id));
    auto* pane = find<QPlainTextEdit>(QStringLiteral("previewText"));
    ASSERT_NE(pane, nullptr);
    const auto names = [&] {
        return QStringList({card->title(), card->previewText().left(card->title().size()), find<QToolButton>("copy-" + t)->accessibleName(),
                            find<QToolButton>("actions-" + t)->accessibleName(),
                            card->dragSource()->accessibleName(), pane->toPlainText().left(200)});
    };
    ASSERT_TRUE(card->textsPending());
    EXPECT_EQ(names(), QStringList({bullets, bullets, "Copy " + bullets, "Actions for " + bullets,
                                    bullets + ", org.example.Editor", bullets}));

    ASSERT_TRUE(waitUntil([&] { return !card->textsPending() && pane->toPlainText() != bullets; }, 30000));
    settle();  // the controls named with bullets are gone
    const QString title = QString::fromStdString(clip(id).title());
    EXPECT_TRUE(title.startsWith("Deploy notes " + bullets)) << title.toStdString();
    QString lines = title;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);  // the card's preview breaks its lines so
    EXPECT_EQ(names().mid(0, 5), QStringList({title, lines, "Copy " + title, "Actions for " + title,
                                              title + ", org.example.Editor"}));
    EXPECT_TRUE(pane->toPlainText().startsWith(title));
    // Reading on masks the next part off the GUI thread too.
    const qsizetype shownLength = pane->toPlainText().size();
    QScrollBar* bar = pane->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    EXPECT_EQ(pane->toPlainText().size(), shownLength);
    ASSERT_TRUE(waitUntil([&] { return pane->toPlainText().size() > shownLength; }, 30000));
    const QStringList shown = names() << pane->toPlainText();
    for (const QString& name : shown) {
        EXPECT_FALSE(name.contains("sk-abc")) << name.toStdString();
        EXPECT_FALSE(name.contains("BEGIN OPENSSH")) << name.toStdString();
    }
}

TEST_F(ClipboardViewTest, ClicksSelectAndCtrlClicksGroupImagesUpToTheLimit) {
    const Uuid text = addText("text");
    std::vector<Uuid> images;
    for (int n = 0; n < 34; ++n) images.push_back(addImage(8 + n, 8));
    open();

    // A click selects and opens the preview; a second click closes both.
    ClipCard* card = view->cardRow()->card(images.back());
    ASSERT_NE(card, nullptr);
    const QPoint body(60, 60);
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, body);
    EXPECT_EQ(selected(), images.back());
    EXPECT_TRUE(controller->previewExpanded());
    EXPECT_TRUE(controller->pinnedOpen());
    EXPECT_EQ(view->focusState(), Focus::history);
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, body);
    EXPECT_FALSE(selected());
    EXPECT_FALSE(controller->previewExpanded());

    // Ctrl-click on B while A is selected puts both in the group and closes the preview.
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, body);
    ClipCard* other = view->cardRow()->card(images[images.size() - 2]);
    QTest::mouseClick(other, Qt::LeftButton, Qt::ControlModifier, body);
    EXPECT_EQ(view->imageSelection(), (std::set<Uuid>{images.back(), images[images.size() - 2]}));
    EXPECT_FALSE(selected());
    EXPECT_FALSE(controller->previewExpanded());
    EXPECT_TRUE(card->isGrouped() && other->isGrouped());
    QTest::mouseClick(other, Qt::LeftButton, Qt::ControlModifier, body);  // again: removed
    EXPECT_EQ(view->imageSelection(), (std::set<Uuid>{images.back()}));

    // A Ctrl-click on a text card is a plain click: it empties the group.
    QTest::mouseClick(view->cardRow()->card(text) ? view->cardRow()->card(text) : card, Qt::LeftButton,
                      Qt::ControlModifier, body);
    view->handleCardClick(clip(text));
    EXPECT_TRUE(view->imageSelection().empty());
    view->setSelected(std::nullopt);
    controller->setPreviewExpanded(false);

    // 32 at most: the 33rd says so and changes nothing.
    for (int n = 0; n < 32; ++n) view->toggleImageSelection(images[std::size_t(n)]);
    EXPECT_EQ(view->imageSelection().size(), 32u);
    view->toggleImageSelection(images[32]);
    EXPECT_EQ(store->message(), ClipboardView::groupLimitMessage);
    EXPECT_EQ(view->imageSelection().size(), 32u);
    EXPECT_FALSE(view->imageSelection().count(images[32]));
    // A selected card is not carried into a full group either.
    view->setSelected(images[33]);
    view->toggleImageSelection(images[0]);
    EXPECT_EQ(view->imageSelection().size(), 31u);
    EXPECT_FALSE(view->imageSelection().count(images[33]));
    EXPECT_FALSE(selected());

    // Deleted clips (the ten newest images) leave the group at the next Ctrl-click.
    std::vector<Clip> kept(store->items().begin() + 10, store->items().end());
    store->commit(kept);
    store->flush();
    view->toggleImageSelection(images[0]);
    // images[1..31] less the eight deleted (24..31), plus images[0].
    EXPECT_EQ(view->imageSelection().size(), 24u);
    for (const Uuid& id : view->imageSelection())
        EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const Clip& c) { return c.id == id; }));

    // The accessibility action of an image card does the same as a Ctrl-click.
    ClipCard* newest = view->cardRow()->card(images[23]);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->groupActionName(), "Select " + QString::fromStdString(clip(images[23]).title()) + " for group drag");
    const bool before = view->imageSelection().count(images[23]) > 0;
    newest->toggleGroup();
    EXPECT_NE(view->imageSelection().count(images[23]) > 0, before);
}

TEST_F(ClipboardViewTest, EachCardsBodyIsADragSourceCarryingTheClipAndTheGroup) {
    const Uuid text = addText("drag me");
    const Uuid first = addImage(10, 8), second = addImage(12, 8), loose = addImage(14, 8);
    open();
    DragSourceView* textSource = view->cardRow()->card(text)->dragSource();
    DragSourceView* looseSource = view->cardRow()->card(loose)->dragSource();
    ASSERT_TRUE(textSource && looseSource);

    // Clicks on the body reach the card through its drag source; Ctrl-click groups images.
    QTest::mouseClick(textSource, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(selected(), text);
    QTest::mouseClick(view->cardRow()->card(first)->dragSource(), Qt::LeftButton, Qt::ControlModifier, QPoint(20, 20));
    view->toggleImageSelection(second);
    EXPECT_EQ(view->imageSelection(), (std::set<Uuid>{first, second}));

    // Every card's handle knows the group in store order (newest first); only text cards drop-paste
    // and only image cards select.
    const DragHandle& handle = looseSource->handle();
    ASSERT_EQ(handle.selectedItems.size(), 2u);
    EXPECT_EQ(handle.selectedItems[0].id, second);
    EXPECT_EQ(handle.selectedItems[1].id, first);
    EXPECT_EQ(handle.item->id, loose);
    EXPECT_TRUE(handle.selectMultiple && !handle.dropped);
    EXPECT_TRUE(!textSource->handle().selectMultiple && textSource->handle().dropped);
}

TEST_F(ClipboardViewTest, ClearAllAsksAndDeletesEverythingOnlyWhenConfirmed) {
    const Uuid pinned = addText("keep me?");
    store->togglePin(pinned);
    addImage();  // waits for both writes
    ASSERT_TRUE(store->thumbnail(store->items().front()));
    open(false);
    bool upWhileAsked = false;
    alerts.whileAsking = [&] { upWhileAsked = view->clearAlert() && controller->pinnedOpen(); };

    view->askClearAll();
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].title, QStringLiteral("Delete all clipboard history, including pins?"));
    EXPECT_EQ(alerts.asked[0].destructiveTitle, QStringLiteral("Delete all"));
    EXPECT_TRUE(upWhileAsked);
    EXPECT_FALSE(view->clearAlert());
    EXPECT_EQ(store->items().size(), 2u);

    // Confirmed while an image is still being stored: that image does not come back either.
    QImage pending(300, 200, QImage::Format_RGB32);
    pending.fill(Qt::magenta);
    bool finished = false;
    store->addImage(encodedImage(pending, "PNG"), "app", std::nullopt, {}, [&](std::optional<Clip>) { finished = true; });
    alerts.answer = true;
    view->askClearAll();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    store->flush();
    EXPECT_TRUE(store->items().empty());
    EXPECT_TRUE(store->thumbnails().empty());
    EXPECT_EQ(view->cardRow()->emptyMessage()->text(), QStringLiteral("Copy text or an image to get started."));
}

TEST_F(ClipboardViewTest, NewClipsCloseThePreviewOnlyWhileNoWorkspaceIsShown) {
    addText("alpha");
    open();
    view->setQuery(QStringLiteral("zzz"));
    auto model = controller->makeAIModel(clip(store->items().front().id), false);
    controller->showWorkspace(Workspace::imageAI(model));
    addText("beta");  // hidden by the search like everything else
    ASSERT_TRUE(controller->workspace().has_value());
    EXPECT_EQ(controller->workspace()->aiModel(), model);
    EXPECT_TRUE(controller->previewExpanded());

    controller->closeWorkspace(false);
    controller->setPreviewExpanded(true);
    addText("gamma");
    EXPECT_FALSE(controller->previewExpanded());
}

TEST_F(ClipboardViewTest, ThumbnailsArriveLaterAndBadImagesLeavePlaceholders) {
    // An image clip whose file vanished.
    const std::string missing(64, 'f');
    ASSERT_TRUE(store->insert(Clip(Clip::Kind::image, std::nullopt, missing + ".png", missing, 10, "app", clock.now())));
    store->flush();
    const Uuid gone = store->items().front().id;
    const Uuid wide = addImage(65536, 2, Qt::red);  // the longest side the store accepts
    const Uuid normal = addImage(800, 600);
    // Cards are made as clips arrive; their thumbnails are not made on the way.
    ClipCard* normalCard = view->cardRow()->card(normal);
    ASSERT_NE(normalCard, nullptr);
    EXPECT_TRUE(normalCard->thumbnailPending());
    EXPECT_FALSE(normalCard->showsThumbnail());
    open();
    ClipCard* wideCard = view->cardRow()->card(wide);
    ClipCard* goneCard = view->cardRow()->card(gone);
    ASSERT_TRUE(wideCard && goneCard);
    waitUntil([&] { return wideCard->showsThumbnail() && normalCard->showsThumbnail() && !goneCard->thumbnailPending(); });
    ASSERT_TRUE(wideCard->showsThumbnail());
    ASSERT_TRUE(normalCard->showsThumbnail());
    ASSERT_FALSE(goneCard->thumbnailPending());
    EXPECT_FALSE(goneCard->showsThumbnail());
    EXPECT_TRUE(goneCard->previewText().isEmpty());
    EXPECT_EQ(store->thumbnails().at(clip(wide).digest).size(), QSize(600, 1));

    // Work begun before clearing the history is dropped.
    const Uuid late = addImage(300, 300, Qt::blue);
    const Clip lateClip = clip(late);
    EXPECT_EQ(store->requestThumbnail(lateClip), ClipStore::ThumbnailState::pending);
    store->clearAll();
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(store->thumbnails().empty());
}

TEST_F(ClipboardViewTest, OCRButtonDecidesByShiftAtTheClickAndItsLabelFollowsShift) {
    const Uuid image = addImage();
    open(false);
    auto* ocr = find<OCRActionButton>("ocr-" + idText(image));
    ASSERT_NE(ocr, nullptr);
    EXPECT_EQ(ocr->text(), QStringLiteral("OCR"));
    // Shown without the keyboard, it polls; hidden, it stops.
    EXPECT_TRUE(ocr->polling());
    ocr->setShift(true);
    EXPECT_EQ(ocr->text(), QStringLiteral("OCR and translate"));
    ocr->setShift(false);

    QWindow* window = controller->panel()->windowHandle();
    QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier);
    ocr->click();
    ASSERT_TRUE(controller->translation());
    EXPECT_TRUE(controller->translation()->ocr);
    EXPECT_TRUE(controller->translation()->showsTranslation);
    EXPECT_EQ(controller->translation()->item.id, image);
    EXPECT_EQ(selected(), image);
    EXPECT_TRUE(controller->previewExpanded());
    // The click starts recognition of the clip's stored image.
    EXPECT_TRUE(controller->translation()->busy());
    EXPECT_EQ(ai.last().file.toLocalFile().toStdString(), (folder.path() / *clip(image).imageFile).string());
    QTest::keyRelease(window, Qt::Key_Shift, Qt::NoModifier);
    ocr->click();
    EXPECT_FALSE(controller->translation()->showsTranslation);

    controller->collapsePanel();
    EXPECT_FALSE(ocr->polling());
}

TEST_F(ClipboardViewTest, OCRKeepsTheEditorUnderneathAndAIFollowsTheKind) {
    const Uuid image = addImage();
    const Uuid text = addText("bonjour");
    open();
    auto session = editorSession();
    controller->showWorkspace(Workspace::editor(session));
    view->perform(ItemAction::ocr, clip(image), false);
    EXPECT_EQ(controller->parentEditor(), session);
    EXPECT_FALSE(controller->workspace());
    EXPECT_TRUE(controller->translation());

    controller->closeWorkspace(false);
    view->setSelected(std::nullopt);
    view->perform(ItemAction::ai, clip(image));
    ASSERT_TRUE(controller->workspace());
    EXPECT_EQ(controller->workspace()->kind(), Workspace::Kind::imageAI);
    EXPECT_FALSE(selected());
    controller->closeWorkspace(false);
    view->perform(ItemAction::ai, clip(text));
    EXPECT_EQ(selected(), text);
    ASSERT_TRUE(controller->translation());
    EXPECT_FALSE(controller->translation()->ocr);
}

}  // namespace
}  // namespace brevalto
