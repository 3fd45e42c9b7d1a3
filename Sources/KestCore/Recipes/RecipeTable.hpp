#pragma once
#include "KestCore/Recipes/Recipe.hpp"

#include <string>
#include <vector>

// The content of the catalogue, apart from the lookups.
namespace KestCore::RecipeTable {

// Always accepted by the image recipes, whatever the image layer reports.
inline constexpr const char* fixedImageInputs =
    "png jpg jpeg tif tiff bmp gif heic heif webp avif jp2 ico icns psd dng cr2 cr3 nef arw raf orf rw2 exr tga jxl "
    "dds dcm";

// The image layer's readable extensions, then the fixed ones.
std::string imageInputText(const std::vector<std::string>& readable);
// Every recipe in catalogue order, the route recipes last.
std::vector<Recipe> build(const std::string& imageInputs);

} // namespace KestCore::RecipeTable
