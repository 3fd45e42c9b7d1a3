#include "KestCore/Desk/IslandActivity.hpp"

namespace KestCore {

namespace {

// The last component of a path, also when it ends in a separator ("/a/b/" is "b").
std::string lastComponent(const fs::path& file) {
    auto name = file.filename();
    if (name.empty()) name = file.parent_path().filename();
    return name.string();
}

// The label a desk job carries once it was cancelled: such a job keeps it.
constexpr std::string_view cancelledLabel = "취소됨";

std::string stateLabel(const JobSnapshot& job) {
    switch (job.state) {
    case JobState::queued: return "대기 중";
    case JobState::running: return job.isStalled() ? "응답 대기" : "변환 중";
    case JobState::completed: return "완료";
    case JobState::completedWithErrors: return "일부 실패";
    case JobState::failed: return "실패";
    case JobState::cancelled: return std::string(cancelledLabel);
    }
    return {};
}

} // namespace

std::string IslandActivity::fileCaption(const std::vector<fs::path>& files, std::string_view fallback) {
    if (files.empty()) return std::string(fallback);
    auto first = lastComponent(files.front());
    if (files.size() == 1) return first;
    return first + " 외 " + std::to_string(files.size() - 1) + "개";
}

IslandActivity IslandActivity::of(const DeskJob& job) {
    IslandActivity activity;
    activity.finished = job.done;
    activity.progress = job.fraction;
    activity.filename = fileCaption(job.inputs, job.recipeName);
    if (!job.done) {
        activity.label = "변환 중";
    } else if (job.hasOutput) {
        activity.label = job.label;
    } else {
        activity.warning = true;
        activity.label = job.label == cancelledLabel ? job.label : "실패";
    }
    return activity;
}

IslandActivity IslandActivity::of(const Job& job) {
    return of(DeskJob{job.done, job.fraction, job.output.has_value(), job.label, job.inputs, job.recipe.name});
}

IslandActivity IslandActivity::of(const JobSnapshot& job) {
    IslandActivity activity;
    activity.finished = isFinished(job.state);
    // A stall only counts while the job runs; a finished job warns unless it completed.
    activity.warning = activity.finished ? job.state != JobState::completed : job.isStalled();
    activity.progress = job.progress();
    std::vector<fs::path> inputs;
    inputs.reserve(job.files.size());
    for (const auto& file : job.files) inputs.push_back(file.input);
    activity.filename = fileCaption(inputs, job.title);
    activity.label = stateLabel(job);
    return activity;
}

} // namespace KestCore
