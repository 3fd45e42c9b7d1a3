// test-label: pdfpages
#include "KestCore/ToolKit/PdfPages/PDFPagesModel.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

// A model of `count` pages of opening 1, page objects 10, 11, … so ids and refs are told apart.
PDFPagesModel modelOf(int count) {
    std::vector<std::optional<PDFPageFacts>> facts;
    // The leading 1 in the page ref matches the opening number given to entries() below. The
    // trailing 0 is the page's starting turn in degrees.
    for (int i = 0; i < count; ++i) facts.push_back(PDFPageFacts{{1, 10 + i, 0}, 0});
    PDFPagesModel model;
    model.source = 1;
    model.pages = PDFPagesModel::entries(1, facts, std::nullopt);
    return model;
}

// The pages' original indices, in the current order.
std::vector<int> order(const PDFPagesModel& model) {
    std::vector<int> at;
    for (const auto& entry : model.pages) at.push_back(entry.sourceIndex);
    return at;
}

// Turns positions in the present order into entry ids. The ids stay with their entries through a
// move, so the set has to be taken while the positions still mean what the caller intends.
// Positions are not range-checked; each must be below the page count.
PDFPageIds idsAt(const PDFPagesModel& model, std::vector<int> positions) {
    PDFPageIds ids;
    for (int at : positions) ids.insert(model.pages[static_cast<std::size_t>(at)].id);
    return ids;
}

} // namespace

// A page with no facts gives no entry, but the later ones keep their place in the file: of three
// slots with the middle one missing, the second entry has sourceIndex 2, not 1. Positions in the
// model and indices in the file are therefore two different things.
TEST(PDFPagesModel, EntriesAreFreshPerPageAndSkipMissingPages) {
    std::vector<std::optional<PDFPageFacts>> facts{PDFPageFacts{{3, 7, 0}, 90}, std::nullopt, PDFPageFacts{{3, 9, 1}, 0}};
    const auto made = PDFPagesModel::entries(3, facts, std::string("b.pdf"));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].sourceIndex, 0);
    EXPECT_EQ(made[1].sourceIndex, 2);
    EXPECT_EQ(made[0].rotation, 90);
    EXPECT_EQ(made[1].page, (PdfPageRef{3, 9, 1}));
    EXPECT_EQ(made[1].origin, "b.pdf");
    EXPECT_NE(made[0].id, made[1].id);
    // Ids are new on every call, not derived from the page, so the same facts read twice give
    // entries that cannot be mistaken for each other.
    EXPECT_NE(PDFPagesModel::entries(3, facts, std::nullopt)[0].id, made[0].id);
}

// Comparisons of whole page lists in these tests rest on this equality. They notice a change of
// order, of membership or of turn, but not a changed sourceIndex or origin.
TEST(PDFPagesModel, EntriesCompareByIdAndRotationOnly) {
    auto entry = modelOf(1).pages[0];
    auto moved = entry;
    moved.sourceIndex = 5;
    moved.origin = "x.pdf";
    EXPECT_EQ(entry, moved);
    moved.rotation = 90;
    EXPECT_NE(entry, moved);
}

// The destination is a gap in the list as it stands before the move, from 0 to the page count, and
// values outside are clamped. Moving {0, 2} to 4 takes two pages from before that gap, so they
// land at index 2 of the remaining {1, 3}, giving {1, 3, 0, 2}. The moved pages keep their
// relative order. Gap 1 and gap 2 both leave page 1 where it is, and a move that changes nothing
// records no undo step.
TEST(PDFPagesModel, Moves) {
    struct Case {
        const char* name;
        int count;
        std::vector<int> moving;
        int destination;
        std::vector<int> expected;
        bool recorded;
    };
    const std::vector<Case> cases{
        {"two to the end", 5, {2, 3}, 5, {0, 1, 4, 2, 3}, true},
        {"two to second place", 5, {2, 3}, 1, {0, 2, 3, 1, 4}, true},
        {"first and third to the end", 4, {0, 2}, 4, {1, 3, 0, 2}, true},
        {"last two to the front", 4, {2, 3}, 0, {2, 3, 0, 1}, true},
        {"past the end is the end", 4, {0}, 99, {1, 2, 3, 0}, true},
        {"below 0 is the front", 4, {2}, -5, {2, 0, 1, 3}, true},
        {"onto itself", 4, {1}, 1, {0, 1, 2, 3}, false},
        {"just after itself", 4, {1}, 2, {0, 1, 2, 3}, false},
        {"last to the end", 4, {3}, 4, {0, 1, 2, 3}, false},
        {"nothing chosen", 4, {}, 0, {0, 1, 2, 3}, false},
    };
    for (const auto& c : cases) {
        auto model = modelOf(c.count);
        model.move(idsAt(model, c.moving), c.destination);
        EXPECT_EQ(order(model), c.expected) << c.name;
        EXPECT_EQ(model.history.past.size(), c.recorded ? 1u : 0u) << c.name;
    }
}

TEST(PDFPagesModel, UnknownIdsChangeNothingButATurn) {
    auto model = modelOf(3);
    const PDFPageIds stranger{"not-an-entry"};
    model.move(stranger, 0);
    model.delete_(stranger);
    model.replace(stranger, modelOf(1).pages);
    // An empty set is not the same as a set of unknown ids: this call records nothing, while the
    // turn of a stranger further down records a step.
    model.rotate({}, 90);
    EXPECT_TRUE(model.history.past.empty());
    // A turn press always answers with an undo step, even one that restores the same list.
    const auto before = model.pages;
    model.rotate(stranger, 90);
    ASSERT_EQ(model.history.past.size(), 1u);
    EXPECT_EQ(model.history.past.back(), before);
    EXPECT_EQ(model.pages, before);
}

// The turn is kept in 0 to 270 whichever way it goes: 270 + 90 wraps to 0, and three turns of -90
// from 0 give -270, stored as 90.
TEST(PDFPagesModel, TurnsStayWithinACircle) {
    struct Case {
        int start;
        std::vector<int> turns;
        int expected;
    };
    const std::vector<Case> cases{
        {0, {-90}, 270}, {270, {90}, 0}, {0, {90, 90, 90, 90}, 0}, {0, {-90, -90, -90}, 90}, {180, {-90}, 90},
    };
    for (const auto& c : cases) {
        std::vector<std::optional<PDFPageFacts>> facts{PDFPageFacts{{1, 1, 0}, c.start}};
        PDFPagesModel model;
        model.pages = PDFPagesModel::entries(1, facts, std::nullopt);
        for (int turn : c.turns) model.rotate({model.pages[0].id}, turn);
        EXPECT_EQ(model.pages[0].rotation, c.expected) << c.start;
        // One step for each press, even for four quarter turns that end where they began.
        EXPECT_EQ(model.history.past.size(), c.turns.size());
    }
}

TEST(PDFPagesModel, DeletesKeepTheOthersInOrder) {
    auto model = modelOf(5);
    model.delete_(idsAt(model, {1, 3}));
    EXPECT_EQ(order(model), (std::vector<int>{0, 2, 4}));
    ASSERT_EQ(model.history.past.size(), 1u);
    // With no pages there is nothing the id could match, so no step is recorded.
    PDFPagesModel empty;
    empty.delete_({"x"});
    EXPECT_TRUE(empty.history.past.empty());
}

// The new pages go in together where the first replaced page stood, however scattered the replaced
// ones were. Replacing positions 1 and 3 of five by two pages gives 0, new, new, 2, 4. Replacing
// by an empty list is refused rather than treated as a deletion, and leaves no undo step.
TEST(PDFPagesModel, Replaces) {
    struct Case {
        const char* name;
        std::vector<int> replaced;
        int newCount;
        std::vector<int> expected; // original indices, -1 for a new page
        bool recorded;
    };
    const std::vector<Case> cases{
        {"last two by three", {3, 4}, 3, {0, 1, 2, -1, -1, -1}, true},
        {"second and fourth by two", {1, 3}, 2, {0, -1, -1, 2, 4}, true},
        {"first by one", {0}, 1, {-1, 1, 2, 3, 4}, true},
        {"by nothing", {1}, 0, {0, 1, 2, 3, 4}, false},
        {"nothing chosen", {}, 2, {0, 1, 2, 3, 4}, false},
    };
    for (const auto& c : cases) {
        auto model = modelOf(5);
        // Every copy names the same page of opening 2. That is enough, as entries() still gives
        // each its own id and the check below only asks which opening an entry came from.
        std::vector<std::optional<PDFPageFacts>> facts(static_cast<std::size_t>(c.newCount), PDFPageFacts{{2, 1, 0}, 0});
        auto fresh = PDFPagesModel::entries(2, facts, std::string("new.pdf"));
        model.replace(idsAt(model, c.replaced), fresh);
        std::vector<int> got;
        for (const auto& entry : model.pages) got.push_back(entry.source == 2 ? -1 : entry.sourceIndex);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(model.history.past.size(), c.recorded ? 1u : 0u) << c.name;
    }
}

// After the move the order is 4, 0, 1, 2, 3. The answer is sorted by position whatever order the
// ids are given in, and the unknown "x" is skipped instead of failing the call.
TEST(PDFPagesModel, IndicesAreAscendingPositions) {
    auto model = modelOf(5);
    model.move(idsAt(model, {4}), 0);
    EXPECT_EQ(model.indices({model.pages[3].id, model.pages[0].id, "x"}), (std::vector<int>{0, 3}));
}

TEST(PDFPagesModel, UndoKeepsTheNewest200Steps) {
    auto model = modelOf(2);
    const auto first = model.pages[0].id;
    // One more turn than the history holds, so the snapshot from before the first turn is pushed
    // out.
    for (int i = 0; i < 201; ++i) model.rotate({first}, 90);
    EXPECT_EQ(model.history.past.size(), 200u);
    int undone = 0;
    // undo() takes the current pages, to keep them for a redo, and returns the earlier list
    // without touching the model. The caller has to assign the result, or the next undo would
    // store the wrong current state.
    while (auto back = model.history.undo(model.pages)) {
        model.pages = *back;
        ++undone;
    }
    EXPECT_EQ(undone, 200);
    // The oldest kept snapshot is after the first turn: 90 degrees, not the start's 0.
    EXPECT_EQ(model.pages[0].rotation, 90);
    ASSERT_TRUE(model.history.redo(model.pages));
    // A new edit after an undo drops everything that could still be redone.
    model.move(idsAt(model, {1}), 0);
    EXPECT_TRUE(model.history.future.empty());
}

namespace {

// A model of one opened file and, when given, a second opening whose pages
// are put at the end, as the editor makes it.
PDFPagesModel opened(const fs::path& file, const fs::path& inserted = {}) {
    PDFPagesModel model;
    // The number passed here is also the key in openings, and it is how an entry finds its file
    // again when a document is made. The two must agree.
    std::shared_ptr<const PdfModule::PdfPagesSource> opening = PdfModule::openPages(file, 1);
    model.pages = PDFPagesModel::entries(*opening, std::nullopt);
    // Only a file that really opened becomes the source. The opening itself is stored in any case,
    // so its state can still be asked for.
    if (opening->state() == PdfModule::PdfPagesSource::State::open) model.source = 1;
    model.openings[1] = opening;
    if (!inserted.empty()) {
        std::shared_ptr<const PdfModule::PdfPagesSource> other = PdfModule::openPages(inserted, 2);
        // Inserted pages carry the file name as their origin; the main file's pages have none.
        for (auto& entry : PDFPagesModel::entries(*other, inserted.filename().string())) model.pages.push_back(entry);
        model.openings[2] = other;
    }
    return model;
}

// Each page's width in points and turn, in order: the fixtures' pages differ in width.
std::vector<std::pair<int, int>> shapes(const fs::path& pdf) {
    const auto preview = PdfModule::openPreview(pdf);
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < preview->pageCount(); ++i) {
        const auto box = preview->pageBox(i);
        // The width is rounded so that it compares exactly with the whole numbers in the cases. A
        // page without a box shows up as width 0, which no case expects.
        out.emplace_back(box ? static_cast<int>(std::lround(box->width)) : 0, preview->rotation(i));
    }
    return out;
}

} // namespace

// Widths identify the pages: 300, 400 and 500 from main.pdf and 200 from other.pdf. Each case
// arranges a fresh model, makes a document, places it and reads the widths and turns back from the
// file on disk, so the order and the turns are checked in the result and not just in the model.
TEST(PDFPagesModel, DocumentsAreMadeOfTheChosenEntriesInOrder) {
    KEST_REQUIRE_PDF_TOOLS();
    KestTest::TempFolder folder;
    namespace Pdf = KestTest::Pdf;
    const fs::path main = Pdf::joined(folder, "main.pdf",
                                      {Pdf::page(folder, "a.pdf", "A", 300), Pdf::page(folder, "b.pdf", "B", 400),
                                       Pdf::page(folder, "c.pdf", "C", 500)});
    const fs::path other = Pdf::page(folder, "other.pdf", "X", 200);
    using Shapes = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        // Arranges the model of main.pdf with other.pdf's page at the end; gives `only`.
        std::function<std::optional<PDFPageIds>(PDFPagesModel&)> arrange;
        Shapes made; // empty: a failure
        PdfBuildError error = PdfBuildError::read;
    };
    const std::vector<Case> cases{
        {"all, as arranged", [](PDFPagesModel& m) {
             // The order becomes 500, 300, 400, 200, so position 1 in the next line is the 300
             // page. Turned by -90 from 0, it is expected back as 270.
             m.move({m.pages[2].id}, 0);
             m.rotate({m.pages[1].id}, -90);
             return std::nullopt;
         }, {{500, 0}, {300, 270}, {400, 0}, {200, 0}}},
        {"only some, in the model's order", [](PDFPagesModel& m) {
             m.move({m.pages[3].id}, 0);
             // The set says which pages, not in what order: the 200 page now stands first, so it
             // comes out before the 400 one.
             return PDFPageIds{m.pages[2].id, m.pages[0].id};
         }, {{200, 0}, {400, 0}}},
        {"the unchanged order with a turn", [](PDFPagesModel& m) {
             m.rotate({m.pages[0].id}, 90);
             return PDFPageIds{m.pages[0].id, m.pages[1].id, m.pages[2].id};
         }, {{300, 90}, {400, 0}, {500, 0}}},
        {"only matching nothing", [](PDFPagesModel&) { return PDFPageIds{"none"}; }, {}, PdfBuildError::write},
        {"an empty only", [](PDFPagesModel&) { return PDFPageIds{}; }, {}, PdfBuildError::write},
        {"no opened file", [](PDFPagesModel& m) {
             m.source.reset();
             return std::nullopt;
         }, {}, PdfBuildError::read},
        {"an entry whose opening is gone", [](PDFPagesModel& m) {
             // The fourth entry still refers to opening 2. One page whose file cannot be found
             // fails the whole document instead of being left out.
             m.openings.erase(2);
             return std::nullopt;
         }, {}, PdfBuildError::read},
        {"an entry past its file's end", [](PDFPagesModel& m) {
             // main.pdf has three pages, so its valid indices are 0 to 2.
             m.pages[1].sourceIndex = 7;
             return std::nullopt;
         }, {}, PdfBuildError::read},
    };
    for (const Case& c : cases) {
        PDFPagesModel model = opened(main, other);
        ASSERT_EQ(model.pages.size(), 4u);
        const auto only = c.arrange(model);
        const auto before = model.pages;
        // Taken after arrange(), whose moves and turns record steps of their own. Making a
        // document must add none and must leave the pages alone.
        const auto pastBefore = model.history.past.size();
        auto made = model.document(only, PdfInfo{{"Title", "Arranged"}});
        EXPECT_EQ(model.pages, before) << c.name;
        EXPECT_EQ(model.history.past.size(), pastBefore) << c.name;
        if (c.made.empty()) {
            ASSERT_TRUE(std::holds_alternative<PdfBuildError>(made)) << c.name;
            EXPECT_EQ(std::get<PdfBuildError>(made), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PdfModule::PdfPagesBuilt>>(made)) << c.name;
        auto built = std::move(std::get<std::unique_ptr<PdfModule::PdfPagesBuilt>>(made));
        // The made document reads its files' bytes after the model and its openings are gone.
        model = PDFPagesModel{};
        // The case name keeps the output names distinct, so the first place() of each case finds
        // its name free.
        const fs::path out = folder / (std::string(c.name) + ".pdf");
        EXPECT_EQ(built->place(out), PdfModule::PdfPagesBuilt::Placed::placed) << c.name;
        EXPECT_EQ(shapes(out), c.made) << c.name;
        const auto reopened = PdfModule::openPages(out, 9);
        EXPECT_EQ(reopened->info(), (PdfInfo{{"Title", "Arranged"}})) << c.name;
        // A taken name is told apart, for the caller to take the next.
        std::string failure;
        EXPECT_EQ(built->place(out, &failure), PdfModule::PdfPagesBuilt::Placed::nameTaken) << c.name;
        EXPECT_FALSE(failure.empty());
    }
}

// A locked file is still kept in openings with its state, but it gives neither entries nor a
// source. Asking for all pages then answers with a read error, like the case with no opened file,
// and not with the write error of an empty choice.
TEST(PDFPagesModel, ALockedFileGivesNoEntriesAndNoDocument) {
    KEST_REQUIRE_PDF_TOOLS();
    KestTest::TempFolder folder;
    namespace Pdf = KestTest::Pdf;
    const fs::path locked = Pdf::locked(folder, "locked.pdf", Pdf::page(folder, "a.pdf", "A"));
    PDFPagesModel model = opened(locked);
    EXPECT_EQ(model.openings[1]->state(), PdfModule::PdfPagesSource::State::locked);
    EXPECT_TRUE(model.pages.empty());
    EXPECT_FALSE(model.source);
    auto made = model.document(std::nullopt, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<PdfBuildError>(made));
    EXPECT_EQ(std::get<PdfBuildError>(made), PdfBuildError::read);
}
