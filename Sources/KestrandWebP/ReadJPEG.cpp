/*
 * Decodes a JPEG with libjpeg, one row at a time, into the canvas. The header pass yields the
 * size, the ICC profile and the Exif orientation; from these decode picks a pixel layout and a
 * colour converter, hands both to canvas.start, and only then asks for rows. A fatal libjpeg error
 * jumps back to the top of decode and becomes a false return. The Reading belongs to readJPEG,
 * outside the frame that is jumped into, while decode destroys the decompressor on its own ways
 * out.
 */
#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"
#include "KestrandWebP/Readers.hpp"

#include <csetjmp>
#include <cstdlib>
#include <jerror.h>
#include <jpeglib.h>
#include <string>

namespace KestrandWebP {

namespace {

// The manager has to stay the first member: libjpeg only keeps a pointer to it, and fail casts
// that pointer back to the whole Failure to reach the jump buffer.
struct Failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, so this leaves by the jump set in decode.
[[noreturn]] void fail(j_common_ptr info) { std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1); }

// Warnings pass, as the image layer lets them pass; data that ends before
// the end-of-image marker does not.
void warn(j_common_ptr info, int level) {
    // Level -1 marks a warning, 0 and up are trace messages. On a cut file the stdio source warns
    // and then feeds a made-up end marker, so without this the missing part would pass as picture.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) fail(info);
}

std::string exifOf(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        // APP1 also carries other data such as XMP, so the six-byte signature decides. The
        // explicit length keeps its two NULs in the comparison, and the copy returned still begins
        // with the signature.
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
            std::string_view(reinterpret_cast<const char*>(m->data), 6) == std::string_view("Exif\0\0", 6))
            return std::string(reinterpret_cast<const char*>(m->data), m->data_length);
    }
    return {};
}

// All that lives across the jump is made before it; after it only plain
// values change, so a failure unwinds nothing.
struct Reading {
    jpeg_decompress_struct info{};
    Failure failure{};
    std::string profile;
    std::unique_ptr<ToSRGB> colour;
    bool created = false;
};

bool decode(Reading& r, std::FILE* file, Canvas& canvas) {
    // An error inside jpeg_create_decompress arrives here with created still false, and the
    // destroy is skipped.
    if (setjmp(r.failure.jump)) {
        if (r.created) jpeg_destroy_decompress(&r.info);
        return false;
    }
    // The error manager must be in place before the create call, which can already fail.
    // jpeg_std_error fills in every handler, so the two replacements come after it.
    r.info.err = jpeg_std_error(&r.failure.manager);
    r.failure.manager.error_exit = fail;
    r.failure.manager.emit_message = warn;
    jpeg_create_decompress(&r.info);
    r.created = true;
    jpeg_stdio_src(&r.info, file);
    // libjpeg drops these markers unless told to keep them before the header is read. APP1 holds
    // Exif, APP2 the pieces of the ICC profile; 0xFFFF is more than one marker can hold, so none
    // is shortened.
    jpeg_save_markers(&r.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&r.info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&r.info, TRUE);
    if (!withinLimits(r.info.image_width, r.info.image_height)) {
        jpeg_destroy_decompress(&r.info);
        return false;
    }
    {
        JOCTET* icc = nullptr;
        unsigned length = 0;
        // Joins the APP2 pieces into one malloc'd block that the caller must free; without a
        // profile r.profile stays empty.
        if (jpeg_read_icc_profile(&r.info, &icc, &length) && icc)
            r.profile.assign(reinterpret_cast<char*>(icc), length);
        std::free(icc);
    }
    Layout layout = Layout::rgb;
    // libjpeg turns YCCK into CMYK but not CMYK into RGB, so that last step is left to the
    // converter. An Adobe marker is taken to mean inverted ink values.
    if (r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK) {
        r.info.out_color_space = JCS_CMYK;
        layout = r.info.saw_Adobe_marker ? Layout::cmykInverted : Layout::cmyk;
        r.colour = ToSRGB::make(r.profile, layout, true);
    } else if (r.info.jpeg_color_space == JCS_GRAYSCALE && (r.colour = ToSRGB::make(r.profile, Layout::gray, true))) {
        r.info.out_color_space = JCS_GRAYSCALE;
        layout = Layout::gray;
    } else {
        r.info.out_color_space = JCS_RGB;
        r.colour = ToSRGB::make(r.profile, Layout::rgb, true);
    }
    const int orientation = KestCore::Exif::orientation(exifOf(r.info));
    if (!canvas.start(int(r.info.image_width), int(r.info.image_height), orientation, layout, std::move(r.colour),
                      true)) {
        jpeg_destroy_decompress(&r.info);
        return false;
    }
    jpeg_start_decompress(&r.info);
    // libjpeg writes output_width * output_components bytes through the row pointer without
    // knowing the room behind it. For a 100-pixel RGB row that must be exactly 300.
    if (r.info.output_width != r.info.image_width || r.info.output_height != r.info.image_height ||
        r.info.output_components != channels(layout)) {
        jpeg_destroy_decompress(&r.info);
        return false;
    }
    while (r.info.output_scanline < r.info.output_height) {
        // Reading a row advances output_scanline, so the number is taken first and serves both
        // rowFor and done.
        const int y = int(r.info.output_scanline);
        JSAMPROW row = canvas.rowFor(y);
        if (jpeg_read_scanlines(&r.info, &row, 1) != 1) {
            jpeg_destroy_decompress(&r.info);
            return false;
        }
        canvas.done(y);
    }
    // Reads on to the end-of-image marker, so a file cut after its last row still fails here,
    // through warn.
    jpeg_finish_decompress(&r.info);
    jpeg_destroy_decompress(&r.info);
    return true;
}

} // namespace

bool readJPEG(std::FILE* file, Canvas& canvas) {
    Reading reading;
    return decode(reading, file, canvas);
}

} // namespace KestrandWebP
