#pragma once
#include "KestCore/Engines/Visual/Vector/Scene/SVGGeometry.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How SVG elements are painted: inherited styles, colours and paints.
namespace KestCore::SVG {

// sRGB components as read, not clamped; alpha already holds the opacity.
struct Colour {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Colour&) const = default;
};

struct Gradient {
    // Offsets in 0…1, in document order (neither sorted nor made increasing).
    std::vector<std::pair<double, Colour>> stops;
    bool linear = true;
    bool userSpace = false;
    Point p1;
    Point p2;
    double r = 0;
    Affine transform;
};

// Exactly one of the two is set.
struct Paint {
    std::optional<Colour> colour;
    std::shared_ptr<const Gradient> gradient;
};

enum class FontSlant { normal, italic, oblique };

struct Style {
    std::string fill = "black";
    std::string stroke = "none";
    double strokeWidth = 1;
    std::string fillRule = "nonzero";
    double fillOpacity = 1;
    double strokeOpacity = 1;
    double opacity = 1;
    std::string color = "black";
    double fontSize = 16;
    // Families in order of preference, unquoted; generic names as written.
    std::vector<std::string> fontFamilies = {"Times New Roman"};
    int fontWeight = 400;
    FontSlant fontSlant = FontSlant::normal;
    std::string anchor = "start";
    std::string cap = "butt";
    std::string join = "miter";
    std::string dash = "none";
    bool visible = true;
};

// Folds the `style` attribute's declarations into an element's attributes:
// they win over the attributes, a later one over an earlier one.
void applyStyleAttribute(Properties& properties);
Style inherit(const Style& parent, const Properties& properties);
// A CSS font-family list: quoted names as written, unquoted ones with their
// blanks collapsed; empty when the list is malformed.
std::vector<std::string> fontFamilies(std::string_view text);
// A CSS font-weight against the inherited one (for "bolder" and "lighter").
std::optional<int> fontWeight(std::string_view text, int parent);
// A colour text; `current` stands in for "currentColor".
std::optional<Colour> color(std::string_view text, std::string_view current, double opacity);

} // namespace KestCore::SVG
