/*
 * Turns a quality setting into an expected output size without writing a file. Photos are
 * measured: the sample is encoded in memory through bytesPerPixel(), and images() scales that
 * result by the ratio of all input bytes to the first file's. The PDF, audio and video functions
 * clamp the quality and then apply a power curve.
 */
#include "KestCore/ToolKit/Dialogs/CompressionEstimate.hpp"

#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::CompressionEstimate {

namespace {

// Truncation toward zero; the formulas never give anything a size cannot hold.
std::int64_t bytes(double value) { return std::isfinite(value) ? static_cast<std::int64_t>(value) : 0; }

} // namespace

std::int64_t fileSize(const fs::path& file) { return FileIO::fileSize(file); }

double bytesPerPixel(const ToolImage& image, int quality) {
    if (!image) return 0;
    ToolPictures::Encoding encoding;
    encoding.ext = "jpg";
    encoding.quality = std::clamp(quality / 100.0, 0.0, 1.0);
    std::size_t written = 0;
    try {
        written = ToolPictures::encode(*image, encoding).size();
    } catch (const std::exception&) {
        return 0;
    }
    const double pixels = std::max(static_cast<double>(image->width) * image->height, 1.0);
    return static_cast<double>(written) / pixels;
}

std::int64_t images(const std::vector<fs::path>& files, int quality, const ToolImage& sample) {
    if (files.empty()) return 0;
    std::int64_t total = 0;
    for (const fs::path& file : files) total += fileSize(file);
    if (!sample) return total;
    const std::int64_t first = fileSize(files.front());
    if (first < 1) return total;
    const double pixels = static_cast<double>(sample->width) * sample->height;
    // The sample must show the first file for the ratio to hold: if it encodes to 500,000 bytes,
    // the first file has 2,000,000 and all have 10,000,000, the result is 2,500,000.
    return bytes(bytesPerPixel(sample, quality) * pixels * static_cast<double>(total) / static_cast<double>(first));
}

std::int64_t pdf(std::int64_t original, int compress) {
    const double c = std::clamp(compress, 0, 100);
    const double factor = std::max(1 - 0.82 * std::pow(c / 100, 0.8), 0.12);
    return bytes(static_cast<double>(original) * factor);
}

std::int64_t audio(double durationSeconds, double sourceBitsPerSecond, int quality) {
    const double q = std::clamp(quality, 10, 100);
    const double target = std::pow(q / 100, 1.4) * 256'000 + 64'000;
    // A known source rate caps the target; 0 leaves it uncapped. At quality 100 the target is
    // 320,000, so 60 s give 2,400,000 bytes.
    const double rate = sourceBitsPerSecond > 0 ? std::min(target, sourceBitsPerSecond) : target;
    return bytes(durationSeconds * rate * 0.125);
}

std::int64_t video(double durationSeconds, double videoBitsPerSecond, double audioBitsPerSecond, int quality) {
    const double q = std::clamp(quality, 0, 100);
    const double factor = 0.12 + 0.88 * std::pow(q / 100, 1.6);
    // Ten seconds of 8,000,000 video and 192,000 audio bits at quality 0 give 10 × (128,000 +
    // 960,000) / 8 = 1,360,000 bytes.
    return bytes(durationSeconds * (std::min(audioBitsPerSecond, 128'000.0) + videoBitsPerSecond * factor) * 0.125);
}

} // namespace KestCore::CompressionEstimate
