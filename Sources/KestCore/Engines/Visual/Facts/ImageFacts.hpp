#pragma once
// Image rules that need no image library, shared by the image layer and the
// kestrand-webp program (which links no vips).
#include <cstdint>
#include <string>
#include <string_view>

namespace KestCore {

namespace ImageLayer {

inline constexpr std::int64_t pixelLimit = 200'000'000;

// In integers, so that huge sides cannot overflow: width ≥ 1, height ≥ 1 and
// ⌊limit ÷ height⌋ ≥ width.
inline bool withinPixelLimit(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && pixelLimit / height >= width;
}

// A colour profile is taken for sRGB by its description alone.
inline bool isSRGBProfileName(std::string_view description) { return description.rfind("sRGB", 0) == 0; }

} // namespace ImageLayer

namespace Exif {

// The orientation 1…8 that tag 0x0112 of the first directory holds, in a
// TIFF structure with or without the "Exif\0\0" prefix; 1 when it is absent,
// out of range or the structure is cut.
int orientation(std::string_view exif);
// Sets every orientation tag of the first directory to 1, in place; anything
// the walk does not understand is left as it is.
void setUpright(std::string& exif);
// Unlinks the second directory (the thumbnail of the picture as it was), in
// place: an edited copy must not carry a small picture of the original.
void dropThumbnail(std::string& exif);

} // namespace Exif

} // namespace KestCore
