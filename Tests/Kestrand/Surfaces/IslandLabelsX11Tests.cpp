// test-label: one-look-x11
// The island's tile labels and the edge sidebar's name drawn on the X11 display at scale 1,
// where hinted glyphs are wider than their size scaled down in proportion: every real label
// that fits at the smallest size the tiles allow is shown whole. Pictures under
// build/test-artefacts/one-look/.
#include "Kestrand/Surfaces/FixedView.hpp"
#include "Kestrand/Surfaces/IslandTiles.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include "Support/TestSupport.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

using namespace Kestrand;

namespace {

// Keeps the device pixel ratio at 1, so one painter unit is one pixel and text measured against
// this image gets its scale 1 widths.
QImage sheet(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(18, 20, 30));
    return image;
}

} // namespace

TEST(IslandLabelsX11, EveryRealLabelThatCanFitIsShownWhole) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display of x11-session.sh";
    // DISPLAY can be set while Qt runs on another platform plugin; the widths would then not be
    // X11's, so the test stops here.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    KestCore::RecipeSetup::install();
    const double tile = 54, width = tile - 6;
    // The set drops labels shared by several recipes and sorts the rest, so each text is drawn
    // once and its place in the picture is stable.
    std::set<std::string> labels;
    for (const KestCore::Recipe& recipe : KestCore::Recipe::catalog()) labels.insert(KestCore::QuickMenu::label(recipe));
    // Proves the catalogue was filled before the loop relies on it.
    for (const char* named : {"PDF 병합", "페이지 추출", "본문 텍스트"}) ASSERT_TRUE(labels.count(named)) << named;

    // Ten tiles a row, with the row count rounded up: 23 labels give (23 + 9) / 10 = 3 rows, a
    // sheet of 540 × 162.
    QImage image = sheet({int(tile) * 10, int(tile) * int((labels.size() + 9) / 10)});
    ASSERT_EQ(image.devicePixelRatio(), 1);
    QPainter painter(&image);
    // The floor of the fitting, 11 × 0.72 = 7.92.
    const QFont least = menuFont(11 * 0.72, QFont::Bold);
    int index = 0, whole = 0;
    for (const std::string& label : labels) {
        SCOPED_TRACE(label);
        const QString text = QString::fromStdString(label);
        const IslandSquareTile::Label fitted = IslandSquareTile::fitLabel(text, width, &image);
        // Worked out apart from fitLabel, so the two can disagree. A label wider than 48 even at
        // the floor is drawn for the picture but not checked.
        const bool canFit = QFontMetricsF(least, &image).horizontalAdvance(text) <= width;
        if (canFit) {
            EXPECT_EQ(fitted.shown.toStdString(), label);
            EXPECT_LE(QFontMetricsF(fitted.font, &image).horizontalAdvance(fitted.shown), width);
            EXPECT_GE(fitted.font.pointSizeF(), least.pointSizeF() - 1e-6);
            ++whole;
        }
        IslandSquareTile drawn;
        drawn.action.recipe.id = "shown-label";
        drawn.action.recipe.name = label;
        drawn.accent = QColor(114, 94, 243);
        // paint takes the tile's centre, hence the halves: index 13 is column 3, row 1, centred at
        // (189, 81).
        drawn.paint(painter, QPointF((index % 10 + 0.5) * tile, (index / 10 + 0.5) * tile));
        ++index;
    }
    painter.end();
    // The checks above run only for labels that can fit; without this count the test would pass if
    // hardly any did.
    EXPECT_GT(whole, 20);
    image.save(QString::fromStdString(KestTest::artefact("one-look", "island-labels-x11.png").string()));
}

TEST(IslandLabelsX11, TheSidebarNameIsThirteenPixelsSevenAfterTheDot) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display of x11-session.sh";
    const QSizeF size = FixedView::brandSize();
    // Leaves a margin of 4 on each side of the brand, which is painted at (4, 4).
    QImage image((size + QSizeF(8, 8)).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        FixedView::paintBrand(painter, {4, 4}, QColor(13, 148, 136), Qt::black);
    }
    image.save(QString::fromStdString(KestTest::artefact("one-look", "sidebar-brand-x11.png").string()));
    // The ink of the name: its left edge after the dot, the height of its capital K.
    int left = image.width(), top = image.height(), bottom = -1;
    // Starts one column past the dot, which spans 4 to 12. Its teal has a grey value near 99,
    // under the threshold of 128, so it would otherwise count as ink of the name.
    for (int x = 4 + 8 + 1; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                // Columns run left to right, so left settles at the first inked one. Only six
                // columns from there count for the height, which keeps later letters out of it.
                if (x < left + 6) top = std::min(top, y), bottom = std::max(bottom, y);
            }
    const QFontMetricsF metrics(menuFont(13, QFont::DemiBold));
    const double bearing = metrics.leftBearing(QLatin1Char('K'));
    // The dot ends at 12; the ink starts 7 later plus the K's own left bearing, the blank space
    // inside the glyph.
    EXPECT_NEAR(left - (4 + 8), 7 + bearing, 1.0) << "spacing after the dot";
    EXPECT_NEAR(bottom - top + 1, metrics.capHeight(), 1.5) << "a 13-pixel em, not 13 points (17.3 pixels)";
}
