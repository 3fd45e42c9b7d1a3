#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"

#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/Resources.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <gmodule.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore {

namespace {

using namespace ImageBytes;
using namespace ImageMessages;

std::uint8_t byteAt(const std::string& b, std::size_t at) {
    return at < b.size() ? static_cast<std::uint8_t>(b[at]) : 0;
}

const std::set<std::string>& rawExtensions() {
    static const std::set<std::string> set{"dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2",
                                           "raf", "orf", "rw2", "rwl", "pef", "srw", "erf", "3fr", "fff",
                                           "iiq", "mos", "mrw", "x3f", "dcr", "kdc", "raw"};
    return set;
}

SniffedFormat magick(const char* coder, std::int64_t w, std::int64_t h) {
    return SniffedFormat{ImageCodec::magick, coder, w, h};
}

bool isHeifBrand(const std::string& brand) {
    static const std::set<std::string> brands{"heic", "heix", "hevc", "hevx", "heim", "heis",
                                              "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
    return brands.count(brand) > 0;
}

// The formats below have no signature of their own; they are taken only when
// the extension names them and the header makes sense.
std::optional<SniffedFormat> sniffTGA(const std::string& b) {
    if (b.size() < 18) return std::nullopt;
    const std::uint8_t mapType = byteAt(b, 1), type = byteAt(b, 2), depth = byteAt(b, 16);
    if (mapType > 1) return std::nullopt;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return std::nullopt;
    if ((type == 1 || type == 9) != (mapType == 1)) return std::nullopt;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return std::nullopt;
    const std::int64_t w = le16(b, 12), h = le16(b, 14);
    if (w == 0 || h == 0) return std::nullopt;
    return magick("TGA", w, h);
}

std::optional<SniffedFormat> sniffPICT(const std::string& b) {
    // A 512-byte preamble, the picture size, the frame and the version opcode.
    if (b.size() < 528) return std::nullopt;
    const bool v2 = be16(b, 522) == 0x0011 && be16(b, 524) == 0x02FF;
    const bool v1 = byteAt(b, 522) == 0x11 && byteAt(b, 523) == 0x01;
    if (!v1 && !v2) return std::nullopt;
    const auto top = static_cast<std::int16_t>(be16(b, 514)), left = static_cast<std::int16_t>(be16(b, 516));
    const auto bottom = static_cast<std::int16_t>(be16(b, 518)), right = static_cast<std::int16_t>(be16(b, 520));
    const std::int64_t w = std::int64_t(right) - left, h = std::int64_t(bottom) - top;
    if (w <= 0 || h <= 0) return std::nullopt;
    return magick("PICT", w, h);
}

struct IconEntry {
    std::uint32_t offset, size;
    std::int64_t width, height;
    bool png;
};

// The entry table of an icon or cursor file; nothing when an entry lies
// outside the file.
std::optional<std::vector<IconEntry>> iconEntries(const std::string& b, std::uint64_t fileSize) {
    const std::uint32_t count = le16(b, 4);
    if (count == 0 || b.size() < 6 + 16 * std::size_t(count)) return std::nullopt;
    std::vector<IconEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + 16 * std::size_t(i);
        IconEntry entry{le32(b, e + 12), le32(b, e + 8), byteAt(b, e) ? byteAt(b, e) : 256,
                        byteAt(b, e + 1) ? byteAt(b, e + 1) : 256, false};
        if (byteAt(b, e + 3) != 0 || entry.size == 0 || entry.offset < 6 + 16 * count ||
            std::uint64_t(entry.offset) + entry.size > fileSize)
            return std::nullopt;
        // A PNG element tells its real size in its own header.
        if (startsWith(b, "\x89PNG\r\n\x1a\n", entry.offset)) {
            entry.png = true;
            entry.width = be32(b, entry.offset + 16);
            entry.height = be32(b, entry.offset + 20);
        }
        entries.push_back(entry);
    }
    return entries;
}

std::optional<SniffedFormat> sniffICO(const std::string& b, std::uint64_t fileSize) {
    auto entries = iconEntries(b, fileSize);
    if (!entries) return std::nullopt;
    std::int64_t w = 0, h = 0;
    for (const IconEntry& e : *entries) {
        w = std::max(w, e.width);
        h = std::max(h, e.height);
    }
    return magick(le16(b, 2) == 2 ? "CUR" : "ICO", w, h);
}

// ImageMagick reads the PNG elements of an icon with its PNG coder, which
// would show a cut element with black rows; they are checked as our own PNGs are.
bool iconPngEntriesAreWhole(const std::optional<std::string>& bytes) {
    if (!bytes) return false;
    auto entries = iconEntries(*bytes, bytes->size());
    if (!entries) return false;
    for (const IconEntry& e : *entries)
        if (e.png && !ImageIntegrity::pngIsWhole(std::string_view(*bytes).substr(e.offset, e.size))) return false;
    return true;
}

// A bitmap whose file header starts at `at`: plain ("BM"), an OS/2 colour
// icon ("CI"), or the first bitmap of an OS/2 bitmap array.
std::optional<SniffedFormat> sniffBMP(const std::string& b, std::size_t at = 0) {
    if (startsWith(b, "BA", at)) {
        if (at != 0 || !(startsWith(b, "BM", 14) || startsWith(b, "CI", 14))) return std::nullopt;
        return sniffBMP(b, 14);
    }
    const std::uint32_t header = le32(b, at + 14);
    std::int64_t w, h;
    if (header == 16 && at == 0) {
        w = static_cast<std::int32_t>(le32(b, 18));
        h = std::abs(std::int64_t(static_cast<std::int32_t>(le32(b, 22))));
        if (w <= 0 || h <= 0) return std::nullopt;
        return SniffedFormat{ImageCodec::shortBMP, {}, w, h};
    }
    if (header == 12) {
        w = le16(b, at + 18);
        h = le16(b, at + 20);
    } else if (header == 40 || header == 52 || header == 56 || header == 64 || header == 108 || header == 124) {
        w = static_cast<std::int32_t>(le32(b, at + 18));
        h = std::abs(std::int64_t(static_cast<std::int32_t>(le32(b, at + 22))));
    } else {
        return std::nullopt;
    }
    if (w <= 0 || h <= 0) return std::nullopt;
    return magick("BMP", w, h);
}

// vips's TIFF loader decodes neither old-style JPEG, nor tiles with separate
// planes, nor samples that are no whole number of bytes (12-bit scans). An
// old-style file that carries one whole JPEG stream is read as that JPEG;
// other old-style files and separate-plane tiles go to libtiff's RGBA
// reader, the rest to ImageMagick's TIFF coder. Either only when every strip
// or tile lies inside the file, so that a cut file is refused rather than
// read with a missing part.
std::optional<SniffedFormat> sniffTIFF(int fd, std::uint64_t fileSize) {
    const SniffedFormat plain{ImageCodec::tiff, {}, {}, {}};
    auto readAt = [fd](std::uint64_t at, std::size_t count) { return FileIO::readAt(fd, at, count); };
    const std::string head = readAt(0, 8);
    if (head.size() < 8 || byteAt(head, 2) + byteAt(head, 3) != 42) return plain; // BigTIFF: vips alone
    const bool little = head[0] == 'I';
    auto u16 = [&](const std::string& b, std::size_t at) { return little ? le16(b, at) : be16(b, at); };
    auto u32 = [&](const std::string& b, std::size_t at) { return little ? le32(b, at) : be32(b, at); };
    const std::uint32_t ifd = u32(head, 4);
    const std::uint32_t count = u16(readAt(ifd, 2), 0);
    const std::string entries = readAt(std::uint64_t(ifd) + 2, 12 * std::size_t(count));
    if (count == 0 || entries.size() < 12 * std::size_t(count)) return plain;
    std::map<std::uint32_t, std::vector<std::uint64_t>> tags;
    for (std::size_t e = 0; e < entries.size(); e += 12) {
        const std::uint32_t tag = u16(entries, e), type = u16(entries, e + 2), n = u32(entries, e + 4);
        const std::size_t width = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (width == 0 || n == 0 || n > (1u << 20)) continue;
        const std::string data = width * n <= 4 ? entries.substr(e + 8, 4) : readAt(u32(entries, e + 8), width * n);
        if (data.size() < width * n) return std::nullopt;
        auto& values = tags[tag];
        for (std::size_t i = 0; i < n; ++i) values.push_back(width == 2 ? u16(data, i * 2) : u32(data, i * 4));
    }
    auto first = [&](std::uint32_t tag) { return tags.count(tag) ? tags[tag].front() : 0; };
    const bool oldJPEG = first(259) == 6;
    if (oldJPEG && tags.count(513) && tags.count(514)) {
        // Most old-style files carry one whole JPEG stream, which our JPEG
        // road reads; in others it holds only the tables, and the strips the scans.
        if (first(513) + first(514) > fileSize || first(514) == 0) return std::nullopt;
        const std::string stream = readAt(first(513), first(514));
        if (ImageIntegrity::jpegIsWhole(reinterpret_cast<const unsigned char*>(stream.data()), stream.size())) {
            SniffedFormat embedded{ImageCodec::jpeg, {}, {}, {}};
            embedded.jpegOffset = first(513);
            embedded.jpegLength = first(514);
            return embedded;
        }
    }
    bool wholeBytes = true;
    for (std::uint64_t bits : tags[258])
        wholeBytes = wholeBytes && (bits == 1 || bits == 2 || bits == 4 || bits % 8 == 0);
    const bool tiled = tags.count(324) > 0;
    const bool separateTiles = tiled && first(284) == 2;
    if (!oldJPEG && wholeBytes && !separateTiles) return plain;
    const auto& offsets = tags[tiled ? 324 : 273];
    const auto& sizes = tags[tiled ? 325 : 279];
    if (offsets.size() != sizes.size() || (offsets.empty() && !tags.count(513))) return std::nullopt;
    for (std::size_t i = 0; i < offsets.size(); ++i)
        if (offsets[i] + sizes[i] > fileSize) return std::nullopt;
    if (tags.count(513) && first(513) + first(514) > fileSize) return std::nullopt;
    if (oldJPEG || wholeBytes)
        return SniffedFormat{ImageCodec::tiffRGBA, {}, std::int64_t(first(256)), std::int64_t(first(257))};
    return magick("TIFF", std::int64_t(first(256)), std::int64_t(first(257)));
}

// An X pixmap (version 3) names its size in its first string.
std::optional<SniffedFormat> sniffXPM(const std::string& b) {
    if (!startsWith(b, "/* XPM */")) return std::nullopt;
    const std::size_t quote = b.find('"');
    long w = 0, h = 0;
    if (quote == std::string::npos || std::sscanf(b.c_str() + quote + 1, "%ld %ld", &w, &h) != 2 || w < 1 || h < 1)
        return std::nullopt;
    return magick("XPM", w, h);
}

std::optional<SniffedFormat> sniffSVG(const std::string& b) {
    std::size_t i = startsWith(b, "\xEF\xBB\xBF") ? 3 : 0;
    while (i < b.size() && std::isspace(static_cast<unsigned char>(b[i]))) ++i;
    if (!startsWith(b, "<?xml", i) && !startsWith(b, "<svg", i) && !startsWith(b, "<!--", i)) return std::nullopt;
    if (b.find("<svg") == std::string::npos) return std::nullopt;
    return SniffedFormat{ImageCodec::svg, {}, {}, {}};
}

std::optional<SniffedFormat> sniffBytes(const std::string& b, const std::string& ext, std::uint64_t fileSize) {
    auto plain = [](ImageCodec c) { return std::optional<SniffedFormat>(SniffedFormat{c, {}, {}, {}}); };
    if (rawExtensions().count(ext)) return plain(ImageCodec::raw);
    if (startsWith(b, "\xFF\xD8\xFF")) return plain(ImageCodec::jpeg);
    if (startsWith(b, "\x89PNG\r\n\x1a\n")) return plain(ImageCodec::png);
    if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return plain(ImageCodec::gif);
    if (startsWith(b, "RIFF") && startsWith(b, "WEBP", 8)) return plain(ImageCodec::webp);
    if (startsWith(b, "ftyp", 4)) {
        const std::uint32_t boxSize = std::min<std::uint32_t>(be32(b, 0), static_cast<std::uint32_t>(b.size()));
        if (isHeifBrand(b.substr(8, 4))) return plain(ImageCodec::heif);
        for (std::size_t at = 16; at + 4 <= boxSize; at += 4)
            if (isHeifBrand(b.substr(at, 4))) return plain(ImageCodec::heif);
        return std::nullopt;
    }
    if (startsWith(b, std::string_view("II*\0", 4)) || startsWith(b, std::string_view("MM\0*", 4)) ||
        startsWith(b, std::string_view("II+\0", 4)) || startsWith(b, std::string_view("MM\0+", 4)))
        return plain(ImageCodec::tiff);
    if (startsWith(b, std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12)) || startsWith(b, "\xFF\x4F\xFF\x51"))
        return plain(ImageCodec::jp2k);
    if (startsWith(b, "\xFF\x0A") || startsWith(b, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12)))
        return plain(ImageCodec::jxl);
    if (startsWith(b, "\x76\x2F\x31\x01")) return plain(ImageCodec::openexr);
    if (startsWith(b, "#?RADIANCE") || startsWith(b, "#?RGBE")) return plain(ImageCodec::rad);
    if (b.size() >= 3 && b[0] == 'P' && std::strchr("123456fF", b[1]) && std::isspace(static_cast<unsigned char>(b[2])))
        return plain(ImageCodec::ppm);
    if (startsWith(b, "icns")) return plain(ImageCodec::icns);
    if (startsWith(b, "8BPS") && (be16(b, 4) == 1 || be16(b, 4) == 2)) return magick("PSD", be32(b, 18), be32(b, 14));
    if (startsWith(b, "DDS ") && le32(b, 4) == 124) return magick("DDS", le32(b, 16), le32(b, 12));
    if (startsWith(b, "DICM", 128)) return magick("DCM", {}, {});
    if (startsWith(b, "\x01\xDA") && byteAt(b, 2) <= 1 && (byteAt(b, 3) == 1 || byteAt(b, 3) == 2) && be16(b, 4) >= 1 &&
        be16(b, 4) <= 3)
        return magick("SGI", be16(b, 6), be16(b, 8));
    if (startsWith(b, "BM") || startsWith(b, "BA") || startsWith(b, "CI")) return sniffBMP(b);
    if (startsWith(b, "/* XPM */")) return sniffXPM(b);
    // A TGA without an id field starts with the same four bytes as a cursor.
    if (startsWith(b, std::string_view("\0\0\1\0", 4)) || startsWith(b, std::string_view("\0\0\2\0", 4)))
        if (auto icon = sniffICO(b, fileSize)) return icon;
    if (ext == "tga" || ext == "icb" || ext == "vda" || ext == "vst") return sniffTGA(b);
    if (ext == "pict" || ext == "pct" || ext == "pic") return sniffPICT(b);
    if (ext == "svg") return sniffSVG(b);
    return std::nullopt;
}

// A PNG is animated when an animation control chunk comes before the image data.
bool pngHasAnimation(int fd) {
    const auto read = [fd](std::uint64_t offset, std::size_t length) { return FileIO::readAt(fd, offset, length); };
    return ImageBytes::pngChunkBeforeImageData(read, "acTL").has_value();
}

VisualError unreadableError() { return VisualError(unreadable); }

} // namespace

// The file being read is opened once (FileIO::OpenedFile): sniffing, the
// integrity checks, our own header reads and the vips loaders all read
// that one descriptor.
using OpenImageFile = FileIO::OpenedFile;

namespace {

// A vips source on our descriptor with a position of its own: the loaders
// read the one open file instead of opening it again for every pass.
struct SourceReader {
    std::shared_ptr<const OpenImageFile> file;
    std::int64_t position = 0;
};

gint64 readSource(VipsSourceCustom*, void* buffer, gint64 length, SourceReader* reader) {
    for (;;) {
        const ssize_t n =
            ::pread(reader->file->fd(), buffer, static_cast<std::size_t>(length), static_cast<off_t>(reader->position));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) reader->position += n;
        return n;
    }
}

gint64 seekSource(VipsSourceCustom*, gint64 offset, int whence, SourceReader* reader) {
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = reader->position;
    else if (whence == SEEK_END) {
        struct stat info {};
        if (::fstat(reader->file->fd(), &info) != 0) return -1;
        base = info.st_size;
    } else if (whence != SEEK_SET) return -1;
    if (base + offset < 0) return -1;
    reader->position = base + offset;
    return reader->position;
}

vips::VSource sourceOf(std::shared_ptr<const OpenImageFile> file) {
    VipsSourceCustom* custom = vips_source_custom_new();
    auto* reader = new SourceReader{std::move(file)};
    g_object_set_data_full(G_OBJECT(custom), "kestrand-reader", reader,
                           [](gpointer p) { delete static_cast<SourceReader*>(p); });
    g_signal_connect(custom, "read", G_CALLBACK(readSource), reader);
    g_signal_connect(custom, "seek", G_CALLBACK(seekSource), reader);
    return vips::VSource(VIPS_SOURCE(custom));
}

bool isWhole(int fd, bool jpeg, std::uint64_t offset = 0, std::uint64_t length = 0) {
    if (length == 0) return jpeg ? ImageIntegrity::jpegIsWhole(fd) : ImageIntegrity::pngIsWhole(fd);
    // A JPEG held inside another file must end within its own stretch.
    const std::string stream = FileIO::readAt(fd, offset, length);
    return stream.size() == length &&
           ImageIntegrity::jpegIsWhole(reinterpret_cast<const unsigned char*>(stream.data()), length);
}

void checkPixels(std::int64_t w, std::int64_t h) {
    if (w > 0 && h > 0 && !ImageLayer::withinPixelLimit(w, h)) throw VisualError(tooManyPixels);
}

bool multiPage(ImageCodec c) {
    return c == ImageCodec::gif || c == ImageCodec::webp || c == ImageCodec::heif || c == ImageCodec::tiff ||
           c == ImageCodec::magick;
}

// Hands a decoded image over with its stored orientation applied once.
// The JPEG decoder's own shrink (1, 2, 4 or 8) for a picture `factor` times
// larger than wanted, leaving at least `headroom` for the Lanczos step after it.
int jpegShrink(double factor, double headroom) {
    const double left = factor / headroom;
    return left >= 8 ? 8 : left >= 4 ? 4 : left >= 2 ? 2 : 1;
}

// The size a picture `width` × `height` is resampled to for its longer side to be
// `maxPixel`.
std::pair<int, int> fitted(int width, int height, int maxPixel) {
    const double scale = double(maxPixel) / std::max(width, height);
    return {width >= height ? maxPixel : std::max(1, int(std::lround(width * scale))),
            height > width ? maxPixel : std::max(1, int(std::lround(height * scale)))};
}

vips::VImage upright(vips::VImage image, const SniffedFormat& format) {
    // The HEIF decoder has already turned the picture by its own boxes, and
    // ImageMagick's Targa coder has put bottom-up rows in order, though it
    // still tells their stored origin as an orientation.
    if (format.codec == ImageCodec::heif || (format.codec == ImageCodec::magick && format.magickCoder == "TGA")) {
        if (image.get_typeof(VIPS_META_ORIENTATION)) image.remove(VIPS_META_ORIENTATION);
        return image;
    }
    if (!image.get_typeof(VIPS_META_ORIENTATION)) return image;
    const int orientation = image.get_int(VIPS_META_ORIENTATION);
    if (orientation <= 1 || orientation > 8) {
        image.remove(VIPS_META_ORIENTATION);
        return image;
    }
    return image.autorot().copy_memory();
}

std::optional<SniffedFormat> sniffOpened(const OpenImageFile& file, const fs::path& path) {
    struct stat info {};
    if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    auto format = sniffBytes(FileIO::readAt(file.fd(), 0, 4096), Paths::lowerExtension(path), size);
    if (format && format->codec == ImageCodec::tiff) return sniffTIFF(file.fd(), size);
    return format;
}

// The whole picture in memory, its rows asked for top to bottom on this thread. The image
// library's own copy asks from several threads at once, and there a strip that one thread
// failed to read reaches the others as blank pixels with no error.
vips::VImage decodedInOrder(const vips::VImage& sequential) {
    VipsImage* in = sequential.get_image();
    const vips::VImage out = vips::VImage::new_memory();
    if (vips_image_pipelinev(out.get_image(), VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr)) throw vips::VError();
    int tileWidth = 0, tileHeight = 0, band = 0;
    vips_get_tile_size(in, &tileWidth, &tileHeight, &band);
    band = std::max(band, 1);
    vips::VRegion region = sequential.region();
    for (int top = 0; top < sequential.height(); top += band) {
        const int rows = std::min(band, sequential.height() - top);
        region.prepare(0, top, sequential.width(), rows);
        for (int y = top; y < top + rows; ++y)
            if (vips_image_write_line(out.get_image(), y, region.addr(0, y))) throw vips::VError();
    }
    return out;
}

} // namespace

namespace ImageLayer {

// ImageMagick reads its policy when it first checks a right. Reading one tiny
// picture right away lets the environment entry go again, so that programs
// we start later never inherit it.
void loadMagickPolicy() {
    std::string bmp = std::string("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
    const char rest[] = {1,    0, 0, 0,    1,    0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0,          0, 0x13,
                         0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, (char)0xFF, 0};
    bmp.append(rest, sizeof rest);
    vips_operation_block_set("VipsForeignLoadMagickBuffer", FALSE);
    VipsBlob* blob = vips_blob_copy(bmp.data(), bmp.size());
    try {
        (void)vips::VImage::magickload_buffer(blob).avg();
    } catch (const vips::VError&) {}
    vips_area_unref(VIPS_AREA(blob));
    vips_operation_block_set("VipsForeignLoadMagickBuffer", TRUE);
}

namespace {

std::mutex moduleLock;
std::set<std::string> loadedModules;

// The untrusted loaders we open again, each reached only for files our
// sniffing gave to it: they count as untrusted because they parse complex
// formats. ImageMagick is untrusted as a whole; only its file loader is opened
// again, and only once our policy is in place (see startMagick). We call it
// only with a coder that our sniffing chose. Saving parses nothing from
// outside; the policy lets only the writers of the few formats vips has no
// saver for write.
bool keptOpen(GType type) {
    static const char* const always[] = {"VipsForeignLoadJp2kFile", "VipsForeignLoadJp2kBuffer",
                                         "VipsForeignLoadJxlFile",  "VipsForeignLoadOpenexr",
                                         "VipsForeignLoadRadFile",  "VipsForeignLoadPpmFile",
                                         "VipsForeignLoadSvgFile"};
    static const char* const withPolicy[] = {"VipsForeignLoadMagickFile", "VipsForeignSaveMagickBuffer"};
    const auto under = [&](const char* name) {
        const GType kept = g_type_from_name(name);
        return kept != 0 && g_type_is_a(type, kept);
    };
    if (std::any_of(std::begin(always), std::end(always), under)) return true;
    return loadedModules.count("magick-ready") && std::any_of(std::begin(withPolicy), std::end(withPolicy), under);
}

void* blockUnlessKept(VipsObjectClass* object, void*) {
    auto* operation = reinterpret_cast<VipsOperationClass*>(object);
    if ((operation->flags & VIPS_OPERATION_UNTRUSTED) && !(operation->flags & VIPS_OPERATION_BLOCKED) &&
        !keptOpen(G_TYPE_FROM_CLASS(object)))
        operation->flags = static_cast<VipsOperationFlags>(operation->flags | VIPS_OPERATION_BLOCKED);
    return nullptr;
}

// Blocks every untrusted operation we do not open on purpose, those of a
// module just loaded among them (its operations arrive unblocked). An
// operation kept open is never blocked, not even for a moment, so that
// another thread's load never fails while a module arrives.
void applyBlocks() {
    vips_class_map_all(VIPS_TYPE_OPERATION, blockUnlessKept, nullptr);
    if (loadedModules.count("magick-ready")) {
        vips_operation_block_set("VipsForeignLoadMagickFile", FALSE);
        vips_operation_block_set("VipsForeignSaveMagickBuffer", FALSE);
    }
}

// Runs `action` with an environment entry set, which is then put back as it
// was: programs we start later never inherit it.
void whileSet(const char* name, const char* value, const std::function<void()>& action) {
    std::lock_guard environmentGuard(environmentLock());
    struct Restore {
        const char* name;
        std::optional<std::string> saved;
        ~Restore() {
            if (saved) ::setenv(name, saved->c_str(), 1);
            else ::unsetenv(name);
        }
    };
    const char* previous = std::getenv(name);
    const Restore restore{name, previous ? std::optional<std::string>(previous) : std::nullopt};
    ::setenv(name, value, 1);
    action();
}

// Where vips keeps its modules: beside the library itself.
std::optional<fs::path> moduleFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&vips_init), &info) == 0 || !info.dli_fname) return std::nullopt;
    return fs::path(info.dli_fname).parent_path() /
           ("vips-modules-" + std::to_string(VIPS_MAJOR_VERSION) + "." + std::to_string(VIPS_MINOR_VERSION));
}

} // namespace

void start() {
    static std::once_flag once;
    std::call_once(once, [] {
        // vips would load every module of its own when it starts (ImageMagick,
        // the PDF, HEIF and JPEG XL libraries with them): a home without
        // modules keeps it from that; useModule loads one when a file needs it.
        int status = 0;
        whileSet("VIPSHOME", "/nonexistent/kestrand-vips-home", [&] { status = VIPS_INIT("kestrand"); });
        if (status != 0) throw VisualError(unreadable);
        std::lock_guard hold(moduleLock);
        applyBlocks();
        vips_cache_set_max(0);
    });
}

void useModule(const char* name) {
    start();
    std::lock_guard hold(moduleLock);
    if (loadedModules.count(name)) return;
    loadedModules.insert(name);
    const auto folder = moduleFolder();
    if (!folder) return;
    const fs::path file = *folder / ("vips-" + std::string(name) + ".so");
    // Kept for the life of the process, as vips keeps its own.
    if (GModule* module = g_module_open(file.c_str(), G_MODULE_BIND_LAZY)) g_module_make_resident(module);
    applyBlocks();
}

// ImageMagick starts only when a file needs it: starting it loads every one of
// its coder modules, which would double the start-up of a plain conversion.
bool startMagick() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        useModule("magick");
        auto policy = Resources::file("ImageMagick/policy.xml");
        if (!policy) return;
        whileSet("MAGICK_CONFIGURE_PATH", policy->parent_path().c_str(), [] {
            loadMagickPolicy();
            std::lock_guard hold(moduleLock);
            loadedModules.insert("magick-ready");
            applyBlocks();
        });
        ready = true;
    });
    return ready;
}

std::optional<SniffedFormat> sniff(const fs::path& path) {
    const FileIO::OpenedFile file(path);
    return sniffOpened(file, path);
}

namespace {

// Enlarging along one axis with Lanczos 3, our own: vips's resize enlarges with its bicubic
// interpolator whatever kernel it is given. Pixel centres map onto each other
// ((i + ½) · from ÷ to − ½); the edge pixels repeat past the edges.
constexpr int lanczosTaps = 6;

double lanczos3(double x) {
    x = std::abs(x);
    if (x >= 3) return 0;
    if (x < 1e-12) return 1;
    const double px = M_PI * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

struct Enlarging {
    vips::VImage in;            // float, held for as long as the enlarged image lives
    bool across;                // along the rows (x), else down the columns (y)
    int length;                 // the source's side along the axis
    std::vector<int> first;     // per output position, the first source position of its taps
    std::vector<float> weights; // lanczosTaps per output position, summing to 1
};

int clampedTo(int at, int length) { return std::clamp(at, 0, length - 1); }

int enlargeTile(VipsRegion* out, void* seq, void*, void* data, gboolean*) {
    auto* source = static_cast<VipsRegion*>(seq);
    const Enlarging& e = *static_cast<const Enlarging*>(data);
    const VipsRect& r = out->valid;
    const int bands = out->im->Bands;
    const int lo = e.across ? r.left : r.top, hi = (e.across ? VIPS_RECT_RIGHT(&r) : VIPS_RECT_BOTTOM(&r)) - 1;
    const int from = clampedTo(e.first[std::size_t(lo)], e.length);
    const int to = clampedTo(e.first[std::size_t(hi)] + lanczosTaps - 1, e.length);
    VipsRect need =
        e.across ? VipsRect{from, r.top, to - from + 1, r.height} : VipsRect{r.left, from, r.width, to - from + 1};
    if (vips_region_prepare(source, &need)) return -1;
    if (e.across) {
        for (int y = r.top; y < VIPS_RECT_BOTTOM(&r); ++y) {
            const auto* row = reinterpret_cast<const float*>(VIPS_REGION_ADDR(source, from, y));
            auto* made = reinterpret_cast<float*>(VIPS_REGION_ADDR(out, r.left, y));
            for (int x = r.left; x < VIPS_RECT_RIGHT(&r); ++x) {
                const float* w = &e.weights[std::size_t(x) * lanczosTaps];
                const int start = e.first[std::size_t(x)];
                for (int b = 0; b < bands; ++b) {
                    float sum = 0;
                    for (int k = 0; k < lanczosTaps; ++k)
                        sum += w[k] * row[(clampedTo(start + k, e.length) - from) * bands + b];
                    *made++ = sum;
                }
            }
        }
        return 0;
    }
    const int line = r.width * bands;
    for (int y = r.top; y < VIPS_RECT_BOTTOM(&r); ++y) {
        const float* w = &e.weights[std::size_t(y) * lanczosTaps];
        const int start = e.first[std::size_t(y)];
        const float* rows[lanczosTaps];
        for (int k = 0; k < lanczosTaps; ++k)
            rows[k] = reinterpret_cast<const float*>(VIPS_REGION_ADDR(source, r.left, clampedTo(start + k, e.length)));
        auto* made = reinterpret_cast<float*>(VIPS_REGION_ADDR(out, r.left, y));
        for (int i = 0; i < line; ++i) {
            float sum = 0;
            for (int k = 0; k < lanczosTaps; ++k) sum += w[k] * rows[k][i];
            made[i] = sum;
        }
    }
    return 0;
}

// `image` as float, stretched to `size` along one axis; made tile by tile as it is read.
vips::VImage enlargedAlong(const vips::VImage& image, bool across, int size) {
    auto* e = new Enlarging{image.cast(VIPS_FORMAT_FLOAT), across, across ? image.width() : image.height(), {}, {}};
    e->first.resize(std::size_t(size));
    e->weights.resize(std::size_t(size) * lanczosTaps);
    const double step = double(e->length) / size;
    for (int i = 0; i < size; ++i) {
        const double centre = (i + 0.5) * step - 0.5;
        const int first = int(std::floor(centre)) - lanczosTaps / 2 + 1;
        double w[lanczosTaps], sum = 0;
        for (int k = 0; k < lanczosTaps; ++k) sum += w[k] = lanczos3(centre - (first + k));
        e->first[std::size_t(i)] = first;
        for (int k = 0; k < lanczosTaps; ++k) e->weights[std::size_t(i) * lanczosTaps + k] = float(w[k] / sum);
    }
    VipsImage* raw = vips_image_new();
    const vips::VImage out(raw);
    g_object_set_data_full(G_OBJECT(raw), "kestrand-lanczos", e,
                           [](gpointer held) { delete static_cast<Enlarging*>(held); });
    if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_SMALLTILE, e->in.get_image(), nullptr)) throw vips::VError();
    if (across) raw->Xsize = size;
    else raw->Ysize = size;
    if (vips_image_generate(raw, vips_start_one, enlargeTile, vips_stop_one, e->in.get_image(), e))
        throw vips::VError();
    return out;
}

} // namespace

vips::VImage resampleLanczos(const vips::VImage& image, int width, int height) {
    const VipsBandFormat format = image.format();
    const bool alpha = image.has_alpha();
    vips::VImage x = alpha ? image.premultiply() : image;
    const double across = double(width) / image.width(), down = double(height) / image.height();
    // Shrunk first, by vips, then enlarged by our own, so the enlarging works on the fewer pixels.
    if (across < 1 || down < 1)
        x = x.resize(std::min(across, 1.0),
                     vips::VImage::option()->set("vscale", std::min(down, 1.0))->set("kernel", VIPS_KERNEL_LANCZOS3));
    if (width > x.width()) x = enlargedAlong(x, true, width);
    if (height > x.height()) x = enlargedAlong(x, false, height);
    if (alpha) x = x.unpremultiply();
    if (x.format() != format) {
        if (!vips_band_format_isfloat(format)) x = x.rint();
        x = x.cast(format);
    }
    if (x.width() != width || x.height() != height)
        x = x.embed(0, 0, width, height, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return x;
}

namespace {

// The rows read so far of a picture being read in order, handed to the resampler's
// threads as they come.
struct ReadRows {
    std::mutex lock;
    std::condition_variable more;
    int ready = 0;       // rows read
    bool failed = false; // the read or the resampling has stopped
    std::unique_ptr<std::uint8_t[]> rows; // written by the reader before it is counted ready
    std::size_t line = 0;
};

int readRowsTile(VipsRegion* out, void*, void* data, void*, gboolean*) {
    ReadRows& read = *static_cast<ReadRows*>(data);
    const VipsRect& r = out->valid;
    {
        std::unique_lock hold(read.lock);
        read.more.wait(hold, [&] { return read.ready >= VIPS_RECT_BOTTOM(&r) || read.failed; });
        if (read.ready < VIPS_RECT_BOTTOM(&r)) return -1;
    }
    const std::size_t pixel = VIPS_IMAGE_SIZEOF_PEL(out->im);
    for (int y = r.top; y < VIPS_RECT_BOTTOM(&r); ++y)
        std::memcpy(VIPS_REGION_ADDR(out, r.left, y), read.rows.get() + std::size_t(y) * read.line + r.left * pixel,
                    std::size_t(r.width) * pixel);
    return 0;
}

} // namespace

vips::VImage resampleLanczosAsRead(const vips::VImage& sequential, int width, int height) {
    constexpr int band = 64, resamplers = 4; // rows read at a time; vips workers resampling them
    ReadRows read;
    read.line = VIPS_IMAGE_SIZEOF_LINE(sequential.get_image());
    // Not cleared first: every byte is written before it is read.
    read.rows.reset(new std::uint8_t[read.line * std::size_t(sequential.height())]);
    // A lazy picture with the source's header and metadata whose rows wait for the reader.
    VipsImage* raw = vips_image_new();
    const vips::VImage rows(raw);
    if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_THINSTRIP, sequential.get_image(), nullptr) ||
        vips_image_generate(raw, nullptr, readRowsTile, nullptr, &read, nullptr))
        throw vips::VError();
    const auto stop = [&read] {
        std::lock_guard hold(read.lock);
        read.failed = true;
        read.more.notify_all();
    };
    vips::VImage out;
    // The reader on a thread of its own; the resampling here, on vips's workers. Without a
    // second thread the reader runs first.
    inStripes(2, 1, 2, [&](std::size_t first, std::size_t) {
        if (first == 0) {
            try {
                // A few workers keep pace with the decoder; each more only adds its buffers.
                vips::VImage resampled = resampleLanczos(rows, width, height);
                resampled.set(VIPS_META_CONCURRENCY, std::min(resamplers, std::max(1, vips_concurrency_get())));
                out = resampled.copy_memory();
                out.remove(VIPS_META_CONCURRENCY);
            } catch (...) {
                stop();
                throw;
            }
            return;
        }
        VipsRegion* region = vips_region_new(sequential.get_image());
        for (int top = 0; top < sequential.height(); top += band) {
            {
                std::lock_guard hold(read.lock);
                if (read.failed) break;
            }
            VipsRect r{0, top, sequential.width(), std::min(band, sequential.height() - top)};
            if (vips_region_prepare(region, &r)) {
                g_object_unref(region);
                stop();
                throw vips::VError();
            }
            for (int y = r.top; y < VIPS_RECT_BOTTOM(&r); ++y)
                std::memcpy(read.rows.get() + std::size_t(y) * read.line, VIPS_REGION_ADDR(region, 0, y), read.line);
            std::lock_guard hold(read.lock);
            read.ready = VIPS_RECT_BOTTOM(&r);
            read.more.notify_all();
        }
        g_object_unref(region);
    });
    return out;
}

} // namespace ImageLayer

ImageSource ImageSource::open(const fs::path& path, std::shared_ptr<const FileIO::OpenedFile> opened) {
    ImageLayer::start();
    auto file = opened && opened->fd() >= 0 ? std::move(opened) : std::make_shared<const FileIO::OpenedFile>(path);
    auto format = sniffOpened(*file, path);
    if (!format) throw unreadableError();
    if (format->codec == ImageCodec::png && pngHasAnimation(file->fd())) format->codec = ImageCodec::apng;

    ImageSource source;
    source.file_ = std::move(file);
    source.path_ = path;
    source.format_ = *format;
    try {
        switch (format->codec) {
        case ImageCodec::apng:
        case ImageCodec::icns: {
            auto bytes = source.contents();
            if (!bytes) throw unreadableError();
            if (format->codec == ImageCodec::apng) {
                source.apng_ = ApngFile::parse(std::move(*bytes));
                if (!source.apng_) { // no usable animation: read it as a plain PNG
                    source.format_.codec = ImageCodec::png;
                    break;
                }
                source.frames_ = source.apng_->count();
            } else {
                source.icns_ = IcnsFile::parse(std::move(*bytes));
                if (!source.icns_) throw unreadableError();
                source.frames_ = source.icns_->count();
            }
            break;
        }
        case ImageCodec::raw:
            if (!RawReader::recognises(path)) throw unreadableError();
            break;
        case ImageCodec::shortBMP: checkPixels(*format->width, *format->height); break;
        case ImageCodec::tiffRGBA:
            checkPixels(format->width.value_or(0), format->height.value_or(0));
            source.frames_ = TiffRGBAReader::pages(source.file_->fd());
            break;
        case ImageCodec::magick:
            if (format->width && format->height) checkPixels(*format->width, *format->height);
            if ((format->magickCoder == "ICO" || format->magickCoder == "CUR") &&
                !iconPngEntriesAreWhole(source.contents()))
                throw unreadableError();
            // Every row and the closing brace must be there: ImageMagick takes a
            // pixmap cut short of its end for whole.
            if (format->magickCoder == "XPM") {
                auto bytes = source.contents();
                if (!bytes || !ImageIntegrity::xpmIsWhole(*bytes)) throw unreadableError();
            }
            [[fallthrough]];
        default:
            if (multiPage(format->codec)) {
                vips::VImage head = source.headerOf(0);
                source.frames_ = std::max(1, vips_image_get_n_pages(head.get_image()));
            }
            break;
        }
    } catch (const vips::VError&) {
        throw unreadableError();
    }
    if (source.frames_ < 1) throw unreadableError();
    return source;
}

std::optional<std::pair<std::int64_t, std::int64_t>> ImageSource::declaredSize() const {
    if (apng_) return std::pair<std::int64_t, std::int64_t>(apng_->width(), apng_->height());
    if (icns_) return std::pair<std::int64_t, std::int64_t>(icns_->side(0), icns_->side(0));
    if (format_.codec == ImageCodec::raw) return std::nullopt;
    if (format_.width && format_.height) return std::pair<std::int64_t, std::int64_t>(*format_.width, *format_.height);
    try {
        vips::VImage head = headerOf(0);
        return std::pair<std::int64_t, std::int64_t>(head.width(), head.height());
    } catch (const vips::VError&) {
        throw unreadableError();
    }
}

std::optional<vips::VImage> ImageSource::header(int index) const {
    if (apng_ || icns_ || format_.codec == ImageCodec::raw || format_.codec == ImageCodec::tiffRGBA ||
        format_.codec == ImageCodec::shortBMP || index < 0 || index >= frames_)
        return std::nullopt;
    try {
        return headerOf(index);
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

std::string ImageSource::readAt(std::int64_t offset, std::size_t length) const {
    if (!file_ || file_->fd() < 0 || offset < 0) return {};
    return FileIO::readAt(file_->fd(), static_cast<std::uint64_t>(offset), length);
}

std::optional<std::string> ImageSource::contents() const {
    struct stat info {};
    if (!file_ || file_->fd() < 0 || ::fstat(file_->fd(), &info) != 0 || info.st_size < 0) return std::nullopt;
    std::string bytes = FileIO::readAt(file_->fd(), 0, static_cast<std::size_t>(info.st_size));
    if (bytes.size() != static_cast<std::size_t>(info.st_size)) return std::nullopt;
    return bytes;
}

std::vector<double> ImageSource::delays() const {
    if (apng_) return apng_->delays();
    if ((format_.codec != ImageCodec::gif && format_.codec != ImageCodec::webp) || frames_ < 2) return {};
    try {
        // The header of all pages at once tells every delay without decoding.
        auto options = vips::VImage::option()->set("n", -1);
        vips::VImage all = format_.codec == ImageCodec::gif ? vips::VImage::gifload_source(sourceOf(file_), options)
                                                            : vips::VImage::webpload_source(sourceOf(file_), options);
        if (!all.get_typeof("delay")) return {};
        std::vector<double> out;
        for (int ms : all.get_array_int("delay")) out.push_back(ms / 1000.0);
        return out;
    } catch (const vips::VError&) {
        return {};
    }
}

std::optional<vips::VImage> ImageSource::animationStrip() const {
    if (format_.codec != ImageCodec::gif || frames_ < 2) return std::nullopt;
    try {
        auto options = vips::VImage::option()
                           ->set("n", -1)
                           ->set("fail_on", VIPS_FAIL_ON_TRUNCATED)
                           ->set("access", VIPS_ACCESS_SEQUENTIAL);
        vips::VImage all = vips::VImage::gifload_source(sourceOf(file_), options);
        const int height = all.get_typeof(VIPS_META_PAGE_HEIGHT) ? all.get_int(VIPS_META_PAGE_HEIGHT) : 0;
        if (height < 1 || std::int64_t(height) * frames_ != all.height()) return std::nullopt;
        return all;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

vips::VImage ImageSource::headerOf(int index) const {
    // The loader's header view of the first frame is read once and shared;
    // its pixels are never read, since a file read in order is read once.
    if (index != 0) return loadVips(index, 1);
    std::lock_guard hold(*firstLock_);
    if (!first_) first_ = std::make_shared<vips::VImage>(loadVips(0, 1));
    return *first_;
}

vips::VImage ImageSource::loadVips(int index, int shrink, bool sequential) const {
    auto options = vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    if (multiPage(format_.codec) && index > 0) options->set("page", index);
    const char* file = path_.c_str();
    switch (format_.codec) {
    case ImageCodec::jpeg:
        if (shrink > 1) options->set("shrink", shrink);
        options->set("access", VIPS_ACCESS_SEQUENTIAL);
        if (format_.jpegLength > 0) {
            const std::string stream = FileIO::readAt(file_->fd(), format_.jpegOffset, format_.jpegLength);
            if (stream.size() != format_.jpegLength) {
                delete options;
                throw unreadableError();
            }
            VipsBlob* blob = vips_blob_copy(stream.data(), stream.size());
            try {
                vips::VImage image = vips::VImage::jpegload_buffer(blob, options);
                vips_area_unref(VIPS_AREA(blob));
                return image;
            } catch (...) {
                vips_area_unref(VIPS_AREA(blob));
                throw;
            }
        }
        return vips::VImage::jpegload_source(sourceOf(file_), options);
    case ImageCodec::png:
        return vips::VImage::pngload_source(sourceOf(file_), options->set("access", VIPS_ACCESS_SEQUENTIAL));
    case ImageCodec::gif: return vips::VImage::gifload_source(sourceOf(file_), options);
    case ImageCodec::webp: return vips::VImage::webpload_source(sourceOf(file_), options);
    case ImageCodec::heif:
        ImageLayer::useModule("heif");
        return vips::VImage::heifload_source(sourceOf(file_), options);
    case ImageCodec::tiff:
        if (sequential) options->set("access", VIPS_ACCESS_SEQUENTIAL);
        return vips::VImage::tiffload_source(sourceOf(file_), options);
    case ImageCodec::jp2k: return vips::VImage::jp2kload(file, options);
    case ImageCodec::jxl: ImageLayer::useModule("jxl"); return vips::VImage::jxlload(file, options);
    case ImageCodec::openexr: return vips::VImage::openexrload(file, options);
    case ImageCodec::rad: return vips::VImage::radload(file, options);
    case ImageCodec::ppm: return vips::VImage::ppmload(file, options);
    case ImageCodec::svg: return vips::VImage::svgload(file, options);
    case ImageCodec::magick: {
        if (!ImageLayer::startMagick()) {
            delete options;
            throw unreadableError();
        }
        // The coder prefix makes ImageMagick use the coder we identified, never
        // one it would guess from the bytes or the name.
        const std::string named = format_.magickCoder + ":" + fs::absolute(path_).string();
        return vips::VImage::magickload(named.c_str(), options);
    }
    default: delete options; throw unreadableError();
    }
}


ImageSource::Streamed ImageSource::stream(int index, const WantedSize& wanted) const {
    if (index < 0 || index >= frames_) throw unreadableError();
    const bool sequential = !apng_ && (format_.codec == ImageCodec::jpeg || format_.codec == ImageCodec::png);
    try {
        if (sequential) {
            vips::VImage head = headerOf(index);
            checkPixels(head.width(), head.height());
            const int orientation = head.get_typeof(VIPS_META_ORIENTATION) ? head.get_int(VIPS_META_ORIENTATION) : 1;
            if (orientation < 2 || orientation > 8) {
                const bool jpeg = format_.codec == ImageCodec::jpeg;
                std::shared_future<bool> checked;
                if (jpeg && format_.jpegLength == 0) {
                    // A walk over the markers takes well under a millisecond:
                    // no thread for it, which under load may start late.
                    std::promise<bool> known;
                    known.set_value(isWhole(file_->fd(), true));
                    checked = known.get_future().share();
                } else {
                    // Inflating a PNG to count its rows takes as long as decoding it.
                    checked = std::async(std::launch::async, [file = file_, jpeg, offset = format_.jpegOffset,
                                                              length = format_.jpegLength] {
                                  return isWhole(file->fd(), jpeg, offset, length);
                              }).share();
                }
                int shrink = 1;
                if (format_.codec == ImageCodec::jpeg && wanted)
                    if (auto size = wanted(head.width(), head.height()))
                        shrink = jpegShrink(std::min(double(head.width()) / std::max(size->first, 1),
                                                     double(head.height()) / std::max(size->second, 1)),
                                            2);
                vips::VImage image = loadVips(index, shrink).copy();
                if (image.get_typeof(VIPS_META_ORIENTATION)) image.remove(VIPS_META_ORIENTATION);
                return {image, head.width(), head.height(), checked, true};
            }
        }
    } catch (const vips::VError&) {
        throw unreadableError();
    }
    vips::VImage image = frame(index);
    return {image, image.width(), image.height(), {}};
}

vips::VImage ImageSource::frame(int index, std::optional<int> maxPixel, Pixels pixels) const {
    if (index < 0 || index >= frames_) throw unreadableError();
    try {
        vips::VImage image;
        if (apng_) {
            image = apng_->compose(index);
        } else if (icns_) {
            image = icns_->decode(index);
        } else if (format_.codec == ImageCodec::raw) {
            image = RawReader::decode(path_);
        } else if (format_.codec == ImageCodec::tiffRGBA) {
            image = TiffRGBAReader::decode(file_->fd(), index);
        } else if (format_.codec == ImageCodec::shortBMP) {
            auto bytes = contents();
            if (!bytes) throw unreadableError();
            image = ShortBitmapReader::decode(*bytes);
        } else {
            // The size is told before the data is checked: an image too large
            // is refused as such, whatever its data holds.
            vips::VImage head = loadVips(index, 1);
            checkPixels(head.width(), head.height());
            if ((format_.codec == ImageCodec::jpeg || format_.codec == ImageCodec::png) &&
                !isWhole(file_->fd(), format_.codec == ImageCodec::jpeg, format_.jpegOffset, format_.jpegLength))
                throw unreadableError();
            if (format_.codec == ImageCodec::jp2k && !ImageIntegrity::jpeg2000IsWhole(file_->fd()))
                throw unreadableError();
            int shrink = 1;
            if (format_.codec == ImageCodec::jpeg && maxPixel && *maxPixel > 0) {
                // A picture asked for at a smaller size is decoded shrunk by
                // the decoder itself (a fraction of the work and memory), as
                // far as the longer side stays at least maxPixel.
                shrink = jpegShrink(double(std::max(head.width(), head.height())) / *maxPixel, 1);
            }
            image = shrink > 1 ? loadVips(index, shrink) : head;
            const int orientation =
                image.get_typeof(VIPS_META_ORIENTATION) ? image.get_int(VIPS_META_ORIENTATION) : 1;
            // Resampled beside the serial decode. A picture to turn is turned first, as
            // resampling it in its stored direction would give other pixels.
            if (format_.codec == ImageCodec::jpeg && (orientation < 2 || orientation > 8) && maxPixel &&
                *maxPixel >= 1 && *maxPixel < std::max(image.width(), image.height())) {
                const auto [w, h] = fitted(image.width(), image.height(), *maxPixel);
                return upright(ImageLayer::resampleLanczosAsRead(image, w, h), format_);
            }
            const bool tiff = format_.codec == ImageCodec::tiff;
            const bool asRead = pixels == Pixels::asRead && tiff && !maxPixel && (orientation < 2 || orientation > 8);
            // Read at random, the image library's strip cache fills strips on its own threads and
            // a strip that failed there can come back as blank pixels.
            image = upright(asRead ? loadVips(index, 1, true)
                            : tiff ? decodedInOrder(loadVips(index, 1, true))
                                   : image.copy_memory(),
                            format_);
        }
        checkPixels(image.width(), image.height());
        if (maxPixel && *maxPixel >= 1 && *maxPixel < std::max(image.width(), image.height())) {
            const auto [w, h] = fitted(image.width(), image.height(), *maxPixel);
            image = ImageLayer::resampleLanczos(image, w, h).copy_memory();
        }
        return image;
    } catch (const vips::VError&) {
        throw unreadableError();
    }
}

} // namespace KestCore
