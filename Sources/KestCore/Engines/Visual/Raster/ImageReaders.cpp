/*
 * Checks whether picture files are complete, and decodes icon containers, animated PNG, TIFF,
 * bitmaps with a 16-byte info header and camera RAW into vips images. The JPEG and PNG walks are
 * templates over a byte source, so the same code serves memory and descriptors. The two parse
 * functions index a container first and return null when it is not theirs or is broken; decoding
 * of an icon or frame follows later and builds on loadBuffer and fromPixels. Sizes go through
 * checkPixels before the full pixels are made. Decoders report damage as VisualError, though vips
 * errors can pass through as they are.
 */
#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Platform/Files/ByteOrder.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <libraw/libraw.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KestCore {

namespace {

using namespace ImageBytes;
using namespace ImageMessages;

using ByteOrder::appendBE32;

const std::string_view pngSignature("\x89PNG\r\n\x1a\n", 8);

// Copies the data, so the caller may free its buffer as soon as this returns. One or two bands are
// tagged as grey, three or more as sRGB; the returned VImage owns the new vips reference.
vips::VImage fromPixels(const void* data, std::size_t size, int width, int height, int bands) {
    VipsImage* image = vips_image_new_from_memory_copy(data, size, width, height, bands, VIPS_FORMAT_UCHAR);
    if (!image) throw vips::VError();
    return vips::VImage(image).copy(
        vips::VImage::option()->set("interpretation", bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
}

// Decodes a PNG or JPEG 2000 held in memory.
vips::VImage loadBuffer(const std::string& payload) {
    const bool png = startsWith(payload, pngSignature);
    // PNG data is walked before it is decoded, so a cut or damaged picture is refused here and not
    // shown in part.
    if (png && !ImageIntegrity::pngIsWhole(payload)) throw VisualError(unreadable);
    // The blob is a copy because loading is lazy and the payload may be gone when the pixels are
    // read. The loader keeps its own reference, so the unref on both paths below gives up just the
    // one held here.
    VipsBlob* blob = vips_blob_copy(payload.data(), payload.size());
    auto options = vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    try {
        vips::VImage image =
            png ? vips::VImage::pngload_buffer(blob, options) : vips::VImage::jp2kload_buffer(blob, options);
        vips_area_unref(VIPS_AREA(blob));
        return image;
    } catch (...) {
        vips_area_unref(VIPS_AREA(blob));
        throw;
    }
}

void checkPixels(std::int64_t w, std::int64_t h) {
    if (!ImageLayer::withinPixelLimit(w, h)) throw VisualError(tooManyPixels);
}

// 8-bit RGBA (alpha last), whatever the decoded layout was.
vips::VImage rgba8(vips::VImage image) {
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    if (image.bands() == 3) image = image.bandjoin_const({255});
    return image;
}

// A PNG or JPEG 2000 payload decoded from memory; its own header is checked
// against the pixel limit before its pixels are.
vips::VImage decodeEmbedded(const std::string& bytes, std::size_t offset, std::size_t length) {
    vips::VImage head = loadBuffer(bytes.substr(offset, length));
    checkPixels(head.width(), head.height());
    // Forces the decoding now, so that damage shows up in this call and the result no longer
    // depends on the loader.
    return head.copy_memory();
}

// The run-length scheme of the old icon elements: a control byte below 0x80
// copies control + 1 bytes, otherwise the next byte repeats control − 125 times.
bool unpackRuns(const std::string& in, std::size_t& at, std::size_t end, std::uint8_t* out, std::size_t count,
                std::size_t stride) {
    // `at` is left behind the last byte used, so the caller can unpack the next channel from
    // there; the stride spreads one channel over interleaved pixels. Control 0x02 copies 3 bytes,
    // 0x80 repeats the next byte 3 times and 0xFF repeats it 130 times.
    std::size_t done = 0;
    while (done < count) {
        if (at >= end) return false;
        const std::uint8_t control = static_cast<std::uint8_t>(in[at++]);
        if (control < 0x80) {
            const std::size_t n = std::size_t(control) + 1;
            // A run that would pass the end of the channel or of the element is refused before
            // anything of it is written.
            if (done + n > count || at + n > end) return false;
            for (std::size_t i = 0; i < n; ++i) out[(done + i) * stride] = static_cast<std::uint8_t>(in[at + i]);
            at += n;
            done += n;
        } else {
            const std::size_t n = std::size_t(control) - 125;
            if (done + n > count || at >= end) return false;
            const std::uint8_t value = static_cast<std::uint8_t>(in[at++]);
            for (std::size_t i = 0; i < n; ++i) out[(done + i) * stride] = value;
            done += n;
        }
    }
    return true;
}

} // namespace

// ---- whole-file checks ----

namespace ImageIntegrity {

namespace {

// Bytes seen through a window: all of them at once in memory, or a bounded
// buffer refilled from a descriptor. `want(k)` makes at least k bytes (at
// most the window) visible at the current place unless the end comes first.
class MemoryBytes {
public:
    MemoryBytes(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    // Everything is visible already, so the requested amount does not matter and the answer may be
    // far larger than it. Callers have to clip it themselves.
    std::size_t want(std::size_t) { return size_ - at_; }
    const unsigned char* here() const { return bytes_ + at_; }
    // Skipping stops at the end, so a chunk length beyond the data leaves nothing visible and the
    // next want reports 0.
    void skip(std::uint64_t n) { at_ += std::min<std::uint64_t>(n, size_ - at_); }

private:
    const unsigned char* bytes_;
    std::size_t size_, at_ = 0;
};

class FileBytes {
public:
    static constexpr std::size_t window = 1 << 16;
    explicit FileBytes(int fd) : fd_(fd), buffer_(window) {}
    // May move the buffered bytes, so a pointer taken from here() before this call must not be
    // used after it.
    std::size_t want(std::size_t k) {
        k = std::min(k, window);
        if (end_ - at_ >= k || eof_) return end_ - at_;
        // The unread bytes move to the front to make room. That keeps a marker split between two
        // reads in one piece.
        std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
        while (end_ < window && !eof_) {
            const ssize_t n = ::pread(fd_, buffer_.data() + end_, window - end_, static_cast<off_t>(next_));
            if (n < 0 && errno == EINTR) continue;
            // A read error counts as the end of the file, so the walk then finds the picture
            // incomplete.
            if (n <= 0) {
                eof_ = true;
            } else {
                end_ += static_cast<std::size_t>(n);
                next_ += static_cast<std::uint64_t>(n);
            }
        }
        return end_ - at_;
    }
    const unsigned char* here() const { return buffer_.data() + at_; }
    void skip(std::uint64_t n) {
        const std::uint64_t held = end_ - at_;
        if (n <= held) {
            at_ += static_cast<std::size_t>(n);
            return;
        }
        // A skip past the buffer just moves the next read position: with 10 bytes held, skipping
        // 100 adds 90 to next_. Large chunks are passed over without being read, and a position
        // past the end yields no bytes later.
        at_ = end_ = 0;
        next_ += n - held;
    }

private:
    int fd_;
    std::vector<unsigned char> buffer_;
    std::size_t at_ = 0, end_ = 0;
    std::uint64_t next_ = 0; // where the next read starts; the descriptor's own offset is left alone
    bool eof_ = false;
};

// In entropy-coded data, FF 00 stands for a plain FF byte and FF D0 to FF D7 are restart markers;
// none of them ends the scan.
bool isRestartOrStuffing(unsigned char marker) { return marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7); }

// Follows the segment lengths and succeeds on reaching the end marker FF D9. The scan data is not
// decoded, so this shows that the file was not cut, not that its pixels are intact.
template <typename Bytes> bool jpegWhole(Bytes& in) {
    if (in.want(2) < 2 || in.here()[0] != 0xFF || in.here()[1] != 0xD8) return false;
    in.skip(2);
    for (;;) {
        // Stray bytes before a marker are skipped, as libjpeg does, and so are fill bytes.
        std::size_t n = in.want(2);
        while (n >= 1 && in.here()[0] != 0xFF) {
            in.skip(1);
            n = in.want(2);
        }
        while (n >= 2 && in.here()[1] == 0xFF) {
            in.skip(1);
            n = in.want(2);
        }
        if (n < 2) return false;
        const unsigned char marker = in.here()[1];
        if (marker == 0xD9) return true;
        // These markers stand alone without a length field, so reading one would misplace the
        // walk.
        if (marker == 0x01 || isRestartOrStuffing(marker)) {
            in.skip(2);
            continue;
        }
        if (in.want(4) < 4) return false;
        // The length counts its own two bytes but not the marker: FF E0 00 10 has length 16 and
        // takes 18 bytes in all. A length under 2 is impossible.
        const std::size_t length = (std::size_t(in.here()[2]) << 8) | in.here()[3];
        if (length < 2) return false;
        in.skip(2 + length);
        if (marker == 0xDA) { // entropy-coded data runs to the next real marker
            for (n = in.want(2); n >= 2; n = in.want(2)) {
                // Markers are rare in the data: memchr finds each candidate
                // byte far faster than a look at every byte.
                const unsigned char* b = in.here();
                std::size_t i = 0;
                for (;;) {
                    // The last visible byte is left out of the search, because the byte that tells
                    // what an FF means would lie outside the window.
                    const void* mark = std::memchr(b + i, 0xFF, n - 1 - i);
                    if (!mark) {
                        // Nothing found: all but the last byte is dropped, and that one is kept in
                        // case it is an FF whose partner comes with the next refill.
                        i = n - 1;
                        break;
                    }
                    i = std::size_t(static_cast<const unsigned char*>(mark) - b);
                    // Any other marker ends the scan. FF FF stops here too, and the outer loop
                    // then drops the fill byte.
                    if (!isRestartOrStuffing(b[i + 1])) break;
                    ++i;
                    if (i + 1 >= n) break;
                }
                in.skip(i);
                // Here i points at a real marker, which the outer loop reads next. Otherwise the
                // window ran out and the scan goes on with fresh bytes, so files with several
                // scans pass through here repeatedly.
                if (i + 1 < n) break;
            }
            if (n < 2) return false;
        }
    }
}

std::uint32_t be32At(const unsigned char* b) {
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// The filtered rows the header asks for, pass by pass (one pass unless interlaced), each
// row led by its filter byte.
struct PngRows {
    struct Pass {
        std::uint64_t rowBytes = 0, rows = 0;
    };
    Pass passes[7];
    int count = 0;
    std::uint64_t total = 0;
};

// Computes how many bytes the image data must inflate to, from the 13 bytes of the header chunk.
// The width and height are widened to 64 bits before the arithmetic.
std::optional<PngRows> pngRows(const unsigned char* ihdr) {
    const std::uint64_t width = be32At(ihdr), height = be32At(ihdr + 4);
    const unsigned depth = ihdr[8], colour = ihdr[9], interlace = ihdr[12];
    // Maps the PNG colour type to its channels: grey and palette 1, RGB 3, grey with alpha 2, RGBA
    // 4. Unknown types give 0 and are refused.
    const unsigned channels = colour == 0 || colour == 3 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
    if (channels == 0 || depth == 0 || depth > 16 || width == 0 || height == 0 || interlace > 1) return std::nullopt;
    const std::uint64_t bits = std::uint64_t(channels) * depth;
    PngRows out;
    auto add = [&](std::uint64_t w, std::uint64_t h) {
        // A pass without pixels has no rows and so no filter bytes either; adding it would ask for
        // bytes that are not in the stream.
        if (w == 0 || h == 0) return;
        // Bits are rounded up to whole bytes, plus one for the filter: a row of 10 pixels takes 31
        // bytes at 24 bits and 3 bytes at 1 bit.
        out.passes[out.count++] = {(w * bits + 7) / 8 + 1, h};
        out.total += h * ((w * bits + 7) / 8 + 1);
    };
    if (interlace == 0) {
        add(width, height);
        return out;
    }
    struct Step {
        std::uint64_t x, y, dx, dy;
    };
    // The seven interlace passes as first column, first row and the steps between them. For a
    // width of 5, the second pass starts at column 4 and has (5 - 4 + 7) / 8 = 1 pixel per row;
    // for a width of 4 it is empty. Testing width > p.x first keeps the unsigned subtraction from
    // wrapping.
    static constexpr Step steps[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const Step& p : steps)
        add(width > p.x ? (width - p.x + p.dx - 1) / p.dx : 0, height > p.y ? (height - p.y + p.dy - 1) / p.dy : 0);
    return out;
}

// Walks the row starts through the inflated bytes: a filter type past 4 is a decoder error.
class PngFilterCheck {
public:
    explicit PngFilterCheck(const PngRows& rows) : rows_(rows) {}
    // `bytes` are the next inflated bytes, starting at offset `from` of the rows.
    bool fits(const unsigned char* bytes, std::uint64_t from, std::uint64_t size) {
        // next_ is the offset of the next filter byte over the whole output and is kept between
        // calls, so pieces must arrive in order and without gaps. Rows of 31 bytes are checked at
        // offsets 0, 31, 62 and so on. After the last pass further bytes are ignored.
        while (pass_ < rows_.count && next_ < from + size) {
            if (bytes[next_ - from] > 4) return false;
            next_ += rows_.passes[pass_].rowBytes;
            if (++row_ == rows_.passes[pass_].rows) ++pass_, row_ = 0;
        }
        return true;
    }

private:
    PngRows rows_; // passes without rows are left out
    int pass_ = 0;
    std::uint64_t row_ = 0, next_ = 0;
};

// Ends the zlib stream on every way out of pngWhole; ready makes sure that a stream which failed
// to start is not ended.
struct Inflater {
    z_stream zs{};
    bool ready = inflateInit(&zs) == Z_OK;
    ~Inflater() {
        if (ready) inflateEnd(&zs);
    }
};

// Walks the chunks and inflates the image data to count its rows. It succeeds at IEND, provided a
// header came before, every expected byte was produced and the compressed stream came to its end.
template <typename Bytes> bool pngWhole(Bytes& in) {
    if (in.want(8) < 8 || std::memcmp(in.here(), pngSignature.data(), 8) != 0) return false;
    in.skip(8);
    std::optional<PngFilterCheck> filters;
    std::optional<std::uint64_t> expected;
    Inflater inflater;
    if (!inflater.ready) return false;
    z_stream& zs = inflater.zs;
    // The decoder does not check the stream's checksum either.
    inflateValidate(&zs, 0);
    std::uint64_t produced = 0;
    // The decoder reads on after the last row until the stream ends, and fails if the image
    // data runs out or is broken by another chunk first; a fault or extra data past the last
    // row only earns a warning.
    bool started = false, settled = false;
    // The inflated bytes are checked for their filter types and then overwritten, so memory use
    // does not grow with the picture.
    unsigned char sink[1 << 16];
    // Twelve bytes are the smallest chunk: length, type and checksum around no data.
    while (in.want(12) >= 12) {
        const std::uint64_t length = be32At(in.here());
        char type[4];
        std::memcpy(type, in.here() + 4, 4);
        if (std::memcmp(type, "IEND", 4) == 0) return expected && produced >= *expected && settled;
        in.skip(8);
        const bool header = std::memcmp(type, "IHDR", 4) == 0 && length == 13;
        // Once the stream has settled, further image data is skipped like any other chunk, and its
        // checksum is not compared.
        const bool data = std::memcmp(type, "IDAT", 4) == 0 && expected && !settled;
        // A damaged image data chunk fails the decoder among its rows.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        if (header) {
            if (in.want(13) < 13) return false;
            const auto rows = pngRows(in.here());
            if (!rows) return false;
            expected = rows->total;
            filters.emplace(*rows);
            in.skip(13);
        } else if (data) {
            // Inflating tells whether every row is there and its filter type is known; the rows
            // are not unfiltered.
            std::uint64_t left = length;
            while (left > 0) {
                // A piece is at most 64 KB, which is what the file window can show. The outer min
                // is needed for the memory source, which reports all the bytes it has and not just
                // this chunk's.
                const std::size_t piece =
                    std::min<std::uint64_t>(in.want(std::min<std::uint64_t>(left, 1 << 16)), left);
                if (piece == 0) return false;
                zs.next_in = const_cast<unsigned char*>(in.here());
                zs.avail_in = static_cast<uInt>(piece);
                while (zs.avail_in > 0 && !settled) {
                    // Up to the last row the output stops where the rows do, as the decoder's
                    // does: a fault found on the way there fails it, one found later is a warning.
                    const bool rowsLeft = produced < *expected;
                    // The output room is cut at the last row: with 100000 bytes expected, the
                    // first call may give 65536 and the second no more than 34464. That way an
                    // inflate error can be told to lie before or after the end of the rows.
                    const uInt room =
                        rowsLeft ? static_cast<uInt>(std::min<std::uint64_t>(sizeof sink, *expected - produced))
                                 : static_cast<uInt>(sizeof sink);
                    zs.next_out = sink;
                    zs.avail_out = room;
                    const int status = inflate(&zs, Z_NO_FLUSH);
                    const std::uint64_t out = room - zs.avail_out;
                    if (!filters->fits(sink, produced, out)) return false;
                    produced += out;
                    // rowsLeft was taken before the call, so an error in the stretch that still
                    // had rows to fill is fatal. A stream that ends early passes here, but fails
                    // at IEND because too few bytes were produced.
                    if (status != Z_OK && status != Z_STREAM_END && rowsLeft) return false;
                    // Both the stream's end and a fault after the last row settle the data; the
                    // rest of the chunk is then just added to the checksum.
                    settled = status != Z_OK;
                }
                // The checksum covers the type and the data but not the length, which is why it
                // was started with the type.
                crc = crc32(crc, in.here(), static_cast<uInt>(piece));
                in.skip(piece);
                left -= piece;
            }
            started = true;
        } else {
            // The image data chunks have to follow one another. Another chunk between them, before
            // the stream has ended, is where the decoder would run out of data.
            if (started && !settled) return false;
            in.skip(length);
        }
        // The chunk's CRC; a chunk cut before it ends the walk.
        if (in.want(4) < 4) return false;
        if (data && be32At(in.here()) != crc) return false;
        in.skip(4);
    }
    return false;
}

} // namespace

bool jpegIsWhole(const unsigned char* bytes, std::size_t size) {
    MemoryBytes in(bytes, size);
    return jpegWhole(in);
}

bool pngIsWhole(const unsigned char* bytes, std::size_t size) {
    MemoryBytes in(bytes, size);
    return pngWhole(in);
}

// Reads the file through pread in a bounded window, so the caller's file offset stays where it was
// and large files are not loaded whole.
bool jpegIsWhole(int fd) {
    FileBytes in(fd);
    return jpegWhole(in);
}

bool pngIsWhole(int fd) {
    FileBytes in(fd);
    return pngWhole(in);
}

// Follows the lengths and markers of a JPEG 2000 file without decoding it. Both a bare codestream
// and one inside JP2 boxes are accepted.
bool jpeg2000IsWhole(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    // A short read gives an empty string, which matches none of the markers compared below, so a
    // cut file fails without a separate check.
    auto bytesAt = [&](std::uint64_t at, std::size_t length) {
        std::string out = FileIO::readAt(fd, at, length);
        return out.size() == length ? out : std::string();
    };
    // The main header's markers, then the tile-parts by their own lengths,
    // then the end marker; what follows it (padding, appended data) is no
    // part of the picture.
    auto codestreamIsWhole = [&](std::uint64_t at, std::uint64_t end) {
        if (bytesAt(at, 2) != "\xFF\x4F") return false;
        for (at += 2;;) {
            const std::string marker = bytesAt(at, 4);
            if (marker.size() < 4 || marker[0] != char(0xFF) || at + 4 > end) return false;
            // FF 90 opens the first tile-part and so ends the main header. The position stays on
            // the marker for the next loop.
            if (marker[1] == char(0x90)) break;
            if (be16(marker, 2) < 2) return false;
            // The segment length includes its own two bytes but not the marker, hence the extra 2.
            at += 2 + be16(marker, 2);
        }
        for (;;) {
            const std::string part = bytesAt(at, 2);
            if (part == "\xFF\xD9") return at + 2 <= end;
            if (part != "\xFF\x90") return false;
            const std::string sot = bytesAt(at, 12);
            if (sot.empty() || at + 12 > end) return false;
            // The tile-part length sits at byte 6, after the marker, the segment length and the
            // tile index, two bytes each. It counts from the marker itself.
            const std::uint32_t length = be32(sot, 6);
            // A last tile-part of length 0 runs to the end of the codestream.
            if (length == 0) return end - at >= 14 && bytesAt(end - 2, 2) == "\xFF\xD9";
            // A length under 12 could not hold its own header. Comparing with end - at, not adding
            // to at, avoids any overflow.
            if (length < 12 || length > end - at) return false;
            at += length;
        }
    };
    const std::string head = bytesAt(0, 4);
    // FF 4F FF 51, the start marker followed by the size marker, is a codestream without boxes
    // around it.
    if (head == "\xFF\x4F\xFF\x51") return codestreamIsWhole(0, size);
    // JP2 boxes: length (0: to the end of the file; 1: a 64-bit length follows), type, data.
    for (std::uint64_t at = 0; at + 8 <= size;) {
        const std::string box = bytesAt(at, 8);
        if (box.empty()) return false;
        std::uint64_t length = be32(box, 0), header = 8;
        if (length == 1) {
            const std::string wide = bytesAt(at + 8, 8);
            if (wide.empty()) return false;
            length = std::uint64_t(be32(wide, 0)) << 32 | be32(wide, 4);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        // A length below its own header would let the walk stand still or go in circles, and one
        // past the file means it was cut.
        if (length < header || length > size - at) return false;
        // The first codestream box decides; boxes after it are not looked at.
        if (box.compare(4, 4, "jp2c") == 0) return codestreamIsWhole(at + header, at + length);
        at += length;
    }
    return false;
}

// Collects the quoted strings of the C source text and compares them with the counts in the first
// one. Neither colours nor pixel codes are interpreted.
bool xpmIsWhole(std::string_view b) {
    std::vector<std::string_view> strings;
    std::size_t at = 0;
    for (;;) {
        const std::size_t quote = b.find('"', at), comment = b.find("/*", at);
        // Whichever comes first wins, so a quote inside a comment is not taken for a string, nor a
        // comment sign inside a string for a comment. A missing one is npos, the largest value,
        // and so loses the comparison.
        if (comment < quote) {
            const std::size_t end = b.find("*/", comment + 2);
            if (end == std::string_view::npos) return false;
            at = end + 2;
            continue;
        }
        if (quote == std::string_view::npos) break;
        const std::size_t close = b.find('"', quote + 1);
        if (close == std::string_view::npos) return false;
        strings.push_back(b.substr(quote + 1, close - quote - 1));
        at = close + 1;
    }
    if (strings.empty()) return false;
    long width = 0, height = 0, colours = 0, perPixel = 0;
    // The first string holds width, height, colour count and characters per pixel. With "16 16 4
    // 1", string 0 is this header, strings 1 to 4 are colours and strings 5 to 20 are rows of at
    // least 16 characters.
    if (std::sscanf(std::string(strings[0]).c_str(), "%ld %ld %ld %ld", &width, &height, &colours, &perPixel) != 4 ||
        width < 1 || height < 1 || colours < 1 || perPixel < 1 || perPixel > 8)
        return false;
    if (std::size_t(height) > strings.size() || std::size_t(colours) > strings.size() - std::size_t(height) - 1)
        return false;
    for (std::size_t row = std::size_t(colours) + 1; row < std::size_t(colours + height) + 1; ++row)
        if (strings[row].size() < std::size_t(width) * std::size_t(perPixel)) return false;
    // The closing brace must follow the last string, which catches a text cut right after its
    // final row.
    return b.find('}', at) != std::string_view::npos;
}

} // namespace ImageIntegrity

// ---- ICNS ----

std::shared_ptr<const IcnsFile> IcnsFile::parse(std::string bytes) {
    if (!startsWith(bytes, "icns") || bytes.size() < 8) return nullptr;
    auto file = std::make_shared<IcnsFile>();
    // Every element lies whole inside the declared length, which the file
    // holds: a cut file is refused, not read for its smaller icons.
    const std::size_t total = be32(bytes, 4);
    if (total < 8 || total > bytes.size()) return nullptr;
    struct Legacy {
        const char* type;
        const char* mask;
        std::int64_t side;
    };
    static const Legacy legacy[] = {
        {"is32", "s8mk", 16}, {"il32", "l8mk", 32}, {"ih32", "h8mk", 48}, {"it32", "t8mk", 128}};
    // The edge in pixels that goes with an element type. It is used for JPEG 2000 and ARGB
    // payloads, while a PNG is asked for its own width.
    static const std::pair<const char*, std::int64_t> sized[] = {
        {"icp4", 16},   {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
        {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512}, {"ic04", 16},
        {"ic05", 32},   {"icsb", 18}, {"icsB", 36}, {"sb24", 24},  {"SB24", 48}};
    struct Found {
        std::string type;
        std::size_t offset, length;
    };
    std::vector<Found> found;
    for (std::size_t at = 8; at < total && found.size() < 4096;) {
        // Fewer than 8 bytes left cannot hold an element header; the length then becomes 0 and the
        // file is refused. The length includes the header, so the payload starts 8 bytes later and
        // is 8 bytes shorter. A list of 4096 elements ends the walk.
        const std::uint32_t length = total - at >= 8 ? be32(bytes, at + 4) : 0;
        if (length < 8 || length > total - at) return nullptr;
        found.push_back({bytes.substr(at, 4), at + 8, length - 8u});
        at += length;
    }
    auto findType = [&](const char* type) -> const Found* {
        for (const auto& f : found)
            if (f.type == type) return &f;
        return nullptr;
    };
    for (const auto& f : found) {
        for (const auto& [type, side] : sized) {
            if (f.type != type) continue;
            const std::string head = bytes.substr(f.offset, 12);
            if (startsWith(head, pngSignature)) {
                // The width sits 16 bytes into a PNG: 8 of signature, 4 of chunk length and 4 of
                // chunk type.
                file->elements_.push_back({Kind::png, std::int64_t(be32(bytes, f.offset + 16)), f.offset, f.length});
            } else if (startsWith(head, std::string_view("\0\0\0\x0CjP  ", 8)) ||
                       startsWith(head, "\xFF\x4F\xFF\x51")) {
                file->elements_.push_back({Kind::jp2, side, f.offset, f.length});
            } else if (startsWith(head, "ARGB")) {
                file->elements_.push_back(
                    {Kind::argbRLE, side, f.offset + 4, f.length - std::min<std::size_t>(4, f.length)});
            }
        }
        for (const auto& l : legacy) {
            if (f.type != l.type) continue;
            Element e{Kind::rgbRLE, l.side, f.offset, f.length};
            if (f.type == "it32") { // four zero bytes before the runs
                e.offset += std::min<std::size_t>(4, f.length);
                e.length -= std::min<std::size_t>(4, f.length);
            }
            // Colour and mask are separate elements in any order, which is why all elements are
            // collected first. A mask counts when it has exactly one byte per pixel, 256 for side
            // 16; otherwise the icon stays opaque.
            if (const Found* mask = findType(l.mask); mask && mask->length == std::size_t(l.side * l.side)) {
                e.maskOffset = mask->offset;
                e.maskLength = mask->length;
            }
            file->elements_.push_back(e);
        }
    }
    if (file->elements_.empty()) return nullptr;
    // Index 0 becomes the largest icon. The stable sort keeps the file's order among icons of the
    // same size.
    std::stable_sort(file->elements_.begin(), file->elements_.end(),
                     [](const Element& a, const Element& b) { return a.side > b.side; });
    // Moved last, because the loops above still read the bytes. The elements hold offsets, not
    // pointers, so they stay valid after the move.
    file->bytes_ = std::move(bytes);
    return file;
}

// Embedded pictures go through their own decoder; the other kinds are unpacked into RGBA here. An
// index outside the elements makes at() throw std::out_of_range.
vips::VImage IcnsFile::decode(int index) const {
    const Element& e = elements_.at(static_cast<std::size_t>(index));
    if (e.kind == Kind::png || e.kind == Kind::jp2) return decodeEmbedded(bytes_, e.offset, e.length);
    const std::size_t n = std::size_t(e.side * e.side);
    // Starting at 255 leaves alpha opaque for the kinds that bring no alpha or mask of their own.
    std::vector<std::uint8_t> pixels(n * 4, 255);
    std::size_t at = e.offset;
    const std::size_t end = e.offset + e.length;
    if (e.kind == Kind::argbRLE) {
        // Channels in the order alpha, red, green, blue.
        const int target[] = {3, 0, 1, 2};
        for (int c : target)
            if (!unpackRuns(bytes_, at, end, pixels.data() + c, n, 4)) throw VisualError(unreadable);
    } else if (e.length == n * 4) { // stored without runs: ARGB per pixel
        // Each pixel is four bytes here; the + 1 steps over the first one to reach red, green and
        // blue.
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) pixels[i * 4 + c] = static_cast<std::uint8_t>(bytes_[at + i * 4 + 1 + c]);
    } else {
        // The three colours lie one after another as separate runs, and `at` carries the position
        // from one to the next.
        for (int c = 0; c < 3; ++c)
            if (!unpackRuns(bytes_, at, end, pixels.data() + c, n, 4)) throw VisualError(unreadable);
        if (e.maskLength == n)
            for (std::size_t i = 0; i < n; ++i) pixels[i * 4 + 3] = static_cast<std::uint8_t>(bytes_[e.maskOffset + i]);
    }
    return fromPixels(pixels.data(), pixels.size(), int(e.side), int(e.side), 4);
}

// ---- APNG ----

std::shared_ptr<const ApngFile> ApngFile::parse(std::string bytes) {
    if (!startsWith(bytes, pngSignature)) return nullptr;
    auto file = std::make_shared<ApngFile>();
    bool sawAnimation = false, sawImageData = false;
    std::optional<std::size_t> current;
    bool currentTakesIDAT = false;
    bool tooMany = false, badFrame = false;
    // Returning false ends the walk, both at IEND and when something is refused, so tooMany and
    // badFrame carry the refusal out of the callback.
    const bool whole = forEachPngChunk(bytes, [&](std::string_view type, std::size_t at, std::uint32_t length) {
        const std::size_t data = at + 8;
        if (type == "IHDR" && length == 13) {
            // A second header would shrink the canvas under the frames already checked against it.
            if (!file->ihdr_.empty()) {
                badFrame = true;
                return false;
            }
            file->ihdr_ = bytes.substr(data, 13);
            file->width_ = be32(bytes, data);
            file->height_ = be32(bytes, data + 4);
        } else if (type == "acTL") {
            sawAnimation = true;
        } else if (type == "fcTL" && length >= 26) {
            if (file->frames_.size() >= 100000) {
                tooMany = true;
                return false;
            }
            Frame frame{};
            // The first four bytes of a frame control are its sequence number, so the width starts
            // at 4. Frames are taken in file order and the number is not looked at.
            frame.width = be32(bytes, data + 4);
            frame.height = be32(bytes, data + 8);
            frame.x = be32(bytes, data + 12);
            frame.y = be32(bytes, data + 16);
            const double num = be16(bytes, data + 20), den = be16(bytes, data + 22);
            // The delay is a fraction of a second, and a denominator of 0 counts as 100: 1/25
            // gives 0.04 s and 5/0 gives 0.05 s.
            frame.delay = num / (den == 0 ? 100.0 : den);
            frame.dispose = static_cast<std::uint8_t>(bytes[data + 24]);
            frame.blend = static_cast<std::uint8_t>(bytes[data + 25]);
            // The sums are made in 64 bits so that a large offset cannot wrap around and seem to
            // fit. compose writes at these positions without checking again.
            if (frame.width == 0 || frame.height == 0 || std::uint64_t(frame.x) + frame.width > file->width_ ||
                std::uint64_t(frame.y) + frame.height > file->height_) {
                badFrame = true;
                return false;
            }
            file->frames_.push_back(frame);
            current = file->frames_.size() - 1;
            // Image data belongs to this frame only if its control came before the first image
            // data chunk; later frames get theirs from fdAT.
            currentTakesIDAT = !sawImageData;
        } else if (type == "IDAT") {
            sawImageData = true;
            // Image data before any frame control is a default image outside the animation.
            if (current && currentTakesIDAT) file->frames_[*current].data.push_back(bytes.substr(data, length));
        } else if (type == "fdAT" && length >= 4) {
            // The leading sequence number is dropped, so what remains is plain compressed data
            // that can be written as an IDAT chunk.
            if (current) file->frames_[*current].data.push_back(bytes.substr(data + 4, length - 4));
        } else if (type == "IEND") {
            return false;
        } else if (!sawImageData && type != "IHDR" && type != "acTL" && type != "fcTL") {
            // Chunks before the image data, such as a palette or transparency, apply to all
            // frames. They are kept whole, with 12 bytes for length, type and checksum, and go
            // unchanged into each rebuilt PNG.
            file->shared_.push_back(bytes.substr(at, std::size_t(length) + 12));
        }
        return true;
    });
    if (!whole || tooMany || badFrame) return nullptr;
    if (!sawAnimation || file->ihdr_.empty()) return nullptr;
    // A frame control without data gives nothing to decode, so it is dropped here, before indexes
    // and delays are handed out.
    std::erase_if(file->frames_, [](const Frame& f) { return f.data.empty(); });
    if (file->frames_.empty()) return nullptr;
    // Unlike the refusals above, a canvas over the pixel limit throws, since the file has been
    // recognised by now.
    checkPixels(file->width_, file->height_);
    file->bytes_.clear();
    return file;
}

std::vector<double> ApngFile::delays() const {
    std::vector<double> out;
    for (const auto& f : frames_) out.push_back(f.delay);
    return out;
}

// Builds a complete PNG for one frame in memory and decodes that. The result has the frame's own
// size; compose puts it in place.
vips::VImage ApngFile::decodeFrame(const Frame& frame) const {
    auto chunk = [](std::string& out, std::string_view type, std::string_view data) {
        appendBE32(out, static_cast<std::uint32_t>(data.size()));
        std::string body(type);
        body.append(data);
        out += body;
        // The checksum covers type and data, which is why both are joined in body first.
        appendBE32(out, static_cast<std::uint32_t>(
                            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string png(pngSignature);
    std::string ihdr = ihdr_;
    std::string size;
    appendBE32(size, frame.width);
    appendBE32(size, frame.height);
    // The first 8 header bytes are width and height. The other five, with depth, colour type and
    // interlacing, stay those of the file.
    ihdr.replace(0, 8, size);
    chunk(png, "IHDR", ihdr);
    // These have to come before the image data, because a palette is needed to read it.
    for (const auto& s : shared_) png += s;
    for (const auto& d : frame.data) chunk(png, "IDAT", d);
    chunk(png, "IEND", "");
    return rgba8(loadBuffer(png)).copy_memory();
}

// Draws the frames in order up to index, since a frame may cover just part of the canvas and rely
// on what lies beneath. The canvas is kept between calls, so playing forward draws one new frame
// per call.
vips::VImage ApngFile::compose(int index) const {
    const std::size_t w = width_, h = height_;
    // Held for the whole drawing, because callers on other threads would share the same canvas and
    // position.
    std::lock_guard guard(composeLock_);
    // The canvas cannot go back. After frame 5 next is 6: asking for 7 draws 6 and 7, while asking
    // for 5 again starts over from an empty canvas at frame 0.
    if (index < composed_.next || composed_.canvas.empty()) {
        composed_.next = 0;
        composed_.canvas.assign(w * h * 4, 0);
    }
    std::vector<std::uint8_t>& canvas = composed_.canvas;
    std::vector<std::uint8_t> saved;
    for (int i = composed_.next; i <= index; ++i) {
        const Frame& f = frames_.at(static_cast<std::size_t>(i));
        // Disposal 2 brings back what was there before the frame, so the canvas must be copied
        // before drawing. The copy is made for such frames alone.
        if (f.dispose == 2) saved = canvas;
        else saved.clear();
        vips::VImage part;
        try {
            part = decodeFrame(f);
        } catch (...) {
            composed_.canvas.clear(); // nothing half-drawn is reused
            throw;
        }
        std::size_t bytes = 0;
        auto* src = static_cast<std::uint8_t*>(part.write_to_memory(&bytes));
        for (std::size_t y = 0; y < f.height; ++y) {
            for (std::size_t x = 0; x < f.width; ++x) {
                const std::uint8_t* s = src + (y * f.width + x) * 4;
                std::uint8_t* d = canvas.data() + ((f.y + y) * w + f.x + x) * 4;
                // Blend 0 replaces the pixel, alpha included, even with a transparent one. An
                // opaque source gives the same result either way and skips the arithmetic.
                if (f.blend == 0 || s[3] == 255) {
                    std::memcpy(d, s, 4);
                } else if (s[3] != 0) {
                    // Source over destination, on straight alpha.
                    const double sa = s[3] / 255.0, da = d[3] / 255.0, oa = sa + da * (1 - sa);
                    // Example: 200 at alpha 128 over an opaque 100 gives 200 × 0.502 + 100 ×
                    // 0.498, about 150. oa cannot be 0 here, because fully transparent source
                    // pixels were left out.
                    for (int c = 0; c < 3; ++c)
                        d[c] = static_cast<std::uint8_t>(std::lround((s[c] * sa + d[c] * da * (1 - sa)) / oa));
                    d[3] = static_cast<std::uint8_t>(std::lround(oa * 255));
                }
            }
        }
        g_free(src);
        vips::VImage drawn;
        // The picture is copied out before disposal, which belongs to the time after the frame has
        // been shown.
        if (i == index) drawn = fromPixels(canvas.data(), canvas.size(), int(w), int(h), 4);
        // Disposal 1 clears the frame's rectangle to transparent and leaves the rest of the canvas
        // alone.
        if (f.dispose == 1) {
            for (std::size_t y = 0; y < f.height; ++y)
                std::memset(canvas.data() + ((f.y + y) * w + f.x) * 4, 0, std::size_t(f.width) * 4);
        } else if (f.dispose == 2 && !saved.empty()) {
            canvas = saved;
        }
        // Set after disposal, so the kept canvas is exactly what frame i + 1 is to be drawn on.
        composed_.next = i + 1;
        if (i == index) return drawn;
    }
    return fromPixels(canvas.data(), canvas.size(), int(w), int(h), 4);
}

// ---- camera RAW ----

namespace TiffRGBAReader {

namespace {

// libtiff reads our descriptor by position, so that the file's offset is
// never moved and the descriptor is never closed under the image source.
struct Handle {
    int fd;
    std::uint64_t position = 0;
    bool failed = false;
};

// Reads at the handle's own position. An interrupted read is repeated; an error returns -1 and the
// end of the file 0, as read would.
tmsize_t readProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* handle = static_cast<Handle*>(h);
    for (;;) {
        const ssize_t n =
            ::pread(handle->fd, buffer, static_cast<std::size_t>(size), static_cast<off_t>(handle->position));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) handle->position += static_cast<std::uint64_t>(n);
        return n;
    }
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t sizeProc(thandle_t h) {
    struct stat info {};
    return ::fstat(static_cast<Handle*>(h)->fd, &info) == 0 ? static_cast<toff_t>(info.st_size) : 0;
}
// Moves the handle's position alone, without touching the descriptor. An unknown whence returns
// -1.
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto* handle = static_cast<Handle*>(h);
    if (whence == SEEK_SET) handle->position = offset;
    else if (whence == SEEK_CUR) handle->position += offset;
    else if (whence == SEEK_END) handle->position = sizeProc(h) + offset;
    else return static_cast<toff_t>(-1);
    return handle->position;
}
// The descriptor belongs to the caller, so TIFFClose must leave it open.
int closeProc(thandle_t) { return 0; }
// 0 tells libtiff that there is no memory mapping, so its reads go through readProc.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Notes the failure for the caller to test. The non-zero result tells libtiff that the message is
// dealt with, so its global handlers stay quiet.
int onError(TIFF*, void* h, const char*, const char*, va_list) {
    static_cast<Handle*>(h)->failed = true;
    return 1;
}
// The JPEG decoder tells of corrupt or missing data only as a warning,
// with black rows in its place: that is refused as well.
int onWarning(TIFF*, void* h, const char* module, const char*, va_list) {
    if (module && std::strcmp(module, "LibJpeg") == 0) static_cast<Handle*>(h)->failed = true;
    return 1;
}

// Ties the TIFF to the handle that its callbacks use. libtiff keeps the address of handle, so the
// object must stay in place, and copying is ruled out.
struct Opened {
    Handle handle;
    TIFF* tiff = nullptr;
    explicit Opened(int fd) : handle{fd} {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &handle);
        TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &handle);
        tiff = TIFFClientOpenExt("image", "rm", &handle, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                 unmapProc, options);
        TIFFOpenOptionsFree(options);
    }
    ~Opened() {
        // TIFFClose runs while handle still exists, since members are destroyed after the
        // destructor body.
        if (tiff) TIFFClose(tiff);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
};

} // namespace

int pages(int fd) {
    Opened opened(fd);
    // An error noted while opening gives 0 pages, even if libtiff returned a usable object.
    if (!opened.tiff || opened.handle.failed) return 0;
    return static_cast<int>(TIFFNumberOfDirectories(opened.tiff));
}

// Reads one page, counted from 0, as 8-bit pixels from the top left, with an alpha band if the
// file has alpha.
vips::VImage decode(int fd, int page) {
    static_assert(std::endian::native == std::endian::little, "the RGBA words are read as bytes R, G, B, A");
    Opened opened(fd);
    TIFF* tiff = opened.tiff;
    std::uint32_t width = 0, height = 0;
    if (!tiff || page < 0 || !TIFFSetDirectory(tiff, static_cast<tdir_t>(page)) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
        throw VisualError(unreadable);
    checkPixels(width, height);
    char message[1024] = {};
    TIFFRGBAImage reader{};
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&reader, tiff, 1, message))
        throw VisualError(unreadable);
    // Must follow TIFFRGBAImageBegin, which fills in the struct and would set it back to rows from
    // the bottom up.
    reader.req_orientation = ORIENTATION_TOPLEFT;
    const bool alpha = reader.alpha != 0;
    const std::size_t bytes = std::size_t(width) * height * 4;
    // g_try_malloc returns null when memory is short, where g_malloc would end the process.
    auto* raster = static_cast<std::uint32_t*>(g_try_malloc(bytes));
    if (!raster) {
        TIFFRGBAImageEnd(&reader);
        throw VisualError("이미지를 만들 메모리가 부족해요.");
    }
    const int read = TIFFRGBAImageGet(&reader, raster, width, height);
    TIFFRGBAImageEnd(&reader);
    // Both tests are needed: the read can report success although a handler noted corrupt JPEG
    // data along the way.
    if (!read || opened.handle.failed) {
        g_free(raster);
        throw VisualError(unreadable);
    }
    // vips does not copy the raster here, it points into it, so the memory has to outlive the
    // image. Up to the signal below, a failure must free it by hand.
    VipsImage* wrapped = vips_image_new_from_memory(raster, bytes, int(width), int(height), 4, VIPS_FORMAT_UCHAR);
    if (!wrapped) {
        g_free(raster);
        throw VisualError(unreadable);
    }
    // From here on the raster belongs to the image and is freed when vips closes it.
    g_signal_connect(wrapped, "postclose", G_CALLBACK(+[](VipsImage*, gpointer data) { g_free(data); }), raster);
    vips::VImage image(wrapped);
    // libtiff hands alpha over premultiplied, whichever kind the file stores.
    image = alpha ? image.unpremultiply().rint().cast(VIPS_FORMAT_UCHAR)
                  : image.extract_band(0, vips::VImage::option()->set("n", 3));
    // Computes the pixels into memory of their own, so the result does not hold on to the raster.
    return image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)).copy_memory();
}

} // namespace TiffRGBAReader

namespace ShortBitmapReader {

// Reads a bitmap whose 14-byte file header is followed by a 16-byte info header, so the palette
// starts at byte 30. Uncompressed data of 1, 4, 8 or 24 bits per pixel is accepted.
vips::VImage decode(const std::string& b) {
    const std::int64_t width = static_cast<std::int32_t>(le32(b, 18));
    // The height is signed, and its sign gives the row order. In 64 bits even the smallest 32-bit
    // value has a positive counterpart for std::abs.
    const std::int64_t stored = static_cast<std::int32_t>(le32(b, 22));
    const std::int64_t height = std::abs(stored);
    const std::uint32_t bits = le16(b, 28), dataAt = le32(b, 10);
    if (le32(b, 14) != 16 || width <= 0 || height <= 0 || le16(b, 26) != 1) throw VisualError(unreadable);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) throw VisualError(unreadable);
    checkPixels(width, height);
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) /
    // 32 * 4 gives 16 bytes.
    const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
    // dataAt is compared with the file size first, so the subtraction after it cannot wrap.
    if (dataAt < 30 || dataAt > b.size() || stride * std::uint64_t(height) > b.size() - dataAt)
        throw VisualError(unreadable);
    // The palette can be shorter than the depth allows. With 8 bits and pixel data at byte 94, (94
    // - 30) / 4 leaves 16 colours, and higher indexes are refused below.
    const std::size_t colours = bits == 24 ? 0 : std::min<std::size_t>(std::size_t(1) << bits, (dataAt - 30) / 4);
    std::vector<std::uint8_t> out(std::size_t(width) * std::size_t(height) * 3);
    for (std::int64_t y = 0; y < height; ++y) {
        // Rows run from the bottom up unless the height is negative.
        const auto* row = reinterpret_cast<const std::uint8_t*>(b.data()) + dataAt +
                          stride * std::uint64_t(stored > 0 ? height - 1 - y : y);
        std::uint8_t* to = out.data() + std::size_t(y) * std::size_t(width) * 3;
        for (std::int64_t x = 0; x < width; ++x, to += 3) {
            const std::uint8_t* bgr;
            if (bits == 24) {
                bgr = row + x * 3;
            } else {
                const std::size_t perByte = 8 / bits;
                // The leftmost pixel sits in the highest bits: at 4 bits per pixel, x = 0 shifts
                // by 4 and x = 1 by 0.
                const unsigned shift = unsigned(8 - bits - bits * (x % perByte));
                const std::size_t index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
                if (index >= colours) throw VisualError(unreadable);
                // Palette entries take four bytes in the order blue, green, red; the fourth is not
                // used.
                bgr = reinterpret_cast<const std::uint8_t*>(b.data()) + 30 + index * 4;
            }
            to[0] = bgr[2];
            to[1] = bgr[1];
            to[2] = bgr[0];
        }
    }
    return fromPixels(out.data(), out.size(), int(width), int(height), 3);
}

} // namespace ShortBitmapReader

namespace RawReader {

// Opens the file to see whether LibRaw knows the format. The sensor data is not unpacked, so a
// file that passes can still fail in decode.
bool recognises(const std::filesystem::path& path) {
    LibRaw raw;
    return raw.open_file(path.c_str()) == LIBRAW_SUCCESS;
}

vips::VImage decode(const std::filesystem::path& path) {
    auto raw = std::make_unique<LibRaw>();
    if (raw->open_file(path.c_str()) != LIBRAW_SUCCESS) throw VisualError(unreadable);
    // The size is known once the file is open, so an oversized picture is refused before unpacking
    // takes memory for it.
    checkPixels(raw->imgdata.sizes.width, raw->imgdata.sizes.height);
    raw->imgdata.params.output_bps = 8;
    // Uses the white balance that the camera recorded in the file.
    raw->imgdata.params.use_camera_wb = 1;
    raw->imgdata.params.output_color = 1; // sRGB
    // The order is fixed: unpack reads the sensor data, dcraw_process develops it, and only then
    // is there an image to fetch. The parameters above must be set before processing.
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS) throw VisualError(unreadable);
    int error = 0;
    // The processed image is already turned by the file's orientation.
    libraw_processed_image_t* out = raw->dcraw_make_mem_image(&error);
    // fromPixels expects 8-bit samples without a file header, so another type or depth is refused.
    // The memory from LibRaw is released on this path too.
    if (!out || error != LIBRAW_SUCCESS || out->type != LIBRAW_IMAGE_BITMAP || out->bits != 8) {
        if (out) LibRaw::dcraw_clear_mem(out);
        throw VisualError(unreadable);
    }
    try {
        // fromPixels copies the pixels, so LibRaw's buffer can be released right after it, and the
        // catch releases it when the copy fails.
        vips::VImage image = fromPixels(out->data, out->data_size, out->width, out->height, out->colors);
        LibRaw::dcraw_clear_mem(out);
        return image;
    } catch (...) {
        LibRaw::dcraw_clear_mem(out);
        throw;
    }
}

} // namespace RawReader

} // namespace KestCore
