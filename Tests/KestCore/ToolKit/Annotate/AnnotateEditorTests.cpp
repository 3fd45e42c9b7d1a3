// test-label: annotateeditor
// The annotate editor without windows: pictures come from a fake loader whose work waits
// until the test runs it, texts are measured by the fixed-width fake (half an em per ASCII
// character, a whole em for Hangul, lines 1.22 em).
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Annotate/AnnotateEditor.hpp"

#include "Support/FakeTextMeasurer.hpp"
#include "Support/TestSupport.hpp"
#include "Support/WorkGate.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

using namespace KestCore;

namespace {

// The buffer is four bytes per pixel, all set to 255. Casting the width first makes the whole
// product a std::size_t, so large pictures do not overflow int.
ToolImage blank(int width, int height) {
    auto out = std::make_shared<VisualKit::PixelBuffer>();
    out->width = width;
    out->height = height;
    out->data.assign(std::size_t(width) * height * 4, 255);
    return out;
}

using KestTest::Gate;

// The characters come first here although ToolKey starts with the code, because most cases below
// are told apart by their characters. Code 0 stands for a key whose code does not matter to the
// case.
ToolKey key(std::string characters, std::uint8_t modifiers = 0, std::uint16_t code = 0) {
    return ToolKey{code, modifiers, std::move(characters)};
}
const ToolKey escape{KeyCode::escape, 0, "\x1b"};

class AnnotateEditorTest : public ::testing::Test {
protected:
    // The expected error and mode titles in this file are Korean, so the language is fixed before
    // an editor is made.
    void SetUp() override { L10n::setLanguage("ko"); }

    // Files named "NxM.png" load as N × M pixels (the preview at most 2400 on its longer
    // side); any other name is unreadable.
    std::shared_ptr<AnnotateEditor> make() {
        // The full size is reported apart from the pixels, as the two differ for big pictures:
        // "4000x3000" gives s = 0.6, hence a 2400 × 1800 preview with a size of 4000 × 3000.
        // Canvas mapping has to use the second.
        auto loader = [](const fs::path& file) -> AnnotateEditor::Loaded {
            int w = 0, h = 0;
            // Both numbers must be read. "bad" or "broken" matches none, and the empty Loaded that
            // results, with no image and no size, is how a failed read is reported.
            if (std::sscanf(file.stem().c_str(), "%dx%d", &w, &h) != 2) return {};
            // The 1.0 bound keeps small pictures from being enlarged: "300x200" would otherwise
            // get a factor of 8.
            const double s = std::min(1.0, 2400.0 / std::max(w, h));
            return {blank(int(w * s), int(h * s)), {double(w), double(h)}};
        };
        // Background work lands in the gate and its results in the manual queue, so nothing
        // finishes until a test asks for it. The lambda captures the fixture, whose gate must
        // outlive the loads an editor starts.
        return AnnotateEditor::make(std::make_shared<KestTest::FakeTextMeasurer>(), queue, loader,
                                    [this](std::function<void()> work) { gate.waiting.push_back(std::move(work)); });
    }

    // Runs background work and main-queue deliveries in turn until both are empty. The outer loop
    // is needed because a finished job posts to the queue, and a delivery may in turn start
    // another job.
    void settle() {
        while (!gate.waiting.empty() || queue->pending()) {
            while (!gate.waiting.empty()) gate.run(0);
            queue->runPending();
        }
    }

    // A 300 × 200 picture (unit 1.5) shown at its own size from the canvas origin, so
    // canvas points are pixels.
    std::shared_ptr<AnnotateEditor> shown(AnnotateMode mode = AnnotateMode::arrow, const char* file = "300x200.png") {
        // The order matters: the size is known once the load has been delivered, and the frame is
        // built from that size. Were the frame set before settle(), it would be empty or stale and
        // the scale would no longer be 1.
        auto editor = make();
        editor->load(file);
        settle();
        editor->frame = Rect(0, 0, editor->size().width, editor->size().height);
        editor->setMode(mode);
        return editor;
    }

    // Plays a whole gesture: the same press point goes with each move, and the release repeats the
    // last move's position. The moves must not be empty, since back() is called on them.
    static void drag(AnnotateEditor& editor, Point from, std::vector<Point> moves) {
        for (Point to : moves) editor.dragChanged(from, to);
        editor.dragEnded(from, moves.back());
    }
    // A click is a drag with one move that stays on the press point, so the editor sees one change
    // and one end at the same place.
    static void click(AnnotateEditor& editor, Point at) { drag(editor, at, {at}); }

    // Shared with the editors that make() creates, so the test can pump deliveries while an editor
    // holds the same queue.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    Gate gate;
};

// Counts the steps that can still be undone. An undo lowers the number, because the step leaves
// the past for the future.
std::size_t steps(const AnnotateEditor& editor) { return editor.doc().history.past.size(); }

} // namespace

TEST_F(AnnotateEditorTest, CanvasPointsMapThroughTheFrameAndOneScale) {
    // The scale is canvas points per image pixel, and a point maps as (canvas - frame origin) /
    // scale. First row: 1000 / 4000 = 0.25, then (120 - 20) / 0.25 = 400 and (60 - 10) / 0.25 =
    // 200. An empty frame or an unknown size falls back to scale 1, but the origin is still
    // subtracted, which is why the unreadable file maps (120, 60) to (100, 50).
    struct Case {
        const char* what;
        const char* file;
        Rect frame;
        double scale;
        Point canvas, image;
    } cases[] = {
        {"4000 px at 1000 wide", "4000x3000.png", Rect(20, 10, 1000, 750), 0.25, {120, 60}, {400, 200}},
        {"shown larger than it is", "100x50.png", Rect(5, 5, 400, 200), 4, {25, 45}, {5, 10}},
        {"no frame yet", "100x50.png", Rect(0, 0, 0, 0), 1, {12, 7}, {12, 7}},
        {"no size reported", "bad.png", Rect(20, 10, 1000, 750), 1, {120, 60}, {100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto editor = make();
        editor->load(c.file);
        settle();
        editor->frame = c.frame;
        EXPECT_DOUBLE_EQ(editor->scale(), c.scale);
        EXPECT_EQ(editor->toImage(c.canvas), c.image);
        // A drag converts its press point the same way.
        editor->dragChanged(c.canvas, c.canvas + Vector{40, 0});
        // No mode was chosen, so this also relies on a new editor starting in a mode that draws.
        // The assertion guards the dereference on the next line.
        ASSERT_TRUE(editor->draft());
        EXPECT_EQ(editor->draft()->points.front(), c.image);
    }
}

TEST_F(AnnotateEditorTest, DrawnItemsAreKeptByTheirBoundsWithStrokeMargins) {
    // Unit 1.5: kept when the larger side of the bounds, margins included, exceeds 9.
    struct Case {
        // The limit is strict. A thin arrow has 7.5 px of margin, so 1 px of length gives 8.5 and
        // is dropped, while 2 px gives 9.5 and is kept. A medium box has 3 px: 6 + 3 = 9 is not
        // above 9, but 7 + 3 = 10 is. Pen strokes are kept even as a plain click.
        const char* what;
        AnnotateMode mode;
        int width;
        Point to; // from (50, 50)
        // Zero means the gesture leaves nothing behind, neither an item nor an undo step.
        std::size_t points;
    } cases[] = {
        {"pen click: two equal points", AnnotateMode::pen, 1, {50, 50}, 2},
        {"pen click at thin", AnnotateMode::pen, 0, {50, 50}, 2},
        {"arrow click at thin", AnnotateMode::arrow, 0, {50, 50}, 0},
        {"arrow click at medium: its head's margin", AnnotateMode::arrow, 1, {50, 50}, 2},
        {"arrow click at thick", AnnotateMode::arrow, 2, {50, 50}, 2},
        {"highlight click at thin", AnnotateMode::highlight, 0, {50, 50}, 0},
        {"highlight click at medium: five-fold stroke", AnnotateMode::highlight, 1, {50, 50}, 2},
        {"highlight click at thick", AnnotateMode::highlight, 2, {50, 50}, 2},
        {"box click at thin", AnnotateMode::box, 0, {50, 50}, 0},
        {"box click at medium", AnnotateMode::box, 1, {50, 50}, 0},
        {"box click at thick", AnnotateMode::box, 2, {50, 50}, 0},
        {"select click", AnnotateMode::select, 1, {50, 50}, 0},
        {"thin arrow 1 px long: 8.5", AnnotateMode::arrow, 0, {51, 50}, 0},
        {"thin arrow 2 px long: 9.5", AnnotateMode::arrow, 0, {52, 50}, 2},
        {"medium box 6 px high: 9", AnnotateMode::box, 1, {50, 56}, 0},
        {"medium box 7 px high: 10", AnnotateMode::box, 1, {53, 57}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto editor = shown(c.mode);
        // Nothing is selected yet, so this sets the width for the next item without adding a step
        // to the count checked below.
        editor->setWidth(c.width);
        drag(*editor, {50, 50}, {c.to});
        EXPECT_FALSE(editor->draft());
        ASSERT_EQ(editor->doc().items.size(), c.points ? 1u : 0u);
        EXPECT_EQ(steps(*editor), c.points ? 1u : 0u);
        // Leaving here for dropped gestures also protects the dereference of the mode's shape
        // below, since select has none.
        if (!c.points) continue;
        const AnnotateItem& made = *editor->doc().items.front();
        EXPECT_EQ(made.shape, *annotateModeShape(c.mode));
        EXPECT_EQ(made.points, (std::vector<Point>{{50, 50}, c.to}));
        EXPECT_EQ(made.width, c.width);
        // A freshly drawn item becomes the selection while its drawing mode stays on.
        EXPECT_EQ(editor->selection(), made.id);
    }
}

TEST_F(AnnotateEditorTest, PenKeepsSamplesFurtherThanEightTenthsOfAUnitFromTheLastKeptOne) {
    // Unit 10 (3800 px) shown at a tenth: 0.8 units are 8 pixels, 0.8 canvas points.
    auto editor = shown(AnnotateMode::pen, "3800x1900.png");
    editor->frame = Rect(0, 0, 380, 190);
    // In pixels the samples are 100, 105, 109, 113, 120 and 121. 105 is 5 from 100 and is dropped;
    // 109 is 9 away and is kept; 113 is measured from 109, not from the dropped sample, and goes
    // too; 120 is kept. The first move equals the press point and adds no second copy.
    drag(*editor, {10, 10}, {{10, 10}, {10.5, 10}, {10.9, 10}, {11.3, 10}, {12, 10}, {12.1, 10}});
    ASSERT_EQ(editor->doc().items.size(), 1u);
    // The final 121 is just 1 px from 120, yet it is there: the release point is added whatever
    // its distance, so a stroke ends where the pointer was let go.
    const std::vector<Point> expected{{100, 100}, {109, 100}, {120, 100}, {121, 100}};
    const std::vector<Point>& got = editor->doc().items.front()->points;
    ASSERT_EQ(got.size(), expected.size());
    // The points come from dividing by a scale of 0.1, which binary floating point cannot hold
    // exactly, so they are compared with a tolerance.
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-9) << i;
    }
    EXPECT_EQ(steps(*editor), 1u);
}

TEST_F(AnnotateEditorTest, DraftsFollowTheDragAndStayOutOfTheDocumentUntilItEnds) {
    auto editor = shown(AnnotateMode::box);
    editor->dragChanged({10, 10}, {40, 30});
    // Copied as a string, because the next move replaces the draft this id belongs to.
    const std::string first = editor->draft()->id;
    editor->dragChanged({10, 10}, {60, 50});
    EXPECT_TRUE(editor->doc().items.empty());
    // A box draft holds the press point and the latest position, so the earlier (40, 30) has left
    // no trace.
    EXPECT_EQ(editor->draft()->points, (std::vector<Point>{{10, 10}, {60, 50}}));
    // A move gives the draft a new id, so code must not hold on to a draft's id across moves.
    EXPECT_NE(editor->draft()->id, first);
    editor->dragEnded({10, 10}, {60, 50});
    ASSERT_EQ(editor->doc().items.size(), 1u);
    EXPECT_EQ(editor->doc().items.front()->points, (std::vector<Point>{{10, 10}, {60, 50}}));
}

TEST_F(AnnotateEditorTest, MarkersTakeTheNextNumberAndAreSelected) {
    auto editor = shown(AnnotateMode::marker);
    click(*editor, {20, 20});
    click(*editor, {60, 20});
    click(*editor, {100, 20});
    // In marker mode the next click would add a marker on top of the second one instead of
    // selecting it.
    editor->setMode(AnnotateMode::select);
    click(*editor, {60, 20}); // marker 2
    editor->deleteSelection();
    editor->setMode(AnnotateMode::marker);
    click(*editor, {140, 20});
    std::vector<int> numbers;
    for (const auto& item : editor->doc().items) numbers.push_back(item->number);
    // The gap left by marker 2 is not filled. With 1 and 3 remaining, the next number is 4, one
    // above the highest; counting the items would have given a second 3.
    EXPECT_EQ(numbers, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(editor->selection(), editor->doc().items.back()->id);
    EXPECT_EQ(editor->doc().items.back()->points, (std::vector<Point>{{140, 20}}));
}

TEST_F(AnnotateEditorTest, TextClicksEditATextOrAddOneEachCommitASeparateStep) {
    auto editor = shown(AnnotateMode::arrow);
    drag(*editor, {100, 100}, {{200, 100}}); // an arrow
    editor->setMode(AnnotateMode::text);

    // On empty space: a new, empty text, being typed.
    click(*editor, {20, 20});
    ASSERT_EQ(editor->doc().items.size(), 2u);
    // Copied by value, because the edits below change the document while the original id and
    // points are still needed.
    const AnnotateItem fresh = *editor->doc().items.back();
    EXPECT_EQ(fresh.shape, AnnotateShape::text);
    EXPECT_EQ(fresh.text, "");
    EXPECT_EQ(fresh.points, (std::vector<Point>{{20, 20}}));
    EXPECT_EQ(editor->editing(), fresh.id);
    EXPECT_EQ(editor->selection(), fresh.id);
    EXPECT_EQ(steps(*editor), 2u);

    // Typing fills a separate edit text and leaves the item alone until the commit, which strips
    // spaces, tabs and line breaks from both ends.
    editor->setEditText(" \n 안녕\t\n");
    editor->commitText();
    EXPECT_EQ(editor->doc().find(fresh.id)->text, "안녕");
    EXPECT_FALSE(editor->editing());
    EXPECT_EQ(steps(*editor), 3u);

    // On that text (27 × 17 from (20, 20)): edits it, adds nothing.
    click(*editor, {40, 30});
    // The hit area follows from the fake measurer: two Hangul characters of one em each make 27
    // px, so an em is 13.5 px, and one line is 1.22 × 13.5 = 16.47, in keeping with the height of
    // 17. The click at (40, 30) lies inside.
    EXPECT_EQ(editor->doc().items.size(), 2u);
    EXPECT_EQ(editor->editing(), fresh.id);
    EXPECT_EQ(editor->editText(), "안녕");
    EXPECT_EQ(steps(*editor), 3u);

    // A click elsewhere commits it unchanged (no step) and, on the arrow, adds a text above.
    click(*editor, {150, 100});
    EXPECT_EQ(editor->doc().items.size(), 3u);
    EXPECT_EQ(editor->doc().items.back()->shape, AnnotateShape::text);
    // The one extra step belongs to the added text. Committing the old text unchanged recorded
    // none, and in text mode the arrow under the click is not a target.
    EXPECT_EQ(steps(*editor), 4u);

    // Committed blank, the new text goes again, as one more step.
    editor->setEditText("  \n ");
    // Blank text is trimmed to nothing, and a text item that would be empty is removed rather than
    // stored.
    editor->commitText();
    EXPECT_EQ(editor->doc().items.size(), 2u);
    EXPECT_FALSE(editor->selection());
    EXPECT_EQ(steps(*editor), 5u);
    // The first undo brings back the removed text, still empty as it was when added. The second
    // takes back the adding itself, leaving the arrow and the first text.
    editor->undo(false, true);
    EXPECT_EQ(editor->doc().items.size(), 3u);
    EXPECT_EQ(editor->doc().items.back()->text, "");
    editor->undo(false, true);
    EXPECT_EQ(editor->doc().items.size(), 2u);
}

TEST_F(AnnotateEditorTest, EscapeEndsTypingThenTheSelectionThenPassesOn) {
    // The starting states run from most to least to leave: typing in a new item, typing in a
    // stored one, a mere selection, and nothing. One Escape leaves one of them, and the key is
    // passed on when there is nothing left to end.
    enum class Before { newText, oldText, selected, nothing };
    struct Case {
        const char* what;
        Before before;
        bool consumed;
        std::size_t items;
        bool stillSelected;
    } cases[] = {
        {"a new text being typed: removed", Before::newText, true, 0, false},
        {"an old text being typed: keeps its text", Before::oldText, true, 1, true},
        {"an item selected, nothing typed", Before::selected, true, 1, false},
        {"nothing at all: for the window", Before::nothing, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto editor = shown(AnnotateMode::text);
        click(*editor, {20, 20});
        const std::string id = *editor->editing();
        // After this commit the text stays selected but is no longer being edited, which is
        // already the starting state of the "selected" case.
        if (c.before != Before::newText) {
            editor->setEditText("ab");
            editor->commitText();
        }
        // The stored "ab" is two half-em characters, 13.5 px wide from x = 20, so (22, 22) hits it
        // and reopens it for typing.
        if (c.before == Before::oldText) click(*editor, {22, 22});
        // A first Escape drops the selection left by the commit, so the one under test finds
        // nothing to end.
        if (c.before == Before::nothing) editor->handleKey(escape);
        // This is set even when nothing is being edited. In none of the cases may it reach the
        // document, as Escape discards what was typed instead of committing it.
        editor->setEditText("typed, never stored");
        const std::size_t before = steps(*editor);
        EXPECT_EQ(editor->handleKey(escape), c.consumed);
        EXPECT_FALSE(editor->editing());
        EXPECT_EQ(editor->doc().items.size(), c.items);
        EXPECT_EQ(editor->selection().has_value(), c.stillSelected);
        // Removing the new, still empty text is a document change and takes one step. The other
        // cases change no item and record nothing.
        EXPECT_EQ(steps(*editor), before + (c.items == 0 ? 1 : 0));
        if (c.items) {
            EXPECT_EQ(editor->doc().find(id)->text, "ab");
        }
    }
}

TEST_F(AnnotateEditorTest, CtrlZWhileTypingStoresTheTextThenUndoesThatChange) {
    auto editor = shown(AnnotateMode::text);
    click(*editor, {20, 20});
    const std::string id = *editor->editing();
    editor->setEditText("ab");
    editor->commitText();
    click(*editor, {22, 22});
    editor->setEditText("abc");
    // Two things happen in order: the typed "abc" is committed as its own step, then that step is
    // undone. Undoing without the commit would lose "abc" for good, and the redo below could not
    // bring it back.
    EXPECT_TRUE(editor->handleKey(key("z", ToolKey::control)));
    EXPECT_FALSE(editor->editing());
    EXPECT_EQ(editor->doc().find(id)->text, "ab");
    EXPECT_EQ(editor->doc().history.future.size(), 1u);
    // With Shift held the key arrives as a capital "Z", so the letter has to be matched in either
    // case.
    EXPECT_TRUE(editor->handleKey(key("Z", ToolKey::control | ToolKey::shift)));
    EXPECT_EQ(editor->doc().find(id)->text, "abc");
}

TEST_F(AnnotateEditorTest, KeysPickModesAndWidthsInEitherInputMode) {
    // Hangul rows name the letter on the same physical key in the Korean layout, so shortcuts work
    // without switching input. Alt is ignored, but Control keeps a key from picking a mode or
    // width. Delete and Ctrl+Z are consumed even though there is nothing to delete or undo.
    struct Case {
        ToolKey pressed;
        bool consumed;
        std::optional<AnnotateMode> mode; // else the mode stays
        // Rows that leave this out expect the medium width the editor starts with.
        int width = 1;
    } cases[] = {
        {key("v"), true, AnnotateMode::select},
        {key("V", ToolKey::shift), true, AnnotateMode::select},
        {key("ㅍ"), true, AnnotateMode::select},
        {key("p"), true, AnnotateMode::pen},
        {key("ㅔ"), true, AnnotateMode::pen},
        {key("a"), true, AnnotateMode::arrow},
        {key("ㅁ"), true, AnnotateMode::arrow},
        {key("b"), true, AnnotateMode::box},
        {key("ㅠ"), true, AnnotateMode::box},
        {key("h"), true, AnnotateMode::highlight},
        {key("ㅗ"), true, AnnotateMode::highlight},
        {key("t"), true, AnnotateMode::text},
        {key("ㅅ"), true, AnnotateMode::text},
        {key("n"), true, AnnotateMode::marker},
        {key("ㅜ"), true, AnnotateMode::marker},
        {key("b", ToolKey::alt), true, AnnotateMode::box},
        {key("ㅠ", ToolKey::alt), true, AnnotateMode::box},
        {key("b", ToolKey::control), false, std::nullopt},
        {key("1"), true, std::nullopt, 0},
        {key("2"), true, std::nullopt, 1},
        {key("3"), true, std::nullopt, 2},
        {key("3", ToolKey::alt), true, std::nullopt, 2},
        {key("3", ToolKey::control), false, std::nullopt},
        {key("4"), false, std::nullopt},
        {key("0"), false, std::nullopt},
        {key("x"), false, std::nullopt},
        {key("ㅋ"), false, std::nullopt},
        {key(""), false, std::nullopt},
        {key("", 0, 0x7A), false, std::nullopt}, // F1
        {key("", 0, KeyCode::deleteBackward), true, std::nullopt},
        {key("", 0, KeyCode::deleteForward), true, std::nullopt},
        {key("z", ToolKey::control), true, std::nullopt},
        {key("z", ToolKey::control | ToolKey::shift), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.pressed.characters << "\" mods " << int(c.pressed.modifiers)
                                        << " code " << c.pressed.keyCode);
        // Start from a mode the key does not name, at medium width.
        const AnnotateMode start = c.mode == AnnotateMode::marker ? AnnotateMode::pen : AnnotateMode::marker;
        auto editor = shown(start);
        EXPECT_EQ(editor->handleKey(c.pressed), c.consumed);
        // The starting mode differs from the one the key names, so a key that did nothing would be
        // caught here.
        EXPECT_EQ(editor->mode(), c.mode.value_or(start));
        EXPECT_EQ(editor->width(), c.width);
    }
}

TEST_F(AnnotateEditorTest, WidthKeysRestyleTheSelectionOnceEachChange) {
    auto editor = shown(AnnotateMode::arrow);
    // Set before drawing, while nothing is selected, so the arrow gets width 2 and its drawing is
    // the only step so far.
    editor->setWidth(2);
    drag(*editor, {10, 10}, {{100, 100}});
    const std::string id = *editor->selection();
    editor->setMode(AnnotateMode::select);
    ASSERT_EQ(editor->selection(), id);
    // The digit is one more than the stored index: "2" selects width 1. The change applies to the
    // selected arrow as well as to later items.
    EXPECT_TRUE(editor->handleKey(key("2")));
    EXPECT_EQ(editor->doc().find(id)->width, 1);
    EXPECT_EQ(steps(*editor), 2u);
    EXPECT_TRUE(editor->handleKey(key("2")));
    // Repeating the same width is consumed but records nothing, so one undo is enough to get back
    // to the thick arrow.
    EXPECT_EQ(steps(*editor), 2u);
    editor->undo(true, true);
    EXPECT_EQ(editor->doc().find(id)->width, 2);
}

TEST_F(AnnotateEditorTest, ColourAndWidthIndicesAreStoredInsideTheirTables) {
    struct Case {
        bool colour;
        // Out-of-range values are moved to the nearest end, not refused: colours end at 7, so 12
        // becomes 7, and widths at 2, so 9 becomes 2. Negative values become 0.
        int given, stored;
    } cases[] = {
        {true, 12, 7}, {true, -3, 0}, {true, 5, 5}, {false, -1, 0}, {false, 9, 2}, {false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.colour ? "colour " : "width ") << c.given);
        auto editor = shown(AnnotateMode::box);
        drag(*editor, {10, 10}, {{100, 100}});
        const std::string id = *editor->selection();
        if (c.colour) editor->setColor(c.given);
        else editor->setWidth(c.given);
        EXPECT_EQ(c.colour ? editor->color() : editor->width(), c.stored);
        // This reference is read before the next drag and not after it, since drawing another item
        // changes the document.
        const AnnotateItem& restyled = *editor->doc().find(id);
        EXPECT_EQ(c.colour ? restyled.color : restyled.width, c.stored);
        // New items take the stored value too.
        drag(*editor, {150, 10}, {{250, 100}});
        const AnnotateItem& next = *editor->doc().items.back();
        EXPECT_EQ(c.colour ? next.color : next.width, c.stored);
    }
}

TEST_F(AnnotateEditorTest, SelectDragsRecordAStepAtTheStartAndMoveFromThePress) {
    auto editor = shown(AnnotateMode::arrow);
    drag(*editor, {10, 50}, {{110, 50}}); // A
    drag(*editor, {60, 10}, {{60, 110}}); // B, over A where they cross
    const std::string a = editor->doc().items[0]->id, b = editor->doc().items[1]->id;
    editor->setMode(AnnotateMode::select);

    // The topmost at the crossing; the step comes before any move.
    editor->dragChanged({60, 50}, {60, 50});
    // Both arrows pass through (60, 50). B was drawn later and lies on top, so it is the one
    // picked.
    EXPECT_EQ(editor->selection(), b);
    EXPECT_EQ(steps(*editor), 3u);
    editor->dragChanged({60, 50}, {63, 51});
    editor->dragChanged({60, 50}, {70, 55});
    editor->dragEnded({60, 50}, {70, 55});
    // The offset is measured from the press, not added up move by move: (70, 55) - (60, 50) = (10,
    // 5) takes B from (60, 10) to (70, 15). Summing the moves would also have added the earlier
    // (3, 1).
    EXPECT_EQ(editor->doc().find(b)->points, (std::vector<Point>{{70, 15}, {70, 115}}));
    EXPECT_EQ(steps(*editor), 3u);
    // The remembered starting position lasts for one drag. If it stayed set, the next drag would
    // move its item from the wrong place.
    EXPECT_FALSE(editor->moveOrigin());

    // A press on A alone, not moved: still a step, and undoing it changes nothing seen.
    const AnnotateDocument::Items before = editor->doc().items;
    click(*editor, {20, 50});
    EXPECT_EQ(editor->selection(), a);
    EXPECT_EQ(steps(*editor), 4u);
    editor->undo(true, true);
    EXPECT_EQ(editor->doc().items, before);

    // A press on nothing clears the selection and moves nothing.
    drag(*editor, {200, 180}, {{200, 180}, {150, 150}});
    // The selection is decided at the press. Moving on to (150, 150) afterwards neither picks an
    // item up nor records a step.
    EXPECT_FALSE(editor->selection());
    EXPECT_EQ(editor->doc().items, before);
    EXPECT_EQ(steps(*editor), 3u);

    // The undo brings B back to where it was before the move.
    editor->undo(true, true);
    EXPECT_EQ(editor->doc().find(b)->points, (std::vector<Point>{{60, 10}, {60, 110}}));
}

TEST_F(AnnotateEditorTest, ModesOtherThanSelectDropTheSelection) {
    // Box is among these modes, so choosing the mode that is already on drops the selection too.
    for (AnnotateMode mode : annotateModes) {
        SCOPED_TRACE(annotateModeRaw(mode));
        auto editor = shown(AnnotateMode::box);
        drag(*editor, {10, 10}, {{100, 100}});
        ASSERT_TRUE(editor->selection());
        editor->setMode(mode);
        EXPECT_EQ(editor->selection().has_value(), mode == AnnotateMode::select);
    }
}

TEST_F(AnnotateEditorTest, UndoAndRedoDropAStaleSelectionOnlyWhenAsked) {
    struct Case {
        const char* what;
        bool commitFirst, clearStale;
        bool selected; // after undoing the new box
    } cases[] = {
        {"Ctrl+Z", true, true, false},
        {"the header's undo button", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto editor = shown(AnnotateMode::box);
        drag(*editor, {10, 10}, {{100, 100}});
        // The first argument commits text being typed before undoing. The second decides whether a
        // selection whose item has vanished is cleared.
        editor->undo(c.commitFirst, c.clearStale);
        EXPECT_TRUE(editor->doc().items.empty());
        EXPECT_EQ(editor->selection().has_value(), c.selected);
        // Even when the id is kept, looking it up finds no item, so code must use selected() and
        // check for null rather than trust that selection() names something.
        EXPECT_EQ(editor->selected(), nullptr);
        editor->redo(c.clearStale);
        EXPECT_EQ(editor->doc().items.size(), 1u);
    }
}

TEST_F(AnnotateEditorTest, DeleteRemovesTheSelectionAndEndsTyping) {
    auto editor = shown(AnnotateMode::text);
    click(*editor, {20, 20});
    editor->setEditText("ab");
    editor->commitText();
    click(*editor, {22, 22});
    // While typing, a delete key that reaches handleKey removes the whole item, not one character,
    // and closes the editing with it.
    EXPECT_TRUE(editor->handleKey(key("", 0, KeyCode::deleteBackward)));
    EXPECT_TRUE(editor->doc().items.empty());
    EXPECT_FALSE(editor->editing());
    EXPECT_FALSE(editor->selection());
    const std::size_t before = steps(*editor);
    EXPECT_TRUE(editor->handleKey(key("", 0, KeyCode::deleteForward)));
    // With nothing selected the key is still consumed, but an idle delete must not fill the undo
    // history.
    EXPECT_EQ(steps(*editor), before);
}

TEST_F(AnnotateEditorTest, ClearAllIsOneStepAndDropsTheSelectionEvenWhenEmpty) {
    auto editor = shown(AnnotateMode::arrow);
    // An empty document records nothing, but a selection left stale by undo goes.
    drag(*editor, {10, 10}, {{80, 60}});
    // Passing false leaves the selection pointing at the undone arrow, which sets up the stale
    // state that clearAll() has to clean.
    editor->undo(true, false);
    ASSERT_TRUE(editor->doc().items.empty());
    ASSERT_TRUE(editor->selection());
    const std::size_t emptied = steps(*editor);
    editor->clearAll();
    EXPECT_EQ(steps(*editor), emptied);
    EXPECT_FALSE(editor->selection());

    drag(*editor, {10, 10}, {{80, 60}});
    drag(*editor, {100, 20}, {{200, 90}});
    ASSERT_EQ(editor->doc().items.size(), 2u);
    ASSERT_TRUE(editor->selection());
    const std::size_t before = steps(*editor);
    editor->clearAll();
    EXPECT_TRUE(editor->doc().items.empty());
    EXPECT_FALSE(editor->selection());
    EXPECT_EQ(steps(*editor), before + 1);
    editor->undo(true, false);
    // One undo restores both arrows, as they were removed in a single step.
    EXPECT_EQ(editor->doc().items.size(), 2u);
}

TEST_F(AnnotateEditorTest, LoadingTheSameFileKeepsItsItemsAndAnotherStartsAfresh) {
    auto editor = shown(AnnotateMode::box);
    editor->setColor(3);
    editor->setWidth(2);
    drag(*editor, {10, 10}, {{100, 100}});
    int notices = 0;
    editor->subscribe([&] { ++notices; });

    editor->load("300x200.png");
    // Asking for the path already loaded starts no work and sends no notice, so repeated calls
    // cannot wipe the drawing.
    EXPECT_TRUE(gate.waiting.empty());
    EXPECT_EQ(editor->doc().items.size(), 1u);
    EXPECT_EQ(notices, 0);

    editor->load("600x400.png");
    EXPECT_TRUE(editor->loading());
    EXPECT_TRUE(editor->doc().items.empty());
    // The history goes along with the items, at once and before the new picture arrives. Otherwise
    // an undo could bring marks from the old picture onto the new one.
    EXPECT_TRUE(editor->doc().history.past.empty());
    EXPECT_FALSE(editor->selection());
    // The last picture stays up until the new one comes.
    ASSERT_TRUE(editor->display());
    EXPECT_EQ(editor->size(), (Size{300, 200}));
    settle();
    EXPECT_FALSE(editor->loading());
    EXPECT_EQ(editor->size(), (Size{600, 400}));
    // Mode, colour and width belong to the editor rather than the file, so they survive the change
    // of picture.
    EXPECT_EQ(editor->mode(), AnnotateMode::box);
    EXPECT_EQ(editor->color(), 3);
    EXPECT_EQ(editor->width(), 2);
    EXPECT_GE(notices, 2);

    editor->load("broken.png");
    settle();
    EXPECT_FALSE(editor->loading());
    // A failed load takes the previous picture down, unlike a load in progress, which leaves it
    // up.
    EXPECT_FALSE(editor->display());
    EXPECT_EQ(editor->error(), "이미지를 읽을 수 없어요.");
    editor->load("600x400.png");
    // The error goes as soon as the new load is requested; there is no settle() before this check.
    EXPECT_FALSE(editor->error());
}

TEST_F(AnnotateEditorTest, OnlyTheNewestLoadIsShown) {
    struct Case {
        const char* what;
        std::size_t firstToFinish; // 0: the older load, 1: the newer
    } cases[] = {{"older result first", 0}, {"newer result first", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto editor = make();
        editor->load("100x100.png");
        editor->load("3000x2000.png");
        // The second request does not cancel the first: both jobs run to the end, and the choice
        // between them is made when a result is delivered.
        ASSERT_EQ(gate.waiting.size(), 2u);
        gate.run(c.firstToFinish);
        queue->runPending();
        // If the older job finishes first, its result is dropped and the editor is still loading.
        // If the newer one does, loading ends at once, and the older result that settle() delivers
        // afterwards must change nothing.
        EXPECT_EQ(editor->loading(), c.firstToFinish == 0);
        settle();
        EXPECT_FALSE(editor->loading());
        EXPECT_EQ(editor->size(), (Size{3000, 2000}));
        // The preview is scaled by 2400 / 3000 = 0.8, while size() still reports the full 3000 ×
        // 2000.
        EXPECT_EQ(editor->display()->width, 2400);
        EXPECT_EQ(editor->loaded(), fs::path("3000x2000.png"));
    }
}

TEST_F(AnnotateEditorTest, AResultForAGoneEditorIsDropped) {
    auto editor = make();
    editor->load("100x100.png");
    editor.reset();
    // The job started by the load is still waiting when the test lets go of its editor. There is
    // no state left to compare, so the test passes by getting through this call without a crash.
    settle();
    SUCCEED();
}

// Uses the real loader and a real PNG in a temporary folder, so it needs neither the fixture nor
// its gate.
TEST(AnnotateEditorLoad, ReadsAPreviewAndTheFullSizeOfARealFile) {
    KestTest::TempFolder folder;
    auto picture = std::make_shared<VisualKit::PixelBuffer>();
    picture->width = 3000;
    picture->height = 1200;
    picture->data.assign(std::size_t(3000) * 1200 * 4, 200);
    const fs::path file = ToolImageIO::write(picture, folder / "wide.png", ToolImageIO::png());
    const AnnotateEditor::Loaded loaded = AnnotateEditor::standardLoad(file);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->width, 2400);
    // Both sides shrink by the same factor: 3000 to 2400 is 0.8, and 1200 × 0.8 = 960.
    EXPECT_EQ(loaded.image->height, 960);
    EXPECT_EQ(loaded.size, (Size{3000, 1200}));

    const fs::path junk = folder.write("junk.png", "not a picture");
    const AnnotateEditor::Loaded none = AnnotateEditor::standardLoad(junk);
    // An undecodable file is reported by a missing image, not by an exception, which matches what
    // the fake loader does for unreadable names.
    EXPECT_FALSE(none.image);
}

TEST(AnnotateMode, TableOfKeysTitlesSymbolsAndShapes) {
    // This test does not use the fixture, so it has to set the language for the Korean titles
    // itself.
    L10n::setLanguage("ko");
    struct Case {
        AnnotateMode mode;
        const char *raw, *key, *hangul, *title, *symbol;
        std::optional<AnnotateShape> shape;
    } cases[] = {
        {AnnotateMode::select, "select", "V", "ㅍ", "선택", "cursorarrow", std::nullopt},
        {AnnotateMode::pen, "pen", "P", "ㅔ", "펜", "scribble", AnnotateShape::pen},
        {AnnotateMode::arrow, "arrow", "A", "ㅁ", "화살표", "arrow.up.right", AnnotateShape::arrow},
        {AnnotateMode::box, "box", "B", "ㅠ", "상자", "rectangle", AnnotateShape::box},
        {AnnotateMode::highlight, "highlight", "H", "ㅗ", "형광펜", "highlighter", AnnotateShape::highlight},
        {AnnotateMode::text, "text", "T", "ㅅ", "글자", "textformat", AnnotateShape::text},
        {AnnotateMode::marker, "marker", "N", "ㅜ", "번호 표식", "1.circle", AnnotateShape::marker},
    };
    // Checked before the loop because the rows are read by the index of annotateModes. The rows
    // must also stay in the same order as that table.
    ASSERT_EQ(std::size(cases), annotateModes.size());
    for (std::size_t i = 0; i < annotateModes.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(annotateModes[i], c.mode);
        EXPECT_EQ(annotateModeRaw(c.mode), c.raw);
        EXPECT_EQ(annotateModeFromRaw(c.raw), c.mode);
        EXPECT_EQ(annotateModeKey(c.mode), c.key);
        EXPECT_EQ(annotateModeHangulKey(c.mode), c.hangul);
        EXPECT_EQ(annotateModeTitle(c.mode), c.title);
        EXPECT_EQ(annotateModeSymbol(c.mode), c.symbol);
        EXPECT_EQ(annotateModeShape(c.mode), c.shape);
    }
    // An unknown name gives no value instead of falling back to some mode, so callers have to
    // handle the empty result.
    EXPECT_EQ(annotateModeFromRaw("circle"), std::nullopt);
}
