// test-label: hide
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Redact/HideEditor.hpp"
#include "Support/WorkGate.hpp"

#include <gtest/gtest.h>

#include <deque>

using namespace KestCore;

namespace {

// Drives the hide editor with pointer drags and keys, and checks its regions, selection, history
// and previews. Loading and rendering are replaced by functions that make blank pictures, and
// their jobs wait in a gate until a test runs them. Results then wait in a manual queue for a
// second release. A test can so finish jobs late, out of order or after the editor is gone.
// Pointer positions are canvas points, while regions are stored as fractions of the picture.
ToolImage blank(int width, int height) {
    auto out = std::make_shared<VisualKit::PixelBuffer>();
    out->width = width;
    out->height = height;
    out->data.assign(std::size_t(width) * height * 4, 255);
    return out;
}

using KestTest::Gate;

class HideEditorTest : public ::testing::Test {
protected:
    // The error text is compared in Korean further down, so the language is fixed before each
    // test.
    void SetUp() override { L10n::setLanguage("ko"); }

    // Files named "NxM.png" load as N × M pixels (display copy at most 1600);
    // "bad.png" is unreadable. A render answers with the region count as width.
    std::shared_ptr<HideEditor> make() {
        auto loader = [](const fs::path& file) -> HideEditor::Loaded {
            int w = 0, h = 0;
            if (std::sscanf(file.stem().c_str(), "%dx%d", &w, &h) != 2) return {};
            // Never enlarges. 3000 × 2000 gets a display copy 1600 wide, while the size returned
            // beside it stays the full 3000 × 2000.
            const double s = std::min(1.0, 1600.0 / std::max(w, h));
            return {blank(int(w * s), int(h * s)), {double(w), double(h)}};
        };
        auto renderer = [this](const ToolImage&, const std::vector<HideRegion>& regions) {
            ++renders;
            // The width is one more than the region count, so a render without regions is 1 wide
            // and still a valid picture, and one with three regions is 4 wide.
            return blank(int(regions.size()) + 1, 1);
        };
        return HideEditor::make(queue, loader, renderer, [this](std::function<void()> work) {
            gate.waiting.push_back(std::move(work));
        });
    }

    // Runs every waiting job and delivers its result.
    void settle() {
        // Delivering a result can start new work: a finished load asks for a render. Both the gate
        // and the queue must be empty before the editor is at rest.
        while (!gate.waiting.empty() || queue->pending()) {
            while (!gate.waiting.empty()) gate.run(0);
            queue->runPending();
        }
    }

    // An 800 × 600 picture shown at half size from (100, 50).
    std::shared_ptr<HideEditor> shown() {
        auto editor = make();
        editor->load("800x600.png");
        settle();
        // Canvas (140, 110) is then ((140 - 100) / 400, (110 - 50) / 300) = (0.1, 0.2) of the
        // picture, or pixel (80, 120). Most of the tests below start a drag from there.
        editor->frame = Rect(100, 50, 400, 300);
        return editor;
    }

    // A whole gesture: the press, reported with both points equal, one movement and the release.
    // The first point stays the starting point throughout.
    static void drag(HideEditor& editor, Point from, Point to) {
        editor.dragChanged(from, from);
        editor.dragChanged(from, to);
        editor.dragEnded();
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    Gate gate;
    int renders = 0;
};

// Rounds to six decimals, as converting between points, fractions and pixels leaves tiny
// differences that an exact comparison would reject.
Rect near(const Rect& r) {
    const auto round = [](double v) { return std::round(v * 1e6) / 1e6; };
    return Rect(round(r.origin.x), round(r.origin.y), round(r.size.width), round(r.size.height));
}

} // namespace

// A click or a 3-point move makes no region and no undo step. The distance counts in any
// direction, so the sliver, 0 across and 90 down, is drawn and its width raised to 4 pixels of
// 800. A new region is selected at once and takes the default style and strength.
TEST_F(HideEditorTest, DrawsOnlyPastTheStartDistance) {
    struct Case {
        const char* what;
        Point to;
        std::optional<Rect> made; // normalised
    } cases[] = {
        {"a click", {140, 110}, std::nullopt},
        {"3 points", {143, 110}, std::nullopt},
        {"a box", {240, 185}, Rect(0.1, 0.2, 0.25, 0.25)},
        {"drawn backwards", {40, 10}, Rect(0, 0, 0.1, 0.2)}, // clamped into the picture
        {"a sliver", {140, 200}, Rect(0.1, 0.2, 4.0 / 800, 0.3)},
    };
    for (const Case& c : cases) {
        auto editor = shown();
        drag(*editor, {140, 110}, c.to);
        ASSERT_EQ(editor->regions().size(), c.made ? 1u : 0u) << c.what;
        EXPECT_EQ(editor->history().past.size(), c.made ? 1u : 0u) << c.what;
        EXPECT_FALSE(editor->draft()) << c.what;
        EXPECT_FALSE(editor->drag) << c.what;
        if (!c.made) continue;
        const HideRegion& made = editor->regions().front();
        EXPECT_EQ(near(made.rect), near(*c.made)) << c.what;
        EXPECT_EQ(editor->selection(), made.id) << c.what;
        EXPECT_EQ(made.style, HideStyle::pixelate);
        EXPECT_EQ(made.strength, 0.5);
    }
}

// A press is tried against the selected region's handles first, then against the regions from the
// top down, and only then starts a drawing.
TEST_F(HideEditorTest, ChoosesHandlesThenTheTopmostRegionThenDrawing) {
    auto editor = shown();
    drag(*editor, {140, 110}, {240, 185}); // A: canvas (140,110)-(240,185)
    // A is still selected after being drawn, so this restyles A itself; the check after clicking A
    // relies on it.
    editor->setStyle(HideStyle::blur);
    drag(*editor, {230, 100}, {300, 160}); // B: canvas (230,100)-(300,160), over A's top-right handle
    editor->setStyle(HideStyle::black);
    ASSERT_EQ(editor->regions().size(), 2u);
    const std::string a = editor->regions()[0].id, b = editor->regions()[1].id;
    const std::vector<HideRegion> before = editor->regions();

    // A click on the overlap picks the topmost: one history step, same list.
    const std::size_t steps = editor->history().past.size();
    editor->dragChanged({235, 150}, {235, 150});
    editor->dragEnded();
    EXPECT_EQ(editor->selection(), b);
    EXPECT_EQ(editor->style(), HideStyle::black);
    EXPECT_EQ(editor->history().past.size(), steps + 1);
    EXPECT_EQ(editor->regions(), before);

    // A click on A alone selects A and takes its style and strength.
    editor->dragChanged({150, 170}, {150, 170});
    editor->dragEnded();
    EXPECT_EQ(editor->selection(), a);
    EXPECT_EQ(editor->style(), HideStyle::blur);

    // With A selected, its top-right handle beats B lying over it.
    editor->dragChanged({238, 112}, {260, 90});
    ASSERT_TRUE(editor->drag);
    EXPECT_EQ(editor->drag->kind, HideEditor::Drag::Kind::handle);
    EXPECT_EQ(editor->drag->handle, CropHandle::topRight);
    editor->dragEnded();
    EXPECT_EQ(near(editor->regions()[0].rect), near(Rect(0.1, 80.0 / 600, 0.3, 190.0 / 600)));

    // Empty space: nothing selected, and the drag draws.
    editor->dragChanged({450, 300}, {450, 300});
    EXPECT_EQ(editor->drag->kind, HideEditor::Drag::Kind::draw);
    EXPECT_FALSE(editor->selection());
    editor->dragEnded();
}

// A move keeps the size and stops at the edge: a 200-pixel-wide region can start no further right
// than 800 - 200 = 600. A handle leaves the opposite side in place and keeps at least 16 pixels,
// so the left handle stops at 280 - 16 = 264. It never flips over. Points move twice as far in
// pixels, as the picture is shown at half size.
TEST_F(HideEditorTest, MovesAndResizesInsideThePicture) {
    struct Case {
        const char* what;
        Point from, to;
        Rect want; // pixels
    } cases[] = {
        {"move", {190, 150}, {210, 160}, Rect(120, 140, 200, 150)},
        {"move past the edge", {190, 150}, {700, -200}, Rect(600, 0, 200, 150)},
        {"right handle past the left edge", {240, 147.5}, {0, 147.5}, Rect(80, 120, 16, 150)},
        {"left handle past the right edge", {140, 147.5}, {490, 147.5}, Rect(264, 120, 16, 150)},
        {"bottom handle below the picture", {190, 185}, {190, 999}, Rect(80, 120, 200, 480)},
        {"top-left handle out of the picture", {140, 110}, {0, 0}, Rect(0, 0, 280, 270)},
    };
    for (const Case& c : cases) {
        auto editor = shown();
        drag(*editor, {140, 110}, {240, 185}); // pixels (80,120) 200 × 150, selected
        const std::size_t steps = editor->history().past.size();
        editor->dragChanged(c.from, c.from);
        editor->dragChanged(c.from, c.to);
        editor->dragEnded();
        const Rect r = editor->regions().at(0).rect;
        EXPECT_EQ(near(Rect(r.origin.x * 800, r.origin.y * 600, r.size.width * 800, r.size.height * 600)), c.want)
            << c.what;
        EXPECT_EQ(editor->history().past.size(), steps + 1) << c.what;
    }
}

TEST_F(HideEditorTest, EditsKeepAHistoryOfAtMostTwoHundred) {
    auto editor = shown();
    drag(*editor, {140, 110}, {240, 185});
    // With the drawing this makes 201 recorded steps, so the oldest one, the drawing, falls out of
    // the history.
    for (int i = 0; i < 200; ++i) editor->setStrength(i / 200.0, true);
    EXPECT_EQ(editor->history().past.size(), 200u);
    EXPECT_EQ(editor->regions()[0].strength, 199 / 200.0);
    // Without record the value changes, the history does not.
    editor->setStrength(0.9, false);
    EXPECT_EQ(editor->history().past.size(), 200u);
    EXPECT_EQ(editor->regions()[0].strength, 0.9);

    // Undo brings back the list as it was before the last recorded step.
    editor->undo();
    EXPECT_EQ(editor->regions()[0].strength, 198 / 200.0);
    // The redo returns to the list as it was when undo was called, including the unrecorded 0.9,
    // not to the last recorded 199 / 200.
    editor->redo();
    EXPECT_EQ(editor->regions()[0].strength, 0.9);
    // A redo appends without trimming.
    EXPECT_EQ(editor->history().past.size(), 200u);

    // Undoing the drawing drops the selection of the region it removes.
    auto fresh = shown();
    drag(*fresh, {140, 110}, {240, 185});
    ASSERT_TRUE(fresh->selection());
    fresh->undo();
    EXPECT_TRUE(fresh->regions().empty());
    EXPECT_FALSE(fresh->selection());
    fresh->clear(); // nothing to clear: no step
    EXPECT_TRUE(fresh->history().past.empty());
    fresh->redo();
    EXPECT_EQ(fresh->regions().size(), 1u);
    // Redo brings the region back but does not select it again.
    EXPECT_FALSE(fresh->selection());
}

// The return value tells whether the key was taken. Digits restyle the selected region, here the
// second, as it was drawn last.
TEST_F(HideEditorTest, KeysFollowTheirTable) {
    const auto key = [](std::uint16_t code, std::string characters, std::uint8_t modifiers = 0) {
        return ToolKey{code, modifiers, std::move(characters)};
    };
    auto editor = shown();
    drag(*editor, {140, 110}, {240, 185});
    drag(*editor, {300, 200}, {350, 250});
    ASSERT_EQ(editor->regions().size(), 2u);

    EXPECT_TRUE(editor->handleKey(key(0x13, "2")));
    EXPECT_EQ(editor->regions()[1].style, HideStyle::blur);
    EXPECT_TRUE(editor->handleKey(key(0x14, "3")));
    EXPECT_EQ(editor->regions()[1].style, HideStyle::black);
    EXPECT_FALSE(editor->handleKey(key(0x0C, "q")));
    EXPECT_FALSE(editor->handleKey(key(0x07, "x", ToolKey::control)));
    // The capital letter without shift still undoes: the shift modifier, not the letter's case,
    // chooses between undo and redo.
    EXPECT_TRUE(editor->handleKey(key(0x06, "Z", ToolKey::control))); // undo the black
    EXPECT_EQ(editor->regions()[1].style, HideStyle::blur);
    EXPECT_TRUE(editor->handleKey(key(0x06, "z", ToolKey::control | ToolKey::shift)));
    EXPECT_EQ(editor->regions()[1].style, HideStyle::black);

    // Escape is taken only while there is a selection to drop; the second press is left to others.
    EXPECT_TRUE(editor->handleKey(key(KeyCode::escape, "\x1b")));
    EXPECT_FALSE(editor->selection());
    EXPECT_FALSE(editor->handleKey(key(KeyCode::escape, "\x1b")));
    // Delete with nothing selected is taken and changes nothing.
    const std::size_t steps = editor->history().past.size();
    EXPECT_TRUE(editor->handleKey(key(KeyCode::deleteBackward, "\x7f")));
    EXPECT_EQ(editor->regions().size(), 2u);
    EXPECT_EQ(editor->history().past.size(), steps);

    // Nothing is selected now, so this click goes past the handles and picks the first region for
    // the delete below.
    editor->dragChanged({150, 120}, {150, 120});
    editor->dragEnded();
    EXPECT_TRUE(editor->handleKey(key(KeyCode::deleteForward, "")));
    ASSERT_EQ(editor->regions().size(), 1u);
    EXPECT_FALSE(editor->selection());
}

TEST_F(HideEditorTest, OnlyTheLastFileAskedForIsShown) {
    auto editor = make();
    editor->load("800x600.png");
    editor->load("3000x2000.png");
    ASSERT_EQ(gate.waiting.size(), 2u);
    // The second file finishes first and is delivered. The first file's late result must then not
    // replace it, whatever the order of completion.
    gate.run(1); // B first
    queue->runPending();
    gate.run(0); // then A, late
    queue->runPending();
    settle();
    EXPECT_EQ(editor->size(), (Size{3000, 2000}));
    ASSERT_TRUE(editor->display());
    EXPECT_EQ(editor->display()->width, 1600);
    EXPECT_FALSE(editor->loading());
    EXPECT_FALSE(editor->error());

    // A failed load also clears the picture and preview of the file shown before.
    editor->load("bad.png");
    settle();
    EXPECT_FALSE(editor->display());
    EXPECT_FALSE(editor->preview());
    EXPECT_EQ(editor->error(), "이미지를 읽을 수 없어요.");
}

// The selection is dropped as soon as the load is asked for, before any result. Kept regions bring
// their history along; otherwise both start empty, with the limit still at 200.
TEST_F(HideEditorTest, KeepsOrDropsRegionsForTheNextFile) {
    for (bool keep : {true, false}) {
        auto editor = shown();
        editor->setKeepRegions(keep);
        drag(*editor, {140, 110}, {240, 185});
        editor->load("400x300.png");
        EXPECT_FALSE(editor->selection());
        settle();
        EXPECT_EQ(editor->regions().size(), keep ? 1u : 0u);
        EXPECT_EQ(editor->history().past.size(), keep ? 1u : 0u);
        EXPECT_EQ(editor->history().limit, 200u);
    }
}

// At most one render is under way. Requests made meanwhile fold into one that uses the regions as
// they are when it starts, so the state with two regions is never rendered and three drags cost
// two renders.
TEST_F(HideEditorTest, PreviewsShowTheNewestRequestOnly) {
    auto editor = shown();
    ASSERT_TRUE(editor->preview()); // the load's own render
    renders = 0;
    drag(*editor, {140, 110}, {240, 185}); // one region
    ASSERT_EQ(gate.waiting.size(), 1u);
    drag(*editor, {300, 200}, {350, 250}); // two regions: waits for the first render
    drag(*editor, {380, 260}, {420, 300}); // three: folds into the same wait
    EXPECT_EQ(gate.waiting.size(), 1u);

    gate.run(0);
    queue->runPending();
    // The older result is dropped; the waiting request starts now.
    ASSERT_TRUE(editor->preview());
    EXPECT_EQ(editor->preview()->width, 1); // still the load's render (no regions)
    ASSERT_EQ(gate.waiting.size(), 1u);
    gate.run(0);
    queue->runPending();
    EXPECT_EQ(editor->preview()->width, 4); // three regions
    EXPECT_EQ(renders, 2);
}

// The load job outlives its editor. Both running it and delivering its result must cope with the
// editor being gone.
TEST_F(HideEditorTest, ResultsForAGoneEditorAreDropped) {
    auto editor = make();
    editor->load("800x600.png");
    editor.reset();
    gate.run(0);
    EXPECT_NO_THROW(queue->runPending());
}
