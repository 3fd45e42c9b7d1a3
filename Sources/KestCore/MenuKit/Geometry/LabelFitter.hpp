#pragma once
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/MenuKit/Geometry/MenuShapes.hpp"
#include "KestCore/MenuKit/Geometry/MenuTextMeasuring.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KestCore::MenuKit {

enum class FittedDirection { straight, outward, arc };

struct LabelRequest {
    std::string text; // words are separated by spaces
    std::optional<std::string> caption;
    bool hasIcon = false;
    LabelShow show = LabelShow::auto_;
    LabelZone zone;
    bool iconLeading = false;  // the icon stands left of the text, not above it
    bool alignLeading = false; // in a rectangle the block hugs its left edge
};

struct LabelPlacement {
    Point center;        // of the block, in menu space
    double radius = 0;   // of the spot in a sector; 0 in rectangles
    double rotation = 0; // radians, positive clockwise on screen
    FittedDirection direction = FittedDirection::straight;
    std::vector<std::string> lines; // top to bottom; none for an icon alone
    std::optional<std::string> caption;
    bool showIcon = false;
    double fontSize = 0;
    double captionSize = 0;
    double iconSize = 0;
    double lineHeight = 0;
    Size block; // icon, lines and caption together
    bool truncated = false;
    bool iconLeading = false;
    Point zoneOffset; // in a rectangle, center minus the rectangle's centre

    bool operator==(const LabelPlacement&) const = default;
};

struct LabelFit {
    double fontSize = 0;
    FittedDirection direction = FittedDirection::straight;
    std::vector<LabelPlacement> placements; // one per request, in request order

    bool truncated() const;
};

// Sets the labels of one menu face: one size and one direction for all of them, and per
// label its lines, icon, caption and spot inside its zone. Measures, never draws.
class LabelFitter {
public:
    // The widest block of a height that fits a request's zone, for the length of one fit.
    using WidthCache = std::unordered_map<std::string, double>;
    struct Spot {
        Point center;
        double radius = 0;
        double rotation = 0;
    };

    static constexpr double floor = 10; // the smallest font size

    LabelFitter(std::shared_ptr<const MenuTextMeasuring> measurer, double scale, bool captions)
        : measurer(std::move(measurer)), scale(scale), captions(captions) {}

    std::shared_ptr<const MenuTextMeasuring> measurer;
    double scale = 1;
    bool captions = false;
    double padding = 5;
    int maxLines = 3;

    LabelFit fit(const std::vector<LabelRequest>& requests) const;
    // Also what the drawing code turns an item's text by.
    static double labelRotation(FittedDirection direction, double angle);

    // The steps of fit, open for the tests.
    std::vector<double> sizes() const;
    // (angle, radius) spots, best first; none for a rectangle.
    static std::vector<std::pair<double, double>> candidates(const LabelZone& zone);
    bool inside(Point point, const LabelZone& zone) const;
    bool rectFits(Size size, Point center, double rotation, const LabelZone& zone) const;
    double maxWidth(const LabelZone& zone, FittedDirection direction, double height) const;
    std::optional<Spot> locate(Size size, const LabelZone& zone, FittedDirection direction) const;
    Spot fallbackSpot(const LabelZone& zone, FittedDirection direction) const;
    static bool breaksAnywhere(std::string_view text);
    // With `keepWords`, a text that holds a space breaks only there: a word too wide for a line
    // fails instead of being broken between its characters.
    std::optional<std::vector<std::string>> wrap(std::string_view text, double width, double size, int lineLimit,
                                                 bool keepWords = false) const;
    std::optional<LabelPlacement> place(const LabelRequest& request, int index, double size, FittedDirection direction,
                                        bool icons, WidthCache& cache, bool keepWords = false) const;
    LabelPlacement forced(const LabelRequest& request, int index, double size, FittedDirection direction,
                          WidthCache& cache) const;
    static std::string cacheKey(int index, FittedDirection direction, double height);

private:
    struct SectorTest;
    static bool blockFits(Size size, Point center, double rotation, const SectorTest& zone);
    double cachedWidth(WidthCache& cache, int index, const LabelZone& zone, FittedDirection direction,
                       double height) const;
};

} // namespace KestCore::MenuKit

namespace KestCore {
template <> struct RawEnum<MenuKit::FittedDirection> {
    static constexpr auto cases = rawCases<MenuKit::FittedDirection>({
        {MenuKit::FittedDirection::straight, "straight"},
        {MenuKit::FittedDirection::outward, "outward"},
        {MenuKit::FittedDirection::arc, "arc"},
    });
};
} // namespace KestCore
