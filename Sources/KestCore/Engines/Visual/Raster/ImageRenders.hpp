#pragma once
// The single-image renders, inside the image module.
#include "KestCore/Engines/Visual/Modules/ImageRecipes.hpp"

namespace KestCore::ImageRecipes {

void renderHere(const fs::path& input, const fs::path& output, const Render& render);
fs::path pngToJPEGHere(const fs::path& input);

} // namespace KestCore::ImageRecipes
