// test-label: toast
// Without a compositor the panel's window is cut to its cards. The cut is traced again only
// when cards move, come, go or change their corners; each such change must reach the mask.
#include "Kestrand/Feedback/ToastCard.hpp"
#include "Kestrand/Feedback/ToastPanelController.hpp"
#include "Kestrand/Feedback/ToastStack.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Kestrand;
using namespace KestCore;

namespace {

ThemeSettings stillTheme(double radius = 12) {
    ThemeSettings theme;
    theme.followSystemMotion = false;
    theme.reduceMotion = true;
    theme.cornerRadius = radius;
    return theme;
}

void turn() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// The cards' rectangles in the panel.
std::vector<QRect> cardsIn(const ToastPanelController& controller) {
    std::vector<QRect> out;
    for (ToastCard* card : controller.stack()->cards()) {
        const QRectF local = card->cardRect();
        out.emplace_back(card->mapTo(controller.panel(), local.topLeft().toPoint()), local.size().toSize());
    }
    return out;
}

} // namespace

TEST(ToastPanelMask, FollowsTheCardsWithoutACompositor) {
    L10n::setLanguage("en");
    PaneDrawing::setCompositorProbe([] { return false; });
    ToastModel model;
    ToastPanelController controller(model);
    controller.setTheme(stillTheme());
    model.begin("A", "PNG 1", "To JPEG", false);
    model.begin("B", "PNG 2", "To JPEG", false);
    turn();
    ASSERT_NE(controller.panel(), nullptr);

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"two cards", [] {}},
        {"a progress step", [&] { model.progress("B", 0.5); }},
        {"a card goes", [&] { model.close("A"); }},
        {"a card comes", [&] { model.begin("C", "PDF 3", "To PNG", false); }},
        {"a card fails and changes its height",
         [&] {
             model.finish("C", ToastOutcome::Failed{"the page could not be read " + std::string(90, 'x')}, {}, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        turn();
        const QRegion mask = controller.panel()->mask();
        QRect all;
        for (const QRect& card : cardsIn(controller)) {
            all |= card;
            // The gap between two cards stays out.
            EXPECT_TRUE(mask.contains(card.center()));
            EXPECT_FALSE(mask.contains(card.topLeft() - QPoint(0, 4)));
        }
        EXPECT_EQ(mask.boundingRect(), all);
    }

    // Sharper corners reach into the corner pixels the rounder ones leave out.
    const QPoint nearCorner = cardsIn(controller).front().topLeft() + QPoint(2, 2);
    EXPECT_FALSE(controller.panel()->mask().contains(nearCorner));
    controller.setTheme(stillTheme(0));
    turn();
    EXPECT_TRUE(controller.panel()->mask().contains(nearCorner));
    PaneDrawing::setCompositorProbe(nullptr);
}
