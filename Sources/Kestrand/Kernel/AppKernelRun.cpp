/*
 * Carries a chosen preset from the click to a submitted job. Groups end at once, tools go to
 * openTool, and folder copies ask for their folder. Conversions first go through their question
 * windows one at a time, then runPrepared submits them or asks for a folder. While an answer is
 * outstanding, the run's state lives in the reply callbacks, not in the kernel, which they hold
 * only weakly.
 */
#include "Kestrand/Kernel/AppKernel.hpp"

namespace Kestrand {

using namespace KestCore;
using Files = std::vector<std::filesystem::path>;

// One run waiting for its answers. It owns its copies, so several runs may
// wait at once, and it holds the kernel weakly: an answer that comes after the
// kernel is gone does nothing.
struct AppKernel::Pending {
    std::weak_ptr<AppKernel> kernel;
    // A copy: answers overwrite its options for this run, while the library's preset stays as it
    // was.
    Preset preset;
    Files files;
    std::optional<std::filesystem::path> root;
    Completion completion;
    std::vector<ToolWindowKind> asks;
    // Index into asks of the question now open; ask() needs it to be below asks.size().
    std::size_t next = 0;
};

std::vector<ToolWindowKind> AppKernel::asks(const Preset& preset, const Files& files) {
    std::vector<ToolWindowKind> out;
    // A single file has no order to ask about. Three files with a mergePDF preset that has
    // askPages set give mergeOrder, then askPages; one file gives askPages alone.
    if (preset.batch && files.size() >= 2) {
        switch (*preset.batch) {
        case BatchKind::mergePDF:
        case BatchKind::mergeImages:
        case BatchKind::multipageTIFF:
        case BatchKind::joinMedia: out.push_back(ToolWindowKind::mergeOrder); break;
        case BatchKind::archive:
        case BatchKind::copyToFolder: break;
        }
    }
    if (preset.options.pdf && preset.options.pdf->askPages) out.push_back(ToolWindowKind::askPages);
    if (preset.askCompression) out.push_back(ToolWindowKind::askCompression);
    return out;
}

std::optional<JobID> AppKernel::run(const std::string& presetID, const Files& files,
                                    const std::optional<std::filesystem::path>& root, Completion completion) {
    const std::optional<Preset> found = library_->library().preset(presetID);
    if (!found || files.empty()) return std::nullopt;
    const Preset& preset = *found;
    switch (preset.kind) {
    case PresetKind::group: return std::nullopt;
    case PresetKind::tool:
        if (openTool) openTool(preset, files);
        return std::nullopt;
    case PresetKind::copyToFolder: askFolderThenSubmit(preset, files, root, std::move(completion)); return std::nullopt;
    case PresetKind::convert: break;
    }
    std::vector<ToolWindowKind> questions = asks(preset, files);
    // With no question window installed, the conversion runs on the preset's options as they
    // stand.
    if (questions.empty() || !askTool) return runPrepared(preset, files, root, std::move(completion));
    auto pending = std::make_shared<Pending>();
    pending->kernel = weak_from_this();
    pending->preset = preset;
    pending->files = files;
    pending->root = root;
    pending->completion = std::move(completion);
    pending->asks = std::move(questions);
    ask(std::move(pending));
    // Also the result when the opener answered during ask() and the job is already queued; the
    // caller then learns of it through completion.
    return std::nullopt;
}

void AppKernel::ask(std::shared_ptr<Pending> pending) {
    std::shared_ptr<AppKernel> kernel = pending->kernel.lock();
    // Looked up again for each question, so a kernel or opener that went away between two
    // questions ends the run here without a job.
    if (!kernel || !kernel->askTool) return;
    const ToolWindowKind kind = pending->asks[pending->next];
    // Copies: the opener may keep them while the reply is outstanding.
    const Files files = pending->files;
    const PresetOptions options = pending->preset.options;
    const std::string id = pending->preset.id;
    // The opener may answer at once; the kernel is not held meanwhile.
    const auto askTool = kernel->askTool;
    kernel.reset();
    // Shared because copying a std::function copies its captures: with a plain bool, each copy of
    // the reply would accept an answer of its own.
    auto replied = std::make_shared<bool>(false);
    askTool(kind, files, options, id, [pending, replied](const ToolResult& result) {
        // One answer per question, whatever the window does after it.
        if (*replied) return;
        *replied = true;
        // Leaves before next moves on, so no further question opens and completion is not called.
        if (std::holds_alternative<ToolResults::Cancelled>(result)) return;
        // Answers are written back into pending, so the next question and the job both see the new
        // options and files. Any other kind of result changes nothing and moves on.
        if (const auto* answered = std::get_if<ToolResults::Options>(&result)) {
            pending->preset.options = answered->options;
            pending->files = answered->filesOf(pending->files);
        } else if (const auto* ordered = std::get_if<ToolResults::Ordered>(&result)) {
            pending->files = ordered->files;
            pending->preset.options = ordered->options;
        }
        std::shared_ptr<AppKernel> kernel = pending->kernel.lock();
        if (!kernel) return;
        // With two questions, the first answer makes next 1 and asks again; the second makes it 2
        // and falls through to the conversion.
        if (++pending->next < pending->asks.size()) {
            ask(pending);
            return;
        }
        // Moving completion out is fine here: this is the last question, and its reply gets past
        // the flag only once.
        kernel->runPrepared(pending->preset, pending->files, pending->root, std::move(pending->completion));
    });
}

std::optional<JobID> AppKernel::runPrepared(const Preset& preset, const Files& files,
                                            const std::optional<std::filesystem::path>& root, Completion completion) {
    if (preset.kind != PresetKind::convert) return std::nullopt;
    // The folder question comes after the option questions, so cancelling one of those opens no
    // folder window.
    if (preset.output.location.kind == OutputLocation::Kind::askEveryTime) {
        askFolderThenSubmit(preset, files, root, std::move(completion));
        return std::nullopt;
    }
    JobRequest request;
    request.preset = preset;
    request.files = files;
    request.root = root;
    return submit(std::move(request), std::move(completion));
}

void AppKernel::askFolderThenSubmit(const Preset& preset, const Files& files,
                                    const std::optional<std::filesystem::path>& root, Completion completion) {
    // Unlike a missing askTool, a missing askFolder ends the run: there is no folder to fall back
    // on.
    if (!askFolder) return;
    JobRequest request;
    request.preset = preset;
    request.files = files;
    request.root = root;
    auto replied = std::make_shared<bool>(false);
    // The callback owns the request, since the caller's references may be gone by the time the
    // answer comes. It is mutable so that the folder can be filled in and the request moved on.
    askFolder(preset, [weak = weak_from_this(), request = std::move(request), completion = std::move(completion),
                       replied](const std::optional<std::filesystem::path>& folder) mutable {
        if (*replied) return;
        *replied = true;
        std::shared_ptr<AppKernel> kernel = weak.lock();
        // An empty answer is a cancel: no job, and completion is not called.
        if (!folder || !kernel) return;
        request.askedFolder = *folder;
        // Straight to submit: going back through runPrepared would ask an askEveryTime preset for
        // its folder again.
        kernel->submit(std::move(request), std::move(completion));
    });
}

} // namespace Kestrand
