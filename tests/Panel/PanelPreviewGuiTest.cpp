// The panel's preview of the shown clip: its title and body, masked and revealed texts, long texts, and
// copies made from it.
#include "PanelFrameFixture.h"

namespace brevalto {
namespace {

TEST_F(PanelFrameTest, ShownClipTitleAndBodyFollowTheModelOfTheShownClip) {
    Clip text(Clip::Kind::text, SharedText("hello"), std::nullopt, "t", 5, "app");
    Clip image(Clip::Kind::image, std::nullopt, std::string("i.png"), "i", 9, "app");
    Clip loose(Clip::Kind::text, SharedText("only in the model"), std::nullopt, "ai-preview", 17, "app");
    const std::vector<Clip> items{text, image};
    const AIActionModel ofText(text, false, defaults, ai);
    const AIActionModel ofLoose(loose, false, defaults, ai);

    // No model, or a model of a stored clip: the current clip; a model-only clip wins.
    EXPECT_EQ(PreviewPane::shownClip(nullptr, items, image)->id, image.id);
    EXPECT_FALSE(PreviewPane::shownClip(nullptr, items, std::nullopt));
    EXPECT_EQ(PreviewPane::shownClip(&ofText, items, image)->id, image.id);
    EXPECT_EQ(PreviewPane::shownClip(&ofLoose, items, image)->id, loose.id);
    EXPECT_EQ(PreviewPane::shownClip(&ofLoose, items, std::nullopt)->id, loose.id);

    using Body = PreviewPane::Body;
    struct Row {
        const Clip* shown;
        const Clip* modelItem;  // null: no model
        bool ocr;
        bool thumbnail;
        QString title;
        Body body;
    };
    const Row rows[] = {
        {&image, &image, true, true, "Text in image (on-device OCR)", Body::ocr},
        {&text, &text, false, false, "Translation", Body::translation},
        {&image, &image, false, true, "Translation", Body::image},
        {&image, &image, false, false, "Translation", Body::translation},
        {&image, nullptr, false, true, "Image preview", Body::image},
        {&image, nullptr, false, false, "Image preview", Body::text},
        {&text, nullptr, false, false, "Text preview", Body::text},
        {&text, &image, true, false, "Text preview", Body::text},  // the model of another clip
    };
    for (const Row& row : rows) {
        const AIActionModel rowModel(row.modelItem ? *row.modelItem : text, row.ocr, defaults, ai);
        const AIActionModel* own = PreviewPane::clipModel(row.modelItem ? &rowModel : nullptr, *row.shown);
        EXPECT_EQ(PreviewPane::title(*row.shown, own), row.title) << row.title.toStdString();
        EXPECT_EQ(PreviewPane::body(*row.shown, own, row.thumbnail), row.body) << row.title.toStdString();
    }
}

TEST_F(PanelFrameTest, RevealingOneClipKeepsEveryOtherMasked) {
    addText("plain words");
    addText("token sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789");
    const Uuid a = store->items().front().id;
    addText("mail someone@example.com please");
    const Uuid b = store->items().front().id;
    auto* reveal = find<QToolButton>(QStringLiteral("revealSecrets"));
    auto* body = find<QPlainTextEdit>(QStringLiteral("previewText"));
    auto shows = [&](const std::string& fragment) { return body->toPlainText().contains(QString::fromStdString(fragment)); };

    view->setSelected(a);
    EXPECT_FALSE(reveal->isHidden());
    EXPECT_EQ(reveal->text(), QStringLiteral("Show secrets"));
    EXPECT_FALSE(shows("sk-ant"));
    reveal->click();
    EXPECT_EQ(view->revealed(), a);
    EXPECT_EQ(reveal->text(), QStringLiteral("Hide secrets"));
    EXPECT_TRUE(shows("sk-ant-api03"));

    view->setSelected(b);
    EXPECT_EQ(reveal->text(), QStringLiteral("Show secrets"));
    EXPECT_FALSE(shows("someone@example.com"));
    reveal->click();
    EXPECT_TRUE(shows("someone@example.com"));
    view->setSelected(a);
    EXPECT_FALSE(shows("sk-ant"));

    // A clip without secrets has no control and shows its text unchanged.
    view->setSelected(store->items().back().id);
    EXPECT_TRUE(reveal->isHidden());
    EXPECT_EQ(body->toPlainText(), QStringLiteral("plain words"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("previewTitle"))->text(), QStringLiteral("Text preview"));
}

// A long text opens with a prefix and grows as the reader scrolls to its end, masked across every
// step; its secrets control comes once the whole text has been searched off the GUI thread.
TEST_F(PanelFrameTest, ALongTextPreviewGrowsAsItIsScrolled) {
    std::string text;
    for (int line = 0; text.size() < 400'000; ++line) text += "line " + std::to_string(line) + " of plain words\n";
    const std::string secret = "sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789";
    text += "at the very end " + secret + "\n";
    addText(text);
    view->setSelected(store->items().front().id);
    auto* body = find<QPlainTextEdit>(QStringLiteral("previewText"));
    auto* reveal = find<QToolButton>(QStringLiteral("revealSecrets"));
    const qsizetype first = body->toPlainText().size();
    EXPECT_GT(first, 1000);
    EXPECT_LT(first, 100'000) << "only a prefix at first";
    EXPECT_TRUE(QString::fromStdString(text).startsWith(body->toPlainText()));
    ASSERT_TRUE(waitUntil([&] { return !reveal->isHidden(); })) << "the secret at the end is found";

    // Scrolling to the end again and again reaches the end of the text, masked.
    for (int step = 0; step < 100 && !body->toPlainText().contains(QStringLiteral("at the very end")); ++step) {
        body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    const QString shown = body->toPlainText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("at the very end \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\n")));
    EXPECT_EQ(shown.size(), QString::fromStdString(SecretScanner::masked(text)).size());

    // Revealed, it starts again from a prefix in clear.
    reveal->click();
    EXPECT_LT(body->toPlainText().size(), 100'000);
    for (int step = 0; step < 100 && body->toPlainText().size() < qsizetype(text.size()); ++step) {
        body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(body->toPlainText(), QString::fromStdString(text));
}

// Copies made while the panel is closed leave only the cards near the start of the row; the
// others are made when the open row is scrolled to them.
TEST_F(PanelFrameTest, CopiesWithThePanelClosedHoldNoCardsFarFromView) {
    controller->collapsePanel();
    for (int i = 0; i < 60; ++i) addText("copy " + std::to_string(i));
    QCoreApplication::processEvents();
    EXPECT_LE(view->cardRow()->cards().size(), 12u);

    controller->expandPanel(true);
    ASSERT_TRUE(waitUntil([&] { return view->cardRow()->isVisible(); }));
    QScrollBar* bar = view->cardRow()->horizontalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_NE(view->cardRow()->card(store->items().back().id), nullptr);
    EXPECT_EQ(view->cardRow()->card(store->items().back().id)->clip().text, std::optional<std::string>("copy 0"));
}

TEST(PreviewTextTest, JoinLinesAcrossBreaksAndSpacing) {
    struct Case {
        QString text;
        QString joined;
    };
    const Case cases[] = {
        {"a\n\n  b  \r\nc", "a b c"},
        {"  one line\t ", "one line"},
        {"x\ry\u2028z\u2029w\u0085v\u000Bu", "x y z w v u"},
        {"\u00A0wide\u3000\n\t\n", "wide"},          // Unicode spaces trimmed, blank lines dropped
        {"keep  inner   spaces\nnext", "keep  inner   spaces next"},
        {"", ""},
        {"\n \r\n\t", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(joinLines(c.text), c.joined) << c.text.toStdString();
    // A large recognised text joins without trouble.
    EXPECT_EQ(joinLines(QString(100000, QLatin1Char('x'))).size(), 100000);
}

TEST(PreviewTextTest, OCRLanguageNamesFallBackToTheCode) {
    EXPECT_EQ(ocrLanguageName(QStringLiteral("qq-unknown")), QStringLiteral("qq-unknown"));
    EXPECT_FALSE(ocrLanguageName(QStringLiteral("de")).isEmpty());
    EXPECT_NE(ocrLanguageName(QStringLiteral("de")), QStringLiteral("de"));
}

TEST_F(PanelFrameTest, CopiesFromAPreviewCarryTheirSourceAndNeverEnterTheHistory) {
    addText("stored");
    const struct {
        QString text;
        std::string source;
        std::string digest;
    } copies[] = {
        {"recognised", "Local OCR", ocrPreviewDigest},
        {"javascript:alert(1)\u0007", "Local QR", ocrPreviewDigest},
        {"traduit", "Claude", aiPreviewDigest},
    };
    for (const auto& copy : copies) {
        copyTextAsClip(copy.text, copy.source, *monitor, copy.digest);
        const PasteboardItem& content = board.content();
        EXPECT_EQ(QString::fromUtf8(content.data(PasteboardType::string).value_or(QByteArray())), copy.text);
        EXPECT_EQ(content.data(PasteboardType::source).value_or(QByteArray()).toStdString(), copy.source);
        EXPECT_EQ(content.data(PasteboardType::restored).value_or(QByteArray()), QByteArray("1"));
        monitor->poll();
        board.deliver();
        board.deliver();
        store->flush();
        ASSERT_EQ(store->items().size(), 1u);
        EXPECT_EQ(store->message(), ClipboardMonitor::copiedMessage);
    }
}

// Under the panel's style sheet a widget takes no palette from its parent: the editor's sheet, its
// pages and popups, and the panel's tooltips must still read light on dark.

}  // namespace
}  // namespace brevalto
