// test-label: background
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Background/BackgroundEditor.hpp"

#include <gtest/gtest.h>

#include <deque>

using namespace KestCore;

namespace {

ToolImage blank(int width, int height) {
    auto out = std::make_shared<VisualKit::PixelBuffer>();
    out->width = width;
    out->height = height;
    out->data.assign(std::size_t(width) * height * 4, 255);
    return out;
}

class BackgroundEditorTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setLanguage("ko"); }

    // "NxM.png" loads as N × M; "bad.png" does not load. A render answers
    // with a 1-pixel-high picture whose width counts the renders so far;
    // backdrops named "gone.jpg" do not load.
    std::shared_ptr<BackgroundEditor> make() {
        // Every outside dependency of the editor is replaced here. The lambdas read the fixture's
        // fields when they are called, so a test can change failSave or chosen after the editor is
        // made.
        BackgroundEditor::Services services;
        services.load = [](const fs::path& file) -> BackgroundEditor::Loaded {
            int w = 0, h = 0;
            if (std::sscanf(file.stem().c_str(), "%dx%d", &w, &h) != 2) return {};
            // Each side is capped on its own, so a picture with one side above 1200 would lose its
            // proportions: 2400 × 600 would become 1200 × 600. The reported size stays uncapped.
            return {blank(std::min(w, 1200), std::min(h, 1200)), {double(w), double(h)}};
        };
        services.loadBackdrop = [this](const fs::path& file) -> ToolImage {
            // Counted before the name is checked, so failed attempts are included. The backdrop
            // test relies on this to tell a retry from a cached result.
            ++backdropLoads;
            return file.filename() == "gone.jpg" ? nullptr : blank(4, 4);
        };
        services.render = [this](const ToolImage&, const BackgroundStyle& style, const ToolImage&) {
            rendered.push_back(style);
            return blank(int(rendered.size()), 1);
        };
        // The trailing underscore is needed because export is a C++ keyword. The style is recorded
        // before the possible throw, so failed saves appear in the list as well.
        services.export_ = [this](const fs::path& source, const BackgroundStyle& style) -> fs::path {
            exported.push_back(style);
            if (failSave) throw ToolError("이미지를 저장하지 못했어요.");
            return source.parent_path() / (source.stem().string() + " (2).png");
        };
        services.choose = [this](const std::string& message) {
            asked = message;
            // An empty optional plays the part of a cancelled file dialog.
            return chosen;
        };
        services.background = [this](std::function<void()> work) { gate.push_back(std::move(work)); };
        return BackgroundEditor::make(services, queue);
    }

    // Runs the waiting job at `index` and delivers what it posts.
    void run(std::size_t index = 0) {
        // The job is moved out and erased before it runs, because it may push further work into
        // the same deque. at() throws for a wrong index, so a test expecting a missing job fails
        // clearly.
        auto work = std::move(gate.at(index));
        gate.erase(gate.begin() + static_cast<std::ptrdiff_t>(index));
        work();
        queue->runPending();
    }
    void settle() {
        while (!gate.empty() || queue->pending()) {
            while (!gate.empty()) run();
            queue->runPending();
        }
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::deque<std::function<void()>> gate;
    std::vector<BackgroundStyle> rendered, exported;
    int backdropLoads = 0;
    bool failSave = false;
    std::optional<fs::path> chosen;
    std::string asked;
};

BackgroundStyle padded(double padding) {
    BackgroundStyle s;
    s.padding = padding;
    return s;
}

} // namespace

TEST_F(BackgroundEditorTest, WithoutACurrentFileAPerFileStyleIsDropped) {
    auto editor = make();
    editor->setSameForAll(false);
    // Read after the switch to per-file styles, so the comparison below covers the setStyle() call
    // alone.
    const auto before = editor->generation();
    editor->setStyle(padded(0.2));
    EXPECT_EQ(editor->style(), BackgroundStyle{});
    EXPECT_TRUE(editor->perImage().empty());
    EXPECT_EQ(editor->generation(), before);
    EXPECT_TRUE(gate.empty());
}

TEST_F(BackgroundEditorTest, PerFileStylesSurviveAVisitAndSwitchingSeedsFromShared) {
    auto editor = make();
    editor->load("/p/1000x500.png");
    settle();
    ASSERT_TRUE(editor->preview());
    EXPECT_EQ(editor->fullSize(), (Size{1000, 500}));
    editor->setShared(padded(0.1));
    editor->setSameForAll(false);
    // With one style for all switched off, this writes an entry for the current file and leaves
    // the shared style at 0.1.
    editor->setStyle(padded(0.25));
    settle();
    editor->load("/p/400x400.png");
    settle();
    EXPECT_EQ(editor->style(), padded(0.1)); // the second file follows the shared style
    editor->load("/p/1000x500.png");
    settle();
    EXPECT_EQ(editor->style(), padded(0.25));
    EXPECT_EQ(rendered.back(), padded(0.25));

    // Back to one style: shared everywhere; off again: the current file is
    // seeded anew, the other file keeps nothing of its own since it had none.
    editor->setSameForAll(true);
    // Switching to one style hides the per-file entries without deleting them, which is what lets
    // 0.25 return at the end.
    EXPECT_EQ(editor->style(), padded(0.1));
    editor->load("/p/400x400.png");
    settle();
    editor->setStyle(padded(0.05)); // shared now
    editor->setSameForAll(false);
    EXPECT_EQ(editor->style(), padded(0.05));
    editor->load("/p/1000x500.png");
    settle();
    EXPECT_EQ(editor->style(), padded(0.25)); // its own entry came back
}

TEST_F(BackgroundEditorTest, OnlyTheNewestPreviewIsShownAndRendersNeverPileUp) {
    auto editor = make();
    editor->load("/p/800x600.png");
    run(); // the load; it asks for the first preview
    ASSERT_EQ(gate.size(), 1u);
    editor->setShared(padded(0.1));
    editor->setShared(padded(0.2));
    // One render in flight, the newest request waiting behind it.
    EXPECT_EQ(gate.size(), 1u);
    // The finished render no longer matches the latest style, so its picture is not shown. Its end
    // is also what starts the waiting request.
    run(); // the first render finishes after the changes: dropped
    EXPECT_FALSE(editor->preview());
    ASSERT_EQ(gate.size(), 1u);
    run();
    ASSERT_TRUE(editor->preview());
    // Three previews were requested but two drawn: the request with padding 0.1 was replaced while
    // it waited and never reached the renderer.
    EXPECT_EQ(rendered.size(), 2u);
    EXPECT_EQ(rendered.back(), padded(0.2));
}

TEST_F(BackgroundEditorTest, ALateLoadChangesNothing) {
    auto editor = make();
    editor->load("/p/800x600.png");
    editor->load("/p/300x200.png");
    ASSERT_EQ(gate.size(), 2u);
    // Delivering this load queues a render behind the older load, so the older load is still at
    // index 0 for the next call.
    run(1); // the second file first
    run(0); // the first file's load arrives late
    EXPECT_EQ(editor->fullSize(), (Size{300, 200}));
    EXPECT_EQ(editor->proxy()->width, 300);
    editor->load("/p/bad.png");
    settle();
    EXPECT_EQ(editor->error(), "이미지를 읽을 수 없어요.");
    // A failed load clears the proxy as well, so the previous file cannot be drawn under the new
    // file's name.
    EXPECT_FALSE(editor->proxy());
}

TEST_F(BackgroundEditorTest, ABackdropIsReadOnceAndAFailedOneIsTriedAgainWithAWarning) {
    auto editor = make();
    editor->load("/p/800x600.png");
    settle();
    chosen.reset();
    editor->pickPicture();
    EXPECT_EQ(asked, "배경으로 쓸 사진을 고르세요");
    EXPECT_EQ(editor->style().fill, BackgroundFill::gradient(0)); // cancelled: unchanged
    chosen = fs::path("/b/sky.jpg");
    editor->pickPicture();
    settle();
    // Starts from a copy of the current style so that the picture fill stays and just the padding
    // changes. The render that follows must reuse the backdrop already read.
    editor->setShared([&] { auto s = editor->style(); s.padding = 0.2; return s; }());
    settle();
    EXPECT_EQ(backdropLoads, 1);
    EXPECT_FALSE(editor->backdropError());

    chosen = fs::path("/b/gone.jpg");
    editor->pickPicture();
    settle();
    EXPECT_EQ(editor->backdropError(), "배경 사진을 읽을 수 없어요: gone.jpg");
    EXPECT_TRUE(editor->preview()); // drawn on grey all the same
    editor->schedule();
    settle();
    // One read for sky.jpg and two for gone.jpg: a failure is not remembered, so the second
    // schedule() tries the file again.
    EXPECT_EQ(backdropLoads, 3);
    // Another fill clears the warning.
    editor->setShared(BackgroundStyle{});
    settle();
    EXPECT_FALSE(editor->backdropError());
}

TEST_F(BackgroundEditorTest, AFailedSaveStaysOnTheFileAndASuccessMovesOn) {
    auto editor = make();
    auto context = std::make_shared<ToolContext>(ToolWindowKind::background,
                                                 std::vector<fs::path>{"/p/800x600.png", "/p/400x300.png"});
    std::optional<ToolResult> result;
    context->completion = [&](const ToolResult& r) { result = r; };
    editor->load(*context->current());
    settle();
    failSave = true;
    editor->save(context);
    // Set as soon as save() is called, while the export is still waiting in the gate.
    EXPECT_TRUE(editor->busy());
    settle();
    EXPECT_FALSE(editor->busy());
    EXPECT_EQ(editor->error(), "이미지를 저장하지 못했어요.");
    // The error thrown by the export ends up as the editor's message, and the context does not
    // advance, so the same file can be saved again.
    EXPECT_EQ(context->index(), 0);
    EXPECT_TRUE(context->saved.empty());

    failSave = false;
    editor->save(context);
    settle();
    EXPECT_EQ(context->index(), 1);
    EXPECT_EQ(context->saved, std::vector<fs::path>{"/p/800x600 (2).png"});
    // Saving moves the context to the next file but does not load it; the caller has to do that.
    editor->load(*context->current());
    settle();
    EXPECT_FALSE(editor->error());
    editor->save(context);
    settle();
    // Saving the last file calls the completion, with the files from both saves. It was not needed
    // after the first save, as one file was still left.
    ASSERT_TRUE(result.has_value());
    const auto* saved = std::get_if<ToolResults::Saved>(&*result);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->files.size(), 2u);
}
