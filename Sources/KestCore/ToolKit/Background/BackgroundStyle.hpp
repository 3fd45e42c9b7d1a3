#pragma once
// How the background tool frames one picture: the backdrop (a preset
// gradient, a colour or a second picture), the margin, the rounded corners,
// the shadow and the canvas shape. Plain values compared field by field; the
// window keeps the fractions in range, the values do not clamp them.
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace KestCore {

enum class BackgroundShape { auto_, square, landscape, portrait };

inline constexpr std::array<BackgroundShape, 4> allBackgroundShapes{BackgroundShape::auto_, BackgroundShape::square,
                                                                    BackgroundShape::landscape,
                                                                    BackgroundShape::portrait};
std::string_view backgroundShapeRaw(BackgroundShape shape);
std::optional<BackgroundShape> backgroundShape(std::string_view raw); // exact letter case
// The chips' and header buttons' label: "자동", "1:1", "16:9", "4:5".
std::string backgroundShapeTitle(BackgroundShape shape);
// Width ÷ height; none for auto.
std::optional<double> backgroundShapeAspect(BackgroundShape shape);

struct BackgroundFill {
    // An opaque sRGB colour, each part 0…1.
    struct RGBA {
        double r = 0, g = 0, b = 0;
        bool operator==(const RGBA&) const = default;
    };
    struct Gradient {
        int index = 0; // any integer; drawn clamped into the presets
        bool operator==(const Gradient&) const = default;
    };
    struct Solid {
        RGBA colour;
        bool operator==(const Solid&) const = default;
    };
    struct Picture {
        std::filesystem::path file;
        bool operator==(const Picture&) const = default;
    };
    std::variant<Gradient, Solid, Picture> value = Gradient{};

    static BackgroundFill gradient(int index) { return {Gradient{index}}; }
    static BackgroundFill solid(RGBA colour) { return {Solid{colour}}; }
    static BackgroundFill picture(std::filesystem::path file) { return {Picture{std::move(file)}}; }
    const Gradient* asGradient() const { return std::get_if<Gradient>(&value); }
    const Solid* asSolid() const { return std::get_if<Solid>(&value); }
    const Picture* asPicture() const { return std::get_if<Picture>(&value); }
    bool operator==(const BackgroundFill&) const = default;
};

struct BackgroundGradient {
    const char* key; // its name's text key
    BackgroundFill::RGBA a; // top-left corner
    BackgroundFill::RGBA b; // bottom-right corner
};

struct BackgroundStyle {
    BackgroundFill fill = BackgroundFill::gradient(0);
    double padding = 0.08; // each side, of the picture's longer side
    double radius = 0.03;  // of the picture's shorter side
    double shadow = 0.5;   // 0: none
    BackgroundShape shape = BackgroundShape::auto_;
    bool operator==(const BackgroundStyle&) const = default;

    static const std::array<BackgroundGradient, 8>& gradients();
    // The preset a gradient index draws: clamped into 0…7.
    static const BackgroundGradient& gradient(int index);

    // {"fill": {"gradient": {"_0": 3}}, "padding": …, "radius": …, "shadow": …,
    // "shape": "auto"}; every key required. Fails with JsonError.
    Json toJson() const;
    static BackgroundStyle fromJson(const Json& json);
};

Json backgroundFillJson(const BackgroundFill& fill);
BackgroundFill backgroundFillFromJson(const Json& json);

// Where a picture of `image` pixels sits on its canvas: the canvas in whole
// pixels and the picture's rectangle from its top-left corner, y down.
struct BackgroundPlacement {
    Size canvas;
    Rect rect;
};
BackgroundPlacement backgroundLayout(Size image, const BackgroundStyle& style);

} // namespace KestCore
