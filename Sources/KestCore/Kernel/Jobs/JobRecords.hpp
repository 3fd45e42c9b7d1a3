#pragma once
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

using JobClock = std::chrono::system_clock;
using JobDate = JobClock::time_point;
// A job's id: an upper-case UUID text; it also names the job's work folder.
using JobID = std::string;

// What to run: one preset over a list of inputs. A file's place in `files`
// is its index everywhere in the job.
struct JobRequest {
    Preset preset;
    std::vector<fs::path> files;
    std::optional<std::string> title;    // none: the preset's name
    std::optional<fs::path> root;        // none: the files' common parent folder
    std::optional<fs::path> askedFolder; // for output rules that ask every time
    std::optional<double> timeout;       // seconds from the start; none: the queue's limit

    bool operator==(const JobRequest&) const = default;
};

// The deepest folder that holds all the files (their parent folders compared
// component by component, case-sensitively); none for no files. Absolute paths
// always share at least the root folder.
std::optional<fs::path> commonParent(const std::vector<fs::path>& files);

enum class JobState { queued, running, completed, completedWithErrors, failed, cancelled };
enum class FileState { pending, running, done, skipped, failed, cancelled };

template <> struct RawEnum<JobState> {
    static constexpr auto cases = rawCases<JobState>({
        {JobState::queued, "queued"},
        {JobState::running, "running"},
        {JobState::completed, "completed"},
        {JobState::completedWithErrors, "completedWithErrors"},
        {JobState::failed, "failed"},
        {JobState::cancelled, "cancelled"},
    });
};

template <> struct RawEnum<FileState> {
    static constexpr auto cases = rawCases<FileState>({
        {FileState::pending, "pending"},
        {FileState::running, "running"},
        {FileState::done, "done"},
        {FileState::skipped, "skipped"},
        {FileState::failed, "failed"},
        {FileState::cancelled, "cancelled"},
    });
};

constexpr bool isFinished(JobState state) { return state != JobState::queued && state != JobState::running; }
constexpr bool isFinished(FileState state) { return state != FileState::pending && state != FileState::running; }

struct FileSnapshot {
    int id = 0;
    fs::path input;
    FileState state = FileState::pending;
    double progress = 0;
    std::vector<fs::path> outputs;
    std::optional<std::string> message;

    bool operator==(const FileSnapshot&) const = default;
};

// A job as the queue last described it; a copy handed out never changes.
struct JobSnapshot {
    JobID id;
    std::string title;
    std::string presetID;
    std::string presetName;
    // The format the preset converts to, when it names one.
    std::optional<FormatID> presetTarget;
    JobState state = JobState::queued;
    std::vector<FileSnapshot> files;
    std::vector<fs::path> sharedOutputs;
    JobDate createdAt{};
    std::optional<JobDate> startedAt;
    std::optional<JobDate> finishedAt;
    std::optional<std::string> message;
    std::optional<JobDate> stalledSince;

    bool operator==(const JobSnapshot&) const = default;

    // Every file's outputs in file order, then the shared ones; each path once, at its first place.
    std::vector<fs::path> outputs() const;
    std::vector<FileSnapshot> failures() const;
    std::vector<FileSnapshot> runningFiles() const;
    bool isStalled() const { return state == JobState::running && stalledSince.has_value(); }
    // Finished files count as 1 whatever their progress reads.
    double progress() const;
    // One status line: "대기 중", "응답 없음", "63%", "완료", "5개 중 2개 실패", ...
    std::string summary() const;
};

} // namespace KestCore
