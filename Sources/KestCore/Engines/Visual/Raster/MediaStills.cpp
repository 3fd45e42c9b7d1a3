/*
 * Loads stills through vips and turns them into PNG files, pixel buffers, JPEG bytes or HEIC
 * files, reporting failures as an empty or failed result. The work sits in four internal
 * functions; both the public functions and the table handed out by kestrand_media_stills() lead to
 * them, so linking this code or opening it as a module gives the same behaviour. Pictures travel
 * as buffers of four bytes per pixel, and the JPEG and HEIC paths drop the fourth byte.
 */
#include "KestCore/Engines/Visual/Modules/MediaStills.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <libheif/heif.h>

#include <cstring>

namespace KestCore::MediaStills {

namespace {

// Internal, so that the application's own forwarding functions (which open
// this module) never stand in for these here.
std::optional<PixelSize> slideHere(const fs::path& input, const fs::path& output, int maxSide, const CancelToken* cancel) {
    try {
        const vips::VImage image = VisualKit::loadImage(input, 0, maxSide, cancel);
        VisualKit::writePNG(image, output);
        return PixelSize{image.width(), image.height()};
    } catch (const CancelledError&) {
        // Cancelling says nothing about the picture, so it goes on to the caller; nullopt would
        // hand the file to ffmpeg instead.
        throw;
    } catch (const std::exception&) {
        // ffmpeg is given the file as it is.
        std::error_code ignored;
        // A partly written PNG must not stay behind. With the error_code form a failing removal
        // cannot throw out of this handler.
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

std::optional<std::string> jpegHere(const VisualKit::PixelBuffer& picture, int quality) {
    try {
        // Bands 0 to 2 are kept and the fourth is dropped without blending, so the colours are
        // right for opaque pictures only.
        const vips::VImage x = VisualKit::image(picture).extract_band(0, vips::VImage::option()->set("n", 3));
        // The quality is held to 1..100: 0 becomes 1 and 250 becomes 100.
        VipsBlob* blob = x.jpegsave_buffer(
            vips::VImage::option()->set("Q", std::clamp(quality, 1, 100))->set("strip", true));
        std::size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        // The bytes belong to the blob, so they are copied before the unref below gives it back.
        std::string bytes(static_cast<const char*>(data), length);
        vips_area_unref(VIPS_AREA(blob));
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// libheif straight, never vips' saver: vips rewrites Exif through libexif,
// which drops maker notes it does not know.
HEICOutcome heicHere(const VisualKit::PixelBuffer& picture, const fs::path& output, int quality,
                     const std::string& exif) {
    // Asked before anything is allocated, so a missing encoder can return at once and stays
    // distinct from a failed write.
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) return HEICOutcome::noEncoder;
    if (picture.width < 1 || picture.height < 1) return HEICOutcome::failed;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    // Frees whatever exists so far; pointers not reached are still null. After this point there is
    // one exit, and an early return would leak all four objects.
    const auto release = [&] {
        if (handle) heif_image_handle_release(handle);
        if (image) heif_image_release(image);
        if (encoder) heif_encoder_release(encoder);
        heif_context_free(context);
    };
    bool ok = context != nullptr;
    // From here each step runs only while ok holds, so a failure falls through to the release and
    // no step sees a pointer an earlier one failed to set.
    ok = ok && heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    ok = ok && heif_image_create(picture.width, picture.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                 &image).code == heif_error_Ok;
    ok = ok && heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height, 8).code ==
                   heif_error_Ok;
    if (ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        ok = plane != nullptr;
        // Frames are opaque, so the premultiplied buffer is the picture itself.
        for (int y = 0; ok && y < picture.height; ++y) {
            const std::uint8_t* from = picture.data.data() + std::size_t(y) * std::size_t(picture.width) * 4;
            // The encoder's rows may be padded, so the target moves by stride while the source
            // moves by exactly width * 4. A 101 pixel row reads 404 bytes and writes 303, whatever
            // the stride is.
            std::uint8_t* to = plane + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < picture.width; ++x) std::memcpy(to + x * 3, from + x * 4, 3);
        }
    }
    ok = ok && heif_encoder_set_lossy_quality(encoder, std::clamp(quality, 1, 100)).code == heif_error_Ok;
    if (ok) {
        // The results of both calls are ignored: an encoder that refuses one of these parameters
        // still encodes with its own setting.
        heif_encoder_set_parameter_string(encoder, "chroma", "420");
        // x265's "slow" default costs a second per 1080p still for a few per cent of size.
        heif_encoder_set_parameter_string(encoder, "preset", "medium");
    }
    ok = ok && heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok;
    // The Exif block hangs on the image handle, so it can only be added after encoding and before
    // the context is written. An empty string means no block.
    ok = ok && (exif.empty() || heif_context_add_exif_metadata(context, handle, exif.data(),
                                                               static_cast<int>(exif.size())).code == heif_error_Ok);
    // Gathered here and written by us: the library's own file output never
    // checks its writes, so a full disk left a cut still named as written.
    std::string bytes;
    heif_writer gather{1, [](heif_context*, const void* data, size_t size, void* into) {
                           static_cast<std::string*>(into)->append(static_cast<const char*>(data), size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    ok = ok && heif_context_write(context, &gather, &bytes).code == heif_error_Ok;
    if (ok) {
        try {
            // An exception must not leave this function here, since it would skip release() below.
            FileIO::writeAtomically(output, bytes, 0644, 0700, FileIO::Durability::whenPlaced);
        } catch (const std::exception&) {
            ok = false;
        }
    }
    release();
    return ok ? HEICOutcome::written : HEICOutcome::failed;
}

// Filled by position, so the order has to match the fields of Table.
const Table table{slideHere, pictureHere, jpegHere, heicHere};

} // namespace

std::optional<PixelSize> slide(const fs::path& input, const fs::path& output, int maxSide, const CancelToken* cancel) {
    return slideHere(input, output, maxSide, cancel);
}

std::shared_ptr<const VisualKit::PixelBuffer> picture(const fs::path& file) { return pictureHere(file); }

std::optional<std::string> jpeg(const VisualKit::PixelBuffer& picture, int quality) {
    return jpegHere(picture, quality);
}

HEICOutcome heic(const VisualKit::PixelBuffer& picture, const fs::path& output, int quality, const std::string& exif) {
    return heicHere(picture, output, quality, exif);
}

} // namespace KestCore::MediaStills

// C linkage and default visibility keep the symbol findable by its plain name in the loaded
// module. The table is a constant of the module: callers never free it.
extern "C" __attribute__((visibility("default"))) const KestCore::MediaStills::Table* kestrand_media_stills() {
    return &KestCore::MediaStills::table;
}
