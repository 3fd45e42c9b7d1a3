// test-label: speed3
// The envelope is kept from one scene rebuild to the next instead of being laid out for every
// coordinate conversion of a frame: what it keeps must still follow every change that moves it.
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

#include "Support/FakeTextMeasurer.hpp"

#include <gtest/gtest.h>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using State = MenuSurfaceState;

std::unique_ptr<State> makeState(CursorLayout layout, MenuFaces faces, MenuLook look = {}) {
    return std::make_unique<State>(layout, std::move(faces), std::move(look), "PNG 3개", State::Mode::click,
                                   std::make_shared<KestTest::FakeTextMeasurer>());
}

TEST(MenuEnvelopeKept, FollowsFacesAndLookButNotHoverOrGroups) {
    const auto& sample = MenuSamples::image();
    for (const CursorLayout layout : {CursorLayout::radial, CursorLayout::grid, CursorLayout::honeycomb}) {
        SCOPED_TRACE(std::string(KestCore::rawValue(layout)));
        auto state = makeState(layout, sample.faces);
        const Rect first = state->envelope();

        // Hover, a group opened and closed again and a flip lay the scene out anew but move
        // nothing of the envelope, which already holds every group open and both faces.
        double now = 10;
        state->clock = [&] { return now; };
        std::size_t group = 0;
        while (!sample.faces.front[group].children) ++group;
        state->pointerMoved(state->toView(state->scene().arrangement->items()[group].anchor));
        for (int i = 0; i < 60; ++i) {
            now += 1.0 / 120;
            state->tick();
        }
        ASSERT_TRUE(state->tracker.open());
        EXPECT_EQ(state->envelope(), first);
        state->flip();
        EXPECT_EQ(state->envelope(), first);

        // Fewer entries, or a look with larger tiles, make another one at once.
        MenuFaces fewer(std::vector<MenuSlice>(sample.faces.front.begin(), sample.faces.front.begin() + 3), {});
        const Rect alone = makeState(layout, fewer)->envelope();
        state->setFaces(fewer);
        EXPECT_EQ(state->envelope(), alone);
        EXPECT_NE(alone, first);

        MenuLook larger;
        larger.tileScale = 1.4;
        const Rect scaled = makeState(layout, fewer, larger)->envelope();
        state->setLook(larger);
        EXPECT_EQ(state->envelope(), scaled);
        if (layout != CursorLayout::radial) {
            EXPECT_NE(scaled, alone);
        }
    }
}

} // namespace
