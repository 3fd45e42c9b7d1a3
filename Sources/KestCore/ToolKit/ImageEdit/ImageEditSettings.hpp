#pragma once
// The image edit tool's one record: format, quality, size, turn, mirrors and
// black and white, shared by the preview, the export and the window, and
// remembered in defaults.json between windows and launches.
#include "KestCore/Kernel/Options/ImageOptions.hpp"
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

struct ImageEditSettings {
    std::string format = "same"; // "same" or an output extension
    int quality = 85;
    ResizeMode resize = ResizeMode::none;
    double percent = 50.0;
    int longEdge = 1920;
    double width = 1200.0;
    double height = 800.0;
    LengthUnit unit = LengthUnit::px;
    int dpi = 72;
    bool keepAspect = true;
    int rotate = 0; // degrees clockwise
    bool flipH = false;
    bool flipV = false;
    bool grayscale = false;

    static constexpr std::string_view defaultsKey = "tool.imageEdit.settings";

    // The stored record, or the whole default record when there is none or it
    // does not decode as a whole (every key, each of its kind). Never writes.
    static ImageEditSettings load(const std::filesystem::path& defaults);
    static ImageEditSettings load();
    // Replaces the stored record (one atomic write of defaults.json).
    void save(const std::filesystem::path& defaults) const;
    void save() const;

    static constexpr auto fields() {
        using R = ImageEditSettings;
        using namespace Record;
        return std::tuple{
            required("format", &R::format),
            required("quality", &R::quality),
            required("resize", &R::resize),
            required("percent", &R::percent),
            required("longEdge", &R::longEdge),
            required("width", &R::width),
            required("height", &R::height),
            required("unit", &R::unit),
            required("dpi", &R::dpi),
            required("keepAspect", &R::keepAspect),
            required("rotate", &R::rotate),
            required("flipH", &R::flipH),
            required("flipV", &R::flipV),
            required("grayscale", &R::grayscale),
        };
    }
    KEST_OPTION_RECORD(ImageEditSettings)
};

namespace ImageEditMath {

inline constexpr double maxSide = 30000;
inline constexpr double minUsefulSide = 8;

// A quarter turn swaps the sides: 90, 270 and -90 are, 0, 180 and 360 are not.
bool isQuarterTurn(int degrees);
// `unit` lengths in pixels at max(dpi, 1) dots per inch.
double pixels(double length, LengthUnit unit, int dpi);
// The output size for an upright source: whole sides from 1 to 30000, or 0×0
// for a source without a usable size.
Size target(Size source, const ImageEditSettings& settings);
// The text shown when the target is clamped large or is smaller than 8 px on a side.
std::optional<std::string> sizeWarning(Size source, const ImageEditSettings& settings);

} // namespace ImageEditMath

} // namespace KestCore
