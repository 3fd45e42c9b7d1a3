// test-label: mergeorder-x11
// The merge order dialog on a virtual display, opened through the tool
// launcher with files made at test time and driven with xdotool where a key
// press is the point. Screenshots go to build/test-artefacts/mergeorder/.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Dialogs/MergeOrderToolView.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "QtSupport/EventPump.hpp"

#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using KestCore::ToolResult;
using KestCore::ToolWindowKind;
using KestTest::TempFolder;
namespace Results = KestCore::ToolResults;

// Opens the merge order dialog through ToolLauncher and checks it from the outside: buttons, keys
// and model calls change the list, and the tests read the editor's state and the ToolResult handed
// back. The Dialog helper holds the window, its view and the recorded results, so a test makes
// one, asserts that view is set, and only then uses the other helpers. Key presses come from
// xdotool in another process, so event pumping stands between an input and its check. The display
// check is a macro because GTEST_SKIP returns from the function it is written in, which has to be
// the test body.
#define KEST_REQUIRE_DISPLAY()                                                                                         \
    do {                                                                                                               \
        if (const char* missing = std::getenv("KEST_X11_MISSING")) GTEST_SKIP() << missing;                            \
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display of x11-session.sh";                    \
        KEST_REQUIRE_PROGRAM("xdotool");                                                                               \
    } while (0)

fs::path artefact(const std::string& name) {
    return KestTest::artefact("mergeorder", name);
}

// One dialog window and what it ended with.
struct Dialog {
    // Both pointers stay null when the launcher gives no window; view is also null when the window
    // has no such child. The helpers below dereference them unchecked, so a test asserts view
    // first.
    ToolWindowController* window = nullptr;
    MergeOrderToolView* view = nullptr;
    // Filled by the launcher's callback, one entry per report; the tests expect exactly one after
    // confirming or cancelling.
    std::vector<ToolResult> results;

    // The launcher's callback captures this, so the object must stay at one address for as long as
    // its window may still report a result.
    Dialog(std::vector<fs::path> files, std::optional<KestCore::PresetOptions> initial = std::nullopt) {
        // A local static runs its initialiser once per process, so the first Dialog does the setup
        // and later ones skip it. The language has to be set before a window opens, because the
        // tests find controls by their Korean titles.
        static const bool ready = [] {
            KestCore::L10n::setLanguage("ko");
            // A main queue that is already installed is kept.
            if (!KestCore::MainQueue::main()) KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
            MergeOrderToolView::registerKind();
            return true;
        }();
        (void)ready;
        window = ToolLauncher::open(ToolWindowKind::mergeOrder, std::move(files), std::move(initial), std::nullopt,
                                    [this](const ToolResult& result) { results.push_back(result); });
        // Leaves view null, which is what the tests' first assertion catches.
        if (!window) return;
        view = window->findChild<MergeOrderToolView*>();
        window->activateWindow();
        window->raise();
        // Waits at most five seconds for activation and goes on either way; key() asks for the
        // focus again by window id.
        KestTest::pumpUntil([&] { return window->isActiveWindow(); }, std::chrono::seconds(5));
    }

    // A reference to the editor's own list, so each call sees the order as it is at that moment.
    const std::vector<fs::path>& files() const { return view->editor()->files; }

    // Compares the whole title and returns the first match, or null. T narrows the search to one
    // button class.
    template <typename T = QAbstractButton> T* button(const QString& title) const {
        for (T* candidate : window->findChildren<T*>())
            if (candidate->text() == title) return candidate;
        return nullptr;
    }

    // Toggles are matched by accessible name rather than text. Hidden children are found too,
    // which lets a test get hold of a toggle and then check that it is not visible.
    ToolToggle* toggle(const QString& title) const {
        for (ToolToggle* candidate : window->findChildren<ToolToggle*>())
            if (candidate->accessibleName() == title) return candidate;
        return nullptr;
    }

    // Goes through the list's current index, as a click on a row would, and lets pending events
    // run before the next step reads the selection.
    void select(int row) const {
        view->list()->setCurrentIndex(view->list()->model()->index(row, 0));
        QApplication::processEvents();
    }

    // A key as the X server delivers it to the focused window.
    void key(const std::string& keys) const {
        // xdotool addresses windows by their native X id, which winId() supplies.
        const std::string id = std::to_string(window->winId());
        KestTest::runShell("xdotool windowfocus --sync " + id + " key --clearmodifiers " + keys);
        // A shortcut clicks its button after a short animation.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // Runs the full 300 ms instead of stopping at a change, so a key that should do nothing
        // gets as much time to show an effect as one that should. The short sleep keeps the loop
        // from spinning.
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Pending events run first so the grab shows the current state; save() returns false when the
    // picture can't be written, and that fails the test.
    void shot(const std::string& name) const {
        QApplication::processEvents();
        EXPECT_TRUE(window->grab().save(QString::fromStdString(artefact(name).string())));
    }
};

// Drops the folders, so lists can be compared without the temporary path; order and duplicates
// stay.
std::vector<std::string> names(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const fs::path& file : files) out.push_back(file.filename().string());
    return out;
}

TEST(MergeOrderDialog, PdfsAreSortedMovedDroppedAndMergedInTheListsOrder) {
    KEST_REQUIRE_DISPLAY();
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdftotext");
    TempFolder folder;
    // Each page carries its file's letter as text, so the words extracted from the merged PDF tell
    // the page order at the end.
    const fs::path c = KestTest::Pdf::page(folder, "c.pdf", "CCC"), a = KestTest::Pdf::page(folder, "a.pdf", "AAA"),
                   b = KestTest::Pdf::page(folder, "b.pdf", "BBB");
    // c, a, b is not in name order, so the received order and the sort by name can be told apart.
    Dialog dialog({c, a, b});
    ASSERT_NE(dialog.view, nullptr);
    // The title names the first file and counts the others: three files give "외 2개".
    EXPECT_EQ(dialog.window->windowTitle().toStdString(), "합치기 순서 — c.pdf 외 2개");
    EXPECT_EQ(names(dialog.files()), (std::vector<std::string>{"c.pdf", "a.pdf", "b.pdf"}));
    // Thumbnails arrive while events are pumped; the editor keeps one entry per file.
    EXPECT_TRUE(KestTest::pumpUntil([&] { return dialog.view->editor()->thumbs.size() == 3; }));
    EXPECT_EQ(dialog.view->list()->accessibleName().toStdString(), "합칠 파일 순서");
    EXPECT_TRUE(dialog.toggle("파일마다 책갈피")->isVisibleTo(dialog.window));
    dialog.shot("pdfs-as-received.png");

    dialog.button("이름")->click();
    EXPECT_EQ(names(dialog.files()), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
    EXPECT_TRUE(dialog.button("이름")->isChecked());

    // Row 0 is a.pdf after the sort; moving it down one turns a, b, c into b, a, c.
    dialog.select(0);
    dialog.key("alt+Down");
    EXPECT_EQ(names(dialog.files()), (std::vector<std::string>{"b.pdf", "a.pdf", "c.pdf"}));
    EXPECT_EQ(dialog.view->list()->currentIndex().row(), 1) << "the selection follows the moved row";
    EXPECT_TRUE(dialog.button("이름")->isChecked()) << "keys keep the sort shown";

    // The end of a drag: the row of c.pdf let go above the first row.
    QAbstractItemModel* model = dialog.view->list()->model();
    // mimeData() hands its object to the caller, hence the unique_ptr. Row 2 of b, a, c is c.pdf.
    std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(2, 0)}));
    // Row 0 with an invalid parent means "insert before the first row", so the result is c, b, a.
    ASSERT_TRUE(model->dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, {}));
    QApplication::processEvents();
    EXPECT_EQ(names(dialog.files()), (std::vector<std::string>{"c.pdf", "b.pdf", "a.pdf"}));
    // Unlike the key move above, a drop switches the sort shown to the received order.
    EXPECT_TRUE(dialog.button("받은 순서")->isChecked());
    dialog.shot("pdfs-after-drop.png");

    dialog.button("이 순서로 합치기")->click();
    ASSERT_EQ(dialog.results.size(), 1u);
    // get_if gives null when the result is another alternative, such as Cancelled.
    const auto* ordered = std::get_if<Results::Ordered>(&dialog.results[0]);
    ASSERT_NE(ordered, nullptr);
    EXPECT_EQ(ordered->files, (std::vector<fs::path>{c, b, a}));
    ASSERT_TRUE(ordered->options.merge);
    // The list was put in order by hand, so the options must ask for the files as given.
    EXPECT_EQ(ordered->options.merge->sort, KestCore::MergeSort::asGiven);

    const fs::path merged = folder / "merged.pdf", work = folder / "work";
    fs::create_directories(work);
    KestCore::CancelToken cancel;
    // Runs the real merge with the files and options the dialog returned, which checks that the
    // two fit together.
    KestCore::MergePDFBatch::run(ordered->files, merged, ordered->options, work, {}, cancel);
    // The "-" sends the text to standard output; a smaller offset in it means an earlier page.
    const std::string text = KestTest::runShell("pdftotext " + KestTest::quoted(merged) + " -").out;
    const auto at = [&](const char* word) { return text.find(word); };
    ASSERT_NE(at("CCC"), std::string::npos) << text;
    EXPECT_LT(at("CCC"), at("BBB"));
    EXPECT_LT(at("BBB"), at("AAA"));
}

TEST(MergeOrderDialog, BackspaceRemovesOnlyWhileMoreThanTwoRemain) {
    KEST_REQUIRE_DISPLAY();
    TempFolder folder;
    // One-letter contents are enough, since this test looks at the list and never waits for
    // thumbnails.
    const std::vector<fs::path> files{folder.write("1.pdf", "x"), folder.write("2.pdf", "y"),
                                      folder.write("3.pdf", "z")};
    Dialog dialog(files);
    ASSERT_NE(dialog.view, nullptr);
    QAbstractButton* confirm = dialog.button("이 순서로 합치기");
    dialog.key("BackSpace");
    EXPECT_EQ(dialog.files().size(), 3u) << "nothing selected";
    dialog.select(1);
    dialog.key("BackSpace");
    EXPECT_EQ(names(dialog.files()), (std::vector<std::string>{"1.pdf", "3.pdf"}));
    // Removing a row clears the selection, so the next step has to select again before its keys
    // could act.
    EXPECT_FALSE(dialog.view->editor()->selection);
    dialog.select(0);
    // With two files left and row 0 selected, both removal keys must leave the list alone.
    dialog.key("BackSpace");
    dialog.key("Delete");
    EXPECT_EQ(dialog.files().size(), 2u);
    EXPECT_TRUE(confirm->isEnabled());
    dialog.shot("two-left.png");
    // Escape ends the dialog with a result of its own, Cancelled, rather than with none.
    dialog.key("Escape");
    ASSERT_EQ(dialog.results.size(), 1u);
    EXPECT_EQ(dialog.results[0], ToolResult(Results::Cancelled{}));
}

TEST(MergeOrderDialog, SectionsFollowTheKindOfFilesListed) {
    KEST_REQUIRE_DISPLAY();
    TempFolder folder;
    {
        const std::vector<fs::path> pngs{folder / "x.png", folder / "y.png", folder / "z.png"};
        // Every pixel is 0 + 200 in three bands, a plain light grey. Adding a constant makes vips
        // compute in floating point, so the image is cast back to 8 bits for the PNG.
        for (const fs::path& png : pngs)
            (vips::VImage::black(60, 40, vips::VImage::option()->set("bands", 3)) + 200)
                .cast(VIPS_FORMAT_UCHAR)
                .pngsave(png.c_str());
        Dialog dialog(pngs);
        ASSERT_NE(dialog.view, nullptr);
        ToolToggle* width = dialog.toggle("폭을 같게 맞추기");
        ToolToggle* height = dialog.toggle("높이를 같게 맞추기");
        ASSERT_NE(width, nullptr);
        ASSERT_NE(height, nullptr);
        // isVisibleTo() asks whether the toggle would show if the window did, so the answer rests
        // on the section and not on the window's own state.
        EXPECT_TRUE(width->isVisibleTo(dialog.window));
        EXPECT_FALSE(height->isVisibleTo(dialog.window));
        EXPECT_FALSE(dialog.toggle("파일마다 책갈피")->isVisibleTo(dialog.window));
        // Switching the layout to horizontal swaps the two toggles: joined side by side, images
        // share a height instead of a width.
        dialog.button("가로로")->click();
        EXPECT_FALSE(width->isVisibleTo(dialog.window));
        EXPECT_TRUE(height->isVisibleTo(dialog.window));
        // The height toggle writes the same sameWidth flag as the width toggle, so one click here
        // turns that flag off.
        height->toggle()->click();
        EXPECT_FALSE(dialog.view->editor()->merge.sameWidth);
        EXPECT_EQ(dialog.view->editor()->merge.layout, KestCore::MergeLayout::horizontal);
        EXPECT_TRUE(KestTest::pumpUntil([&] { return dialog.view->editor()->thumbs.size() == 3; }));
        dialog.shot("images.png");
        // The callback points into dialog, so the window is cancelled before the block ends and
        // the object goes away.
        dialog.button("취소")->click();
    }
    {
        // Without the PDF tools the file holds a single letter, yet the paper size toggle must
        // still show, and the upper-case extension must count as PDF.
        const fs::path upper =
            KestTest::Pdf::ready() ? KestTest::Pdf::page(folder, "A.PDF") : folder.write("A.PDF", "x");
        Dialog dialog({upper, folder.write("b.pdf", "y")});
        ASSERT_NE(dialog.view, nullptr);
        EXPECT_TRUE(dialog.toggle("용지 크기 맞추기")->isVisibleTo(dialog.window));
        dialog.button("취소")->click();
    }
}

TEST(MergeOrderDialog, MusicIsChosenForMediaAndEnablesLooping) {
    KEST_REQUIRE_DISPLAY();
    KEST_REQUIRE_PROGRAM("ffmpeg");
    TempFolder folder;
    const fs::path clip = folder / "clip.mp4", song = folder / "노래 song.mp3";
    // Makes one second of test pattern and one second of tone. The && lets a single status cover
    // both commands; the song's name has a space and Korean letters, so paths are quoted.
    const auto made = KestTest::runShell(
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=160x90:rate=25:duration=1 -c:v libx264 -preset "
        "ultrafast -pix_fmt yuv420p " +
        KestTest::quoted(clip) + " && ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 " + KestTest::quoted(song));
    ASSERT_EQ(made.status, 0);
    Dialog dialog({clip, song});
    ASSERT_NE(dialog.view, nullptr);
    QAbstractButton* loop = dialog.button("반복");
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->isVisibleTo(dialog.window));
    // Looping has nothing to act on before music is chosen: the button is shown but disabled.
    EXPECT_FALSE(loop->isEnabledTo(dialog.window));
    EXPECT_TRUE(KestTest::pumpUntil([&] { return dialog.view->editor()->thumbs.count(clip) == 1; }));

    // The chooser is answered as soon as it takes the file; a chooser that never
    // does is given up on, so the test fails instead of hanging.
    bool answered = false;
    int tries = 0;
    // The chooser is modal and click() does not return until it closes, so a timer started
    // beforehand has to answer it from inside the chooser's event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!chooser) return;
        // At 50 ms a tick, 200 tries are about ten seconds.
        if (++tries > 200) return chooser->reject();
        // The first tick only types the name; accepting waits for the next tick, and is tried
        // again on each later one while the chooser stays open.
        if (tries == 1) {
            EXPECT_EQ(chooser->windowTitle().toStdString(), "배경음악으로 쓸 파일을 고르세요");
            // Typed as a user would: selecting through the folder model races its loading.
            if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(QString::fromStdString(song.string()));
            return;
        }
        answered = true;
        // Called by name through the meta-object because QFileDialog declares accept() protected.
        QMetaObject::invokeMethod(chooser, "accept");
    });
    poll.start(50);
    dialog.button("고르기…")->click();
    poll.stop();
    EXPECT_TRUE(answered);
    // answered only says that accepting was tried; this shows that the editor took the file.
    EXPECT_EQ(dialog.view->editor()->music, song);
    EXPECT_TRUE(loop->isEnabledTo(dialog.window));
    EXPECT_TRUE(dialog.button("빼기")->isVisibleTo(dialog.window));
    // The click counts only because the chosen music has enabled the button.
    loop->click();
    dialog.shot("media.png");
    dialog.button("이 순서로 합치기")->click();
    ASSERT_EQ(dialog.results.size(), 1u);
    const auto* ordered = std::get_if<Results::Ordered>(&dialog.results[0]);
    ASSERT_NE(ordered, nullptr);
    ASSERT_TRUE(ordered->options.media);
    EXPECT_EQ(ordered->options.media->music, song.string());
    EXPECT_TRUE(ordered->options.media->loopMusic);
}

} // namespace
