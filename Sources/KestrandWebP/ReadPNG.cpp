/*
 * Decodes a still PNG with libpng into the canvas. readPNG creates the two libpng structs and
 * Reading's destructor frees them on every return; decode sets the jump target that libpng's
 * errors come back to. It reads the chunks ahead of the image data, turns animations away, and
 * sets up transformations that bring the pixels to 8-bit gray or RGB, with or without alpha. Plain
 * images then go through row by row, while interlaced ones need the whole picture in memory first.
 */
#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"
#include "KestrandWebP/Readers.hpp"

#include <png.h>

#include <cstring>
#include <string>

namespace KestrandWebP {

namespace {

// Replaces libpng's own handler, which would print warnings to stderr.
void quiet(png_structp, png_const_charp) {}
[[noreturn]] void stop(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// All that lives across libpng's jump is made before it; after it only plain
// values change, so a failure unwinds nothing.
struct Reading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string profile, exif;
    std::unique_ptr<ToSRGB> colour;
    std::vector<std::uint8_t> whole; // interlaced images only: every pass revisits every row
    std::vector<png_bytep> rows;
    // Animation chunks: an animated PNG is not a still image.
    std::uint32_t frames = 0;
    bool animationControl = false, frameBeforeImage = false, pastHeader = false;
    // info is still null when png_create_info_struct failed, and then only the read struct is
    // freed.
    ~Reading() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

int animationChunk(png_structp png, png_unknown_chunkp chunk) {
    auto* r = static_cast<Reading*>(png_get_user_chunk_ptr(png));
    if (std::memcmp(chunk->name, "acTL", 4) == 0 && chunk->size >= 4) {
        r->animationControl = true;
        // The frame count is the first big-endian number in the chunk: bytes 0, 0, 0, 12 give 12.
        r->frames = std::uint32_t(chunk->data[0]) << 24 | std::uint32_t(chunk->data[1]) << 16 |
                    std::uint32_t(chunk->data[2]) << 8 | chunk->data[3];
    } else if (std::memcmp(chunk->name, "fcTL", 4) == 0 && !r->pastHeader) {
        r->frameBeforeImage = true;
    }
    // A positive value tells libpng that the chunk has been dealt with.
    return 1;
}

bool decode(Reading& r, std::FILE* file, Canvas& canvas) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_init_io(r.png, file);
    // libpng expects five bytes per name, four letters and a NUL; the literal's own terminator
    // closes the second. The list and the callback must be set before png_read_info, or the chunks
    // go by unseen.
    static const png_byte animation[] = "acTL\0fcTL";
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_ALWAYS, animation, 2);
    png_set_read_user_chunk_fn(r.png, &r, animationChunk);
    png_read_info(r.png, r.info);
    // png_read_info stops at the image data, so an fcTL seen until now makes the main image the
    // first frame. A count of 1 with such an fcTL goes on; a count of 1 without it, or a count of
    // 12, is refused.
    r.pastHeader = true;
    // One frame that is the image itself is still a still image.
    if (r.animationControl && (r.frames != 1 || !r.frameBeforeImage)) return false;

    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    if (!withinLimits(width, height)) return false;

    {
        png_charp name = nullptr;
        png_bytep data = nullptr;
        png_uint_32 length = 0;
        int compression = 0;
        if (png_get_iCCP(r.png, r.info, &name, &compression, &data, &length) && data)
            r.profile.assign(reinterpret_cast<const char*>(data), length);
        png_uint_32 exifLength = 0;
        png_bytep exif = nullptr;
        if (png_get_eXIf_1(r.png, r.info, &exifLength, &exif) && exif)
            r.exif.assign(reinterpret_cast<const char*>(exif), exifLength);
    }

    // Expands palettes to RGB, small gray depths to 8 bits and tRNS to an alpha channel; with
    // 16-bit samples cut to 8, each channel is one byte.
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    const bool gray = !(type & PNG_COLOR_MASK_COLOR);
    // A tRNS chunk counts as alpha because the expansion makes it one. A palette image has the
    // colour bit set, so with tRNS it ends up as rgba.
    const bool opaque = !(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(r.png, r.info, PNG_INFO_tRNS);
    Layout layout = opaque ? Layout::gray : Layout::grayAlpha;
    // Gray is kept only when a converter for it can be made; otherwise libpng widens it to RGB and
    // a new converter is made for that layout.
    if (!gray || !(r.colour = ToSRGB::make(r.profile, layout, opaque))) {
        if (gray) png_set_gray_to_rgb(r.png);
        layout = opaque ? Layout::rgb : Layout::rgba;
        r.colour = ToSRGB::make(r.profile, layout, opaque);
    }
    // Has to come before png_read_update_info, which fixes the row format; gives 1 for a plain
    // image and 7 for an interlaced one.
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    // libpng will write this many bytes per row, so it must match the layout the canvas is given:
    // 400 for 100 pixels of rgba.
    if (png_get_rowbytes(r.png, r.info) != std::size_t(width) * std::size_t(channels(layout))) return false;

    const int orientation = KestCore::Exif::orientation(r.exif);
    if (!canvas.start(int(width), int(height), orientation, layout, std::move(r.colour), opaque)) return false;
    if (passes == 1) {
        for (int y = 0; y < int(height); ++y) {
            png_read_row(r.png, canvas.rowFor(y), nullptr);
            canvas.done(y);
        }
    } else {
        const std::size_t stride = std::size_t(width) * std::size_t(channels(layout));
        // If the canvas can take the picture as it lies, whole stays empty, and that emptiness
        // selects the canvas memory as the target on the next line.
        if (!canvas.acceptsWhole()) r.whole.resize(stride * height);
        std::uint8_t* base = r.whole.empty() ? canvas.mutablePixels() : r.whole.data();
        r.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) r.rows[y] = base + y * stride;
        png_read_image(r.png, r.rows.data());
        for (int y = 0; y < int(height); ++y) canvas.take(y, r.rows[std::size_t(y)]);
    }
    // Reads up to IEND, so a file cut after its pixels still jumps out as a failure.
    png_read_end(r.png, nullptr);
    return true;
}

} // namespace

bool readPNG(std::FILE* file, Canvas& canvas) {
    Reading reading;
    reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stop, quiet);
    if (!reading.png) return false;
    reading.info = png_create_info_struct(reading.png);
    if (!reading.info) return false;
    return decode(reading, file, canvas);
}

} // namespace KestrandWebP
