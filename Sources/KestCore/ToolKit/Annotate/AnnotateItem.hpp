#pragma once
// The annotations of one picture: arrows, boxes, highlights, texts and numbered markers in
// the upright picture's pixel space (y down), sized in multiples of the picture's unit.
#include "KestCore/MenuKit/Geometry/MenuTextMeasuring.hpp"
#include "KestCore/Platform/Base/Geometry.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

enum class AnnotateShape { pen, arrow, box, highlight, text, marker };

std::string_view annotateShapeName(AnnotateShape shape);
std::optional<AnnotateShape> annotateShape(std::string_view name);

// An opaque sRGB colour, each channel 0…1.
struct AnnotateColour {
    double red = 0, green = 0, blue = 0;
    bool operator==(const AnnotateColour&) const = default;
};

namespace Annotate {

inline constexpr int paletteSize = 8;
inline constexpr int widthCount = 3;

// Every width, radius, font size and tolerance is a multiple of this.
double unit(double pixelWidth, double pixelHeight);

// Indices as stored may be anything; every lookup goes through these.
int colourIndex(int stored);
int widthIndex(int stored);

AnnotateColour colour(int stored);
// The text-table key of a colour's name ("tool.annotate.colour.red"…).
std::string_view colourNameKey(int stored);
// Brightness (HSB) above 0.75: drawn on with black, without a halo.
bool isLight(int stored);

} // namespace Annotate

struct AnnotateItem {
    std::string id;
    AnnotateShape shape = AnnotateShape::pen;
    // pen: the stroke; arrow: tail, tip; box and highlight: two corners; text: top-left;
    // marker: the centre.
    std::vector<Point> points;
    int color = 0;
    int width = 0;
    std::string text;
    // A marker's number; 0 until the document gives it one.
    int number = 0;

    bool operator==(const AnnotateItem&) const = default;

    double strokeWidth(double unit) const;
    double markerRadius(double unit) const;
    double textSize(double unit) const;
    // Texts are measured in the annotation font (bold) at textSize.
    Rect bounds(double unit, const MenuKit::MenuTextMeasuring& measure) const;
    bool hit(Point at, double unit, const MenuKit::MenuTextMeasuring& measure) const;
    AnnotateItem moved(Vector by) const;
};

// A fresh item with its own id.
AnnotateItem makeAnnotateItem(AnnotateShape shape, std::vector<Point> points, int color = 0, int width = 0,
                              std::string text = {});

} // namespace KestCore
