// test-label: toolcontext
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Framework/UndoStack.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Closing runs the controller's close handling, as the real window does.
class FakeWindow : public ToolWindowHandle {
public:
    // Keeps a plain reference, so close() may be called only while the context is alive.
    explicit FakeWindow(ToolContext& context) : context_(context) {}
    bool exists() const override { return open_; }
    void close() override {
        ++closes;
        // Cleared before closed() runs, so that code called from the close handling already finds
        // exists() false.
        open_ = false;
        context_.closed();
    }
    int closes = 0;

private:
    ToolContext& context_;
    bool open_ = true;
};

// Stands in for the discard dialog: it notes each question and gives the preset answer. The prompt
// captures this object by address, so it must outlive the context that holds the prompt and must
// not be moved.
struct Prompted {
    std::vector<DiscardQuestion> asked;
    bool answer = false;
    DiscardPrompt prompt() {
        return [this](const DiscardQuestion& question) {
            asked.push_back(question);
            return answer;
        };
    }
};

// Builds the paths /photos/p1.jpg up to the count without creating any file, which is enough for
// tests that only look at names and positions. A count of 0 gives an empty list.
std::vector<fs::path> files(int count) {
    std::vector<fs::path> out;
    for (int i = 1; i <= count; ++i) out.push_back("/photos/p" + std::to_string(i) + ".jpg");
    return out;
}

class ToolContextTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setLanguage("ko"); }
};

} // namespace

TEST_F(ToolContextTest, KindsParseByExactRawTextAndEveryToolKindConverts) {
    struct Case {
        std::string raw;
        std::optional<ToolWindowKind> kind;
    } cases[] = {
        {"askCompression", ToolWindowKind::askCompression},
        {"askcompression", std::nullopt},
        {"AskCompression", std::nullopt},
        {"", std::nullopt},
        {"crop ", std::nullopt},
        {"mergeOrder", ToolWindowKind::mergeOrder},
    };
    // The raw text has to match to the letter: other capitals, an empty text or a trailing blank
    // give no kind instead of a near match.
    for (const auto& c : cases) EXPECT_EQ(toolWindowKind(c.raw), c.kind) << c.raw;
    // Goes over all tool kinds, so a new one fails here unless its window kind carries the same
    // raw text.
    for (ToolKind tool : allCases<ToolKind>()) EXPECT_EQ(rawValue(toolWindowKind(tool)), rawValue(tool));
    // Pins the number of window kinds; adding or removing one means changing this number.
    EXPECT_EQ(allCases<ToolWindowKind>().size(), 14u);
}

TEST_F(ToolContextTest, SpecsCarryTheFixedLookOfEachWindow) {
    struct Case {
        ToolWindowKind kind;
        ToolLook look;
    } cases[] = {
        {ToolWindowKind::crop, {"자르기", "crop", {1000, 700}, {760, 520}}},
        {ToolWindowKind::clip, {"구간 자르기", "timeline.selection", {1120, 760}, {880, 600}}},
        {ToolWindowKind::upscale, {"업스케일", "arrow.up.left.and.arrow.down.right", {700, 540}, {580, 440}}},
        {ToolWindowKind::askCompression, {"압축 정도", "arrow.down.right.and.arrow.up.left", {580, 480}, {480, 400}}},
        {ToolWindowKind::sheetPrint, {"표 인쇄 스튜디오", "printer", {1120, 760}, {860, 560}}},
        {ToolWindowKind::rename, {"이름 규칙", "character.cursor.ibeam", {940, 660}, {760, 500}}},
    };
    for (const auto& c : cases) EXPECT_EQ(toolLook(c.kind), c.look) << rawValue(c.kind);
    // No window may start below its own minimum.
    for (ToolWindowKind kind : allCases<ToolWindowKind>()) {
        const ToolLook s = toolLook(kind);
        EXPECT_FALSE(s.title.empty());
        EXPECT_GE(s.size.width, s.minSize.width) << rawValue(kind);
        EXPECT_GE(s.size.height, s.minSize.height) << rawValue(kind);
    }
}

TEST_F(ToolContextTest, CounterAndSaveTitleFollowThePosition) {
    struct Case {
        int count, index;
        std::string counter, saveTitle;
        std::optional<fs::path> current;
    } cases[] = {
        {1, 0, "", "저장", "/photos/p1.jpg"},
        {3, 0, "1 / 3", "저장하고 다음", "/photos/p1.jpg"},
        {3, 1, "2 / 3", "저장하고 다음", "/photos/p2.jpg"},
        {3, 2, "3 / 3", "저장", "/photos/p3.jpg"},
        {0, 0, "", "저장", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " files at " + std::to_string(c.index));
        ToolContext context(ToolWindowKind::crop, files(c.count));
        context.setIndex(c.index);
        EXPECT_EQ(context.counter(), c.counter);
        EXPECT_EQ(context.saveTitle(), c.saveTitle);
        EXPECT_EQ(context.current(), c.current);
    }
}

TEST_F(ToolContextTest, AdvanceMovesOnAndEndsAfterTheLastFile) {
    ToolContext context(ToolWindowKind::imageEdit, files(2));
    int changes = 0, completions = 0;
    context.onIndexChange = [&] { ++changes; };
    context.completion = [&](const ToolResult&) { ++completions; };
    context.advance();
    EXPECT_EQ(context.index(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(completions, 0);
    // Already on the last file: the index stays where it is, onIndexChange is not called for a
    // move, and the completion runs instead.
    context.advance();
    EXPECT_EQ(context.index(), 1);
    EXPECT_EQ(completions, 1);
}

TEST_F(ToolContextTest, ExactlyOneResultHoweverTheWindowEnds) {
    // Finishing closes the window, and closing the window delivers a result, so each path can lead
    // back into the other. These cases enter from both sides, twice in a row and from inside each
    // callback.
    enum class End { finishTwice, finishThenClose, closeByUser, finishInsideCompletion, finishWhileClosing };
    struct Case {
        const char* name;
        End end;
        std::vector<fs::path> saved;
        ToolResult expected;
    } cases[] = {
        {"finish twice", End::finishTwice, {"/o/a.png", "/o/b.png"}, ToolResults::Saved{{"/o/a.png", "/o/b.png"}}},
        {"finish then close", End::finishThenClose, {}, ToolResults::Cancelled{}},
        {"closed by the user", End::closeByUser, {"/o/a.png"}, ToolResults::Saved{{"/o/a.png"}}},
        {"finish inside the completion", End::finishInsideCompletion, {}, ToolResults::Cancelled{}},
        {"finish from the close callback", End::finishWhileClosing, {"/o/a.png"}, ToolResults::Saved{{"/o/a.png"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolContext context(ToolWindowKind::annotate, files(3));
        auto window = std::make_shared<FakeWindow>(context);
        context.window = window;
        context.saved = c.saved;
        std::vector<ToolResult> delivered;
        int closeCallbacks = 0;
        context.onWindowClose = [&] {
            ++closeCallbacks;
            // Enters finish() in the middle of a close: window->close() calls closed(), which
            // calls this callback. The delivery must still happen once, with the saved files.
            if (c.end == End::finishWhileClosing) context.finish();
        };
        context.completion = [&](const ToolResult& result) {
            delivered.push_back(result);
            // The context has to count as finished before it calls the completion; otherwise this
            // call would deliver again and recurse without end.
            if (c.end == End::finishInsideCompletion) context.finish();
        };
        switch (c.end) {
        case End::finishTwice:
            context.finish();
            context.finish();
            break;
        case End::finishThenClose:
            context.finish();
            window->close();
            break;
        case End::closeByUser:
        case End::finishWhileClosing: window->close(); break;
        case End::finishInsideCompletion: context.finish(); break;
        }
        // ASSERT, because delivered[0] is read next and does not exist if nothing was delivered.
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0], c.expected);
        EXPECT_EQ(closeCallbacks, 1);
        EXPECT_FALSE(window->exists());
    }
}

TEST_F(ToolContextTest, AGivenResultIsDeliveredAsItStands) {
    ToolContext context(ToolWindowKind::mergeOrder, files(3));
    // Filled on purpose: a result passed to finish() must go out unchanged, without this path
    // added or put in its place.
    context.saved = {"/o/ignored.pdf"};
    std::optional<ToolResult> delivered;
    context.completion = [&](const ToolResult& result) { delivered = result; };
    PresetOptions options;
    // Gives the options a value that is not the default, so the comparison would notice if they
    // were lost on the way.
    options.upscale = UpscaleOptions{"fast", 2};
    const ToolResult ordered = ToolResults::Ordered{{"/photos/p3.jpg", "/photos/p1.jpg"}, options};
    context.finish(ordered);
    EXPECT_EQ(delivered, ordered);
}

TEST_F(ToolContextTest, DiscardAsksOnlyForUnsavedWorkAndNamesTheFile) {
    struct Case {
        const char* name;
        std::vector<fs::path> files;
        bool unsaved;
        bool answer;
        bool expected;
        std::optional<std::string> informative; // absent: no question at all
    } cases[] = {
        {"nothing unsaved", files(2), false, false, true, std::nullopt},
        {"keep editing", files(2), true, false, false, "p1.jpg의 편집 내용이 사라져요."},
        {"discard", files(2), true, true, true, "p1.jpg의 편집 내용이 사라져요."},
        {"rename without files", {}, true, true, true, "이 파일의 편집 내용이 사라져요."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prompted prompted;
        prompted.answer = c.answer;
        ToolContext context(ToolWindowKind::rename, c.files, std::nullopt, {}, prompted.prompt());
        // In the first row the callback stays unset, which counts as nothing unsaved:
        // confirmDiscard() answers true without a question.
        if (c.unsaved) context.hasUnsavedChanges = [] { return true; };
        EXPECT_EQ(context.confirmDiscard(), c.expected);
        // No question expected means none may have been asked; continue also keeps the empty
        // optional from being read below.
        if (!c.informative) {
            EXPECT_TRUE(prompted.asked.empty());
            continue;
        }
        // One call asks one question, whichever answer it gets. Without any files the text speaks
        // of "this file", as there is no name to put in.
        ASSERT_EQ(prompted.asked.size(), 1u);
        EXPECT_EQ(prompted.asked[0],
                  (DiscardQuestion{"저장하지 않은 변경이 있어요", *c.informative, "편집 계속", "버리기"}));
    }
}

TEST(ToolKey, ModifiersAreSeparateFlags) {
    const ToolKey key{51, ToolKey::shift | ToolKey::super, ""};
    EXPECT_TRUE(key.has(ToolKey::shift));
    EXPECT_TRUE(key.has(ToolKey::super));
    EXPECT_FALSE(key.has(ToolKey::control));
    EXPECT_FALSE(key.has(ToolKey::alt));
}

TEST(ToolKey, WindowKeysAreReturnEnterEscapeAndControlChords) {
    const struct {
        ToolKey key;
        bool window;
    } cases[] = {
        {{KeyCode::returnKey, 0, "\r"}, true},
        {{KeyCode::enter, 0, "\x03"}, true},
        {{KeyCode::escape, 0, "\x1b"}, true},
        {{0x06, ToolKey::control, "z"}, true},
        {{0x06, ToolKey::control | ToolKey::shift, "z"}, true},
        {{0x06, 0, "z"}, false},
        {{0x06, ToolKey::shift, "Z"}, false},
        {{KeyCode::deleteBackward, 0, ""}, false},
    };
    for (const auto& [key, window] : cases) {
        SCOPED_TRACE(key.characters);
        EXPECT_EQ(key.isWindowKey(), window);
    }
}

TEST(UndoStack, KeepsTheNewestTwoHundredSnapshots) {
    UndoStack<int> stack;
    // Records 0 to 200, which is 201 snapshots, one over the limit, so the oldest, 0, drops out
    // and 1 to 200 remain.
    for (int i = 0; i <= 200; ++i) stack.record(i);
    ASSERT_EQ(stack.past.size(), 200u);
    EXPECT_EQ(stack.past.front(), 1);
    EXPECT_EQ(stack.past.back(), 200);
}

TEST(UndoStack, UndoAndRedoSwapWithTheCurrentState) {
    UndoStack<std::string> stack;
    // With nothing to go back to, the state passed in must not be stored either, or a later redo
    // would bring back a step that never happened.
    EXPECT_EQ(stack.undo("X"), std::nullopt);
    EXPECT_EQ(stack.redo("X"), std::nullopt);
    EXPECT_TRUE(stack.past.empty() && stack.future.empty());

    stack.record("A");
    stack.record("B");
    // The caller passes its current state and takes on the one returned. Here past is A, B and the
    // state is C: undo returns B and puts C into future, and redo("B") then returns C and puts B
    // back into past.
    EXPECT_EQ(stack.undo("C"), "B");
    EXPECT_EQ(stack.past, std::vector<std::string>{"A"});
    EXPECT_EQ(stack.future, std::vector<std::string>{"C"});
    EXPECT_EQ(stack.redo("B"), "C");
    EXPECT_EQ(stack.past, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(stack.future.empty());

    EXPECT_EQ(stack.undo("C"), "B");
    // A new edit after an undo starts another line of history, so the undone C is dropped and can
    // no longer be redone.
    stack.record("D");
    EXPECT_TRUE(stack.future.empty());
    EXPECT_EQ(stack.redo("E"), std::nullopt);
}

TEST(UndoStack, RedoAtTheLimitDoesNotTrim) {
    UndoStack<int> stack;
    stack.limit = 2;
    stack.record(1);
    stack.record(2);
    EXPECT_EQ(stack.undo(3), 2);
    // The undo left past as 1 and future as 3. Redo puts 2 back, which fills past to the limit of
    // 2 again without pushing out 1.
    EXPECT_EQ(stack.redo(2), 3);
    EXPECT_EQ(stack.past, (std::vector<int>{1, 2}));
    // A new record does trim: past would hold 1, 2, 3, so the oldest goes and 2, 3 remain.
    stack.record(3);
    EXPECT_EQ(stack.past, (std::vector<int>{2, 3}));
}
