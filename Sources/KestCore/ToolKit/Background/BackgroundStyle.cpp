/*
 * Holds the background tool's presets, turns a style into JSON and back, and computes where the
 * picture sits on its canvas. Canvas shapes live in one table that serves raw names, titles and
 * aspect ratios alike. Reading is strict: a missing key, an unknown shape or a fill without
 * exactly one case throws JsonError, so a caller gets a complete style or none. The layout is pure
 * arithmetic on the picture's size and the style.
 */
#include "KestCore/ToolKit/Background/BackgroundStyle.hpp"

#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace {

struct ShapeRow {
    BackgroundShape shape;
    const char* raw;
    const char* title;
    std::optional<double> aspect;
};

// The auto row must stay first, as rowOf() falls back to it; its empty aspect tells the layout to
// leave the padded canvas alone.
const ShapeRow shapeRows[] = {
    {BackgroundShape::auto_, "auto", "자동", std::nullopt},
    {BackgroundShape::square, "square", "1:1", 1.0},
    {BackgroundShape::landscape, "landscape", "16:9", 16.0 / 9.0},
    {BackgroundShape::portrait, "portrait", "4:5", 0.8},
};

const ShapeRow& rowOf(BackgroundShape shape) {
    for (const ShapeRow& row : shapeRows)
        if (row.shape == shape) return row;
    return shapeRows[0];
}

// Thrown when a fill names no known case or more than one.
const std::string invalidKeys = "Invalid number of keys found, expected one.";

Json colourJson(const BackgroundFill::RGBA& c) { return Json{{"r", c.r}, {"g", c.g}, {"b", c.b}}; }

BackgroundFill::RGBA colourFromJson(const Json& json, const std::string& path) {
    const JsonReader reader(json, path);
    return {reader.required<double>("r"), reader.required<double>("g"), reader.required<double>("b")};
}

// The one payload of a case: {"_0": value}.
const Json& payload(const Json& json, const std::string& path) {
    const JsonReader reader(json, path);
    const Json* value = reader.find("_0");
    if (!value || value->is_null()) throw JsonError("missing key", reader.pathOf("_0"));
    return *value;
}

// Half away from zero, as the layout rounds.
double rounded(double v) { return std::round(v); }

} // namespace

std::string_view backgroundShapeRaw(BackgroundShape shape) { return rowOf(shape).raw; }

std::optional<BackgroundShape> backgroundShape(std::string_view raw) {
    for (const ShapeRow& row : shapeRows)
        if (raw == row.raw) return row.shape;
    return std::nullopt;
}

std::string backgroundShapeTitle(BackgroundShape shape) { return rowOf(shape).title; }

std::optional<double> backgroundShapeAspect(BackgroundShape shape) { return rowOf(shape).aspect; }

const std::array<BackgroundGradient, 8>& BackgroundStyle::gradients() {
    static const std::array<BackgroundGradient, 8> list{{
        {"tool.background.gradient.lavender", {0.47, 0.39, 0.91}, {0.96, 0.72, 0.90}},
        {"tool.background.gradient.peach", {1.00, 0.86, 0.74}, {0.97, 0.56, 0.55}},
        {"tool.background.gradient.mint", {0.70, 0.94, 0.86}, {0.33, 0.70, 0.86}},
        {"tool.background.gradient.sky", {0.66, 0.82, 1.00}, {0.36, 0.44, 0.94}},
        {"tool.background.gradient.sunset", {1.00, 0.80, 0.45}, {0.91, 0.36, 0.52}},
        {"tool.background.gradient.forest", {0.76, 0.90, 0.62}, {0.20, 0.56, 0.48}},
        {"tool.background.gradient.graphite", {0.30, 0.31, 0.36}, {0.10, 0.11, 0.13}},
        {"tool.background.gradient.paper", {0.98, 0.97, 0.95}, {0.87, 0.86, 0.84}},
    }};
    return list;
}

// Stored indices may be any integer: -3 gives the first preset, 12 the last.
const BackgroundGradient& BackgroundStyle::gradient(int index) {
    return gradients()[static_cast<std::size_t>(std::clamp(index, 0, 7))];
}

// The gradient index is written as stored, not clamped, so reading it back gives an equal fill.
// The last line dereferences asPicture() unchecked, which holds because the variant has only these
// three alternatives.
Json backgroundFillJson(const BackgroundFill& fill) {
    if (const auto* g = fill.asGradient()) return Json{{"gradient", Json{{"_0", g->index}}}};
    if (const auto* s = fill.asSolid()) return Json{{"solid", Json{{"_0", colourJson(s->colour)}}}};
    return Json{{"picture", Json{{"_0", FileURL::encode(fill.asPicture()->file)}}}};
}

BackgroundFill backgroundFillFromJson(const Json& json) {
    if (!json.is_object()) throw JsonError("expected an object", "fill");
    int cases = 0;
    // Counts the known cases first, so {"gradient": …, "solid": …} is refused instead of the first
    // match winning. Unknown extra keys are not counted.
    for (const char* key : {"gradient", "solid", "picture"}) cases += json.contains(key) ? 1 : 0;
    if (cases != 1) throw JsonError(invalidKeys, "");
    if (json.contains("gradient"))
        return BackgroundFill::gradient(JsonReader::decode<int>(payload(json["gradient"], "fill.gradient"), "fill.gradient._0"));
    if (json.contains("solid"))
        return BackgroundFill::solid(colourFromJson(payload(json["solid"], "fill.solid"), "fill.solid._0"));
    // Exactly one case is present and the other two are ruled out, so "picture" must exist here.
    const std::string url = JsonReader::decode<std::string>(payload(json["picture"], "fill.picture"), "fill.picture._0");
    const auto file = FileURL::decode(url);
    if (!file) throw JsonError("expected a file URL", "fill.picture._0");
    return BackgroundFill::picture(*file);
}

Json BackgroundStyle::toJson() const {
    return Json{{"fill", backgroundFillJson(fill)},
                {"padding", padding},
                {"radius", radius},
                {"shadow", shadow},
                {"shape", std::string(backgroundShapeRaw(shape))}};
}

// Builds the style in a local value and returns it only after every key has been read. The numbers
// are taken as they come, without a range check.
BackgroundStyle BackgroundStyle::fromJson(const Json& json) {
    const JsonReader reader(json);
    BackgroundStyle out;
    const Json* fill = reader.find("fill");
    if (!fill || fill->is_null()) throw JsonError("missing key", "fill");
    out.fill = backgroundFillFromJson(*fill);
    out.padding = reader.required<double>("padding");
    out.radius = reader.required<double>("radius");
    out.shadow = reader.required<double>("shadow");
    const auto shape = backgroundShape(reader.required<std::string>("shape"));
    if (!shape) throw JsonError("not a canvas shape", "shape");
    out.shape = *shape;
    return out;
}

// Pads by a share of the longer side, then widens or heightens to the shape. For 1600 × 900 with
// padding 0.08, pad is 128 and the padded size 1856 × 1156. Square makes the canvas 1856 × 1856
// with the picture at (128, 478).
BackgroundPlacement backgroundLayout(Size image, const BackgroundStyle& style) {
    const double w = image.width, h = image.height;
    const double pad = std::max(w, h) * style.padding;
    double W = w + 2 * pad, H = h + 2 * pad;
    // The canvas only grows to the shape: never cut below the padded size.
    if (const auto a = backgroundShapeAspect(style.shape); a && H > 0) {
        // A shape wider than the padded size widens it, otherwise the height grows. With 1856 ×
        // 1156 the ratio is about 1.61, so 16:9 (about 1.78) sets W to 2055.1, rounded to 2055.
        // The H > 0 test above keeps the division from hitting zero.
        if (*a > W / H) W = H * *a;
        else H = W / *a;
    }
    const Size canvas{rounded(W), rounded(H)};
    // Centres on the rounded canvas, so the origin is in whole pixels too: (2055 - 1600) / 2 =
    // 227.5 becomes 228. The picture keeps its own size.
    return {canvas, Rect(rounded((canvas.width - w) * 0.5), rounded((canvas.height - h) * 0.5), w, h)};
}

} // namespace KestCore
