/*
 * Draws a noisy colour gradient with libvips, saves it as a JPEG and hands out its path, which is
 * worked out once per process while the file itself stays on disk for later runs.
 */
#pragma once
// The one large synthetic photo of the tool benchmarks: 6000 × 4000 (24 MP)
// JPEG, made once in /tmp/kest-bench-photo.
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"

#include <filesystem>

namespace KestBench {

inline const std::filesystem::path& photo24MP() {
    static const std::filesystem::path path = [] {
        KestCore::ImageLayer::start();
        const std::filesystem::path folder = "/tmp/kest-bench-photo";
        std::filesystem::create_directories(folder);
        const std::filesystem::path p = folder / "photo-6000x4000.jpg";
        if (!std::filesystem::exists(p)) {
            vips::VImage xy = vips::VImage::xyz(6000, 4000);
            vips::VImage noise = vips::VImage::gaussnoise(6000, 4000) * 0.5;
            // Written under another name and renamed when complete, so an interrupted run leaves
            // no partial file that the check above would accept.
            const std::filesystem::path made = folder / "photo-6000x4000.part.jpg";
            // The ramps end just below 250 (5999 / 24, 3999 / 16, 9998 / 40); the cast clips what
            // noise carries past 255.
            vips::VImage::bandjoin({xy[0] / 24 + noise, xy[1] / 16 + noise, (xy[0] + xy[1]) / 40})
                .cast(VIPS_FORMAT_UCHAR)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .jpegsave(made.c_str(), vips::VImage::option()->set("Q", 90));
            std::filesystem::rename(made, p);
        }
        return p;
    }();
    return path;
}

} // namespace KestBench
