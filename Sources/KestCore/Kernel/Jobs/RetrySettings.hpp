#pragma once
#include "KestCore/Kernel/Jobs/JobRecords.hpp"
#include "KestCore/Kernel/Library/Preset.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// What running a submitted job again needs: its preset with the output place
// decided in advance, its folders, and whether passwords must be asked for.
// Passwords themselves are never kept.
struct RetrySettings {
    Preset preset;
    std::optional<fs::path> root;
    std::optional<fs::path> askedFolder;
    bool needsPDFPassword = false;
    bool needsArchivePassword = false;

    RetrySettings() = default;
    // `appDefault` and `keepDates` are the queue's application default location and keep-dates switch.
    RetrySettings(const JobRequest& request, const OutputLocation& appDefault, bool keepDates);

    bool operator==(const RetrySettings&) const = default;

    // The request that runs `files` again; none without files or when a needed
    // password is missing or empty. No time-out is carried over.
    std::optional<JobRequest> request(const std::vector<fs::path>& files, const std::string& title,
                                      const std::optional<std::string>& pdfPassword,
                                      const std::optional<std::string>& archivePassword) const;

    // The folders are written as folder file URLs.
    Json toJson() const;
    static RetrySettings fromJson(const Json& value, const std::string& path);
};

} // namespace KestCore
