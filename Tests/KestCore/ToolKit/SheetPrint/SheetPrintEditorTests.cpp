// test-label: sheetprint
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintEditor.hpp"
#include "Support/PdfTrees.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace KestCore;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A PDF of one page of `width` × `height` points.
std::string onePagePdf(int width, int height) {
    // Objects are numbered from 1 in the order of this list, so "2 0 R" is the second string and
    // "3 0 R" the third. Moving an entry would break these references.
    return KestTest::PdfTrees::written({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                                            std::to_string(height) + "] >>"});
}

// A sheet renderer whose calls wait until the test answers each one, as
// the office suite takes its time; it writes where the bridge writes, a
// new folder under its root.
class LatchRenderer {
public:
    // The root has to be the editor's renderRoot for the tests that expect finished folders to be
    // removed.
    explicit LatchRenderer(fs::path root) : root_(std::move(root)) {}

    // The function holds a bare pointer to this object, so the object must live until each call
    // has returned. The tests therefore answer every call they start and settle its result before
    // they end.
    SheetPrintEditor::Renderer renderer() {
        return [this](const SheetPrintJob& job) { return call(job); };
    }
    // Counts all calls since construction, not new ones: before the third render is answered a
    // test waits for 3. Gives false after ten seconds instead of hanging.
    bool waitForCalls(std::size_t count) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, 10s, [&] { return jobs_.size() >= count; });
    }
    // Returns a copy made under the lock, so a test can index it while a worker adds another job.
    std::vector<SheetPrintJob> jobs() {
        std::lock_guard hold(lock_);
        return jobs_;
    }
    // Lets call `k` return a PDF with these bytes; its folder.
    fs::path finish(std::size_t k, const std::string& bytes) {
        // A fresh name for each call keeps two renderings apart. The .work folder inside means
        // that removing the rendering takes a recursive delete.
        const fs::path folder = root_ / makeUUID();
        fs::create_directories(folder / ".work");
        std::FILE* out = std::fopen((folder / "Book.pdf").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        // The answer comes last, when the file is closed and complete, because the waiting call
        // may return its path at once.
        answer(k, {folder / "Book.pdf", std::nullopt});
        return folder;
    }
    // Takes a path as it is, which lets a test answer with a file outside the root.
    void finishWith(std::size_t k, const fs::path& pdf) { answer(k, {pdf, std::nullopt}); }
    void fail(std::size_t k, const std::string& message) { answer(k, {{}, message}); }

private:
    // If failure is set the call throws it and pdf is not looked at.
    struct Answer {
        fs::path pdf;
        std::optional<std::string> failure;
    };
    // An answer may arrive before its call does: it stays in the map, and call finds it there
    // without waiting.
    void answer(std::size_t k, Answer a) {
        std::lock_guard hold(lock_);
        answers_[k] = std::move(a);
        changed_.notify_all();
    }
    // Runs on the editor's worker. The number of a call is its place in the order of arrival,
    // which need not be the order of the render requests. Waiting releases the lock, so further
    // calls and answers can come in meanwhile. There is no timeout here: a call without an answer
    // blocks its thread for good.
    fs::path call(const SheetPrintJob& job) {
        std::unique_lock hold(lock_);
        const std::size_t k = jobs_.size();
        jobs_.push_back(job);
        // One condition variable serves both the test waiting for calls and the calls waiting for
        // answers, so every notification wakes all and each checks its own condition.
        changed_.notify_all();
        changed_.wait(hold, [&] { return answers_.count(k) > 0; });
        const Answer a = answers_[k];
        if (a.failure) throw UserError(*a.failure);
        return a.pdf;
    }

    fs::path root_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<SheetPrintJob> jobs_;
    std::map<std::size_t, Answer> answers_;
};

// Member order matters: root is built from folder, so folder must come first, and the editor is
// released before the names, queue and folder it works with. The default reader keeps a pointer to
// the rig, so a rig must not be copied or moved.
struct Rig {
    KestTest::TempFolder folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::map<fs::path, std::vector<std::string>> names;
    std::shared_ptr<SheetPrintEditor> editor;
    fs::path root = folder / "cache" / "sheet-print";

    explicit Rig(std::function<std::vector<std::string>(const fs::path&)> read = {}) {
        SheetPrintEditor::Services services;
        // A file without an entry in names reads as an empty list. A test that passes its own
        // reader bypasses the map, so loadSheets would have no effect on the names it gets.
        services.readNames = read ? read : [this](const fs::path& file) { return names[file]; };
        services.renderRoot = root;
        fs::create_directories(root);
        editor = SheetPrintEditor::make(std::move(services), queue);
    }
    // Waits for `count` results on the main queue and applies them.
    void settle(std::size_t count = 1) {
        // Results wait in the queue until runPending, so whatever a test checks before settling
        // still sees the old state. A failed assertion here leaves only this helper, and the
        // calling test goes on.
        ASSERT_TRUE(queue->waitForPending(count, 10s));
        queue->runPending();
    }
    // The workbook need not exist, as its names come from the map. They are stored before load
    // starts the reading, and settling before returning means no reading is still under way when
    // the next test step runs.
    void loadSheets(const std::vector<std::string>& sheets) {
        const fs::path file = "/data/Book.xlsx";
        names[file] = sheets;
        editor->load(file);
        settle();
    }
};

// Gives 0 for no preview and -1 for a preview whose first page has no box, so a failed comparison
// tells the two apart.
double previewWidth(const SheetPrintEditor& editor) {
    if (!editor.preview()) return 0;
    const auto box = editor.preview()->pageBox(0);
    return box ? box->width : -1;
}

} // namespace

TEST(SheetPrintEditor, TheNewestOfTwoRendersDecidesWhicheverFinishesFirst) {
    for (bool firstFinishesFirst : {true, false}) {
        SCOPED_TRACE(firstFinishesFirst ? "first finishes first" : "second finishes first");
        Rig rig;
        rig.loadSheets({"A", "B"});
        // B is left out of printing but stays selectable, so the second request can preview it and
        // must still carry it in its list of sheets.
        rig.editor->setInclude("B", false);
        auto latch = std::make_shared<LatchRenderer>(rig.root);
        // Loading has selected the first sheet, so this request is for A and the next one for B.
        rig.editor->render(latch->renderer());
        rig.editor->setSelected("B");
        rig.editor->render(latch->renderer());
        EXPECT_TRUE(rig.editor->rendering());
        // The count goes up with each render request; loading the sheets has not added to it.
        EXPECT_EQ(rig.editor->generation(), 2);
        ASSERT_TRUE(latch->waitForCalls(2));
        const auto jobs = latch->jobs();
        std::vector<std::optional<std::string>> only{jobs[0].only, jobs[1].only};
        // The two calls run on workers and may arrive in either order, so the names are sorted
        // before they are compared.
        std::sort(only.begin(), only.end());
        EXPECT_EQ(only, (std::vector<std::optional<std::string>>{"A", "B"})) << "each previews its selected sheet";
        // Which call is the second request's cannot be known from the order of calls.
        const std::size_t second = jobs[0].only == "B" ? 0 : 1, first = 1 - second;
        EXPECT_EQ(jobs[second].sheets, rig.editor->settings().sheets) << "the left-out sheet is still sent";

        if (firstFinishesFirst) {
            const fs::path folder = latch->finish(first, onePagePdf(100, 100));
            // An outdated result is still posted to the queue, so there is one to wait for even
            // though applying it changes no preview.
            rig.settle();
            EXPECT_TRUE(rig.editor->rendering()) << "the newer request is still out";
            EXPECT_FALSE(rig.editor->preview());
            EXPECT_FALSE(fs::exists(folder)) << "even a dropped rendering's folder goes";
            latch->finish(second, onePagePdf(200, 300));
            rig.settle();
        } else {
            latch->finish(second, onePagePdf(200, 300));
            rig.settle();
            EXPECT_FALSE(rig.editor->rendering());
            EXPECT_EQ(previewWidth(*rig.editor), 200);
            // The older request answers after the newer one is already shown. Its width of 100
            // must not replace 200.
            latch->finish(first, onePagePdf(100, 100));
            rig.settle();
        }
        EXPECT_FALSE(rig.editor->rendering());
        EXPECT_EQ(previewWidth(*rig.editor), 200) << "the first result never shows";
        EXPECT_FALSE(rig.editor->error());
        EXPECT_TRUE(fs::is_empty(rig.root)) << "the renderer's folders go once the PDFs are in memory";
    }
}

TEST(SheetPrintEditor, AFailureKeepsThePreviewAndAFileThatIsNoPdfLeavesNone) {
    Rig rig;
    rig.loadSheets({"A"});
    auto latch = std::make_shared<LatchRenderer>(rig.root);
    int changes = 0;
    rig.editor->subscribe([&] { ++changes; });

    rig.editor->render(latch->renderer());
    ASSERT_TRUE(latch->waitForCalls(1));
    latch->finish(0, onePagePdf(300, 200));
    rig.settle();
    ASSERT_TRUE(rig.editor->preview());
    EXPECT_EQ(rig.editor->preview()->pageCount(), 1);
    // Kept to compare after the failed render, which must leave this very preview in place.
    const auto shown = rig.editor->preview();

    rig.editor->render(latch->renderer());
    ASSERT_TRUE(latch->waitForCalls(2));
    // The text of the UserError thrown on the worker becomes the editor's error unchanged.
    latch->fail(1, "LibreOffice가 멈췄어요.");
    rig.settle();
    EXPECT_FALSE(rig.editor->rendering());
    EXPECT_EQ(rig.editor->error(), "LibreOffice가 멈췄어요.");
    EXPECT_EQ(rig.editor->preview(), shown);

    // A new request clears the message at once.
    rig.editor->render(latch->renderer());
    EXPECT_FALSE(rig.editor->error());
    ASSERT_TRUE(latch->waitForCalls(3));
    // Call numbers run on through the whole test, so the third render is call 2. Unlike a failure,
    // a finished call with unreadable bytes clears the old preview and sets no message.
    latch->finish(2, "not a PDF at all");
    rig.settle();
    EXPECT_FALSE(rig.editor->preview());
    EXPECT_FALSE(rig.editor->error());
    EXPECT_GT(changes, 0);

    // A renderer that answers a file elsewhere keeps its folder: it is not the renderer's to lose.
    const fs::path elsewhere = rig.folder / "mine";
    fs::create_directories(elsewhere);
    const fs::path pdf = rig.folder.write("mine/Keep.pdf", onePagePdf(50, 50));
    rig.editor->render(latch->renderer());
    ASSERT_TRUE(latch->waitForCalls(4));
    latch->finishWith(3, pdf);
    rig.settle();
    EXPECT_EQ(previewWidth(*rig.editor), 50);
    EXPECT_TRUE(fs::exists(pdf));
}

TEST(SheetPrintEditor, NoRendererChangesNothing) {
    Rig rig;
    rig.loadSheets({"A"});
    auto latch = std::make_shared<LatchRenderer>(rig.root);
    rig.editor->render(latch->renderer());
    ASSERT_TRUE(latch->waitForCalls(1));
    // Leaves an error behind, so that the empty renderer below has something it could wrongly
    // clear.
    latch->fail(0, "실패");
    rig.settle();
    int changes = 0;
    // Subscribed only after the failure has been applied, so the counter sees nothing but the next
    // call.
    rig.editor->subscribe([&] { ++changes; });
    // An empty function must be turned away before anything else happens: a real render clears the
    // error, raises the generation and starts rendering.
    rig.editor->render({});
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(rig.editor->rendering());
    EXPECT_EQ(rig.editor->error(), "실패");
    EXPECT_EQ(rig.editor->generation(), 1);
}

TEST(SheetPrintEditor, RenderingWithNothingSelectedSendsTheJobWithoutOnly) {
    Rig rig;
    rig.loadSheets({"A", "B"});
    rig.editor->setSelected(std::nullopt);
    rig.editor->setOnePDFPerSheet(true);
    auto latch = std::make_shared<LatchRenderer>(rig.root);
    rig.editor->render(latch->renderer());
    ASSERT_TRUE(latch->waitForCalls(1));
    EXPECT_EQ(latch->jobs()[0].only, std::nullopt);
    EXPECT_TRUE(latch->jobs()[0].onePDFPerSheet);
    EXPECT_EQ(latch->jobs()[0].source, fs::path("/data/Book.xlsx"));
    // The answer is only there to let the waiting worker go before the latch is destroyed.
    latch->fail(0, "x");
    rig.settle();
}

TEST(SheetPrintEditor, ApplyToAllKeepsEachSheetsNameTickAndRange) {
    Rig rig;
    rig.loadSheets({"A", "B", "C"});
    rig.editor->setSelected("B");
    // Takes bindings of different value types. The binding is passed by value, yet writing through
    // the copy still reaches the selected sheet, which is why B is selected first.
    auto set = [&](auto binding, auto value) { binding.set(value); };
    set(rig.editor->paper(), SheetPaper::legal);
    set(rig.editor->landscape(), true);
    set(rig.editor->fit(), true);
    set(rig.editor->scale(), std::int64_t(55));
    set(rig.editor->fitWide(), std::int64_t(2));
    set(rig.editor->fitTall(), std::int64_t(3));
    set(rig.editor->order(), SheetPageOrder::overThenDown);
    set(rig.editor->margins(), SheetMargins{1, 2, 3, 4});
    set(rig.editor->range(), std::string("B2:C9"));
    rig.editor->binding(&SheetPrintSheet::includeHiddenRows, false).set(true);
    rig.editor->binding(&SheetPrintSheet::rowBreaks, std::vector<std::int64_t>{}).set({7});
    // A gets a range of its own and C loses its tick, so a copy of B's values over either would
    // show. B is then selected again as the source.
    rig.editor->setSelected("A");
    set(rig.editor->range(), std::string("A1:A5"));
    rig.editor->setInclude("C", false);
    rig.editor->setSelected("B");

    // This is a copy, while the sheets read after applyToAll are a reference to the live settings.
    const SheetPrintJob before = rig.editor->settings();
    rig.editor->applyToAll();
    const auto& after = rig.editor->settings().sheets;
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1], before.sheets[1]);
    for (std::size_t i : {0u, 2u}) {
        // The expected sheet is B with three fields put back. A therefore keeps A1:A5 instead of
        // B2:C9, and C keeps its empty range and missing tick.
        SheetPrintSheet expected = before.sheets[1];
        expected.name = before.sheets[i].name;
        expected.include = before.sheets[i].include;
        expected.range = before.sheets[i].range;
        EXPECT_EQ(after[i], expected) << i;
    }
    EXPECT_EQ(after[0].range, "A1:A5");
    EXPECT_FALSE(after[2].include);

    // Nothing selected, or a single sheet: nothing changes.
    rig.editor->setSelected(std::nullopt);
    const SheetPrintJob kept = rig.editor->settings();
    rig.editor->applyToAll();
    EXPECT_EQ(rig.editor->settings(), kept);
}

TEST(SheetPrintEditor, BindingsWithoutASheetGiveTheirDefaultAndIgnoreWrites) {
    Rig rig;
    // One binding serves the whole test. It looks up the selected sheet at each get and set, so it
    // starts to work once sheets are loaded and stops when the selection matches none.
    auto scale = rig.editor->scale();
    EXPECT_EQ(scale.get(), 100);
    EXPECT_EQ(rig.editor->fitWide().get(), 1);
    EXPECT_EQ(rig.editor->margins().get(), (SheetMargins{15, 15, 12, 12}));
    EXPECT_EQ(rig.editor->order().get(), SheetPageOrder::downThenOver);
    scale.set(300);
    EXPECT_EQ(scale.get(), 100);

    // Selection goes by name, so with two sheets called A the write of 40 can reach only one of
    // them.
    rig.loadSheets({"A", "A"});
    scale.set(40);
    EXPECT_EQ(rig.editor->settings().sheets[0].scale, 40) << "the first sheet of the name";
    EXPECT_EQ(rig.editor->settings().sheets[1].scale, 100);
    // A name that no sheet has counts as no selection: the binding answers its default 100, not
    // the 40 stored before.
    rig.editor->setSelected("Gone");
    const SheetPrintJob kept = rig.editor->settings();
    scale.set(60);
    EXPECT_EQ(rig.editor->settings(), kept);
    EXPECT_EQ(scale.get(), 100);
}

TEST(SheetPrintEditor, LoadMakesNewSheetsAndOnlyTheNewestLoadTakesEffect) {
    std::promise<void> releaseA;
    // Shared, because the reader is stored in a std::function, which needs a copyable callable,
    // and a plain future can only be moved.
    std::shared_future<void> aMayFinish = releaseA.get_future().share();
    Rig rig([aMayFinish](const fs::path& file) -> std::vector<std::string> {
        if (file.stem() == "A") {
            aMayFinish.wait();
            return {"A1", "A2"};
        }
        if (file.stem() == "B") return {"B1"};
        return {};
    });
    // Switched on so that the check below can show that loading resets it.
    rig.editor->setOnePDFPerSheet(true);
    rig.editor->load("/data/A.xlsx");
    rig.editor->load("/data/B.xlsx");
    // A's reader is still blocked, so the one result waited for here is B's.
    rig.settle();
    EXPECT_EQ(rig.editor->settings().source, fs::path("/data/B.xlsx"));
    // A now finishes last. Its reading still reaches the queue, and the editor drops it when it is
    // applied.
    releaseA.set_value();
    rig.settle();
    const SheetPrintJob& job = rig.editor->settings();
    EXPECT_EQ(job.source, fs::path("/data/B.xlsx")) << "a late reading of an earlier file is dropped";
    ASSERT_EQ(job.sheets.size(), 1u);
    EXPECT_EQ(job.sheets[0], SheetPrintSheet{.name = "B1"});
    EXPECT_FALSE(job.onePDFPerSheet);
    EXPECT_FALSE(job.only);
    EXPECT_EQ(rig.editor->selected(), "B1");

    // No names: one sheet named after the file.
    rig.editor->load("/data/Quarterly report.v2.xls");
    rig.settle();
    ASSERT_EQ(rig.editor->settings().sheets.size(), 1u);
    // Only the last extension goes, so ".v2" stays part of the name.
    EXPECT_EQ(rig.editor->settings().sheets[0].name, "Quarterly report.v2");
    EXPECT_EQ(rig.editor->selected(), "Quarterly report.v2");
}

TEST(SheetPrintEditor, LoadReadsTheNamesOfARealFileOnAWorker) {
    KestTest::TempFolder folder;
    auto queue = std::make_shared<ManualMainQueue>();
    // With no services given, the editor uses its own reader on a file that really exists.
    auto editor = SheetPrintEditor::make({}, queue);
    editor->load(folder.write("Sales.csv", "a,b\n"));
    // The reading happens off this thread, and the sheets appear only once the queue runs.
    ASSERT_TRUE(queue->waitForPending(1, 10s));
    queue->runPending();
    ASSERT_EQ(editor->settings().sheets.size(), 1u);
    EXPECT_EQ(editor->settings().sheets[0].name, "Sales");
}
