#pragma once
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// One preview frame: the time it was asked for and the decoded picture,
// shared rather than copied.
struct MediaThumbnail {
    double time = 0; // seconds
    std::shared_ptr<const VisualKit::PixelBuffer> image;
};

// Previews of a media file. Each ffmpeg run gets a token of its own, so a
// caller cannot interrupt them; scratch files live in a 0700 folder of the
// system temporary folder that is removed whenever the call ends.
namespace MediaProbe {

// Up to `count` frames `height` pixels high, spread evenly over the video
// (frame i at duration × (i + 0.5) / count), in time order; a frame that
// fails is left out. Fails with MediaFailure ("영상 트랙이 없어요." without
// a video stream), the probe's failure, or a file-system error.
std::vector<MediaThumbnail> thumbnails(const fs::path& url, int count, int height);
// `duration` replaces the probed one; a cancellation ends with the frames taken so far, and
// a frame that fails to decode is left out. Each is fitted inside 3 × height by height.
std::vector<MediaThumbnail> ffmpegThumbnails(const fs::path& url, int count, int height,
                                             std::optional<double> duration = std::nullopt,
                                             CancelToken* cancel = nullptr);
// The frame at `time` seconds, upright, fitted inside `maxSide` × `maxSide`
// and never enlarged; nothing when ffmpeg is missing or gives no frame there.
std::optional<MediaThumbnail> frame(const fs::path& url, double time, int maxSide);
// The frame displayed at `time` (the last whose time is at most it), upright and full size;
// nothing past the last frame or when ffmpeg gives none. Fails with MediaFailure when ffmpeg
// is missing or cannot start, or CancelledError.
std::optional<MediaThumbnail> exactFrame(const fs::path& url, double time, CancelToken& cancel);

// Exactly `buckets` loudness values of the file's first audio stream, the
// loudest 1. Fails with MediaFailure ("오디오 파형을 만들지 못했어요." when
// ffmpeg cannot decode the sound) or a file-system error.
std::vector<float> waveform(const fs::path& url, int buckets);
// Root-mean-square levels of `window` seconds of the sound mixed to one
// channel at 8000 samples a second (10 ms: 80 samples), folded while ffmpeg
// decodes; the last window may be shorter. A cancellation ends with the
// levels read so far.
std::vector<float> ffmpegWaveform(const fs::path& url, double window = 0.01, CancelToken* cancel = nullptr);

// Folds levels into `n` buckets (each over at least one sample, so with few
// samples neighbours repeat one), scaled so that the loudest is 1.
std::vector<float> bucketise(const std::vector<float>& samples, std::size_t n);

} // namespace MediaProbe

} // namespace KestCore
