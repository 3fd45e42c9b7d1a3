#pragma once
// Photos made once per test program: vips paints them, exiftool tags them
// (turned a quarter, 300 dpi, a maker and an XMP rating).
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "Support/TestSupport.hpp"

#include <mutex>

namespace KestTest {

// The bytes of a buffer a vips saver made; the buffer is released.
inline std::string bytesOf(VipsBlob* blob) {
    std::size_t n = 0;
    const char* data = static_cast<const char*>(vips_blob_get(blob, &n));
    std::string out(data, n);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// Empty when a program the photo needs is missing.
inline std::optional<fs::path> makePhoto(const fs::path& file, int width, int height) {
    if (!findProgram("exiftool")) return std::nullopt;
    KestCore::ImageLayer::start();
    // Smooth colour ramps with a little grain, like a photo rather than noise.
    vips::VImage xy = vips::VImage::xyz(width, height);
    vips::VImage grain = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 6.0));
    vips::VImage r = xy[0] * (200.0 / width) + grain + 20;
    vips::VImage g = xy[1] * (180.0 / height) + grain + 30;
    vips::VImage b = (xy[0] + xy[1]) * (120.0 / (width + height)) + grain + 60;
    vips::VImage::bandjoin({r, g, b})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(file.c_str(), vips::VImage::option()->set("Q", 92));
    auto tagged = runShell("exiftool -q -overwrite_original -Orientation#=6 -Make=KestrandTest -XResolution=300 "
                           "-YResolution=300 -ResolutionUnit=inches -XMP:Rating=4 '" +
                           file.string() + "'");
    if (tagged.status != 0) return std::nullopt;
    return file;
}

inline const fs::path& fixtureFolder() {
    static TempFolder folder;
    return folder.path();
}

// 640 × 480 stored, 480 × 640 upright.
inline std::optional<fs::path> smallPhoto() {
    static std::once_flag once;
    static std::optional<fs::path> photo;
    std::call_once(once, [] { photo = makePhoto(fixtureFolder() / "small.jpg", 640, 480); });
    return photo;
}

// 4000 × 3000 stored: twelve megapixels.
inline std::optional<fs::path> largePhoto() {
    static std::once_flag once;
    static std::optional<fs::path> photo;
    std::call_once(once, [] { photo = makePhoto(fixtureFolder() / "large.jpg", 4000, 3000); });
    return photo;
}

} // namespace KestTest

#define KEST_REQUIRE_PHOTO(variable, maker)                                                                            \
    const std::optional<fs::path> variable##Found = KestTest::maker();                                                 \
    if (!variable##Found) GTEST_SKIP() << "needs the program exiftool to tag the test photo";                          \
    const fs::path variable = *variable##Found
