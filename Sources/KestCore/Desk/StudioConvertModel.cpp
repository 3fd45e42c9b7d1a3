/*
 * Computes what the conversion section, job drawer and recent cards show, purely from the
 * arguments. The functions draw nothing, store nothing and never touch the disk; list edits work
 * on a copy that the caller has to store.
 */
#include "KestCore/Desk/StudioConvertModel.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::StudioModel {

DropZone dropZone(std::size_t files) {
    if (files == 0) return {std::string(dropTitleEmpty), std::string(dropHintEmpty), 68};
    return {std::string(dropTitleMore), std::to_string(files) + std::string(dropHintReady), 52};
}

std::string filesHeader(std::size_t files) { return "선택한 파일 " + std::to_string(files) + "개"; }

FileRowButtons fileRowButtons(std::size_t index, std::size_t count) {
    // A lone file or an index out of range gets no move buttons at all. Row 0 of 3 gives moves, up
    // disabled, down enabled.
    if (count < 2 || index >= count) return {};
    return {true, index > 0, index + 1 < count};
}

std::vector<std::filesystem::path> moved(std::vector<std::filesystem::path> files, std::size_t index, bool up) {
    // Guards both swaps below; an index past the end must not reach files[index].
    if (index >= files.size()) return files;
    if (up && index > 0) std::swap(files[index], files[index - 1]);
    if (!up && index + 1 < files.size()) std::swap(files[index], files[index + 1]);
    return files;
}

std::vector<std::filesystem::path> removed(std::vector<std::filesystem::path> files, std::size_t index) {
    if (index < files.size()) files.erase(files.begin() + std::ptrdiff_t(index));
    return files;
}

bool chipSelected(std::string_view group, std::string_view search, std::string_view chip) {
    return search.empty() && group == chip;
}

bool layoutButtonSelected(const std::optional<std::string>& stored, std::string_view title) {
    // Nothing stored reads as the grid, so its button shows selected.
    if (!stored) return title == gridLayout;
    // A stored value that equals no button's title selects none, although listShown still answers
    // with the grid.
    return *stored == title;
}

bool listShown(const std::optional<std::string>& stored) { return stored && *stored == listLayout; }

GridColumns gridColumns(double width, bool list) {
    width = std::max(0.0, width);
    if (list) return {1, width};
    // n columns have only n - 1 gaps, so one spacing is added to the width before dividing by 158
    // + 9. For 500: 509 / 167 gives 3 columns of (500 - 18) / 3, about 160.7. For 300 one column
    // fits and is capped at 220.
    int count = std::max(1, int(std::floor((width + gridSpacing) / (gridColumnMin + gridSpacing))));
    double each = (width - gridSpacing * (count - 1)) / count;
    return {count, std::min(each, gridColumnMax)};
}

std::vector<const Job*> drawerOrder(const std::vector<Job>& jobs) {
    std::vector<const Job*> out;
    out.reserve(jobs.size());
    // The pointers refer to the caller's vector and are valid only until it is changed or
    // destroyed.
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) out.push_back(&*it);
    return out;
}

bool drawerClearShown(const std::vector<Job>& jobs) {
    return std::any_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.done; });
}

JobCard jobCard(const Job& job) {
    JobCard card;
    // A job without inputs keeps an empty title, since front() needs an element.
    if (!job.inputs.empty()) card.title = job.inputs.front().filename().string();
    card.recipeLine = job.recipe.name;
    if (job.inputs.size() >= 2) card.recipeLine += " · " + std::to_string(job.inputs.size()) + "개";
    card.status = job.label;
    card.progress = !job.done;
    card.success = job.done && job.output.has_value();
    // A running job that already named its output still shows only its progress.
    card.reveal = job.done && job.output.has_value();
    // Never set together with reveal: a finished job offers one or the other, a running job
    // neither.
    card.rerun = job.done && !job.output.has_value();
    card.removeTip = job.done ? jobRemoveDoneTip : jobRemoveRunningTip;
    return card;
}

RecentCard recentCard(const std::filesystem::path& output, bool exists) {
    return {output.filename().string(), output.parent_path().string(), exists, exists ? 1.0 : 0.5};
}

} // namespace KestCore::StudioModel
