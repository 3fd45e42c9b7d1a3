/*
 * Works out the numbers behind image conversion: the output size, turn, encoder quality, icon
 * sizes and animation speed. The size path converts lengths to pixels, keeps each side within
 * bounds and then checks the total pixel count, so its result can be used for allocation without
 * another limit check. Calculations stay in double until the last rounding. Unusable input falls
 * back to a default or to no change, except for an oversized picture or an ICO list with no valid
 * size, which throw UserError.
 */
#include "KestCore/Kernel/Options/ImageOptions.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::ImageRules {

void checkPixelCount(std::int64_t width, std::int64_t height) {
    // Division instead of multiplication: the product of two hostile sides may overflow.
    if (width > 0 && height > 0 && width > maxPixelCount / height) throw UserError(tooLargeMessage);
}

void checkPixelCount(PixelSize size) { checkPixelCount(size.width, size.height); }

std::int64_t roundHalfAway(double value) { return static_cast<std::int64_t>(std::round(value)); }

double lengthInPixels(double length, LengthUnit unit, std::optional<int> dpi) {
    // The resolution matters only for physical units: 2.54 cm is 300 pixels at the default, while
    // px returns the length as it is.
    double perInch = dpi ? *dpi : 300;
    switch (unit) {
    case LengthUnit::px: return length;
    case LengthUnit::cm: return length / 2.54 * perInch;
    case LengthUnit::mm: return length / 25.4 * perInch;
    case LengthUnit::inch: return length * perInch;
    }
    return length;
}

namespace {

std::int64_t side(double value) {
    // Clamped before rounding so that huge or non-finite values never reach an integer cast.
    if (!(value >= 1)) return 1;
    if (value >= static_cast<double>(maxSide)) return maxSide;
    return std::clamp<std::int64_t>(roundHalfAway(value), 1, maxSide);
}

bool positive(std::optional<double> value) { return value && std::isfinite(*value) && *value > 0; }

} // namespace

// Nothing is returned for an empty source, for mode none and for a mode whose own field is missing
// or not positive. With longEdge 1000, a 4000 × 3000 source is scaled by 0.25 to 1000 × 750.
std::optional<PixelSize> targetSize(const ImageOptions& options, PixelSize source) {
    if (source.width <= 0 || source.height <= 0) return std::nullopt;
    double w = static_cast<double>(source.width);
    double h = static_cast<double>(source.height);
    std::optional<std::pair<double, double>> wanted;
    switch (options.resize) {
    case ResizeMode::none: break;
    case ResizeMode::percent:
        if (positive(options.percent)) wanted = {{w * *options.percent / 100, h * *options.percent / 100}};
        break;
    case ResizeMode::longEdge:
        if (options.longEdge && *options.longEdge > 0) {
            double scale = *options.longEdge / std::max(w, h);
            wanted = {{w * scale, h * scale}};
        }
        break;
    case ResizeMode::width:
        if (positive(options.width)) {
            // The width is made a whole pixel count before the height is derived, so the ratio
            // follows the width really used. 10 cm at 300 dpi is 1181 pixels, and a 4000 × 3000
            // source then gets height 885.75, rounded to 886.
            double pw = static_cast<double>(side(lengthInPixels(*options.width, options.unit, options.dpi)));
            wanted = {{pw, h * pw / w}};
        }
        break;
    case ResizeMode::exact: {
        // Two given sides are taken as they are, even if that distorts the picture. One given side
        // derives the other from the source ratio.
        bool hasW = positive(options.width), hasH = positive(options.height);
        double pw = hasW ? static_cast<double>(side(lengthInPixels(*options.width, options.unit, options.dpi))) : 0;
        double ph = hasH ? static_cast<double>(side(lengthInPixels(*options.height, options.unit, options.dpi))) : 0;
        if (hasW && hasH) wanted = {{pw, ph}};
        else if (hasW) wanted = {{pw, h * pw / w}};
        else if (hasH) wanted = {{w * ph / h, ph}};
        break;
    }
    }
    if (!wanted) return std::nullopt;
    PixelSize size{side(wanted->first), side(wanted->second)};
    checkPixelCount(size);
    return size;
}

int rotation(int rotate) {
    // The remainder keeps the sign in C++, so 360 is added before the second one: -90 becomes 270.
    // Angles that are not quarter turns, such as 45, end as 0.
    int turn = ((rotate % 360) + 360) % 360;
    return turn == 90 || turn == 180 || turn == 270 ? turn : 0;
}

int quality(std::optional<int> quality) { return quality ? std::clamp(*quality, 1, 100) : 90; }

namespace {
std::vector<int> sortedUnique(std::vector<int> sizes) {
    // std::unique removes only equal neighbours, so the sort has to come first.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}
} // namespace

std::vector<int> icoSizes(const std::optional<std::vector<int>>& sizes) {
    if (!sizes) return {16, 24, 32, 48, 64, 128, 256};
    std::vector<int> kept;
    for (int s : *sizes)
        if (s >= 1 && s <= 256) kept.push_back(s);
    if (kept.empty()) throw UserError(icoSizeMessage);
    return sortedUnique(std::move(kept));
}

std::vector<int> icnsSizes(const std::optional<std::vector<int>>& sizes) {
    static const std::vector<int> all{16, 32, 64, 128, 256, 512, 1024};
    if (!sizes) return all;
    std::vector<int> kept;
    for (int s : *sizes)
        if (std::find(all.begin(), all.end(), s) != all.end()) kept.push_back(s);
    // A list with no usable size, such as just 48, gets this shorter set, not the full one used
    // for an absent list.
    if (kept.empty()) return {16, 32, 128, 256, 512};
    return sortedUnique(std::move(kept));
}

double animationSpeed(std::optional<double> speed) {
    if (!speed || std::isnan(*speed)) return 1;
    return std::clamp(*speed, 0.05, 20.0);
}

} // namespace KestCore::ImageRules

namespace KestCore {

KEST_DEFINE_OPTION_RECORD(ImageOptions)

} // namespace KestCore
