#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace KestCore {

// A region in fractions of the image's width and height, origin top-left.
struct CropRegion {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Travels by value with every run of a quick action and every step of a
// route or workflow. Limits are applied by whoever fills or reads a field.
struct RunOptions {
    int64_t quality = 90;
    int64_t pixels = 1600;
    std::string pages = "1";
    std::optional<std::filesystem::path> destination; // absent: the first input's folder
    std::optional<CropRegion> crop;
    // Hears, as a sentence for the user, what a result that did succeed left out.
    std::function<void(const std::string&)> notice;
};

} // namespace KestCore
