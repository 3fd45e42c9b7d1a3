// test-label: menudraw
#include "Kestrand/Menu/Glass/MenuMaterialHost.hpp"

#include <QPainterPath>
#include <QWidget>
#include <gtest/gtest.h>

using namespace Kestrand::MenuGlass;

namespace {

// The host is a template over its surface type, so a bare widget with the surface mixin is enough
// to exercise it.
class Surface final : public QWidget, public MenuGlassSurface {};

QPainterPath disc(double radius) {
    QPainterPath path;
    path.addEllipse(QPointF(0, 0), radius, radius);
    return path;
}

} // namespace

TEST(MenuMaterialHost, TakesTheSurfacesPlaceAndKeepsItFilled) {
    // No smart pointer here: the host becomes the surface's parent, as checked below, and a Qt
    // parent deletes its children.
    auto* surface = new Surface;
    // Set before the host exists, because the host has to take over this rectangle while the
    // surface moves to 0,0 inside it.
    surface->setGeometry(30, 40, 300, 200);
    MenuMaterialHost<Surface> host(surface);
    EXPECT_EQ(host.surface(), surface);
    EXPECT_EQ(host.geometry(), QRect(30, 40, 300, 200));
    EXPECT_EQ(surface->parentWidget(), &host);
    EXPECT_EQ(surface->geometry(), QRect(0, 0, 300, 200));
    // No glass on this platform: the surface goes on painting its own panes.
    EXPECT_FALSE(surface->presentGlass);
    // The surface is the one child, so the host has added no widget or layer of its own.
    EXPECT_EQ(host.children().size(), 1);
    // A hidden widget hears of its new size when it shows.
    host.resize(420, 260);
    host.show();
    EXPECT_EQ(surface->geometry(), QRect(0, 0, 420, 260));
    host.resize(100, 80);
    EXPECT_EQ(surface->geometry(), QRect(0, 0, 100, 80));
}

TEST(MenuGlassPiece, EqualByContent) {
    KestCore::MenuKit::MenuPaneStyle style;
    const MenuGlassPiece piece{disc(20), 0.5, style};
    struct Case {
        MenuGlassPiece other;
        bool equal;
    };
    KestCore::MenuKit::MenuPaneStyle outlined = style;
    // Differs from style in the outline alone, so the last case shows that equality looks inside
    // the pane style and not just at whether there is one.
    outlined.outline = KestCore::MenuKit::menuWhite;
    const Case cases[] = {
        {{disc(20), 0.5, style}, true}, // a path built anew
        {{disc(21), 0.5, style}, false},
        {{disc(20), 0.6, style}, false},
        {{disc(20), 0.5, std::nullopt}, false},
        {{disc(20), 0.5, outlined}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(piece == c.other, c.equal);
}
