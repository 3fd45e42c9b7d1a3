// test-label: menutiles
// The label fitter over the real interface font, on Qt's offscreen platform.
#include "KestCore/MenuKit/Geometry/LabelFitter.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

// Hangul comes from fonts-noto-cjk; without a Korean font every syllable is a box.
#define REQUIRE_KOREAN_FONT()                                                                                          \
    do {                                                                                                               \
        if (QFontDatabase::families(QFontDatabase::Korean).isEmpty())                                                  \
            GTEST_SKIP() << "needs a Korean font (fonts-noto-cjk)";                                                    \
    } while (0)

// Checks the measurer against Qt's own metrics for the same font and weight, so the expected
// widths hold for whichever Korean font is installed.
TEST(MenuFontMeasurer, WidthsAreWholePointsAndSizesStayFractional) {
    REQUIRE_KOREAN_FONT();
    Kestrand::MenuFontMeasurer measurer;
    for (const char* text : {"PNG로", "이미지 줄이기", "Markdown"}) {
        for (double size : {10.0, 10.5, 13.0}) {
            const double w = measurer.width(text, size);
            const double advance =
                QFontMetricsF(Kestrand::menuFont(size, QFont::DemiBold)).horizontalAdvance(QString::fromUtf8(text));
            // Widths are rounded up, never to the nearest: an advance of 41.2 has to come back as
            // 42, so that a label given this width is not cut.
            EXPECT_EQ(w, std::ceil(advance)) << text << " at " << size;
            EXPECT_GT(w, 0);
        }
        // A 10.5-point caption is set at 10.5, not rounded down to 10.
        EXPECT_GT(measurer.width(text, 10.5), measurer.width(text, 10)) << text;
    }
    // Line heights are whole points as well, even for the fractional size, and an empty text takes
    // no width at all.
    EXPECT_EQ(measurer.lineHeight(13), 16);
    EXPECT_EQ(measurer.lineHeight(10.5), 13);
    EXPECT_EQ(measurer.width("", 13), 0);
}

TEST(MenuFontMeasurer, AKoreanFaceFitsWithTheRealFont) {
    REQUIRE_KOREAN_FONT();
    // Eight places around the full ring, one for each text below. The loops index the texts by the
    // ring's count, so the two numbers have to change together.
    RingArrangement ring = RingArrangement::byCount(8, RingMetrics{}, RingArrangement::Sweep::full, std::nullopt, 0);
    const char* texts[] = {"PNG로",    "PDF 합치기", "WebP",     "이미지 줄이기",
                           "Markdown", "HWPX로",     "ZIP 풀기", "텍스트 추출"};
    std::vector<LabelRequest> requests;
    for (int i = 0; i < ring.count(); ++i) {
        LabelRequest r;
        r.text = texts[i];
        r.show = LabelShow::text;
        // Each label gets the zone of its own place. Placements are later read by the same index,
        // so requests, texts and ring items must stay in one order.
        r.zone = ring.items()[i].zone;
        requests.push_back(r);
    }
    LabelFitter fitter(std::make_shared<Kestrand::MenuFontMeasurer>(), 1, false);
    LabelFit fit = fitter.fit(requests);
    // Nothing had to give way for the labels to fit: they keep 13 points, run straight and lose no
    // letters.
    EXPECT_EQ(fit.fontSize, 13);
    EXPECT_EQ(fit.direction, FittedDirection::straight);
    EXPECT_FALSE(fit.truncated());
    for (int i = 0; i < ring.count(); ++i) {
        const LabelPlacement& p = fit.placements[i];
        // Asks the fitter's own geometry again about the finished placement: the block, at its
        // centre and turned by its rotation, must lie inside the zone that was requested for it.
        EXPECT_TRUE(fitter.rectFits(p.block, p.center, p.rotation, requests[i].zone)) << texts[i];
    }
}

} // namespace
