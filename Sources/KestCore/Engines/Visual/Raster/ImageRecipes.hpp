#pragma once
// The decoding of the quick actions, inside the image module.
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"

#include <optional>

namespace KestCore::ImageRecipes {

inline constexpr std::int64_t recipePixelLimit = 40'000'000;
inline constexpr const char* stillImageText = "4천만 픽셀 이하의 정지 이미지를 선택하세요.";
inline constexpr const char* unreadableText = "이미지를 읽을 수 없어요.";

// An opened file that holds exactly one image of at most recipePixelLimit
// pixels, checked from its headers (libraw's figures for camera RAW) before
// anything is decoded. Fails with WorkError(stillImageText).
struct CheckedImage {
    ImageSource source;
    std::int64_t width = 0, height = 0; // as stored, before orientation
};
CheckedImage checkImage(const fs::path& file);

// The single still image, upright, at full size, or with its long edge
// limited to `longEdge` (never enlarged). Fails with WorkError.
vips::VImage readImage(const CheckedImage& image, std::optional<std::int64_t> longEdge = std::nullopt);
vips::VImage readImage(const fs::path& file, std::optional<std::int64_t> longEdge = std::nullopt);

} // namespace KestCore::ImageRecipes
