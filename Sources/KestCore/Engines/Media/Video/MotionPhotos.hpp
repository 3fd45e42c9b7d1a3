#pragma once
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Android motion photos (a JPEG with its clip behind it) and Live Photo
// pairs (a still and a QuickTime movie sharing one content identifier).
namespace KestCore::MotionPhotos {

namespace fs = std::filesystem;

struct Clip {
    fs::path url;
    double duration = 0;
};

// The one stretch of the input a clip is cut from: absent for the whole file.
std::optional<ClipPart> trimmedPart(const std::optional<std::vector<ClipPart>>& parts, double duration,
                                    double limit);

// Probes the input (no video: MediaFailure) and transcodes the clip into the
// work folder, its progress scaled by `factor`.
Clip prepareClip(const fs::path& ffmpeg, const ConvertRequest& request, const MediaOptions& options,
                 double limit, const std::string& container, double factor, MediaProgress& progress,
                 CancelToken& cancel);

// The frame at `at` seconds, decoded by the image layer.
std::shared_ptr<const VisualKit::PixelBuffer> frame(const fs::path& ffmpeg, const Clip& clip, double at,
                                                    const fs::path& work, CancelToken& cancel);

std::vector<fs::path> createAndroid(const fs::path& ffmpeg, const ConvertRequest& request,
                                    const MediaOptions& options, MediaProgress& progress, CancelToken& cancel);
std::vector<fs::path> extract(const ConvertRequest& request, MediaProgress& progress, CancelToken& cancel);

// Where the embedded MP4 begins, if anywhere.
std::optional<std::int64_t> videoOffset(std::string_view bytes);
std::string motionXMP(std::int64_t videoLength, std::int64_t presentationUs);
// The JPEG with the XMP APP1 segment after SOI (or after an APP0 there); the
// bytes unchanged when they are no JPEG or the packet does not fit.
std::string insertXMP(std::string_view jpeg, const std::string& xmp);

std::vector<fs::path> createLivePhoto(const fs::path& ffmpeg, const ConvertRequest& request,
                                      const MediaOptions& options, MediaProgress& progress, CancelToken& cancel);
// HEIC, or JPEG when HEIC cannot be written, at base + extension; the file written.
fs::path writeStill(const VisualKit::PixelBuffer& picture, const std::string& identifier, const fs::path& base);
void writeLiveMovie(const fs::path& ffmpeg, const fs::path& clip, const fs::path& movie,
                    const std::string& identifier, double stillTime, CancelToken& cancel);

// A big-endian TIFF block whose Exif maker note carries the content
// identifier the way phones write it (tag 0x0011).
std::string liveExif(const std::string& identifier);

} // namespace KestCore::MotionPhotos
