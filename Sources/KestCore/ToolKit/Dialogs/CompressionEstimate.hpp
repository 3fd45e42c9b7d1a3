#pragma once
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

// Rough output sizes for the compression question: one real JPEG encode for
// photos, closed formulas for the rest. Sizes in bytes, rates in bits per
// second, quality 0…100. Pure and thread-safe.
namespace KestCore::CompressionEstimate {

namespace fs = std::filesystem;

// 0 when the size cannot be read.
std::int64_t fileSize(const fs::path& file);

// Bytes per pixel of one in-memory JPEG encode at `quality`; 0 when the
// encode fails.
double bytesPerPixel(const ToolImage& image, int quality);

// The sample's encode scaled from the first file to all of them; without a
// sample, or when the first file is empty, the current total.
std::int64_t images(const std::vector<fs::path>& files, int quality, const ToolImage& sample);

std::int64_t pdf(std::int64_t original, int compress);

std::int64_t audio(double durationSeconds, double sourceBitsPerSecond, int quality);

// Not capped at the input size; the caller does that.
std::int64_t video(double durationSeconds, double videoBitsPerSecond, double audioBitsPerSecond, int quality);

} // namespace KestCore::CompressionEstimate
