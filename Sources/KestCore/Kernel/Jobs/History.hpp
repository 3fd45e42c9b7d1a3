#pragma once
#include "KestCore/Kernel/Jobs/JobRecords.hpp"
#include "KestCore/Kernel/Jobs/RetrySettings.hpp"
#include "KestCore/Platform/Records/ReferenceDate.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// One result file of a finished job, as it was when the job was recorded.
struct OutputRecord {
    std::string path;
    std::int64_t size = 0;              // FileOps::size: a folder counts the files inside it
    std::optional<StoredDate> modified; // none when unreadable
    bool undone = false;                // set once undo dealt with it; never cleared

    bool operator==(const OutputRecord&) const = default;

    // The item at `url` as it is now; a missing item gives size 0 and no date. Never fails.
    static OutputRecord recording(const fs::path& url);

    fs::path url() const { return fs::path(path); }
    // Still there with the same size and, within a millisecond, the same
    // modification date. Content is not compared.
    bool isUnchanged() const;

    Json toJson() const;
    static OutputRecord fromJson(const Json& value, const std::string& path);
};

// One failure of a job; an empty path stands for the job as a whole.
struct FailureRecord {
    std::string path;
    std::string message;

    bool operator==(const FailureRecord&) const = default;

    Json toJson() const;
    static FailureRecord fromJson(const Json& value, const std::string& path);
};

// One finished job in the history.
struct HistoryEntry {
    JobID id;          // an upper-case UUID, the job's own id
    StoredDate date{}; // when it finished
    std::string title;
    std::string presetID;
    std::string presetName;
    std::vector<std::string> inputs;
    std::vector<OutputRecord> outputs;
    JobState outcome = JobState::completed;
    std::vector<FailureRecord> failures; // per file in file order, then at most one for the job
    std::optional<RetrySettings> retrySettings;

    bool operator==(const HistoryEntry&) const = default;

    // The entry of a finished job. Examines the outputs on disk now, so it must
    // be made after the results were placed. Never fails.
    static HistoryEntry recording(const JobSnapshot& snapshot);

    // At least one output is not undone yet.
    bool canUndo() const;
    // The inputs of the failed files, in order; never the job's own failure.
    std::vector<fs::path> failedInputs() const;

    // Fails with JsonError for an id that is not a UUID: such an entry could not be read back.
    Json toJson() const;
    static HistoryEntry fromJson(const Json& value, const std::string& path);
};

namespace HistoryFile {

// Newest first; pretty, sorted keys; throws JsonError when an entry cannot be written.
std::string encode(const std::vector<HistoryEntry>& entries);
// All or nothing: one fault anywhere fails the whole text with JsonError.
std::vector<HistoryEntry> decode(std::string_view text);
// The same from a parsed file.
std::vector<HistoryEntry> fromJson(const Json& list);

} // namespace HistoryFile

} // namespace KestCore
