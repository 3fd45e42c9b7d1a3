#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"

#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/Raster/ToolEntries.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numbers>

namespace KestCore::ToolPictures {

namespace {

int turnOf(int degrees) {
    int r = degrees % 360;
    return r < 0 ? r + 360 : r;
}

bool quarter(int degrees) { return turnOf(degrees) % 90 == 0; }
bool swaps(int degrees) { return turnOf(degrees) % 180 == 90; }

// Any other angle: `stretched` (see editedInColour) turned about its centre
// so that it covers width × height exactly; the corners it leaves are clear.
vips::VImage turnedFreely(const vips::VImage& stretched, int degrees, bool flipH, bool flipV, int width, int height) {
    using vips::VImage;
    VImage x = ImageLayer::toSRGB8(stretched);
    // An opaque picture is its own premultiplied form: turned as 8-bit
    // pixels, each worker's stretch of it is a quarter of a float one.
    x = x.bands() == 3 ? x.bandjoin_const({255}) : x.premultiply();
    const double a = degrees * std::numbers::pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    const double fx = flipH ? -1 : 1, fy = flipV ? -1 : 1;
    const std::vector<double> matrix{fx * c, -fx * s, fy * s, fy * c};
    // A saver asks for whole rows, and the source of a band of turned rows
    // spans most of the picture: asked for in small tiles, each worker's
    // stretch of the source stays small. Two bands of rows are kept.
    constexpr int tile = 128, rows = 16, band = 128;
    return x
        .affine(matrix, VImage::option()
                            ->set("interpolate", vips::VInterpolate::new_from_name("bicubic"))
                            ->set("oarea", std::vector<int>{0, 0, width, height})
                            ->set("idx", -x.width() / 2.0)
                            ->set("idy", -x.height() / 2.0)
                            ->set("odx", width / 2.0)
                            ->set("ody", height / 2.0)
                            ->set("background", std::vector<double>{0, 0, 0, 0}))
        .tilecache(VImage::option()
                       ->set("tile_width", tile)
                       ->set("tile_height", rows)
                       ->set("max_tiles", 2 * (width / tile + 1) * (band / rows))
                       ->set("threaded", true))
        .unpremultiply()
        .rint()
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The picture held in memory, pulled in strips from top to bottom on this
// thread: a copy by vips's own thread pool has every thread buffer its own
// stretch of the full-size picture above, several times the copy's size.
vips::VImage heldWhole(const vips::VImage& image) {
    const int w = image.width(), h = image.height();
    const std::size_t line = VIPS_IMAGE_SIZEOF_LINE(image.get_image());
    const std::size_t size = line * std::size_t(h);
    auto* buffer = static_cast<VipsPel*>(g_try_malloc(size));
    if (!buffer) throw std::bad_alloc();
    VipsRegion* region = vips_region_new(image.get_image());
    // The reader's own strip height: each strip asks the stages above for no
    // more rows than they hold anyway.
    constexpr int strip = 8;
    for (int y = 0; y < h; y += strip) {
        VipsRect rect{0, y, w, std::min(strip, h - y)};
        if (vips_region_prepare(region, &rect)) {
            g_object_unref(region);
            g_free(buffer);
            throw vips::VError();
        }
        for (int row = 0; row < rect.height; ++row)
            std::memcpy(buffer + line * std::size_t(y + row), VIPS_REGION_ADDR(region, 0, y + row), line);
    }
    g_object_unref(region);
    VipsImage* held = vips_image_new_from_memory(buffer, size, w, h, image.bands(), image.format());
    if (!held) {
        g_free(buffer);
        throw vips::VError();
    }
    g_signal_connect(held, "postclose", G_CALLBACK(+[](VipsImage*, gpointer data) { g_free(data); }), buffer);
    return vips::VImage(held).copy(vips::VImage::option()->set("interpretation", image.interpretation()));
}

// The edit as a graph over `image`. Resizing comes first and the turn last,
// so a turn that needs the whole picture holds only the resized one; the
// quarter turns and the mirrors move whole pixels, so the order changes
// nothing else.
vips::VImage editedInColour(const vips::VImage& image, const Edit& edit, int width, int height, bool sequential) {
    const bool free = !quarter(edit.rotate);
    const bool swap = swaps(edit.rotate);
    const int turn = turnOf(edit.rotate);
    vips::VImage x = ImageLayer::toSRGB8(image);
    int w = swap ? height : width, h = swap ? width : height;
    if (free) {
        // Not a multiple of 180: the drawn sides trade their factors.
        const double sw = x.width(), sh = x.height();
        w = std::max(1, int(std::lround(sw * height / sh)));
        h = std::max(1, int(std::lround(sh * width / sw)));
    }
    const bool held = sequential && (turn != 0 || edit.flipV);
    // Pulled here in order on one thread, the resize finds the rows it asks
    // for again in the reader's line cache: the second cache of full-width
    // rows it keeps for a read-once source, sized for vips's whole thread
    // pool, would only hold them twice. A reduction far past eight times
    // reaches back further than the reader keeps, and keeps its cache.
    if (held && std::int64_t(h) * 8 >= x.height()) x.remove(VIPS_META_SEQUENTIAL);
    if (x.width() != w || x.height() != h) x = ImagePipeline::resample(x, w, h);
    if (edit.grayscale) {
        try {
            x = ImagePipeline::grayscale(x);
        } catch (const VisualError&) {
            // Black and white is a finish: without it the colour picture stands.
        }
    }
    if (turn == 0 && !edit.flipH && !edit.flipV) return x;
    // Read once from top to bottom, the picture cannot be walked sideways or
    // upwards, as every turn and an upside-down mirror walk it: the resized
    // picture is kept for the turn.
    if (held) x = heldWhole(x);
    if (free) return turnedFreely(x, edit.rotate, edit.flipH, edit.flipV, width, height);
    return ImagePipeline::orient(x, turn, edit.flipH, edit.flipV);
}

// A grey picture is edited as sRGB, whose bands stay equal, and comes out grey again
// instead of three times its size.
vips::VImage edited(const vips::VImage& image, const Edit& edit, int width, int height, bool sequential) {
    const VipsInterpretation kind = image.interpretation();
    const vips::VImage x = editedInColour(image, edit, width, height, sequential);
    if (kind != VIPS_INTERPRETATION_B_W && kind != VIPS_INTERPRETATION_GREY16) return x;
    return x.colourspace(VIPS_INTERPRETATION_B_W).cast(VIPS_FORMAT_UCHAR);
}

} // namespace

std::shared_ptr<const VisualKit::PixelBuffer> editOwn(const VisualKit::PixelBuffer& picture, const Edit& edit) {
    try {
        if (picture.width < 1 || picture.height < 1 ||
            picture.data.size() < std::size_t(picture.width) * std::size_t(picture.height) * 4)
            return nullptr;
        const bool swap = swaps(edit.rotate);
        int width = edit.width, height = edit.height;
        if (width < 1 || height < 1) {
            width = swap ? picture.height : picture.width;
            height = swap ? picture.width : picture.height;
        }
        if (!ImageLayer::withinPixelLimit(width, height)) return nullptr;
        // An opaque picture is its own straight form: read in place, with no
        // pass to take the alpha out and put it back.
        bool opaque = true;
        for (std::size_t at = 3; at < picture.data.size() && opaque; at += 4) opaque = picture.data[at] == 255;
        vips::VImage source;
        if (opaque) {
            VipsImage* raw = vips_image_new_from_memory(const_cast<std::uint8_t*>(picture.data.data()),
                                                        picture.data.size(), picture.width, picture.height, 4,
                                                        VIPS_FORMAT_UCHAR);
            if (!raw) return nullptr;
            source = vips::VImage(raw).extract_band(0, vips::VImage::option()->set("n", 3)).copy(
                vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        } else {
            source = VisualKit::image(picture);
        }
        const vips::VImage x = edited(source, edit, width, height, false);
        return std::make_shared<const VisualKit::PixelBuffer>(VisualKit::pixels(x));
    } catch (...) {
        return nullptr;
    }
}

EditOutcome editFileOwn(const fs::path& source, const Edit& edit, const EditSize& size, const Encoding& encoding,
                     const fs::path& to) {
    std::optional<ImageSource> opened;
    try {
        opened.emplace(ImageSource::open(source));
        if (opened->frameCount() < 1) return EditOutcome::unreadable;
    } catch (...) {
        return EditOutcome::unreadable;
    }
    if (!VisualKit::utType(encoding.ext) || !VisualKit::canWrite(encoding.ext)) return EditOutcome::cannotSave;

    std::pair<int, int> wanted{0, 0};
    ImageSource::Streamed streamed;
    try {
        streamed = opened->stream(0, [&](int width, int height) -> std::optional<std::pair<int, int>> {
            wanted = size(width, height);
            // The decoder shrinks toward the picture before it is turned.
            if (swaps(edit.rotate)) return std::pair(wanted.second, wanted.first);
            if (!quarter(edit.rotate)) return std::nullopt;
            return wanted;
        });
    } catch (...) {
        return EditOutcome::unreadable;
    }
    vips::VImage result;
    try {
        // Formats read whole never asked.
        if (wanted.first < 1 || wanted.second < 1) wanted = size(streamed.width, streamed.height);
        if (!ImageLayer::withinPixelLimit(wanted.first, wanted.second)) return EditOutcome::notMade;
        result = edited(streamed.image, edit, wanted.first, wanted.second, streamed.sequential).copy();
        // The loader keeps the unedited picture's thumbnail beside the EXIF
        // block, and the saver would put it back into the copy.
        if (result.get_typeof("jpeg-thumbnail-data")) result.remove("jpeg-thumbnail-data");
    } catch (...) {
        // A turn reads the picture whole here, and a file cut short fails then.
        return streamed.whole() ? EditOutcome::notMade : EditOutcome::unreadable;
    }

    ImageOptions options;
    options.dpi = encoding.dpi;
    ImageWriter::Source meta;
    if (!encoding.exif.empty() || !encoding.xmp.empty() || !encoding.iptc.empty())
        meta.imageMetadata = ImageWriter::Metadata{encoding.exif, encoding.xmp, encoding.iptc};
    struct Cut {};
    try {
        if (ImageWriter::writesFile(encoding.ext)) {
            ImageWriter::encodeToFile(result, encoding.ext, encoding.quality, options, meta, to, [&] {
                if (!streamed.whole()) throw Cut{};
            });
        } else {
            const std::string bytes = ImageWriter::encode(result, encoding.ext, encoding.quality, options, meta);
            if (!streamed.whole()) throw Cut{};
            FileIO::writeAtomically(to, bytes, 0644, 0755);
        }
        return EditOutcome::written;
    } catch (const Cut&) {
        return EditOutcome::unreadable;
    } catch (...) {
        // A file cut short fails the decode while it is written.
        return streamed.whole() ? EditOutcome::saveFailed : EditOutcome::unreadable;
    }
}

// The public names, for the programs that link the module's code directly.
std::shared_ptr<const VisualKit::PixelBuffer> edit(const VisualKit::PixelBuffer& picture, const Edit& edit) {
    return editOwn(picture, edit);
}
EditOutcome editFile(const fs::path& source, const Edit& edit, const EditSize& size, const Encoding& encoding,
                     const fs::path& to) {
    return editFileOwn(source, edit, size, encoding, to);
}

} // namespace KestCore::ToolPictures
