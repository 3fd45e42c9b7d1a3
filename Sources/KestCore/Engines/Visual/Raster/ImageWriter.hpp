#pragma once
// Turning finished images into files: still images through the vips savers
// (and our own icon writers), searching a quality and size that meet a byte
// limit, animations, image PDFs, icons and multi-page TIFF.
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Options/ImageOptions.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KestCore::ImageWriter {

// Formats whose size a compression quality steers.
const std::set<std::string>& lossy();
// Formats without transparency: flattened onto white first.
const std::set<std::string>& noAlpha();
// The only formats the source file's metadata is copied into.
const std::vector<std::string>& metadataFormats();

// The metadata blocks of one image, its orientation already set to 1 (the
// pixels written later are upright).
struct Metadata {
    std::string exif; // "Exif\0\0" and a TIFF structure, as vips keeps it
    std::string xmp;
    std::string iptc;
    bool operator==(const Metadata&) const = default;
};

// What is carried over from the file being converted.
struct Source {
    std::optional<Metadata> imageMetadata;
    std::optional<double> sourceDPI;
    bool operator==(const Source&) const = default;
};

// Never fails: an unreadable file or a missing index gives the empty record.
Source source(const fs::path& file, int index);
Source source(const ImageSource& opened, int index);

// The image ready for the format: flattened onto white where the format has no alpha.
vips::VImage prepare(const vips::VImage& image, const std::string& ext);

// What the saver is asked for.
struct Properties {
    int orientation = 1;
    std::optional<double> quality; // lossy formats only, 0…1
    std::optional<double> dpi;
    struct PNG {
        int filterMask = 0; // 248: all five row filters
        int interlace = 0;
        bool operator==(const PNG&) const = default;
    };
    std::optional<PNG> png;
    std::optional<int> tiffCompression; // 5: LZW
    bool operator==(const Properties&) const = default;
};
Properties properties(const std::string& ext, double quality, const ImageOptions& options);

// The encoded file's bytes. Fails with VisualError.
std::string encode(const vips::VImage& image, const std::string& ext, double quality, const ImageOptions& options,
                   const Source& meta);

// The picture with its pipeline held to two workers. A JPEG or PNG decoded in order is read one
// band at a time under the decoder's lock, and their savers encode on the writing thread: more
// workers would only hold buffers of their own beside the whole picture.
vips::VImage withFewWorkers(const vips::VImage& image);

// Whether the format's saver writes a file itself (no bytes in memory first).
bool writesFile(const std::string& ext);
// As encode, but the saver streams the picture straight into the file `to`
// (through a temporary beside it); `confirm` runs once the saver is done and
// may still refuse the file by throwing. Fails with VisualError.
void encodeToFile(const vips::VImage& image, const std::string& ext, double quality, const ImageOptions& options,
                  const Source& meta, const fs::path& to, const std::function<void()>& confirm = {});

// ---- Files without metadata ----
// As encodeToFile, but with no metadata block at all (EXIF, XMP, IPTC,
// profile, orientation): only the resolution, `dpi` or 72. A profile other
// than sRGB is applied to the pixels first. Fails with VisualError.
void encodeBare(const vips::VImage& image, const std::string& ext, double quality, std::optional<int> dpi,
                const fs::path& to);
// ---- End of files without metadata ----

// One encoding of an image at a quality 0…1.
using Encoder = std::function<std::string(const vips::VImage& image, double quality)>;

// The bytes at the chosen quality; with a byte limit, the best quality that
// fits, shrinking the picture when no quality does.
std::string encodeTargeted(const vips::VImage& image, const std::string& ext, const ImageOptions& options,
                           CancelToken& cancel, const Encoder& encoder);

// ---- Animations, PDF pages, icons, multi-page TIFF ----

inline constexpr int frameLimit = 5000;
// Frames × canvas width × canvas height: every frame is decoded and encoded
// at the canvas size, however little of it a frame changes.
inline constexpr std::int64_t animationPixelLimit = 500'000'000;
// The tallest image vips makes: an animated GIF is saved as one strip of its frames.
inline constexpr std::int64_t gifStripLimit = VIPS_MAX_COORD;

struct Frame {
    vips::VImage image;
    double delay = 0.1; // seconds
};

// The frames of an image file, decoded one at a time on request.
class FrameReader {
public:
    // Fails with "이미지를 읽을 수 없어요.", "프레임이 너무 많아요." or, above
    // animationPixelLimit, with a message that gives the limit and the file's figures.
    static FrameReader open(const fs::path& file);
    // The same over a file already opened, which is then read through its descriptor.
    static FrameReader open(const ImageSource& opened);
    // The first `cap` frames as pages, each decoded alone: no limit on the
    // frames of the whole file. Fails with "이미지를 읽을 수 없어요.".
    static FrameReader pages(const fs::path& file, int cap);
    int count() const { return count_; }
    // Seconds; a stored delay that is not above 0 counts as 0.1.
    double delay(int index) const;
    // Upright; the token is checked first. `pixels` as ImageSource::frame takes it.
    Frame frame(int index, CancelToken& cancel, ImageSource::Pixels pixels = ImageSource::Pixels::decoded) const;
    // Every frame stacked as ImageSource::animationStrip gives it, holding
    // one frame's memory share; nothing where frames come one by one.
    std::optional<vips::VImage> strip(CancelToken& cancel) const;

private:
    // An animation read front to back decodes its file once (see
    // ImageSource::animationStrip); a frame asked for out of order, or a
    // strip that fails, goes back to decoding frames one by one.
    struct InOrder {
        std::mutex lock;
        std::optional<vips::VImage> strip;
        int next = 0;
        // The saver's threads ask for neighbouring frames a little out of
        // order; the last few handed out are kept so that never restarts.
        std::vector<std::pair<int, vips::VImage>> recent;
        bool off = false;
    };
    std::optional<vips::VImage> fromStrip(int index, CancelToken& cancel) const;
    std::shared_ptr<const ImageSource> source_;
    std::shared_ptr<InOrder> inOrder_;
    std::vector<double> delays_;
    int count_ = 0;
};

// Frames or pages handed over one at a time, so that a writer never holds
// more than the one it is writing.
struct FrameFeed {
    std::vector<double> delays; // seconds, one a frame
    std::function<vips::VImage(int index)> image;
    // Where it can: every frame as image() hands it out, stacked top to
    // bottom in one lazy graph read once in order (VIPS_META_PAGE_HEIGHT
    // set); the animated WebP writer tries it first.
    std::function<std::optional<vips::VImage>()> strip;
    // Told, one call at a time, as the strip's frame `index` begins.
    std::function<void(int index)> begun;
    int count() const { return static_cast<int>(delays.size()); }
};
struct PageFeed {
    int count = 0;
    std::function<vips::VImage(int index)> page;
};
// A page that is exactly a JPEG file's pixels: that file's bytes, asked
// before the page itself, go into a PDF as they are, never decoded.
using JpegPages = std::function<std::optional<std::string>(int index)>;
// A JPEG file's bytes for JpegPages. Fails with "이미지를 읽을 수 없어요.".
std::string jpegBytes(const fs::path& file);
std::string jpegBytes(const ImageSource& opened);

// "gif": animated GIF; anything else: animated PNG. Loops forever; each
// delay at least 0.02 s. A GIF whose frame height × frame count passes
// gifStripLimit is refused with a message that gives both.
void writeAnimation(const FrameFeed& frames, const std::string& ext, const fs::path& to, CancelToken& cancel);
// An animated WebP at quality 1…100 (or lossless), every frame with its own
// delay; loops forever.
void writeAnimatedWebP(const FrameFeed& frames, int quality, bool lossless, const fs::path& to, CancelToken& cancel);
// One page per image, 72 ÷ dpi points a pixel (one point without dpi).
// Pixels are deflated (a grey page as grey, alpha as a soft mask); a JPEG
// file from `jpegFile` is embedded as its own bytes when it is a plain
// 8-bit grey or colour JPEG, otherwise decoded like any page. A cut JPEG
// fails with "이미지를 읽을 수 없어요.".
void writePDF(const PageFeed& pages, std::optional<double> dpi, const fs::path& to, CancelToken& cancel,
              const JpegPages& jpegFile = {});
// Sizes 1…256 (default 16, 24, 32, 48, 64, 128, 256); PNG entries.
std::string icoBytes(const vips::VImage& image, const std::optional<std::vector<int>>& sizes);
void writeICO(const vips::VImage& image, const std::optional<std::vector<int>>& sizes, const fs::path& to);
// Sizes among 16, 32, 64, 128, 256, 512, 1024; PNG elements.
std::string icnsBytes(const vips::VImage& image, const std::optional<std::vector<int>>& sizes);
void writeICNS(const vips::VImage& image, const std::optional<std::vector<int>>& sizes, const fs::path& to);
// One LZW directory per page; pages may differ in size.
void writeTIFF(const PageFeed& pages, std::optional<double> dpi, const fs::path& to, CancelToken& cancel);

} // namespace KestCore::ImageWriter
