// test-label: interfacepage
// Still sketches of the menu layouts, drawn offscreen and saved under
// build/test-artefacts/interfacepage/ to be looked at.
#include "Kestrand/Settings/MenuSketch.hpp"
#include "Support/TestSupport.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::MenuKit::CursorLayout;

namespace {

const QColor red(255, 0, 0);

// The image starts fully transparent, so a pixel with some alpha was painted by the sketch. The
// painter is ended before the image is saved and returned. The name becomes part of the file name,
// so two renders with one name would overwrite each other.
QImage render(const MenuSketch& sketch, const std::string& name, QSize size = {320, 240}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    sketch.paint(painter, QSizeF(size), Qt::black);
    painter.end();
    image.save(QString::fromStdString(KestTest::artefact("interfacepage", "sketch-" + name + ".png").string()));
    return image;
}

// The box of the pixels that `keep` admits, empty when none.
QRect boxOf(const QImage& image, const std::function<bool(QColor)>& keep) {
    // A null rectangle united with a pixel's box gives that box, so the first hit sets it and
    // later ones stretch it. Pixels (2,3) and (5,4) give a box 4 wide and 2 high.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (keep(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}
// Counts the faint, smoothed edges too, which suits measuring the full extent of a drawing.
bool drawn(QColor c) { return c.alpha() > 0; }
// Admits strong red even when partly transparent, and leaves out black, greys and edges with an
// alpha of 100 or less.
bool tinted(QColor c) { return c.alpha() > 100 && c.red() > 150 && c.green() < 90 && c.blue() < 90; }

} // namespace

TEST(MenuSketch, RegionTextsWrapAndEndWithTheWholeList) {
    // The texts are what the full count would give; a layout that draws fewer is compared with a
    // shortened form of them.
    struct Case {
        CursorLayout style;
        std::optional<int> count;
        QStringList labels;
        QStringList texts;
    };
    const QStringList defaults = MenuSketch{}.labels;
    // With 14 regions the twelve default names run out, so the 13th is JPG again and the 14th is
    // the whole-list entry. Without labels a built-in set stands in, and a count of zero or below
    // gives no texts.
    const Case cases[] = {
        {CursorLayout::cross, std::nullopt, defaults, {"JPG", "WEBP", "PDF", "전체 작업"}},
        {CursorLayout::grid,
         14,
         defaults,
         {"JPG", "WEBP", "PDF", "ZIP", "SVG", "AVIF", "크기 변경", "OCR", "TIFF", "HEIC", "흑백", "회전", "JPG",
          "전체 작업"}},
        {CursorLayout::cross, std::nullopt, {}, {"크기 변경", "OCR", "TIFF", "전체 작업"}},
        {CursorLayout::radial, 0, defaults, {}},
        {CursorLayout::radial, -3, defaults, {}},
    };
    for (const Case& c : cases) {
        MenuSketch sketch;
        sketch.style = c.style;
        sketch.count = c.count;
        sketch.labels = c.labels;
        const QStringList texts = sketch.regionTexts();
        // A layout draws at most its own maximum: compare as far as it draws.
        ASSERT_LE(texts.size(), c.texts.size());
        if (c.texts.size() == texts.size()) EXPECT_EQ(texts, c.texts) << int(c.style);
        else {
            // A shortened list still ends with the whole-list entry and loses names before it: 8
            // regions would mean the first 7 names and then that entry.
            EXPECT_EQ(texts.back(), "전체 작업");
            EXPECT_EQ(texts.mid(0, texts.size() - 1), c.texts.mid(0, texts.size() - 1));
        }
    }
}

TEST(MenuSketch, OnlyTheSecondRegionIsTinted) {
    MenuSketch sketch;
    sketch.style = CursorLayout::cross;
    sketch.tint = red;
    const QImage image = render(sketch, "cross");
    // One box spans the tinted pixels, so a tint on two opposite regions would stretch it across
    // the centre and fail below.
    const QRect tint = boxOf(image, tinted);
    ASSERT_FALSE(tint.isEmpty()) << "no region is tinted";
    // The cross's second region is off the centre; the tinted box stays on one side of it.
    const QPoint centre(image.width() / 2, image.height() / 2);
    EXPECT_FALSE(tint.contains(centre)) << "the hub or several regions took the tint";
    // A quarter of the 320 by 240 frame is 19200 pixels, an upper bound for one region's box.
    EXPECT_LT(tint.width() * tint.height(), image.width() * image.height() / 4);

    // With a count of 1 there is no second region to carry the tint.
    MenuSketch single = sketch;
    single.count = 1;
    EXPECT_TRUE(boxOf(render(single, "single"), tinted).isEmpty()) << "a lone region is grey";
}

TEST(MenuSketch, NoRegionsLeavesTheHubAlone) {
    MenuSketch sketch;
    sketch.tint = red;
    sketch.count = 0;
    const QImage image = render(sketch, "hub-only");
    const QRect box = boxOf(image, drawn);
    ASSERT_FALSE(box.isEmpty());
    // Only the hub's circle is drawn (blown up to the frame), no grey region anywhere.
    EXPECT_NEAR(box.width(), box.height(), 2);
    // The probe looks for nearly opaque pixels with red from 37 to 59 and blue from 53 to 75.
    EXPECT_TRUE(boxOf(image, [](QColor c) {
                    return c.alpha() > 200 && std::abs(c.red() - 48) < 12 && std::abs(c.blue() - 64) < 12;
                }).isEmpty());
    // The same sketch with its count unset must satisfy the probe; otherwise the empty result
    // above would prove nothing.
    MenuSketch full = sketch;
    full.count.reset();
    EXPECT_FALSE(
        boxOf(render(full, "radial"),
              [](QColor c) { return c.alpha() > 200 && std::abs(c.red() - 48) < 12 && std::abs(c.blue() - 64) < 12; })
            .isEmpty())
        << "the grey probe sees no regions at all";
}

TEST(MenuSketch, ScaleShrinksButNeverGrowsAndStaysCentred) {
    MenuSketch sketch;
    sketch.style = CursorLayout::dock;
    sketch.tint = red;
    const QImage one = render(sketch, "scale-1");
    sketch.scale = 2;
    // Compared pixel by pixel: a scale of 2 must give the very image that a scale of 1 gives.
    EXPECT_EQ(render(sketch, "scale-2"), one);
    sketch.scale = 0.5;
    const QImage half = render(sketch, "scale-half");
    // The halves are compared with a few pixels of slack for rounding and smoothed edges: a box
    // 200 wide may shrink to between 96 and 104, with its centre moving by at most 2.
    const QRect a = boxOf(one, drawn), b = boxOf(half, drawn);
    EXPECT_NEAR(b.width(), a.width() / 2.0, 4);
    EXPECT_NEAR(b.height(), a.height() / 2.0, 4);
    EXPECT_NEAR(b.center().x(), a.center().x(), 2);
    EXPECT_NEAR(b.center().y(), a.center().y(), 2);
}
