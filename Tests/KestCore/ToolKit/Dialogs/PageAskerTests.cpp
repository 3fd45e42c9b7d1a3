// test-label: askpages
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Dialogs/PageAsker.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace KestCore;
using namespace KestTest;
using State = PdfModule::PdfPreview::State;

namespace {

// Counts pages drawn; a page can be held back until the test lets it go.
struct Drawing {
    // Guards both numbers below, which the worker drawing pages and the test thread share.
    std::mutex lock;
    std::condition_variable changed;
    int drawn = 0;
    // A running total, not a number of further pages. The default is so high that nothing is held
    // back unless a test asks for it.
    int allowed = 1 << 30;
    // Raising the total wakes a worker that is blocked inside thumbnail(). The change is made
    // under the lock so that the waiting side cannot miss it.
    void allow(int pages) {
        std::lock_guard guard(lock);
        allowed = pages;
        changed.notify_all();
    }
    int count() {
        std::lock_guard guard(lock);
        return drawn;
    }
};

class FakePreview final : public PdfModule::PdfPreview {
public:
    FakePreview(State state, int pages, std::shared_ptr<Drawing> drawing)
        : state_(state), pages_(pages), drawing_(std::move(drawing)) {}
    State state() const override { return state_; }
    // Locked and unreadable files report no pages, whatever number they were made with.
    int pageCount() const override { return state_ == State::open ? pages_ : 0; }
    std::optional<PdfModule::PdfThumbnail> thumbnail(int index, int width, int height) const override {
        std::unique_lock guard(drawing_->lock);
        // Blocks the calling worker until the total allows another page, which lets a test close
        // the dialog while a drawing is under way.
        drawing_->changed.wait(guard, [&] { return drawing_->drawn < drawing_->allowed; });
        // Counted before the broken page is sorted out, so drawn is the number of attempts, not of
        // pictures.
        ++drawing_->drawn;
        // Page 3 (index 2) draws nothing, as a broken page would.
        if (index == 2) return std::nullopt;
        return PdfModule::PdfThumbnail{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    }
    std::optional<PdfBox> pageBox(int) const override { return PdfBox{0, 0, 612, 792}; }
    int rotation(int) const override { return 0; }

private:
    State state_;
    int pages_;
    std::shared_ptr<Drawing> drawing_;
};

// File names stand for documents: "12.pdf" has 12 pages, "locked…" and
// "bad…" are what they say.
PageAsker::Opener fakes(std::shared_ptr<Drawing> drawing) {
    // The opener and each preview share ownership of drawing, so a worker that outlives the test's
    // own pointers still has a valid lock to wait on.
    return [drawing](const fs::path& file) -> std::unique_ptr<PdfModule::PdfPreview> {
        const std::string name = file.filename().string();
        if (name.starts_with("locked")) return std::make_unique<FakePreview>(State::locked, 0, drawing);
        if (name.starts_with("bad")) return std::make_unique<FakePreview>(State::unreadable, 0, drawing);
        // Stands for an opener that fails outright. The asker must turn the exception into a load
        // error, since it would otherwise escape on the worker.
        if (name.starts_with("throw")) throw std::runtime_error("no module");
        // stoi reads the leading digits and stops at the dot, so "12.pdf" gives 12. The named
        // cases must come first, because a name without leading digits would make stoi throw.
        return std::make_unique<FakePreview>(State::open, std::stoi(name), drawing);
    };
}

// Runs what the worker posts until `done` holds or ten seconds pass.
template <class Done> bool pumpUntil(ManualMainQueue& queue, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // The wait is short so that the condition and the deadline are looked at again even when
        // nothing is posted. The posted work runs here, on the test thread, so the asker's state
        // can be read afterwards without a lock.
        queue.waitForPending(1, Seconds(0.05));
        queue.runPending();
    }
    return true;
}

class PageAskerTest : public ::testing::Test {
protected:
    // The expected texts below are Korean, so the language is fixed before each test and does not
    // depend on the machine.
    void SetUp() override { L10n::setLanguage("ko"); }
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<Drawing> drawing = std::make_shared<Drawing>();
    std::shared_ptr<PageAsker> make() { return PageAsker::make(queue, fakes(drawing)); }
    // Waits for a count or an error, whichever shows first. The tests check both straight
    // afterwards, so the asker has to publish a count and its warning about companions together.
    bool read(PageAsker& asker) {
        return pumpUntil(*queue, [&] { return asker.pageCount() > 0 || asker.loadError(); });
    }
};

} // namespace

// Before load() there is no page count to check an entry against. An empty entry later stands for
// all pages, but here it must give none. The file count is already 1, for the current file.
TEST_F(PageAskerTest, StartsEmptyAndWaitsForTheCount) {
    auto asker = make();
    EXPECT_EQ(asker->text(), "");
    EXPECT_EQ(asker->mode(), PageSplitMode::single);
    EXPECT_EQ(asker->n(), 2);
    EXPECT_EQ(asker->pageCount(), 0);
    EXPECT_EQ(asker->fileCount(), 1);
    EXPECT_FALSE(asker->loadError());
    // Before the count nothing is valid, not even an empty entry.
    EXPECT_TRUE(asker->pages().empty());
    EXPECT_EQ(asker->status().text, "페이지를 입력하세요.");
    EXPECT_EQ(asker->headerDetail(), "");
    EXPECT_EQ(asker->footer(), "");
}

// The smallest count among the readable files limits the entry: 12, 8 and 20 give 8. An unreadable
// companion is skipped with a warning, so 12, locked and 20 give 12, still shown as three PDFs. If
// the first file fails, the count stays 0 and no page can be chosen, even with a good companion.
TEST_F(PageAskerTest, ReadsTheShortestFileAndWarnsOfUnreadableCompanions) {
    struct Case {
        std::vector<const char*> files;
        int pageCount;
        const char* error; // "" for none
        const char* detail;
    };
    const Case cases[] = {
        {{"10.pdf"}, 10, "", "전체 10쪽"},
        {{"12.pdf", "8.pdf", "20.pdf"}, 8, "", "PDF 3개 · 가장 짧은 파일 8쪽"},
        {{"12.pdf", "locked.pdf", "20.pdf"},
         12,
         "함께 고른 PDF 중 열 수 없거나 암호가 걸린 파일이 있어요.",
         "PDF 3개 · 가장 짧은 파일 12쪽"},
        {{"12.pdf", "bad.pdf"},
         12,
         "함께 고른 PDF 중 열 수 없거나 암호가 걸린 파일이 있어요.",
         "PDF 2개 · 가장 짧은 파일 12쪽"},
        {{"locked.pdf", "8.pdf"}, 0, "암호가 걸린 PDF예요. 암호를 해제한 뒤 다시 시도하세요.", ""},
        {{"bad.pdf", "8.pdf"}, 0, "PDF를 열 수 없어요. 파일이 비어 있거나 손상되었어요.", ""},
        {{"throw.pdf"}, 0, "PDF를 열 수 없어요. 파일이 비어 있거나 손상되었어요.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files[0] + std::string(" with ") + std::to_string(c.files.size() - 1));
        auto asker = make();
        std::vector<fs::path> others(c.files.begin() + 1, c.files.end());
        asker->load(c.files[0], others, std::nullopt);
        // Checked before the reading is pumped: the number of files comes from the list alone and
        // includes those that later fail to open.
        EXPECT_EQ(asker->fileCount(), int(c.files.size()));
        ASSERT_TRUE(read(*asker));
        EXPECT_EQ(asker->pageCount(), c.pageCount);
        EXPECT_EQ(asker->loadError().value_or(""), c.error);
        EXPECT_EQ(asker->headerDetail(), c.detail);
        if (c.pageCount == 0) {
            EXPECT_TRUE(asker->pages().empty());
        }
    }
}

// The same asker serves all the rows, so each row also shows that nothing is left over from the
// one before, such as an error after a valid entry.
TEST_F(PageAskerTest, StatusStripAndFooterFollowTheEntry) {
    auto asker = make();
    asker->load("10.pdf", {}, std::nullopt);
    ASSERT_TRUE(read(*asker));
    struct Case {
        const char* text;
        PageSplitMode mode;
        int n;
        PageAsker::Status::Kind kind;
        const char* status;
        const char* footer;
    };
    using K = PageAsker::Status::Kind;
    // The footer counts the files the entry would make. Pages 1, 2, 3 and 5 in steps of 2 make two
    // files, ten pages one by one make ten. An entry of blanks selects all pages. An error empties
    // the footer, since there is no plan to count.
    const Case cases[] = {
        {"", PageSplitMode::single, 2, K::info, "전체 10쪽", "파일 1개가 만들어져요"},
        {"  ", PageSplitMode::everyPage, 2, K::info, "10쪽 선택 · 1–10", "파일 10개가 만들어져요"},
        {"1-3, 8-9", PageSplitMode::single, 2, K::info, "5쪽 선택 · 1–3, 8–9", "파일 1개가 만들어져요"},
        {"1-3, 5", PageSplitMode::everyN, 2, K::info, "4쪽 선택 · 1–3, 5", "파일 2개가 만들어져요"},
        {"1-7", PageSplitMode::nParts, 3, K::info, "7쪽 선택 · 1–7", "파일 3개가 만들어져요"},
        {"11", PageSplitMode::single, 2, K::error, "11쪽은 없어요.", ""},
        {"1-3, x", PageSplitMode::everyPage, 2, K::error, "\"x\"을(를) 이해하지 못했어요.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        asker->setText(c.text);
        asker->setMode(c.mode);
        asker->setN(c.n);
        const auto status = asker->status();
        EXPECT_EQ(status.kind, c.kind);
        EXPECT_EQ(status.text, c.status);
        EXPECT_EQ(asker->footer(), c.footer);
    }
    asker->setText("1-3, 5");
    asker->setMode(PageSplitMode::everyN);
    asker->setN(2);
    const auto plan = asker->plan();
    // The groups are formed from the chosen pages, not from page numbers: 1 and 2 go into the
    // first file, 3 and 5 into the second. Page 4 lies between them but belongs to neither.
    const std::pair<int, const char*> cells[] = {{1, "1쪽, 파일 1"}, {2, "2쪽, 파일 1"}, {3, "3쪽, 파일 2"},
                                                 {4, "4쪽, 제외"},   {5, "5쪽, 파일 2"}, {10, "10쪽, 제외"}};
    // The plan is worked out once and passed to groupOf, which looks each page up in it.
    for (const auto& [page, name] : cells) EXPECT_EQ(asker->cellName(page, asker->groupOf(page, plan)), name);
    asker->setMode(PageSplitMode::nParts);
    asker->setN(3);
    asker->setText("1-7");
    std::vector<std::size_t> sizes;
    for (const auto& group : asker->plan()) sizes.push_back(group.size());
    // Seven pages in three parts do not divide evenly; the extra page goes to the last part, not
    // the first.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 3}));
}

// Each row follows one preset through the dialog: what it shows at first, what the user types or
// picks, and what is written back. A range split opens as single and is answered as none, because
// the page text alone carries the range.
TEST_F(PageAskerTest, SeedsFromThePresetAndAnswersIntoIt) {
    struct Case {
        std::optional<PDFOptions> initial;
        std::string text;
        PageSplitMode mode;
        int n;
        // After the user's edits:
        std::string typed;
        std::optional<PageSplitMode> chosen;
        std::optional<std::string> pages;
        PDFSplit split;
        std::optional<int> splitN;
    };
    PDFOptions ranged;
    ranged.split = PDFSplit::range;
    ranged.pages = "2-4";
    // Set so that the check on askPages below has something to clear.
    ranged.askPages = true;
    PDFOptions everyThree;
    everyThree.split = PDFSplit::everyN;
    everyThree.splitN = 3;
    everyThree.rotate = 90;
    PDFOptions parts;
    // No splitN here: the dialog falls back to 2, and that shown value is then written into the
    // answer.
    parts.split = PDFSplit::nParts;
    const Case cases[] = {
        {std::nullopt, "", PageSplitMode::single, 2, "", {}, std::nullopt, PDFSplit::none, std::nullopt},
        {ranged, "2-4", PageSplitMode::single, 2, "2-4", {}, "2-4", PDFSplit::none, std::nullopt},
        {parts, "", PageSplitMode::nParts, 2, "", {}, std::nullopt, PDFSplit::nParts, 2},
        {everyThree, "", PageSplitMode::everyN, 3, "1-3, 5", {}, "1-3,5", PDFSplit::everyN, 3},
        // Blanks only: every page, so nothing is written.
        {everyThree, "", PageSplitMode::everyN, 3, " \t ", {}, std::nullopt, PDFSplit::everyN, 3},
        // Leaving the counted modes keeps n but does not hand it on.
        {everyThree, "", PageSplitMode::everyN, 3, "5, 1-2", PageSplitMode::everyPage, "5,1-2", PDFSplit::everyPage,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto asker = make();
        std::optional<PresetOptions> preset;
        if (c.initial) {
            preset = PresetOptions{};
            preset->pdf = c.initial;
            // A second record that the dialog has no use for, put in to see that the answer
            // carries it along.
            preset->image = ImageOptions{};
        }
        ToolContext context(ToolWindowKind::askPages, {"10.pdf", "10.pdf"}, preset);
        // Registers the asker as the context's editor, seeds its fields and starts the reading.
        // The fields are checked before the reading is pumped, so they must not depend on it.
        asker->showIn(context);
        EXPECT_EQ(context.editor, asker);
        EXPECT_EQ(asker->fileCount(), 1) << "the current file listed twice counts once";
        EXPECT_EQ(asker->text(), c.text);
        EXPECT_EQ(asker->mode(), c.mode);
        EXPECT_EQ(asker->n(), c.n);
        ASSERT_TRUE(read(*asker));
        asker->setText(c.typed);
        if (c.chosen) asker->setMode(*c.chosen);
        const PresetOptions answer = asker->answer(preset);
        ASSERT_TRUE(answer.pdf);
        // Blanks are taken out but the typed order stays: "5, 1-2" becomes "5,1-2" and is not
        // sorted. Text made only of blanks gives no pages value.
        EXPECT_EQ(answer.pdf->pages, c.pages);
        EXPECT_EQ(answer.pdf->split, c.split);
        // Written only for the two modes that use a number. After a change from everyN to
        // everyPage the 3 stays in the dialog but is left out of the answer.
        EXPECT_EQ(answer.pdf->splitN, c.splitN);
        // The question has been answered, so the flag that asks for it must not remain set.
        EXPECT_FALSE(answer.pdf->askPages);
        EXPECT_EQ(answer.pdf->rotate, c.initial ? c.initial->rotate : 0);
        EXPECT_EQ(answer.image.has_value(), preset.has_value()) << "other records travel unchanged";
    }
}

TEST_F(PageAskerTest, ThumbnailsStopAtSixtyAndMissingPagesHaveNone) {
    auto asker = make();
    std::vector<int> arrived;
    // Called for each page the worker has dealt with, including page 3, which has no picture. That
    // is why 60 arrivals go with 59 thumbnails below.
    asker->onThumb = [&](int page) { arrived.push_back(page); };
    asker->load("100.pdf", {}, std::nullopt);
    ASSERT_TRUE(pumpUntil(*queue, [&] { return arrived.size() == 60; }));
    // Gives the worker time to run past the limit; without the pause a 61st page might be drawn
    // only after the count was checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue->runPending();
    EXPECT_EQ(drawing->count(), 60);
    ASSERT_EQ(arrived.size(), 60u);
    // Pages are reported from 1 upward and in order, while the preview itself counts from 0.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(arrived[std::size_t(i)], i + 1);
    EXPECT_EQ(asker->thumbs().size(), 59u);
    EXPECT_FALSE(asker->thumbs().contains(3));
    EXPECT_FALSE(asker->thumbs().contains(61));
    EXPECT_EQ(asker->thumbs().at(1).width, PageAsker::thumbnailWidth);
}

// The window closing mid-way: results of a reading still under way must
// neither land in the freed model nor keep the worker drawing.
TEST_F(PageAskerTest, AClosedDialogDropsLateResultsAndStopsDrawing) {
    // Lets two pages through; the worker then blocks on the third.
    drawing->allow(2);
    auto asker = make();
    std::weak_ptr<PageAsker> watch = asker;
    asker->load("100.pdf", {}, std::nullopt);
    ASSERT_TRUE(pumpUntil(*queue, [&] { return asker->thumbs().size() == 2; }));
    // Tells the worker to end before the last owner lets go, in the order a closing window would
    // use.
    asker->stop();
    asker.reset();
    // Checked while the worker may still be held inside the third drawing, so a strong reference
    // on its side would show up here.
    EXPECT_TRUE(watch.expired()) << "the worker holds the model only weakly";
    drawing->allow(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    queue->runPending(); // whatever the worker still posted finds nothing
    // Two pages were let through, and a third may already have been waiting and cannot be called
    // back. Anything beyond that means the loop went on after the close.
    EXPECT_LE(drawing->count(), 3);
}

// As above but without stop(): losing the last owner has to be enough to end the loop. One page
// was let through and one may be waiting, hence at most 2.
TEST_F(PageAskerTest, ReleasedWithoutStopStillEndsTheLoop) {
    drawing->allow(1);
    auto asker = make();
    asker->load("100.pdf", {}, std::nullopt);
    ASSERT_TRUE(read(*asker));
    asker.reset();
    drawing->allow(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    queue->runPending();
    EXPECT_LE(drawing->count(), 2);
}

// The real reader on PDFs made here: 12, 8 and 20 pages, one locked, one cut short.
TEST_F(PageAskerTest, ReadsRealFiles) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const fs::path page = Pdf::page(folder, "page.pdf", "Seite");
    const fs::path twelve = Pdf::repeated(folder, "twelve 12쪽.pdf", page, 12);
    // The leading dash tests a name that could be taken for an option, and the name must also
    // appear correctly in the status text below.
    const fs::path eight = Pdf::repeated(folder, "-eight.pdf", page, 8);
    const fs::path twenty = Pdf::repeated(folder, "twenty.pdf", page, 20);
    const fs::path locked = Pdf::locked(folder, "locked.pdf", eight);
    const std::string bytes = readText(twelve);
    // A PDF keeps its table of objects at the end, so the first third has a proper start but lacks
    // what a reader needs to find the pages.
    const fs::path cut = folder.write("cut.pdf", bytes.substr(0, bytes.size() / 3));
    struct Case {
        fs::path first;
        std::vector<fs::path> others;
        int pageCount;
        const char* detail;
        const char* error;
    };
    const Case cases[] = {
        {twelve, {eight, twenty}, 8, "PDF 3개 · 가장 짧은 파일 8쪽", ""},
        {twelve,
         {locked, cut},
         12,
         "PDF 3개 · 가장 짧은 파일 12쪽",
         "함께 고른 PDF 중 열 수 없거나 암호가 걸린 파일이 있어요."},
        {locked, {twelve}, 0, "", "암호가 걸린 PDF예요. 암호를 해제한 뒤 다시 시도하세요."},
        {cut, {}, 0, "", "PDF를 열 수 없어요. 파일이 비어 있거나 손상되었어요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.filename().string());
        // Made without an opener, so the asker uses its real PDF reader here and not the fakes.
        auto asker = PageAsker::make(queue);
        asker->load(c.first, c.others, std::nullopt);
        ASSERT_TRUE(read(*asker));
        EXPECT_EQ(asker->pageCount(), c.pageCount);
        EXPECT_EQ(asker->headerDetail(), c.detail);
        EXPECT_EQ(asker->loadError().value_or(""), c.error);
        if (c.pageCount == 0) continue;
        // Page 9 exists in the 12-page file but not in the 8-page one. The message has to name the
        // file that lacks it; where the companions were skipped, 9 is a valid choice.
        asker->setText("9");
        // The page is missing from the shortest file, which the header does not name.
        EXPECT_EQ(asker->status().text, c.pageCount == 8 ? "-eight.pdf에는 9쪽이 없어요." : "1쪽 선택 · 9");
        // The thumbnails show the first file, so twelve arrive even when the shortest companion
        // limits the entry to 8.
        ASSERT_TRUE(pumpUntil(*queue, [&] { return asker->thumbs().size() == 12; }));
        // A letter page fitted into 90 × 120 keeps its shape: 90 × 116.
        const auto& thumb = asker->thumbs().at(1);
        EXPECT_EQ(thumb.width, 90);
        EXPECT_EQ(thumb.height, 116);
        // The red box drawn near the top left shows in the picture.
        const std::uint32_t red = thumb.pixels[std::size_t(15) * 90 + 15];
        EXPECT_EQ(red & 0xFFFFFFu, 0xFF0000u);
        // Row 100, column 80 lies inside 90 × 116 and away from the box, so it shows the bare
        // page: white and fully opaque.
        EXPECT_EQ(thumb.pixels[std::size_t(100) * 90 + 80], 0xFFFFFFFFu);
    }
}
