// test-label: annotatewindow
// The annotate window's view offscreen over an editor with a picture and a saver of the
// test's own: the inspector follows the selection (a colour past the palette rings the last
// swatch), clear all is one undo step, a save held on its worker leaves every control inert,
// a failed save stays on the file with its marks, an empty save passes the file by; the real
// window's texts fit in ko, en and ja.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"
#include "Kestrand/Tools/Annotate/AnnotateStage.hpp"
#include "Kestrand/Tools/Annotate/AnnotateToolView.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/ToolViewProbes.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace K = KestCore;
using namespace Kestrand;
using KestTest::pumpUntil;
using namespace KestTest::ToolViews;

// Drives the annotate view through its own buttons, stage and key handler, then reads the outcome
// back from the editor's document, the context and the view's labels. The Window fixture joins a
// context, a manual queue and an editor whose loader ignores the path, so a picture shows even for
// files that do not exist. Stage input is followed by settle(), which drains that queue and then
// Qt's events. Saves run on another thread and are waited for with pumpUntil, except where nothing
// is left to write. The last test opens the launcher's window instead and measures its labels and
// buttons.
K::AnnotateEditor::Loaded greyLoad(const K::fs::path&) {
    auto buffer = std::make_shared<K::VisualKit::PixelBuffer>();
    buffer->width = 40;
    buffer->height = 30;
    buffer->data.assign(40 * 30 * 4, 200);
    // The second value is the picture's full size, a hundred times the buffer each way. Marks are
    // placed in it: {2000, 1500} is the point that the fractions 0.5, 0.5 hit on the stage.
    return {buffer, {4000, 3000}};
}

// One flag per swatch in palette order. Comparing the whole vector with ringOn() also catches a
// second ring left on, which a check of a single swatch would miss.
std::vector<bool> rings(const AnnotateToolView& view) {
    std::vector<bool> on;
    for (const AnnotateSwatch* swatch : view.swatches()) on.push_back(swatch->current());
    return on;
}
// The index must lie from 0 to paletteSize - 1, as the vector's operator[] does not check it.
std::vector<bool> ringOn(int index) {
    std::vector<bool> on(K::Annotate::paletteSize, false);
    on[std::size_t(index)] = true;
    return on;
}

// Everything one test needs around a view. The context, queue and editor are declared before the
// view, so they are destroyed after it.
struct Window {
    std::shared_ptr<K::ToolContext> context;
    std::shared_ptr<K::ManualMainQueue> queue = std::make_shared<K::ManualMainQueue>();
    std::shared_ptr<K::AnnotateEditor> editor;
    std::unique_ptr<AnnotateToolView> view;
    std::optional<K::ToolResult> result;

    explicit Window(std::vector<K::fs::path> files, AnnotateToolView::Saver saver = AnnotateToolView::standardSaver()) {
        // The main queue is shared by the whole process, so just the first Window to need one
        // installs it.
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        context = std::make_shared<K::ToolContext>(K::ToolWindowKind::annotate, std::move(files));
        // The lambda holds this Window's address, so a Window has to stay where it was built. An
        // empty result means that the tool has not ended yet.
        context->completion = [this](const K::ToolResult& done) { result = done; };
        // Work the editor hands off runs at once on the calling thread; what it posts back waits
        // in the manual queue until settle(). That keeps loading free of timing.
        editor = K::AnnotateEditor::make(std::make_shared<AnnotateTextMeasurer>(), queue, greyLoad,
                                         [](std::function<void()> work) { work(); });
        view = std::make_unique<AnnotateToolView>(context, editor, std::move(saver));
        // Qt lays the view out and counts it as shown without putting it on a screen, which the
        // visibility checks rely on.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(1100, 700);
        view->show();
        // Delivers the first picture, so a test can draw as soon as the constructor returns.
        settle();
    }
    // The queue goes first because its callbacks may change widgets, and the Qt events that follow
    // then carry those changes out.
    void settle() {
        queue->runPending();
        QApplication::processEvents();
    }
    std::string leading() const { return view->leadingText()->text().toStdString(); }
};

} // namespace

// The steps build on each other: the arrow drawn first and the marker added by hand later are the
// two marks that the final undo has to bring back.
TEST(AnnotateToolView, TheInspectorFollowsTheSelectionAndClearAllIsOneStep) {
    // The expected texts below are Korean, so the language is set before the view is built.
    K::L10n::setLanguage("ko");
    Window w({"/nowhere/a.png"});
    ASSERT_TRUE(w.editor->display());
    EXPECT_EQ(fileLabel(*w.view)->counter().toStdString(), ""); // one file
    EXPECT_EQ(w.view->footer()->primaryButton()->text().toStdString(), "저장");
    EXPECT_TRUE(w.view->footer()->primaryButton()->isEnabled()) << "an image shows";
    EXPECT_EQ(w.leading(), "이미지 위에 그려 보세요");
    EXPECT_EQ(w.view->colourSection()->title().toStdString(), "색");
    // With nothing selected the ring shows the colour the next mark will get, which starts at 0.
    EXPECT_EQ(rings(*w.view), ringOn(0));
    EXPECT_FALSE(w.view->clearButton()->isEnabled());
    EXPECT_FALSE(w.view->undoButton()->isEnabled());
    EXPECT_FALSE(w.view->deleteButton()->isEnabled());
    EXPECT_FALSE(w.view->selectSection()->isVisibleTo(w.view.get())) << "arrow is the first mode";
    // The mode buttons are reached by position in these tests: 0 is select, 2 is arrow and 5 is
    // text.
    EXPECT_TRUE(w.view->modeButtons()[2]->isOn());

    dragOn(*w.view->stage(), {0.1, 0.1}, {0.6, 0.5});
    w.settle();
    ASSERT_EQ(w.editor->doc().items.size(), 1u);
    EXPECT_EQ(w.leading(), "표시 1개");
    // A mark just drawn stays selected, so the section's title changes from the colour for new
    // marks to the selected mark.
    EXPECT_EQ(w.view->colourSection()->title().toStdString(), "선택한 표시");
    EXPECT_TRUE(w.view->deleteButton()->isEnabled());
    EXPECT_TRUE(w.view->clearButton()->isEnabled());

    // Blue and thick restyle the selected arrow; the ring and the chip read it.
    w.view->swatches()[4]->click();
    // Chips count from 0, so the third one gives width 2; a fresh mark has width 1.
    w.view->widthChips()->chips()[2]->click();
    EXPECT_EQ(w.editor->doc().items[0]->color, 4);
    EXPECT_EQ(w.editor->doc().items[0]->width, 2);
    EXPECT_EQ(rings(*w.view), ringOn(4));
    EXPECT_TRUE(w.view->widthChips()->chips()[2]->isChecked());
    EXPECT_TRUE(w.view->swatches()[4]->isChecked()) << "read out as selected";
    EXPECT_EQ(w.view->swatches()[4]->accessibleName().toStdString(), "색 파랑");
    EXPECT_EQ(w.view->swatches()[4]->toolTip().toStdString(), "파랑");

    // The hint shows in select mode only and follows the selection.
    w.view->modeButtons()[0]->click();
    EXPECT_TRUE(w.view->selectSection()->isVisibleTo(w.view.get()));
    // Escape drops the selection that the arrow kept through the change of mode, so the hint turns
    // to the text for nothing selected.
    w.context->keyHandler({K::KeyCode::escape, 0, "\x1b"});
    EXPECT_EQ(w.view->selectHint()->text().toStdString(),
              "표시를 눌러 고르면 색·굵기를 바꾸거나 끌어서 옮길 수 있어요.");
    EXPECT_EQ(w.view->colourSection()->title().toStdString(), "색");

    // A hand-made item with a colour past the palette rings the swatch it is drawn in.
    auto& doc = const_cast<K::AnnotateDocument&>(w.editor->doc()); // no editor road stores such a colour
    // The point is the middle of the 4000 × 3000 picture, where the click below lands. Colour 12
    // lies past the palette, so the ring is expected on its last swatch.
    doc.add(K::makeAnnotateItem(K::AnnotateShape::marker, {{2000, 1500}}, 12, 1));
    w.view->modeButtons()[0]->click();
    // A drag whose two ends are the same is a plain click: it selects the mark without moving it.
    dragOn(*w.view->stage(), {0.5, 0.5}, {0.5, 0.5});
    w.settle();
    ASSERT_TRUE(w.editor->selected());
    EXPECT_EQ(w.editor->selected()->shape, K::AnnotateShape::marker);
    EXPECT_EQ(rings(*w.view), ringOn(K::Annotate::paletteSize - 1));
    EXPECT_EQ(w.view->selectHint()->text().toStdString(), "끌어서 옮기기, Backspace로 지우기");

    // Clear all: one step back, the selection gone; the header's undo brings the marks back.
    const std::size_t before = w.editor->doc().history.past.size();
    w.view->clearButton()->click();
    EXPECT_TRUE(w.editor->doc().items.empty());
    EXPECT_FALSE(w.editor->selection());
    // Both marks go in a single history entry, which is why one undo below restores two items.
    EXPECT_EQ(w.editor->doc().history.past.size(), before + 1);
    EXPECT_EQ(w.leading(), "이미지 위에 그려 보세요");
    EXPECT_FALSE(w.view->clearButton()->isEnabled());
    // Unsaved changes follow the marks present, not the history: the past is not empty here, yet
    // there is nothing to lose. The undo turns the answer back to true.
    EXPECT_FALSE(w.context->hasUnsavedChanges());
    w.view->undoButton()->click();
    EXPECT_EQ(w.editor->doc().items.size(), 2u);
    EXPECT_EQ(w.leading(), "표시 2개");
    EXPECT_TRUE(w.context->hasUnsavedChanges());
    EXPECT_TRUE(w.view->redoButton()->isEnabled());
}

// One saver serves the whole run: it is held and then fails, succeeds on the second save, and is
// not called for the third.
TEST(AnnotateToolView, ASaveUnderWayIsInertAFailedOneStaysAndASavedOneMovesOn) {
    K::L10n::setLanguage("ko");
    // Shared by the test and the save's worker thread. The mutex guards the flags and the list
    // while a save runs; open stays true once set, so the second save passes straight through.
    struct Latch {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false, fail = true;
        std::vector<std::size_t> seen;
    };
    // The saver holds its own reference, so the mutex and the condition live as long as the saver
    // does.
    auto latch = std::make_shared<Latch>();
    Window w({"/nowhere/a.png", "/nowhere/b.jpg"},
             [latch](const K::fs::path& source, const K::AnnotateDocument::Items& items) {
                 std::unique_lock lock(latch->mutex);
                 // The predicate covers both a wake-up without cause and a latch opened before the
                 // worker got here.
                 latch->changed.wait(lock, [&] { return latch->open; });
                 // Counted before the throw, so failed saves are in the list too; the two saves of
                 // one mark each leave {1, 1}.
                 latch->seen.push_back(items.size());
                 if (latch->fail) throw K::ToolError("이미지를 저장하지 못했어요.");
                 return source.parent_path() / "a (2).png";
             });
    // The counter starts from 1 while the context's index() starts from 0, so "1 / 2" goes with
    // index 0.
    EXPECT_EQ(fileLabel(*w.view)->counter().toStdString(), "1 / 2");
    EXPECT_EQ(w.view->footer()->primaryButton()->text().toStdString(), "저장하고 다음");
    dragOn(*w.view->stage(), {0.2, 0.2}, {0.6, 0.5});
    w.settle();
    ASSERT_EQ(w.editor->doc().items.size(), 1u);

    w.view->save();
    // The saver must be running on another thread: on this one, save() would wait for a latch that
    // is opened further down.
    ASSERT_TRUE(w.editor->saving());
    // Held on the worker: clicks, keys and buttons change nothing.
    dragOn(*w.view->stage(), {0.1, 0.7}, {0.4, 0.9});
    // True means the key was taken and goes no further, although it has no effect during a save.
    EXPECT_TRUE(w.context->keyHandler({0, 0, "p"})) << "swallowed";
    EXPECT_TRUE(w.context->keyHandler({K::KeyCode::deleteBackward, 0, ""}));
    // The casts give the braced list a single element type, without which the loop's range cannot
    // be deduced.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(w.view->undoButton()), w.view->clearButton(),
                               static_cast<QAbstractButton*>(w.view->deleteButton()),
                               static_cast<QAbstractButton*>(w.view->swatches()[3]),
                               w.view->widthChips()->chips()[0], static_cast<QAbstractButton*>(w.view->modeButtons()[0])})
        b->click();
    // False hands Escape on to the window even while a save is running.
    EXPECT_FALSE(w.context->keyHandler({K::KeyCode::escape, 0, "\x1b"})) << "the window's own";
    w.settle();
    EXPECT_EQ(w.editor->doc().items.size(), 1u);
    // Each value is the one the arrow was drawn with. Had the clicks worked, they would have given
    // colour 3, width 0 and select mode.
    EXPECT_EQ(w.editor->doc().items[0]->color, 0);
    EXPECT_EQ(w.editor->doc().items[0]->width, 1);
    EXPECT_EQ(w.editor->mode(), K::AnnotateMode::arrow);
    EXPECT_TRUE(w.view->footer()->spinner()->isVisibleTo(w.view.get()));
    {
        // Set under the mutex so that the change cannot fall between the worker's check of the
        // flag and its wait, which would lose the notification.
        std::lock_guard lock(latch->mutex);
        latch->open = true;
    }
    latch->changed.notify_all();
    ASSERT_TRUE(pumpUntil([&] { return !w.editor->saving(); }));
    EXPECT_EQ(w.editor->error(), "이미지를 저장하지 못했어요.");
    EXPECT_TRUE(showsNotice(*w.view, "이미지를 저장하지 못했어요."));
    // A failure neither moves on nor drops the marks, so the same save can simply be tried again.
    EXPECT_EQ(w.context->index(), 0);
    EXPECT_EQ(w.editor->doc().items.size(), 1u);
    EXPECT_TRUE(w.context->saved.empty());

    {
        std::lock_guard lock(latch->mutex);
        latch->fail = false;
    }
    w.view->save();
    ASSERT_TRUE(pumpUntil([&] { return w.context->index() == 1; }));
    // pumpUntil knows nothing of the manual queue, so b.jpg's picture arrives when settle() drains
    // it.
    w.settle();
    EXPECT_EQ(w.context->saved, std::vector<K::fs::path>{"/nowhere/a (2).png"});
    EXPECT_EQ(*w.editor->loaded(), K::fs::path("/nowhere/b.jpg"));
    EXPECT_FALSE(w.editor->error());
    EXPECT_FALSE(showsNotice(*w.view, "이미지를 저장하지 못했어요."));
    EXPECT_TRUE(w.editor->doc().items.empty());
    EXPECT_EQ(w.leading(), "이미지 위에 그려 보세요");
    // No file follows b.jpg, so the button no longer offers to go on to the next.
    EXPECT_EQ(w.view->footer()->primaryButton()->text().toStdString(), "저장");
    EXPECT_EQ(latch->seen, (std::vector<std::size_t>{1, 1}));

    // Nothing drawn on the last file: it ends the window with the earlier one, writing nothing.
    w.view->save();
    w.settle();
    ASSERT_TRUE(w.result);
    // get_if gives null for another kind of result, and the assertion below stops the test before
    // the pointer is used.
    const auto* saved = std::get_if<K::ToolResults::Saved>(&*w.result);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->files, std::vector<K::fs::path>{"/nowhere/a (2).png"});
    EXPECT_EQ(latch->seen.size(), 2u);
}

// Uses the standard saver on a real file. The loader still supplies the grey picture on the stage,
// so the file on disk matters to the saver alone.
TEST(AnnotateToolView, ASaveIntoAFolderItCannotWriteNamesTheFolder) {
    K::L10n::setLanguage("ko");
    KestTest::TempFolder folder;
    // Spaces and non-ASCII letters in the name test both the message and the quoting in the shell
    // commands.
    const K::fs::path locked = folder / "읽기 전용 폴더";
    K::fs::create_directory(locked);
    const K::fs::path source = locked / "a.png";
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(QString::fromStdString(source.string()), "PNG"));
    // chmod does not stop root; an immutable folder does.
    const bool root = ::geteuid() == 0;
    ::chmod(locked.c_str(), 0500);
    // chattr depends on the file system. Where it fails, the permissions are put back before the
    // skip, so the temporary folder can be removed.
    if (root && KestTest::runShell("chattr +i " + KestTest::quoted(locked) + " 2>/dev/null").status != 0) {
        ::chmod(locked.c_str(), 0700);
        GTEST_SKIP() << "running as root and chattr cannot lock the folder";
    }
    Window w({source});
    dragOn(*w.view->stage(), {0.2, 0.2}, {0.6, 0.5});
    w.settle();
    w.view->save();
    // The outcome is kept in a variable and asserted after the folder is unlocked, since a failing
    // ASSERT returns at once and would leave a folder that cannot be deleted.
    const bool finished = pumpUntil([&] { return !w.editor->saving(); });
    const auto left = KestTest::fileNames(locked);
    if (root) KestTest::runShell("chattr -i " + KestTest::quoted(locked));
    ::chmod(locked.c_str(), 0700);
    ASSERT_TRUE(finished);
    // The message ends with the folder's own name, not its full path.
    const std::string expected = std::string(K::ToolImageIO::folderNotWritableText) + "읽기 전용 폴더";
    EXPECT_EQ(w.editor->error(), expected);
    EXPECT_TRUE(showsNotice(*w.view, expected));
    EXPECT_EQ(w.context->index(), 0);
    // The failed save left no partial or temporary file beside the source.
    EXPECT_EQ(left, std::vector<std::string>{"a.png"});
}

TEST(AnnotateToolView, AnEmptyTextIsDroppedAndAnEmptyBatchEndsCancelled) {
    K::L10n::setLanguage("ko");
    auto calls = std::make_shared<int>(0);
    Window w({"/nowhere/a.png"}, [calls](const K::fs::path& source, const K::AnnotateDocument::Items&) {
        ++*calls;
        return source;
    });
    // A text begun but left blank is committed away by the save, which then writes nothing.
    w.view->modeButtons()[5]->click();
    // In text mode a click on an empty spot begins a text there, which editing() confirms.
    dragOn(*w.view->stage(), {0.3, 0.3}, {0.3, 0.3});
    w.settle();
    ASSERT_TRUE(w.editor->editing());
    w.view->save();
    w.settle();
    ASSERT_TRUE(w.result);
    // With no file saved, the end counts as cancelled rather than as a Saved result with an empty
    // list.
    EXPECT_TRUE(std::holds_alternative<K::ToolResults::Cancelled>(*w.result));
    EXPECT_EQ(*calls, 0);
}

// The real window at its smallest and usual sizes in each language, a mark selected in select
// mode and a save failure shown: the inspector's column fits its width and every one-line text
// keeps its whole width. Pictures go to build/test-artefacts/annotatewindow/.
TEST(AnnotateToolView, EveryTextFitsInThreeLanguages) {
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    const K::fs::path a = folder / "a.png", b = folder / "b.png";
    for (const K::fs::path& file : {a, b}) {
        QImage picture(800, 500, QImage::Format_RGB32);
        picture.fill(QColor(90, 140, 200));
        ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));
    }
    AnnotateToolView::registerKind();
    const struct {
        const char* language;
        const char* oneMark;
    } languages[] = {{"ko", "표시 1개"}, {"en", "1 mark"}, {"ja", "マーク 1個"}};
    for (const auto [language, oneMark] : languages) {
        SCOPED_TRACE(language);
        K::L10n::setLanguage(language);
        // Each language gets a window of its own, opened after the language is set.
        ToolWindowController* window = ToolLauncher::open(K::ToolWindowKind::annotate, {a, b}, std::nullopt,
                                                          std::nullopt, [](const K::ToolResult&) {});
        ASSERT_TRUE(window);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        AnnotateToolView* view = nullptr;
        // dynamic_cast finds the view by its C++ type among all the child widgets, so it needs no
        // object name.
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<AnnotateToolView*>(child)) view = found;
        ASSERT_TRUE(view);
        // This window loads the real file, so the drags have to wait until a picture shows.
        ASSERT_TRUE(pumpUntil([view] { return bool(view->editor()->display()); }));
        dragOn(*view->stage(), {0.1, 0.3}, {0.7, 0.6});
        view->editor()->setMode(K::AnnotateMode::select);
        // The point is halfway between the arrow's ends: 0.1 and 0.7 give 0.4, 0.3 and 0.6 give
        // 0.45. The click therefore lands on the shaft and selects the arrow.
        dragOn(*view->stage(), {0.4, 0.45}, {0.4, 0.45});
        view->editor()->setError(K::L10n::t("tool.error.saveFailed"));
        EXPECT_EQ(view->leadingText()->text().toStdString(), oneMark);
        EXPECT_TRUE(view->selectSection()->isVisibleTo(window));
        auto* inspector = window->findChild<QScrollArea*>(QStringLiteral("toolInspector"));
        ASSERT_TRUE(inspector);
        for (const QSize size : {window->minimumSize(), QSize(1000, 700)}) {
            window->resize(size);
            // Applies the new size to the layout before the widths are read.
            QApplication::processEvents();
            // A column wider than the viewport would be cut off or need sideways scrolling.
            EXPECT_LE(inspector->widget()->width(), inspector->viewport()->width())
                << "at " << size.width() << "×" << size.height();
            for (QLabel* label : window->findChildren<QLabel*>()) {
                // A label that wraps may be narrower than its text, so it is left out along with
                // hidden and empty ones.
                if (!label->isVisibleTo(window) || label->wordWrap() || label->text().isEmpty()) continue;
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                    << label->text().toStdString() << " at " << size.width() << "×" << size.height();
            }
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
                if (!button->isVisibleTo(window) || button->text().isEmpty()) continue;
                EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width())
                    << button->text().toStdString() << " at " << size.width() << "×" << size.height();
            }
            window->grab().save(QString::fromStdString(
                KestTest::artefact("annotatewindow", "window-" + std::string(language) + "-" +
                                                         std::to_string(size.width()) + ".png")
                    .string()));
        }
        window->context->hasUnsavedChanges = [] { return false; }; // no question box to block the close
        window->close();
        QApplication::processEvents();
    }
    // The language is global to the process, so it is put back for whatever test runs next.
    K::L10n::setLanguage("ko");
}
