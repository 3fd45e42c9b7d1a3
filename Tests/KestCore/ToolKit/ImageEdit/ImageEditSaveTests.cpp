// test-label: tool-frame
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditRenderer.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditor.hpp"

#include "Support/SmallDisk.hpp"
#include "Support/TestSupport.hpp"
#include "Support/WorkGate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Image edit's saves on the shared batch: a run over the rest tells its progress, and its
// failures name their files, counted when there are several.
class ImageEditSaveTest : public ::testing::Test {
protected:
    // Nothing here loads, draws or writes a real picture: the loader returns an empty result, the
    // drawing returns its input, and background work is parked in the gate instead of running on a
    // thread. A test therefore decides when work runs, through settle.
    void SetUp() override {
        L10n::setLanguage("ko");
        editor = ImageEditor::make({}, nullptr, queue, [](const fs::path&) { return ImageEditor::Loaded{}; },
                                   [](const ToolImage& image, const ImageEditSettings&) { return image; },
                                   [this](std::function<void()> work) { gate.waiting.push_back(std::move(work)); });
        // Fails by file name as listed in failing, and otherwise returns a path without creating a
        // file. The set is read at the moment of the export, so it must be filled before settle
        // runs the work.
        editor->exporter = [this](const fs::path& source, const ImageEditSettings&) -> fs::path {
            if (failing.contains(source.filename().string())) throw ToolError("저장 실패");
            return source.parent_path() / ("edited " + source.filename().string());
        };
        // Notes the progress at each notification that has one. Repeated texts are kept, so a step
        // announced twice would show up as an extra entry.
        editor->subscribe([this] {
            if (editor && editor->progress()) progressSeen.push_back(*editor->progress());
        });
    }
    std::shared_ptr<ToolContext> batch(int index) {
        auto made = std::make_shared<ToolContext>(ToolWindowKind::imageEdit,
                                                  std::vector<fs::path>{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
        made->setIndex(index);
        made->completion = [this](const ToolResult&) { ++finished; };
        return made;
    }
    void settle() {
        // Finished work may post to the main queue, and what runs there may start the next file's
        // work, so one pass over each is not enough. The loop alternates until both are empty.
        while (!gate.waiting.empty() || queue->pending()) {
            while (!gate.waiting.empty()) gate.run(0);
            queue->runPending();
        }
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    KestTest::Gate gate;
    std::shared_ptr<ImageEditor> editor;
    std::set<std::string> failing;
    std::vector<std::string> progressSeen;
    int finished = 0;
};

TEST_F(ImageEditSaveTest, SavesTellTheirProgressAndNameTheirFailures) {
    struct Case {
        const char* name;
        int index;
        bool all;
        std::set<std::string> failing;
        std::vector<std::string> progress;
        std::optional<std::string> error;
        int finished;
        int indexAfter;
    };
    // The summary line for two failures out of three files; a single failure is expected without
    // it.
    const std::string counted = L10n::t("tool.imageEdit.failures", 3, 2);
    const auto of = [](int n, int count) { return L10n::t("tool.imageEdit.saving", n, count); };
    const std::vector<std::string> threeSteps = {of(1, 3), of(2, 3), of(3, 3)};
    // A single save shows no progress and moves on to the next file when it succeeds. Saving the
    // rest from index 1 covers b and c, so it counts to 2, not 3, and completes once. With a
    // failure the batch neither completes nor moves, though the files after the failed one are
    // still tried, as the three steps show.
    const std::vector<Case> cases = {
        {"one file", 0, false, {}, {}, std::nullopt, 0, 1},
        {"one file failing", 0, false, {"a.jpg"}, {}, "a.jpg: 저장 실패", 0, 0},
        {"the rest", 1, true, {}, {of(1, 2), of(2, 2)}, std::nullopt, 1, 1},
        {"the rest with one failing", 0, true, {"b.jpg"}, threeSteps, "b.jpg: 저장 실패", 0, 0},
        {"the rest with two failing", 0, true, {"a.jpg", "c.jpg"}, threeSteps,
         counted + "\na.jpg: 저장 실패\nc.jpg: 저장 실패", 0, 0},
    };
    // The rows share one editor, so a row without failures after a failing one also checks that a
    // new save clears the old error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        failing = c.failing;
        progressSeen.clear();
        finished = 0;
        auto context = batch(c.index);
        editor->save(context, c.all);
        settle();
        EXPECT_FALSE(editor->busy());
        EXPECT_EQ(editor->progress(), std::nullopt);
        EXPECT_EQ(progressSeen, c.progress);
        EXPECT_EQ(editor->error(), c.error);
        EXPECT_EQ(finished, c.finished);
        EXPECT_EQ(context->index(), c.indexAfter);
    }
}

// Real photos saved over the rest of the batch onto a disk with no room left: every file
// fails with its name, nothing is counted saved, nothing half-written stays beside them.
TEST_F(ImageEditSaveTest, ARunOntoAFullDiskSavesNothingAndStays) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::TempFolder scratch;
    KestTest::SmallDisk disk(scratch / "disk", "2m");
    // Without the right to mount a disk the test is skipped, since filling the real one is no
    // substitute.
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    std::vector<fs::path> files;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        files.push_back(disk.path() / name);
        ASSERT_EQ(KestTest::runShell("convert -size 300x200 xc:gray +noise Random " + KestTest::quoted(files.back()))
                      .status,
                  0);
    }
    editor->exporter = ImageEditRenderer::export_;
    ImageEditSettings settings = editor->settings();
    settings.rotate = 90; // a real edit, so the photo is written anew
    editor->setSettings(settings);
    // The disk is filled after the two photos are on it; filling it earlier would make their
    // creation fail instead of the save.
    disk.fill(0);
    auto context = std::make_shared<ToolContext>(ToolWindowKind::imageEdit, files);
    context->completion = [this](const ToolResult&) { ++finished; };
    editor->save(context, true);
    settle();
    EXPECT_FALSE(editor->busy());
    // Stops the test when there is no error, because the text is dereferenced next.
    ASSERT_TRUE(editor->error());
    EXPECT_NE(editor->error()->find("a.jpg: "), std::string::npos);
    EXPECT_NE(editor->error()->find("b.jpg: "), std::string::npos);
    EXPECT_TRUE(context->saved.empty());
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(context->index(), 0);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk.path())) left.insert(entry.path().filename().string());
    // The photos and the file that takes up the space are what may remain; a partly written copy
    // or a hidden temporary file would add a name and fail.
    EXPECT_EQ(left, (std::set<std::string>{".filler", "a.jpg", "b.jpg"}));
}

} // namespace
