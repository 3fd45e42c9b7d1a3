/*
 * Holds the shape names, the palette and the width factors, and works out how much room an item
 * takes and whether a point touches it. Sizes are multiples of a unit taken from the picture's
 * longer side, so items keep their proportions on larger pictures. Stored colour and width indexes
 * are clamped before a table is read, so a value out of range gets the nearest end. Hit tests
 * either grow the bounds or measure the distance to the item's lines.
 */
#include "KestCore/ToolKit/Annotate/AnnotateItem.hpp"

#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/Framework/ToolAccent.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace {

// The order must match AnnotateShape, because the lookups cast between position and enum value in
// both directions.
constexpr std::array<std::string_view, 6> shapeNames{"pen", "arrow", "box", "highlight", "text", "marker"};

struct WidthFactors {
    double stroke, marker, text;
};
// One row per width index, in units. With a unit of 10 pixels the middle row gives a stroke of 20,
// a marker radius of 56 and a text size of 90.
constexpr std::array<WidthFactors, Annotate::widthCount> widthFactors{{{1.0, 4.2, 6.5}, {2.0, 5.6, 9.0}, {3.4, 7.4, 13.0}}};

struct PaletteEntry {
    AnnotateColour colour;
    std::string_view nameKey;
};
// Items store a position in this table, so reordering the entries would recolour them.
const std::array<PaletteEntry, Annotate::paletteSize>& palette() {
    static const std::array<PaletteEntry, Annotate::paletteSize> table{{
        {{1.0, 0.27, 0.23}, "tool.annotate.colour.red"},
        {{1.0, 0.62, 0.04}, "tool.annotate.colour.orange"},
        {{1.0, 0.84, 0.04}, "tool.annotate.colour.yellow"},
        {{0.2, 0.78, 0.35}, "tool.annotate.colour.green"},
        {{0.04, 0.52, 1.0}, "tool.annotate.colour.blue"},
        {{toolAccentRGB.red / 255.0, toolAccentRGB.green / 255.0, toolAccentRGB.blue / 255.0},
         "tool.annotate.colour.violet"},
        {{0.11, 0.11, 0.12}, "tool.annotate.colour.black"},
        {{1.0, 1.0, 1.0}, "tool.annotate.colour.white"},
    }};
    return table;
}

const WidthFactors& factors(int stored) { return widthFactors[std::size_t(Annotate::widthIndex(stored))]; }

// The smallest rect holding every point; null without points.
Rect spanned(const std::vector<Point>& points) {
    Rect out = Rect::null();
    for (const Point& p : points) out = out.united(p);
    return out;
}

// Projects p onto the line through a and b, then clamps to the segment. For p (5, 3), a (0, 0) and
// b (4, 0), along is 20 / 16 = 1.25, clamped to 1, so the distance is taken to b and is about
// 3.16.
double segmentDistance(Point p, Point a, Point b) {
    const Vector ab = b - a;
    const double squared = ab.dx * ab.dx + ab.dy * ab.dy;
    // Both ends coincide, and the division below would be by zero.
    if (squared == 0) return (p - a).length();
    const Vector ap = p - a;
    const double along = std::clamp((ap.dx * ab.dx + ap.dy * ab.dy) / squared, 0.0, 1.0);
    return (p - (a + ab * along)).length();
}

// Grown on every side; a null rect stays null.
Rect grown(const Rect& rect, double by) { return rect.isNull() ? rect : rect.inset(-by, -by); }

} // namespace

std::string_view annotateShapeName(AnnotateShape shape) { return shapeNames[std::size_t(shape)]; }

std::optional<AnnotateShape> annotateShape(std::string_view name) {
    for (std::size_t i = 0; i < shapeNames.size(); ++i)
        if (shapeNames[i] == name) return AnnotateShape(i);
    return std::nullopt;
}

namespace Annotate {

// A longer side of 1900 pixels gives 5; one of 400 would give 1.05 and is raised to 1.5, which
// keeps strokes visible on small pictures.
double unit(double pixelWidth, double pixelHeight) { return std::max(std::max(pixelWidth, pixelHeight) / 380.0, 1.5); }

int colourIndex(int stored) { return std::clamp(stored, 0, paletteSize - 1); }
int widthIndex(int stored) { return std::clamp(stored, 0, widthCount - 1); }

AnnotateColour colour(int stored) { return palette()[std::size_t(colourIndex(stored))].colour; }
std::string_view colourNameKey(int stored) { return palette()[std::size_t(colourIndex(stored))].nameKey; }

// The strongest channel decides: green with 0.78 counts as light, black with 0.12 does not.
bool isLight(int stored) {
    const AnnotateColour c = colour(stored);
    return std::max({c.red, c.green, c.blue}) > 0.75;
}

} // namespace Annotate

double AnnotateItem::strokeWidth(double unit) const {
    // A highlight is five times as wide as a line of the same width index: 100 pixels and not 20
    // at a unit of 10 and width 1.
    return unit * factors(width).stroke * (shape == AnnotateShape::highlight ? 5 : 1);
}
double AnnotateItem::markerRadius(double unit) const { return unit * factors(width).marker; }
double AnnotateItem::textSize(double unit) const { return unit * factors(width).text; }

Rect AnnotateItem::bounds(double unit, const MenuKit::MenuTextMeasuring& measure) const {
    // A marker or text without points is placed at the default point, so front() is not called on
    // an empty list.
    const Point first = points.empty() ? Point{} : points.front();
    switch (shape) {
    case AnnotateShape::marker: {
        const double r = markerRadius(unit);
        return {first.x - r, first.y - r, 2 * r, 2 * r};
    }
    case AnnotateShape::text: {
        const double size = textSize(unit);
        // An empty text is measured as one space, so a text just placed is not measured as
        // nothing.
        return {first, Size{measure.width(text.empty() ? std::string_view(" ") : std::string_view(text), size),
                            measure.lineHeight(size)}};
    }
    case AnnotateShape::pen:
    case AnnotateShape::arrow:
    case AnnotateShape::box:
    case AnnotateShape::highlight: {
        if (points.empty()) return Rect{};
        const double sw = strokeWidth(unit);
        // Half the stroke lies outside the points. An arrow gets two more stroke widths per side:
        // a stroke of 20 grows the rect by 50.
        return grown(spanned(points), sw / 2 + (shape == AnnotateShape::arrow ? 2 * sw : 0));
    }
    }
    return Rect{};
}

bool AnnotateItem::hit(Point at, double unit, const MenuKit::MenuTextMeasuring& measure) const {
    const double sw = strokeWidth(unit);
    // Thin lines stay easy to grab: at a unit of 10, a stroke of 10 still gets a tolerance of 40.
    const double tolerance = std::max(sw, 4 * unit);
    switch (shape) {
    case AnnotateShape::highlight:
    case AnnotateShape::text:
    case AnnotateShape::marker: return grown(bounds(unit, measure), tolerance / 2).contains(at);
    case AnnotateShape::box: {
        if (points.size() != 2) return false;
        const Rect frame = Rect::spanning(points[0], points[1]);
        if (!grown(frame, tolerance).contains(at)) return false;
        // Only a band around the edge counts, so a click in the middle reaches items below. A
        // frame 200 pixels wide and high with a tolerance of 40 leaves a hollow of 120 by 120.
        const Rect hollow = frame.inset(tolerance, tolerance);
        // Too small to have an inside: the whole grown frame is the band.
        return hollow.isNull() || !hollow.contains(at);
    }
    case AnnotateShape::pen:
    case AnnotateShape::arrow: {
        if (points.empty()) return false;
        // A single point has no segment, so the loop below would miss it.
        if (points.size() == 1) return (at - points.front()).length() < tolerance;
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            if (segmentDistance(at, points[i], points[i + 1]) < tolerance) return true;
        return false;
    }
    }
    return false;
}

// The copy keeps its id, which is how the document's update finds the item to replace.
AnnotateItem AnnotateItem::moved(Vector by) const {
    AnnotateItem out = *this;
    for (Point& p : out.points) p = p + by;
    return out;
}

// Each call gives a new id, so two items made from the same values stay distinct. Colour and width
// are stored as given and clamped when read.
AnnotateItem makeAnnotateItem(AnnotateShape shape, std::vector<Point> points, int color, int width, std::string text) {
    AnnotateItem item;
    item.id = makeUUID();
    item.shape = shape;
    item.points = std::move(points);
    item.color = color;
    item.width = width;
    item.text = std::move(text);
    return item;
}

} // namespace KestCore
