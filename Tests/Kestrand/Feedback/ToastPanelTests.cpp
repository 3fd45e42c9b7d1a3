// test-label: toast
// The notification panel's controller on the offscreen platform: when it shows, where, how
// tall, and that it only ticks while shown.
#include "Kestrand/Feedback/ToastCard.hpp"
#include "Kestrand/Feedback/ToastPanelController.hpp"
#include "Kestrand/Feedback/ToastStack.hpp"
#include "QtSupport/EventPump.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

using namespace Kestrand;
using namespace KestCore;

namespace {

// With the system's setting ignored, `reduceMotion` alone decides: cards land at once, so their
// positions can be read right after `turn()`.
ThemeSettings stillTheme() {
    ThemeSettings theme;
    theme.followSystemMotion = false;
    theme.reduceMotion = true;
    return theme;
}

// Several rounds, because handling one queued event may queue the next.
void turn() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

} // namespace

TEST(ToastPanel, ShowsAfterTheTurnAndTicksOnlyWhileShown) {
    L10n::setLanguage("en");
    ToastModel model;
    ToastPanelController controller(model);
    controller.setTheme(stillTheme());
    model.begin("A", "PNG", "To JPEG", true);
    model.progress("A", 0.2);
    EXPECT_EQ(controller.panel(), nullptr) << "laid out only once the changes of this turn landed";
    turn();
    ASSERT_NE(controller.panel(), nullptr);
    EXPECT_TRUE(controller.panel()->isVisible());
    // One timer serves the panel. The counter is static, so a timer left by another controller in
    // this process would show up here as well.
    EXPECT_EQ(ToastPanelController::liveTimers(), 1);
    const Qt::WindowFlags flags = controller.panel()->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(controller.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(controller.panel()->windowTitle(), "Kestrand");

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = controller.panel()->geometry();
    // A 320 wide card with a margin of 14 on both sides: 320 + 28 = 348.
    EXPECT_EQ(frame.width(), 348);
    EXPECT_EQ(frame.right(), area.right());
    EXPECT_EQ(frame.bottom(), area.bottom());

    // Kept to check later that the second job brings back this same widget and not a new one.
    QWidget* panel = controller.panel();
    model.close("A");
    turn();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(ToastPanelController::liveTimers(), 0);
    model.begin("B", "PNG", "", false);
    turn();
    EXPECT_EQ(controller.panel(), panel) << "the panel is made once and kept";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(ToastPanelController::liveTimers(), 1);
}

TEST(ToastPanel, TallColumnKeepsTheNewestCardsInView) {
    ToastModel model;
    ToastPanelController controller(model);
    controller.setTheme(stillTheme());
    // Twenty cards are meant to be taller than the screen, so the panel has to stop at the
    // available height.
    for (int i = 0; i < 20; ++i) model.begin("J" + std::to_string(i), "PNG " + std::to_string(i), "", false);
    turn();
    ASSERT_NE(controller.panel(), nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(controller.panel()->height(), area.height());
    const auto cards = controller.stack()->cards();
    ASSERT_EQ(cards.size(), 20u);
    // Maps into the panel's window, where a negative y lies above its top edge and is cut off.
    auto top = [](ToastCard* card) { return card->mapTo(card->window(), card->cardRect().topLeft().toPoint()); };
    const ToastCard* newest = cards.back();
    EXPECT_EQ(newest->item().id, "J19");
    // The newest card is the last one and ends 14 above the panel's bottom, the same margin as at
    // the sides.
    EXPECT_EQ(int(top(cards.back()).y() + newest->cardRect().height()), controller.panel()->height() - 14);
    EXPECT_LT(top(cards.front()).y(), 0) << "the oldest cards are the ones cut off";
}

TEST(ToastPanel, ThemeChangeRedrawsWithoutMoving) {
    ToastModel model;
    ToastPanelController controller(model);
    controller.setTheme(stillTheme());
    model.begin("A", "PNG", "", false);
    turn();
    const QRect before = controller.panel()->geometry();
    ThemeSettings pastel = stillTheme();
    pastel.palette = AccentPalette::pastel;
    pastel.mode = ThemeMode::dark;
    controller.setTheme(pastel);
    // No `turn()` comes between, so the new theme must have taken effect within `setTheme`.
    EXPECT_EQ(controller.panel()->geometry(), before);
    EXPECT_EQ(controller.stack()->cards().front()->accent(), QColor(0x9D, 0x8C, 0xF2));
    // Lightness runs from 0 to 255, so below 128 is the darker half.
    EXPECT_LT(controller.stack()->palette().color(QPalette::Window).lightness(), 128);
}

TEST(ToastPanel, ReducedMotionDoesNotSlide) {
    struct Case {
        bool reduce;
        bool slides;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        ToastModel model;
        ThemeSettings theme;
        theme.followSystemMotion = false;
        theme.reduceMotion = c.reduce;
        // Used without a controller, so the test calls `sync()` itself after each change to the
        // model.
        ToastStack stack(model, theme);
        model.begin("A", "PNG", "", false);
        stack.sync();
        EXPECT_EQ(stack.animating(), c.slides) << c.reduce;
        model.close("A");
        stack.sync();
        // A closed card leaves the list at once, even in the case where it is still sliding out
        // and `animating()` is true.
        EXPECT_EQ(stack.cards().empty(), true);
        EXPECT_EQ(stack.animating(), c.slides) << "leaving, " << c.reduce;
    }
}
