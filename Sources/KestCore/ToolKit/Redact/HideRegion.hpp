#pragma once
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

// How a region is hidden. The order is that of the toolbar, the chips and
// the number keys.
enum class HideStyle { pixelate, blur, black };

inline constexpr std::array<HideStyle, 3> hideStyles{HideStyle::pixelate, HideStyle::blur, HideStyle::black};

std::string_view hideStyleRaw(HideStyle style);
std::optional<HideStyle> hideStyleFromRaw(std::string_view raw);
std::string hideStyleTitle(HideStyle style); // from the text tables
std::string_view hideStyleSymbol(HideStyle style);
std::string_view hideStyleKey(HideStyle style); // "1", "2", "3"

// One region to hide. `rect` is a fraction of the picture (x of its width,
// y of its height, y down), so one list fits every size of every picture.
struct HideRegion {
    std::string id; // upper-case UUID text
    Rect rect;
    HideStyle style = HideStyle::pixelate;
    double strength = 0.5; // 0…1; black ignores it

    static HideRegion make(Rect rect, HideStyle style, double strength); // with a fresh id
    bool operator==(const HideRegion&) const = default;

    // {"id":…, "rect":[[x,y],[w,h]], "style":…, "strength":…} in that order.
    std::string json() const;
    // Every key is required; a malformed id, an unknown style or a number
    // that is not finite fails with JsonError.
    static HideRegion fromJson(const Json& value, const std::string& path = {});
    static HideRegion parse(std::string_view text);
};

} // namespace KestCore
