// test-label: hidewindow
// The redaction window's view offscreen over an editor with a loader and
// renderer of the test's own: the inspector follows the selection, a slider
// drag is one history step only on a selected region, nothing saves without
// a region, and a failed save stays on the file; the real window's texts fit
// in ko, en and ja.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/Redact/HideStage.hpp"
#include "Kestrand/Tools/Redact/HideToolView.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/ToolViewProbes.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <gtest/gtest.h>

#include <chrono>

namespace {

namespace K = KestCore;
using namespace Kestrand;
using KestTest::pumpUntil;
using namespace KestTest::ToolViews;

// Stands in for the picture loader. It ignores the path, so names such as "/nowhere/a.png" load
// without any file, and it pairs a 40×30 buffer with a size of 4000×3000, the same 4:3 shape at a
// hundredth of the scale.
K::HideEditor::Loaded greyLoad(const K::fs::path&) {
    auto buffer = std::make_shared<K::VisualKit::PixelBuffer>();
    buffer->width = 40;
    buffer->height = 30;
    // Four bytes for each pixel, 4800 in all, each set to 200. The count has to follow the width
    // and height given above if those change.
    buffer->data.assign(40 * 30 * 4, 200);
    return {buffer, {4000, 3000}};
}

// One view with the context and editor it works on. The editor delivers through `queue`, which
// runs only when settle() is called, so a test decides when queued results arrive. The view is
// declared last and is therefore destroyed first, before the test lets go of the editor, queue and
// context.
struct Window {
    std::shared_ptr<K::ToolContext> context;
    std::shared_ptr<K::ManualMainQueue> queue = std::make_shared<K::ManualMainQueue>();
    std::shared_ptr<K::HideEditor> editor;
    std::unique_ptr<HideToolView> view;

    explicit Window(std::vector<K::fs::path> files, HideToolView::Saver saver = HideToolView::standardSaver()) {
        // The main queue is shared by the whole process, so the first Window to find none installs
        // it and later ones reuse it. It is separate from `queue`, which this editor is given.
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        context = std::make_shared<K::ToolContext>(K::ToolWindowKind::hide, std::move(files));
        // The renderer hands the image back unchanged, and the last callable runs its work at once
        // on the calling thread. With no worker thread involved, settle() is enough to bring in a
        // load or a render.
        editor = K::HideEditor::make(
            queue, greyLoad, [](const K::ToolImage& image, const std::vector<K::HideRegion>&) { return image; },
            [](std::function<void()> work) { work(); });
        view = std::make_unique<HideToolView>(context, editor, std::move(saver));
        // Lets show() lay the view out and mark it visible without a window appearing on the
        // screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(1100, 700);
        view->show();
        settle();
    }
    // The queue goes first, so that the Qt events raised by its callbacks are handled in the same
    // call.
    void settle() {
        queue->runPending();
        QApplication::processEvents();
    }
};

} // namespace

// The steps share one window and build on each other: strength 0.8 is set before a region exists,
// inherited by the region drawn next, lowered to 0.3 in one history step and brought back by undo.
TEST(HideToolView, TheInspectorFollowsTheSelectionAndASliderDragIsOneStep) {
    K::L10n::setLanguage("ko");
    Window w({"/nowhere/a.png"});
    ASSERT_TRUE(w.editor->display());
    ToolFileLabel* label = fileLabel(*w.view);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->counter().toStdString(), ""); // one file
    EXPECT_EQ(label->detail().toStdString(), "");
    EXPECT_FALSE(w.view->footer()->primaryButton()->isEnabled()) << "nothing to hide yet";

    // With nothing selected a slider drag changes the next region's strength only.
    QSlider* slider = w.view->strengthSlider()->slider();
    // The press and release signals are emitted by hand around drag(), marking where one gesture
    // begins and ends.
    Q_EMIT slider->sliderPressed();
    w.view->strengthSlider()->drag(80);
    Q_EMIT slider->sliderReleased();
    EXPECT_TRUE(w.editor->history().past.empty());
    // The slider counts in hundredths of the editor's strength: 80 on the slider is 0.8 here.
    EXPECT_DOUBLE_EQ(w.editor->strength(), 0.8);
    EXPECT_EQ(w.view->styleSection()->title().toStdString(), "새 영역 스타일");

    dragOn(*w.view->stage(), {0.1, 0.1}, {0.5, 0.6});
    w.settle();
    ASSERT_EQ(w.editor->regions().size(), 1u);
    EXPECT_EQ(label->detail().toStdString(), "영역 1개");
    EXPECT_EQ(w.view->styleSection()->title().toStdString(), "선택한 영역");
    EXPECT_TRUE(w.view->footer()->primaryButton()->isEnabled());
    // The new region took the strength chosen while nothing was selected.
    EXPECT_DOUBLE_EQ(w.editor->regions()[0].strength, 0.8);

    // A whole drag on the selected region: one step, whatever the moves.
    const std::size_t before = w.editor->history().past.size();
    Q_EMIT slider->sliderPressed();
    for (double v : {70.0, 55.5, 30.0}) w.view->strengthSlider()->drag(v);
    Q_EMIT slider->sliderReleased();
    // Compared with the count taken before the gesture, because drawing the region has already
    // left its own entry. The values 70, 55.5 and 30 together add one.
    EXPECT_EQ(w.editor->history().past.size(), before + 1);
    EXPECT_DOUBLE_EQ(w.editor->regions()[0].strength, 0.3);
    EXPECT_EQ(w.view->strengthSlider()->shownValue().toStdString(), "30");
    w.editor->undo();
    // A single undo goes from 0.3 straight to 0.8; the values passed on the way, 0.7 and 0.555,
    // are not stops.
    EXPECT_DOUBLE_EQ(w.editor->regions()[0].strength, 0.8);

    // "3" makes the selected region black: the slider goes, the chip follows.
    ASSERT_TRUE(w.context->keyHandler({0x14, 0, "3"}));
    EXPECT_EQ(w.editor->regions()[0].style, K::HideStyle::black);
    // isVisibleTo asks whether the slider is hidden relative to the view, whatever the state of
    // the view itself.
    EXPECT_FALSE(w.view->strengthSlider()->isVisibleTo(w.view.get()));
    // Chips count from zero, so key "3" belongs to index 2.
    EXPECT_TRUE(w.view->chips()->chips()[2]->isChecked());

    // Escape deselects first; only then is it the window's.
    ASSERT_TRUE(w.context->keyHandler({K::KeyCode::escape, 0, "\x1b"}));
    EXPECT_EQ(w.view->styleSection()->title().toStdString(), "새 영역 스타일");
    // False means the key was not consumed, which leaves the second Escape to the window.
    EXPECT_FALSE(w.context->keyHandler({K::KeyCode::escape, 0, "\x1b"}));
    // Deselecting keeps the region, so there is still something to lose.
    EXPECT_TRUE(w.context->hasUnsavedChanges());

    // Emptied, the list cannot be saved.
    w.editor->clear();
    w.settle();
    EXPECT_FALSE(w.view->footer()->primaryButton()->isEnabled());
}

TEST(HideToolView, AFailedSaveStaysOnTheFileAndASavedOneMovesOnWithTheRegions) {
    K::L10n::setLanguage("ko");
    // Both values are shared pointers because the saver is moved into the view: the test can still
    // flip `fail` and read `seen` afterwards.
    auto fail = std::make_shared<bool>(true);
    auto seen = std::make_shared<std::vector<std::size_t>>();
    Window w({"/nowhere/a.png", "/nowhere/b.jpg"},
             [fail, seen](const K::fs::path& source, const std::vector<K::HideRegion>& regions) {
                 // Recorded before the throw, so the failed attempt is counted as well. That is
                 // why `seen` ends as {1, 1}.
                 seen->push_back(regions.size());
                 if (*fail) throw K::ToolError("이미지를 저장하지 못했어요.");
                 return source.parent_path() / "a (2).png";
             });
    EXPECT_EQ(fileLabel(*w.view)->counter().toStdString(), "1 / 2");
    dragOn(*w.view->stage(), {0.2, 0.2}, {0.6, 0.5});
    w.settle();
    ASSERT_EQ(w.editor->regions().size(), 1u);

    w.view->save();
    // Waits with pumpUntil, not settle(), because the end of a save is awaited through the event
    // loop rather than taken from the manual queue alone.
    ASSERT_TRUE(pumpUntil([&] { return !w.editor->saving(); }));
    EXPECT_EQ(w.editor->error(), "이미지를 저장하지 못했어요.");
    EXPECT_TRUE(showsNotice(*w.view, "이미지를 저장하지 못했어요."));
    EXPECT_EQ(w.context->index(), 0);
    EXPECT_TRUE(w.context->saved.empty());

    *fail = false;
    w.view->save();
    ASSERT_TRUE(pumpUntil([&] { return w.context->index() == 1; }));
    // The move to b.jpg starts a load whose result waits in the manual queue; without this call
    // the checks on the loaded file would come too early.
    w.settle();
    // Holds the path the saver returned, not the source, and has no entry for the failed attempt.
    EXPECT_EQ(w.context->saved, std::vector<K::fs::path>{"/nowhere/a (2).png"});
    EXPECT_EQ(*w.editor->loaded(), K::fs::path("/nowhere/b.jpg"));
    EXPECT_FALSE(w.editor->error());
    EXPECT_FALSE(showsNotice(*w.view, "이미지를 저장하지 못했어요."));
    EXPECT_EQ(w.editor->regions().size(), 1u) << "kept for the next file";
    EXPECT_EQ(*seen, (std::vector<std::size_t>{1, 1}));
}

// The real window at its smallest and usual sizes in each language, a region selected and a
// save failure shown: the inspector's column fits its width (a wider one is cut at the window's
// edge) and every one-line text keeps its whole width. Pictures go to build/test-artefacts/hidewindow/.
TEST(HideToolView, EveryTextFitsInThreeLanguages) {
    KEST_REQUIRE_PROGRAM("convert");
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    const K::fs::path a = folder / "a.png", b = folder / "b.png";
    for (const K::fs::path& file : {a, b})
        ASSERT_EQ(KestTest::runShell("convert -size 800x500 xc:white -fill black -pointsize 48 -draw "
                                     "\"text 60,200 'Account 1234 5678'\" " +
                                     KestTest::quoted(file))
                      .status,
                  0);
    HideToolView::registerKind();
    const struct {
        const char* language;
        const char* oneRegion;
    } languages[] = {{"ko", "영역 1개"}, {"en", "1 region"}, {"ja", "領域 1個"}};
    for (const auto [language, oneRegion] : languages) {
        SCOPED_TRACE(language);
        K::L10n::setLanguage(language);
        ToolWindowController* window =
            ToolLauncher::open(K::ToolWindowKind::hide, {a, b}, std::nullopt, std::nullopt, [](const K::ToolResult&) {});
        ASSERT_TRUE(window);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        HideToolView* view = nullptr;
        // The cast goes by the C++ type, so the search does not depend on Qt's own type
        // information for the view.
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<HideToolView*>(child)) view = found;
        ASSERT_TRUE(view);
        // The drag below needs a picture on the stage, and this window loads real files in its own
        // time.
        ASSERT_TRUE(pumpUntil([view] { return bool(view->editor()->display()); }));
        dragOn(*view->stage(), {0.05, 0.3}, {0.7, 0.5});
        // Puts the failure text on show without a save having to fail.
        view->editor()->setError(K::L10n::t("tool.error.saveFailed"));
        EXPECT_EQ(fileLabel(*view)->detail().toStdString(), oneRegion);
        auto* inspector = window->findChild<QScrollArea*>(QStringLiteral("toolInspector"));
        ASSERT_TRUE(inspector);
        for (const QSize size : {window->minimumSize(), QSize(1000, 700)}) {
            window->resize(size);
            // The new size reaches the layouts through events; measuring before they run would
            // read the old widths.
            QApplication::processEvents();
            EXPECT_LE(inspector->widget()->width(), inspector->viewport()->width())
                << "at " << size.width() << "×" << size.height();
            for (QLabel* label : window->findChildren<QLabel*>()) {
                // Wrapped labels may use several lines, so a width check would reject them
                // wrongly; hidden and empty ones have nothing to cut.
                if (!label->isVisibleTo(window) || label->wordWrap() || label->text().isEmpty()) continue;
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                    << label->text().toStdString() << " at " << size.width() << "×" << size.height();
            }
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
                if (!button->isVisibleTo(window) || button->text().isEmpty()) continue;
                EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width())
                    << button->text().toStdString() << " at " << size.width() << "×" << size.height();
            }
            // Language and width make the name, as in "window-ko-1000.png", so two sizes of equal
            // width would overwrite each other.
            window->grab().save(QString::fromStdString(
                KestTest::artefact("hidewindow", "window-" + std::string(language) + "-" +
                                                     std::to_string(size.width()) + ".png")
                    .string()));
        }
        window->context->hasUnsavedChanges = [] { return false; }; // no question box to block the close
        window->close();
        QApplication::processEvents();
    }
    // The language is process-wide, so it is put back to the one the other tests here use.
    K::L10n::setLanguage("ko");
}
