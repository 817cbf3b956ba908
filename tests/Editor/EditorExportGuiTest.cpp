// The editor's Export options, Composition, Resize and Color & contrast pages over a real view,
// session and document folder: saving with the page's options, the before/after GIF, arranging,
// expanding and resizing as undo steps, and sampling colours.
#include "Document/ScreenshotDocumentSession.h"
#include "Document/ScreenshotFilePromise.h"
#include "Editor/Canvas/ScreenshotCanvasView.h"
#include "Editor/Inspectors/ColorContrastPage.h"
#include "Editor/Inspectors/DecimalField.h"
#include "Editor/ScreenshotEditorController.h"
#include "Editor/View/EditorMoreMenu.h"
#include "Editor/View/EditorToolbar.h"
#include "Editor/View/ScreenshotEditorView.h"
#include "FakePasteboard.h"
#include "FileSizeLimit.h"
#include "ManualExecutor.h"
#include "Platform/Defaults.h"
#include "Platform/FileFailure.h"
#include "ScriptedOutputDialogs.h"
#include "TestFolder.h"
#include "TestImages.h"

#include <QBuffer>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace brevalto {
namespace {

namespace fs = std::filesystem;
using View = ScreenshotEditorView;

std::vector<QImage> frames(const QString& file) {
    QImageReader reader(file, "gif");
    std::vector<QImage> read;
    QImage frame;
    while (reader.read(&frame)) read.push_back(frame.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(reader.loopCount(), -1);  // forever
    return read;
}

class EditorExportTest : public ::testing::Test {
protected:
    // A 400 x 300 source: white, with "AKIA" key text in red at (40, 40) and a transparent strip
    // along the right edge.
    void openSource(QSize size = {400, 300}, double scale = 1) {
        fs::create_directories(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((folder / "run").string()));
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setPen(Qt::red);
            QFont font = painter.font();
            font.setPixelSize(24);
            painter.setFont(font);
            painter.drawText(QRect(40, 40, 300, 40), Qt::AlignLeft, QStringLiteral("AKIAIOSFODNN7EXAMPLE"));
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(size.width() - 20, 0, 20, size.height(), Qt::transparent);
        }
        std::ofstream(folder / "clip.png", std::ios::binary) << encodedImage(image, "PNG").toStdString();
        controller.setExecutor(executor);
        controller.open(folder / "clip.png", Uuid::random(), folder / "docs", scale);
        executor.runAll();
        view = std::make_unique<View>(controller.session(), controller, [] {});
        view->setDialogs(dialogs);
        view->resize(1100, 750);
        view->show();
        settle();
    }
    void SetUp() override { openSource(); }
    void settle() {
        executor.runAll();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ScreenshotDocumentSession& session() { return *controller.session(); }
    template <class T = QWidget>
    T* find(const QString& name) {
        T* found = view->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    void click(const QString& name) {
        QTest::mouseClick(find(name), Qt::LeftButton);
        settle();
    }
    void trigger(const QString& name) {
        view->toolbar()->moreMenu()->findChild<QAction*>(name)->trigger();
        settle();
    }
    void type(const QString& field, const QString& text) {
        auto* edit = find<DecimalField>(field);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    QString file(const char* name) { return QString::fromStdString((folder / name).string()); }
    void saveTo(const char* name) { dialogs.answer = QUrl::fromLocalFile(file(name)); }

    TestFolder folder;
    Defaults defaults;
    FakePasteboard board;
    ManualExecutor executor;
    ScriptedOutputDialogs dialogs;
    ScreenshotEditorController controller{board, defaults};
    std::unique_ptr<View> view;
};

TEST_F(EditorExportTest, SavingFollowsTheExportPageAndCancelLeavesEverythingAsItWas) {
    view.reset();
    openSource({2000, 1000}, 2);
    trigger("exportPanel");
    ASSERT_TRUE(find("exportPage"));
    // PNG at 1x: half the pixels, transparency kept.
    find<QCheckBox>("exportOneX")->click();
    saveTo("half.png");
    trigger("menuSaveAs");
    const QImage half(file("half.png"));
    EXPECT_EQ(half.size(), QSize(1000, 500));
    EXPECT_EQ(half.pixelColor(995, 10).alpha(), 0);

    // JPEG on a chosen background, at full size.
    find<QComboBox>("exportFormat")->setCurrentIndex(1);
    find<QCheckBox>("exportOneX")->click();
    click("jpegBackground");
    auto* dialog = view->window()->findChild<QColorDialog*>("jpegBackgroundDialog");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    dialog->setCurrentColor(QColor(0, 0, 255, 40));
    dialog->accept();
    saveTo("full.jpeg");
    trigger("menuSaveAs");
    QFile jpeg(file("full.jpeg"));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(jpeg.peek(3).startsWith("\xFF\xD8\xFF"));
    const QImage full(file("full.jpeg"));
    EXPECT_EQ(full.size(), QSize(2000, 1000));
    const QColor background = full.pixelColor(1990, 500);
    EXPECT_LT(background.red(), 30);
    EXPECT_GT(background.blue(), 220);
    EXPECT_EQ(dialogs.types.back(), ScreenshotOutput::ContentType::jpeg);

    // Cancelled: no message, no file, nothing copied.
    session().setStatus(QStringLiteral("before"));
    dialogs.answer.reset();
    trigger("copyFileURL");
    EXPECT_EQ(session().status(), QStringLiteral("before"));
    EXPECT_FALSE(board.content().data(PasteboardType::fileURL));
    // A file that cannot be written: its error, nothing copied.
    saveTo("missing/folder.jpeg");
    trigger("copyFileURL");
    EXPECT_NE(session().status(), QStringLiteral("before"));
    EXPECT_FALSE(board.content().data(PasteboardType::fileURL));
}

// A save the file system refuses gives its reason and the chosen file's name, never the hidden
// file written first (and left behind by nothing).
TEST_F(EditorExportTest, AFailedSaveNamesTheReasonAndTheChosenFile) {
    saveTo("shot.jpg.jpeg");
    {
        FileSizeLimit limit(16);
        trigger("menuSaveAs");
    }
    EXPECT_EQ(session().status(), "Not saved: " + QString::fromUtf8(std::strerror(EFBIG)) + " (shot.jpg.jpeg)");
    // The file a drag hands over, the same way.
    ScreenshotFilePromise promise(QByteArray(4096, 'p'), QStringLiteral("drag.png"), folder / "drags");
    try {
        FileSizeLimit limit(16);
        promise.file();
        ADD_FAILURE() << "the file was written";
    } catch (const FileError& e) {
        EXPECT_EQ(describeFailure(e), std::string(std::strerror(EFBIG)) + " (drag.png)");
    }
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_TRUE(entry.path().filename() == "clip.png" || entry.is_directory()) << entry.path();
}

// A redaction over the key stays in both frames; everything else shows the source first.
TEST_F(EditorExportTest, TheBeforeAfterGIFKeepsTheSecretCoversInItsFirstFrame) {
    const QRectF key(36, 36, 300, 40);
    session().addLayer(View::coverLayer(ScreenshotLayerKind::redact, key));
    ScreenshotLayer box = View::coverLayer(ScreenshotLayerKind::rectangle, QRectF(20, 150, 100, 80));
    box.style.filled = true;
    box.style.fill = {0, 0.8, 0, 1};
    session().addLayer(box);

    for (double seconds : {0.0, 45.0}) {
        view->state().gifDuration = seconds;
        saveTo("bounds.gif");
        trigger("beforeAfterGIF");
        EXPECT_EQ(session().status(), View::refusedStatus(View::Output::save, ScreenshotOutput::kGIFInputMessage))
            << seconds;
        EXPECT_FALSE(fs::exists(folder / "bounds.gif"));
    }
    view->state().gifDuration = 0.1;
    session().setStatus(QStringLiteral("before"));
    saveTo("pair.gif");
    trigger("beforeAfterGIF");
    EXPECT_EQ(session().status(), QStringLiteral("before"));  // no message after saving
    EXPECT_EQ(dialogs.types.back(), ScreenshotOutput::ContentType::gif);
    const std::vector<QImage> gif = frames(file("pair.gif"));
    ASSERT_EQ(gif.size(), 2u);
    for (const QImage& frame : gif) {
        EXPECT_EQ(frame.size(), QSize(400, 300));
        for (int x = 40; x < 330; x += 7)
            for (int y = 40; y < 74; y += 3) ASSERT_EQ(frame.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;
    }
    EXPECT_EQ(gif[0].pixelColor(70, 190), QColor(Qt::white));
    EXPECT_EQ(gif[1].pixelColor(70, 190).green(), 204);

    // Rasterized, the covers are pixels of the new image; moved 30 px right by growing the canvas,
    // the before frame still covers the key where the source now lies.
    view->attemptSession([](ScreenshotDocumentSession& s) { s.flatten(); });
    session().addLayer(View::coverLayer(ScreenshotLayerKind::arrow, QRectF(-30, 200, 60, 40)));
    trigger("expandCanvasToObjects");
    saveTo("rasterized.gif");
    trigger("beforeAfterGIF");
    const std::vector<QImage> flat = frames(file("rasterized.gif"));
    ASSERT_EQ(flat.size(), 2u);
    for (const QImage& frame : flat) {
        EXPECT_EQ(frame.size(), QSize(430, 300));
        for (int x = 70; x < 360; x += 7)
            for (int y = 40; y < 74; y += 3) ASSERT_EQ(frame.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;
    }
    EXPECT_EQ(flat[0].pixelColor(100, 190), QColor(Qt::white));  // the box is not part of the source
}

// Rasterized, the source is placed by the document: composed with a second image, arranged and
// grown, the GIF's two frames still have one size and the source lands under its own pixels.
TEST_F(EditorExportTest, ACroppedComposedRasterizedDocumentMakesAGIFOfTwoEqualFrames) {
    session().setSelectionRect(QRectF(20, 20, 360, 260));
    session().crop();
    view->attemptSession([](ScreenshotDocumentSession& s) { s.flatten(); });
    settle();
    QImage second(200, 120, QImage::Format_ARGB32);
    second.fill(Qt::blue);
    session().importImages({second}, false, 12, 0);
    view->setComposition(true, 10, 0.5);
    trigger("arrangeImageLayers");
    const ScreenshotDocument& arranged = session().document();
    EXPECT_EQ(arranged.canvas, QSizeF(360, 390));
    EXPECT_EQ(arranged.layers[1].frame, QRectF(80, 270, 200, 120));
    ScreenshotLayer arrow = View::coverLayer(ScreenshotLayerKind::arrow, QRectF(-30, 10, 60, 40));
    session().addLayer(arrow);
    trigger("expandCanvasToObjects");
    EXPECT_EQ(session().document().canvas, QSizeF(390, 390));

    saveTo("composed.gif");
    trigger("beforeAfterGIF");
    const std::vector<QImage> gif = frames(file("composed.gif"));
    ASSERT_EQ(gif.size(), 2u);
    EXPECT_EQ(gif[0].size(), QSize(390, 390));
    EXPECT_EQ(gif[1].size(), QSize(390, 390));
    // The key's red text sits at the same place in both frames.
    int same = 0;
    for (int x = 50; x < 350; ++x)
        for (int y = 20; y < 70; ++y) {
            const QColor a = gif[0].pixelColor(x, y), b = gif[1].pixelColor(x, y);
            if (a.red() > 200 && a.green() < 80 && b.red() > 200 && b.green() < 80) ++same;
        }
    EXPECT_GT(same, 100);
    // The imported image is not part of the source.
    EXPECT_EQ(gif[0].pixelColor(200, 330).alpha(), 0);
    EXPECT_GT(gif[1].pixelColor(200, 330).blue(), 240);
    EXPECT_LT(gif[1].pixelColor(200, 330).red(), 10);
}

TEST_F(EditorExportTest, CompositionAndResizeArePagesOfUndoSteps) {
    // The composition values reach the controller only when changed.
    controller.compositionSpacing = 30;
    trigger("compositionPanel");
    EXPECT_EQ(controller.compositionSpacing, 30);
    type("compositionSpacing", QStringLiteral("20"));
    find<QCheckBox>("stackVertically")->click();
    find<QComboBox>("compositionAlignment")->setCurrentIndex(2);
    EXPECT_EQ(controller.compositionSpacing, 20);
    EXPECT_TRUE(controller.verticalComposition);
    EXPECT_EQ(controller.compositionAlignment, 1);

    // Spacing out of bounds: the message, the document unchanged.
    const ScreenshotDocument before = session().document();
    type("compositionSpacing", QStringLiteral("2000.5"));
    click("arrangeImageLayers");
    EXPECT_EQ(session().status(), QStringLiteral("Spacing must be 0-2000 px."));
    EXPECT_EQ(session().document(), before);

    // Arranging is one undo step that brings back frames, canvas and crop.
    session().setSelectionRect(QRectF(10, 10, 100, 100));
    session().crop();
    QImage second(100, 50, QImage::Format_ARGB32);
    second.fill(Qt::blue);
    session().importImages({second}, false, 12, 0);
    const ScreenshotDocument composed = session().document();
    type("compositionSpacing", QStringLiteral("0"));
    click("arrangeImageLayers");
    EXPECT_EQ(session().document().canvas, QSizeF(400, 350));
    session().undo();
    EXPECT_EQ(session().document().canvas, composed.canvas);
    EXPECT_EQ(session().document().crop, composed.crop);
    EXPECT_EQ(session().document().layers[1].frame, composed.layers[1].frame);

    // Resize: the aspect follows the last edited side; percent halves; bad sizes are refused.
    view->setPanel(EditorPanel::resize);
    settle();
    session().resize(1600, 900);
    type("resizeHeight", QStringLiteral("450"));
    click("applyDimensions");
    EXPECT_EQ(session().document().canvas, QSizeF(800, 450));
    type("resizeWidth", QStringLiteral("500"));
    click("applyDimensions");
    EXPECT_EQ(session().document().canvas, QSizeF(500, 281));
    type("resizePercent", QStringLiteral("50"));
    click("applyPercent");
    EXPECT_EQ(session().document().canvas, QSizeF(250, 141));
    EXPECT_EQ(view->sizeText(), QStringLiteral("250\u00D7141 px"));
    const ScreenshotDocument resized = session().document();
    for (const char* percent : {"0", "100000"}) {
        session().setStatus({});
        type("resizePercent", QString::fromUtf8(percent));
        click("applyPercent");
        EXPECT_FALSE(session().status().isEmpty()) << percent;
        EXPECT_EQ(session().document(), resized) << percent;
    }
}

TEST_F(EditorExportTest, TheColorPageSamplesTextAndBackgroundAndShowsTheirContrast) {
    trigger("colorPanel");
    auto* lines = find<QLabel>("colorLines");
    EXPECT_EQ(lines->text(), QString::fromUtf8("#000000 \u00B7 RGB 0 0 0\nHSL 0.0\u00B0 0.0% 0.0%\n"
                                               "OKLCH 0.00000 0.00000 0.00\u00B0\nWCAG 2 contrast 21.00:1"));
    // The key's text under a selection: the text estimate is red, the background white.
    session().setSelectionRect(QRectF(40, 40, 250, 30));
    find<QComboBox>("sampleMode")->setCurrentIndex(1);
    click("sampleTextColor");
    const ScreenshotColor::RGBA text = view->state().foreground;
    EXPECT_GT(text.red, 0.9);
    EXPECT_LT(text.green, 0.85);  // the letters with their antialiased rims, not the white around
    EXPECT_NEAR(text.green, text.blue, 0.05);
    find<QComboBox>("sampleMode")->setCurrentIndex(0);
    session().setSelectionRect(QRectF(0, 200, 10, 10));
    click("sampleBackground");
    EXPECT_EQ(view->state().background, (ScreenshotColor::RGBA{1, 1, 1, 1}));
    EXPECT_TRUE(lines->text().startsWith(QStringLiteral("#FF")));
    EXPECT_TRUE(lines->text().endsWith(QStringLiteral(":1")));

    // The transparent strip has nothing to sample: the message, both colours kept.
    const auto fg = view->state().foreground, bg = view->state().background;
    session().setSelectionRect(QRectF(385, 10, 10, 10));
    click("sampleTextColor");
    click("sampleBackground");
    EXPECT_EQ(session().status(), QStringLiteral("Select an area in the image to sample its color."));
    EXPECT_EQ(view->state().foreground, fg);
    EXPECT_EQ(view->state().background, bg);

    UrlOpener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opener, "open");
    emit find<QLabel>("apcaLicense")->linkActivated(ColorContrastPage::apcaLicense.toString());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("https://github.com/Myndex/apca-w3/blob/master/LICENSE.md")));
}

}  // namespace
}  // namespace brevalto
