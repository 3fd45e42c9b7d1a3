#pragma once
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"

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
std::vector<MediaThumbnail> ffmpegThumbnails(const fs::path& url, int count, int height);
// The frame at `time` seconds, upright, fitted inside `maxSide` × `maxSide`
// and never enlarged; nothing when ffmpeg is missing or gives no frame there.
std::optional<MediaThumbnail> frame(const fs::path& url, double time, int maxSide);

// Exactly `buckets` loudness values of the file's first audio stream, the
// loudest 1. Fails with MediaFailure ("오디오 파형을 만들지 못했어요." when
// ffmpeg cannot decode the sound) or a file-system error.
std::vector<float> waveform(const fs::path& url, int buckets);
// Root-mean-square levels of 10 ms windows (80 samples of the sound mixed
// to one channel at 8000 a second); the last window may be shorter.
std::vector<float> ffmpegWaveform(const fs::path& url);

// Folds levels into `n` buckets (each over at least one sample, so with few
// samples neighbours repeat one), scaled so that the loudest is 1.
std::vector<float> bucketise(const std::vector<float>& samples, std::size_t n);

} // namespace MediaProbe

} // namespace KestCore
