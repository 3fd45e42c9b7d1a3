// test-label: menukit
// The Qt adapter against the core's own outline, and the render tool end to end; the
// tool's pictures stay under build/test-artefacts/menukit/ to be looked at.
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"
#include "MenuRenderRun.hpp"

#include <QImage>
#include <QTransform>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

using namespace KestCore;
using namespace KestCore::MenuKit;
using Kestrand::MenuDrawing::toQPainterPath;
namespace fs = std::filesystem;

namespace {

constexpr double pi = std::numbers::pi;

// Projects p onto the line through a and b and clamps to the segment's ends. With a (0, 0), b (10,
// 0) and p (13, 4), t is 1.3, clamped to 1, and the distance to (10, 0) is 5. A segment of no
// length takes t = 0, which avoids the division and measures to a.
double distanceToSegment(Point p, Point a, Point b) {
    Vector ab = b - a;
    double len2 = ab.dx * ab.dx + ab.dy * ab.dy;
    double t = len2 > 0 ? std::clamp(((p.x - a.x) * ab.dx + (p.y - a.y) * ab.dy) / len2, 0.0, 1.0) : 0;
    return (p - (a + ab * t)).length();
}

// The modulo joins the last point to the first, so each polygon counts as closed. With no polygons
// the result is infinite, which fails any limit it is held against.
double distanceToOutline(Point p, const std::vector<std::vector<Point>>& polys) {
    double best = INFINITY;
    for (const auto& poly : polys)
        for (size_t i = 0; i < poly.size(); ++i)
            best = std::min(best, distanceToSegment(p, poly[i], poly[(i + 1) % poly.size()]));
    return best;
}

// Qt's outline as points of menu space, flattened finely (64 × magnified) so that only the
// adapter's own difference shows.
std::vector<std::vector<Point>> qtOutline(const Path& path) {
    std::vector<std::vector<Point>> polys;
    // Subpaths stay separate polygons, so their number can be compared with the core's.
    for (const QPolygonF& poly : toQPainterPath(path).toSubpathPolygons(QTransform::fromScale(64, 64))) {
        polys.emplace_back();
        for (const QPointF& q : poly) polys.back().push_back({q.x() / 64, q.y() / 64});
    }
    return polys;
}

// Measures one way only, from the points of `from` to the edges of `to`. A part that `to` has and
// `from` lacks goes unnoticed, so callers ask in both directions.
double worstGap(const std::vector<std::vector<Point>>& from, const std::vector<std::vector<Point>>& to) {
    double worst = 0;
    for (const auto& poly : from)
        for (Point p : poly) worst = std::max(worst, distanceToOutline(p, to));
    return worst;
}

// The tool itself is KEST_MENUKIT_RENDER, run through the shared helpers.
using MenuRenderRun::artefact;
using MenuRenderRun::isFill;
using MenuRenderRun::pixelAt;
using MenuRenderRun::render;

} // namespace

TEST(MenuDrawingAdapter, QtOutlineMatchesTheCorePath) {
    struct Case {
        const char* name;
        Path path;
    };
    // After close() the current point is back at (0, 0), so the second triangle is (0, 0), (-40,
    // 0), (-40, -40). An adapter that went on from (40, 40) would draw another shape.
    Path reopened;
    reopened.moveTo({0, 0});
    reopened.lineTo({40, 0});
    reopened.lineTo({40, 40});
    reopened.close();
    reopened.lineTo({-40, 0}); // a new subpath from (0, 0)
    reopened.lineTo({-40, -40});
    reopened.close();
    RingArrangement ring = RingArrangement::byCount(8, RingMetrics{}, RingArrangement::Sweep::full, 0, 6);
    const Case cases[] = {
        {"rounded wedge", MenuPaths::wedge(54, 150, 0, 0.785, 3, 10)},
        {"wedge across zero", MenuPaths::wedge(54, 150, -0.4, 0.8, 3, 10)},
        {"sharp wedge", MenuPaths::wedge(54, 150, 2, 1, 3, 0)},
        {"annulus", MenuPaths::wedge(54, 150, 0, 2 * pi, 3, 10)},
        {"outer child", ring.children().back().path},
        {"hexagon", MenuPaths::hexagon({20, 30}, 40, 6)},
        {"card", MenuPaths::card(Rect(-50, -10, 100, 20), 30)},
        {"circle", MenuPaths::circle(30, {5, 5})},
        {"reopened after close", reopened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto core = c.path.flattened(0.01);
        auto qt = qtOutline(c.path);
        ASSERT_EQ(qt.size(), core.size());
        // The limit leaves room for the 0.01 the core outline may lose by flattening, in the units
        // of menu space.
        EXPECT_LE(worstGap(qt, core), 0.05);
        EXPECT_LE(worstGap(core, qt), 0.05);
        EXPECT_EQ(toQPainterPath(c.path).fillRule(), Qt::WindingFill);

        // Holes and fill agree wherever a point is clear of the outline.
        QPainterPath drawn = toQPainterPath(c.path);
        // A negative inset grows the box by 5 on each side, so points outside the shape are
        // sampled too.
        Rect box = c.path.boundingBox().inset(-5, -5);
        int checked = 0;
        for (double y = box.minY(); y < box.maxY(); y += 3.7) {
            for (double x = box.minX(); x < box.maxX(); x += 3.7) {
                Point p{x, y};
                // So close to the edge the two flattened curves may rightly disagree. The 0.1
                // skipped here is twice the gap allowed above.
                if (distanceToOutline(p, core) < 0.1) continue;
                ++checked;
                ASSERT_EQ(drawn.contains(QPointF(x, y)), c.path.contains(p)) << x << "," << y;
            }
        }
        // Guards against a grid that tested next to nothing. A box of 110 by 30, for instance,
        // gives 30 columns and 9 rows, 270 points before the skipping.
        EXPECT_GT(checked, 50);
    }
}

TEST(MenuDrawingRender, PicturesShowWedgesAnnulusAndRing) {
    struct Case {
        const char* file;
        std::vector<std::string> arguments;
        std::vector<Point> filled, empty;
    };
    // Points are given as angle and radius. The wedge sweeps from 0 to 0.785, so 0.39 is its
    // middle, radius 40 lies inside the inner edge of 54, and angle 0 falls in the gap along its
    // side. In the ring of eight, pi / 2 is the middle of a wedge and pi / 8 the gap between two.
    const Case cases[] = {
        {"wedge.png",
         {"wedge", "--inner", "54", "--outer", "150", "--start", "0", "--sweep", "0.785", "--gap", "3", "--corner",
          "10"},
         {MenuAngle::point(0.39, 100), MenuAngle::point(0.05, 140)},
         {{0, 0}, MenuAngle::point(0.39, 40), MenuAngle::point(0.0, 100), MenuAngle::point(-0.5, 100)}},
        {"annulus.png",
         {"wedge", "--inner", "54", "--outer", "150", "--start", "0", "--sweep", "6.2832", "--gap", "3", "--corner",
          "10"},
         {MenuAngle::point(0, 100), MenuAngle::point(2, 100), MenuAngle::point(4, 100)},
         {{0, 0}, MenuAngle::point(1, 160)}},
        {"ring.png",
         {"ring", "--count", "8", "--open", "0", "--children", "6"},
         {MenuAngle::point(pi / 2, 100), MenuAngle::point(pi, 100)},
         {{0, 0}, MenuAngle::point(pi / 8, 100), MenuAngle::point(pi / 2, 190)}},
        {"half-ring.png", {"ring", "--count", "5", "--half"}, {MenuAngle::point(0, 100)}, {MenuAngle::point(pi, 100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::path out = artefact(c.file);
        // A picture kept from an earlier run must not pass for a new one.
        fs::remove(out);
        std::vector<std::string> args = c.arguments;
        args.insert(args.end(), {"--scale", "2", out.string()});
        ProcessResult result = render(args);
        ASSERT_TRUE(result.succeeded()) << result.standardError;

        QImage image(QString::fromStdString(out.string()));
        ASSERT_FALSE(image.isNull());
        // The box the picture covers: the summary for a ring, the outer square for a wedge.
        Rect box(-150, -150, 300, 300);
        double x, y, w, h;
        // The starred conversion skips the text up to the first "b" and is not counted, so a
        // ring's summary yields 4. A wedge's output does not match and keeps the square of 300,
        // which suits the outer radius of 150.
        if (std::sscanf(result.standardOutput.c_str(), "ring: %*[^b]bounds %lf %lf %lf %lf", &x, &y, &w, &h) == 4)
            box = Rect(x, y, w, h);
        // The picture is 24 units wider than the box, before scaling: a wedge gives (300 + 24) * 2
        // = 648 pixels.
        EXPECT_EQ(image.width(), int(std::ceil((box.width() + 24) * 2)));
        for (Point p : c.filled) EXPECT_TRUE(isFill(pixelAt(image, box, 2, p))) << p.x << "," << p.y;
        for (Point p : c.empty) EXPECT_FALSE(isFill(pixelAt(image, box, 2, p))) << p.x << "," << p.y;
    }
}

TEST(MenuDrawingRender, RefusalsLeaveNoPicture) {
    fs::path folder = artefact("refused");
    fs::create_directories(folder);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    };
    // Letters beyond ASCII, a space and a dash inside the name must reach the tool as a single
    // argument.
    const std::string out = (folder / "영역 -x.png").string();
    // Status 2 stands for arguments the tool refuses, 1 for good arguments whose picture cannot be
    // written.
    const Case cases[] = {
        {"not a number", {"wedge", "--sweep", "abc", out}, 2},
        {"not finite", {"wedge", "--outer", "inf", out}, 2},
        {"huge picture", {"wedge", "--outer", "1e9", out}, 2},
        {"unknown option", {"ring", "--colour", "red", out}, 2},
        {"value missing", {"ring", out, "--count"}, 2},
        {"no output", {"ring", "--count", "3"}, 2},
        {"unknown sub-command", {"spiral", out}, 2},
        {"folder missing", {"ring", (folder / "missing" / "ring.png").string()}, 1},
    };
    for (const Case& c : cases) {
        // Removed before each case, so a file found afterwards was made by that very run.
        fs::remove(out);
        ProcessResult result = render(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.name << ": " << result.standardError;
        EXPECT_FALSE(result.standardError.empty()) << c.name;
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
    // The same odd name is fine when the arguments are.
    ProcessResult fine = render({"ring", "--count", "3", "--scale", "1", out});
    EXPECT_TRUE(fine.succeeded()) << fine.standardError;
    EXPECT_TRUE(fs::exists(out));
    // After "--" a name may begin with dashes.
    const std::string dashed = (folder / "--half.png").string();
    ProcessResult afterDashes = render({"ring", "--count", "3", "--scale", "1", "--", dashed});
    EXPECT_TRUE(afterDashes.succeeded()) << afterDashes.standardError;
    EXPECT_TRUE(fs::exists(dashed));
    // Taken away again so that the count below expects one file, the picture at `out`.
    fs::remove(dashed);
    // Nothing but the picture is left in the folder (no temporary file).
    int entries = 0;
    // The comparison adds 1 for a regular file and 0 for anything else, such as a folder.
    for (const auto& entry : fs::directory_iterator(folder)) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1);
}
