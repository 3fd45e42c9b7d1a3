#include "KestCore/Engines/Media/Video/MediaThumbnail.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Engines/Visual/Modules/MediaStills.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace KestCore::MediaProbe {

namespace {

constexpr std::size_t window = 80; // samples: 10 ms at 8000 a second

std::vector<std::string> withInput(std::vector<std::string> args, const fs::path& url) {
    for (std::string& word : FFmpegRender::userInput(url.string())) args.push_back(std::move(word));
    return args;
}

// Folds a file of little-endian 32-bit floats into window levels, a chunk at
// a time, so an hours-long sound never sits in memory whole.
std::vector<float> windowLevels(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(FileIO::describe(file, errno), errno);
    std::vector<float> levels;
    double sum = 0;
    std::size_t count = 0;
    constexpr std::size_t chunk = window * 4 * 4096;
    std::uint64_t offset = 0;
    for (;;) {
        const std::string bytes = FileIO::readAt(fd, offset, chunk);
        offset += bytes.size();
        for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            std::uint32_t raw;
            std::memcpy(&raw, bytes.data() + at, 4);
            if constexpr (std::endian::native == std::endian::big) raw = __builtin_bswap32(raw);
            float x;
            std::memcpy(&x, &raw, 4);
            sum += double(x) * double(x);
            if (++count == window) {
                levels.push_back(static_cast<float>(std::sqrt(sum / window)));
                sum = 0;
                count = 0;
            }
        }
        if (bytes.size() < chunk) break;
    }
    ::close(fd);
    if (count > 0) levels.push_back(static_cast<float>(std::sqrt(sum / double(count))));
    return levels;
}

// One frame at `t` through `filter`, written to `to` and read back.
std::shared_ptr<const VisualKit::PixelBuffer> grab(const fs::path& ffmpeg, const fs::path& url, double t,
                                                   const std::string& filter, const fs::path& to) {
    // "-ss" before the input: a fast seek, one frame decoded.
    auto args = withInput({"-nostdin", "-v", "error", "-ss", Numbers::fixedDigits(t, 3)}, url);
    args.insert(args.end(), {"-frames:v", "1", "-vf", filter, "-y", to.string()});
    CancelToken token;
    if (MediaProcess::run(ffmpeg, args, token).status != 0) return nullptr;
    return MediaStills::picture(to);
}

} // namespace

// The platform's frame and sound readers answer nothing here: ffmpeg's run
// gives the same times and levels.
std::vector<MediaThumbnail> thumbnails(const fs::path& url, int count, int height) {
    if (count < 1) return {};
    return ffmpegThumbnails(url, count, height);
}

std::vector<MediaThumbnail> ffmpegThumbnails(const fs::path& url, int count, int height) {
    const fs::path ffmpeg = MediaTools::requireFFmpeg();
    CancelToken probeToken;
    const MediaInfo info = probe(url, probeToken);
    if (!info.hasVideo()) throw MediaFailure("영상 트랙이 없어요.");
    const DocFiles::ScratchFolder folder("kestrand-thumbs-");
    const double duration = std::isfinite(info.duration) ? std::max(info.duration, 0.0) : 0.0;
    std::vector<MediaThumbnail> frames;
    for (int i = 0; i < count; ++i) {
        const double t = duration * (i + 0.5) / count;
        std::string name = "t";
        name += Numbers::decimal(i);
        name += ".png";
        if (auto image = grab(ffmpeg, url, t, "scale=-2:" + Numbers::decimal(height), folder.path() / name))
            frames.push_back({t, std::move(image)});
    }
    return frames;
}

std::optional<MediaThumbnail> frame(const fs::path& url, double time, int maxSide) {
    const auto ffmpeg = MediaTools::ffmpeg();
    if (!ffmpeg || maxSide < 1) return std::nullopt;
    const DocFiles::ScratchFolder folder("kestrand-thumbs-");
    const std::string side = Numbers::decimal(maxSide);
    const std::string fit = "scale='min(" + side + ",iw)':'min(" + side + ",ih)':force_original_aspect_ratio=decrease";
    auto image = grab(*ffmpeg, url, time, fit, folder.path() / "f.png");
    if (!image) return std::nullopt;
    return MediaThumbnail{time, std::move(image)};
}

std::vector<float> waveform(const fs::path& url, int buckets) {
    if (buckets < 1) return {};
    return bucketise(ffmpegWaveform(url), static_cast<std::size_t>(buckets));
}

std::vector<float> ffmpegWaveform(const fs::path& url) {
    const fs::path ffmpeg = MediaTools::requireFFmpeg();
    const DocFiles::ScratchFolder folder("kestrand-wave-");
    const fs::path samples = folder.path() / "a.f32";
    auto args = withInput({"-nostdin", "-v", "error"}, url);
    args.insert(args.end(), {"-map", "0:a:0", "-ac", "1", "-ar", "8000", "-f", "f32le", "-y", samples.string()});
    CancelToken token;
    const auto result = MediaProcess::run(ffmpeg, args, token);
    if (result.status != 0)
        throw MediaFailure("오디오 파형을 만들지 못했어요.", MediaTools::errorTail(result.stderrText));
    return windowLevels(samples);
}

std::vector<float> bucketise(const std::vector<float>& samples, std::size_t n) {
    if (n == 0) return {};
    if (samples.empty()) return std::vector<float>(n, 0.0f);
    const std::size_t c = samples.size();
    std::vector<float> buckets(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i * c / n;
        const std::size_t hi = std::max(lo + 1, (i + 1) * c / n);
        const std::size_t first = std::min(lo, c - 1), end = std::min(hi, c);
        double sum = 0;
        for (std::size_t k = first; k < end; ++k) sum += double(samples[k]) * double(samples[k]);
        buckets[i] = static_cast<float>(std::sqrt(sum / double(std::max<std::size_t>(end - first, 1))));
    }
    const float loudest = *std::max_element(buckets.begin(), buckets.end());
    if (loudest > 0)
        for (float& value : buckets) value /= loudest;
    return buckets;
}

} // namespace KestCore::MediaProbe
