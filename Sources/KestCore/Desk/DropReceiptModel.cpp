/*
 * Computes the content, place and lifetime of the receipt card shown for dropped jobs. follow()
 * records the ids of the jobs, ReceiptSummary::of() sums up those still in the job list,
 * receiptFrame() places the card, and update(), called on each tick, says when to close it.
 */
#include "KestCore/Desk/DropReceiptModel.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <chrono>

namespace KestCore {

// Two finished jobs, one with 3 inputs and an output, the other with 2 inputs and none, give
// savedFiles 3 of totalFiles 5, the warning sign and the second job's label as detail. No matching
// job counts as all finished, with the success sign.
ReceiptSummary ReceiptSummary::of(const std::vector<Job>& jobs, const std::set<std::string>& ids) {
    ReceiptSummary summary;
    std::vector<const Job*> rows;
    for (const Job& job : jobs)
        if (ids.count(job.id)) rows.push_back(&job);
    summary.rows = rows.size();
    const Job* firstRunning = nullptr;
    // Holds the first job without an output, which may just be running; it is read only once all
    // jobs are finished.
    const Job* firstFailed = nullptr;
    for (const Job* job : rows) {
        summary.totalFiles += job->inputs.size();
        if (job->done) ++summary.finished;
        else if (!firstRunning) firstRunning = job;
        if (job->output) {
            summary.savedFiles += job->inputs.size();
            summary.reveal = job->output;
        } else if (!firstFailed) {
            firstFailed = job;
        }
    }
    summary.allFinished = summary.finished == summary.rows;
    const auto count = [](std::size_t n) { return static_cast<std::int64_t>(n); };
    if (summary.allFinished) {
        summary.sign = firstFailed ? Sign::warning : Sign::success;
        summary.title = L10n::t("shell.receipt.saved", count(summary.savedFiles), count(summary.totalFiles));
        if (firstFailed) summary.detail = firstFailed->label;
        else if (!rows.empty() && rows.back()->output) summary.detail = rows.back()->output->filename().string();
    } else {
        summary.sign = rows.size() >= 2 ? Sign::ring : Sign::spinner;
        summary.title = L10n::t("shell.receipt.running", count(summary.totalFiles));
        // firstRunning cannot be null here: fewer finished jobs than rows means the loop met one
        // that is not done.
        if (!firstRunning->inputs.empty()) summary.detail = firstRunning->inputs.front().filename().string();
        // Running, the button waits for the end.
        summary.reveal.reset();
    }
    return summary;
}

// In an area from 0 to 1000 across, a pointer at x 900 asks for 917 but gets 1000 - 244 = 756. The
// nesting of min and max decides which edge wins, so the two lines are not interchangeable.
Rect receiptFrame(Point pointer, const Rect& area) {
    const double w = ReceiptFollow::width, h = ReceiptFollow::height;
    const double left = std::max(area.minX(), std::min(pointer.x + 17, area.maxX() - w));
    const double top = std::min(area.maxY() - h, std::max(area.minY(), pointer.y + 10));
    return Rect(left, top, w, h);
}

void ReceiptFollow::follow(const std::vector<Job>& jobs) {
    ids_.clear();
    for (const Job& job : jobs) ids_.insert(job.id);
    timeout_.reset();
}

// The deadline is set on the first tick that finds no followed job running: at 10 s it becomes
// 13.5 s, and the first tick from then on returns true. The deadline stays set after closing, so
// further ticks return true again until follow() clears it.
bool ReceiptFollow::update(const std::vector<Job>& jobs) {
    // Followed jobs gone from the desk do not hold the card open.
    for (const Job& job : jobs)
        if (!job.done && ids_.count(job.id)) return false;
    const Clock::TimePoint now = clock_->now();
    if (!timeout_) timeout_ = now + std::chrono::duration_cast<Clock::TimePoint::duration>(linger);
    if (now < *timeout_) return false;
    ids_.clear();
    return true;
}

} // namespace KestCore
