// test-label: studio-convert
// The conversion section, queue drawer and recent results held without a display: the drop
// zone for none and many files, row buttons at the ends, grid columns by width, layout and
// chip selection, drawer order and each job card's controls, a recent card for a gone file.
#include "KestCore/Desk/StudioConvertModel.hpp"
#include "KestCore/Desk/StudioModel.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KestCore;
namespace SM = KestCore::StudioModel;
namespace fs = std::filesystem;

namespace {

// Checks what the conversion section, the queue drawer and the recent results should show, as
// plain values and without a window. Each test passes counts, paths, widths, stored settings or
// jobs to the StudioModel functions and compares the structs or lists that come back. job() makes
// the queue entries, always with the same WebP recipe, so cards differ only through their inputs,
// done flag, output and label. The tests share no state.
Job job(std::string id, std::vector<fs::path> inputs, bool done, std::optional<fs::path> output = {},
        std::string label = {}) {
    Job out;
    out.id = std::move(id);
    out.inputs = std::move(inputs);
    out.recipe = Recipe{"webp", "WebP로 압축", "이미지", {"png"}, "webp", "cwebp"};
    out.done = done;
    out.output = std::move(output);
    out.label = std::move(label);
    return out;
}

} // namespace

TEST(StudioConvertModel, DropZoneSaysWhatTheDeskHolds) {
    // The zone is 68 high only while there are no files and drops to 52 from the first one on.
    // Counts are written without separators, so twelve thousand reads 12000.
    struct Case {
        std::size_t files;
        SM::DropZone zone;
        std::string header;
    } cases[] = {
        {0, {"여기에 파일을 끌어다 놓거나 클릭하세요", "이미지 · PDF · 문서 · 영상 · 압축 파일을 지원해요", 68}, "선택한 파일 0개"},
        {1, {"여기에 파일을 더 추가하세요", "1개 파일 준비됨 · 추가 파일 드래그 또는 클릭", 52}, "선택한 파일 1개"},
        {2, {"여기에 파일을 더 추가하세요", "2개 파일 준비됨 · 추가 파일 드래그 또는 클릭", 52}, "선택한 파일 2개"},
        {12000, {"여기에 파일을 더 추가하세요", "12000개 파일 준비됨 · 추가 파일 드래그 또는 클릭", 52}, "선택한 파일 12000개"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        EXPECT_EQ(SM::dropZone(c.files), c.zone);
        EXPECT_EQ(SM::filesHeader(c.files), c.header);
    }
}

TEST(StudioConvertModel, FileRowsMoveOnlyWithinTheList) {
    // The first flag says whether the row has move buttons at all, the second allows moving up and
    // the third moving down. In a list of two, row 0 can only go down and row 1 only up. An index
    // equal to the count is already outside the list and gets none.
    struct Case {
        std::size_t index, count;
        SM::FileRowButtons buttons;
    } cases[] = {
        {0, 1, {false, false, false}}, // one file: no move buttons
        {0, 2, {true, false, true}},   {1, 2, {true, true, false}},
        {0, 3, {true, false, true}},   {1, 3, {true, true, true}},
        {2, 3, {true, true, false}},   {3, 3, {false, false, false}}, // out of range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << "/" << c.count);
        EXPECT_EQ(SM::fileRowButtons(c.index, c.count), c.buttons);
    }

    const std::vector<fs::path> files{"/a/1.png", "/a/2.png", "/a/3.png"};
    using Paths = std::vector<fs::path>;
    // True moves the row up and false moves it down, each time by swapping it with its neighbour.
    EXPECT_EQ(SM::moved(files, 1, true), (Paths{"/a/2.png", "/a/1.png", "/a/3.png"}));
    EXPECT_EQ(SM::moved(files, 1, false), (Paths{"/a/1.png", "/a/3.png", "/a/2.png"}));
    EXPECT_EQ(SM::moved(files, 0, true), files);  // first row cannot go up
    EXPECT_EQ(SM::moved(files, 2, false), files); // last row cannot go down
    // An index outside the list gives the files back unchanged, and so does a move past either
    // end.
    EXPECT_EQ(SM::moved(files, 7, true), files);
    EXPECT_EQ(SM::removed(files, 0), (Paths{"/a/2.png", "/a/3.png"}));
    // Index 3 is one past the last of three files, so nothing is removed.
    EXPECT_EQ(SM::removed(files, 3), files);
    // Emptying the files brings the zone back to its 68-point texts.
    EXPECT_EQ(SM::dropZone(SM::removed({"/a/1.png"}, 0).size()).height, 68);
}

TEST(StudioConvertModel, GridColumnsFollowTheWidth) {
    // Columns are at least 158 wide with gaps of 9, so n of them need 158n + 9(n - 1), and there
    // is always at least one. The space left after the gaps is shared evenly and capped at 220: a
    // width of 700 holds four columns of (700 - 27) / 4 = 168.25, while 324 holds one, cut to 220.
    // A list is a single column over the full width with no cap, and a negative width counts as 0.
    struct Case {
        double width;
        bool list;
        int count;
        double columnWidth;
    } cases[] = {
        {300, false, 1, 220},              // one column, capped at its widest
        {158, false, 1, 158},              // exactly the least column
        {100, false, 1, 100},              // narrower than a column: still one
        {325, false, 2, 158},              // 158 + 9 + 158
        {324, false, 1, 220},              // one point short of two columns
        {700, false, 4, (700 - 27) / 4.0}, // 4 × 158 + 27 = 659 fits, 5 needs 826
        {1000, false, 6, (1000 - 45) / 6.0},
        {700, true, 1, 700},
        {0, false, 1, 0},
        {-5, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.list ? " list" : " grid"));
        const auto columns = SM::gridColumns(c.width, c.list);
        EXPECT_EQ(columns.count, c.count);
        EXPECT_DOUBLE_EQ(columns.width, c.columnWidth);
        // The condition covers both the list and widths under 158. In those cases the least column
        // width cannot be promised, so the lower bound becomes 0.
        EXPECT_GE(columns.width, c.list || c.width < SM::gridColumnMin ? 0 : SM::gridColumnMin);
        EXPECT_LE(columns.width, c.list ? std::max(0.0, c.width) : SM::gridColumnMax);
    }
}

TEST(StudioConvertModel, LayoutAndChipSelection) {
    // With nothing stored the grid is shown and its button is selected. Stored text has to match
    // exactly, so an empty string or 목록 with a space after it still shows the grid but selects
    // neither button.
    struct Case {
        std::optional<std::string> stored;
        bool list, gridSelected, listSelected;
    } cases[] = {
        {std::nullopt, false, true, false},
        {"격자", false, true, false},
        {"목록", true, false, true},
        {"방사형", false, false, false}, // shown as the grid, neither button selected
        {"목록 ", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        EXPECT_EQ(SM::listShown(c.stored), c.list);
        EXPECT_EQ(SM::layoutButtonSelected(c.stored, SM::gridLayout), c.gridSelected);
        EXPECT_EQ(SM::layoutButtonSelected(c.stored, SM::listLayout), c.listSelected);
    }

    // The arguments are the chosen category, the search text and the chip being asked about. A
    // chip is selected only when it is the chosen one and the search is empty.
    EXPECT_TRUE(SM::chipSelected("이미지", "", "이미지"));
    EXPECT_FALSE(SM::chipSelected("이미지", "", "문서"));
    EXPECT_FALSE(SM::chipSelected("이미지", "pdf", "이미지")); // any search deselects every chip
    EXPECT_FALSE(SM::chipSelected("이미지", " ", "이미지"));   // the search is not trimmed
}

TEST(StudioConvertModel, DrawerListsNewestFirstAndOffersClearOnlyWhenSomethingIsDone) {
    std::vector<Job> jobs{job("A", {"/in/a.png"}, false), job("B", {"/in/b.png"}, false),
                          job("C", {"/in/c.png"}, false)};
    std::vector<std::string> order;
    // The order comes back as pointers to jobs and not as copies, so the list passed in has to
    // stay alive while they are used.
    for (const Job* entry : SM::drawerOrder(jobs)) order.push_back(entry->id);
    EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_FALSE(SM::drawerClearShown(jobs));
    // One finished job is enough to offer clearing while the other two still run, even the oldest,
    // which the drawer lists last.
    jobs[0].done = true;
    EXPECT_TRUE(SM::drawerClearShown(jobs));
    EXPECT_TRUE(SM::drawerOrder({}).empty());
    EXPECT_FALSE(SM::drawerClearShown({}));
}

TEST(StudioConvertModel, JobCardControlsFollowTheJob) {
    const std::vector<fs::path> five{"/in/first.png", "/in/2.png", "/in/3.png", "/in/4.png", "/in/5.png"};
    struct Case {
        const char* name;
        Job job;
        // The title is the first input's file name, or empty without inputs, and the count joins
        // the recipe name from two inputs on. The first flag is set while the job runs, the next
        // two once it is done with an output, and the last once it is done without one. An output
        // named early changes nothing until the job is done. Cancelled and failed jobs look alike
        // apart from their label, and the tip depends on done alone.
        SM::JobCard card;
    } cases[] = {
        {"running", job("1", {"/in/photo.png"}, false, std::nullopt, "변환 중"),
         {"photo.png", "WebP로 압축", "변환 중", true, false, false, false, SM::jobRemoveRunningTip}},
        {"running with a named output", job("2", {"/in/photo.png"}, false, fs::path("/out/photo.webp")),
         {"photo.png", "WebP로 압축", "", true, false, false, false, SM::jobRemoveRunningTip}},
        {"five inputs", job("3", five, false),
         {"first.png", "WebP로 압축 · 5개", "", true, false, false, false, SM::jobRemoveRunningTip}},
        {"succeeded", job("4", {"/in/photo.png"}, true, fs::path("/out/photo.webp"), "완료"),
         {"photo.png", "WebP로 압축", "완료", false, true, true, false, SM::jobRemoveDoneTip}},
        {"cancelled", job("5", {"/in/clip.mp4"}, true, std::nullopt, "취소됨"),
         {"clip.mp4", "WebP로 압축", "취소됨", false, false, false, true, SM::jobRemoveDoneTip}},
        {"no inputs", job("6", {}, true, std::nullopt, "실패"),
         {"", "WebP로 압축", "실패", false, false, false, true, SM::jobRemoveDoneTip}},
        {"two inputs", job("7", {"/in/a.pdf", "/in/b.pdf"}, true, fs::path("/out/merged.pdf")),
         {"a.pdf", "WebP로 압축 · 2개", "", false, true, true, false, SM::jobRemoveDoneTip}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SM::jobCard(c.job), c.card);
    }
}

TEST(StudioConvertModel, RecentCardDimsAGoneFile) {
    struct Case {
        fs::path output;
        // Whether the file exists is passed in and not looked up, so neither case needs a file on
        // disk. Name and folder are shown in both, and only the last value drops from 1.0 to 0.5
        // when the file is gone. A file directly under the root shows / as its folder, not an
        // empty text.
        bool exists;
        SM::RecentCard card;
    } cases[] = {
        {"/home/u/사진/결과 1.webp", true, {"결과 1.webp", "/home/u/사진", true, 1.0}},
        {"/home/u/사진/결과 1.webp", false, {"결과 1.webp", "/home/u/사진", false, 0.5}},
        {"/only.pdf", true, {"only.pdf", "/", true, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.string());
        EXPECT_EQ(SM::recentCard(c.output, c.exists), c.card);
    }
}
