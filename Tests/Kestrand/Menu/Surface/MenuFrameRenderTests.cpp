// test-label: menuframe
// Whole frames of the cursor menu drawn offscreen: what a glass host is handed of each pass,
// the time both passes of a frame share, and pictures of the ring and every tile layout in
// the states a user sees (hover, an open group, a disabled tile, the drag hub, the progress
// ring, a flip), saved under build/test-artefacts/menuframe/ to be looked at.
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"
#include "Kestrand/Menu/Surface/MenuFrameDrawing.hpp"
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Support/StillMenuHost.hpp"
#include "Support/TestSupport.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using namespace Kestrand::MenuDrawing;
using State = MenuSurfaceState;
using Mode = State::Mode;
using Kestrand::MenuGlass::MenuGlassPiece;

constexpr int side = 520;

using FixedHost = KestTest::StillMenuHost;

std::filesystem::path artefacts() {
    return KestTest::artefact("menuframe", "");
}

// A menu of one sample at a fixed view size, on a clock the test moves.
struct Rig {
    double now = 100;
    FixedHost host{{side, side}, true};
    std::unique_ptr<State> state;

    explicit Rig(CursorLayout layout, Mode mode = Mode::click, bool dark = true,
                 const MenuSamples::Sample& sample = MenuSamples::image(), MenuLook look = {})
        : host({side, side}, dark) {
        state = std::make_unique<State>(layout, sample.faces, std::move(look), sample.summary, mode,
                                        std::make_shared<Kestrand::MenuFontMeasurer>(), &host);
        state->clock = [this] { return now; };
    }

    const MenuArrangement& arrangement() const { return *state->scene().arrangement; }
    QPointF viewAt(Point model) const {
        const Point p = state->toView(model);
        return {p.x, p.y};
    }

    // Frames at 120 a second until the springs rest.
    void settle(double seconds = 0.6) {
        for (double t = 0; t < seconds; t += 1.0 / 120) {
            now += 1.0 / 120;
            state->tick();
        }
    }
    void hoverItem(int i) {
        state->mouseMoved(state->toView(arrangement().items()[static_cast<size_t>(i)].anchor));
        settle();
    }

    std::vector<MenuGlassPiece> collect() {
        std::vector<MenuGlassPiece> got;
        FrameSettings settings;
        settings.presentGlass = [&](const std::vector<MenuGlassPiece>& pieces) { got = pieces; };
        collectGlass(*state, settings);
        return got;
    }

    QImage draw(double dpr = 1, const FrameSettings& settings = {}) {
        QImage image(int(side * dpr), int(side * dpr), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        // A mid grey desk behind the menu, so that shadows and light rims both show.
        image.fill(QColor(120, 124, 130));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawFrame(painter, *state, settings);
        return image;
    }
};

void save(const QImage& image, const std::string& name) {
    EXPECT_TRUE(image.save(QString::fromStdString((artefacts() / (name + ".png")).string())));
}

QColor pixel(const QImage& image, QPointF at) {
    const double dpr = image.devicePixelRatio();
    return image.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
}

// How far a colour is from grey: 0 for greys, up to 255.
int chroma(const QColor& c) {
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
}

// The mean chroma of the pixels inside an entry's outline: labels are grey, an accent fill is not.
double meanChroma(const QImage& image, const Rig& rig, const MenuShape& shape) {
    // The outline in view pixels, filled into a mask of the picture's size.
    const Point origin = rig.state->origin();
    const double fit = rig.state->fit(), dpr = image.devicePixelRatio();
    const QTransform toPixels = QTransform::fromScale(fit, fit) * QTransform::fromTranslate(origin.x, origin.y) *
                                QTransform::fromScale(dpr, dpr);
    QImage mask(image.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.fillPath(toPixels.map(toQPainterPath(shape.path)), Qt::black);
    }
    double sum = 0;
    int n = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            if (mask.pixelColor(x, y).alpha() < 255) continue;
            sum += chroma(image.pixelColor(x, y));
            ++n;
        }
    return n ? sum / n : 0;
}

QRectF unitedBounds(const std::vector<MenuGlassPiece>& pieces) {
    QRectF all;
    for (const MenuGlassPiece& piece : pieces) all |= piece.path.boundingRect();
    return all;
}

class Compositor : public testing::Test {
protected:
    // The shadows show only where a compositor blends the window with the desk.
    void SetUp() override {
        Kestrand::PaneDrawing::setCompositorProbe([] { return true; });
    }
    void TearDown() override { Kestrand::PaneDrawing::setCompositorProbe(nullptr); }
};

using MenuGlassSeam = Compositor;
using MenuFramePictures = Compositor;

TEST_F(MenuGlassSeam, OnePiecePerPaneAndTheHub) {
    Rig rig(CursorLayout::radial);
    const auto pieces = rig.collect();
    // One per slice of the png sample's front face, and the hub.
    ASSERT_EQ(pieces.size(), rig.arrangement().items().size() + 1);
    for (const MenuGlassPiece& piece : pieces) {
        EXPECT_FALSE(piece.path.boundingRect().isEmpty());
        EXPECT_NEAR(piece.opacity, 1, 1e-9);
        EXPECT_EQ(piece.style->unit, rig.state->fit());
    }
    // In view coordinates: the hub's piece sits on the view's centre.
    const QRectF hub = pieces.back().path.boundingRect();
    const QPointF centre = rig.viewAt({0, 0});
    EXPECT_NEAR(hub.center().x(), centre.x(), 0.01);
    EXPECT_NEAR(hub.center().y(), centre.y(), 0.01);
    EXPECT_NEAR(hub.width(), 2 * (rig.arrangement().hubRadius() - 5) * rig.state->fit(), 0.01);
    // The gathering pass paints nothing and keeps its time for the drawing pass.
    EXPECT_EQ(rig.state->frameTime, rig.now);
}

TEST_F(MenuGlassSeam, ClosingFadesThePanesButStillHandsThemOver) {
    struct Case {
        double since, opacity;
    };
    for (const Case c : {Case{0, 1}, Case{0.09, 0.5}, Case{0.18, 0}, Case{3, 0}}) {
        SCOPED_TRACE(c.since);
        Rig rig(CursorLayout::grid);
        rig.state->closingSince = rig.now - c.since;
        const auto pieces = rig.collect();
        ASSERT_EQ(pieces.size(), rig.arrangement().items().size() + 1);
        for (const MenuGlassPiece& piece : pieces) EXPECT_NEAR(piece.opacity, c.opacity, 1e-9);
    }
}

TEST_F(MenuGlassSeam, CollapseShrinksTheFacesTowardTheRing) {
    for (const CursorLayout layout : {CursorLayout::radial, CursorLayout::dock}) {
        SCOPED_TRACE(KestCore::rawValue(layout));
        Rig rig(layout);
        const auto before = rig.collect();
        const QRectF whole = unitedBounds({before.begin(), before.end() - 1});
        rig.state->beginProgress(MenuHit::itemAt(1));
        const QPointF centre = rig.viewAt(rig.state->progress->center);
        // Half way through the collapse (its easing is symmetric).
        rig.now += rig.state->progress->timeline.collapse / 2;
        auto pieces = rig.collect();
        // No hub, gone once a third of the collapse is over; the ring's disc comes last.
        ASSERT_EQ(pieces.size(), rig.arrangement().items().size() + 1);
        const QPointF disc = pieces.back().path.boundingRect().center();
        EXPECT_NEAR(disc.x(), centre.x(), 0.01);
        EXPECT_NEAR(disc.y(), centre.y(), 0.01);
        pieces.pop_back();
        const QRectF shrunk = unitedBounds(pieces);
        EXPECT_NEAR(shrunk.width(), 0.575 * whole.width(), 0.05);
        EXPECT_NEAR(shrunk.height(), 0.575 * whole.height(), 0.05);
        EXPECT_NEAR(shrunk.left() - centre.x(), 0.575 * (whole.left() - centre.x()), 0.05);
        EXPECT_NEAR(shrunk.top() - centre.y(), 0.575 * (whole.top() - centre.y()), 0.05);
        for (const MenuGlassPiece& piece : pieces) EXPECT_NEAR(piece.opacity, 0.75, 1e-9);

        // Collapsed: only the ring is left.
        rig.now += rig.state->progress->timeline.collapse;
        EXPECT_EQ(rig.collect().size(), 1u);
    }
}

TEST_F(MenuGlassSeam, FlipFoldsTheSliceUnderThePointerFirst) {
    Rig rig(CursorLayout::radial, Mode::click);
    const auto& items = rig.arrangement().items();
    rig.state->mouseMoved(rig.state->toView(items[0].anchor));
    const QRectF first = rig.collect()[0].path.boundingRect();
    rig.state->flip();
    ASSERT_TRUE(rig.state->flipState().has_value());
    const int count = int(rig.state->flipState()->old.arrangement->items().size());

    // 0.09 s in: the old face's slice 0 has folded away, its far side still shows, the
    // new face has not begun.
    rig.now += 0.09;
    auto pieces = rig.collect();
    // All of the old face's slices but the first, and the hub.
    EXPECT_EQ(int(pieces.size()), count - 1 + 1);
    for (const MenuGlassPiece& piece : pieces) EXPECT_FALSE(piece.path.boundingRect() == first);
    // By the end the new face shows in full, and only it.
    rig.now += 0.16;
    pieces = rig.collect();
    EXPECT_EQ(pieces.size(), rig.arrangement().items().size() + 1);
}

TEST_F(MenuGlassSeam, DrawingPassKeepsTheGatheringTimeOnlyWhenFresh) {
    struct Case {
        double later;
        bool fresh;
    };
    for (const Case c : {Case{0.05, true}, Case{0.2, false}}) {
        SCOPED_TRACE(c.later);
        Rig rig(CursorLayout::radial);
        rig.state->closingSince = rig.now;
        std::vector<MenuGlassPiece> got;
        FrameSettings settings;
        settings.presentGlass = [&](const std::vector<MenuGlassPiece>& pieces) { got = pieces; };
        collectGlass(*rig.state, settings);
        rig.now += c.later;
        rig.draw(1, settings);
        ASSERT_FALSE(got.empty());
        // The closing fade tells which instant the drawing pass drew.
        EXPECT_NEAR(got.front().opacity, c.fresh ? 1 : 0, 1e-9);
        EXPECT_FALSE(rig.state->frameTime.has_value());
    }
}

TEST_F(MenuGlassSeam, HubLiftsUnderThePointerAndChildrenCastLess) {
    Rig rig(CursorLayout::radial, Mode::drag);
    auto hub = rig.collect().back();
    ASSERT_TRUE(hub.style.has_value());
    EXPECT_EQ(hub.style->lift, 0);
    EXPECT_EQ(hub.style->emphasis, 0);
    EXPECT_NEAR(hub.style->shadow, 0.8 * rig.state->material.shadow, 1e-12);
    rig.state->dragMoved(rig.state->toView({0, 0}));
    ASSERT_EQ(rig.state->hit(), MenuHit::hole());
    hub = rig.collect().back();
    EXPECT_EQ(hub.style->lift, 1);
    EXPECT_EQ(hub.style->emphasis, 0.35);

    // An open group's children follow the items, their shadows at 0.8 of an item's.
    Rig click(CursorLayout::grid, Mode::click);
    const auto& slices = click.state->scene().slices;
    size_t group = 0;
    while (group < slices.size() && !slices[group].children) ++group;
    ASSERT_LT(group, slices.size());
    click.hoverItem(int(group));
    const size_t items = click.arrangement().items().size(), children = click.arrangement().children().size();
    ASSERT_GT(children, 0u);
    const auto pieces = click.collect();
    ASSERT_EQ(pieces.size(), items + children + 1);
    const double itemShadow = pieces[0].style->shadow;
    for (size_t j = 0; j < children; ++j) EXPECT_NEAR(pieces[items + j].style->shadow, 0.8 * itemShadow, 1e-12);
}

TEST_F(MenuGlassSeam, HostedPanesAreNotPainted) {
    Rig rig(CursorLayout::dock);
    FrameSettings settings;
    settings.presentGlass = [](const std::vector<MenuGlassPiece>&) {};
    const QImage hosted = rig.draw(1, settings);
    const QImage painted = rig.draw();
    save(hosted, "dock-hosted");
    // Between two tiles' labels: the desk shows through where the host would draw its glass.
    const auto& items = rig.arrangement().items();
    const QRectF frame = items[0].frame().isNull() ? QRectF()
                                                   : QRectF(items[0].frame().minX(), items[0].frame().minY(),
                                                            items[0].frame().width(), items[0].frame().height());
    const QPointF corner = rig.viewAt({frame.left() + 6, frame.bottom() - 6});
    EXPECT_EQ(pixel(hosted, corner), QColor(120, 124, 130));
    EXPECT_NE(pixel(painted, corner), QColor(120, 124, 130));
}

struct Picture {
    std::string name;
    CursorLayout layout;
};

const Picture layouts[] = {
    {"radial", CursorLayout::radial},       {"fan", CursorLayout::fan},     {"dock", CursorLayout::dock},
    {"honeycomb", CursorLayout::honeycomb}, {"grid", CursorLayout::grid},   {"wings", CursorLayout::wings},
    {"stack", CursorLayout::stack},         {"cross", CursorLayout::cross},
};

TEST_F(MenuFramePictures, HoveredEntryTakesTheAccentAndPops) {
    for (const Picture& p : layouts) {
        for (const bool dark : {true, false}) {
            SCOPED_TRACE(p.name + (dark ? " dark" : " light"));
            Rig rig(p.layout, Mode::click, dark);
            const auto& items = rig.arrangement().items();
            ASSERT_GE(items.size(), 3u);
            rig.hoverItem(0);
            ASSERT_EQ(rig.state->hit(), MenuHit::itemAt(0));
            const QImage image = rig.draw();
            save(image, p.name + (dark ? "-hover-dark" : "-hover-light"));
            EXPECT_GT(meanChroma(image, rig, items[0]), 60);
            EXPECT_LT(meanChroma(image, rig, items[2]), 30);
            // Popped: grown about its anchor and pushed outward, as the glass host is told.
            const MenuShape& s = items[0];
            const QRectF rest(s.frame().minX(), s.frame().minY(), s.frame().width(), s.frame().height());
            const QRectF shown = rig.collect()[0].path.boundingRect();
            const double fit = rig.state->fit(),
                         growth = p.layout == CursorLayout::radial || p.layout == CursorLayout::fan ? 1.03 : 1.045;
            EXPECT_NEAR(shown.width(), growth * rest.width() * fit, 0.05);
            const QPointF moved = shown.center() - rig.viewAt({rest.center().x(), rest.center().y()});
            const double along = moved.x() * s.outward.dx + moved.y() * s.outward.dy;
            if (s.outward.length() > 0.5) {
                EXPECT_GT(along, 0.5 * rig.state->ringMetrics().popOut * fit);
            }
        }
    }
}

TEST_F(MenuFramePictures, OpenGroupShowsItsChildrenOverATray) {
    for (const Picture& p : layouts) {
        SCOPED_TRACE(p.name);
        Rig rig(p.layout, Mode::click);
        const auto& slices = rig.state->scene().slices;
        int group = -1;
        for (size_t i = 0; i < slices.size(); ++i)
            if (slices[i].children && !slices[i].children->empty()) group = int(i);
        ASSERT_GE(group, 0);
        // Let the dwell open the group, then move onto its first child.
        rig.state->mouseMoved(rig.state->toView(rig.arrangement().items()[size_t(group)].anchor));
        rig.settle();
        ASSERT_EQ(rig.arrangement().openGroup(), group);
        ASSERT_FALSE(rig.arrangement().children().empty());
        const Point child = rig.arrangement().children()[0].anchor;
        const QImage image = rig.draw();
        save(image, p.name + "-group");
        // The children are drawn: their panes differ from the desk.
        EXPECT_NE(pixel(image, rig.viewAt(child)), QColor(120, 124, 130));
    }
}

TEST_F(MenuFramePictures, DisabledTileCarriesItsBadge) {
    const MenuSamples::Sample& sample = MenuSamples::image();
    int disabled = -1;
    for (size_t i = 0; i < sample.faces.front.size(); ++i)
        if (!sample.faces.front[i].enabled) disabled = int(i);
    ASSERT_GE(disabled, 0) << "the image sample has a disabled entry";
    for (const CursorLayout layout : {CursorLayout::grid, CursorLayout::radial}) {
        Rig rig(layout, Mode::click, true, sample);
        save(rig.draw(), std::string(layout == CursorLayout::grid ? "grid" : "radial") + "-disabled");
    }
}

TEST_F(MenuFramePictures, DragHubAndProgressRing) {
    Rig drag(CursorLayout::radial, Mode::drag);
    drag.state->dragMoved(drag.state->toView({0, 0}));
    ASSERT_EQ(drag.state->hit(), MenuHit::hole());
    const QImage hub = drag.draw();
    save(hub, "radial-drag-hub");
    // The hub is lifted over the hole: lighter than the desk at its centre.
    EXPECT_NE(pixel(hub, drag.viewAt({0, 0})), QColor(120, 124, 130));

    // Half way through the collapse: the faces shrunk toward the ring, the hub gone.
    Rig collapsing(CursorLayout::radial, Mode::click);
    collapsing.state->beginProgress(MenuHit::itemAt(0));
    collapsing.now += collapsing.state->progress->timeline.collapse / 2;
    const QImage shrunk = collapsing.draw();
    save(shrunk, "radial-collapse-half");
    const Point rim = MenuAngle::point(0, 0.98 * collapsing.state->ringMetrics().outerRadius);
    EXPECT_EQ(pixel(shrunk, collapsing.viewAt(rim)), QColor(120, 124, 130));

    for (const double fraction : {0.0, 0.5}) {
        Rig rig(CursorLayout::radial, Mode::click);
        rig.state->beginProgress(MenuHit::itemAt(0));
        rig.settle(0.5);
        rig.state->setProgress(fraction);
        rig.settle(1.0);
        const QImage image = rig.draw();
        save(image, fraction == 0 ? "radial-progress-0" : "radial-progress-50");
        // Only the ring is left: the slices' places show the desk again.
        const Point far = rig.arrangement().items()[0].anchor;
        EXPECT_EQ(pixel(image, rig.viewAt(far)), QColor(120, 124, 130));
    }
}

TEST_F(MenuFramePictures, FlipStaggeredFromThePointer) {
    for (const CursorLayout layout : {CursorLayout::radial, CursorLayout::grid}) {
        Rig rig(layout, Mode::click);
        rig.state->mouseMoved(rig.state->toView(rig.arrangement().items()[0].anchor));
        rig.state->flip();
        ASSERT_TRUE(rig.state->flipState().has_value());
        for (const double at : {0.06, 0.12}) {
            rig.now += 0.06;
            save(rig.draw(), std::string(layout == CursorLayout::grid ? "grid" : "radial") + "-flip-" +
                                 std::to_string(int(at * 100)));
        }
    }
}

TEST_F(MenuFramePictures, ViewPaintsThroughTheFrame) {
    Kestrand::MenuSurfaceView view(CursorLayout::radial, MenuSamples::image().faces, MenuLook{},
                                   MenuSamples::image().summary, Mode::preview);
    view.resize(side, side);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(120, 124, 130));
    view.render(&image);
    save(image, "view-radial");
    // The hub's pane is painted at the centre (the outline drawing would leave it hollow).
    EXPECT_NE(image.pixelColor(side / 2, side / 2), QColor(120, 124, 130));
}

TEST_F(MenuFramePictures, OddMenusDrawWithoutFault) {
    MenuSlice lone;
    lone.id = "lone";
    lone.label = "하나";
    struct Case {
        const char* what;
        MenuFaces faces;
        Size view;
    };
    const Case cases[] = {
        {"empty face", MenuFaces{}, {side, side}},
        {"one slice", MenuFaces{{lone}, {}}, {side, side}},
        {"no room", MenuSamples::image().faces, {0, 0}},
        {"a sliver", MenuSamples::image().faces, {3, 900}},
    };
    for (const Case& c : cases) {
        for (const Picture& p : layouts) {
            SCOPED_TRACE(std::string(c.what) + " " + p.name);
            FixedHost host(c.view, true);
            State state(p.layout, c.faces, MenuLook{}, "파일 1개", Mode::click,
                        std::make_shared<Kestrand::MenuFontMeasurer>(), &host);
            double now = 5;
            state.clock = [&] { return now; };
            state.beginAppear();
            state.mouseMoved({1, 1});
            QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            std::vector<MenuGlassPiece> got;
            FrameSettings settings;
            settings.presentGlass = [&](const std::vector<MenuGlassPiece>& pieces) { got = pieces; };
            collectGlass(state, settings);
            QPainter painter(&image);
            drawFrame(painter, state, settings);
            drawFrame(painter, state, {});
            for (const MenuGlassPiece& piece : got) {
                EXPECT_TRUE(std::isfinite(piece.opacity));
                EXPECT_FALSE(piece.path.boundingRect().isEmpty());
            }
        }
    }
}

} // namespace
