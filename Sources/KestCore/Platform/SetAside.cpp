/*
 * Renames a file to a free name in its own folder, trying numbered names in turn until one is not
 * taken. The rename itself is the test for a free name, so no other file can slip in between a
 * check and the move.
 */
#include "KestCore/Platform/SetAside.hpp"
#include "KestCore/Platform/SafeMove.hpp"

#include <cerrno>
#include <charconv>
#include <ctime>
#include <string>

namespace KestCore::SetAside {

namespace {

// Enough names for many broken files within one second; the loop must end somewhere.
constexpr int maxNames = 100;

std::string decimal(std::int64_t n) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    return std::string(buffer, end);
}

} // namespace

std::int64_t unixSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::optional<std::filesystem::path> brokenFile(const std::filesystem::path& file, std::string_view kind,
                                                std::int64_t nowSeconds, int& error) {
    std::filesystem::path folder = file.parent_path();
    std::string stem = std::string(kind) + ".broken-" + decimal(nowSeconds);
    error = 0;
    for (int n = 1; n <= maxNames; ++n) {
        std::string name = stem;
        if (n > 1) name.append("-").append(decimal(n));
        std::filesystem::path target = folder / name.append(".json");
        error = SafeMove::rename(file, target);
        if (error == 0) return target;
        // Only a taken name is worth another try; other errors end the loop at once.
        if (error != EEXIST) return std::nullopt;
    }
    // Here each name was taken, so `error` still holds EEXIST from the last try.
    return std::nullopt;
}

} // namespace KestCore::SetAside
