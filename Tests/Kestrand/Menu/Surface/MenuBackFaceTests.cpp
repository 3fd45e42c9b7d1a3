// test-label: foundation-look
// The back face of the picture sample set in the menu's real font: a label that holds a space
// breaks there ("메타데이터 / 지우기"), never inside a word that fits a line of its own. The
// pictures go to build/test-artefacts/foundation-look/ to be looked at.
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Kestrand/Menu/Surface/MenuFrameDrawing.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Support/StillMenuHost.hpp"
#include "Support/TestSupport.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using State = MenuSurfaceState;

constexpr int side = 520;

TEST(MenuBackFace, ThePictureSampleBreaksItsLabelsAtTheirSpaces) {
    const auto folder = KestTest::artefact("foundation-look", "");
    const auto measurer = std::make_shared<Kestrand::MenuFontMeasurer>();
    Kestrand::PaneDrawing::setCompositorProbe([] { return true; });
    for (const CursorLayout layout : KestCore::allCases<CursorLayout>()) {
        const std::string name(KestCore::rawValue(layout));
        SCOPED_TRACE(name);
        KestTest::StillMenuHost host{{side, side}, false};
        const auto& sample = MenuSamples::image();
        State state(layout, sample.faces, MenuLook{}, sample.summary, State::Mode::click, measurer, &host);
        state.clock = [] { return 100.0; };
        state.flip();
        ASSERT_EQ(state.face(), MenuFace::back);
        state.clock = [] { return 101.0; };
        state.tick(); // the flip is over

        const auto& slices = state.scene().slices;
        for (std::size_t i = 0; i < slices.size(); ++i) {
            const auto& placement = state.scene().itemPlacements[i];
            if (!placement || placement->truncated) continue;
            const std::string& text = slices[i].shortLabel ? *slices[i].shortLabel : slices[i].label;
            if (text.find(' ') == std::string::npos) continue;
            // Each line is whole words: rejoined with spaces it gives the label back.
            std::string joined;
            for (const std::string& line : placement->lines) joined += (joined.empty() ? "" : " ") + line;
            EXPECT_EQ(joined, text) << "broken inside a word: " << ::testing::PrintToString(placement->lines);
        }

        QImage image(QSize(side, side) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(QColor("#d8dde6"));
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            Kestrand::MenuDrawing::drawFrame(painter, state, {});
        }
        EXPECT_TRUE(image.save(QString::fromStdString((folder / ("back-png-" + name + ".png")).string())));
    }
    Kestrand::PaneDrawing::setCompositorProbe(nullptr);
}

} // namespace
