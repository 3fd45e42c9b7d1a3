/*
 * A plain value that bundles a preset with the files to run it on; the optional fields may stay
 * empty, and two requests compare member by member.
 */
#pragma once
#include "KestCore/Kernel/Preset.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// What the job queue runs.
struct JobRequest {
    Preset preset;
    std::vector<std::filesystem::path> files;
    std::optional<std::string> title;
    std::optional<std::filesystem::path> root;
    std::optional<std::filesystem::path> askedFolder;
    std::optional<double> timeout;

    bool operator==(const JobRequest&) const = default;
};

} // namespace KestCore
