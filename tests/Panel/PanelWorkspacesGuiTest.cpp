// The panel's workspaces: one editor on the stack, each workspace's close action run once, the translation
// preview, and the models a closing workspace cancels.
#include "PanelControllerFixture.h"

namespace brevalto {
namespace {

TEST_F(PanelControllerTest, WorkspaceStackKeepsOneEditor) {
    auto first = session();
    auto second = session();
    controller->showWorkspace(Workspace::editor(first));
    controller->showWorkspace(Workspace::imageAI(aiModel()));
    controller->showWorkspace(Workspace::imageAI(aiModel()));
    EXPECT_EQ(controller->parentEditor(), first);
    controller->showWorkspace(Workspace::regions(regionsModel()));
    EXPECT_EQ(controller->parentEditor(), first);

    // A new editor keeps nothing underneath; the dropped editor finishes its editing.
    TaskHandle ocr(std::make_shared<std::stop_source>());
    workflow->editor()->setOCRTask(ocr);
    controller->showWorkspace(Workspace::editor(second));
    EXPECT_EQ(controller->parentEditor(), nullptr);
    EXPECT_TRUE(ocr.isCancelled());
    EXPECT_EQ(controller->workspace()->session(), second);

    // Closing the preview with an editor underneath returns to that editor.
    controller->showWorkspace(Workspace::imageAI(aiModel()));
    controller->setPreviewExpanded(false);
    EXPECT_EQ(controller->workspace()->kind(), Workspace::Kind::editor);
    EXPECT_EQ(controller->workspace()->session(), second);
    EXPECT_TRUE(controller->previewExpanded());
    EXPECT_TRUE(controller->pinnedOpen());

    // Without the workflow, dropping the editor still works.
    workflow->editor()->setOCRTask(TaskHandle(std::make_shared<std::stop_source>()));
    controller->setScreenshots(nullptr);
    controller->closeWorkspace(false);
    EXPECT_FALSE(controller->workspace().has_value());
    EXPECT_FALSE(workflow->editor()->ocrTask().isCancelled());

    // The reference is weak: a workflow that is gone is never reached.
    controller->setScreenshots(workflow.get());
    controller->showWorkspace(Workspace::editor(session()));
    workflow.reset();
    EXPECT_EQ(controller->screenshots(), nullptr);
    controller->closeWorkspace(false);
    EXPECT_FALSE(controller->workspace().has_value());
}

TEST_F(PanelControllerTest, OnCloseRunsOnceHoweverTheWorkspaceCloses) {
    struct Case {
        const char* name;
        std::function<void(PanelController&)> close;
    } cases[] = {
        {"escape", [](PanelController& c) { c.handleEscape(); }},
        {"collapse", [](PanelController& c) { c.collapsePanel(); }},
        {"replacement", [this](PanelController& c) { c.showWorkspace(Workspace::imageAI(aiModel())); }},
        {"preview closed", [](PanelController& c) { c.setPreviewExpanded(false); }},
        {"sleep", [](PanelController& c) { c.sleeping(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        int runs = 0;
        controller->showWorkspace(Workspace::imageAI(aiModel()), [&] { ++runs; });
        c.close(*controller);
        EXPECT_EQ(runs, 1);
        controller->collapsePanel();
        controller->closeWorkspace(false);
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(PanelControllerTest, ShowTranslationOpensThePreviewPinnedAndStartsTheRequest) {
    controller->setAIActions(&backend);
    controller->expandPanel(false);
    ASSERT_FALSE(controller->pinnedOpen());
    const Clip first(Clip::Kind::text, SharedText("token ghp_" + std::string(36, 'a')), std::nullopt, "d", 40, "t");
    controller->showTranslation(first);
    auto model = controller->translation();
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->ocr);
    EXPECT_TRUE(controller->previewExpanded());
    EXPECT_TRUE(controller->pinnedOpen());
    EXPECT_TRUE(model->busy());
    ASSERT_EQ(backend.jobs.size(), 1u);
    EXPECT_EQ(backend.last().content.at(0).at("text"), SecretScanner::masked(first.text->str()));

    // A second translation cancels the first, whose late reply is dropped.
    controller->showTranslation(Clip(Clip::Kind::text, SharedText("hello"), std::nullopt, "e", 5, "t"));
    EXPECT_FALSE(model->busy());
    backend.jobs.front()->reply("stale");
    EXPECT_TRUE(model->result().isEmpty());
    backend.last().reply("こんにちは");
    EXPECT_EQ(controller->translation()->result(), QStringLiteral("こんにちは"));

    // The region translator needs the model and an image file.
    EXPECT_THROW(controller->showRegionTranslator(first, controller->translation()), AIError);
    const Clip image(Clip::Kind::image, std::nullopt, std::string("a.png"), "i", 5, "t");
    EXPECT_THROW(controller->showRegionTranslator(image, std::weak_ptr<AIActionModel>()), AIError);
    // A missing file is reported in the status line; an image opens the workspace and recognition.
    controller->showRegionTranslator(image, controller->translation());
    EXPECT_EQ(store->message(), QStringLiteral("The file \u201Ca.png\u201D couldn\u2019t be opened."));
    EXPECT_NE(controller->workspace()->kind(), Workspace::Kind::regions);
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString((folder / "a.png").string()));
    controller->translation()->setTarget("fr");
    controller->showRegionTranslator(image, controller->translation());
    ASSERT_TRUE(controller->workspace());
    EXPECT_EQ(controller->workspace()->kind(), Workspace::Kind::regions);
    const auto& regions = *controller->workspace()->regionsModel();
    EXPECT_EQ(regions.target(), "fr");
    EXPECT_FALSE(regions.inferTarget);
    EXPECT_TRUE(regions.busy());
    EXPECT_EQ(backend.last().file, regions.sourceURL);
}

TEST_F(PanelControllerTest, ClosingCancelsTheWorkspaceModels) {
    auto ai = aiModel();
    auto regions = regionsModel();
    ai->submit(folder.path());
    ASSERT_TRUE(ai->busy());
    regions->detectRegions();
    ASSERT_TRUE(regions->busy());
    controller->showWorkspace(Workspace::imageAI(ai));
    controller->showWorkspace(Workspace::regions(regions));
    EXPECT_FALSE(ai->busy());
    controller->collapsePanel();
    EXPECT_FALSE(regions->busy());
}

}  // namespace
}  // namespace brevalto
