// test-label: menudraw
// The pane painter's records, and what it leaves in pixels where the record cannot tell.
#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <cmath>

using namespace Kestrand::MenuDrawing;
using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

// The default pane's top edge lies at y = 20 and its middle at x = 80; the outline test at the end
// picks its pixel from these.
QPainterPath roundedPane(QRectF rect = {20, 20, 120, 60}) {
    QPainterPath path;
    path.addRoundedRect(rect, 14, 14);
    return path;
}

// The painter may be null where only a style is derived from the pass, but paint() needs a live
// one.
Pass passFor(QPainter* painter, bool dark, bool contrast = false) {
    Pass pass;
    pass.painter = painter;
    pass.theme = {dark, MenuTheme::defaultAccent};
    pass.contrast = contrast;
    return pass;
}

} // namespace

TEST(MenuPaneStyleFromPass, ScrimFollowsTheLookOpacityAndContrast) {
    struct Case {
        double opacity;
        bool contrast;
        double scrim;
        double expected;
    };
    // The factor on the scrim is 1.05 at full opacity and 0.25 at 0.6 and below; 0.8 lies halfway
    // and gets 0.65. So 0.5 becomes 0.525 at full opacity, while 0.88 would become 0.924 and stops
    // at 0.9. Contrast overrides both numbers: even a scrim of 0.1 at opacity 0.3 gives 0.9. A NaN
    // opacity counts as the lowest.
    const Case cases[] = {
        {1, false, 0.5, 0.5 * 1.05},   {1, false, 0.88, 0.9}, // capped
        {0.8, false, 0.4, 0.4 * 0.65}, {0.6, false, 0.5, 0.5 * 0.25}, {0.3, false, 0.5, 0.5 * 0.25},
        {0.3, true, 0.1, 0.9},         {NAN, false, 0.5, 0.5 * 0.25},
    };
    const MenuMaterial material;
    for (const Case& c : cases) {
        MenuLook look;
        look.opacity = c.opacity;
        const MenuPaneStyle s = paneStyle(passFor(nullptr, true, c.contrast), look, material, c.scrim, menuWhite);
        EXPECT_NEAR(s.scrim, c.expected, 1e-12) << "opacity " << c.opacity << " contrast " << c.contrast;
        // The outline exists exactly when contrast is on, whatever the opacity.
        EXPECT_EQ(s.outline.has_value(), c.contrast);
        if (s.outline) {
            EXPECT_EQ(s.outline->a, 0.55);
        }
    }
}

TEST(MenuPaneStyleFromPass, TakesSchemeAccentAndMaterial) {
    MenuMaterial material;
    // Three different strengths, so that a mix-up between the fields would show.
    material.rim = 0.4;
    material.sheen = 0.3;
    material.shadow = 0.2;
    const MenuColor accent = MenuColor::bytes(200, 40, 40);
    Pass pass = passFor(nullptr, false);
    pass.theme.accent = accent;
    const MenuColor solid = MenuColor::bytes(1, 2, 3);
    const MenuPaneStyle s = paneStyle(pass, MenuLook(), material, 0.3, solid);
    // The expected paint comes from the same theme function, so this checks that each colour
    // reaches its field, not what the colours are.
    const MenuTheme::Accent paint = MenuTheme::accentPaint(accent);
    EXPECT_FALSE(s.dark);
    EXPECT_EQ(s.tone, menuWhite);
    EXPECT_EQ(s.solid, solid);
    EXPECT_EQ(s.fillTop, paint.top);
    EXPECT_EQ(s.fillBody, paint.body);
    EXPECT_EQ(s.glowColor, paint.glow);
    EXPECT_EQ(s.rim, 0.4);
    EXPECT_EQ(s.sheen, 0.3);
    EXPECT_EQ(s.shadow, 0.2);
    // What the pass does not decide keeps its default.
    EXPECT_EQ(s.colour, 0);
    EXPECT_EQ(s.emphasis, 0);
    EXPECT_EQ(s.unit, 1);
}

TEST(MenuPanePlan, NothingForAnEmptyPathOrAnInvisibleAlpha) {
    struct Case {
        QPainterPath path;
        double alpha;
        bool draws;
    };
    // This path has elements but no height, so a check for an empty path alone would let it
    // through.
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(40, 0);
    // An alpha of 0.001 is still invisible and 0.0011 is the first here to draw. Negative and NaN
    // alphas must also draw nothing.
    const Case cases[] = {
        {roundedPane(), 1, true},      {roundedPane(), 0.0011, true},
        {roundedPane(), 0.001, false}, {roundedPane(), 0, false},
        {roundedPane(), -1, false},    {roundedPane(), NAN, false},
        {QPainterPath(), 1, false},    {line, 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(planPaint(c.path, MenuPaneStyle(), c.alpha).draws, c.draws) << c.alpha;
}

TEST(MenuPanePlan, AnInvisiblePaneLeavesThePixelsAlone) {
    QImage image(160, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(10, 200, 30));
    // QImage shares its pixels until one side is written to, so this copy keeps the old ones even
    // if the painter changes the image.
    const QImage before = image;
    QPainter painter(&image);
    MenuPaneStyle s;
    // Outline and lift are switched on so that the faint alpha has to hold back these layers too.
    s.outline = menuWhite;
    s.lift = 1;
    paint(passFor(&painter, true), roundedPane(), s, 0.001);
    painter.end();
    EXPECT_EQ(image, before);
}

TEST(MenuPanePlan, RimSnapsEmphasisToQuartersAndWidensItsBand) {
    struct Case {
        double emphasis;
        double step;
    };
    // Emphasis is held to 0..1 and then rounded to the nearest quarter: 0.125 is half a step and
    // goes up to 0.25, 0.4 is 1.6 steps and gives 0.5, and 3 ends at 1.
    const Case cases[] = {{0, 0}, {0.1, 0}, {0.125, 0.25}, {0.3, 0.25}, {0.4, 0.5}, {0.9, 1}, {3, 1}, {-2, 0}};
    for (bool dark : {true, false})
        for (const Case& c : cases) {
            MenuPaneStyle s;
            s.dark = dark;
            s.emphasis = c.emphasis;
            const PanePaintPlan plan = planPaint(roundedPane(), s, 0.8);
            ASSERT_TRUE(plan.rim);
            EXPECT_EQ(plan.rim->emphasisStep, c.step) << c.emphasis;
            EXPECT_EQ(plan.rim->light.stops, MenuLight::rim(dark, c.step)) << c.emphasis;
            // The width uses the clamped emphasis before it is rounded: 0.3 gives a band of 2.36,
            // although its light is that of step 0.25.
            EXPECT_NEAR(plan.rim->bandWidth, 1.2 * std::clamp(c.emphasis, 0.0, 1.0) + 2, 1e-12);
            EXPECT_NEAR(plan.rim->light.alpha, 0.8, 1e-12);
            // Only light panes get the dark hairline inside their edge.
            EXPECT_EQ(plan.rim->edgeAlpha, dark ? 0 : 0.14);
        }
}

TEST(MenuPanePlan, LayersFollowTheirStrengths) {
    MenuPaneStyle s;
    s.colour = 1;
    s.sheen = 2;
    s.rim = 0;
    s.lift = 1;
    s.shade = 0.4;
    s.fillTop = MenuColor::bytes(120, 200, 250);
    s.fillBody = MenuColor::bytes(100, 180, 240);
    s.dark = false;
    // Both plans come from one style with only the scheme changed, so any difference between them
    // is due to dark.
    PanePaintPlan light = planPaint(roundedPane(), s, 0.5);
    s.dark = true;
    PanePaintPlan dark = planPaint(roundedPane(), s, 0.5);
    ASSERT_TRUE(light.sheen && dark.sheen);
    // The wash hides most of a light pane's sheen and little of a dark one's.
    EXPECT_NEAR(light.sheen->alpha, 0.5 * 0.2, 1e-12);
    EXPECT_NEAR(dark.sheen->alpha, 0.5 * 0.85, 1e-12);
    EXPECT_EQ(light.sheen->stops, MenuLight::sheenLight);
    EXPECT_EQ(dark.sheen->stops, MenuLight::sheenDark);
    EXPECT_FALSE(light.rim);
    ASSERT_TRUE(light.wash && light.lift && light.shade);
    EXPECT_NEAR(light.lift->alpha, 0.07, 1e-12);
    // Lift moves a pane away from its scheme: it darkens a light one and lightens a dark one.
    EXPECT_EQ(light.lift->colour, QColor(Qt::black));
    EXPECT_NEAR(dark.lift->alpha, 0.11, 1e-12);
    EXPECT_EQ(dark.lift->colour, QColor(Qt::white));
    EXPECT_NEAR(light.shade->alpha, 0.4, 1e-12);
    // At full colour the wash is as opaque as the pane itself, here 0.5.
    EXPECT_NEAR(light.wash->alpha, 0.5, 1e-12);
    // The wash's end is its body pressed 7 % toward black.
    EXPECT_NEAR(light.wash->end.blueF(), 240 / 255.0 * 0.93, 0.005);
    EXPECT_EQ(light.wash->body, QColor(100, 180, 240));
    // Sheen and rim are on by default, so both must be zeroed before a plan has no optional layer
    // left.
    MenuPaneStyle plain;
    plain.sheen = 0;
    plain.rim = 0;
    const PanePaintPlan bare = planPaint(roundedPane(), plain, 1);
    EXPECT_FALSE(bare.wash || bare.lift || bare.sheen || bare.shade || bare.rim || bare.outline);
}

TEST(MenuPanePlan, RimLightRunsDownTheLongSideFromTopLeft) {
    const QRectF rect(0, 0, 200, 100);
    QPainterPath path;
    path.addRect(rect);
    const PanePaintPlan plan = planPaint(path, MenuPaneStyle(), 1);
    ASSERT_TRUE(plan.rim);
    // Half the pane's extent measured along the direction (0.36, 0.933): (72 + 93.3) / 2 = 82.65.
    // Going that far either way from the centre (100, 50) puts the start near (70.25, -27.11), so
    // the gradient spans the pane from its top left corner to its bottom right one.
    const double reach = (0.36 * 200 + 0.933 * 100) / 2;
    EXPECT_NEAR(plan.rim->light.from.x(), 100 - 0.36 * reach, 1e-9);
    EXPECT_NEAR(plan.rim->light.from.y(), 50 - 0.933 * reach, 1e-9);
    EXPECT_NEAR(plan.rim->light.to.y(), 50 + 0.933 * reach, 1e-9);
    EXPECT_TRUE(plan.rim->light.extended);
    ASSERT_TRUE(plan.sheen);
    // The sheen runs straight down the middle from edge to edge and, unlike the rim light, is not
    // extended past its ends.
    EXPECT_EQ(plan.sheen->from, QPointF(100, 0));
    EXPECT_EQ(plan.sheen->to, QPointF(100, 100));
    EXPECT_FALSE(plan.sheen->extended);
}

TEST(MenuGradients, KeyRoundsAlphaAndTheCacheStaysBounded) {
    // The first stop's alpha is all that differs between these three: 0.5004 must share the entry
    // of 0.5, and 0.504 must get its own.
    const MenuLightStop a[] = {{0, 1, 0.5}, {1, 0, 0.25}};
    const MenuLightStop nearA[] = {{0, 1, 0.5004}, {1, 0, 0.25}};
    const MenuLightStop other[] = {{0, 1, 0.504}, {1, 0, 0.25}};
    const QGradientStops stops = gradient(a);
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[0].second, QColor::fromRgbF(1, 1, 1, 0.5));
    // The cache outlives a single call and may already hold gradients from other tests, so the
    // counts are compared with this one and not with fixed numbers.
    const std::size_t held = cachedGradients();
    gradient(nearA);
    EXPECT_EQ(cachedGradients(), held);
    gradient(other);
    EXPECT_EQ(cachedGradients(), held + 1);
    std::size_t most = 0;
    // Alphas from 0 to 0.898 in steps of 0.002 make more keys than the cache may hold. The size is
    // read after every call, because a count taken only at the end could miss the peak.
    for (int i = 0; i < 450; ++i) {
        const MenuLightStop one[] = {{0, 1, i / 500.0}, {0.5, 0.5, 0.5}};
        gradient(one);
        most = std::max(most, cachedGradients());
    }
    EXPECT_EQ(most, 201u);
}

TEST(MenuPanePaint, OutlineShowsOnlyUnderContrast) {
    auto render = [](bool contrast) {
        QImage image(160, 100, QImage::Format_ARGB32_Premultiplied);
        // On a transparent start, alpha alone tells whether anything was drawn at a pixel.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const Pass pass = passFor(&painter, true, contrast);
        MenuPaneStyle s = paneStyle(pass, MenuLook(), MenuMaterial(), 0.3, menuInk(MenuInk::hubFill, true));
        paint(pass, roundedPane(), s, 1);
        // The painter has to finish before the image is handed back and read.
        painter.end();
        return image;
    };
    // The outline is centred on the edge: half of it falls outside the pane.
    const QPointF outside(80, 19.4);
    EXPECT_EQ(qAlpha(render(false).pixel(outside.toPoint())), 0);
    EXPECT_GT(qAlpha(render(true).pixel(outside.toPoint())), 40);
}
