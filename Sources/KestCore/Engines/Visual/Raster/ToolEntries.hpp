#pragma once
// The image module's own definitions of its tool entries, for its table. They are hidden, so they
// bind inside the module: the executable defines the entries' public names as its road into the
// module, and a table holding those names would lead back into the road, without end.
#include "KestCore/Engines/Visual/Modules/ToolFilters.hpp"
#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"

#define KEST_MODULE_OWN __attribute__((visibility("hidden")))

namespace KestCore::ToolFilters {
KEST_MODULE_OWN Piece clampBlurOwn(const VisualKit::PixelBuffer& picture, const Area& area, double sigma);
KEST_MODULE_OWN Piece pixelateOwn(const VisualKit::PixelBuffer& picture, const Area& area, double cell, double anchorX,
                                  double anchorY);
KEST_MODULE_OWN Buffer lanczosOwn(const VisualKit::PixelBuffer& picture, int width, int height);
KEST_MODULE_OWN bool lumaSharpenOwn(VisualKit::PixelBuffer& picture, double sharpness);
} // namespace KestCore::ToolFilters

namespace KestCore::ToolPictures {
KEST_MODULE_OWN std::shared_ptr<const VisualKit::PixelBuffer> editOwn(const VisualKit::PixelBuffer& picture,
                                                                      const Edit& edit);
KEST_MODULE_OWN EditOutcome editFileOwn(const fs::path& source, const Edit& edit, const EditSize& size,
                                        const Encoding& encoding, const fs::path& to);
} // namespace KestCore::ToolPictures
