// test-label: cropwindow
// The crop window's view offscreen with a renderer of the test's own: a save
// that fails keeps the file and shows why, nothing done during a save reaches
// the model, and only finite regions within the picture leave the window.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Crop/CropStage.hpp"
#include "Kestrand/Tools/Crop/CropToolView.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

namespace K = KestCore;
using namespace Kestrand;

// Stands in for the real decoder: it never opens the path, so the tests can name files that don't
// exist. The buffer is 40 × 30 with four bytes a pixel, while the reported size is 4000 × 3000.
// Both are 4:3, so the canvas shows the right shape and crops are still measured against the large
// size.
K::CropModel::Loaded greyLoad(const K::fs::path&, bool, int) {
    auto buffer = std::make_shared<K::VisualKit::PixelBuffer>();
    buffer->width = 40;
    buffer->height = 30;
    buffer->data.assign(40 * 30 * 4, 200);
    return {buffer, {4000, 3000}, 1};
}

// Holds the saver until the test lets it go. It opens once and stays open, so the second save in
// the test passes straight through.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    void let() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock guard(lock);
        // The predicate covers a let() that came before the wait as well as spurious wake-ups.
        changed.wait(guard, [&] { return open; });
    }
};

// Runs the Qt event loop by hand until the condition holds, or gives up after ten seconds. The
// condition is tested before the clock, so one met during the last round still counts.
template <class Done> bool pumpUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Needs an error notice with exactly this text. isVisibleTo asks about visibility relative to the
// view, so a notice that exists but is hidden doesn't count.
bool showsNotice(QWidget& view, const std::string& text) {
    for (QWidget* child : view.findChildren<QWidget*>())
        if (auto* notice = dynamic_cast<ToolNotice*>(child); notice && notice->isVisibleTo(&view))
            if (notice->kind() == ToolNotice::Kind::error && notice->textLabel()->text().toStdString() == text)
                return true;
    return false;
}

} // namespace

TEST(CropToolView, AFailedSaveKeepsTheFileAndNothingChangesMeanwhile) {
    // The queue belongs to the whole process, so one already installed is kept.
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    auto gate = std::make_shared<Gate>();
    // A plain bool is enough: the test flips it after the first save has ended and before the
    // second begins.
    auto fail = std::make_shared<bool>(true);
    CropToolView::Saver saver{[gate, fail](const K::fs::path& source, K::Rect, std::optional<std::vector<K::Point>>) {
                                  // The saver has to run off the test's thread: save() must return
                                  // while this blocks, or let() would never be reached.
                                  gate->wait();
                                  if (*fail) throw K::ToolError("이미지를 저장하지 못했어요.");
                                  return source.parent_path() / "a (2).jpg";
                              },
                              {}};
    auto context = std::make_shared<K::ToolContext>(K::ToolWindowKind::crop,
                                                    std::vector<K::fs::path>{"/nowhere/a.jpg", "/nowhere/b.jpg"});
    auto loads = std::make_shared<K::ManualMainQueue>();
    // Work runs inline, but its results wait in the manual queue, so a picture arrives only when
    // the test calls runPending().
    auto model = K::CropModel::make(loads, greyLoad, [](std::function<void()> work) { work(); });
    CropToolView view(context, model, saver);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(1100, 700);
    view.show();
    loads->runPending();
    QApplication::processEvents();
    ASSERT_TRUE(model->display());
    ASSERT_TRUE(view.footer()->primaryButton()->isEnabled());

    const K::Rect before = model->rect();
    view.save();
    ASSERT_TRUE(model->saving());
    EXPECT_TRUE(view.footer()->state().spinner);
    // Keys, a second save and a drag on the canvas: all inert.
    struct Key {
        K::ToolKey key;
        bool taken;
    };
    // The second value is what the key handler must return during a save. The arrow, R and A are
    // swallowed although they do nothing; Return and Escape are reported as not taken.
    const Key keys[] = {{{K::KeyCode::right, 0, ""}, true},
                        {{0x0F, 0, "r"}, true},
                        {{0x00, 0, "a"}, true},
                        {{K::KeyCode::returnKey, 0, "\r"}, false},
                        {{K::KeyCode::escape, 0, "\x1b"}, false}};
    for (const Key& k : keys) EXPECT_EQ(context->keyHandler(k.key), k.taken) << k.key.keyCode;
    view.save();
    const QPointF middle = view.stage()->fitted().center();
    QMouseEvent press(QEvent::MouseButtonPress, middle, view.stage()->mapToGlobal(middle), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A move carries no button of its own, only the left one still held, which is what makes it a
    // drag.
    QMouseEvent drag(QEvent::MouseMove, middle + QPointF(80, 40), view.stage()->mapToGlobal(middle + QPointF(80, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.stage(), &press);
    QApplication::sendEvent(view.stage(), &drag);
    EXPECT_EQ(model->rect(), before);
    EXPECT_FALSE(model->dial());

    // The gate opens only now, so every check above ran with the save in progress.
    gate->let();
    ASSERT_TRUE(pumpUntil([&] { return !model->saving(); }));
    EXPECT_EQ(model->error(), "이미지를 저장하지 못했어요.");
    EXPECT_TRUE(showsNotice(view, "이미지를 저장하지 못했어요."));
    EXPECT_EQ(context->index(), 0);
    EXPECT_TRUE(context->saved.empty());
    EXPECT_FALSE(view.footer()->state().spinner);

    // Tried again: written, kept, and the window moves on (the next file loads).
    *fail = false;
    view.save();
    // Read before any event is pumped: starting the new save is what clears the old error.
    EXPECT_FALSE(model->error());
    ASSERT_TRUE(pumpUntil([&] { return context->index() == 1; }));
    // The index moves on first; the next picture still waits in the manual queue until this call.
    loads->runPending();
    EXPECT_EQ(context->saved, std::vector<K::fs::path>{"/nowhere/a (2).jpg"});
    EXPECT_EQ(*model->loaded(), K::fs::path("/nowhere/b.jpg"));
}

TEST(CropToolView, RegionsAreFiniteAndInsideThePicture) {
    struct Case {
        const char* name;
        K::Size size;
        std::optional<K::Rect> want;
    };
    // A new crop leaves 0.06 free on each side, so its width is 1 − 2 × 0.06 = 0.88. A picture
    // without width or height has nothing to divide by, so no region may come out.
    const Case cases[] = {
        {"free crop", {4000, 3000}, K::Rect(0.06, 0.06, 0.88, 0.88)},
        {"no width", {0, 3000}, std::nullopt},
        {"no picture size", {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto queue = std::make_shared<K::ManualMainQueue>();
        auto model = K::CropModel::make(
            queue, [&](const K::fs::path&, bool, int) { return K::CropModel::Loaded{greyLoad({}, false, 0).image, c.size, 1}; },
            [](std::function<void()> work) { work(); });
        model->load("a.jpg", false);
        queue->runPending();
        const auto n = CropToolView::normalized(*model);
        // Stops here on a mismatch, so the comparisons below never read a wanted region that isn't
        // there.
        ASSERT_EQ(n.has_value(), c.want.has_value()) << c.name;
        if (!n) continue;
        EXPECT_NEAR(n->minX(), c.want->minX(), 1e-12) << c.name;
        EXPECT_NEAR(n->minY(), c.want->minY(), 1e-12) << c.name;
        EXPECT_NEAR(n->width(), c.want->width(), 1e-12) << c.name;
        EXPECT_NEAR(n->height(), c.want->height(), 1e-12) << c.name;
    }
}
