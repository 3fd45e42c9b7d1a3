// test-label: mergeorder
#include "KestCore/ToolKit/Dialogs/MergeOrderEditor.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

using Files = std::vector<fs::path>;

// Keeps the written order, so the expected orders below can be spelt as plain literals. The names
// are only text; no file is created for them.
Files paths(std::initializer_list<const char*> names) {
    Files out;
    for (const char* name : names) out.emplace_back(name);
    return out;
}

// An editor for tests that look at order and options only. The queue has to be cleared before
// setUp, since setUp is the call that starts thumbnail work in the tests further down. With it
// null, invented paths such as /a.pdf are enough.
std::shared_ptr<MergeOrderEditor> quietEditor() {
    auto editor = std::make_shared<MergeOrderEditor>();
    editor->queue = nullptr; // no thumbnail workers
    return editor;
}

// Digit runs compare by value, so 2 comes before 10 where a plain text comparison would put "10"
// first. Case is ignored too: by character code B would sort ahead of a.
TEST(MergeOrderSortTest, NameOrderIsNaturalCaselessAndStable) {
    struct Case {
        Files in, out;
    };
    const Case cases[] = {
        {paths({"/x/10.pdf", "/x/2.pdf", "/x/1.pdf"}), paths({"/x/1.pdf", "/x/2.pdf", "/x/10.pdf"})},
        {paths({"/x/B.png", "/x/a.png"}), paths({"/x/a.png", "/x/B.png"})},
        // Only the last component counts; equal names keep their places.
        {paths({"/z/b.png", "/y/a.png", "/a/b.png"}), paths({"/y/a.png", "/z/b.png", "/a/b.png"})},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(MergeOrderSort::byName(c.in), c.out);
}

// Dates run from oldest to newest. A file whose time cannot be read is neither dropped nor an
// error; it goes to the front.
TEST(MergeOrderSortTest, DateOrderPutsUnreadableFirstAndKeepsTies) {
    TempFolder folder;
    const auto now = fs::file_time_type::clock::now();
    const fs::path newer = folder.write("newer.txt", "n"), older = folder.write("older.txt", "o"),
                   tieA = folder.write("tieA.txt", "a"), tieB = folder.write("tieB.txt", "b"),
                   gone = folder.write("gone.txt", "g");
    // The times are set by hand because files written moments apart would differ by too little, or
    // not at all, to give a dependable order.
    fs::last_write_time(newer, now - std::chrono::hours(1));
    fs::last_write_time(older, now - std::chrono::hours(48));
    // Both ties are computed from the same `now`, which makes their times exactly equal. Reading
    // the clock again for tieB would turn the tie into an ordinary difference.
    fs::last_write_time(tieA, now - std::chrono::hours(5));
    fs::last_write_time(tieB, now - std::chrono::hours(5));
    fs::remove(gone); // deleted after the dialog opened
    // Expected ages: gone has none, older is 48 hours, tieB and tieA are 5, newer is 1. tieB
    // precedes tieA only because the input lists it first; the next line swaps the input and gets
    // the other order, so names do not break ties.
    EXPECT_EQ(MergeOrderSort::byDate({tieB, newer, gone, older, tieA}), (Files{gone, older, tieB, tieA, newer}));
    EXPECT_EQ(MergeOrderSort::byDate({tieA, tieB}), (Files{tieA, tieB}));
}

// The target row is from + by, held within 0 and 2 for this list. From row 0 by 5 gives 5, which
// becomes 2, so a ends last; from row 2 by -9 gives -7, which becomes 0, so c ends first. A start
// row of 3 or -1 is not clamped but leaves the list as it was.
TEST(MergeOrderSortTest, MoveClampsTheTargetAndIgnoresAnIndexOutside) {
    const Files abc = paths({"a", "b", "c"});
    struct Case {
        int from, by;
        Files out;
    };
    const Case cases[] = {
        {0, -1, abc}, {2, 1, abc},  {0, 5, paths({"b", "c", "a"})}, {2, -9, paths({"c", "a", "b"})},
        {3, -1, abc}, {-1, 1, abc}, {1, 1, paths({"a", "c", "b"})}, {1, 0, abc},
    };
    for (const Case& c : cases) EXPECT_EQ(MergeOrderSort::move(abc, c.from, c.by), c.out) << c.from << " by " << c.by;
    // An empty list has no row 0, so even the smallest start index counts as outside and the list
    // comes back empty.
    EXPECT_TRUE(MergeOrderSort::move({}, 0, 1).empty());
}

// The selection is a path, not a row number, so a move first has to find it in the list. With no
// selection, or with one that is no longer listed, nothing changes.
TEST(MergeOrderEditorTest, MoveNeedsASelectionThatIsStillListed) {
    const auto editor = quietEditor();
    editor->setUp(paths({"/a.pdf", "/b.pdf", "/c.pdf"}), std::nullopt);
    editor->move(1);
    EXPECT_EQ(editor->files, paths({"/a.pdf", "/b.pdf", "/c.pdf"}));
    editor->selection = fs::path("/gone.pdf");
    editor->move(1);
    EXPECT_EQ(editor->files, paths({"/a.pdf", "/b.pdf", "/c.pdf"}));
    editor->selection = fs::path("/a.pdf");
    editor->move(1);
    EXPECT_EQ(editor->files, paths({"/b.pdf", "/a.pdf", "/c.pdf"}));
    // Since the selection names the file, it needs no update when the row moves from 0 to 1; a
    // second move would carry the same file on.
    EXPECT_EQ(editor->selection, fs::path("/a.pdf"));
    EXPECT_EQ(editor->sort, MergeSort::asGiven);
}

// The editor keeps the order it was given apart from the order it shows. Going back to asGiven
// rebuilds the shown list from the first, leaving out whatever was removed meanwhile.
TEST(MergeOrderEditorTest, AsGivenUndoesSortsAndMovesButNotRemovals) {
    const auto editor = quietEditor();
    editor->setUp(paths({"/10.png", "/2.png", "/1.png", "/3.png"}), std::nullopt);
    editor->apply(MergeSort::name);
    EXPECT_EQ(editor->files, paths({"/1.png", "/2.png", "/3.png", "/10.png"}));
    editor->selection = fs::path("/3.png");
    // /3.png stands in row 2 after the name sort, so -2 takes it to the top.
    editor->move(-2);
    EXPECT_EQ(editor->files, paths({"/3.png", "/1.png", "/2.png", "/10.png"}));
    // Moving by a step keeps the chosen sort as the label, although the list no longer follows it.
    // A drop with the mouse behaves differently and sets asGiven, as the drop test below shows.
    EXPECT_EQ(editor->sort, MergeSort::name);
    editor->remove(fs::path("/2.png"));
    editor->apply(MergeSort::asGiven);
    // The given order 10, 2, 1, 3 without the removed 2 leaves 10, 1, 3. Both the name sort and
    // the manual move are gone.
    EXPECT_EQ(editor->files, paths({"/10.png", "/1.png", "/3.png"}));
    EXPECT_EQ(editor->sort, MergeSort::asGiven);
    // Removals are not written back here: given() still holds all four files after /2.png has left
    // the list.
    EXPECT_EQ(editor->given(), paths({"/10.png", "/2.png", "/1.png", "/3.png"}));
}

// Files are identified by path alone, so two rows with the same path cannot be told apart and one
// removal takes both. The selection is cleared only when it named the removed file; removing
// /c.png leaves /b.png selected.
TEST(MergeOrderEditorTest, RemoveTakesEveryCopyAndClearsTheSelection) {
    const auto editor = quietEditor();
    editor->setUp(paths({"/a.png", "/b.png", "/a.png", "/c.png"}), std::nullopt);
    editor->selection = fs::path("/a.png");
    editor->remove(fs::path("/a.png"));
    EXPECT_EQ(editor->files, paths({"/b.png", "/c.png"}));
    EXPECT_FALSE(editor->selection);
    editor->selection = fs::path("/b.png");
    editor->remove(fs::path("/c.png"));
    EXPECT_EQ(editor->selection, fs::path("/b.png"));
}

TEST(MergeOrderEditorTest, SetUpOpensInThePresetsOrder) {
    TempFolder folder;
    const auto now = fs::file_time_type::clock::now();
    const fs::path late = folder.write("late.jpg", "x"), early = folder.write("early.jpg", "y");
    // late is listed first but has the newer time, so the date order must reverse the pair. Had
    // the two orders matched, the test would pass without any sorting.
    fs::last_write_time(late, now);
    fs::last_write_time(early, now - std::chrono::hours(3));

    PresetOptions initial;
    initial.merge = MergeOptions();
    initial.merge->sort = MergeSort::date;
    auto editor = quietEditor();
    editor->setUp({late, early}, initial);
    EXPECT_EQ(editor->files, (Files{early, late}));
    EXPECT_EQ(editor->sort, MergeSort::date);
    // The preset's sort changes only what is shown. The order handed to setUp stays available, so
    // switching to asGiven can still restore it.
    EXPECT_EQ(editor->given(), (Files{late, early}));

    editor = quietEditor();
    // Set before setUp so that the check at the end proves setUp resets it when there is no
    // preset, instead of leaving an earlier value in place.
    editor->loopMusic = true;
    editor->setUp({late, early}, std::nullopt);
    EXPECT_EQ(editor->files, (Files{late, early}));
    EXPECT_EQ(editor->sort, MergeSort::asGiven);
    EXPECT_FALSE(editor->loopMusic);
}

// Stored text that is not six hex digits falls back to opaque white and does not make setUp fail.
// The three-digit short form and colour names count as such text.
TEST(MergeOrderEditorTest, SetUpReadsOnlySixDigitBackgroundsAndTakesMusicAsWritten) {
    const MergeOrderEditor::Colour white{1, 1, 1, 1};
    struct Case {
        const char* stored;
        MergeOrderEditor::Colour colour;
    };
    const Case cases[] = {
        {"#12AB34", {0x12 / 255.0, 0xAB / 255.0, 0x34 / 255.0, 1}},
        {"#FFF", white},
        {"blue", white},
    };
    for (const Case& c : cases) {
        PresetOptions initial;
        initial.merge = MergeOptions();
        initial.merge->background = c.stored;
        initial.media = MediaOptions();
        // No such song exists, and setUp keeps the path all the same. Music is taken from the
        // preset without being dropped for a missing file.
        initial.media->music = "/nowhere/song.mp3";
        initial.media->loopMusic = true;
        const auto editor = quietEditor();
        editor->setUp(paths({"/a.mp4", "/b.mp4"}), initial);
        EXPECT_EQ(editor->background, c.colour) << c.stored;
        EXPECT_EQ(editor->music, fs::path("/nowhere/song.mp3"));
        EXPECT_TRUE(editor->loopMusic);
    }
}

// options() writes the dialog's state over a base preset. The sort it hands out is asGiven
// whatever was picked, because the file list already carries the order; sorting again by date
// would lose moves made by hand.
TEST(MergeOrderEditorTest, OptionsAreAlwaysInGivenOrderWithAWrittenBackground) {
    const auto editor = quietEditor();
    editor->setUp(paths({"/b.pdf", "/a.pdf"}), std::nullopt);
    editor->apply(MergeSort::name);
    const PresetOptions out = editor->options(std::nullopt);
    PresetOptions expected;
    expected.merge = MergeOptions();
    // No preset set a background, yet the default white is written out as text and not left empty.
    expected.merge->background = "#FFFFFF";
    // Whole records are compared, so this also shows that nothing besides merge differs from a
    // default PresetOptions, even after a sort by name.
    EXPECT_EQ(out, expected);

    PresetOptions base;
    base.merge = MergeOptions();
    base.merge->sort = MergeSort::date;
    base.merge->gap = 40;
    // The editor's own merge values win over the base: 12 is expected below, not the 40 the base
    // carries.
    editor->merge.gap = 12;
    editor->background = {0, 0, 1, 1};
    const PresetOptions built = editor->options(base);
    ASSERT_TRUE(built.merge);
    EXPECT_EQ(built.merge->sort, MergeSort::asGiven);
    EXPECT_EQ(built.merge->gap, 12);
    EXPECT_EQ(built.merge->background, "#0000FF");
}

// Music settings are written only when each listed file is a media file. Otherwise the base's
// media record passes through untouched.
TEST(MergeOrderEditorTest, MediaOptionsFollowTheDialogOnlyForAllMediaLists) {
    PresetOptions base;
    base.media = MediaOptions();
    base.media->music = "/old/song.mp3";
    base.media->loopMusic = false;

    auto editor = quietEditor();
    editor->setUp(paths({"/a.mp4", "/b.mov"}), base);
    // No music in the dialog is an answer in itself: it must erase /old/song.mp3 from the base,
    // not fall back to it.
    editor->music.reset();
    editor->loopMusic = true;
    PresetOptions out = editor->options(base);
    ASSERT_TRUE(out.media);
    EXPECT_FALSE(out.media->music);
    EXPECT_TRUE(out.media->loopMusic);

    editor->music = fs::path("/new/다른 노래.ogg");
    // Without a base there is no media record to change, so options() has to create one.
    out = editor->options(std::nullopt);
    ASSERT_TRUE(out.media);
    EXPECT_EQ(out.media->music, "/new/다른 노래.ogg");

    editor = quietEditor();
    // A single picture in the list is enough to make it no media list. The edits to music and
    // loopMusic below are then ignored, and the result equals base.media.
    editor->setUp(paths({"/a.mp4", "/b.png"}), base);
    editor->music.reset();
    editor->loopMusic = true;
    EXPECT_EQ(editor->options(base).media, base.media);
}

// Any run of # is stripped from both ends, then exactly six hex digits must remain. "##12ab34#"
// becomes 12ab34 and is read in either case, while "#1#2AB34" keeps its inner # and fails. "###"
// strips down to nothing and fails too.
TEST(MergeOrderEditorTest, ColourTextReadsSixDigitsOnly) {
    struct Case {
        const char* text;
        std::optional<MergeOrderEditor::Colour> colour;
    };
    const MergeOrderEditor::Colour green{0x12 / 255.0, 0xAB / 255.0, 0x34 / 255.0, 1};
    const Case cases[] = {
        {"##12ab34#", green},      {"12AB34", green},          {"#12AB3", std::nullopt}, {"#12AB34FF", std::nullopt},
        {"#12 B34", std::nullopt}, {"#1#2AB34", std::nullopt}, {"", std::nullopt},       {"###", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MergeOrderEditor::color(c.text), c.colour) << c.text;
}

// Channels are limited to 0 and 1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and so
// 7F, 0.999 gives 254.745 and so FE. Alpha has no place in the text and is dropped.
TEST(MergeOrderEditorTest, HexTruncatesAndClampsSoTheTextReadsBack) {
    struct Case {
        MergeOrderEditor::Colour colour;
        const char* text;
    };
    const Case cases[] = {
        {{0.5, 0, 1, 1}, "#7F00FF"},
        {{1, 1, 1, 0.2}, "#FFFFFF"},
        {{1.3, -0.4, 0.999, 1}, "#FF00FE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MergeOrderEditor::hex(c.colour), c.text);
        // Without the limit 1.3 would give 331, which is 14B: three digits that color() refuses.
        // Only readability is checked, because cutting means 0.5 does not come back exactly.
        EXPECT_TRUE(MergeOrderEditor::color(MergeOrderEditor::hex(c.colour))) << c.text;
    }
}

// Extensions decide, in either case, and the files need not exist. An empty list is none of the
// three kinds, although "all of nothing" would be true in plain logic. One name without an
// extension spoils any kind, and video and audio together still count as media.
TEST(MergeOrderEditorTest, KindsOfListComeFromTheNamesAlone) {
    struct Case {
        Files files;
        bool images, media, pdfs;
    };
    const Case cases[] = {
        {{}, false, false, false},
        {paths({"/a.png", "/b.JPG"}), true, false, false},
        {paths({"/a.png", "/README"}), false, false, false},
        {paths({"/a.mp4", "/README"}), false, false, false},
        {paths({"/a.mp4", "/b.mp3"}), false, true, false},
        {paths({"/a.PDF", "/b.pdf"}), false, false, true},
        {paths({"/a.pdf", "/b.png"}), false, false, false},
    };
    for (const Case& c : cases) {
        MergeOrderEditor editor;
        // Setting the list directly bypasses setUp, so no thumbnail work starts even though the
        // queue is left alone here.
        editor.files = c.files;
        EXPECT_EQ(editor.allImages(), c.images) << c.files.size();
        EXPECT_EQ(editor.allMedia(), c.media) << c.files.size();
        EXPECT_EQ(editor.allPDFs(), c.pdfs) << c.files.size();
    }
}

// The return value says whether the key was consumed; false lets it travel on to the list. Arrows
// need alt, and extra shift does not stop them. Delete keys work only with a selection and when
// canRemove() agrees.
TEST(MergeOrderEditorTest, KeysMoveAndRemoveOnlyWhereTheListAllowsIt) {
    constexpr std::uint16_t up = 126, down = 125, backspace = 51, forwardDelete = 117, letterA = 0;
    const ToolKey altUp{up, ToolKey::alt}, altShiftDown{down, ToolKey::alt | ToolKey::shift};
    const auto editor = quietEditor();
    editor->setUp(paths({"/a.pdf", "/b.pdf", "/c.pdf"}), std::nullopt);
    // Consumed with nothing selected, so the list does not also take the arrow.
    EXPECT_TRUE(editor->handleKey(altUp));
    EXPECT_FALSE(editor->handleKey({backspace, 0}));
    EXPECT_FALSE(editor->handleKey({up, 0}));
    editor->selection = fs::path("/a.pdf");
    EXPECT_TRUE(editor->handleKey(altShiftDown));
    EXPECT_EQ(editor->files, paths({"/b.pdf", "/a.pdf", "/c.pdf"}));
    // Holding alt does not claim other keys, so alt with a letter still falls through.
    EXPECT_FALSE(editor->handleKey({letterA, ToolKey::alt}));
    EXPECT_TRUE(editor->handleKey({forwardDelete, 0}));
    EXPECT_EQ(editor->files, paths({"/b.pdf", "/c.pdf"}));
    EXPECT_FALSE(editor->selection);
    // Two left: the key falls through and nothing goes.
    editor->selection = fs::path("/b.pdf");
    // Three files allowed a removal above and two do not, so a merge keeps at least two files as
    // far as the keys are concerned.
    EXPECT_FALSE(editor->canRemove());
    EXPECT_FALSE(editor->handleKey({backspace, ToolKey::control}));
    EXPECT_EQ(editor->files.size(), 2u);
}

// The target is a gap in the list as it stood before the dragged row left. Dropping row 0 at gap 3
// first takes a out, which turns gap 3 into 2 and gives b, c, a. Gap 1 turns into 0, a's own
// place. Upward drops need no such correction.
TEST(MergeOrderEditorTest, ADropCountsItsTargetBeforeTheMoveAndShowsTheManualOrder) {
    struct Case {
        int from, to;
        Files out;
    };
    const Case cases[] = {
        {0, 3, paths({"/b", "/c", "/a"})},                                    // dropped below the last row
        {0, 2, paths({"/b", "/a", "/c"})}, {0, 1, paths({"/a", "/b", "/c"})}, // onto its own place
        {2, 0, paths({"/c", "/a", "/b"})}, {1, 1, paths({"/a", "/b", "/c"})}, {7, 0, paths({"/a", "/b", "/c"})},
    };
    for (const Case& c : cases) {
        const auto editor = quietEditor();
        editor->setUp(paths({"/a", "/b", "/c"}), std::nullopt);
        // Sorting by name first gives the label something to change from; after setUp it would be
        // asGiven already.
        editor->apply(MergeSort::name);
        editor->dropped(c.from, c.to);
        EXPECT_EQ(editor->files, c.out) << c.from << " to " << c.to;
        // Any drop with a valid row sets asGiven, even one that lands on its own place. For row 7
        // only the unchanged list is checked.
        if (c.from < 3) EXPECT_EQ(editor->sort, MergeSort::asGiven);
    }
}

TEST(MergeOrderEditorTest, RowDetailLeavesOutWhatCannotBeRead) {
    TempFolder folder;
    // 12000 bytes must read as 12 KB, so a KB is 1000 bytes here; counted in 1024s the file would
    // be under 12.
    const fs::path file = folder.write("열두 KB.bin", std::string(12000, 'x'));
    // The date format is passed in, which keeps the expected text free of the machine's language
    // and time zone. An empty date also drops the separating dot.
    const auto date = [](std::chrono::system_clock::time_point) { return std::string("DATE"); };
    const auto none = [](std::chrono::system_clock::time_point) { return std::string(); };
    EXPECT_EQ(MergeOrderEditor::detail(file, date), "12 KB · DATE");
    EXPECT_EQ(MergeOrderEditor::detail(file, none), "12 KB");
    EXPECT_EQ(MergeOrderEditor::detail(folder / "gone.bin", date), "");
}

// ---- thumbnails ----

TEST(MergeThumbnailsTest, VideoFrameGrabsAreCappedAndEveryResultLands) {
    auto queue = std::make_shared<ManualMainQueue>();
    std::atomic<int> running{0}, peak{0}, calls{0};
    const auto editor = std::make_shared<MergeOrderEditor>();
    editor->queue = queue;
    // Runs on several worker threads at once, hence the atomic counters. They are captured by
    // reference, so the test has to wait for all the results before its locals go away.
    editor->thumbnailer = [&](const fs::path&) -> ToolImage {
        const int now = ++running;
        int seen = peak.load();
        // Raises peak to now unless another thread already stored something as high. A failed
        // exchange reloads seen, so the loop either tries again or finds it has nothing to raise.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
        ++calls;
        // Keeps the calls overlapping. If they finished at once, peak could stay low even without
        // a cap.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
        auto image = std::make_shared<VisualKit::PixelBuffer>();
        image->width = image->height = 1;
        image->data.assign(4, 255);
        return image;
    };
    Files files;
    for (int i = 0; i < 12; ++i) files.push_back("/clips/" + std::to_string(i) + ".mp4");
    files.push_back("/clips/0.mp4"); // listed twice: made once, shared
    editor->setUp(files, std::nullopt);
    // Thirteen rows but twelve distinct paths, so twelve results are due.
    ASSERT_TRUE(queue->waitForPending(12, std::chrono::seconds(20)));
    // Results enter thumbs only when the queue is run, here on the test's own thread.
    queue->runPending();
    EXPECT_LE(peak.load(), MergeThumbnails::frameGrabs);
    EXPECT_EQ(calls.load(), 12);
    EXPECT_EQ(editor->thumbs.size(), 12u);
    EXPECT_EQ(editor->files, files); // arrival order never touches the list
}

TEST(MergeThumbnailsTest, ResultsForAClosedDialogAreDropped) {
    auto queue = std::make_shared<ManualMainQueue>();
    std::weak_ptr<MergeOrderEditor> watch;
    {
        const auto editor = std::make_shared<MergeOrderEditor>();
        editor->queue = queue;
        editor->thumbnailer = [](const fs::path&) -> ToolImage {
            auto image = std::make_shared<VisualKit::PixelBuffer>();
            image->width = image->height = 1;
            image->data.assign(4, 0);
            return image;
        };
        editor->setUp(paths({"/a.png", "/b.png"}), std::nullopt);
        watch = editor;
        // Wait for the workers while the editor lives, then let it go.
        ASSERT_TRUE(queue->waitForPending(2, std::chrono::seconds(20)));
    }
    // Both results are still waiting in the queue at this point, so the editor can be gone only if
    // neither they nor the workers own it.
    EXPECT_TRUE(watch.expired()); // workers never kept it alive
    // The two late results still run, and have to cope with finding no editor.
    EXPECT_EQ(queue->runPending(), 2u);
}

TEST(MergeThumbnailsTest, MadeFromRealFilesWithinTheirBoxes) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    // The leading dash, the blank and the Korean letter are there on purpose: a command-line tool
    // could take such a name for an option or split it.
    const fs::path pdf = KestTest::Pdf::page(folder, "-첫 page.pdf", "one", 612, 792);
    const fs::path wide = folder / "wide.png";
    {
        // Adding to a vips image widens its number format, so the grey picture is cast back to 8
        // bits before it is saved.
        vips::VImage picture = vips::VImage::black(400, 200, vips::VImage::option()->set("bands", 3)) + 128;
        picture.cast(VIPS_FORMAT_UCHAR).pngsave(wide.c_str());
    }
    const fs::path text = folder.write("notes.txt", "hello");
    const fs::path broken = folder.write("broken.pdf", "%PDF-1.4 cut");
    // The extension promises an image and the bytes are none. Each failure below must give an
    // empty result, not an exception.
    const fs::path fakeImage = folder.write("fake.png", "not a picture");

    const ToolImage page = MergeThumbnails::make(pdf);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->height, 96);
    EXPECT_EQ(page->width, 74); // 612 × 96 / 792, rounded
    ASSERT_EQ(page->data.size(), std::size_t(page->width * page->height * 4));
    // The fourth byte is the first pixel's alpha, so the page is opaque.
    EXPECT_EQ(page->data[3], 255);

    const ToolImage picture = MergeThumbnails::make(wide);
    ASSERT_TRUE(picture);
    // 400 × 200 is scaled by 0.4 to 160 × 80. Pictures have a larger box than PDF pages, which
    // stop at a height of 96.
    EXPECT_EQ(picture->width, 160);
    EXPECT_EQ(picture->height, 80);

    EXPECT_FALSE(MergeThumbnails::make(text));
    EXPECT_FALSE(MergeThumbnails::make(broken));
    EXPECT_FALSE(MergeThumbnails::make(fakeImage));
    EXPECT_FALSE(MergeThumbnails::make(folder / "missing.pdf"));
}

TEST(MergeThumbnailsTest, VideoFrameAtHalfASecondFitsTheBox) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    TempFolder folder;
    const fs::path tall = folder / "-세로 clip.mp4", blink = folder / "blink.mp4";
    // ffmpeg would read an output name with a leading dash as an option, so the clip is written as
    // tall.mp4 and then renamed through ./, which hides the dash from mv as well. The blink clip
    // lasts 0.2 seconds, five frames at 25 per second.
    const auto made = KestTest::runShell(
        "cd " + KestTest::quoted(folder.path()) +
        " && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=180x320:rate=25:duration=2 -c:v libx264 -preset "
        "ultrafast -pix_fmt yuv420p " +
        KestTest::quoted(folder / "tall.mp4") + " && mv tall.mp4 ./-세로\\ clip.mp4" +
        " && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2 -c:v libx264 -preset "
        "ultrafast -pix_fmt yuv420p " +
        KestTest::quoted(blink));
    ASSERT_EQ(made.status, 0);
    const ToolImage frame = MergeThumbnails::make(tall);
    ASSERT_TRUE(frame);
    // 180 × 320 halves to 90 × 160; the longer side decides the scale.
    EXPECT_EQ(frame->height, 160);
    EXPECT_EQ(frame->width, 90);
    // Shorter than the frame time: no frame there, no thumbnail.
    EXPECT_FALSE(MergeThumbnails::make(blink));
    EXPECT_FALSE(MergeThumbnails::make(folder.write("cut.mp4", "not a video")));
}

} // namespace
