#include "AI/AIActionModel.h"
#include "Clipboard/ClipStore.h"
#include "ClipCore/SecretScanner.h"
#include "Errors/AIError.h"
#include "Panel/ClipList.h"
#include "Panel/NotchPanel.h"
#include "Panel/OCRPreview.h"
#include "Panel/PreviewText.h"
#include "Panel/TranslationPreview.h"
#include "Platform/Hashing.h"

#include "DrawnContrast.h"
#include "MisreadKeys.h"
#include "PanelFixture.h"
#include "TestImages.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>

namespace brevalto {
namespace {

// The OCR and translation previews in the panel's preview pane, driven through a manual backend.
class AIPreviewTest : public PanelFixture {
public:
    void SetUp() override {
        PanelFixture::SetUp();
        controller->setAIActions(&ai);
    }
    template <class T = QWidget>
    T* find(const QString& name) const {
        T* found = controller->panel()->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QString shown(const QString& name) const { return find<QPlainTextEdit>(name)->toPlainText(); }
    bool enabled(const QString& name) const { return find<QToolButton>(name)->isEnabled(); }
    std::string pasted() const {
        return board.content().data(PasteboardType::string).value_or(QByteArray()).toStdString();
    }
    std::string pastedSource() const {
        return board.content().data(PasteboardType::source).value_or(QByteArray()).toStdString();
    }
    Clip addImage() {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QByteArray png = encodedImage(image, "PNG");
        const std::string digest = hexDigest(std::string_view(png.constData(), std::size_t(png.size())));
        auto stored = store->insert(Clip(Clip::Kind::image, std::nullopt, digest + ".png", digest, png.size(), "app"), png);
        store->flush();
        return *stored;
    }
    Clip addText(const std::string& text) {
        clock.advance(1);
        store->addText(text, "org.example.Editor");
        store->flush();
        return store->items().front();
    }
    static OCRResult recognised(const QString& text, QStringList qr = {}) {
        OCRResult result;
        result.text = text;
        result.qrPayloads = std::move(qr);
        return result;
    }
};

TEST_F(AIPreviewTest, RecognisedTextIsJoinedCopiedTranslatedAndEditedBackToNoTranslation) {
    view->perform(ItemAction::ocr, addImage());
    EXPECT_EQ(find<QLabel>("previewTitle")->text(), "Text in image (on-device OCR)");
    EXPECT_FALSE(find("ocrProgress")->isHidden());
    for (const char* name : {"joinLines", "copyOCRText", "replaceInImage", "translateOCR"}) EXPECT_FALSE(enabled(name)) << name;
    EXPECT_TRUE(find("ocrSecrets")->isHidden());

    // Another recognition language recognises again at once; the first run's late result is dropped.
    ai.honourCancel = false;
    ManualAIBackend::Job& first = ai.last();
    auto* language = find<QComboBox>("ocrLanguage");
    EXPECT_EQ(language->currentText(), "Auto");
    language->activated(language->findData("ja-JP"));
    EXPECT_EQ(ai.last().language, "ja-JP");
    first.finish(recognised("stale"));
    EXPECT_EQ(shown("ocrText"), "");

    // Payloads are shown as one line of text, copied as they are, never opened.
    const QString script = QStringLiteral("javascript:alert(1)");
    const QString controls = QStringLiteral("a&b\u0007\n\u202Ec");
    ai.last().finish(recognised("Hello\n  world \n\n", {script, controls}));
    EXPECT_EQ(shown("ocrText"), "Hello\n  world \n\n");
    EXPECT_EQ(find<QLabel>("ocrStatus")->text(), "On-device OCR finished. You can edit the text before translating.");
    const auto rows = controller->panel()->findChildren<QToolButton*>("qrPayload");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->text(), "QR: " + script);
    EXPECT_EQ(rows[1]->text(), QStringLiteral("QR: a&&b\uFFFD\uFFFD\uFFFDc"));
    rows[1]->click();
    EXPECT_EQ(QString::fromStdString(pasted()), controls);
    EXPECT_EQ(pastedSource(), "Local QR");

    find<QToolButton>("joinLines")->click();
    EXPECT_EQ(shown("ocrText"), "Hello world");
    find<QToolButton>("copyOCRText")->click();
    EXPECT_EQ(pasted(), "Hello world");
    EXPECT_EQ(pastedSource(), "Local OCR");

    find<QToolButton>("translateOCR")->click();
    EXPECT_FALSE(find("ocrTranslation")->isHidden());
    EXPECT_TRUE(find("translateOCR")->isHidden());
    EXPECT_EQ(shown("ocrTranslationText"), "Translating...");
    EXPECT_FALSE(find("ocrTranslationProgress")->isHidden());
    ai.last().reply("Bonjour le monde");
    EXPECT_EQ(shown("ocrTranslationText"), "Bonjour le monde");
    find<QToolButton>("copyOCRTranslation")->click();
    EXPECT_EQ(pasted(), "Bonjour le monde");
    EXPECT_EQ(pastedSource(), "Claude");

    // Typing makes the translation stale; hiding keeps the result.
    find<QPlainTextEdit>("ocrText")->moveCursor(QTextCursor::End);
    find<QPlainTextEdit>("ocrText")->insertPlainText("!");
    EXPECT_EQ(controller->translation()->ocrText(), "Hello world!");
    EXPECT_EQ(shown("ocrTranslationText"), "No translation yet.");
    EXPECT_FALSE(enabled("copyOCRTranslation"));
    find<QToolButton>("translateAgain")->click();
    ai.last().reply("Salut");
    find<QToolButton>("hideTranslation")->click();
    EXPECT_TRUE(find("ocrTranslation")->isHidden());
    EXPECT_EQ(controller->translation()->result(), "Salut");
    EXPECT_EQ(store->items().size(), 1u);  // copies never enter the history
}

TEST_F(AIPreviewTest, MaskedTextIsReadOnlyUntilRevealedAndCopiesInClear) {
    view->perform(ItemAction::ocr, addImage());
    const std::string secret = "key sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789";
    ai.last().finish(recognised(QString::fromStdString(secret + "\nline")));
    auto* text = find<QPlainTextEdit>("ocrText");
    auto* control = find<QToolButton>("ocrSecrets");
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_FALSE(text->toPlainText().contains("sk-ant"));
    EXPECT_EQ(control->text(), "Show secrets");
    find<QToolButton>("copyOCRText")->click();
    EXPECT_EQ(pasted(), secret + "\nline");

    // Joining while masked keeps a translation in place.
    find<QToolButton>("translateOCR")->click();
    EXPECT_EQ(ai.last().content.front()["text"].get<std::string>(), "key " + std::string(SecretScanner::bullets) + "\nline");
    ai.last().reply("traduit");
    find<QToolButton>("joinLines")->click();
    EXPECT_EQ(shown("ocrTranslationText"), "traduit");

    control->click();
    EXPECT_FALSE(text->isReadOnly());
    EXPECT_EQ(text->toPlainText().toStdString(), secret + " line");
    EXPECT_EQ(control->text(), "Hide secrets");
}

// Keys the picture's reading got wrong, which typed text's rules would leave in clear: the preview
// masks them, shows and reads out the masked text, and translates it masked.
TEST_F(AIPreviewTest, KeysMisreadFromAPictureAreMaskedShownAndTranslatedMasked) {
    for (const MisreadKey& key : misreadKeys()) {
        SCOPED_TRACE(key.name);
        const QString masked = QString::fromStdString(std::string(SecretScanner::bullets) + "\n" + key.lines.back());
        view->perform(ItemAction::ocr, addImage());
        ai.last().finish(recognised(QString::fromStdString(key.text())));
        auto* text = find<QPlainTextEdit>("ocrText");
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(text->toPlainText(), masked);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(text)->text(QAccessible::Value), masked);
        EXPECT_FALSE(find("ocrSecrets")->isHidden());
        find<QToolButton>("translateOCR")->click();
        EXPECT_EQ(QString::fromStdString(ai.last().content.front()["text"].get<std::string>()), masked);
        ai.last().reply("traduit");
    }
}

TEST_F(AIPreviewTest, OversizedTextsFailuresAndAClosedModelShowTheirTextWithoutCrashing) {
    view->perform(ItemAction::ocr, addImage());
    ai.last().finish(recognised(QString(100000, QLatin1Char('x'))));
    EXPECT_EQ(shown("ocrText").size(), 100000);
    const std::size_t jobs = ai.jobs.size();
    find<QToolButton>("translateOCR")->click();
    EXPECT_EQ(ai.jobs.size(), jobs);
    auto* status = find<QLabel>("ocrStatus");
    EXPECT_EQ(status->text(), "Maximum 20,000 characters per request.");
    EXPECT_TRUE(status->property("failed").toBool());
    EXPECT_EQ(shown("ocrTranslationText"), "No translation yet.");

    // A failing replace step reports its message; a replace that closes the model mid-click
    // (the region translator replaces the preview) leaves nothing behind.
    const auto model = controller->translation();
    const auto replace = model->replaceText;
    model->replaceText = [] { throw AIError("<b>Image not found.</b>"); };
    find<QToolButton>("replaceInImage")->click();
    EXPECT_EQ(status->text(), "<b>Image not found.</b>");
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    model->replaceText = replace;
    find<QToolButton>("replaceInImage")->click();
    EXPECT_EQ(controller->workspace()->kind(), PanelController::Workspace::Kind::regions);
    EXPECT_EQ(find<OCRPreview>("ocrPreview")->model(), nullptr);
    EXPECT_EQ(shown("ocrText"), "");
}

TEST_F(AIPreviewTest, TranslationOfATextClipFollowsTargetPicksFailuresAndDeletion) {
    ai.detector.fallback = LanguageGuess{"en", 0.99};
    addText("another clip");
    const Clip clip = addText("Good morning");
    view->perform(ItemAction::ai, clip);
    EXPECT_EQ(find<QLabel>("previewTitle")->text(), "Translation");
    EXPECT_EQ(find<QLabel>("translationSource")->text(), "English ->");
    EXPECT_EQ(shown("translationText"), "Translating...");
    EXPECT_FALSE(find("translationProgress")->isHidden());
    EXPECT_FALSE(enabled("copyTranslation"));
    ai.last().reply("Guten Morgen");
    EXPECT_EQ(shown("translationText"), "Guten Morgen");
    find<QToolButton>("copyTranslation")->click();
    EXPECT_EQ(pasted(), "Guten Morgen");
    EXPECT_EQ(pastedSource(), "Claude");

    // A new target translates at once and is remembered; the older run's late reply is dropped.
    ai.honourCancel = false;
    auto* target = find<QComboBox>("translationTarget");
    ManualAIBackend::Job& first = ai.last();
    target->activated(target->findData("fr"));
    EXPECT_EQ(defaults.string("translation.target.en"), "fr");
    EXPECT_NE(ai.last().system.find("into Fran\u00E7ais."), std::string::npos);
    EXPECT_EQ(shown("translationText"), "Translating...");
    EXPECT_FALSE(enabled("copyTranslation"));
    first.reply("stale");
    EXPECT_EQ(shown("translationText"), "Translating...");
    ai.last().fail(AIError("Claude HTTP 400. Check the model ID or content size."));
    EXPECT_EQ(shown("translationText"), "Claude HTTP 400. Check the model ID or content size.");
    EXPECT_TRUE(find("translationText")->property("failed").toBool());

    // The clip deleted while its translation runs: the model's own clip stays shown.
    target->activated(target->findData("de"));
    view->perform(ItemAction::delete_, clip);
    store->flush();
    ASSERT_EQ(store->items().size(), 1u);
    ai.last().reply("<a href=\"javascript:x\">Guten</a>");
    EXPECT_EQ(shown("translationText"), "<a href=\"javascript:x\">Guten</a>");
    EXPECT_FALSE(find("translationText")->property("failed").toBool());

    // Another clip's OCR replaces the translation: nothing of it stays in the translation view.
    view->perform(ItemAction::ocr, addImage());
    EXPECT_EQ(find<TranslationPreview>("translationPreview")->model(), nullptr);
    EXPECT_EQ(shown("translationText"), "");
}

// What a screen reader reads: each field and picker of both previews by its own name (a picker's
// choice as its value, never as its name), and a failed translation as a status line of its own,
// in the text field's place.
TEST_F(AIPreviewTest, FieldsAndPickersAreReadByTheirNamesAndATranslationErrorAsAStatus) {
    const auto read = [&](const QString& name, QAccessible::Text kind = QAccessible::Name) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(find(name));
        return node ? node->text(kind) : QStringLiteral("<none>");
    };
    ai.detector.fallback = LanguageGuess{"en", 0.99};
    view->perform(ItemAction::ai, addText("Good morning"));
    EXPECT_EQ(read("translationTarget"), "Translate to");
    EXPECT_EQ(read("translationText"), "Translation");
    ai.last().fail(AIError("Claude HTTP 400. Check the model ID or content size."));
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(find<QLabel>("translationError"));
    EXPECT_EQ(status->role(), QAccessible::StaticText);
    EXPECT_EQ(status->text(QAccessible::Name), "Claude HTTP 400. Check the model ID or content size.");
    EXPECT_FALSE(find("translationError")->isHidden());
    EXPECT_TRUE(find("translationText")->isHidden()) << "the error shows once";
    find<QComboBox>("translationTarget")->activated(find<QComboBox>("translationTarget")->findData("de"));
    EXPECT_TRUE(find("translationError")->isHidden()) << "translating again";
    EXPECT_FALSE(find("translationText")->isHidden());

    view->perform(ItemAction::ocr, addImage());
    ai.last().finish(recognised("Hello world"));
    find<QComboBox>("ocrLanguage")->setCurrentIndex(find<QComboBox>("ocrLanguage")->findData("ja-JP"));
    find<QToolButton>("translateOCR")->click();
    auto* target = find<QComboBox>("ocrTarget");
    target->activated(target->findData("ja"));
    ai.last().reply("Konnichiwa");
    const std::pair<const char*, const char*> ocrPane[] = {{"ocrLanguage", "OCR language"},
                                                          {"ocrTarget", "Translate to"},
                                                          {"ocrText", "Recognized text"},
                                                          {"ocrTranslationText", "Translation"}};
    for (const auto& [object, name] : ocrPane) EXPECT_EQ(read(object), name) << object;
    EXPECT_EQ(read("ocrTarget", QAccessible::Value), "\u65E5\u672C\u8A9E");
    EXPECT_EQ(read("ocrText", QAccessible::Value), "Hello world");
}

// In the panel at its narrowest (the list's width), with the translation column open beside a
// text that holds a secret, no control of the OCR preview is cut short and its status line shows
// its whole sentence; the region translator it opens draws its buttons and fields dark, like the
// panel, with legible texts.
TEST_F(AIPreviewTest, ControlsFitTheirTextsAndAreLegibleOnThePanel) {
    view->perform(ItemAction::ocr, addImage());
    ai.last().finish(recognised("Send the upload folder to ops@example.com"));
    find<QToolButton>("translateOCR")->click();
    ai.last().reply("Envoyez le dossier");
    QWidget* panel = controller->panel();
    ASSERT_EQ(panel->width(), 740);
    ASSERT_FALSE(find("ocrSecrets")->isHidden());
    EXPECT_GE(expectFittedAndLegible(panel, find("ocrPreview")), 5);
    auto* status = find<QLabel>("ocrStatus");
    const QString notice = QStringLiteral("On-device OCR finished. You can edit the text before translating.");
    ASSERT_EQ(status->text(), notice);
    const int flags = int(status->alignment()) | (status->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect needed = status->fontMetrics().boundingRect(status->contentsRect(), flags, notice);
    EXPECT_TRUE(status->contentsRect().contains(needed)) << "needs " << needed.width() << "x" << needed.height()
                                                         << ", has " << status->width() << "x" << status->height();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name), notice);

    find<QToolButton>("replaceInImage")->click();
    OCRResult found = recognised("Open settings");
    found.regions = {{QStringLiteral("Open settings"), QRectF(0.1, 0.1, 0.8, 0.3), 0.9f}};
    ai.last().finish(found);
    EXPECT_GE(expectFittedAndLegible(panel, find("translatedImageView")), 5);
}

}  // namespace
}  // namespace brevalto
