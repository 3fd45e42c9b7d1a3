#include "KestCore/Engines/Visual/MediaStills.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"

namespace KestCore::MediaStills {

namespace {

// Internal, so that the application's own forwarding functions (which open
// this module) never stand in for these here.
std::optional<Size> slideHere(const fs::path& input, const fs::path& output, int maxSide, const CancelToken* cancel) {
    try {
        const vips::VImage image = VisualKit::loadImage(input, 0, maxSide, cancel);
        VisualKit::writePNG(image, output);
        return Size{image.width(), image.height()};
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception&) {
        // ffmpeg is given the file as it is.
        std::error_code ignored;
        fs::remove(output, ignored);
        return std::nullopt;
    }
}

std::shared_ptr<const VisualKit::PixelBuffer> pictureHere(const fs::path& file) {
    try {
        return std::make_shared<const VisualKit::PixelBuffer>(VisualKit::pixels(VisualKit::loadImage(file)));
    } catch (const std::exception&) {
        return nullptr;
    }
}

const Table table{slideHere, pictureHere};

} // namespace

std::optional<Size> slide(const fs::path& input, const fs::path& output, int maxSide, const CancelToken* cancel) {
    return slideHere(input, output, maxSide, cancel);
}

std::shared_ptr<const VisualKit::PixelBuffer> picture(const fs::path& file) { return pictureHere(file); }

} // namespace KestCore::MediaStills

extern "C" __attribute__((visibility("default"))) const KestCore::MediaStills::Table* kestrand_media_stills() {
    return &KestCore::MediaStills::table;
}
