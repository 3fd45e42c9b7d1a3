// The writers of ImageWriter that make whole files: animations, image PDFs,
// icons and multi-page TIFF. Those that a library writes itself go through a
// hidden temporary file beside the output, so a failure or a cancel never
// leaves a partial file behind.
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Platform/FileIO.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace KestCore::ImageWriter {

namespace {

constexpr double shortestDelay = 0.02;

// 8-bit sRGB with alpha, straight, exactly width × height.
vips::VImage rgba8(const vips::VImage& image, int width, int height) {
    vips::VImage x = ImageLayer::toSRGB8(image);
    if (x.bands() == 3) x = x.bandjoin_const({255});
    else if (x.bands() > 4) x = x.extract_band(0, vips::VImage::option()->set("n", 4));
    if (x.width() != width || x.height() != height) x = ImageLayer::resampleLanczos(x, width, height);
    return x;
}

std::vector<std::uint8_t> memory(const vips::VImage& image) {
    std::size_t length = 0;
    void* data = image.write_to_memory(&length);
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
    g_free(data);
    return out;
}

std::string pngOf(const vips::VImage& image) {
    VipsBlob* blob = image.pngsave_buffer();
    std::size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    std::string out(static_cast<const char*>(data), length);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

void putBE32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}
void putBE16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}
void putLE16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void putLE32(std::string& out, std::uint32_t v) {
    putLE16(out, v & 0xFFFF);
    putLE16(out, v >> 16);
}

std::uint32_t be32At(const std::string& b, std::size_t at) {
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

// ---- GIF: vips saves one tall strip of frames; ours is made on demand,
// one frame at a time, as the saver reads it top to bottom.

struct FrameStrip {
    const FrameFeed* feed;
    CancelToken* cancel;
    int width, height;
    std::mutex lock;
    int current = -1;
    std::vector<std::uint8_t> pixels;
    std::exception_ptr failure;
};

int generateStrip(VipsRegion* out, void*, void* a, void*, gboolean*) {
    auto* strip = static_cast<FrameStrip*>(a);
    const VipsRect* r = &out->valid;
    std::lock_guard<std::mutex> guard(strip->lock);
    if (strip->failure) return -1;
    try {
        for (int y = r->top; y < r->top + r->height; ++y) {
            const int index = y / strip->height;
            if (index != strip->current) {
                strip->cancel->check();
                strip->pixels = memory(rgba8(strip->feed->image(index), strip->width, strip->height));
                strip->current = index;
            }
            const std::size_t row = std::size_t(y % strip->height) * std::size_t(strip->width);
            std::memcpy(VIPS_REGION_ADDR(out, r->left, y), strip->pixels.data() + (row + std::size_t(r->left)) * 4,
                        std::size_t(r->width) * 4);
        }
    } catch (...) {
        strip->failure = std::current_exception();
        vips_error("kestrand", "%s", "frame");
        return -1;
    }
    return 0;
}

void writeGIF(const FrameFeed& frames, const fs::path& to, CancelToken& cancel) {
    cancel.check();
    const int count = frames.count();
    // The first frame is decoded here for its size and again by the strip;
    // keeping it would hold one more frame for the whole save.
    int width = 0, height = 0;
    {
        const vips::VImage first = frames.image(0);
        width = first.width();
        height = first.height();
    }
    FrameStrip strip{&frames, &cancel, width, height, {}, -1, {}, {}};
    if (std::int64_t(strip.height) * count > std::numeric_limits<int>::max())
        throw VisualError("애니메이션을 저장할 수 없어요.");
    std::vector<int> delays;
    for (double delay : frames.delays)
        delays.push_back(static_cast<int>(std::lround(std::max(delay, shortestDelay) * 1000)));
    VipsImage* raw = vips_image_new();
    vips_image_init_fields(raw, strip.width, strip.height * count, 4, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) ||
        vips_image_generate(raw, nullptr, generateStrip, nullptr, &strip, nullptr)) {
        g_object_unref(raw);
        throw VisualError("애니메이션을 저장할 수 없어요.");
    }
    vips::VImage image(raw);
    image.set(VIPS_META_PAGE_HEIGHT, strip.height);
    image.set("delay", delays);
    image.set("loop", 0);
    FileIO::writeThrough(to, [&](const fs::path& temp) {
        try {
            image.gifsave(temp.c_str());
        } catch (const vips::VError&) {
            if (strip.failure) std::rethrow_exception(strip.failure);
            throw VisualError("애니메이션 저장에 실패했어요.");
        }
        if (strip.failure) std::rethrow_exception(strip.failure);
    });
}

// ---- APNG: every frame's PNG image data becomes one frame of the file.

class ChunkFile {
public:
    explicit ChunkFile(const fs::path& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) {
        if (fd_ < 0) throw VisualError("애니메이션을 저장할 수 없어요.");
    }
    ~ChunkFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    void raw(std::string_view bytes) {
        if (FileIO::writeAll(fd_, bytes) != 0) throw VisualError("애니메이션 저장에 실패했어요.");
    }
    void chunk(const char* type, const std::string& data) {
        std::string out;
        putBE32(out, static_cast<std::uint32_t>(data.size()));
        const std::size_t body = out.size();
        out += type;
        out += data;
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + body), static_cast<uInt>(out.size() - body));
        putBE32(out, static_cast<std::uint32_t>(crc));
        raw(out);
    }
    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw VisualError("애니메이션 저장에 실패했어요.");
    }

private:
    int fd_;
};

// IHDR and the joined image data of a PNG file.
std::pair<std::string, std::string> pngParts(const std::string& png) {
    std::string header, data;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32At(png, at);
        if (at + 12 + std::size_t(length) > png.size()) break;
        const std::string type = png.substr(at + 4, 4);
        if (type == "IHDR") header = png.substr(at + 8, length);
        else if (type == "IDAT") data += png.substr(at + 8, length);
        at += 12 + std::size_t(length);
    }
    return {header, data};
}

void writeAPNG(const FrameFeed& frames, const fs::path& to, CancelToken& cancel) {
    FileIO::writeThrough(to, [&](const fs::path& temp) {
        ChunkFile file(temp);
        file.raw("\x89PNG\r\n\x1a\n");
        int width = 0, height = 0;
        std::uint32_t sequence = 0;
        for (int i = 0; i < frames.count(); ++i) {
            cancel.check();
            const vips::VImage image = frames.image(i);
            if (i == 0) {
                width = image.width();
                height = image.height();
            }
            std::string png;
            try {
                png = pngOf(rgba8(image, width, height));
            } catch (const vips::VError&) {
                throw VisualError("애니메이션 저장에 실패했어요.");
            }
            auto [header, data] = pngParts(png);
            if (header.size() != 13 || data.empty()) throw VisualError("애니메이션 저장에 실패했어요.");
            if (i == 0) {
                file.chunk("IHDR", header);
                std::string control;
                putBE32(control, static_cast<std::uint32_t>(frames.count()));
                putBE32(control, 0);  // plays: forever
                file.chunk("acTL", control);
            }
            // Delays in milliseconds while they fit the 16-bit numerator, else centiseconds.
            const double d = std::max(frames.delays[std::size_t(i)], shortestDelay);
            std::uint32_t numerator = static_cast<std::uint32_t>(std::lround(d * 1000)), denominator = 1000;
            if (numerator > 65535) {
                numerator = static_cast<std::uint32_t>(std::min<long>(std::lround(d * 100), 65535));
                denominator = 100;
            }
            std::string fc;
            putBE32(fc, sequence++);
            putBE32(fc, static_cast<std::uint32_t>(width));
            putBE32(fc, static_cast<std::uint32_t>(height));
            putBE32(fc, 0);
            putBE32(fc, 0);
            putBE16(fc, numerator);
            putBE16(fc, denominator);
            fc.push_back('\0');  // dispose: none
            fc.push_back('\0');  // blend: source
            file.chunk("fcTL", fc);
            if (i == 0) {
                file.chunk("IDAT", data);
            } else {
                std::string fd;
                putBE32(fd, sequence++);
                file.chunk("fdAT", fd + data);
            }
        }
        file.chunk("IEND", "");
        file.close();
    });
}

// ---- PDF pages through cairo.

void drawPage(cairo_t* cr, const vips::VImage& page, double scale) {
    const int w = page.width(), h = page.height();
    const bool alpha = page.has_alpha();
    // cairo keeps premultiplied pixels in native 32-bit words: B, G, R, A in memory here.
    vips::VImage x = rgba8(page, w, h);
    if (alpha) x = x.premultiply().rint().cast(VIPS_FORMAT_UCHAR);
    x = vips::VImage::bandjoin({x[2], x[1], x[0], x[3]});
    const std::vector<std::uint8_t> pixels = memory(x);
    cairo_surface_t* image = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        throw VisualError("이미지를 만들 메모리가 부족해요.");
    }
    cairo_surface_flush(image);
    unsigned char* target = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < h; ++y)
        std::memcpy(target + std::size_t(y) * std::size_t(stride), pixels.data() + std::size_t(y) * std::size_t(w) * 4,
                    std::size_t(w) * 4);
    cairo_surface_mark_dirty(image);
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

// ---- Icons.

std::string iconPNG(const vips::VImage& image, int side, const char* failed) {
    vips::VImage square = ImagePipeline::squared(image, side);
    try {
        return pngOf(square);
    } catch (const vips::VError&) {
        throw VisualError(failed);
    }
}

const char* icnsType(int side) {
    switch (side) {
    case 16: return "icp4";
    case 32: return "icp5";
    case 64: return "icp6";
    case 128: return "ic07";
    case 256: return "ic08";
    case 512: return "ic09";
    default: return "ic10";
    }
}

void place(const fs::path& to, const std::string& bytes, const char* failed) {
    try {
        FileIO::writeAtomically(to, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
    } catch (const FileError&) {
        throw VisualError(failed);
    }
}

// ---- TIFF.

int quietTIFF(TIFF*, void*, const char*, const char*, va_list) { return 1; }

} // namespace

FrameReader FrameReader::open(const fs::path& file) {
    auto source = std::make_shared<const ImageSource>(ImageSource::open(file));
    if (source->frameCount() > frameLimit) throw VisualError("프레임이 너무 많아요.");
    FrameReader reader;
    reader.count_ = source->frameCount();
    reader.delays_ = source->delays();
    reader.source_ = std::move(source);
    return reader;
}

double FrameReader::delay(int index) const {
    const double d = index >= 0 && std::size_t(index) < delays_.size() ? delays_[std::size_t(index)] : 0;
    return d > 0 ? d : 0.1;
}

Frame FrameReader::frame(int index, CancelToken& cancel) const {
    cancel.check();
    return Frame{VisualKit::loadImage(*source_, index), delay(index)};
}

void writeAnimation(const FrameFeed& frames, const std::string& ext, const fs::path& to, CancelToken& cancel) {
    if (frames.count() < 1 || !frames.image) throw VisualError("애니메이션을 저장할 수 없어요.");
    if (ext == "gif") writeGIF(frames, to, cancel);
    else writeAPNG(frames, to, cancel);
}

void writePDF(const PageFeed& pages, std::optional<double> dpi, const fs::path& to, CancelToken& cancel) {
    const double scale = dpi ? 72.0 / std::max(*dpi, 1.0) : 1.0;
    FileIO::writeThrough(to, [&](const fs::path& temp) {
        cairo_surface_t* surface = cairo_pdf_surface_create(temp.c_str(), 612, 792);
        cairo_t* cr = cairo_create(surface);
        auto release = [&] {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        };
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            release();
            throw VisualError("PDF를 만들 수 없어요.");
        }
        try {
            for (int i = 0; i < pages.count; ++i) {
                cancel.check();
                const vips::VImage page = pages.page(i);
                cairo_pdf_surface_set_size(surface, scale * page.width(), scale * page.height());
                try {
                    drawPage(cr, page, scale);
                } catch (const vips::VError&) {
                    throw VisualError("이미지를 만들지 못했어요.");
                }
                cairo_show_page(cr);
                if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) throw VisualError("PDF를 만들 수 없어요.");
            }
            cairo_surface_finish(surface);
            if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) throw VisualError("PDF를 만들 수 없어요.");
        } catch (...) {
            release();
            throw;
        }
        release();
    });
}

std::string icoBytes(const vips::VImage& image, const std::optional<std::vector<int>>& sizes) {
    std::vector<int> sides;
    try {
        sides = ImageRules::icoSizes(sizes);
    } catch (const UserError& error) {
        throw VisualError(error.message());
    }
    std::vector<std::string> pngs;
    for (int side : sides) pngs.push_back(iconPNG(image, side, "ICO 저장에 실패했어요."));
    std::string out;
    putLE16(out, 0);
    putLE16(out, 1);
    putLE16(out, static_cast<std::uint32_t>(sides.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const char side = static_cast<char>(sides[i] == 256 ? 0 : sides[i]);
        out.push_back(side);
        out.push_back(side);
        out.push_back('\0');
        out.push_back('\0');
        putLE16(out, 1);
        putLE16(out, 32);
        putLE32(out, static_cast<std::uint32_t>(pngs[i].size()));
        putLE32(out, offset);
        offset += static_cast<std::uint32_t>(pngs[i].size());
    }
    for (const std::string& png : pngs) out += png;
    return out;
}

void writeICO(const vips::VImage& image, const std::optional<std::vector<int>>& sizes, const fs::path& to) {
    place(to, icoBytes(image, sizes), "ICO 저장에 실패했어요.");
}

std::string icnsBytes(const vips::VImage& image, const std::optional<std::vector<int>>& sizes) {
    std::string body;
    for (int side : ImageRules::icnsSizes(sizes)) {
        const std::string png = iconPNG(image, side, "ICNS 저장에 실패했어요.");
        body += icnsType(side);
        putBE32(body, static_cast<std::uint32_t>(png.size() + 8));
        body += png;
    }
    std::string out = "icns";
    putBE32(out, static_cast<std::uint32_t>(body.size() + 8));
    return out + body;
}

void writeICNS(const vips::VImage& image, const std::optional<std::vector<int>>& sizes, const fs::path& to) {
    place(to, icnsBytes(image, sizes), "ICNS 저장에 실패했어요.");
}

void writeTIFF(const PageFeed& pages, std::optional<int> dpi, const fs::path& to, CancelToken& cancel) {
    const char* const failed = "TIFF 저장에 실패했어요.";
    FileIO::writeThrough(to, [&](const fs::path& temp) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, quietTIFF, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quietTIFF, nullptr);
        TIFF* tiff = TIFFOpenExt(temp.c_str(), "w", options);
        TIFFOpenOptionsFree(options);
        if (!tiff) throw VisualError(failed);
        try {
            for (int i = 0; i < pages.count; ++i) {
                cancel.check();
                const vips::VImage page = pages.page(i);
                vips::VImage x = ImageLayer::toSRGB8(page);
                if (x.bands() > 4) x = x.extract_band(0, vips::VImage::option()->set("n", 4));
                const bool alpha = x.bands() == 4;
                const std::vector<std::uint8_t> pixels = memory(x);
                const std::uint32_t w = static_cast<std::uint32_t>(x.width()), h = static_cast<std::uint32_t>(x.height());
                const std::uint16_t samples = alpha ? 4 : 3;
                TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
                TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(pages.count));
                TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
                TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
                TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
                TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
                TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
                TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
                TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
                TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
                if (alpha) {
                    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
                    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
                }
                if (dpi) {
                    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(*dpi));
                    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(*dpi));
                    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
                }
                TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
                const std::size_t row = std::size_t(w) * samples;
                for (std::uint32_t y = 0; y < h; ++y)
                    if (TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(pixels.data() + row * y), y, 0) < 0)
                        throw VisualError(failed);
                if (!TIFFWriteDirectory(tiff)) throw VisualError(failed);
            }
        } catch (const vips::VError&) {
            TIFFClose(tiff);
            throw VisualError(failed);
        } catch (...) {
            TIFFClose(tiff);
            throw;
        }
        const bool flushed = TIFFFlush(tiff) == 1;
        TIFFClose(tiff);
        if (!flushed) throw VisualError(failed);
    });
}

} // namespace KestCore::ImageWriter
