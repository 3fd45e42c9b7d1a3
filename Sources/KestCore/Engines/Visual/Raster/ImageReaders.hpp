#pragma once
// Our own readers for what vips cannot read: ICNS, the frames of APNG, and
// camera RAW through libraw. Used only by ImageSource.
#include <vips/vips8>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// Big-endian fields of image headers; reads past the end give 0.
namespace ImageBytes {
inline std::uint32_t be32(const std::string& b, std::size_t at) {
    if (at + 4 > b.size()) return 0;
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}
inline std::uint16_t be16(const std::string& b, std::size_t at) {
    if (at + 2 > b.size()) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]));
}
// Little-endian fields; reads past the end give 0.
inline std::uint32_t le16(const std::string& b, std::size_t at) {
    if (at + 2 > b.size()) return 0;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 | static_cast<unsigned char>(b[at]);
}
inline std::uint32_t le32(const std::string& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
inline bool startsWith(const std::string& b, std::string_view magic, std::size_t at = 0) {
    return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

// The chunks of a PNG held in memory, after its signature: visit(type, at,
// length) for each whole chunk in order (at: where the chunk starts; its data
// follows 8 bytes on) until visit answers false. False when a chunk runs past
// the end of the bytes.
bool forEachPngChunk(const std::string& png,
                     const std::function<bool(std::string_view type, std::size_t at, std::uint32_t length)>& visit);
// The data of the first chunk of `type` that comes before a PNG file's image
// data, read through `read(offset, length)` (fewer bytes at the end); nothing
// when there is none.
std::optional<std::string>
pngChunkBeforeImageData(const std::function<std::string(std::uint64_t offset, std::size_t length)>& read,
                        std::string_view type);
} // namespace ImageBytes

// Whether the bytes of a file hold a whole image. A decode error inside
// vips's tile cache becomes a warning and black pixels, so cut files are
// refused before decoding.
namespace ImageIntegrity {
// Reaches its end-of-image marker; data after it (motion photos) is fine.
bool jpegIsWhole(const unsigned char* bytes, std::size_t size);
// Reaches IEND, and its image data inflates to every row the header declares.
bool pngIsWhole(const unsigned char* bytes, std::size_t size);
// The same checks on an open file from its start, through a small buffer
// (the file is never held in memory); the descriptor's offset is not moved,
// so that others may read it meanwhile.
bool jpegIsWhole(int fd);
bool pngIsWhole(int fd);
// A JPEG 2000 codestream, bare or in its JP2 box, lies whole in the file and
// ends with its end-of-codestream marker: the format decodes progressively,
// so a cut file can otherwise decode to a blurred picture without an error.
bool jpeg2000IsWhole(int fd);
// An X pixmap holds its values line, its colours and every pixel row at
// full length, and the closing brace after them.
bool xpmIsWhole(std::string_view bytes);
inline bool pngIsWhole(std::string_view bytes) {
    return pngIsWhole(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
} // namespace ImageIntegrity

namespace ImageMessages {
inline constexpr const char* unreadable = "이미지를 읽을 수 없어요.";
inline constexpr const char* tooManyPixels = "2억 픽셀 이하의 이미지를 선택하세요.";
} // namespace ImageMessages

// The icon elements of an ICNS file, largest first.
class IcnsFile {
public:
    // Nothing when the bytes are no ICNS file or hold no image we can decode.
    static std::shared_ptr<const IcnsFile> parse(std::string bytes);
    int count() const { return static_cast<int>(elements_.size()); }
    std::int64_t side(int index) const { return elements_[index].side; }
    vips::VImage decode(int index) const;

private:
    enum class Kind { png, jp2, rgbRLE, argbRLE };
    struct Element {
        Kind kind;
        std::int64_t side;
        std::size_t offset, length; // payload in bytes_
        std::size_t maskOffset = 0, maskLength = 0;
    };
    std::string bytes_;
    std::vector<Element> elements_;
};

// An animated PNG: canvas, frame regions and delays.
class ApngFile {
public:
    // Nothing when the file is no PNG with an animation control chunk.
    static std::shared_ptr<const ApngFile> parse(std::string bytes);
    int count() const { return static_cast<int>(frames_.size()); }
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    std::vector<double> delays() const;
    // The canvas after frames 0…index have been drawn: RGBA, 8 bits.
    vips::VImage compose(int index) const;

private:
    struct Frame {
        std::uint32_t width, height, x, y;
        double delay;
        std::uint8_t dispose, blend;
        std::vector<std::string> data; // zlib stream pieces
    };
    vips::VImage decodeFrame(const Frame& frame) const;
    // Writers ask for frames in order: the canvas ready for frame `next` is
    // kept, so reading an animation costs one pass, not one per frame.
    struct Composed {
        int next = 0;
        std::vector<std::uint8_t> canvas;
    };
    mutable std::mutex composeLock_;
    mutable Composed composed_;
    std::string bytes_;
    std::string ihdr_;                // 13 bytes
    std::vector<std::string> shared_; // whole chunks shared by every frame (PLTE, tRNS, …)
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<Frame> frames_;
};

// TIFF layouts vips's own loader refuses (tiled with separate planes,
// old-style JPEG), read through libtiff's RGBA interface.
namespace TiffRGBAReader {
// The number of pages; 0 when libtiff cannot open the file.
int pages(int fd);
// One page as 8-bit sRGB, alpha kept when the file has it; the size is
// checked before anything is allocated, and any libtiff error refuses it.
vips::VImage decode(int fd, int page);
} // namespace TiffRGBAReader

// An OS/2 bitmap with the short 16-byte header (size, width, height,
// planes, bits per pixel; uncompressed): 1, 4, 8 or 24 bits per pixel,
// 4-byte palette entries. Refused when its rows are not all in the bytes.
namespace ShortBitmapReader {
vips::VImage decode(const std::string& bytes);
} // namespace ShortBitmapReader

namespace RawReader {
// Decodes a camera RAW file to upright 8-bit sRGB; checks the size first.
vips::VImage decode(const std::filesystem::path& path);
// Whether libraw recognises the file.
bool recognises(const std::filesystem::path& path);
} // namespace RawReader

} // namespace KestCore
