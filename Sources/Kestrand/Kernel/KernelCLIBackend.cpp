#include "Kestrand/Kernel/KernelCLIBackend.hpp"

#include "Kestrand/Kernel/EngineInstaller.hpp"

#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Kernel/Library/PresetAvailability.hpp"
#include "KestCore/Platform/FileIO.hpp"
#include "KestCore/Platform/FolderWalk.hpp"
#include "KestCore/Platform/Threads.hpp"
#include "KestCore/Platform/Unicode.hpp"
#include "KestCore/SystemKit/CLI/CLIInterrupt.hpp"
#include "KestCore/SystemKit/CLI/Glob.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>

namespace Kestrand {

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

const char* const notConverted = "변환하지 못했어요.";

Library readLibrary(const fs::path& file) { return LibraryStore(file).library(); }

// Removes the per-process folder on every way out, once the job is over.
struct ProcessFolder {
    fs::path path;
    ~ProcessFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

KernelCLIBackend::KernelCLIBackend(std::shared_ptr<const EngineRegistry> registry, fs::path libraryFile)
    : registry_(std::move(registry)), libraryFile_(std::move(libraryFile)) {}

std::shared_ptr<const KernelCLIBackend> KernelCLIBackend::standard() {
    return std::make_shared<KernelCLIBackend>(EngineCatalog::standard(), LibraryStore::defaultFile());
}

Preset KernelCLIBackend::formatPreset(const FormatID& format) {
    Preset p;
    p.id = "cli-" + format.raw;
    p.name = Unicode::uppercase(format.raw);
    p.shortName = p.name;
    p.icon = "arrow.triangle.2.circlepath";
    p.target = format;
    return p;
}

void KernelCLIBackend::apply(const CLIConvertOptions& options, Preset& preset) {
    if (options.quality) {
        ImageOptions image = preset.options.image.value_or(ImageOptions{});
        image.quality = *options.quality;
        preset.options.image = image;
        MediaOptions media = preset.options.media.value_or(MediaOptions{});
        media.quality = *options.quality;
        preset.options.media = media;
    }
    if (options.output) preset.output.location = OutputLocation::custom(options.output->string(), options.recursive);
    switch (options.conflict) {
    case CLIConflictPolicy::rename: preset.output.conflict = ConflictPolicy::rename; break;
    case CLIConflictPolicy::overwrite: preset.output.conflict = ConflictPolicy::overwrite; break;
    case CLIConflictPolicy::skip: preset.output.conflict = ConflictPolicy::skip; break;
    }
    if (options.keepDates) preset.output.keepDates = true;
}

std::vector<fs::path> KernelCLIBackend::expand(const std::vector<fs::path>& inputs, const CLIConvertOptions& options) {
    std::vector<fs::path> files;
    for (const auto& input : inputs) {
        std::error_code error;
        auto status = fs::status(input, error);
        if (error || !fs::exists(status))
            throw CLIBackendError::other(L10n::t("cli.err.missingFile", input.string()));
        if (!fs::is_directory(status)) {
            files.push_back(input);
            continue;
        }
        if (!options.recursive) throw CLIBackendError::other(L10n::t("cli.err.recursiveFolder", input.string()));
        std::vector<fs::path> found;
        FolderWalkOptions walk;
        walk.skipHidden = true;
        walk.failOnError = true;
        // Links are neither followed nor taken: only regular files count.
        walkFolder(input, walk, [&](const FolderEntry& entry) {
            if (entry.kind == FolderEntry::Kind::file) found.push_back(entry.path);
        });
        std::stable_sort(found.begin(), found.end(),
                         [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
        files.insert(files.end(), found.begin(), found.end());
    }
    if (!options.include.empty()) {
        std::erase_if(files, [&](const fs::path& file) {
            std::string name = file.filename().string();
            return std::none_of(options.include.begin(), options.include.end(),
                                [&](const std::string& pattern) { return Glob::match(pattern, name); });
        });
    }
    return files;
}

void KernelCLIBackend::Reported::emit(const FileSnapshot& file, const CLIProgressHandler& progress) {
    std::lock_guard guard(lock_);
    auto send = [&](CLIProgressEvent event) {
        if (progress) progress(event);
    };
    if (file.state != FileState::pending && started_.insert(file.id).second)
        send({CLIProgressEvent::Started{file.input}});
    if (file.state == FileState::running) {
        auto last = last_.find(file.id);
        double threshold = last == last_.end() ? -0.95 : last->second + 0.05;
        if (threshold <= file.progress) {
            last_[file.id] = file.progress;
            send({CLIProgressEvent::Progress{file.input, file.progress}});
        }
    }
    if (isFinished(file.state) && finished_.insert(file.id).second) {
        switch (file.state) {
        case FileState::skipped: send({CLIProgressEvent::Skipped{file.input, file.message.value_or("건너뜀")}}); break;
        case FileState::done: send({CLIProgressEvent::Finished{file.input, file.outputs}}); break;
        default: send({CLIProgressEvent::Failed{file.input, file.message.value_or(notConverted)}}); break;
        }
    }
}

std::vector<CLIFileResult> KernelCLIBackend::convert(const std::vector<fs::path>& files, const CLITarget& target,
                                                     const CLIConvertOptions& options, const CLIProgressHandler& progress,
                                                     const CancelTokenRef& cancel) const {
    Library library = readLibrary(libraryFile_);
    Preset preset;
    if (target.kind == CLITarget::Kind::preset) {
        auto found = library.preset(target.value);
        if (!found) throw CLIBackendError::unknownTarget(target.value);
        preset = *found;
    } else {
        FormatID format = FormatRegistry::shared().normalize(target.value);
        if (!FormatRegistry::shared().isKnown(format)) throw CLIBackendError::unknownTarget(target.value);
        preset = formatPreset(format);
    }
    if (preset.kind == PresetKind::group || preset.kind == PresetKind::tool)
        throw CLIBackendError::other("'" + preset.name + "'은(는) 창을 여는 도구라 터미널에서 실행할 수 없어요.");
    apply(options, preset);

    std::vector<fs::path> inputs = expand(files, options);
    if (inputs.empty()) throw CLIBackendError::other("변환할 파일이 없어요.");

    AvailabilityContext context(*registry_, library.presets);
    std::vector<FormatID> formats;
    for (const auto& input : inputs)
        if (auto format = FormatRegistry::shared().formatFor(input)) formats.push_back(*format);
    PresetAvailability available = availability(preset, formats, context);
    if (!available.isEnabled()) {
        if (available.package) throw CLIBackendError::engineMissing(*available.package);
        throw CLIBackendError::other(available.reasonText);
    }

    if (cancel) cancel->check();
    ProcessFolder folder{CLIInterrupt::processFolder()};
    JobQueue::Configuration configuration(folder.path, OutputLocation::same(), activeProcessorCount());
    auto queue = JobQueue::create(registry_, FormatRegistry::shared(), configuration);
    auto reported = std::make_shared<Reported>();
    queue->setOnUpdate([reported, progress](const JobSnapshot& snapshot) {
        for (const auto& file : snapshot.files) reported->emit(file, progress);
    });

    JobRequest request;
    request.preset = preset;
    request.files = inputs;
    request.title = "CLI";
    // A folder converted with its tree keeps the tree below that folder.
    if (options.recursive && files.size() == 1 && fs::is_directory(files.front())) request.root = files.front();
    JobID id = queue->submit(request);

    // An interrupt cancels the job; the call still waits for the queue to end it.
    CancelToken::Handle handle = 0;
    if (cancel) handle = cancel->onCancel([weak = std::weak_ptr<JobQueue>(queue), id] {
        if (auto alive = weak.lock()) alive->cancel(id);
    });
    std::optional<JobSnapshot> snapshot = queue->waitForEnd(id);
    if (cancel) cancel->forget(handle);
    if (!snapshot) throw CLIBackendError::other("작업이 끝나지 않았어요.");
    for (const auto& file : snapshot->files) reported->emit(file, progress);

    std::vector<CLIFileResult> results;
    if (!preset.batch) {
        for (const auto& file : snapshot->files) {
            CLIFileResult result{file.input, file.outputs, std::nullopt};
            if (file.state != FileState::done && file.state != FileState::skipped)
                result.error = file.message.value_or(notConverted);
            results.push_back(std::move(result));
        }
    } else {
        CLIFileResult result{inputs.front(), snapshot->outputs(), std::nullopt};
        if (snapshot->state != JobState::completed) {
            std::optional<std::string> message = snapshot->message;
            if (!message) {
                auto failures = snapshot->failures();
                if (!failures.empty()) message = failures.front().message;
            }
            result.error = message.value_or(notConverted);
        }
        results.push_back(std::move(result));
    }
    if (cancel && cancel->isCancelled()) throw CancelledError();
    return results;
}

std::vector<CLIFormatInfo> KernelCLIBackend::formats() const {
    EngineSnapshot snapshot = registry_->snapshot();
    std::set<FormatID> readable, writable;
    for (const auto& engine : registry_->all()) {
        if (!snapshot.isAvailable(engine->id())) continue;
        for (const auto& edge : engine->edges()) {
            readable.insert(edge.from);
            writable.insert(edge.to);
        }
    }
    std::vector<CLIFormatInfo> list;
    for (const auto& format : FormatRegistry::shared().formats())
        list.push_back({format.id.raw, std::string(FormatFamilies::raw(format.family)), readable.count(format.id) > 0,
                        writable.count(format.id) > 0});
    std::stable_sort(list.begin(), list.end(), [](const CLIFormatInfo& a, const CLIFormatInfo& b) {
        return a.family != b.family ? a.family < b.family : a.id < b.id;
    });
    return list;
}

std::vector<CLIPresetInfo> KernelCLIBackend::presets() const {
    std::vector<CLIPresetInfo> list;
    for (const auto& preset : readLibrary(libraryFile_).presets) {
        if (preset.kind != PresetKind::convert) continue;
        std::string target;
        if (preset.target) target = preset.target->raw;
        else if (preset.batch) target = std::string(BatchKinds::raw(*preset.batch));
        list.push_back({preset.id, preset.name, target});
    }
    return list;
}

std::vector<CLIEngineInfo> KernelCLIBackend::engines() const {
    EngineSnapshot snapshot = registry_->snapshot();
    std::string arch = EngineInstaller::machine();
    std::vector<CLIEngineInfo> list;
    for (const auto& engine : registry_->all()) {
        auto known = snapshot.conversion.find(engine->id());
        EngineStatus status = known != snapshot.conversion.end() ? known->second : engine->status();
        bool installable = status.package && EngineInstaller::installerName(*status.package, arch).has_value();
        list.push_back({engine->id(), engine->name(), status.available, std::nullopt, installable});
    }
    return list;
}

void KernelCLIBackend::install(const std::string& package, const CLIInstallProgressHandler& progress) const {
    EngineInstaller::install(package, progress);
}

} // namespace Kestrand
