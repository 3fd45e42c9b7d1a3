/*
 * Turns shell events into work: a history entry run again, a watched folder's files, a finished
 * tool, a preset to edit. Each function decides what to run and hands it to the callbacks in
 * Parts, mostly as a JobRequest for submit. The callbacks library, run and submit are called
 * unchecked and must be set where a path reaches them; the others are tested first, and an unset
 * one skips its step or counts as no answer.
 */
#include "Kestrand/Shell/ShellActions.hpp"

#include "KestCore/Kernel/Jobs/RetrySettings.hpp"
#include "KestCore/Kernel/Watch/WatchRequest.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Records/ReferenceDate.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <exception>

namespace Kestrand::ShellActions {

using namespace KestCore;

namespace {

std::string describe(const std::exception& error) {
    // A UserError carries its own message for the user; other exceptions fall back to what().
    if (const auto* user = dynamic_cast<const UserError*>(&error)) return user->message();
    return error.what();
}

void fail(const Parts& parts, const std::string& source, const std::string& message) {
    if (parts.showFailure) parts.showFailure(source, message);
}

} // namespace

void retry(const HistoryEntry& entry, const Parts& parts) {
    const Files candidates(entry.inputs.begin(), entry.inputs.end());
    const Files failed = entry.failedInputs();
    // Without stored settings the preset is looked up by its id and runs as the library has it
    // now, so a deleted preset can only be reported.
    if (!entry.retrySettings) {
        const auto library = parts.library();
        if (!library.preset(entry.presetID)) {
            fail(parts, entry.title, L10n::t("shell.retry.presetGone", entry.presetName));
            return;
        }
        parts.run(entry.presetID, failed.empty() ? candidates : failed);
        return;
    }
    const RetrySettings& settings = *entry.retrySettings;
    // A batch preset gets all its inputs again, others just the failed ones if there are any: with
    // 3 inputs and 1 failure, that is 3 files against 1.
    const Files files = !settings.preset.batch && !failed.empty() ? failed : candidates;
    std::optional<std::string> pdf;
    std::optional<std::string> archive;
    if (settings.needsPDFPassword) {
        pdf = parts.askPassword ? parts.askPassword(pdfPassword) : std::nullopt;
        // No PDF password ends the retry silently. A missing archive password does not: request()
        // receives it as none and decides whether there is a request at all.
        if (!pdf || pdf->empty()) return;
    }
    if (settings.needsArchivePassword && parts.askPassword) archive = parts.askPassword(archivePassword);
    if (auto request = settings.request(files, entry.title, pdf, archive)) parts.submit(std::move(*request), {});
}

// Runs with the finished job and moves its source files to the originals, if the rule says so and
// the job produced output. A file is moved only when it is done and its signature still equals the
// one taken before submission.
void WatchCompletion::operator()(const JobSnapshot& job) const {
    if (rule.after != WatchAfter::moveToOriginals || job.outputs().empty()) return;
    for (const auto& file : job.files) {
        if (file.state != FileState::done) continue;
        // The file's id serves as its index in kept; an id out of range or a signature that could
        // not be taken leaves the file where it is.
        if (file.id < 0 || static_cast<std::size_t>(file.id) >= kept.size() || !kept[file.id]) continue;
        const auto now = SettleTracker::signature(file.input);
        if (!now || *now != *kept[file.id]) continue; // changed or gone meanwhile: not ours to move
        // Caught per file, so one failed move is reported and the remaining files still get their
        // turn.
        try {
            rule.moveToOriginals(file.input);
        } catch (const std::exception& error) {
            if (showFailure) showFailure(file.input.filename().string(), describe(error));
        }
    }
}

void runWatch(const WatchRule& rule, const Files& files, const Parts& parts) {
    std::optional<JobRequest> request;
    try {
        request = watchRequest(rule, files, parts.library());
    } catch (const std::exception& error) {
        fail(parts, rule.root().filename().string(), describe(error));
        return;
    }
    if (!request) return;
    WatchCompletion completion{rule, {}, parts.showFailure};
    completion.kept.reserve(request->files.size());
    // Filled in the order of request->files, which the completion relies on when it indexes by id,
    // and before the request is moved away below.
    for (const auto& file : request->files) completion.kept.push_back(SettleTracker::signature(file));
    parts.submit(std::move(*request), std::move(completion));
}

// Leaves out outputs whose path is also an input: inputs a and b with outputs a and c record only
// c. When none is left there is no entry.
std::optional<HistoryEntry> toolOutputsEntry(const Preset& preset, const Files& inputs, const Files& outputs) {
    std::vector<OutputRecord> fresh;
    for (const auto& output : outputs)
        if (std::find(inputs.begin(), inputs.end(), output) == inputs.end())
            fresh.push_back(OutputRecord::recording(output));
    if (fresh.empty()) return std::nullopt;
    HistoryEntry entry;
    entry.id = makeUUID();
    entry.date = ReferenceDate::now();
    entry.title = preset.name;
    entry.presetID = preset.id;
    entry.presetName = preset.name;
    for (const auto& input : inputs) entry.inputs.push_back(input.string());
    entry.outputs = std::move(fresh);
    entry.outcome = JobState::completed;
    return entry;
}

// Saved files become a history entry, except for the rename tool; chosen options become a new job.
// Other results are ignored.
void toolFinished(const Preset& preset, const Files& files, const ToolResult& result, const Parts& parts) {
    if (const auto* saved = std::get_if<ToolResults::Saved>(&result)) {
        if (preset.tool == ToolKind::rename || saved->files.empty()) return;
        if (auto entry = toolOutputsEntry(preset, files, saved->files); entry && parts.addHistory)
            parts.addHistory(std::move(*entry));
        return;
    }
    if (const auto* chosen = std::get_if<ToolResults::Options>(&result)) {
        JobRequest request;
        request.preset = preset;
        // With the kind set to convert and the tool removed, the copied preset runs as a
        // conversion with the chosen options instead of naming the tool again.
        request.preset.kind = PresetKind::convert;
        request.preset.tool.reset();
        request.preset.options = chosen->options;
        request.files = chosen->filesOf(files);
        // A preset without a target takes the format of the first file, which then applies to the
        // whole request.
        if (!request.preset.target && !request.files.empty() && parts.formatOf)
            request.preset.target = parts.formatOf(request.files.front());
        parts.submit(std::move(request), {});
    }
}

// A slice made from a preset names it in sourcePresetID, which wins over the slice's own id. False
// means the library has no such preset; true is returned even if showPreset is unset.
bool editPreset(const MenuKit::MenuSlice& slice, const Parts& parts) {
    const std::string& id = slice.sourcePresetID ? *slice.sourcePresetID : slice.id;
    const std::optional<Preset> preset = parts.library().preset(id);
    if (!preset) return false;
    if (parts.showPreset) parts.showPreset(*preset);
    return true;
}

} // namespace Kestrand::ShellActions
