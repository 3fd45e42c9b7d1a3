// The writers of ImageWriter that make whole files: animations, image PDFs,
// icons and multi-page TIFF. Those that a library writes itself go through a
// hidden temporary file beside the output, so a failure or a cancel never
// leaves a partial file behind.
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/Tiff/TiffPages.hpp"
#include "KestCore/Platform/Archives/Deflate.hpp"
#include "KestCore/Platform/Files/ByteOrder.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace KestCore::ImageWriter {

namespace {

// In seconds. Shorter delays, zero included, are raised to this in every animation format: 0.005 s
// becomes 20 ms.
constexpr double shortestDelay = 0.02;

// 8-bit sRGB with alpha, straight, exactly width × height.
vips::VImage rgba8(const vips::VImage& image, int width, int height) {
    vips::VImage x = ImageLayer::toSRGB8(image);
    // Three bands get an opaque alpha; past four, the first four are kept.
    if (x.bands() == 3) x = x.bandjoin_const({255});
    else if (x.bands() > 4) x = x.extract_band(0, vips::VImage::option()->set("n", 4));
    // A frame of another size is resampled, since the animation writers work with one width and
    // height for all frames.
    if (x.width() != width || x.height() != height) x = ImageLayer::resampleLanczos(x, width, height);
    return x;
}

// Computed straight into the vector: the pixels are copied once. A vector
// reused for pages of one size keeps its storage, so no fresh memory is
// touched.
void memoryInto(const vips::VImage& image, std::vector<std::uint8_t>& out) {
    out.resize(VIPS_IMAGE_SIZEOF_IMAGE(image.get_image()));
    // This image is only a view of the vector's storage, so `out` must not be resized while it is
    // in use; the write below fills it.
    vips::VImage target = vips::VImage::new_from_memory(out.data(), out.size(), image.width(), image.height(),
                                                        image.bands(), image.format());
    image.write(target);
}

std::vector<std::uint8_t> memory(const vips::VImage& image) {
    std::vector<std::uint8_t> out;
    memoryInto(image, out);
    return out;
}

std::string pngOf(const vips::VImage& image) {
    // The blob belongs to the caller: its bytes are copied out, then it is released through its
    // area, as a VipsBlob is a kind of VipsArea.
    VipsBlob* blob = image.pngsave_buffer();
    std::size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    std::string out(static_cast<const char*>(data), length);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

using ByteOrder::appendBE16;
using ByteOrder::appendBE32;
using ByteOrder::appendLE16;
using ByteOrder::appendLE32;

// ---- GIF: vips saves one tall strip of frames; ours is made on demand,
// one frame at a time, as the saver reads it top to bottom.

struct FrameStrip {
    const FrameFeed* feed;
    CancelToken* cancel;
    int width, height;
    // Held for a whole generate call, because vips may call from several threads and they share
    // `current` and `pixels`.
    std::mutex lock;
    // Index of the frame held in `pixels`; -1 before the first.
    int current = -1;
    std::vector<std::uint8_t> pixels;
    // The exception that stopped a frame, kept to be thrown again once vips has returned.
    std::exception_ptr failure;
};

// Fills the rows vips asks for. Row y belongs to frame y / height: with frames 100 high, row 250
// is row 50 of frame 2. Only one frame is held, so each is made once as long as the rows are read
// from top to bottom; a step back to an earlier frame would make it again.
int generateStrip(VipsRegion* out, void*, void* a, void*, gboolean*) {
    auto* strip = static_cast<FrameStrip*>(a);
    const VipsRect* r = &out->valid;
    std::lock_guard<std::mutex> guard(strip->lock);
    // After one failure later requests fail at once, without decoding more frames.
    if (strip->failure) return -1;
    try {
        for (int y = r->top; y < r->top + r->height; ++y) {
            const int index = y / strip->height;
            if (index != strip->current) {
                strip->cancel->check();
                strip->pixels = memory(rgba8(strip->feed->image(index), strip->width, strip->height));
                strip->current = index;
            }
            // Counted in pixels; the factor 4 below turns it into RGBA bytes. Adding r->left
            // covers regions that do not start at the left edge.
            const std::size_t row = std::size_t(y % strip->height) * std::size_t(strip->width);
            std::memcpy(VIPS_REGION_ADDR(out, r->left, y), strip->pixels.data() + (row + std::size_t(r->left)) * 4,
                        std::size_t(r->width) * 4);
        }
    } catch (...) {
        // Exceptions must not travel through the C code of vips, so this one is stored and vips
        // gets a plain error. A cancel takes the same way.
        strip->failure = std::current_exception();
        vips_error("kestrand", "%s", "frame");
        return -1;
    }
    return 0;
}

// vips saves an animation as one strip of its frames, and no image is taller
// than gifStripLimit; past it the file would come out cut to one frame.
void requireStrip(const char* format, int height, int count) {
    // Multiplied in 64 bits, because 50,000 rows × 50,000 frames would already overflow an int.
    if (std::int64_t(height) * count <= gifStripLimit) return;
    throw VisualError(std::string(format) + " 애니메이션은 프레임 높이 × 프레임 수가 " +
                      Numbers::decimal(gifStripLimit) + "픽셀까지예요: 이 애니메이션은 " + Numbers::decimal(height) +
                      " × " + Numbers::decimal(count) + "픽셀이에요. 크기를 줄이거나 APNG로 저장하세요.");
}

// The animation's fields on a strip of frames.
void setAnimation(vips::VImage& image, int frameHeight, const FrameFeed& frames) {
    // The saver takes whole milliseconds: 0.0333 s becomes 33.
    std::vector<int> delays;
    for (double delay : frames.delays)
        delays.push_back(static_cast<int>(std::lround(std::max(delay, shortestDelay) * 1000)));
    // Tells the saver where one frame ends and the next begins in the strip.
    image.set(VIPS_META_PAGE_HEIGHT, frameHeight);
    image.set("delay", delays);
    // Zero means that the animation repeats without end.
    image.set("loop", 0);
}

// A strip header of our own: nothing of the loader's fields reaches the saver.
VipsImage* stripHeader(int width, int height) {
    // The caller owns the returned reference: it either wraps it in a VImage, which takes it over,
    // or releases it when the setup fails.
    VipsImage* raw = vips_image_new();
    vips_image_init_fields(raw, width, height, 4, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB, 1.0,
                           1.0);
    return raw;
}

// The frames as one strip, made on demand, with the animation's fields set.
vips::VImage frameStrip(FrameStrip& strip, const FrameFeed& frames) {
    // The callers run requireStrip first, so that height × count fits an image. The image only
    // borrows `strip` and calls back into it while it is being saved, so the struct has to outlive
    // it.
    VipsImage* raw = stripHeader(strip.width, strip.height * frames.count());
    // Thin strips ask for wide, short regions, which suits a generator that holds one frame at a
    // time.
    if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) ||
        vips_image_generate(raw, nullptr, generateStrip, nullptr, &strip, nullptr)) {
        g_object_unref(raw);
        throw VisualError("애니메이션을 저장할 수 없어요.");
    }
    vips::VImage image(raw);
    setAnimation(image, strip.height, frames);
    return image;
}

// A lazy strip of every frame passed through to the saver's threads, each
// with a region of its own: no frame is copied out, and none needs a
// pipeline of its own. The token is checked as each frame begins.
struct PassedStrip {
    CancelToken* cancel;
    const FrameFeed* feed;
    int height;
    // How many frames have begun, which is also the index of the next one not yet seen. It only
    // grows.
    std::atomic<int> started{0};
    // Lets one thread at a time call feed->begun, since the calls come from the saver's threads.
    std::mutex telling{};
};

// Runs on several threads at once, so each frame's start must be claimed by exactly one of them.
// With started at 2 and a region ending in frame 4, the thread that moves it to 5 keeps seen = 2
// and reports frames 2, 3 and 4; a thread that lost the race reads 5, which is past `last`, and
// reports nothing.
int generatePassed(VipsRegion* out, void* seq, void*, void* b, gboolean*) {
    auto* pass = static_cast<PassedStrip*>(b);
    const VipsRect* r = &out->valid;
    const int last = (r->top + r->height - 1) / pass->height;
    if (last >= pass->started.load()) {
        // Ends the save with a vips error; writeAnimatedWebP then asks the token again, which
        // turns it into a proper cancel.
        if (pass->cancel->isCancelled()) return -1;
        int seen = pass->started.load();
        while (seen <= last && !pass->started.compare_exchange_weak(seen, last + 1)) {}
        if (seen <= last && pass->feed->begun) {
            std::lock_guard hold(pass->telling);
            for (int i = seen; i <= last; ++i) pass->feed->begun(i);
        }
    }
    auto* from = static_cast<VipsRegion*>(seq);
    // The source computes its pixels straight into the output region's memory.
    return vips_region_prepare_to(from, out, r, r->left, r->top);
}

// The strip as RGBA sRGB, or nothing when vips cannot make it so.
std::optional<vips::VImage> passedStrip(const vips::VImage& strip, int height, PassedStrip& pass,
                                        const FrameFeed& frames) {
    vips::VImage ready;
    try {
        ready = rgba8(strip, strip.width(), strip.height());
    } catch (const vips::VError&) {
        return std::nullopt;
    }
    // stripHeader announces four 8-bit bands, and generatePassed hands pixels on unconverted, so
    // another layout cannot be used.
    if (ready.bands() != 4 || ready.format() != VIPS_FORMAT_UCHAR) return std::nullopt;
    VipsImage* raw = stripHeader(ready.width(), ready.height());
    // vips_start_one and vips_stop_one make and free a region on the source image for each thread,
    // which reaches the generator as `seq`; the pass itself arrives as its last user pointer.
    if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_THINSTRIP, ready.get_image(), nullptr) ||
        vips_image_generate(raw, vips_start_one, generatePassed, vips_stop_one, ready.get_image(), &pass)) {
        g_object_unref(raw);
        return std::nullopt;
    }
    // The strip lives as long as the image drawn from it.
    g_object_set_data_full(G_OBJECT(raw), "kestrand-strip", g_object_ref(ready.get_image()), g_object_unref);
    vips::VImage image(raw);
    setAnimation(image, height, frames);
    return image;
}

// The animated WebP saver adds an EXIF block of its own making (the strip's
// height, a made-up resolution); the frames carry no metadata, so neither
// does the file.
std::string withoutExif(const std::string& webp) {
    // Bytes that do not begin as a WebP container are returned unchanged.
    if (webp.size() < 12 || webp.compare(0, 4, "RIFF") != 0 || webp.compare(8, 4, "WEBP") != 0) return webp;
    std::string out = webp.substr(0, 12);
    for (std::size_t at = 12; at + 8 <= webp.size();) {
        const std::uint32_t length = ImageBytes::le32(webp, at + 4);
        // A chunk with an odd length is followed by one padding byte: 7 bytes of data take 8 + 7 +
        // 1 = 16. The minimum keeps a length that points past the end within the data.
        const std::size_t end = std::min(webp.size(), at + 8 + std::size_t(length) + (length & 1));
        const std::string_view type(webp.data() + at, 4);
        if (type != "EXIF") {
            const std::size_t start = out.size();
            out.append(webp, at, end - at);
            // The first data byte of VP8X holds the feature flags, and 0x08 announces an EXIF
            // chunk, so it has to go along with the chunk. The 8 skips the chunk's type and
            // length.
            if (type == "VP8X" && length >= 1) out[start + 8] = static_cast<char>(out[start + 8] & ~0x08);
        }
        at = end;
    }
    // The container's size field counts everything after its first 8 bytes, so it is written anew,
    // in little-endian order, for the shortened file.
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + std::size_t(i)] = static_cast<char>((riff >> (8 * i)) & 0xFF);
    return out;
}

// The first frame is decoded here for its size and again by the strip;
// keeping it would hold one more frame for the whole save.
std::pair<int, int> firstFrameSize(const FrameFeed& frames) {
    // Needs at least one frame; writeAnimation and writeAnimatedWebP see to that before they get
    // here.
    const vips::VImage first = frames.image(0);
    return {first.width(), first.height()};
}

void saveStrip(const FrameStrip& strip, const fs::path& to, const std::function<void(const char*)>& save) {
    FileIO::writeThrough(to, [&](const fs::path& temp) {
        try {
            save(temp.c_str());
        } catch (const vips::VError&) {
            // The stored exception comes first, as it names the frame's real fault or the cancel,
            // while vips knows only that a callback failed.
            if (strip.failure) std::rethrow_exception(strip.failure);
            throw VisualError("애니메이션 저장에 실패했어요.");
        }
        // Asked even after a save without an error, so that a file with a failed frame is never
        // put in place.
        if (strip.failure) std::rethrow_exception(strip.failure);
    });
}

void writeGIF(const FrameFeed& frames, const fs::path& to, CancelToken& cancel) {
    cancel.check();
    const int count = frames.count();
    const auto [width, height] = firstFrameSize(frames);
    // Values in field order: feed, token, width, height, lock, current, pixels, failure.
    FrameStrip strip{&frames, &cancel, width, height, {}, -1, {}, {}};
    requireStrip("GIF", strip.height, count);
    const vips::VImage image = frameStrip(strip, frames);
    // The strip's rows are made only now, as gifsave reads them through generateStrip.
    saveStrip(strip, to, [&](const char* temp) { image.gifsave(temp); });
}

// ---- APNG: every frame's PNG image data becomes one frame of the file.

class ChunkFile {
public:
    // Fails if the path already exists, so a file that is already there is never overwritten.
    explicit ChunkFile(const fs::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) {
        if (fd_ < 0) throw VisualError("애니메이션을 저장할 수 없어요.");
    }
    ~ChunkFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    void raw(std::string_view bytes) {
        if (FileIO::writeAll(fd_, bytes) != 0) throw VisualError("애니메이션 저장에 실패했어요.");
    }
    // A PNG chunk is the data's length, the type, the data and a CRC over type and data. `body`
    // marks where the CRC starts, after the four length bytes. Empty data is fine: IEND has length
    // 0 and a CRC of its type alone.
    void chunk(const char* type, const std::string& data) {
        std::string out;
        appendBE32(out, static_cast<std::uint32_t>(data.size()));
        const std::size_t body = out.size();
        out += type;
        out += data;
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + body), static_cast<uInt>(out.size() - body));
        appendBE32(out, static_cast<std::uint32_t>(crc));
        raw(out);
    }
    // The descriptor is cleared first, so that the destructor does not close it again when this
    // throws. The result is checked because some file systems report a failed write only on close.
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
    // `at` is the start of a chunk, so its data begins 8 bytes later. An encoder may split the
    // image data over several IDAT chunks; they are pieces of one zlib stream and are simply
    // joined.
    std::string header, data;
    ImageBytes::forEachPngChunk(png, [&](std::string_view type, std::size_t at, std::uint32_t length) {
        if (type == "IHDR") header = png.substr(at + 8, length);
        else if (type == "IDAT") data += png.substr(at + 8, length);
        return true;
    });
    return {header, data};
}

void writeAPNG(const FrameFeed& frames, const fs::path& to, CancelToken& cancel) {
    FileIO::writeThrough(to, [&](const fs::path& temp) {
        ChunkFile file(temp);
        file.raw("\x89PNG\r\n\x1a\n");
        int width = 0, height = 0;
        // One counter serves fcTL and fdAT together. Three frames give fcTL 0, then fcTL 1 and
        // fdAT 2, then fcTL 3 and fdAT 4; the first frame's IDAT carries no number.
        std::uint32_t sequence = 0;
        for (int i = 0; i < frames.count(); ++i) {
            cancel.check();
            const vips::VImage image = frames.image(i);
            // The first frame sets the canvas. Later ones are brought to its size and to the same
            // RGBA layout, which is why a single IHDR can describe them all.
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
            // The data of an IHDR is 13 bytes by definition.
            if (header.size() != 13 || data.empty()) throw VisualError("애니메이션 저장에 실패했어요.");
            if (i == 0) {
                file.chunk("IHDR", header);
                std::string control;
                // The frame count has to be known up front, because acTL must stand before the
                // first IDAT.
                appendBE32(control, static_cast<std::uint32_t>(frames.count()));
                appendBE32(control, 0); // plays: forever
                file.chunk("acTL", control);
            }
            // Delays in milliseconds while they fit the 16-bit numerator, else centiseconds.
            const double d = std::max(frames.delays[std::size_t(i)], shortestDelay);
            std::uint32_t numerator = static_cast<std::uint32_t>(std::lround(d * 1000)), denominator = 1000;
            // 1.5 s is written as 1500/1000. 70 s would need 70000, which does not fit, so it
            // becomes 7000/100; whatever exceeds 655.35 s is cut to 65535/100.
            if (numerator > 65535) {
                numerator = static_cast<std::uint32_t>(std::min<long>(std::lround(d * 100), 65535));
                denominator = 100;
            }
            std::string fc;
            appendBE32(fc, sequence++);
            appendBE32(fc, static_cast<std::uint32_t>(width));
            appendBE32(fc, static_cast<std::uint32_t>(height));
            // The x and y offsets: each frame covers the whole canvas.
            appendBE32(fc, 0);
            appendBE32(fc, 0);
            appendBE16(fc, numerator);
            appendBE16(fc, denominator);
            fc.push_back('\0'); // dispose: none
            fc.push_back('\0'); // blend: source
            file.chunk("fcTL", fc);
            if (i == 0) {
                // As ordinary image data, the first frame is also what a viewer without APNG
                // support shows.
                file.chunk("IDAT", data);
            } else {
                std::string fd;
                appendBE32(fd, sequence++);
                file.chunk("fdAT", fd + data);
            }
        }
        file.chunk("IEND", "");
        // Closed inside the callback, so that an error on close still keeps the file from being
        // put in place.
        file.close();
    });
}

// ---- PDF: image pages written as they come, so that only the page being
// written is in memory. cairo would deflate every page at zlib's default on
// one thread and could not take data already compressed, so the few objects
// an image page needs are written here.

// A page's samples as one zlib stream, at the usual default level, into
// `out` (kept from page to page).
std::string_view deflated(const std::vector<std::uint8_t>& samples, std::string& out) {
    const std::string_view bytes(reinterpret_cast<const char*>(samples.data()), samples.size());
    // The room allowed is half as much again plus 1024 bytes, more than zlib needs even for
    // samples that do not compress: 1,000,000 bytes may become 1,501,024.
    if (Deflate::compressInto(Deflate::Codec::zlib, bytes, out, samples.size() + samples.size() / 2 + 1024,
                              Deflate::zlibDefaultLevel) != Deflate::Status::ok)
        throw VisualError("PDF를 만들 수 없어요.");
    // The view points into `out` and is good only until that buffer is used again.
    return out;
}

// Points with at most four decimals and never an exponent, whatever the locale.
std::string pdfNumber(double value) {
    // 612.5000 becomes 612.5 and 100.0000 becomes 100. Fixed notation with four decimals contains
    // a point, so dropping zeros stops there and cannot eat into the 100. A tiny negative value
    // rounds to -0 and is written as 0.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4).ptr;
    std::string out(text, end);
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
}

// A JPEG that PDF readers decode as it is: 8-bit Huffman coding (baseline,
// extended or progressive) with one or three components.
struct PlainJPEG {
    int width = 0, height = 0, components = 0;
};

// Walks the marker segments up to the first frame header and reads the size and components from
// it. Nothing comes back when the data is not a JPEG, uses another coding or ends before that
// header.
std::optional<PlainJPEG> plainJPEG(const std::string& b) {
    if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8)
        return std::nullopt;
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(b[at]); };
    for (std::size_t at = 2; at + 4 <= b.size();) {
        if (byte(at) != 0xFF) return std::nullopt;
        const unsigned char marker = byte(at + 1);
        // Extra 0xFF bytes may stand before a marker as filling; they are stepped over one at a
        // time.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const std::size_t length = std::size_t(byte(at + 2)) << 8 | byte(at + 3);
        // C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Headers above C2 stand for lossless, hierarchical or arithmetic coding. The byte at
            // + 4 is the sample precision; at + 9, the last byte read below, must still lie within
            // the data.
            if (marker > 0xC2 || at + 10 > b.size() || byte(at + 4) != 8) return std::nullopt;
            // The header gives the height before the width, the reverse of the struct's order.
            PlainJPEG out{int(byte(at + 7)) << 8 | byte(at + 8), int(byte(at + 5)) << 8 | byte(at + 6), byte(at + 9)};
            if (out.width < 1 || out.height < 1 || (out.components != 1 && out.components != 3)) return std::nullopt;
            return out;
        }
        // Scan data before any frame header gives no size to read, and a length below 2 does not
        // even cover its own two bytes.
        if (marker == 0xDA || length < 2) return std::nullopt;
        // The length counts its own two bytes but not the marker: a segment of length 16 moves
        // `at` on by 18.
        at += 2 + length;
    }
    return std::nullopt;
}

// The pixels of one page as PDF samples: colour (grey when every pixel is
// grey) and, where any pixel is not opaque, the alpha for a soft mask.
struct PageSamples {
    // An empty alpha means that the page is fully opaque.
    std::vector<std::uint8_t> colour, alpha;
    std::string packed; // the last stream deflated
    int width = 0, height = 0;
    bool grey = false;
};

// `out`'s buffers are reused from the page before.
void samples(const vips::VImage& page, PageSamples& out) {
    vips::VImage x = ImageLayer::toSRGB8(page);
    if (x.bands() > 4) x = x.extract_band(0, vips::VImage::option()->set("n", 4));
    out.width = x.width();
    out.height = x.height();
    out.alpha.clear();
    if (x.bands() == 4) {
        memoryInto(x.extract_band(3), out.alpha);
        // An alpha of nothing but 255 is dropped, so that no soft mask is written for it.
        if (std::all_of(out.alpha.begin(), out.alpha.end(), [](std::uint8_t a) { return a == 255; })) out.alpha.clear();
        x = x.extract_band(0, vips::VImage::option()->set("n", 3));
    }
    memoryInto(x, out.colour);
    std::vector<std::uint8_t>& c = out.colour;
    // Three bytes a pixel at this point. The scan below stops at the first coloured pixel, and the
    // page is grey only if it reaches the end.
    const std::size_t pixels = c.size() / 3;
    std::size_t i = 0;
    while (i < pixels && c[3 * i] == c[3 * i + 1] && c[3 * i] == c[3 * i + 2]) ++i;
    out.grey = i == pixels;
    if (out.grey) {
        // Packs in place from the front: pixel 2 is read at byte 6 and written to byte 2, so no
        // value is overwritten before it has been read.
        for (std::size_t p = 0; p < pixels; ++p) c[p] = c[3 * p];
        c.resize(pixels);
    }
}

// Writes a PDF from front to back and notes the byte offset of each object for the table at the
// end. A number is reserved first, then the object is written under it with object or stream;
// finish comes once, last, and closes the file. Each reserved number must be written, or the table
// would list it at offset 0. The catalogue and page tree have the fixed numbers 1 and 2, so a page
// can name its parent before the tree exists.
class PDFFile {
public:
    explicit PDFFile(const fs::path& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) {
        if (fd_ < 0) throw VisualError("PDF를 만들 수 없어요.");
        offsets_.resize(3); // 0 is the free head; 1 the catalogue, 2 the page tree, both at the end
        write("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    }
    ~PDFFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int reserve() {
        offsets_.push_back(0);
        return static_cast<int>(offsets_.size() - 1);
    }
    void begin(int object) {
        // Noted before the heading is written, because the table must point at the object's number
        // itself.
        offsets_[std::size_t(object)] = at_;
        write(std::to_string(object) + " 0 obj\n");
    }
    void object(int object, const std::string& body) {
        begin(object);
        write(body + "\nendobj\n");
    }
    void stream(int object, const std::string& dictionary, std::string_view data) {
        begin(object);
        write("<<" + dictionary + " /Length " + std::to_string(data.size()) + ">>\nstream\n");
        write(data);
        // The line break before endstream is not part of the data and is not counted in /Length.
        write("\nendstream\nendobj\n");
    }
    void finish(const std::vector<int>& pages) {
        std::string kids;
        for (int page : pages) {
            if (!kids.empty()) kids += ' ';
            kids += std::to_string(page);
            kids += " 0 R";
        }
        object(1, "<</Type /Catalog /Pages 2 0 R>>");
        // The media box is only a default that pages inherit; the pages of writePDF bring their
        // own.
        object(2, "<</Type /Pages /MediaBox [0 0 612 792] /Count " + std::to_string(pages.size()) + " /Kids [" + kids +
                      "]>>");
        // Reserved before the table is built, so that the counts below include it.
        const int info = reserve();
        object(info, "<</Creator (Kestrand)>>");
        const std::uint64_t table = at_;
        std::string xref = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
        for (std::size_t i = 1; i < offsets_.size(); ++i) {
            const std::string offset = std::to_string(offsets_[i]);
            // Readers rely on entries of exactly 20 bytes: ten digits of offset, a space, five of
            // generation, a space, the letter, a space and the line break. Offset 1234 is written
            // as 0000001234.
            xref += std::string(10 - std::min<std::size_t>(10, offset.size()), '0') + offset + " 00000 n \n";
        }
        xref += "trailer\n<</Size " + std::to_string(offsets_.size()) + " /Root 1 0 R /Info " + std::to_string(info) +
                " 0 R>>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
        write(xref);
        const int fd = fd_;
        // Cleared before the close for the same reason as in ChunkFile::close.
        fd_ = -1;
        if (::close(fd) != 0) throw VisualError("PDF를 만들 수 없어요.");
    }

private:
    // All output must pass through here: at_ is the sole source of the offsets, and bytes written
    // past it would shift every later entry of the table.
    void write(std::string_view bytes) {
        if (FileIO::writeAll(fd_, bytes) != 0) throw VisualError("PDF를 만들 수 없어요.");
        at_ += bytes.size();
    }
    int fd_;
    std::uint64_t at_ = 0;
    std::vector<std::uint64_t> offsets_;
};

std::string imageDictionary(int width, int height, const char* space, const char* filter) {
    // Without the brackets and the length, which PDFFile::stream adds, so that placePixels can
    // still append a mask.
    return "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
           " /ColorSpace /" + space + " /BitsPerComponent 8 /Interpolate true /Filter /" + filter;
}

// Writes one page's image and returns the image's object number and size.
struct PlacedImage {
    int object, width, height;
};

std::optional<PlacedImage> placeJPEG(PDFFile& pdf, const std::string& bytes) {
    // Damaged or oversized data throws, while a coding that cannot be embedded only returns
    // nothing and leaves the page to be decoded by the caller.
    if (!ImageIntegrity::jpegIsWhole(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
        throw VisualError(ImageMessages::unreadable);
    const std::optional<PlainJPEG> jpeg = plainJPEG(bytes);
    if (!jpeg) return std::nullopt;
    // No decoder runs on this path, so the pixel limit has to be checked here.
    if (!ImageLayer::withinPixelLimit(jpeg->width, jpeg->height)) throw VisualError(ImageMessages::tooManyPixels);
    const int image = pdf.reserve();
    pdf.stream(
        image,
        imageDictionary(jpeg->width, jpeg->height, jpeg->components == 1 ? "DeviceGray" : "DeviceRGB", "DCTDecode"),
        bytes);
    return PlacedImage{image, jpeg->width, jpeg->height};
}

// `s` is the writer's, kept for the next page.
PlacedImage placePixels(PDFFile& pdf, const vips::VImage& page, PageSamples& s) {
    try {
        samples(page, s);
    } catch (const vips::VError&) {
        throw VisualError("이미지를 만들지 못했어요.");
    }
    std::string dictionary = imageDictionary(s.width, s.height, s.grey ? "DeviceGray" : "DeviceRGB", "FlateDecode");
    if (!s.alpha.empty()) {
        const int mask = pdf.reserve();
        // The mask comes first, as the colour image refers to it by number. It must also be on
        // file before the next deflated call, which reuses s.packed.
        pdf.stream(mask, imageDictionary(s.width, s.height, "DeviceGray", "FlateDecode"), deflated(s.alpha, s.packed));
        dictionary += " /SMask " + std::to_string(mask) + " 0 R";
    }
    const int image = pdf.reserve();
    pdf.stream(image, dictionary, deflated(s.colour, s.packed));
    return PlacedImage{image, s.width, s.height};
}

// ---- Icons.

std::string iconPNG(const vips::VImage& image, int side, const char* failed) {
    // Each side is made from the full picture, not from the next larger icon, so losses do not add
    // up.
    vips::VImage square = ImagePipeline::squared(image, side);
    try {
        return pngOf(square);
    } catch (const vips::VError&) {
        throw VisualError(failed);
    }
}

// The icon type for a PNG of each side. Any side not listed gets the 1024-pixel type, so sides
// should come from ImageRules::icnsSizes.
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

// The bytes are complete before this is called, and a file error is reported with the format's own
// message.
void place(const fs::path& to, const std::string& bytes, const char* failed) {
    try {
        FileIO::writeAtomically(to, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
    } catch (const FileError&) {
        throw VisualError(failed);
    }
}

} // namespace

std::string jpegBytes(const fs::path& file) {
    FileIO::ReadResult read = FileIO::read(file);
    if (read.status != FileIO::ReadStatus::ok) throw VisualError(ImageMessages::unreadable);
    return std::move(read.bytes);
}

std::string jpegBytes(const ImageSource& opened) {
    std::optional<std::string> bytes = opened.contents();
    if (!bytes) throw VisualError(ImageMessages::unreadable);
    return std::move(*bytes);
}

FrameReader FrameReader::open(const fs::path& file) { return open(ImageSource::open(file)); }

FrameReader FrameReader::open(const ImageSource& opened) {
    // The reader keeps a shared copy of its own and does not refer to the caller's object.
    auto source = std::make_shared<const ImageSource>(opened);
    if (source->frameCount() > frameLimit) throw VisualError("프레임이 너무 많아요.");
    if (const auto size = source->declaredSize()) {
        const std::int64_t canvas = size->first * size->second;
        // Divides the limit instead of multiplying by the frame count, which could overflow. With
        // a limit of 1000 and 10 frames, a canvas of 101 pixels exceeds 100 and is refused.
        if (canvas > 0 && canvas > animationPixelLimit / source->frameCount())
            throw VisualError("애니메이션이 너무 커요: 프레임 수 × 가로 × 세로가 " +
                              std::to_string(animationPixelLimit) + "픽셀까지예요. 이 파일은 " +
                              std::to_string(source->frameCount()) + " × " + std::to_string(size->first) + " × " +
                              std::to_string(size->second) + "픽셀이에요.");
    }
    FrameReader reader;
    reader.count_ = source->frameCount();
    reader.delays_ = source->delays();
    reader.source_ = std::move(source);
    // Its presence lets fromStrip work; pages() leaves it out, so its pages are decoded one by
    // one.
    reader.inOrder_ = std::make_shared<InOrder>();
    return reader;
}

FrameReader FrameReader::pages(const fs::path& file, int cap) {
    auto source = std::make_shared<const ImageSource>(ImageSource::open(file));
    FrameReader reader;
    // At least one page, even for a cap of 0 or less; a file of 12 pages with a cap of 5 gives 5.
    reader.count_ = std::clamp(source->frameCount(), 1, std::max(cap, 1));
    reader.source_ = std::move(source);
    return reader;
}

double FrameReader::delay(int index) const {
    // An index out of range counts as no delay, and a delay of zero or less becomes 0.1 s. A
    // reader from pages() holds no delays and so gives 0.1 throughout.
    const double d = index >= 0 && std::size_t(index) < delays_.size() ? delays_[std::size_t(index)] : 0;
    return d > 0 ? d : 0.1;
}

std::optional<vips::VImage> FrameReader::fromStrip(int index, CancelToken& cancel) const {
    // Returning nothing from here on is no error: frame() then decodes the one frame by itself.
    // Once `off` is set it stays set, so a strip that failed is not tried again.
    if (!inOrder_) return std::nullopt;
    // Held through the decode, because the strip and its position are shared by all copies of the
    // reader.
    std::lock_guard guard(inOrder_->lock);
    InOrder& state = *inOrder_;
    if (state.off) return std::nullopt;
    // Up to three of the latest frames are kept, so one asked for again soon needs no second
    // decode.
    for (const auto& [kept, image] : state.recent)
        if (kept == index) return image;
    // The strip is read forwards only. After frames 0 to 5 are read, 3 to 5 are still kept, but a
    // request for frame 1 needs a new strip from the start.
    if (state.strip && index < state.next) state.strip.reset();
    if (!state.strip) {
        state.strip = source_->animationStrip();
        state.next = 0;
        if (!state.strip) {
            state.off = true;
            return std::nullopt;
        }
    }
    const int width = state.strip->width(), height = state.strip->get_int(VIPS_META_PAGE_HEIGHT);
    if (index >= count_ || !ImageLayer::withinPixelLimit(width, height)) {
        state.off = true;
        state.strip.reset();
        return std::nullopt;
    }
    // Every frame of a GIF is decoded at the canvas size: the first tells the share.
    auto hold = std::make_unique<MemoryBudget::HoldRef>(VisualKit::reserveDecode(*source_, 0, &cancel));
    try {
        // Frame 3 of height 100 starts at row 300. The crop is lazy and copy_memory does the
        // decoding; the copy does not depend on the strip, which may be dropped while the frame is
        // in use.
        vips::VImage image = state.strip->crop(0, index * height, width, height).copy_memory();
        // The memory share belongs to the image from here on and is given back when the last
        // reference to it goes, not when this method returns.
        g_object_set_data_full(G_OBJECT(image.get_image()), "kestrand-memory", hold.release(),
                               [](gpointer held) { delete static_cast<MemoryBudget::HoldRef*>(held); });
        state.next = index + 1;
        if (state.recent.size() >= 3) state.recent.erase(state.recent.begin());
        state.recent.emplace_back(index, image);
        return image;
    } catch (const vips::VError&) {
        // A damaged frame is told apart by the one-by-one decode, with its message.
        state.off = true;
        state.strip.reset();
        return std::nullopt;
    }
}

std::optional<vips::VImage> FrameReader::strip(CancelToken& cancel) const {
    cancel.check();
    std::optional<vips::VImage> all = source_->animationStrip();
    // The strip must hold exactly the counted frames, say 5 × 100 = 500 rows, or frames and delays
    // would not line up. The product is taken in 64 bits.
    if (!all || all->get_int(VIPS_META_PAGE_HEIGHT) * std::int64_t(count_) != all->height() ||
        !ImageLayer::withinPixelLimit(all->width(), all->get_int(VIPS_META_PAGE_HEIGHT)))
        return std::nullopt;
    auto hold = std::make_unique<MemoryBudget::HoldRef>(VisualKit::reserveDecode(*source_, 0, &cancel));
    // A new image object over the same pixels, so that the memory share lasts as long as this
    // result and is not tied to the source's own strip.
    vips::VImage image = all->copy();
    g_object_set_data_full(G_OBJECT(image.get_image()), "kestrand-memory", hold.release(),
                           [](gpointer held) { delete static_cast<MemoryBudget::HoldRef*>(held); });
    return image;
}

Frame FrameReader::frame(int index, CancelToken& cancel, ImageSource::Pixels pixels) const {
    cancel.check();
    // Reading the animation in one forward pass is tried first; the single decode covers sources
    // without a strip and strips that failed.
    if (auto image = fromStrip(index, cancel)) return Frame{std::move(*image), delay(index)};
    return Frame{VisualKit::loadImage(*source_, index, std::nullopt, &cancel, pixels), delay(index)};
}

void writeAnimation(const FrameFeed& frames, const std::string& ext, const fs::path& to, CancelToken& cancel) {
    if (frames.count() < 1 || !frames.image) throw VisualError("애니메이션을 저장할 수 없어요.");
    // Any other extension is written as APNG.
    if (ext == "gif") writeGIF(frames, to, cancel);
    else writeAPNG(frames, to, cancel);
}

void writeAnimatedWebP(const FrameFeed& frames, int quality, bool lossless, const fs::path& to, CancelToken& cancel) {
    if (frames.count() < 1 || !frames.image) throw VisualError("애니메이션을 저장할 수 없어요.");
    cancel.check();
    // Encodes into memory rather than into a file, as the EXIF block has to come out before
    // anything is written.
    auto save = [&](const vips::VImage& image) {
        VipsBlob* blob = image.webpsave_buffer(vips::VImage::option()->set("Q", quality)->set("lossless", lossless));
        std::size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        std::string bytes(static_cast<const char*>(data), length);
        vips_area_unref(VIPS_AREA(blob));
        return bytes;
    };
    // Every frame in one pass where the feed has them as one strip; should
    // that fail, the frames are taken one by one, which names the fault.
    if (frames.strip)
        if (const std::optional<vips::VImage> whole = frames.strip()) {
            const int height = whole->get_int(VIPS_META_PAGE_HEIGHT);
            // A strip whose rows do not match the feed's frame count is not used; the frames are
            // then taken one by one.
            if (height >= 1 && std::int64_t(height) * frames.count() == whole->height()) {
                // Throws instead of falling back, as the strip built frame by frame below would be
                // just as tall.
                requireStrip("WebP", height, frames.count());
                // Declared before the image that draws on it, so it is still there when that image
                // is released.
                PassedStrip pass{&cancel, &frames, height};
                if (const std::optional<vips::VImage> image = passedStrip(*whole, height, pass, frames)) {
                    try {
                        std::string bytes = save(*image);
                        // A cancel that came too late to stop the encoder still keeps the file
                        // from being placed.
                        cancel.check();
                        FileIO::writeAtomically(to, withoutExif(bytes), 0644, 0755, FileIO::Durability::whenPlaced);
                        return;
                    } catch (const vips::VError&) {
                        // A cancelled pass also ends in a vips error; this check throws before the
                        // fallback starts encoding all over again.
                        cancel.check();
                        // Drops the text of the failed pass, so that it does not turn up in a
                        // later vips error.
                        vips_error_clear();
                    }
                }
            }
        }
    const auto [width, height] = firstFrameSize(frames);
    FrameStrip strip{&frames, &cancel, width, height, {}, -1, {}, {}};
    requireStrip("WebP", strip.height, frames.count());
    const vips::VImage image = frameStrip(strip, frames);
    std::string bytes;
    try {
        bytes = save(image);
    } catch (const vips::VError&) {
        if (strip.failure) std::rethrow_exception(strip.failure);
        throw VisualError("애니메이션 저장에 실패했어요.");
    }
    if (strip.failure) std::rethrow_exception(strip.failure);
    FileIO::writeAtomically(to, withoutExif(bytes), 0644, 0755, FileIO::Durability::whenPlaced);
}

void writePDF(const PageFeed& pages, std::optional<double> dpi, const fs::path& to, CancelToken& cancel,
              const JpegPages& jpegFile) {
    // A point is 1/72 inch. At 300 dpi a pixel is 0.24 points, so 2480 × 3508 pixels become 595.2
    // × 841.92. Values below 1 count as 1, which keeps zero out of the division.
    const double scale = dpi ? 72.0 / std::max(*dpi, 1.0) : 1.0;
    FileIO::writeThrough(to, [&](const fs::path& temp) {
        PDFFile pdf(temp);
        std::vector<int> placed;
        PageSamples scratch;
        for (int i = 0; i < pages.count; ++i) {
            cancel.check();
            std::optional<PlacedImage> image;
            if (jpegFile)
                if (const std::optional<std::string> bytes = jpegFile(i)) image = placeJPEG(pdf, *bytes);
            // The page is decoded only when no JPEG data was offered or placeJPEG would not take
            // it.
            if (!image) image = placePixels(pdf, pages.page(i), scratch);
            // The same two texts set the page box and the image's scale, so the image fills the
            // page exactly.
            const std::string w = pdfNumber(scale * image->width), h = pdfNumber(scale * image->height);
            const int content = pdf.reserve();
            // PDF draws an image into a square of side 1; the matrix stretches it to w × h points.
            pdf.stream(content, "", "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q");
            const int page = pdf.reserve();
            pdf.object(page, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                                 "] /Resources <</XObject <</Im0 " + std::to_string(image->object) +
                                 " 0 R>>>> /Contents " + std::to_string(content) + " 0 R>>");
            placed.push_back(page);
        }
        pdf.finish(placed);
    });
}

std::string icoBytes(const vips::VImage& image, const std::optional<std::vector<int>>& sizes) {
    std::vector<int> sides;
    try {
        // The rules reject bad sizes with a UserError, passed on as a VisualError like the other
        // failures here.
        sides = ImageRules::icoSizes(sizes);
    } catch (const UserError& error) {
        throw VisualError(error.message());
    }
    std::vector<std::string> pngs;
    // All icons are encoded first, because the directory in front of them lists their lengths and
    // offsets.
    for (int side : sides) pngs.push_back(iconPNG(image, side, "ICO 저장에 실패했어요."));
    std::string out;
    // The header: a reserved zero, type 1 for icons, and the number of entries.
    appendLE16(out, 0);
    appendLE16(out, 1);
    appendLE16(out, static_cast<std::uint32_t>(sides.size()));
    // Image data starts after the 6-byte header and 16 bytes for each entry: with three sizes at 6
    // + 48 = 54.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // The side has a single byte, in which 0 stands for 256.
        const char side = static_cast<char>(sides[i] == 256 ? 0 : sides[i]);
        out.push_back(side);
        out.push_back(side);
        // No palette, then a reserved byte; after them one colour plane and 32 bits a pixel.
        out.push_back('\0');
        out.push_back('\0');
        appendLE16(out, 1);
        appendLE16(out, 32);
        appendLE32(out, static_cast<std::uint32_t>(pngs[i].size()));
        appendLE32(out, offset);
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
        // The length covers the type and itself: a PNG of 1000 bytes is entered as 1008. The
        // file's own header below follows the same rule.
        appendBE32(body, static_cast<std::uint32_t>(png.size() + 8));
        body += png;
    }
    std::string out = "icns";
    appendBE32(out, static_cast<std::uint32_t>(body.size() + 8));
    return out + body;
}

void writeICNS(const vips::VImage& image, const std::optional<std::vector<int>>& sizes, const fs::path& to) {
    place(to, icnsBytes(image, sizes), "ICNS 저장에 실패했어요.");
}

void writeTIFF(const PageFeed& pages, std::optional<double> dpi, const fs::path& to, CancelToken& cancel) {
    try {
        TiffPages::write(
            pages.count,
            [&](int i) {
                vips::VImage x = ImageLayer::toSRGB8(pages.page(i));
                if (x.bands() > 4) x = x.extract_band(0, vips::VImage::option()->set("n", 4));
                TiffPages::Page page;
                page.width = static_cast<std::uint32_t>(x.width());
                page.height = static_cast<std::uint32_t>(x.height());
                page.samples = x.bands() == 4 ? 4 : 3;
                const std::size_t row = std::size_t(page.width) * page.samples;
                // The rows callback is used after this lambda has returned; it shares the region,
                // which in turn keeps the picture alive.
                const auto region = std::make_shared<vips::VRegion>(vips::VRegion::new_from_image(x));
                // Delivers `rows` rows from y on into a buffer that must hold row × rows bytes, so
                // the whole page need not be in memory at once.
                page.rows = [region, row, width = x.width()](std::uint32_t y, std::uint32_t rows, std::uint8_t* into) {
                    // A page may come as read (a scan's strips decoded only now): pixels that
                    // cannot be made are a picture that cannot be read, not a failed save.
                    try {
                        region->prepare(0, static_cast<int>(y), width, static_cast<int>(rows));
                    } catch (const vips::VError& error) {
                        throw VisualError(VisualKit::isOutOfMemory(error) ? VisualKit::noMemoryText
                                                                          : ImageMessages::unreadable);
                    }
                    // Rows of a region need not lie next to each other in memory, so each is
                    // copied from its own address.
                    for (std::uint32_t r = 0; r < rows; ++r)
                        std::memcpy(into + row * r, region->addr(0, static_cast<int>(y + r)), row);
                };
                return page;
            },
            dpi, to, cancel);
    } catch (const vips::VError&) {
        throw VisualError("TIFF 저장에 실패했어요.");
    }
}

} // namespace KestCore::ImageWriter
