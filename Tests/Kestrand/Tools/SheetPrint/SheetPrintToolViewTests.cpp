// test-label: sheetprintwindow
// The sheet print window offscreen, opened the application's way
// (ToolLauncher::open) over workbooks written by the core's workbook writer,
// with a renderer that answers PDFs made by qpdf: the window without the
// office suite, choosing a sheet up to its pages, the range hint and the
// export rule, fit labels and margins, a failed render and a skip past an
// error, and exports placed beside the workbook. Pictures in ko, en and ja go
// to build/test-artefacts/sheetprintwindow/.
#include "Kestrand/Kernel/ToolBridge.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/PdfPagesView.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/SheetPrint/SheetPrintToolView.hpp"
#include "Kestrand/Tools/ToolViews.hpp"

#include "KestCore/Engines/Docs/Tools/SheetPrinting.hpp"
#include "KestCore/Formats/Sheets/WorkbookWriter.hpp"
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintExport.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/CompoundFile.hpp"
#include "Support/PdfTrees.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace {

namespace K = KestCore;
namespace fs = std::filesystem;
using namespace Kestrand;
using KestTest::pumpUntil;
using KestTest::quoted;

// Goes through the whole subtree of root, not only its direct children, and returns the first
// match in Qt's order, or null if there is none; root itself is not tested. The dynamic_cast also
// finds classes that have no meta-object of their own.
template <class T> T* childOf(QObject* root) {
    for (QObject* child : root->findChildren<QObject*>())
        if (auto* found = dynamic_cast<T*>(child)) return found;
    return nullptr;
}

// A PDF of `pages` pages rewritten by qpdf, so it is a real program's file.
void realPDF(const fs::path& to, int pages) {
    const fs::path raw = to.string() + ".raw";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before qpdf reads it.
    std::ofstream(raw, std::ios::binary) << KestTest::PdfTrees::flat(pages);
    // A failed ASSERT leaves only realPDF, not its caller: the test is marked as failed, but
    // FakeRenderer still goes on and returns its path.
    ASSERT_EQ(KestTest::runShell("qpdf " + quoted(raw) + " " + quoted(to)).status, 0);
    fs::remove(raw);
}

// The office suite's stand-in: a folder of its own under the cache's
// sheet-print folder, the first PDF named after the workbook, further ones
// "_p<n>" when the job asks for one PDF per sheet.
struct FakeRenderer {
    std::atomic<int> calls = 0;
    // Leaves jobs with `only` set alone, so previews keep working while an export fails.
    std::atomic<bool> answerNothing = false; // answers a PDF in a folder that is not there
    std::atomic<bool> hold = false;          // the office suite still at work
    std::atomic<bool> fail = false;          // the office suite cannot read the workbook
    static constexpr const char* failure = "LibreOffice could not read it";
    // The wait on `hold` comes before the other flags are read, so a value of `fail` or
    // `answerNothing` set during the wait still counts for that call. The call must not run on the
    // test thread: the loop would then block the very code that clears `hold`.
    K::fs::path operator()(const K::SheetPrintJob& job) {
        ++calls;
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Tests compare the editor's error and the notice with this same constant, which shows
        // that the renderer's words reach the user unchanged.
        if (fail) throw K::UserError(failure);
        if (answerNothing && !job.only) return K::Paths::cacheFolder() / "gone" / "Book.pdf";
        // A new name for each call keeps renders apart, and lets a test see from the emptiness of
        // the parent folder that each render was cleaned up.
        const fs::path folder = K::Paths::cacheFolder() / K::sheetPrintFolder / K::makeUUID();
        fs::create_directories(folder);
        const std::string stem = job.source ? job.source->stem().string() : "Book";
        int printed = 0;
        // A job with `only` counts the sheets of that name, ticked or not; any other job counts
        // the ticked sheets. The count matters only for a per-sheet job, since the others make one
        // file.
        for (const auto& sheet : job.sheets)
            if (job.only ? sheet.name == *job.only : sheet.include) ++printed;
        const int files = job.perSheet() ? printed : 1;
        // For "Sales (2).xlsx" with three ticked sheets this makes "Sales (2).pdf", "Sales
        // (2)_p2.pdf" and "Sales (2)_p3.pdf": the first file carries no number.
        for (int n = 1; n <= files; ++n)
            realPDF(folder / (stem + (n == 1 ? "" : "_p" + std::to_string(n)) + ".pdf"), job.only ? 3 : 1);
        // The first PDF stands for all of them; whoever wants the others has to list its folder.
        return folder / (stem + ".pdf");
    }
};

// Each test opens the window through open(), pumps the event loop with one of the wait helpers,
// and reads the outcome from the editor or from `result`. Loading, rendering and exporting end
// only while events are pumped, so a check that depends on them has to follow a wait.
class SheetPrintWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The queue belongs to the process, so only the first test to run installs it; it needs
        // qApp, which must exist by then.
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        // Most texts are compared in Korean, so the language is set before any window builds its
        // labels.
        K::L10n::setLanguage("ko");
        SheetPrintToolView::registerKind();
    }
    // Ends what a test left open, also after an ASSERT cut it short. A window refuses to close
    // while it renders or exports, so each one is first pumped until idle. All this happens before
    // the fixture's members are destroyed, because the windows' callback writes into `result`.
    void TearDown() override {
        // The windows are gathered first, so that the loop that closes them does not walk live()
        // while it changes. A guarded pointer turns null if its window is destroyed in the
        // meantime, for instance while events are pumped for another one.
        std::vector<QPointer<QWidget>> open;
        for (auto [key, window] : ToolLauncher::live()) {
            open.emplace_back(window);
            if (auto* view = childOf<SheetPrintToolView>(window))
                pumpUntil([view] { return !view->editor()->rendering() && !view->exporting(); });
        }
        for (const auto& window : open)
            if (window) window->close();
        QApplication::processEvents();
        // PicturesInEveryLanguage ends in Japanese; without this, later tests in the same process
        // would compare Korean texts with Japanese ones.
        K::L10n::setLanguage("ko");
    }
    // Writes one sheet per name, each with the single row "a", "1". A second call with the same
    // file name writes to the same path again.
    fs::path workbook(const std::string& name, std::vector<std::string> sheets) {
        std::vector<K::DocSheet> content;
        for (const auto& sheet : sheets) content.push_back(K::DocSheet::fromStrings(sheet, {{"a", "1"}}, true));
        const fs::path file = folder.path() / name;
        K::DocSheetIO::writeXLSX(content, file);
        return file;
    }
    // The office suite's own sheet printing, as the application installs it.
    static K::ToolEnvironment office() {
        return ToolBridge::environment(ToolBridge::sheetPrinting(K::Paths::cacheFolder()));
    }
    // Opens and shows the window and returns its view, or null if no window or no such view came
    // up, so callers assert on it. With `real` given, that environment is used as it is and
    // `renderer` has no effect; with `renderer` false and no `real`, the window has no renderer,
    // as on a machine without the office suite.
    SheetPrintToolView* open(std::vector<fs::path> files, bool renderer = true,
                             std::optional<K::ToolEnvironment> real = std::nullopt) {
        K::ToolEnvironment environment = real ? *real : K::ToolEnvironment{};
        // The lambda holds its own share of the fake, so a render still running never outlives it.
        // FakeRenderer itself could not be stored in the function object, as its atomics cannot be
        // copied.
        if (renderer && !real)
            environment.sheetRenderer = [fake = fake](const K::SheetPrintJob& job) { return (*fake)(job); };
        // The callback fills `result` when the window hands back its outcome, which is how the
        // tests learn that it has ended. It captures the fixture, so the window must be closed
        // before the fixture goes.
        ToolWindowController* window =
            ToolLauncher::open(K::ToolWindowKind::sheetPrint, std::move(files), std::nullopt, environment,
                               [this](const K::ToolResult& r) { result = r; });
        if (!window) return nullptr;
        // Must be set before show(): the window then counts as visible and is laid out, but never
        // appears on the desktop.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(1120, 760);
        window->show();
        return childOf<SheetPrintToolView>(window);
    }
    // The list of sheets is empty until the workbook has been read, so its first entry marks the
    // end of loading. This says nothing about a preview.
    static bool loaded(SheetPrintToolView* view) {
        return pumpUntil([view] { return !view->editor()->settings().sheets.empty(); });
    }
    // One PDF per sheet from a folder that cannot be listed places nothing.
    bool failExport(SheetPrintToolView* view) {
        // A click flips the toggle, so it must be off when this is called; it is left on
        // afterwards.
        view->perSheetToggle()->toggle()->click();
        // Set before the click and cleared only once the export has ended, because the renderer
        // reads it at some moment in between. Clearing it lets the same button succeed on the next
        // try.
        fake->answerNothing = true;
        view->footer()->primaryButton()->click();
        const bool ended = pumpUntil([view] { return !view->exporting(); });
        fake->answerNothing = false;
        return ended;
    }
    // Holds after a failed render as well, which previewed() never does. Pass the generation read
    // before an action as `after`, so that an earlier render does not satisfy the wait.
    static bool renderedOnce(SheetPrintToolView* view, std::int64_t after = 0) {
        return pumpUntil([view, after] { return view->editor()->generation() > after && !view->editor()->rendering(); });
    }
    // Spinners drawn over the preview stage (the footer keeps its own).
    static int stageSpinners(SheetPrintToolView* view) {
        // Depends on how the view nests its widgets: the stage is the grandparent of the pages
        // view. If a layer is added or removed there, this has to follow, or the spinners are
        // looked for in the wrong widget.
        QWidget* stage = view->pages()->parentWidget()->parentWidget();
        int shown = 0;
        for (QWidget* child : stage->findChildren<QWidget*>()) // ToolSpinner has no meta-object of its own
            if (dynamic_cast<ToolSpinner*>(child) && child->isVisibleTo(view)) ++shown;
        return shown;
    }
    // Waits for success only: a failed first render runs into the time limit. The drawn pages are
    // checked too, since having a preview does not yet mean that its pages are on the screen.
    static bool previewed(SheetPrintToolView* view) {
        return pumpUntil([view] {
            const auto& e = *view->editor();
            return e.preview() && !e.rendering() && view->pages()->pagesDrawn() > 0;
        });
    }

    // Declared first, so it is set up before the other members and destroyed after them.
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    std::shared_ptr<FakeRenderer> fake = std::make_shared<FakeRenderer>();
    // Empty until the window ends. A test that opens several windows has to reset it between them,
    // or it would read the outcome of an earlier one.
    std::optional<K::ToolResult> result;
};

} // namespace

// Does without open(), because the path from the preset to the window is what is tested: the
// application's own registration is used, and no environment is passed.
TEST_F(SheetPrintWindowTest, TheBuiltInPresetOpensThisWindowThroughTheApplicationsViews) {
    registerToolViews();
    const auto preset = K::BuiltInPresets::preset("tool-sheet-print");
    ASSERT_TRUE(preset && preset->tool);
    const K::ToolWindowKind kind = K::toolWindowKind(*preset->tool);
    ASSERT_EQ(kind, K::ToolWindowKind::sheetPrint);
    ToolWindowController* window = ToolLauncher::open(kind, {workbook("Book.xlsx", {"Data"})}, std::nullopt,
                                                      std::nullopt, [](const K::ToolResult&) {});
    ASSERT_TRUE(window);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    EXPECT_EQ(window->windowTitle().toStdString(), "표 인쇄 스튜디오 — Book.xlsx");
    auto* view = childOf<SheetPrintToolView>(window);
    ASSERT_TRUE(view) << "a placeholder opened instead";
    EXPECT_EQ(view->context()->editor, view->editor()) << "the context holds the editor";
    ASSERT_TRUE(loaded(view));
}

// Passing false leaves the environment without a renderer. Loading needs none, so the sheets can
// still be listed and edited, while whatever would render is disabled.
TEST_F(SheetPrintWindowTest, WithoutTheOfficeSuiteTheWindowSaysWhatToInstallAndStillEdits) {
    SheetPrintToolView* view = open({workbook("Book.xlsx", {"Data", "Chart"})}, false);
    ASSERT_TRUE(view);
    ASSERT_TRUE(loaded(view));
    QApplication::processEvents();
    EXPECT_EQ(view->placeholderTitle().toStdString(), "LibreOffice가 필요해요");
    auto* notice = childOf<ToolNotice>(view->leadingBox());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind(), ToolNotice::Kind::warning);
    const std::string text = notice->textLabel()->text().toStdString();
    // rfind at position 0 tests how the text begins; the install hint that follows is checked on
    // its own below.
    EXPECT_EQ(text.rfind("설치 필요: 표 인쇄에는 LibreOffice가 필요해요.", 0), 0u);
    EXPECT_NE(text.find("libreoffice"), std::string::npos) << "the install hint: " << text;
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    EXPECT_FALSE(view->footer()->primaryButton()->isEnabled());
    ASSERT_TRUE(view->context()->keyHandler);
    // Calls the handler directly, since a disabled button alone does not stop a shortcut. A
    // generation still at 0 shows that no render was even started.
    view->context()->keyHandler({15, K::ToolKey::control, "r"});
    EXPECT_EQ(view->editor()->generation(), 0) << "Ctrl+R renders nothing without a renderer";
    // The list and the inspector still edit.
    view->sheetList()->item(1)->setCheckState(Qt::Unchecked);
    // Rows of the list and entries of settings().sheets share their index: row 1 is "Chart" in
    // both.
    EXPECT_FALSE(view->editor()->settings().sheets[1].include);
    view->orientationSegments()->segment(1)->click();
    EXPECT_TRUE(view->editor()->current()->landscape);
}

// One window goes through the inspector step by step, and each step builds on the state left by
// the one before: "Chart" stays the chosen sheet from here on, and its bad range stays in place to
// the end.
TEST_F(SheetPrintWindowTest, ChoosingASheetShowsItsPagesAndTheInspectorEditsIt) {
    KEST_REQUIRE_PROGRAM("qpdf");
    SheetPrintToolView* view = open({workbook("Book.xlsx", {"Data", "Chart", "Notes"})});
    ASSERT_TRUE(view);
    ASSERT_TRUE(previewed(view)) << "the first sheet is chosen on load and rendered";
    EXPECT_EQ(view->fileLabel()->detail().toStdString(), "시트 3개");
    // No events are pumped between this and the next three checks, so the new render cannot have
    // been delivered yet and the busy state is seen reliably.
    view->sheetList()->setCurrentRow(1);
    EXPECT_EQ(view->editor()->selected(), "Chart");
    EXPECT_TRUE(view->editor()->rendering());
    EXPECT_TRUE(view->pages()->document()) << "the old preview stays under the busy indicator";
    ASSERT_TRUE(previewed(view));
    // Three pages is what FakeRenderer makes for a job limited to one sheet.
    EXPECT_EQ(view->pages()->pagesDrawn(), 3);

    // Zoom survives a redraw of the same preview, and a new preview is fitted again.
    view->pages()->setZoom(2);
    // Changing the orientation does not replace the preview, so the zoom of 2 is kept; only the
    // refresh below brings a new one and sets the zoom back to 1, the fitted width.
    view->orientationSegments()->segment(1)->click();
    EXPECT_EQ(view->pages()->zoom(), 2);
    view->refreshPreview();
    ASSERT_TRUE(previewed(view));
    EXPECT_EQ(view->pages()->zoom(), 1);

    // A range the office suite cannot read shows the hint and stops the export, until the sheet is not printed.
    view->rangeField()->setFocus();
    // Selecting everything first makes the typed text replace what the field held instead of being
    // added to it.
    view->rangeField()->selectAll();
    // The hyphen is what makes the range unreadable; a colon, as in "A1:B2", is accepted. Real key
    // presses go through the field's own editing signals.
    QTest::keyClicks(view->rangeField(), "A1-F40");
    QApplication::processEvents();
    EXPECT_TRUE(view->rangeHint()->isVisibleTo(view));
    EXPECT_FALSE(view->footer()->primaryButton()->isEnabled());
    // Row 1 is the sheet with the bad range. Once it is unticked its range no longer counts, and
    // "Data" and "Notes" can still be exported.
    view->sheetList()->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(view->footer()->primaryButton()->isEnabled());
    EXPECT_FALSE(view->editor()->rendering()) << "ticking starts no render";

    view->sizeSegments()->segment(1)->click();
    EXPECT_EQ(view->fitWideLabel()->text().toStdString(), "가로 1쪽");
    EXPECT_EQ(view->fitTallLabel()->text().toStdString(), "세로 자동");
    EXPECT_FALSE(view->scaleSlider()->isVisibleTo(view));

    // Keeps the stored value apart from the shown one, as the two may differ after the same input.
    struct MarginCase {
        const char* typed;
        double stored;
        const char* shown;
    };
    // "-5" is raised to the lower limit, so 0 is both stored and shown. "12.55" is stored in full
    // but shown with one decimal as "12.6", so the display must not be read back as the value.
    for (const MarginCase& c : {MarginCase{"-5", 0, "0"}, MarginCase{"12.55", 12.55, "12.6"}}) {
        QLineEdit* top = view->marginFields()[0];
        top->setFocus();
        top->setText(c.typed);
        // setText() does not send this signal, which the field otherwise sends on Return or when
        // it loses the focus, so it is sent by hand.
        Q_EMIT top->editingFinished();
        top->clearFocus();
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(view->editor()->current()->margins.top, c.stored) << c.typed;
        EXPECT_EQ(top->text().toStdString(), c.shown) << c.typed;
    }
}

TEST_F(SheetPrintWindowTest, ExportPlacesEveryPDFBesideTheWorkbookAndEndsTheWindow) {
    KEST_REQUIRE_PROGRAM("qpdf");
    const fs::path sales = workbook("Sales (2).xlsx", {"A", "B", "C"});
    // Takes the first name the export would choose. The base "Sales (2)" loses its counter and
    // gives "Sales.pdf"; as that exists, the next free name is "Sales (2).pdf". In "Sales
    // (2)_p2.pdf" the counter does not end the base, so that name stays whole.
    std::ofstream(folder.path() / "Sales.pdf") << "taken";
    SheetPrintToolView* view = open({sales});
    ASSERT_TRUE(view);
    ASSERT_TRUE(previewed(view));
    view->perSheetToggle()->toggle()->click();
    ASSERT_TRUE(view->editor()->settings().onePDFPerSheet);
    view->footer()->primaryButton()->click();
    ASSERT_TRUE(pumpUntil([this] { return result.has_value(); }));
    // get_if gives null for any other kind of result, so a cancelled window fails the assertion
    // below instead of throwing.
    const auto* saved = std::get_if<K::ToolResults::Saved>(&*result);
    ASSERT_TRUE(saved);
    const std::vector<fs::path> expected{folder.path() / "Sales (2).pdf", folder.path() / "Sales (2)_p2.pdf",
                                         folder.path() / "Sales (2)_p3.pdf"};
    EXPECT_EQ(saved->files, expected) << "Sales.pdf was taken, so the first is Sales (2).pdf";
    for (const auto& file : expected) EXPECT_EQ(KestTest::runShell("qpdf --check " + quoted(file)).status, 0);
    std::ifstream kept(folder.path() / "Sales.pdf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "taken") << "nothing is replaced";
    // Covers the preview's folder as well as the export's. is_empty throws if the path does not
    // exist, so the parent folder itself has to remain.
    EXPECT_TRUE(fs::is_empty(K::Paths::cacheFolder() / K::sheetPrintFolder)) << "the renderer's folders are gone";
}

// Walks a batch of three: A fails and is then exported, B is skipped, C is exported. The result
// comes only after the last file and gathers what was placed on the way.
TEST_F(SheetPrintWindowTest, AFailedExportStaysOnTheFileAndABatchAdvances) {
    KEST_REQUIRE_PROGRAM("qpdf");
    const fs::path a = workbook("A.xlsx", {"One"}), b = workbook("B.xlsx", {"Two", "Three"}),
                   c = workbook("C.xlsx", {"Four"});
    SheetPrintToolView* view = open({a, b, c});
    ASSERT_TRUE(view);
    ASSERT_TRUE(previewed(view));
    ASSERT_TRUE(failExport(view));
    EXPECT_EQ(view->editor()->error(), "PDF를 만들지 못했어요.");
    EXPECT_EQ(view->context()->index(), 0) << "nothing placed: no advance";
    auto* notice = childOf<ToolNotice>(view->leadingBox());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind(), ToolNotice::Kind::error);

    const auto first = view->editor()->preview();
    // The renderer answers properly again, so the same button on the same file now places A.pdf
    // and moves on to index 1.
    view->footer()->primaryButton()->click();
    ASSERT_TRUE(pumpUntil([view] { return view->context()->index() == 1; }));
    // The next file's own preview may be back already; the old one never shows over it.
    EXPECT_NE(view->editor()->preview(), first) << "the old file's preview is cleared";
    // A has one sheet and B has two, so a count of 2 can only mean that B has been read.
    ASSERT_TRUE(pumpUntil([view] { return view->editor()->settings().sheets.size() == 2; }));
    EXPECT_EQ(view->fileLabel()->detail().toStdString(), "시트 2개");
    ASSERT_TRUE(previewed(view));
    view->footer()->skipButton()->click();
    ASSERT_TRUE(pumpUntil([view] { return view->context()->index() == 2; }));
    ASSERT_TRUE(previewed(view));
    view->footer()->primaryButton()->click();
    ASSERT_TRUE(pumpUntil([this] { return result.has_value(); }));
    const auto* saved = std::get_if<K::ToolResults::Saved>(&*result);
    ASSERT_TRUE(saved);
    // B was skipped and leaves no entry. A and C have one sheet each, so their names get no "_p"
    // number even for one PDF per sheet.
    EXPECT_EQ(saved->files, (std::vector<fs::path>{folder.path() / "A.pdf", folder.path() / "C.pdf"}));
}

TEST_F(SheetPrintWindowTest, AFailedRenderLeavesThePlaceholderWithNoSpinnerOverIt) {
    // Set before the window opens, because loading starts the first render by itself.
    fake->fail = true;
    SheetPrintToolView* view = open({workbook("Cut.xlsx", {"Data"})});
    ASSERT_TRUE(view);
    ASSERT_TRUE(loaded(view));
    // previewed() would never hold here, as a failed render leaves no preview.
    ASSERT_TRUE(renderedOnce(view));
    QApplication::processEvents();
    EXPECT_EQ(view->editor()->error(), FakeRenderer::failure);
    // The placeholder keeps its general title; the reason for the failure is the editor's error,
    // not part of this title.
    EXPECT_EQ(view->placeholderTitle().toStdString(), K::L10n::t("tool.sheetPrint.preview"));
    EXPECT_EQ(stageSpinners(view), 0) << "no busy spinner over the placeholder's title";
    EXPECT_FALSE(view->pages()->isVisibleTo(view));
    EXPECT_TRUE(view->footer()->closeButton()->isEnabled()) << "the footer is not busy either";
}

TEST_F(SheetPrintWindowTest, SkippingPastAnExportErrorLeavesNeitherTheErrorNorTheOldPreview) {
    KEST_REQUIRE_PROGRAM("qpdf");
    // The same first sheet's name in both, so the next file must still render its own.
    SheetPrintToolView* view = open({workbook("A.xlsx", {"Data"}), workbook("B.xlsx", {"Data"})});
    ASSERT_TRUE(view);
    ASSERT_TRUE(previewed(view));
    ASSERT_TRUE(failExport(view));
    ASSERT_EQ(view->editor()->error(), "PDF를 만들지 못했어요.");

    // Set before the skip, so that the next file's render fails with a text of its own, which
    // tells the two errors apart.
    fake->fail = true;
    // Read before the skip: only a generation above this one can belong to the next file.
    const std::int64_t before = view->editor()->generation();
    view->footer()->skipButton()->click();
    ASSERT_TRUE(pumpUntil([view] { return view->context()->index() == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(view->editor()->error(), std::nullopt) << "the old file's error is gone on the move";
    EXPECT_FALSE(view->leadingBox()->isVisibleTo(view));
    EXPECT_FALSE(view->pages()->document()) << "the old file's preview is gone on the move";
    EXPECT_FALSE(view->pages()->isVisibleTo(view));

    ASSERT_TRUE(renderedOnce(view, before)) << "the next file renders although its sheet has the old one's name";
    QApplication::processEvents();
    // Together with the new generation this shows that the render was made for B and not carried
    // over from A, whose sheet has the same name.
    EXPECT_EQ(view->editor()->settings().source, view->context()->current());
    EXPECT_EQ(view->editor()->error(), FakeRenderer::failure) << "its own error, not the export's";
    auto* notice = childOf<ToolNotice>(view->leadingBox());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->textLabel()->text().toStdString(), FakeRenderer::failure);
    EXPECT_EQ(view->placeholderTitle().toStdString(), K::L10n::t("tool.sheetPrint.preview"));
    EXPECT_FALSE(view->pages()->document());
    EXPECT_FALSE(view->pages()->isVisibleTo(view)) << "no old pages under the placeholder";
    EXPECT_EQ(stageSpinners(view), 0);
}

TEST_F(SheetPrintWindowTest, TheWindowWaitsToCloseWhileAPreviewOrAnExportRuns) {
    // Closed during an export, the window would hand back nothing while the
    // export still placed its PDF beside the workbook.
    KEST_REQUIRE_PROGRAM("qpdf");
    SheetPrintToolView* view = open({workbook("Book.xlsx", {"Data", "Chart"})});
    ASSERT_TRUE(view);
    ASSERT_TRUE(previewed(view));
    // The window may be destroyed once its export ends, so it is watched through a guarded pointer
    // that then becomes null.
    QPointer<QWidget> window = view->window();
    // Clears `hold` on every way out of the test. Without it, a failed ASSERT in the loop would
    // leave the renderer waiting for good, and TearDown would wait for a window that never becomes
    // idle.
    struct Release {
        FakeRenderer& fake;
        ~Release() { fake.hold = false; }
    } release{*fake};
    struct Case {
        const char* what;
        std::function<void()> start;
        std::function<bool()> running;
    };
    // The export has to come last, since it ends the window; the preview case leaves it open for
    // the next one.
    const Case cases[] = {
        {"a preview", [view] { view->refreshPreview(); }, [view] { return view->editor()->rendering(); }},
        {"an export", [view] { view->footer()->primaryButton()->click(); }, [view] { return view->exporting(); }},
    };
    for (const Case& c : cases) {
        // Set before the start, so the renderer cannot finish before the checks below have run.
        fake->hold = true;
        c.start();
        ASSERT_TRUE(c.running()) << c.what;
        EXPECT_FALSE(view->footer()->closeButton()->isEnabled()) << c.what;
        // QWidget::close() returns false when the window ignores the close event, which is how the
        // refusal shows.
        EXPECT_FALSE(window->close()) << c.what << ": the window's own close is refused too";
        EXPECT_TRUE(window->isVisible()) << c.what;
        EXPECT_FALSE(result.has_value()) << c.what;
        fake->hold = false;
        ASSERT_TRUE(pumpUntil([&] { return !c.running(); })) << c.what;
    }
    ASSERT_TRUE(pumpUntil([this] { return result.has_value(); }));
    const auto* saved = std::get_if<K::ToolResults::Saved>(&*result);
    ASSERT_TRUE(saved) << "the export's PDF reaches the opener";
    EXPECT_EQ(saved->files, std::vector<fs::path>{folder.path() / "Book.pdf"});
    // Either outcome counts as ended: the window destroyed, with the pointer null, or merely
    // hidden.
    EXPECT_TRUE(pumpUntil([window] { return !window || !window->isVisible(); })) << "the window ends after its export";
}

// The files a user may hand the window, through the office suite itself.
TEST_F(SheetPrintWindowTest, BrokenOrVanishedWorkbooksSayWhyAndLeaveNoPDF) {
    if (!K::SheetPrinting::status().available) GTEST_SKIP() << "needs sheet printing through soffice";
    const std::string unreadable = "LibreOffice가 결과 파일을 만들지 못했어요. 문서가 손상됐거나 암호가 걸려 있을 수 있어요.";
    const fs::path good = workbook("Good.xlsx", {"Data", "Notes"});
    // The bytes of a sound workbook serve two cases: cut in half for the damaged file, and whole
    // for the one that disappears.
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    struct Case {
        const char* what;
        std::string name, bytes;
        bool vanishes; // moved away once its preview is up
        std::string error;
    };
    // The lengths given with the string literals matter: the encryption data holds zero bytes,
    // where a string built from the bare literal would stop. Only the last case is a readable
    // workbook, so only there does the preview succeed and the export alone fail.
    const Case cases[] = {
        {"a workbook cut in half", "Cut.xlsx", bytes.substr(0, bytes.size() / 2), false, unreadable},
        {"a ZIP that holds no workbook", "Junk.xlsx", std::string("PK\x03\x04", 4) + "no workbook", false, unreadable},
        {"a password-protected workbook (its encrypted package)", "Locked.xlsx",
         KestTest::writeCompoundFile({KestTest::stream("EncryptionInfo", std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8)),
                                      KestTest::stream("EncryptedPackage", std::string(600, '\x5a'))}),
         false, unreadable},
        {"a workbook moved away after it was opened", "Moved.xlsx", bytes, true, "표 파일을 찾지 못했어요."},
    };
    for (const Case& c : cases) {
        // Shared by all cases, so it is emptied for the check below that this window has handed
        // back nothing.
        result.reset();
        // A new folder for each case, so the listing below shows exactly what this window left
        // behind.
        KestTest::TempFolder beside;
        const fs::path file = beside.path() / c.name;
        std::ofstream(file, std::ios::binary) << c.bytes;
        SheetPrintToolView* view = open({file}, true, office());
        ASSERT_TRUE(view) << c.what;
        // Holds for the damaged files too: the editor has at least one sheet to show even if the
        // workbook cannot be read, and the error comes from the render.
        ASSERT_TRUE(loaded(view)) << c.what;
        ASSERT_TRUE(pumpUntil([view] { return view->editor()->generation() > 0 && !view->editor()->rendering(); },
                              std::chrono::seconds(120)))
            << c.what;
        // The file goes only after its preview succeeded, so the error checked below can come only
        // from the export.
        if (c.vanishes) {
            EXPECT_TRUE(view->editor()->preview()) << c.what;
            fs::remove(file);
        } else {
            EXPECT_EQ(view->editor()->error(), c.error) << c.what << ": the preview says why";
        }
        // Also pressed after a failed preview: the export has to end with the same error and must
        // leave nothing half done.
        view->footer()->primaryButton()->click();
        ASSERT_TRUE(pumpUntil([view] { return !view->exporting(); }, std::chrono::seconds(120))) << c.what;
        EXPECT_EQ(view->editor()->error(), c.error) << c.what;
        auto* notice = childOf<ToolNotice>(view->leadingBox());
        ASSERT_TRUE(notice) << c.what;
        EXPECT_EQ(notice->kind(), ToolNotice::Kind::error) << c.what;
        EXPECT_FALSE(result.has_value()) << c.what << ": the window stays on the file";
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(beside.path())) left.push_back(entry.path().filename().string());
        // The vanished workbook leaves an empty folder; otherwise the input file is the only
        // entry.
        EXPECT_EQ(left, c.vanishes ? std::vector<std::string>{} : std::vector<std::string>{c.name})
            << c.what << ": no PDF, whole or half, and no hidden copy";
        EXPECT_TRUE(fs::is_empty(K::Paths::cacheFolder() / K::sheetPrintFolder)) << c.what << ": no render folder left";
        // Closed before `beside` is destroyed at the end of the pass, so no window stays open on a
        // folder that is gone.
        view->window()->close();
        QApplication::processEvents();
    }
}

TEST_F(SheetPrintWindowTest, SheetsWithOddNamesPreviewAndPrintEachToItsOwnPDF) {
    if (!K::SheetPrinting::status().available) GTEST_SKIP() << "needs sheet printing through soffice";
    KEST_REQUIRE_PROGRAM("pdfinfo");
    // Markup characters, an apostrophe inside a quoted print range, and the longest name a workbook keeps.
    const std::vector<std::string> names{"R&D <2026>", "Q1's 매출", "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다"};
    SheetPrintToolView* view = open({workbook("Book.xlsx", names)}, true, office());
    ASSERT_TRUE(view);
    ASSERT_TRUE(loaded(view));
    std::vector<std::string> listed;
    for (const auto& sheet : view->editor()->settings().sheets) listed.push_back(sheet.name);
    ASSERT_EQ(listed, names);
    for (int row = 0; row < int(names.size()); ++row) {
        view->sheetList()->setCurrentRow(row);
        // Applies to the sheet chosen in the line above, so that after the loop each sheet has its
        // own print range, which the export then uses.
        view->editor()->range().set("A1:B2");
        view->refreshPreview();
        // An error ends the wait as well, so a failed render is reported at once by the check
        // below instead of after two minutes.
        ASSERT_TRUE(pumpUntil(
            [view] {
                const auto& e = *view->editor();
                return !e.rendering() && (e.error() || (e.preview() && view->pages()->pagesDrawn() > 0));
            },
            std::chrono::seconds(120)));
        EXPECT_EQ(view->editor()->error(), std::nullopt) << names[std::size_t(row)];
        EXPECT_EQ(view->pages()->pagesDrawn(), 1) << names[std::size_t(row)];
    }
    view->perSheetToggle()->toggle()->click();
    view->footer()->primaryButton()->click();
    ASSERT_TRUE(pumpUntil([this] { return result.has_value(); }, std::chrono::seconds(180)));
    const auto* saved = std::get_if<K::ToolResults::Saved>(&*result);
    ASSERT_TRUE(saved);
    // The names come from the workbook and the sheet's position, so characters such as "<" or an
    // apostrophe never reach a file name.
    EXPECT_EQ(saved->files, (std::vector<fs::path>{folder.path() / "Book.pdf", folder.path() / "Book_p2.pdf",
                                                  folder.path() / "Book_p3.pdf"}))
        << "file names never carry a sheet's name";
    for (const auto& file : saved->files) {
        const std::string info = KestTest::runShell("pdfinfo " + quoted(file) + " 2>/dev/null").out;
        const std::size_t at = info.find("Pages:");
        ASSERT_NE(at, std::string::npos) << file;
        // 6 is the length of "Pages:"; stoi skips the spaces that follow and stops at the end of
        // the number. The assertion above makes sure the label was found before its position is
        // used.
        EXPECT_EQ(std::stoi(info.substr(at + 6)), 1) << file << ": the sheet's A1:B2 alone";
    }
}

TEST_F(SheetPrintWindowTest, SkippingEveryFileEndsCancelled) {
    // No renderer is needed, as skipping places nothing; the test therefore runs without qpdf.
    SheetPrintToolView* view = open({workbook("A.xlsx", {"One"}), workbook("B.xlsx", {"Two"})}, false);
    ASSERT_TRUE(view);
    ASSERT_TRUE(loaded(view));
    view->footer()->skipButton()->click();
    ASSERT_TRUE(pumpUntil([view] { return view->context()->index() == 1; }));
    // The second of two files is the last, so this skip ends the window instead of moving on. With
    // nothing saved on the way, the result is Cancelled and not an empty Saved.
    view->footer()->skipButton()->click();
    ASSERT_TRUE(pumpUntil([this] { return result.has_value(); }));
    EXPECT_TRUE(std::holds_alternative<K::ToolResults::Cancelled>(*result));
}

TEST_F(SheetPrintWindowTest, PicturesInEveryLanguage) {
    KEST_REQUIRE_PROGRAM("qpdf");
    for (const char* language : {"ko", "en", "ja"}) {
        // Set before open(), so that the window builds its texts in this language.
        K::L10n::setLanguage(language);
        SheetPrintToolView* view = open({workbook("Book.xlsx", {"Data", "Chart"})});
        ASSERT_TRUE(view);
        ASSERT_TRUE(previewed(view));
        EXPECT_EQ(view->footer()->primaryButton()->text().toStdString(), K::L10n::t("tool.sheetPrint.export"));
        EXPECT_TRUE(view->window()->grab().save(
            QString::fromStdString(KestTest::artefact("sheetprintwindow", std::string("window-") + language + ".png").string())));
        // Closed within the pass, before the next one writes Book.xlsx to the same path and opens
        // it again.
        view->window()->close();
        QApplication::processEvents();
    }
}

TEST(SheetPrintExport, ListingAndPlacement) {
    KestTest::TempFolder out, beside;
    const fs::path first = out.path() / "Book.pdf";
    // "Other.pdf" has another stem and "Book_notes.txt" is no PDF, so both must be left out.
    // "Book_P1.PDF" must be kept: letter case does not matter for the match.
    std::vector<std::string> names{"Book.pdf", "Other.pdf", "Book_notes.txt", "Book_P1.PDF"};
    for (int n = 2; n <= 12; ++n) names.push_back("Book_p" + std::to_string(n) + ".pdf");
    for (const auto& name : names) std::ofstream(out.path() / name) << name;
    std::vector<std::string> listed;
    for (const auto& file : K::SheetPrintExport::listing(first, true)) listed.push_back(file.filename().string());
    // Plain character order, not number order: "." comes before "_", "P" before "p", and
    // "Book_p10" before "Book_p2" because "1" is less than "2". With p2 to p12 that makes 2 + 11 =
    // 13 files.
    const std::vector<std::string> byCodePoint{"Book.pdf",     "Book_P1.PDF",  "Book_p10.pdf", "Book_p11.pdf",
                                               "Book_p12.pdf", "Book_p2.pdf",  "Book_p3.pdf",  "Book_p4.pdf",
                                               "Book_p5.pdf",  "Book_p6.pdf",  "Book_p7.pdf",  "Book_p8.pdf",
                                               "Book_p9.pdf"};
    EXPECT_EQ(listed, byCodePoint);
    // Without one PDF per sheet the folder is not searched, and its other PDFs are ignored.
    EXPECT_EQ(K::SheetPrintExport::listing(first, false), std::vector<fs::path>{first});
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(K::SheetPrintExport::listing(out.path() / "gone" / "Book.pdf", true).empty());

    // The Sales (2) example: the counter is stripped only where it ends the base.
    KestTest::TempFolder rendered;
    std::vector<fs::path> made;
    for (const char* name : {"Sales (2).pdf", "Sales (2)_p2.pdf", "Sales (2)_p3.pdf"}) {
        made.push_back(rendered.path() / name);
        std::ofstream(made.back()) << name;
    }
    const auto placed = K::SheetPrintExport::place(made, made[0], beside.path() / "Sales (2).xlsx");
    // Here "Sales.pdf" is free, so the first PDF gets it, while the numbered ones keep "Sales (2)"
    // because the counter stands in the middle of their names.
    EXPECT_EQ(placed, (std::vector<fs::path>{beside.path() / "Sales.pdf", beside.path() / "Sales (2)_p2.pdf",
                                            beside.path() / "Sales (2)_p3.pdf"}));
    EXPECT_TRUE(fs::exists(made[0])) << "a PDF from another folder is copied, not moved";

    // A listing that places nothing is a failure, not a save.
    const auto nothing = [&](const K::SheetPrintJob&) { return out.path() / "gone" / "Book.pdf"; };
    K::SheetPrintJob job;
    // Needed for the failure wanted here: only such a job lists the renderer's folder, and that
    // list is empty.
    job.onePDFPerSheet = true;
    EXPECT_THROW(K::SheetPrintExport::run(nothing, job, beside.path() / "Book.xlsx", {}), K::UserError);

    // The export refuses a job read from another file.
    K::ToolEnvironment environment;
    environment.sheetRenderer = nothing;
    K::ToolContext context(K::ToolWindowKind::sheetPrint, {beside.path() / "B.xlsx"}, std::nullopt, environment);
    // The context is on B.xlsx while the job was read from A.xlsx; neither file has to exist for
    // the refusal.
    job.source = beside.path() / "A.xlsx";
    std::string refusal;
    EXPECT_FALSE(K::SheetPrintExport::mayStart(context, job, refusal));
    EXPECT_EQ(refusal, "표 파일을 찾지 못했어요.");
}

TEST(SheetPrintExport, APDFThatCannotBePlacedFailsPlainlyAndLeavesNoRenderFolder) {
    // This test has no fixture to set the language, and it compares a Korean message.
    K::L10n::setLanguage("ko");
    KestTest::TempFolder root, gone;
    // Makes a folder of its own under root for each call, as a real render does. The same root is
    // passed to run() below, which has to remove that folder even when placing the PDF fails.
    const auto renderer = [&](const K::SheetPrintJob&) {
        const fs::path folder = root.path() / K::makeUUID();
        fs::create_directories(folder);
        std::ofstream(folder / "Book.pdf") << "%PDF-1.4";
        return folder / "Book.pdf";
    };
    struct Case {
        const char* what;
        fs::path source;
    };
    // /sys refuses new files even to root, so the case runs under any user.
    for (const Case& c : {Case{"a folder gone", gone.path() / "away" / "Book.xlsx"},
                          Case{"a folder that refuses writes", "/sys/Book.xlsx"}}) {
        // Stays empty if nothing is thrown, so the comparison below also fails when the export
        // wrongly succeeds. An exception of any other type is not caught and fails the test.
        std::string message;
        try {
            K::SheetPrintExport::run(renderer, K::SheetPrintJob{}, c.source, root.path());
        } catch (const K::UserError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, "PDF를 저장하지 못했어요.") << c.what << ": not the system's words about a hidden copy";
        // Root itself stays; only the folder made by the renderer has to be gone, so the second
        // case starts from an empty root again.
        EXPECT_TRUE(fs::is_empty(root.path())) << c.what << ": the renderer's folder is removed";
        EXPECT_FALSE(fs::exists(c.source.parent_path() / "Book.pdf")) << c.what;
    }
}
