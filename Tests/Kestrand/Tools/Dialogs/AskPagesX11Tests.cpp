// test-label: askpages-x11
// The page dialog in a real window: PDFs made here (12, 8 and 20 pages, one
// locked, one cut short, one of 100 pages), typed into with key events.
// Screenshots go to build/test-artefacts/askpages/.
#include "Kestrand/Tools/Dialogs/AskPagesToolView.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "QtSupport/EventPump.hpp"

#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Kernel/Options/DocumentOptions.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using KestCore::ToolResult;
using KestCore::ToolWindowKind;
namespace Results = KestCore::ToolResults;
namespace Pdf = KestTest::Pdf;

fs::path artefact(const std::string& name) {
    return KestTest::artefact("askpages", name);
}

// The events carry only text and key code 0, which is enough for a line edit to insert the
// character. sendEvent delivers directly, so the field's handlers have run when this returns and
// the target needs no focus.
void type(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

// Sends a bare press without text or release, straight to the widget. It bypasses the window
// system, so shortcuts are not matched here; the xdotool test covers those.
void key(QWidget* target, Qt::Key k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Edits as a user would: Backspace over the selection makes the field emit textEdited, which
// setText would not.
void clear(QLineEdit* field) {
    field->selectAll();
    key(field, Qt::Key_Backspace);
}

QString text(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// The cast is unchecked: whatever widget is named fileLabel must really be a ToolFileLabel.
QString detail(QWidget* root) {
    // The framework's widgets carry no meta-object of their own: found by name.
    auto* label = static_cast<ToolFileLabel*>(root->findChild<QWidget*>(QStringLiteral("fileLabel")));
    return label ? label->detail() : QStringLiteral("<none>");
}

// Pages count from 1, as in the object names page1, page2. Gives null when there is no such cell,
// and most callers use the result unchecked.
QWidget* cell(QWidget* root, int page) { return root->findChild<QWidget*>(QStringLiteral("page%1").arg(page)); }

// The colour of a cell's frame: the middle of its left border.
QColor frameOf(QWidget* root, int page) {
    QWidget* c = cell(root, page);
    const QImage image = c->grab().toImage();
    const double ratio = image.devicePixelRatio();
    // The tile sits centred in its cell, and one more pixel steps on to the border: a cell 60 wide
    // with a tile 40 wide gives 11. The grab is in device pixels, so a ratio of 2 makes that 22.
    // Dividing as double keeps a half pixel until after the scaling.
    const int x = int((double(c->width() - AskPagesToolView::tileSize.width()) / 2 + 1) * ratio);
    return image.pixelColor(x, int(27 * ratio));
}

// Each channel may differ by up to 23. For example (255, 59, 48) and (240, 70, 60) differ by 15,
// 11 and 12 and count as near.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
}

// Each test writes its PDFs to folder, opens the dialog with open(), waits with read(), then
// drives widgets found by object name and looks in results for the answer. The answer callback
// holds a pointer to the fixture, so each test ends by waiting until no tool window is live.
class AskPages : public ::testing::Test {
protected:
    // Runs once, before the first test: the expected texts are Korean, and the kind has to be
    // registered before the launcher is asked for it. A reason to skip is only stored here; SetUp
    // acts on it for each test.
    static void SetUpTestSuite() {
        if (const char* missing = std::getenv("KEST_X11_MISSING")) skipped = missing;
        KestCore::L10n::setLanguage("ko");
        AskPagesToolView::registerKind();
    }
    // A skip here keeps the test body from running. An empty KEST_X11_MISSING leaves the reason
    // empty and so skips nothing.
    void SetUp() override {
        if (!skipped.empty()) GTEST_SKIP() << skipped;
        KEST_REQUIRE_PDF_TOOLS();
        KEST_REQUIRE_PROGRAM("pdfinfo");
    }
    static inline std::string skipped;

    // Holds plain pointers. Without a window the view is null too, so tests assert on view before
    // they use either.
    struct Opened {
        ToolWindowController* window = nullptr;
        AskPagesToolView* view = nullptr;
    };
    Opened open(std::vector<fs::path> files) {
        KestCore::PresetOptions preset;
        preset.pdf = KestCore::PDFOptions{};
        // The flag goes in as true, so finding it false in the answer shows that the dialog
        // cleared it.
        preset.pdf->askPages = true;
        Opened o;
        o.window = ToolLauncher::open(ToolWindowKind::askPages, std::move(files), preset, std::nullopt,
                                      [this](const ToolResult& r) { results.push_back(r); });
        if (o.window) o.view = o.window->findChild<AskPagesToolView*>();
        return o;
    }
    // Ends on either outcome, pages counted or a load error, so true does not mean the file was
    // readable. The view must not be null.
    static bool read(const Opened& o) {
        return KestTest::pumpUntil([&] { return o.view->asker()->pageCount() > 0 || o.view->asker()->loadError(); });
    }
    // One entry for each time the callback runs, so a size of 1 also shows that the dialog did not
    // answer twice.
    std::vector<ToolResult> results;
    KestTest::TempFolder folder;
};

} // namespace

TEST_F(AskPages, ThreeFilesSplitEveryTwoPages) {
    const fs::path page = Pdf::page(folder, "page.pdf", "Page");
    // The shortest file is deliberately not the first, so the 8 in the header and status has to
    // come from comparing all three. The names also cover non-ASCII letters and a leading dash.
    const std::vector<fs::path> files{Pdf::repeated(folder, "열두 쪽.pdf", page, 12),
                                      Pdf::repeated(folder, "-eight.pdf", page, 8),
                                      Pdf::repeated(folder, "twenty.pdf", page, 20)};
    const Opened o = open(files);
    ASSERT_NE(o.view, nullptr);
    ASSERT_TRUE(read(o));
    // Thumbnails arrive while events are pumped. Twelve is the page count of the first file, not
    // the common eight that the status shows.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return o.view->asker()->thumbs().size() == 12; }));
    EXPECT_EQ(detail(o.view), QStringLiteral("PDF 3개 · 가장 짧은 파일 8쪽"));
    EXPECT_EQ(text(o.view, "status"), QStringLiteral("전체 8쪽"));
    auto* field = o.view->findChild<QLineEdit*>(QStringLiteral("pages"));
    auto* confirm = o.view->findChild<QPushButton*>(QStringLiteral("confirm"));
    ASSERT_TRUE(field && confirm);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("비우면 전체 · 예: 1-3, 5, 8-"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("페이지 범위"));
    EXPECT_TRUE(confirm->isEnabled());

    // Page 9 exists in the files of 12 and 20 pages but not in the one of 8, so a single file is
    // enough to make the entry wrong.
    type(field, "9");
    // The header names the first file; the message names the one without the page.
    EXPECT_EQ(text(o.view, "status"), QStringLiteral("-eight.pdf에는 9쪽이 없어요."));
    EXPECT_EQ(o.view->findChild<QLabel*>(QStringLiteral("status"))->palette().color(QPalette::WindowText),
              QColor(255, 59, 48));
    EXPECT_FALSE(confirm->isEnabled());
    key(field, Qt::Key_Return);
    EXPECT_TRUE(results.empty()) << "Return does nothing while the entry is wrong";
    o.window->grab().save(QString::fromStdString(artefact("out-of-range.png").string()));

    clear(field);
    type(field, "1-3, 5");
    auto* chips = static_cast<ToolChipGrid*>(o.view->findChild<QWidget*>(QStringLiteral("modes")));
    ASSERT_NE(chips, nullptr);
    // The chip is found by its label. N itself is never set here, so the 2 expected below is the
    // value the dialog starts with.
    for (auto* chip : chips->chips())
        if (chip->text() == QStringLiteral("N쪽씩")) chip->click();
    QApplication::processEvents();
    EXPECT_EQ(text(o.view, "status"), QStringLiteral("4쪽 선택 · 1–3, 5"));
    // The count is for each PDF: pages 1, 2, 3, 5 in pairs give 1–2 and 3, 5, so two files,
    // although the three PDFs make six together.
    EXPECT_EQ(text(o.view, "footer"), QStringLiteral("파일 2개가 만들어져요"));
    // Grouping goes by position in the selection, not by page number: 3 and 5 share file 2
    // although 4 lies between them. Pages outside the selection, 4 and 8, are named as left out.
    const std::pair<int, const char*> names[] = {{1, "1쪽, 파일 1"}, {2, "2쪽, 파일 1"}, {3, "3쪽, 파일 2"},
                                                 {4, "4쪽, 제외"},   {5, "5쪽, 파일 2"}, {8, "8쪽, 제외"}};
    for (const auto& [p, name] : names) EXPECT_EQ(cell(o.view, p)->accessibleName(), QString::fromUtf8(name));
    // The palette is indexed by output file from 0: pages of file 1 take colour 0 and pages of
    // file 2 colour 1.
    const auto colours = AskPagesToolView::palette();
    EXPECT_TRUE(near(frameOf(o.view, 1), colours[0])) << frameOf(o.view, 1).name().toStdString();
    EXPECT_TRUE(near(frameOf(o.view, 3), colours[1])) << frameOf(o.view, 3).name().toStdString();
    EXPECT_TRUE(near(frameOf(o.view, 5), colours[1]));
    EXPECT_FALSE(near(frameOf(o.view, 4), colours[0]) || near(frameOf(o.view, 4), colours[1]));
    o.window->grab().save(QString::fromStdString(artefact("every-two.png").string()));

    key(field, Qt::Key_Return);
    ASSERT_EQ(results.size(), 1u);
    const auto* answer = std::get_if<Results::Options>(&results[0]);
    ASSERT_NE(answer, nullptr);
    ASSERT_TRUE(answer->options.pdf);
    // The answer is normalised: the space typed after the comma is gone, and the range keeps its
    // plain hyphen where the status shows a dash.
    EXPECT_EQ(answer->options.pdf->pages, std::optional<std::string>("1-3,5"));
    EXPECT_EQ(answer->options.pdf->split, KestCore::PDFSplit::everyN);
    EXPECT_EQ(answer->options.pdf->splitN, std::optional<int>(2));
    EXPECT_FALSE(answer->options.pdf->askPages);
    // The PDF engine makes two files of every PDF from the answer, pages 1–2 and 3, 5.
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        // One folder for each source, since all three runs write under the same name split.pdf.
        // The engine's work folder is created before the call.
        const fs::path out = folder / ("out " + file.stem().string());
        fs::create_directories(out / "work");
        KestCore::CancelToken cancel;
        const auto made =
            KestCore::PdfOps::process(file, out / "split.pdf", *answer->options.pdf, out / "work", nullptr, cancel);
        ASSERT_EQ(made.size(), 2u);
        for (const fs::path& part : made)
            EXPECT_NE(KestTest::runShell("pdfinfo " + KestTest::quoted(part)).out.find("Pages:           2"),
                      std::string::npos)
                << part;
    }
    // Closing finishes in the event loop, so the launcher's list of live windows empties only
    // while events are pumped.
    EXPECT_TRUE(KestTest::pumpUntil([] { return ToolLauncher::live().empty(); })) << "the window closed";
}

TEST_F(AskPages, LockedOrBrokenFirstFileLeavesOnlyCancel) {
    const fs::path page = Pdf::page(folder, "page.pdf");
    const fs::path twelve = Pdf::repeated(folder, "twelve.pdf", page, 12);
    // Cutting the bytes to their first third drops the end of the PDF, where its cross-reference
    // table and trailer stand: 9000 bytes would leave 3000.
    const std::string bytes = KestTest::readText(twelve);
    struct Case {
        fs::path first;
        const char* message;
        const char* shot;
    };
    const Case cases[] = {
        {Pdf::locked(folder, "locked.pdf", twelve), "암호가 걸린 PDF예요. 암호를 해제한 뒤 다시 시도하세요.",
         "locked.png"},
        {folder.write("cut.pdf", bytes.substr(0, bytes.size() / 3)),
         "PDF를 열 수 없어요. 파일이 비어 있거나 손상되었어요.", "cut.png"},
    };
    for (const Case& c : cases) {
        // Both passes share the fixture, and the size check below expects this pass's answer
        // alone.
        results.clear();
        // The second file is readable in both cases, so the first file alone decides that there is
        // nothing to confirm.
        const Opened o = open({c.first, twelve});
        ASSERT_NE(o.view, nullptr);
        ASSERT_TRUE(read(o));
        EXPECT_EQ(text(o.view, "loadError"), QString::fromUtf8(c.message));
        EXPECT_EQ(detail(o.view), QString());
        auto* field = o.view->findChild<QLineEdit*>(QStringLiteral("pages"));
        auto* confirm = o.view->findChild<QPushButton*>(QStringLiteral("confirm"));
        EXPECT_FALSE(confirm->isEnabled());
        // Page 1 exists in the second file, yet a valid entry must not enable the button while the
        // first file failed to load.
        type(field, "1");
        EXPECT_FALSE(confirm->isEnabled());
        o.window->grab().save(QString::fromStdString(artefact(c.shot).string()));
        o.view->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], ToolResult(Results::Cancelled{}));
        EXPECT_TRUE(KestTest::pumpUntil([] { return ToolLauncher::live().empty(); }));
    }
}

TEST_F(AskPages, LongFileDrawsSixtyPagesAndTheSameFileTwiceCountsOnce) {
    const fs::path page = Pdf::page(folder, "page.pdf", "Long");
    const fs::path hundred = Pdf::repeated(folder, "hundred.pdf", page, 100);
    const Opened o = open({hundred, hundred});
    ASSERT_NE(o.view, nullptr);
    ASSERT_TRUE(read(o));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return o.view->asker()->thumbs().size() == 60; }));
    // The condition never holds, so this pumps events for the full second and gives a 61st
    // thumbnail time to turn up before the count is checked again.
    KestTest::pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(o.view->asker()->thumbs().size(), 60u);
    // The container is ordered by page number, so 60 entries with 60 as the last key are the first
    // sixty pages.
    EXPECT_EQ(o.view->asker()->thumbs().rbegin()->first, 60);
    // The text names no number of files, as it did for three PDFs: the doubled path counts as one
    // file.
    EXPECT_EQ(detail(o.view), QStringLiteral("전체 100쪽"));
    EXPECT_EQ(text(o.view, "footer"), QStringLiteral("파일 1개가 만들어져요"));
    // Cells exist for all hundred pages, also for those beyond the sixty that are drawn.
    ASSERT_NE(cell(o.view, 100), nullptr);
    // A drawn page shows its red box; page 61 keeps the grey stand-in.
    const QImage drawn = cell(o.view, 1)->grab().toImage(), blank = cell(o.view, 61)->grab().toImage();
    const double r = drawn.devicePixelRatio();
    EXPECT_GT(drawn.pixelColor(int(8 * r), int(6 * r)).red(), 200);
    // White paper is bright in red as well; the low green is what tells the box from it.
    EXPECT_LT(drawn.pixelColor(int(8 * r), int(6 * r)).green(), 80);
    // Between 200 and 250 the pixel is light grey: neither white paper nor dark content.
    EXPECT_LT(blank.pixelColor(int(23 * r), int(27 * r)).lightness(), 250);
    EXPECT_GT(blank.pixelColor(int(23 * r), int(27 * r)).lightness(), 200);
    o.window->grab().save(QString::fromStdString(artefact("hundred.png").string()));
    auto* strip = o.view->findChild<QScrollArea*>();
    ASSERT_NE(strip, nullptr);
    strip->verticalScrollBar()->setValue(strip->verticalScrollBar()->maximum());
    QApplication::processEvents();
    o.window->grab().save(QString::fromStdString(artefact("hundred-end.png").string()));
    // Closing while pages are still being drawn elsewhere must be harmless.
    o.window->close();
    EXPECT_TRUE(KestTest::pumpUntil([] { return ToolLauncher::live().empty(); }));
    // Closing the window unanswered counts as cancelling, and is reported exactly once.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], ToolResult(Results::Cancelled{}));
}

// Real key presses through the X server, where the shortcuts live.
TEST_F(AskPages, ReturnConfirmsAndEscapeCancelsFromTheKeyboard) {
    // xdotool talks to the X server, so only the xcb platform receives its keys. An unset variable
    // skips the test too.
    const char* platform = std::getenv("KEST_QPA_PLATFORM");
    if (!platform || std::string(platform) != "xcb") GTEST_SKIP() << "needs the virtual display";
    KEST_REQUIRE_PROGRAM("xdotool");
    const fs::path page = Pdf::page(folder, "page.pdf");
    const fs::path twelve = Pdf::repeated(folder, "twelve.pdf", page, 12);
    struct Case {
        const char* keys; // xdotool key names after the typed text
        bool confirmed;
    };
    for (const Case& c : {Case{"Return", true}, Case{"Escape", false}}) {
        SCOPED_TRACE(c.keys);
        // Without this the second pass would find the first pass's answer and stop waiting before
        // Escape had any effect.
        results.clear();
        const Opened o = open({twelve});
        ASSERT_NE(o.view, nullptr);
        ASSERT_TRUE(read(o));
        auto* field = o.view->findChild<QLineEdit*>(QStringLiteral("pages"));
        o.window->activateWindow();
        field->setFocus();
        // The server sends keys to the focused window, and activation arrives later as an event.
        // Typing before both conditions hold could lose characters.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return field->hasFocus() && o.window->isActiveWindow(); }));
        KestTest::runShell("xdotool type --delay 20 '2-3'");
        // The typed text comes back through the event loop. Waiting for all of it keeps Return
        // from confirming a shorter entry.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return field->text() == QStringLiteral("2-3"); }));
        KestTest::runShell(std::string("xdotool key ") + c.keys);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return !results.empty(); }));
        if (c.confirmed) {
            const auto* answer = std::get_if<Results::Options>(&results[0]);
            ASSERT_NE(answer, nullptr);
            EXPECT_EQ(answer->options.pdf->pages, std::optional<std::string>("2-3"));
        } else {
            EXPECT_EQ(results[0], ToolResult(Results::Cancelled{}));
        }
        EXPECT_EQ(results.size(), 1u);
        EXPECT_TRUE(KestTest::pumpUntil([] { return ToolLauncher::live().empty(); }));
    }
}
