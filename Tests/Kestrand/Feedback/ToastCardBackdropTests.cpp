// test-label: toast
// A card keeps its drawn shadow and face between repaints: whatever changes them must show at
// the next paint, exactly as a card made afresh in the new state paints.
#include "Kestrand/Feedback/ToastCard.hpp"
#include "QtSupport/ToastCardImages.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QPalette>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Kestrand;
using namespace KestCore;

namespace {

// The state both cards start from: 42 % done on a single status line, neither stalled nor failed.
ToastItem running() {
    ToastItem item;
    item.id = "CARD";
    item.source = "PNG 3";
    item.target = "To JPEG";
    item.outcome = ToastOutcome::Running{0.42};
    return item;
}

QPalette darkWindow() {
    QPalette palette;
    // Only the window colour differs; the other roles stay at their defaults.
    palette.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2E));
    return palette;
}

} // namespace

TEST(ToastCardBackdrop, RepaintsWhatChangedUnderIt) {
    L10n::setLanguage("en");
    ThemeSettings squared;
    squared.cornerRadius = 1;
    ThemeSettings otherAccent;
    otherAccent.accentIndex = 3;
    ToastItem stalled = running();
    stalled.stalledOn = "photo.png";
    ToastItem failed = running();
    // The 80 extra letters make the message too long for one line, so the card has to grow.
    failed.outcome = ToastOutcome::Failed{"the file could not be read because " + std::string(80, 'x')};

    struct Case {
        const char* name;
        bool compositorBefore, compositorAfter;
        std::function<void(ToastCard&)> change;
    };
    const Case cases[] = {
        {"grows to two status lines", true, true, [&](ToastCard& card) { card.setItem(failed); }},
        {"corner radius", true, true, [&](ToastCard& card) { card.setTheme(squared); }},
        {"ring in another accent", true, true, [&](ToastCard& card) { card.setTheme(otherAccent); }},
        {"ring gives way to the stalled glyph", true, true, [&](ToastCard& card) { card.setItem(stalled); }},
        {"dark window colour", true, true, [](ToastCard& card) { card.setPalette(darkWindow()); }},
        {"compositor starts", false, true, [](ToastCard&) {}},
        {"compositor stops", true, false, [](ToastCard&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToastModel model;
        ToastCard changed(model, running(), ThemeSettings{});
        // This first paint fills what the card keeps. Without it the change would meet a card with
        // nothing stale to show.
        KestTest::cardOnWhite(changed, c.compositorBefore);
        c.change(changed);

        // The fresh card: made in the end state, the same way.
        ToastCard fresh(model, running(), ThemeSettings{});
        // Applied before this card's first paint, so nothing drawn in the earlier state can be in
        // its image.
        c.change(fresh);
        // Checked first, as images of different sizes could never be equal and the failure would
        // hide the reason.
        ASSERT_EQ(changed.size(), fresh.size());
        // In the compositor cases change does nothing; only the flag passed here differs from the
        // one at the first paint.
        EXPECT_TRUE(KestTest::cardOnWhite(changed, c.compositorAfter) ==
                    KestTest::cardOnWhite(fresh, c.compositorAfter));
    }
}
