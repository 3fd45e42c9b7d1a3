// test-label: fixed-start-x11
// A symbol icon draws its pictures only when first asked for them; asked at any size, mode or
// ratio, it answers with what the six pictures drawn at once would give.
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace Kestrand;

namespace {

// The icon as it was made before: every size drawn at once.
QIcon drawnAtOnce(char32_t glyph, const QColor& tint) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(SymbolIcons::draw(glyph, tint, size));
    return icon;
}

QImage painted(const QIcon& icon, QSize canvas, qreal ratio, QIcon::Mode mode) {
    QImage image(canvas * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(0, 0), canvas), Qt::AlignCenter, mode);
    return image;
}

} // namespace

TEST(SymbolIconDeferred, AnswersAsTheSixPicturesDrawnAtOnce) {
    ASSERT_FALSE(SymbolIcons::fontFamily().isEmpty()) << "the icon font did not load";
    const char32_t glyph = IconTable::glyph("circle.circle");
    const QColor tint(0x3a, 0x3a, 0x3c);
    struct Case {
        QSize size;
        QIcon::Mode mode;
        qreal ratio;
    };
    const Case cases[] = {
        {{16, 16}, QIcon::Normal, 1},   {{22, 22}, QIcon::Normal, 1},   {{28, 28}, QIcon::Normal, 1},
        {{20, 14}, QIcon::Normal, 1},   {{100, 100}, QIcon::Normal, 1}, {{16, 16}, QIcon::Disabled, 1},
        {{24, 24}, QIcon::Active, 1},   {{24, 24}, QIcon::Selected, 1}, {{16, 16}, QIcon::Normal, 2},
        {{22, 22}, QIcon::Disabled, 1.5},
    };
    for (const Case& c : cases) {
        // Fresh icons each time, so that the first question each is asked is this one.
        const QIcon late = SymbolIcons::icon(glyph, tint);
        const QIcon once = drawnAtOnce(glyph, tint);
        EXPECT_FALSE(late.isNull());
        EXPECT_EQ(late.actualSize(c.size, c.mode), once.actualSize(c.size, c.mode)) << c.size.width();
        const QPixmap latePixmap = late.pixmap(c.size, c.ratio, c.mode);
        const QPixmap oncePixmap = once.pixmap(c.size, c.ratio, c.mode);
        EXPECT_EQ(latePixmap.size(), oncePixmap.size()) << c.size.width() << " at " << c.ratio;
        EXPECT_EQ(latePixmap.devicePixelRatio(), oncePixmap.devicePixelRatio());
        EXPECT_EQ(latePixmap.toImage(), oncePixmap.toImage()) << c.size.width() << " at " << c.ratio;
        EXPECT_EQ(painted(SymbolIcons::icon(glyph, tint), c.size, c.ratio, c.mode), painted(once, c.size, c.ratio, c.mode))
            << c.size.width() << " at " << c.ratio;
    }
    EXPECT_EQ(SymbolIcons::icon(glyph, tint).availableSizes(), drawnAtOnce(glyph, tint).availableSizes());
    // A copy shares the pictures, drawn or not.
    const QIcon late = SymbolIcons::icon(glyph, tint);
    QIcon copy = late;
    copy.detach();
    EXPECT_EQ(copy.pixmap(32).toImage(), drawnAtOnce(glyph, tint).pixmap(32).toImage());
    EXPECT_EQ(late.pixmap(32).toImage(), copy.pixmap(32).toImage());
}
