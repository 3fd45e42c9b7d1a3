#pragma once
// The one image loader of Kestrand. Formats are identified from their bytes
// by our own sniffing and sent to a named vips loader, to ImageMagick (only
// for the few formats identified here, under a policy that allows only those
// coders), to libraw, to libtiff, or to our own ICNS and APNG readers. vips
// never picks a loader by itself.
#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"

#include <vips/vips8>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// tiffRGBA: through libtiff's RGBA interface; shortBMP: an OS/2 bitmap whose
// 16-byte header ImageMagick misreads, through our own reader.
enum class ImageCodec {
    jpeg,
    png,
    apng,
    gif,
    webp,
    heif,
    tiff,
    tiffRGBA,
    shortBMP,
    jp2k,
    jxl,
    openexr,
    rad,
    ppm,
    svg,
    magick,
    icns,
    raw
};

struct SniffedFormat {
    ImageCodec codec = ImageCodec::png;
    std::string magickCoder; // "TGA", "PSD", ... for ImageCodec::magick
    // Size from our own header read, where the loader itself would decode
    // everything before telling (ImageMagick).
    std::optional<std::int64_t> width, height;
    // A JPEG stream held inside another file (old-style JPEG in TIFF): where
    // it lies; length 0 when the JPEG is the file itself.
    std::uint64_t jpegOffset = 0, jpegLength = 0;
};

namespace ImageLayer {

// Starts vips once per process, untrusted loaders blocked, none of its
// modules loaded.
void start();
// Loads one vips module ("heif", "jxl", "magick") the first time a file needs it.
void useModule(const char* name);
// Starts ImageMagick under our policy the first time a file needs it; false
// when the policy file is missing (ImageMagick then stays closed).
bool startMagick();

// Identifies a file from its bytes (and, for the formats without a signature,
// its extension plus a header check). Nothing when no reader of ours takes it.
std::optional<SniffedFormat> sniff(const fs::path& path);

// Stretches to exactly width × height with Lanczos 3 (alpha premultiplied
// while filtering); the band format stays as it was.
vips::VImage resampleLanczos(const vips::VImage& image, int width, int height);
// The same pixels, in memory, from a picture read once in order (a sequential
// decoder): one thread reads it while the resampling runs on the rows read so far,
// instead of after the whole read.
vips::VImage resampleLanczosAsRead(const vips::VImage& sequential, int width, int height);

// Colour handling shared by the loaders, the pixel buffers and the pipeline.
// An image without a profile is taken to be in its interpretation's standard
// space (sRGB for RGB images).
bool isRGBModel(const vips::VImage& image);
// The attached profile's description, when there is one.
std::optional<std::string> profileName(const vips::VImage& image);
// Whether the attached profile is an sRGB profile (by its description).
bool hasSRGBProfile(const vips::VImage& image);
// Any image to 8-bit sRGB (through its own profile where it has one); alpha
// is kept; the result carries no profile.
vips::VImage toSRGB8(const vips::VImage& image);

} // namespace ImageLayer

class ApngFile;
class IcnsFile;
namespace FileIO {
class OpenedFile;
}

// An opened image file: its format and frames. Opening reads headers only.
class ImageSource {
public:
    // Fails with VisualError("이미지를 읽을 수 없어요."). `opened`, when
    // given, is `path` opened earlier in the same conversion; it is read
    // instead of opening the path again.
    static ImageSource open(const fs::path& path, std::shared_ptr<const FileIO::OpenedFile> opened = nullptr);

    ImageCodec codec() const { return format_.codec; }
    int frameCount() const { return frames_; }
    // The size the file declares for its first frame, before orientation,
    // read from headers only; nothing where only decoding tells (camera RAW).
    std::optional<std::pair<std::int64_t, std::int64_t>> declaredSize() const;
    // The loader's view of one frame, headers read and pixels not yet decoded
    // (metadata, resolution); nothing for the formats we read ourselves.
    std::optional<vips::VImage> header(int index) const;
    // Frame delays in seconds as the file stores them (APNG, GIF, WebP); empty otherwise.
    std::vector<double> delays() const;
    // Up to `length` bytes of the opened file from `offset` (fewer at its end,
    // none when it cannot be read), without opening it again.
    std::string readAt(std::int64_t offset, std::size_t length) const;
    // The whole opened file, read without opening it again; nothing when it
    // cannot be read to its end.
    std::optional<std::string> contents() const;

    // One frame, decoded at once, upright (the stored orientation applied
    // exactly once), never above the pixel limit; with maxPixel below the
    // longer side, scaled down so that the longer side is maxPixel.
    // Pixels::asRead leaves an upright TIFF page undecoded: its strips are
    // read top to bottom as a writer asks for them (it must not ask out of
    // order), and a damaged one fails right there.
    enum class Pixels { decoded, asRead };
    vips::VImage frame(int index, std::optional<int> maxPixel = std::nullopt, Pixels pixels = Pixels::decoded) const;

    // Every frame of an animated GIF stacked top to bottom as a lazy graph
    // read once in order: the loader builds frame n by decoding frames 0…n,
    // so taking frames one by one through frame() is quadratic in their
    // number. Nothing for other formats or a single frame.
    std::optional<vips::VImage> animationStrip() const;

    // One frame as a lazy graph read once from start to end, for a
    // conversion that streams it into the saver. `wanted` tells, from the
    // upright size, the size the picture is headed for: a JPEG is then
    // shrunk while decoding as far as leaves a factor of two for the Lanczos
    // step. Files that must be turned, and the formats read by other means,
    // come decoded as from frame(). The check that the file is whole runs
    // alongside the decode; nothing may be kept before whole() says yes.
    struct Streamed {
        vips::VImage image;
        int width = 0, height = 0; // upright, before any shrink while decoding
        std::shared_future<bool> checked;
        bool sequential = false; // decoded band by band as the saver asks, not held whole
        bool whole() const { return !checked.valid() || checked.get(); }
    };
    using WantedSize = std::function<std::optional<std::pair<int, int>>(int width, int height)>;
    Streamed stream(int index, const WantedSize& wanted) const;

private:
    // `sequential`: read top to bottom on the asking thread (TIFF only), so that a strip that
    // cannot be read fails the read that asked for it.
    vips::VImage loadVips(int index, int shrink, bool sequential = false) const;
    vips::VImage headerOf(int index) const;
    std::shared_ptr<const FileIO::OpenedFile> file_;
    mutable std::shared_ptr<vips::VImage> first_;
    std::shared_ptr<std::mutex> firstLock_ = std::make_shared<std::mutex>();
    fs::path path_;
    SniffedFormat format_;
    int frames_ = 1;
    std::shared_ptr<const ApngFile> apng_;
    std::shared_ptr<const IcnsFile> icns_;
};

} // namespace KestCore
