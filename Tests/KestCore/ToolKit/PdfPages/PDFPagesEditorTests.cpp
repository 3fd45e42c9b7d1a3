// test-label: pdfpageseditor
#include "KestCore/ToolKit/PdfPages/PDFPagesEditor.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace KestCore;
using namespace KestTest;

namespace {

// The files of one test: a five-page a.pdf whose pages differ in width, a two-page b.pdf.
struct Files {
    TempFolder folder;
    fs::path a, b;
    Files() {
        std::vector<fs::path> pages;
        // The widths are 300, 320, 340, 360 and 380, so a test can read the page order of a
        // written file from its widths alone.
        for (int i = 0; i < 5; ++i) pages.push_back(Pdf::page(folder, "p" + std::to_string(i) + ".pdf", "", 300 + 20 * i));
        a = Pdf::joined(folder, "report.pdf", pages);
        b = Pdf::joined(folder, "b.pdf", {pages[0], pages[1]});
    }
};

// An editor on a hand-pumped queue whose workers run at once, with the keys
// held and the files picked set by the test, and previews counted.
struct Rig {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // The modifiers service reads this at the time of the call, so a test changes the keys by
    // assigning here.
    PDFPagesEditor::Modifiers held;
    std::vector<fs::path> picked;
    // Shared with the previews, so the count runs on over several openings and loads.
    std::shared_ptr<std::atomic<int>> renders = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::vector<std::pair<int, int>>> sizes = std::make_shared<std::vector<std::pair<int, int>>>();
    std::shared_ptr<PDFPagesEditor> editor;

    // A preview of `bytes` that draws every page as a grey square and counts each drawing.
    struct CountingPreview final : PdfModule::PdfPreview {
        int pages;
        std::shared_ptr<std::atomic<int>> renders;
        std::shared_ptr<std::vector<std::pair<int, int>>> sizes;
        State state() const override { return State::open; }
        int pageCount() const override { return pages; }
        std::optional<PdfModule::PdfThumbnail> thumbnail(int index, int width, int height) const override {
            // A page past the end gives no image and isn't counted, which lets a test have a
            // renderer that sees fewer pages than the model holds.
            if (index >= pages) return std::nullopt;
            ++*renders;
            sizes->emplace_back(width, height);
            // The image is 2 by 2 whatever size was asked for. The size asked for is kept in
            // `sizes` instead.
            return PdfModule::PdfThumbnail{2, 2, std::vector<std::uint32_t>(4, 0xFF808080u)};
        }
        std::optional<PdfBox> pageBox(int) const override { return std::nullopt; }
        int rotation(int) const override { return 0; }
    };

    explicit Rig(double ratio = 1, int previewPages = 1000) {
        PDFPagesEditor::Services services;
        // This lambda and the next hold `this`, so a Rig must stay where it was built for as long
        // as its editor is used.
        services.modifiers = [this] { return held; };
        services.pickPDFs = [this] { return picked; };
        services.openPreview = [renders = renders, sizes = sizes, previewPages](std::shared_ptr<const std::string> bytes) {
            // The service is handed the file's bytes, not its path, and they must start with the
            // PDF signature.
            EXPECT_TRUE(bytes && bytes->starts_with("%PDF"));
            auto preview = std::make_shared<CountingPreview>();
            preview->pages = previewPages;
            preview->renders = renders;
            preview->sizes = sizes;
            return PDFPagesEditor::Preview(preview);
        };
        // Workers finish before the call that started them returns, but their results still wait
        // in the queue until a test calls runPending.
        services.background = [](std::function<void()> work) { work(); };
        services.pixelRatio = ratio;
        editor = PDFPagesEditor::make(services, queue);
    }

    // Looks the id up in the current model, so after a delete or a move the same position can mean
    // another page. A position out of range throws.
    const std::string& id(int position) const { return editor->model().pages.at(std::size_t(position)).id; }
    void click(int position, bool shift = false, bool command = false) {
        // The keys are held for this one click and let go afterwards, so later editor calls see
        // none held.
        held = {shift, command};
        editor->click(id(position));
        held = {};
    }
    // The selected positions, ascending.
    std::vector<int> selected() const { return editor->model().indices(editor->selection()); }
    std::optional<int> anchor() const {
        // Three answers are kept apart: no anchor gives nullopt, an anchor whose page has left the
        // model gives -1, and otherwise its position is returned.
        if (!editor->anchor()) return std::nullopt;
        const auto at = editor->model().indices({*editor->anchor()});
        return at.empty() ? std::optional<int>(-1) : at[0];
    }
    std::vector<int> order() const {
        std::vector<int> out;
        // The numbers are positions in the file each page came from, so inserted pages start again
        // at 0 and a number can appear twice.
        for (const auto& entry : editor->model().pages) out.push_back(entry.sourceIndex);
        return out;
    }
};

ToolKey key(std::string characters, std::uint8_t modifiers = 0, std::uint16_t code = 0) {
    // ToolKey takes the code first and the characters last, the reverse of this helper, whose
    // callers mostly care about the characters.
    return ToolKey{code, modifiers, std::move(characters)};
}

} // namespace

TEST(PDFPagesEditor, ClickRulesFollowTheKeysHeld) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    Rig rig;
    rig.editor->load(files.a);
    ASSERT_EQ(rig.editor->model().pages.size(), 5u);

    struct Row {
        const char* what;
        int position;
        bool shift, command;
        std::vector<int> selection;
        int anchor;
    };
    const Row rows[] = {
        {"shift with no anchor acts as a plain click", 1, true, false, {1}, 1},
        {"command adds and moves the anchor", 3, false, true, {1, 3}, 3},
        {"command on a selected page removes it, still the anchor", 1, false, true, {3}, 1},
        {"shift and command: the range wins", 4, true, true, {1, 2, 3, 4}, 1},
        {"a plain click selects one page", 2, false, false, {2}, 2},
        {"shift before the anchor: the inclusive range", 0, true, false, {0, 1, 2}, 2},
        {"a second shift replaces the range from the same anchor", 4, true, false, {2, 3, 4}, 2},
    };
    // The rows are one sequence: each click starts from the selection and anchor the row before
    // left. After row three the anchor is page 1 although that page is no longer selected, and row
    // four still ranges from it, 1 to 4.
    for (const Row& row : rows) {
        rig.click(row.position, row.shift, row.command);
        EXPECT_EQ(rig.selected(), row.selection) << row.what;
        EXPECT_EQ(rig.anchor(), row.anchor) << row.what;
    }

    // An anchor whose page is gone: shift acts as a plain click, shift with command as a toggle.
    rig.click(2);
    // Deletes the page that is also the anchor, so the anchor's id now matches nothing in the
    // model.
    rig.editor->delete_();
    ASSERT_EQ(rig.editor->model().pages.size(), 4u);
    rig.click(0, true, false);
    EXPECT_EQ(rig.selected(), (std::vector<int>{0}));
    rig.editor->delete_();
    rig.click(0, false, false);
    rig.editor->delete_();
    // Two pages are left by now, after 5, 4 and 3. With the anchor's page gone there is no range
    // to make, so the command key decides and page 1 is added to an empty selection.
    rig.click(1, true, true);
    EXPECT_EQ(rig.selected(), (std::vector<int>{1}));

    rig.editor->selectAll();
    EXPECT_EQ(rig.selected(), (std::vector<int>{0, 1}));
    // Selecting everything leaves the anchor on the page clicked last.
    EXPECT_EQ(rig.anchor(), 1);
}

TEST(PDFPagesEditor, DeleteRefusesEveryPageCountingOnlyIdsThatMatch) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    Rig rig;
    rig.editor->load(files.a);

    // Nothing selected: nothing happens, an old text stays.
    rig.editor->setMessage("old");
    rig.editor->delete_();
    EXPECT_EQ(rig.editor->model().pages.size(), 5u);
    EXPECT_EQ(rig.editor->message(), "old");
    // A delete with nothing selected must not leave an undo step behind.
    EXPECT_TRUE(rig.editor->model().history.past.empty());

    rig.editor->selectAll();
    rig.editor->delete_();
    EXPECT_EQ(rig.editor->error(), "모든 페이지를 지울 수는 없어요.");
    // The refusal replaces the old message, so an error and a message don't stand side by side.
    EXPECT_EQ(rig.editor->message(), std::nullopt);
    EXPECT_EQ(rig.editor->model().pages.size(), 5u);
    // The selection survives the refusal, so the user can take one page out of it and try again.
    EXPECT_EQ(rig.editor->selection().size(), 5u);

    // Insert, undo (the inserted ids stay selected, matching nothing), then
    // Ctrl-click every page: the selection holds more ids than there are
    // pages, but every page is among them, so nothing may go.
    rig.editor->insertFiles({files.b}, 5);
    rig.editor->undo();
    ASSERT_EQ(rig.editor->model().pages.size(), 5u);
    ASSERT_EQ(rig.editor->selection().size(), 2u);
    for (int i = 0; i < 5; ++i) rig.click(i, false, true);
    // Two stale ids from b.pdf plus five real ones. Comparing the two sizes, 7 against 5, would
    // miss that the whole document is selected.
    ASSERT_EQ(rig.editor->selection().size(), 7u);
    rig.editor->delete_();
    EXPECT_EQ(rig.editor->error(), "모든 페이지를 지울 수는 없어요.");
    EXPECT_EQ(rig.editor->model().pages.size(), 5u);

    // Stale ids beside some real ones: the real ones go.
    rig.click(0, false, true);
    rig.editor->delete_();
    EXPECT_EQ(rig.editor->error(), std::nullopt);
    EXPECT_EQ(rig.order(), (std::vector<int>{0}));
    // The stale ids go along with the deleted ones.
    EXPECT_TRUE(rig.editor->selection().empty());
}

TEST(PDFPagesEditor, InsertClampsSelectsAndIsOneUndoStep) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    // The name ends in .pdf, so it is the content that makes this file unreadable.
    const fs::path text = files.folder.write("notes.pdf", "just words\n");
    const fs::path locked = Pdf::locked(files.folder, "locked.pdf", files.b);
    Rig rig;
    rig.editor->load(files.a);
    // This is a copy, so it keeps the pages and their ids as they were before the inserts.
    const auto before = rig.editor->model().pages;

    // With nothing selected, new pages go at the end.
    EXPECT_EQ(rig.editor->insertionIndex(), 5);
    rig.click(3, false, false);
    rig.click(1, false, true);
    // The place is after the last selected position, 3 + 1, not after the page clicked last, which
    // would give 2.
    EXPECT_EQ(rig.editor->insertionIndex(), 4);

    // Unreadable and locked files alone: the read text, no undo step, the selection kept.
    rig.editor->insertFiles({text, locked, files.folder / "missing.pdf"}, 0);
    EXPECT_EQ(rig.editor->error(), "PDF를 읽을 수 없어요 (손상되었거나 암호가 걸린 파일).");
    EXPECT_TRUE(rig.editor->model().history.past.empty());
    EXPECT_EQ(rig.selected(), (std::vector<int>{1, 3}));

    // Beside them a readable one: the others are skipped without a word.
    rig.editor->insertFiles({text, files.b}, 99);
    EXPECT_EQ(rig.editor->error(), std::nullopt);
    // The message counts the pages put in, not the files.
    EXPECT_EQ(rig.editor->message(), "2쪽을 넣었어요.");
    EXPECT_EQ(rig.order(), (std::vector<int>{0, 1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(rig.selected(), (std::vector<int>{5, 6}));
    EXPECT_EQ(rig.editor->model().pages[5].origin, "b.pdf");
    // The new pages become the selection, but the anchor stays on the page clicked last.
    EXPECT_EQ(rig.anchor(), 1);
    // The failed insert recorded nothing and the two new pages share one step.
    EXPECT_EQ(rig.editor->model().history.past.size(), 1u);

    // A negative place is clamped to 0. The first insert's pages move from 5 and 6 to 7 and 8.
    rig.editor->insertFiles({files.b}, -3);
    EXPECT_EQ(rig.order(), (std::vector<int>{0, 1, 0, 1, 2, 3, 4, 0, 1}));
    // Two inserts of one file are two openings.
    EXPECT_NE(rig.editor->model().pages[0].source, rig.editor->model().pages[7].source);

    // One undo for each insert brings back exactly the pages copied at the start.
    rig.editor->undo();
    rig.editor->undo();
    EXPECT_EQ(rig.editor->model().pages, before);
}

TEST(PDFPagesEditor, ReplacePutsPickedPagesWhereTheSelectionStood) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    Rig rig;
    rig.editor->load(files.a);

    rig.editor->replaceSelection(); // nothing selected
    EXPECT_TRUE(rig.editor->model().history.past.empty());

    rig.click(1);
    rig.click(3, false, true);
    // `picked` is still empty, which is how the Rig shows a picker closed without a choice. The
    // selected pages must stay.
    rig.editor->replaceSelection(); // the picker was cancelled
    EXPECT_EQ(rig.order(), (std::vector<int>{0, 1, 2, 3, 4}));

    rig.picked = {files.folder / "p0.pdf.svg"};
    rig.editor->replaceSelection();
    EXPECT_EQ(rig.editor->error(), "PDF를 읽을 수 없어요 (손상되었거나 암호가 걸린 파일).");
    // The old pages may go only once there is something to put in their place, so an unreadable
    // pick changes nothing.
    EXPECT_EQ(rig.order(), (std::vector<int>{0, 1, 2, 3, 4}));

    rig.picked = {files.b};
    rig.editor->replaceSelection();
    EXPECT_EQ(rig.editor->error(), std::nullopt);
    // Pages 1 and 3 leave and both new pages go in at the first gap, position 1, even though the
    // selection had two separate gaps: 0, then 0 and 1 from b.pdf, then 2 and 4.
    EXPECT_EQ(rig.order(), (std::vector<int>{0, 0, 1, 2, 4}));
    EXPECT_EQ(rig.selected(), (std::vector<int>{1, 2}));
    EXPECT_EQ(rig.editor->model().pages[1].origin, "b.pdf");
}

TEST(PDFPagesEditor, ExtractWritesTheSelectionUnderTheNextFreeName) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    Rig rig;
    rig.editor->load(files.a);
    EXPECT_EQ(rig.editor->extract(), std::nullopt); // nothing selected

    // Takes the name the extract would use first, which forces it on to "(2)". The odd content
    // shows later that this file wasn't overwritten.
    files.folder.write("report 발췌.pdf", "taken");
    // The pages are clicked as 4, 0, 2 so that click order and document order differ.
    rig.click(4);
    rig.click(0, false, true);
    rig.click(2, false, true);
    const auto made = rig.editor->extract();
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, files.folder / "report 발췌 (2).pdf");
    EXPECT_EQ(rig.editor->message(), "3쪽을 report 발췌 (2).pdf(으)로 저장했어요.");
    EXPECT_EQ(rig.editor->error(), std::nullopt);
    EXPECT_EQ(Pdf::pageCount(*made), 3);
    EXPECT_EQ(readText(files.folder / "report 발췌.pdf"), "taken");

    // The widths of the written pages tell their order: the opened file's.
    const auto preview = PdfModule::openPreview(*made);
    std::vector<int> widths;
    // Rounded because a page box holds points as floating numbers, which needn't come back as
    // exact integers.
    for (int i = 0; i < preview->pageCount(); ++i) widths.push_back(int(std::lround(preview->pageBox(i)->width)));
    EXPECT_EQ(widths, (std::vector<int>{300, 340, 380}));

    // Only stale ids selected: the writer has nothing to keep.
    rig.editor->insertFiles({files.b}, 0);
    rig.editor->undo();
    EXPECT_EQ(rig.editor->extract(), std::nullopt);
    EXPECT_EQ(rig.editor->error(), "선택한 페이지 정보를 보존할 수 없어요.");
}

TEST(PDFPagesEditor, ExtractIntoAFolderThatIsGoneSaysItCouldNotSave) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    Rig rig;
    const fs::path inner = files.folder / "inner";
    fs::create_directory(inner);
    fs::copy_file(files.a, inner / "report.pdf");
    rig.editor->load(inner / "report.pdf");
    // The pages were loaded before the folder went, so the selection still works. Writing the
    // result beside the opened file is the step that fails.
    fs::remove_all(inner);
    rig.click(1);
    EXPECT_EQ(rig.editor->extract(), std::nullopt);
    EXPECT_EQ(rig.editor->error(), "추출한 PDF를 저장하지 못했어요.");
}

TEST(PDFPagesEditor, SaveCopyWritesEveryPageInOrderUnderTheNextFreeName) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    Rig rig;
    rig.editor->load(files.a);
    // The opened file holds the plain name and this one holds "(2)", so the copy must be called
    // "(3)".
    files.folder.write("report (2).pdf", "taken");
    rig.click(4);
    // Page 4 goes to the front and stays selected, so the turn below applies to it at its new
    // place. The order becomes 4, 0, 1, 2, 3.
    rig.editor->moveSelection(0);
    rig.editor->rotateSelection(90);
    // The outer optional tells whether the callback has run, the inner one whether it was given a
    // written file.
    std::optional<std::optional<fs::path>> answered;
    rig.editor->saveCopy([&answered](std::optional<fs::path> written) { answered = std::move(written); });
    // The worker has already run inside saveCopy, because this Rig's background work is immediate.
    // The editor still counts as busy, and the callback waits, until the queue delivers the
    // result.
    EXPECT_TRUE(rig.editor->busy()) << "until the worker's answer is delivered";
    EXPECT_FALSE(answered);
    rig.queue->runPending();
    EXPECT_FALSE(rig.editor->busy());
    ASSERT_TRUE(answered);
    const auto& made = *answered;
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, files.folder / "report (3).pdf");
    EXPECT_EQ(rig.editor->error(), std::nullopt);
    EXPECT_EQ(readText(files.folder / "report (2).pdf"), "taken");
    const auto preview = PdfModule::openPreview(*made);
    std::vector<int> widths;
    for (int i = 0; i < preview->pageCount(); ++i) widths.push_back(int(std::lround(preview->pageBox(i)->width)));
    // Page 4, 380 wide, comes first and the others keep their order behind it.
    EXPECT_EQ(widths, (std::vector<int>{380, 300, 320, 340, 360}));
    EXPECT_EQ(preview->rotation(0), 90);
    // The turn must not spread to a page that wasn't selected.
    EXPECT_EQ(preview->rotation(1), 0);
}

TEST(PDFPagesEditor, KeyTable) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    using K = ToolKey;
    // Before the key: nothing, page 1 selected, page 1 deleted, page 1 deleted and the delete undone.
    enum Setup { none, selected, deleted, undone };
    struct Row {
        const char* what;
        ToolKey key;
        Setup setup;
        bool used;
        std::vector<int> order, rotations, selection;
    };
    // `rest` holds source positions, so it starts at 1 once the first page is deleted.
    const std::vector<int> plain{0, 1, 2, 3, 4}, flat{0, 0, 0, 0, 0}, rest{1, 2, 3, 4}, restFlat{0, 0, 0, 0};
    const Row rows[] = {
        {"ctrl+z undoes", key("z", K::control), deleted, true, plain, flat, {}},
        {"ctrl+z with nothing to undo", key("z", K::control), selected, true, plain, flat, {0}},
        {"ctrl+shift+z redoes", key("Z", K::control | K::shift), undone, true, rest, restFlat, {}},
        {"ctrl+a selects all", key("a", K::control), none, true, plain, flat, {0, 1, 2, 3, 4}},
        {"ctrl with another key is not used", key("x", K::control), selected, false, plain, flat, {0}},
        {"ctrl+backspace is not used", key("", K::control, KeyCode::deleteBackward), selected, false, plain, flat, {0}},
        {"backspace deletes", key("", 0, KeyCode::deleteBackward), selected, true, rest, restFlat, {}},
        {"forward delete deletes", key("", 0, KeyCode::deleteForward), selected, true, rest, restFlat, {}},
        {"[ turns left", key("["), selected, true, plain, {270, 0, 0, 0, 0}, {0}},
        {"] turns right", key("]"), selected, true, plain, {90, 0, 0, 0, 0}, {0}},
        {"[ with nothing selected is used", key("["), none, true, plain, flat, {}},
        {"escape empties a selection", key("", 0, KeyCode::escape), selected, true, plain, flat, {}},
        {"escape with nothing selected is not used", key("", 0, KeyCode::escape), none, false, plain, flat, {}},
        {"another key is not used", key("q"), selected, false, plain, flat, {0}},
    };
    // Each row gets a new Rig, so the undo history and selection of one row can't reach the next.
    for (const Row& row : rows) {
        Rig rig;
        rig.editor->load(files.a);
        if (row.setup != none) rig.click(0);
        // The setups build on each other: `undone` needs the delete first, then the undo below.
        if (row.setup == deleted || row.setup == undone) rig.editor->delete_();
        if (row.setup == undone) rig.editor->undo();
        const bool used = rig.editor->handleKey(row.key);
        // "Used" means the editor claims the key, not that something changed: ctrl+z with an empty
        // history is used, while escape with nothing selected is not.
        EXPECT_EQ(used, row.used) << row.what;
        EXPECT_EQ(rig.order(), row.order) << row.what;
        std::vector<int> turns;
        // Turns are kept within one circle: a left turn from 0 gives 270, not -90.
        for (const auto& entry : rig.editor->model().pages) turns.push_back(entry.rotation);
        EXPECT_EQ(turns, row.rotations) << row.what;
        // Undo after a delete brings the page back but not its selection, which is why the first
        // row expects an empty one.
        EXPECT_EQ(rig.selected(), row.selection) << row.what;
    }

    // Undo after insert keeps the gone ids selected; "]" then records a step that changes nothing.
    Rig rig;
    rig.editor->load(files.a);
    rig.editor->insertFiles({files.b}, 0);
    rig.editor->handleKey(key("z", K::control));
    const auto pages = rig.editor->model().pages;
    // Counted after the undo, so the one extra step below can come only from the "]" key.
    const auto steps = rig.editor->model().history.past.size();
    EXPECT_TRUE(rig.editor->handleKey(key("]")));
    EXPECT_EQ(rig.editor->model().pages, pages);
    EXPECT_EQ(rig.editor->model().history.past.size(), steps + 1);
}

TEST(PDFPagesEditor, ThumbnailsAreDrawnOncePerLoadAndSurviveEdits) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    Rig rig(3);
    rig.editor->load(files.a);
    // Every page is on its way until the main queue hands the images over.
    EXPECT_TRUE(rig.editor->thumbs().empty());
    rig.queue->runPending();
    EXPECT_EQ(*rig.renders, 5);
    EXPECT_EQ(rig.editor->thumbs().size(), 5u);
    // The box at twice the points at most.
    EXPECT_EQ(rig.sizes->front(), (std::pair<int, int>{520, 520}));

    // Moves, turns, deletes and undo draw nothing again; inserted pages are drawn once.
    rig.click(1);
    rig.editor->moveSelection(5);
    rig.editor->rotateSelection(90);
    rig.editor->delete_();
    rig.editor->undo();
    rig.editor->insertFiles({files.b}, 0);
    rig.editor->undo();
    rig.editor->redo();
    rig.queue->runPending();
    // Five pages of the first load plus two inserted ones. The redo brings back the same opening,
    // so its pages aren't drawn a second time.
    EXPECT_EQ(*rig.renders, 7);
    rig.editor->insertFiles({files.b}, 0); // a second opening: its own pages
    rig.editor->renderThumbs();
    rig.queue->runPending();
    // Two more for the new opening, 7 + 2. The extra renderThumbs call adds nothing.
    EXPECT_EQ(*rig.renders, 9);
    for (const auto& entry : rig.editor->model().pages) EXPECT_TRUE(rig.editor->thumbs().contains(entry.page));

    // Asked twice before the images arrive: still drawn once.
    rig.editor->load(files.a);
    rig.editor->renderThumbs();
    rig.queue->runPending();
    // Loading the same path again is a new opening, so all five pages are drawn afresh, 9 + 5.
    // Pages whose images are still in the queue count as asked for, so the second request adds
    // none.
    EXPECT_EQ(*rig.renders, 14);
    EXPECT_EQ(rig.editor->thumbs().size(), 5u);

    // Images of an earlier load that arrive after the next are dropped.
    rig.editor->load(files.b);
    rig.editor->load(files.a);
    rig.queue->runPending();
    EXPECT_EQ(rig.editor->thumbs().size(), 5u);
    for (const auto& [page, image] : rig.editor->thumbs()) EXPECT_EQ(page.source, rig.editor->model().pages[0].source);
}

TEST(PDFPagesEditor, PagesTheRendererDoesNotSeeKeepThePlaceholder) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    Rig rig(1, 3); // a renderer that sees three of the five pages
    rig.editor->load(files.a);
    rig.queue->runPending();
    ASSERT_EQ(rig.editor->model().pages.size(), 5u);
    // The renderer returns nothing for positions 3 and 4. Those pages stay in the model and merely
    // have no image.
    EXPECT_EQ(rig.editor->thumbs().size(), 3u);
    EXPECT_FALSE(rig.editor->thumbs().contains(rig.editor->model().pages[4].page));
    EXPECT_EQ(rig.sizes->front(), (std::pair<int, int>{260, 260}));
    const auto& image = rig.editor->thumbs().at(rig.editor->model().pages[0].page);
    // Four pixels of 0xFF808080 become four bytes each, with the opaque alpha byte last.
    EXPECT_EQ(image->data, (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0xFF, 0x80, 0x80, 0x80, 0xFF, 0x80, 0x80,
                                                      0x80, 0xFF, 0x80, 0x80, 0x80, 0xFF}));
}

TEST(PDFPagesEditor, LoadTellsLockedEmptyAndForeignFiles) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    const fs::path locked = Pdf::locked(files.folder, "locked.pdf", files.b);
    const fs::path empty = files.folder.write("empty.pdf", "");
    const fs::path text = files.folder.write("text.pdf", "Dear reader,\nthis is no PDF.\n");
    struct Row {
        fs::path file;
        std::optional<std::string> error;
        std::size_t pages;
        bool source;
    };
    // The readable file comes first so that the locked one is loaded over open pages, which its
    // failure must clear.
    const Row rows[] = {
        {files.a, std::nullopt, 5, true},
        {locked, "암호가 걸린 PDF예요. 암호를 해제한 뒤 다시 열어 주세요.", 0, false},
        {empty, "PDF를 열 수 없어요. 파일이 비어 있거나 손상되었어요.", 0, false},
        {text, "PDF를 열 수 없어요. 파일이 비어 있거나 손상되었어요.", 0, false},
    };
    // One editor serves all the rows, so whatever a load fails to reset shows up in the next row.
    Rig rig;
    for (const Row& row : rows) {
        // Gives the coming load a selection and an anchor to clear. After a failed load there is
        // no page to click.
        if (!rig.editor->model().pages.empty()) rig.click(0);
        rig.editor->setMessage("old");
        rig.editor->load(row.file);
        EXPECT_EQ(rig.editor->error(), row.error) << row.file;
        EXPECT_EQ(rig.editor->message(), std::nullopt) << row.file;
        EXPECT_EQ(rig.editor->model().pages.size(), row.pages) << row.file;
        EXPECT_EQ(rig.editor->model().source.has_value(), row.source) << row.file;
        EXPECT_TRUE(rig.editor->selection().empty()) << row.file;
        EXPECT_EQ(rig.editor->anchor(), std::nullopt) << row.file;
        // The editor names the file it was asked to open even when that failed, whereas the model
        // has a source only after a good load.
        EXPECT_EQ(rig.editor->source(), row.file);
        EXPECT_EQ(rig.editor->extract(), std::nullopt);
    }
}

TEST(PDFPagesEditor, ThumbnailsAreDrawnFromTheOpeningsBytes) {
    KEST_REQUIRE_PDF_TOOLS();
    Files files;
    auto queue = std::make_shared<ManualMainQueue>();
    // Workers are kept here rather than run, so the test decides when each one starts and what has
    // happened by then.
    std::vector<std::function<void()>> waiting;
    PDFPagesEditor::Services services;
    services.background = [&](std::function<void()> work) { waiting.push_back(std::move(work)); };
    // A ratio of 2 gives the 520-pixel box the sizes below are worked out from. No openPreview is
    // set, so the images don't come from the grey counting preview.
    services.pixelRatio = 2;
    auto editor = PDFPagesEditor::make(services, queue);
    const fs::path copy = files.folder / "copy.pdf";
    fs::copy_file(files.a, copy);
    editor->load(copy);
    // The worker starts after the file is gone: it reads the bytes read at the load.
    fs::remove(copy);
    // One worker draws the whole load, not one for each page.
    ASSERT_EQ(waiting.size(), 1u);
    waiting[0]();
    queue->runPending();
    ASSERT_EQ(editor->thumbs().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const ToolImage& image = editor->thumbs().at(editor->model().pages[std::size_t(i)].page);
        // The page's shape in a 520-pixel box: full height, the width in proportion.
        EXPECT_EQ(image->height, 520) << i;
        // The pages are 792 points high, so the scale is 520 / 792. The first page, 300 wide,
        // becomes 197 pixels and the last, 380 wide, becomes 249.
        EXPECT_EQ(image->width, int(std::lround((300 + 20 * i) * 520 / 792.0))) << i;
        // White paper, and the red box 50 points in.
        const auto pixel = [&](int x, int y) {
            // Four bytes a pixel, in rows of width * 4 bytes with no padding between them.
            const std::uint8_t* p = image->data.data() + (std::size_t(y) * image->width + x) * 4;
            return std::vector<int>{p[0], p[1], p[2], p[3]};
        };
        EXPECT_EQ(pixel(2, 2), (std::vector<int>{255, 255, 255, 255})) << i;
        // The point 100 across and 75 down lands on pixel (65, 49), inside the red box. Coming out
        // red also shows that the first of the four bytes is red.
        EXPECT_EQ(pixel(int(100 * 520 / 792.0), int(75 * 520 / 792.0)), (std::vector<int>{255, 0, 0, 255})) << i;
    }

    // A worker whose load was replaced before it began draws nothing; the newer one draws its pages.
    editor->load(files.a);
    editor->load(files.b);
    // The finished worker of the first load is still in the list, so the two new ones are at 1 and
    // 2.
    ASSERT_EQ(waiting.size(), 3u);
    waiting[1]();
    // The replaced worker hands nothing to the main queue, so it isn't merely having its images
    // dropped on arrival.
    EXPECT_EQ(queue->pending(), 0u);
    waiting[2]();
    queue->runPending();
    EXPECT_EQ(editor->thumbs().size(), 2u);
}

TEST(PDFPagesEditor, WithoutThePdfModuleNothingOpensAndNothingThrows) {
    PDFPagesEditor::Services services;
    services.openPages = [](const fs::path&, int) -> PDFPagesEditor::Opening {
        // The stub throws for whatever path it gets, so this test needs neither PDF tools nor real
        // files.
        throw UserError("the PDF module cannot be opened");
    };
    services.background = [](std::function<void()> work) { work(); };
    auto editor = PDFPagesEditor::make(services, std::make_shared<ManualMainQueue>());
    editor->load("/nowhere/report.pdf");
    // The exception must not leave load. It turns into the same text a damaged file gets.
    EXPECT_EQ(editor->error(), "PDF를 열 수 없어요. 파일이 비어 있거나 손상되었어요.");
    // Nothing is open to add to: the file's own message stays.
    editor->insertFiles({"/nowhere/b.pdf"}, 0);
    // An insert that failed to read its file would show a different text, so this shows the editor
    // stopped before that.
    EXPECT_EQ(editor->error(), "PDF를 열 수 없어요. 파일이 비어 있거나 손상되었어요.");
    EXPECT_TRUE(editor->model().pages.empty());
}
