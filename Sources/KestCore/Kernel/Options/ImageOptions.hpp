#pragma once
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KestCore {

enum class ResizeMode { none, percent, longEdge, width, exact };
enum class LengthUnit { px, cm, mm, inch };

template <> struct RawEnum<ResizeMode> {
    static constexpr auto cases = rawCases<ResizeMode>({
        {ResizeMode::none, "none"},
        {ResizeMode::percent, "percent"},
        {ResizeMode::longEdge, "longEdge"},
        {ResizeMode::width, "width"},
        {ResizeMode::exact, "exact"},
    });
};
template <> struct RawEnum<LengthUnit> {
    static constexpr auto cases = rawCases<LengthUnit>({
        {LengthUnit::px, "px"},
        {LengthUnit::cm, "cm"},
        {LengthUnit::mm, "mm"},
        {LengthUnit::inch, "inch"},
    });
};

struct ImageOptions {
    std::optional<int> quality;
    ResizeMode resize = ResizeMode::none;
    std::optional<double> percent;
    std::optional<int> longEdge;
    std::optional<double> width;
    std::optional<double> height;
    LengthUnit unit = LengthUnit::px;
    std::optional<int> dpi;
    int rotate = 0;
    bool flipH = false;
    bool flipV = false;
    bool grayscale = false;
    bool trimTransparent = false;
    bool removeBackground = false;
    bool stripMetadata = false;
    bool keepColorProfile = true;
    std::optional<std::int64_t> maxBytes;
    std::optional<std::int64_t> minBytes;
    bool pngMaxCompression = false;
    bool losslessWebP = false;
    std::optional<std::vector<int>> icoSizes;
    std::optional<double> animationSpeed;

    static constexpr auto fields() {
        using R = ImageOptions;
        using namespace Record;
        return std::tuple{
            optional("quality", &R::quality),
            required("resize", &R::resize),
            optional("percent", &R::percent),
            optional("longEdge", &R::longEdge),
            optional("width", &R::width),
            optional("height", &R::height),
            required("unit", &R::unit),
            optional("dpi", &R::dpi),
            required("rotate", &R::rotate),
            required("flipH", &R::flipH),
            required("flipV", &R::flipV),
            required("grayscale", &R::grayscale),
            required("trimTransparent", &R::trimTransparent),
            required("removeBackground", &R::removeBackground),
            required("stripMetadata", &R::stripMetadata),
            required("keepColorProfile", &R::keepColorProfile),
            optional("maxBytes", &R::maxBytes),
            optional("minBytes", &R::minBytes),
            required("pngMaxCompression", &R::pngMaxCompression),
            required("losslessWebP", &R::losslessWebP),
            optional("icoSizes", &R::icoSizes),
            optional("animationSpeed", &R::animationSpeed),
        };
    }
    KEST_OPTION_RECORD(ImageOptions)
};

struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

namespace ImageRules {

inline constexpr std::int64_t maxSide = 65535;
// No picture we make may hold more pixels than this; checked before anything is allocated.
inline constexpr std::int64_t maxPixelCount = 200'000'000;
inline constexpr const char* tooLargeMessage = "결과 이미지가 너무 커요.";
inline constexpr const char* icoSizeMessage = "아이콘 크기를 1~256 사이로 선택하세요.";

// Fails with tooLargeMessage when width × height exceeds maxPixelCount.
void checkPixelCount(std::int64_t width, std::int64_t height);
void checkPixelCount(PixelSize size);

// Half away from zero, as every size rule rounds.
std::int64_t roundHalfAway(double value);

// A length in `unit` as pixels (not rounded); dpi 300 when absent.
double lengthInPixels(double length, LengthUnit unit, std::optional<int> dpi);

// The size the resize rule asks for, or nothing when it leaves the size alone.
// Each side is kept within 1…65535, then the pixel count is checked.
std::optional<PixelSize> targetSize(const ImageOptions& options, PixelSize source);

// Clockwise turn that applies: 0, 90, 180 or 270.
int rotation(int rotate);

// Encoder quality: 90 when absent, within 1…100.
int quality(std::optional<int> quality);

// Icon sizes for ICO output, ascending without duplicates; fails with icoSizeMessage when none is left.
std::vector<int> icoSizes(const std::optional<std::vector<int>>& sizes);
// Icon sizes for ICNS output; never fails.
std::vector<int> icnsSizes(const std::optional<std::vector<int>>& sizes);

// Delay divisor of animated output: 1 when absent, within 0.05…20.
double animationSpeed(std::optional<double> speed);

} // namespace ImageRules

} // namespace KestCore
