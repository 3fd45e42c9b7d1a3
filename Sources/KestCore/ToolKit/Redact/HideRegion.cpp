/*
 * Ties the hiding styles to their stored names, titles, symbols and keys, and moves regions to and
 * from JSON. The style functions all read one constant table, so a style has a single place for
 * its facts. Writing keeps a fixed key order; reading checks a value field by field and throws
 * JsonError with the path of the first field that fails, so a caller gets a complete region or
 * none.
 */
#include "KestCore/ToolKit/Redact/HideRegion.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <cmath>

namespace KestCore {

namespace {

struct StyleRow {
    HideStyle style;
    std::string_view raw, titleKey, symbol, key;
};

// Rows stand in the order of the enum, because row() uses the style's value as the index; a new or
// moved style must change both together.
constexpr std::array<StyleRow, 3> styleRows{{
    {HideStyle::pixelate, "pixelate", "tool.hide.style.pixelate", "squareshape.split.3x3", "1"},
    {HideStyle::blur, "blur", "tool.hide.style.blur", "drop.halffull", "2"},
    {HideStyle::black, "black", "tool.hide.style.black", "rectangle.fill", "3"},
}};

const StyleRow& row(HideStyle style) { return styleRows[static_cast<std::size_t>(style)]; }

double finiteNumber(const Json& value, const std::string& path) {
    if (!value.is_number()) throw JsonError("expected a number", path);
    const double x = value.get<double>();
    if (!std::isfinite(x)) throw JsonError("expected a finite number", path);
    return x;
}

// Extends the path for each number, so an error in the second one of "rect[0]" is reported at
// "rect[0][1]".
std::array<double, 2> pair(const Json& value, const std::string& path) {
    if (!value.is_array() || value.size() != 2) throw JsonError("expected two numbers", path);
    return {finiteNumber(value[0], path + "[0]"), finiteNumber(value[1], path + "[1]")};
}

} // namespace

std::string_view hideStyleRaw(HideStyle style) { return row(style).raw; }

// The match is exact, case included: "blur" is found, "Blur" gives nothing.
std::optional<HideStyle> hideStyleFromRaw(std::string_view raw) {
    for (const StyleRow& r : styleRows)
        if (r.raw == raw) return r.style;
    return std::nullopt;
}

std::string hideStyleTitle(HideStyle style) { return L10n::t(std::string(row(style).titleKey)); }
std::string_view hideStyleSymbol(HideStyle style) { return row(style).symbol; }
std::string_view hideStyleKey(HideStyle style) { return row(style).key; }

HideRegion HideRegion::make(Rect rect, HideStyle style, double strength) {
    return HideRegion{makeUUID(), rect, style, strength};
}

std::string HideRegion::json() const {
    // The key order is part of the form, so the object is built in order.
    nlohmann::ordered_json out;
    out["id"] = id;
    // Both inner lists start with a number, not a string, so nlohmann builds an array of arrays
    // here and not an object.
    out["rect"] = {{rect.origin.x, rect.origin.y}, {rect.size.width, rect.size.height}};
    out["style"] = std::string(hideStyleRaw(style));
    out["strength"] = strength;
    return out.dump();
}

// Checks form, not range: a strength of 3 or a rect reaching past the picture is accepted and kept
// as it is. HideGeometry::piece clamps the strength and clips the rect when the region is used.
HideRegion HideRegion::fromJson(const Json& value, const std::string& path) {
    if (!value.is_object()) throw JsonError("expected an object", path);
    const JsonReader reader(value, path);
    HideRegion out;
    out.id = reader.required<std::string>("id");
    if (!isUUID(out.id)) throw JsonError("malformed UUID", reader.pathOf("id"));
    // Lower-case ids are accepted but stored in upper case, so ids that differ only in case
    // compare equal afterwards.
    for (char& c : out.id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Json* rect = reader.find("rect");
    // An explicit null counts as a missing key, here and for the strength.
    if (!rect || rect->is_null()) throw JsonError("missing key", reader.pathOf("rect"));
    if (!rect->is_array() || rect->size() != 2) throw JsonError("expected [[x, y], [width, height]]", reader.pathOf("rect"));
    const auto origin = pair((*rect)[0], reader.pathOf("rect") + "[0]");
    const auto size = pair((*rect)[1], reader.pathOf("rect") + "[1]");
    out.rect = Rect(origin[0], origin[1], size[0], size[1]);
    const std::string raw = reader.required<std::string>("style");
    const auto style = hideStyleFromRaw(raw);
    if (!style) throw JsonError("unknown style", reader.pathOf("style"));
    out.style = *style;
    const Json* strength = reader.find("strength");
    if (!strength || strength->is_null()) throw JsonError("missing key", reader.pathOf("strength"));
    out.strength = finiteNumber(*strength, reader.pathOf("strength"));
    return out;
}

HideRegion HideRegion::parse(std::string_view text) { return fromJson(JsonText::parse(text)); }

} // namespace KestCore
