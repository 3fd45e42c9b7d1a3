/*
 * Works out a job's answers from its file list: the folder the inputs share, the merged outputs,
 * the files in a given state, the overall progress and a status line. The snapshot methods only
 * read and return copies. The status line builds on progress and failures, so a change in how
 * either one counts also changes the text.
 */
#include "KestCore/Kernel/Jobs/JobRecords.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

std::optional<fs::path> commonParent(const std::vector<fs::path>& files) {
    if (files.empty()) return std::nullopt;
    auto parentParts = [](const fs::path& file) {
        // Normalising first makes "/a/x/../b/f" count as lying in /a/b. This works on the text
        // alone, so links on disk are not followed.
        fs::path path = file.lexically_normal();
        // "/a/b/" names the folder b: its parent is /a.
        if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
        std::vector<fs::path> parts;
        for (const auto& part : path.parent_path())
            if (!part.empty()) parts.push_back(part);
        return parts;
    };
    std::vector<fs::path> common = parentParts(files.front());
    for (std::size_t i = 1; i < files.size() && !common.empty(); ++i) {
        std::vector<fs::path> parts = parentParts(files[i]);
        std::size_t n = 0;
        while (n < common.size() && n < parts.size() && common[n].native() == parts[n].native()) ++n;
        // /a/b/x and /a/c/y give {/, a, b} and {/, a, c}: n stops at 2 and /a is left.
        common.resize(n);
    }
    if (common.empty()) return std::nullopt;
    fs::path out;
    for (const auto& part : common) out /= part;
    return out;
}

std::vector<fs::path> JobSnapshot::outputs() const {
    std::vector<fs::path> out;
    auto add = [&](const fs::path& url) {
        if (std::find(out.begin(), out.end(), url) == out.end()) out.push_back(url);
    };
    for (const auto& file : files)
        for (const auto& url : file.outputs) add(url);
    for (const auto& url : sharedOutputs) add(url);
    return out;
}

static std::vector<FileSnapshot> filesIn(const std::vector<FileSnapshot>& files, FileState state) {
    std::vector<FileSnapshot> out;
    for (const auto& file : files)
        if (file.state == state) out.push_back(file);
    return out;
}

std::vector<FileSnapshot> JobSnapshot::failures() const { return filesIn(files, FileState::failed); }
std::vector<FileSnapshot> JobSnapshot::runningFiles() const { return filesIn(files, FileState::running); }

double JobSnapshot::progress() const {
    if (files.empty()) return isFinished(state) ? 1.0 : 0.0;
    double sum = 0;
    // Failed, skipped and cancelled files count in full too: one done, one failed, one running at
    // 0.5 and one pending at 0 give 2.5 / 4 = 0.625.
    for (const auto& file : files) sum += isFinished(file.state) ? 1.0 : file.progress;
    return sum / static_cast<double>(files.size());
}

std::string JobSnapshot::summary() const {
    switch (state) {
    case JobState::queued: return "대기 중";
    case JobState::running:
        if (isStalled()) return "응답 없음";
        // std::round takes halves away from zero: 62.5 reads "63%".
        return std::to_string(static_cast<long long>(std::round(progress() * 100))) + "%";
    case JobState::completed: {
        // all_of is true for an empty list, so a completed job without files needs the extra test
        // to avoid reading as skipped.
        bool allSkipped = !files.empty() && std::all_of(files.begin(), files.end(), [](const FileSnapshot& f) {
            return f.state == FileState::skipped;
        });
        return allSkipped ? "건너뜀" : "완료";
    }
    case JobState::completedWithErrors:
        return std::to_string(files.size()) + "개 중 " + std::to_string(failures().size()) + "개 실패";
    case JobState::failed: {
        if (message) return *message;
        auto failed = failures();
        // Only the first failed file is asked; when it has no message, later ones are not tried.
        if (!failed.empty() && failed.front().message) return *failed.front().message;
        return "실패";
    }
    case JobState::cancelled: return "취소됨";
    }
    return {};
}

} // namespace KestCore
