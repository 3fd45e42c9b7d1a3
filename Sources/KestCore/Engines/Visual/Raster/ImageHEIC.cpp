/*
 * Turns the first frame of a picture file into an HEVC-compressed HEIC file through libvips and
 * reports the result as an Outcome. The member function and the exported C symbol both forward to
 * saveHEIC, which opens the source, announces that through a callback, and hands the frame to
 * encode. Metadata is adjusted on a copy of the picture just before saving.
 */
#include "KestCore/Engines/Visual/Modules/ImageHEIC.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"

#include <libheif/heif.h>

#include <string>
#include <system_error>
#include <vector>

namespace KestCore {

namespace {

// Everything a file says about itself but its colour profile.
bool describesFile(const std::string& field) {
    return field == VIPS_META_EXIF_NAME || field == VIPS_META_XMP_NAME || field == VIPS_META_IPTC_NAME ||
           field == VIPS_META_PHOTOSHOP_NAME || field == VIPS_META_ORIENTATION || field.rfind("exif-", 0) == 0;
}

ImageHEIC::Outcome encode(vips::VImage picture, const fs::path& output, int quality, bool strip) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) return ImageHEIC::Outcome::noEncoder;
    try {
        // Fields are removed and set below, so this works on a copy and leaves the caller's image
        // as it was.
        vips::VImage x = picture.copy();
        std::vector<std::string> drop;
        if (gchar** fields = vips_image_get_fields(x.get_image())) {
            // With strip, every descriptive field goes and the colour profile stays; without it,
            // only the orientation goes. Names are copied into drop because the list is freed
            // before the removals.
            for (gchar** f = fields; *f; ++f)
                if (strip ? describesFile(*f) : std::string(*f) == VIPS_META_ORIENTATION) drop.emplace_back(*f);
            g_strfreev(fields);
        }
        for (const std::string& field : drop) x.remove(field.c_str());
        // The saver writes this into the Exif block it carries over.
        if (!strip && x.get_typeof(VIPS_META_EXIF_NAME)) x.set(VIPS_META_ORIENTATION, 1);
        ImageLayer::useModule("heif");
        // Quality is forced into 1 to 100, so 0 is saved as 1 and 140 as 100.
        x.heifsave(output.c_str(), vips::VImage::option()
                                       ->set("Q", std::clamp(quality, 1, 100))
                                       ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
        return ImageHEIC::Outcome::written;
    } catch (...) {
        // The error_code overload keeps a failed removal from throwing out of this handler, so the
        // caller still gets failed.
        std::error_code ignored;
        fs::remove(output, ignored);
        return ImageHEIC::Outcome::failed;
    }
}

ImageHEIC::Outcome saveHEIC(const fs::path& input, const fs::path& output, int quality, bool strip,
                            const std::function<void()>& opened) {
    vips::VImage picture;
    try {
        const ImageSource source = ImageSource::open(input);
        if (source.frameCount() < 1) return ImageHEIC::Outcome::unreadable;
        picture = source.frame(0);
    } catch (...) {
        return ImageHEIC::Outcome::unreadable;
    }
    // Called outside the try block, so an exception from the callback reaches the caller instead
    // of being reported as unreadable.
    if (opened) opened();
    return encode(picture, output, quality, strip);
}

} // namespace

ImageHEIC::Outcome ImageHEIC::save(const fs::path& input, const fs::path& output, int quality, bool strip,
                                   const std::function<void()>& opened) {
    return saveHEIC(input, output, quality, strip, opened);
}

} // namespace KestCore

extern "C" __attribute__((visibility("default"))) KestCore::ImageHEIC::Outcome
kestrand_image_heic(const std::filesystem::path& input, const std::filesystem::path& output, int quality, bool strip,
                    const std::function<void()>& opened) {
    return KestCore::saveHEIC(input, output, quality, strip, opened);
}
