#include "Kestrand/Kernel/KernelCLIBackend.hpp"

#include "Kestrand/Kernel/EngineInstaller.hpp"

#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Engines/Visual/Modules/ImageModule.hpp"
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Kernel/Library/PresetAvailability.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FileIdentity.hpp"
#include "KestCore/Platform/Files/FolderListing.hpp"
#include "KestCore/Platform/Files/FolderLock.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/SystemKit/CLI/CLIInterrupt.hpp"
#include "KestCore/SystemKit/CLI/Glob.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <set>
#include <system_error>

namespace Kestrand {

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

const char* const notConverted = "변환하지 못했어요.";

std::shared_ptr<const Library> readLibrary(const fs::path& file) { return LibraryStore::readShared(file); }

// Why the preset cannot take a file that a folder walk found, as the text of
// its skip; none when it can, or when only a missing engine stands in the way
// (the whole call then names the package to install).
std::optional<std::string> refusalFor(const Preset& preset, const FormatID& format,
                                      const AvailabilityContext& context) {
    // Two of the format: a batch that needs several files is not in question per file.
    PresetAvailability answer = availability(preset, {format, format}, context);
    if (answer.isEnabled() || answer.package) return std::nullopt;
    if (preset.kind == PresetKind::convert && !preset.batch) {
        // Already in the target format: the queue skips it with its own word.
        PresetPlan planned = plan(preset, format, context);
        if (const auto* route = std::get_if<std::optional<ConversionRoute>>(&planned); route && !*route)
            return std::nullopt;
    }
    return L10n::t("cli.skip.cannotTake", preset.name);
}

// An archive made of a folder holds the folder itself, with its tree,
// hidden files and empty folders, as the archive engine packs it; a walk
// would hand over loose files that no archive target takes one by one. The
// include filter picks files, so with one the folder is walked as before.
// Whether the preset may pack folders, told from the preset alone; the
// engines are asked only then.
bool mayPackFolders(const Preset& preset, const CLIConvertOptions& options) {
    if (!options.recursive || !options.include.empty()) return false;
    if (preset.batch) return *preset.batch == BatchKind::archive;
    return preset.kind == PresetKind::convert && preset.target &&
           FormatRegistry::shared().familyOf(*preset.target) == FormatFamily::archive;
}

bool packsFolders(const Preset& preset, const AvailabilityContext& context) {
    if (preset.batch) return true;
    PresetPlan planned = plan(preset, FormatID::folder, context);
    const auto* route = std::get_if<std::optional<ConversionRoute>>(&planned);
    return route && *route;
}

// Whether `inner` is `folder` or lies below it, however either is spelled.
bool within(const fs::path& inner, const fs::path& folder) {
    const auto id = FileIdentity::of(folder);
    if (!id) return false;
    std::error_code error;
    fs::path at = fs::weakly_canonical(inner, error);
    if (error) at = inner.lexically_normal();
    for (;; at = at.parent_path()) {
        if (FileIdentity::of(at) == id) return true;
        if (!at.has_relative_path()) return false;
    }
}

// Locked while the job runs, so the start-up sweep of another Kestrand
// leaves it; removed on every way out, once the job is over.
struct ProcessFolder {
    fs::path path;
    FolderLock lock;
    explicit ProcessFolder(fs::path at) : path(std::move(at)), lock(FolderLock::create(path)) {}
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

// Pictures in and a picture out: the route runs through the image module,
// but for WebP, whose encoder reads plain files itself without the module,
// and for a picture already in the target format, which is skipped.
// The first files are enough to tell; the rest are looked at later anyway.
static bool needsImageModule(const Preset& preset, const KernelCLIBackend::Expansion& expansion) {
    const FormatRegistry& formats = FormatRegistry::shared();
    if (!preset.target || !formats.isRasterImage(*preset.target) || *preset.target == FormatID("webp")) return false;
    constexpr std::size_t looked = 4;
    for (std::size_t i = 0; i < expansion.files.size() && i < looked; ++i)
        if (auto format = formats.formatFor(expansion.files[i].path);
            format && formats.isRasterImage(*format) && *format != *preset.target)
            return true;
    return false;
}

KernelCLIBackend::Expansion KernelCLIBackend::expand(const std::vector<fs::path>& inputs,
                                                     const CLIConvertOptions& options, bool wholeFolders) {
    Expansion expansion;
    for (const auto& input : inputs) {
        std::error_code error;
        auto status = fs::status(input, error);
        if (error || !fs::exists(status)) throw CLIBackendError::other(L10n::t("cli.err.missingFile", input.string()));
        if (!fs::is_directory(status)) {
            expansion.files.push_back({input, false});
            continue;
        }
        if (!options.recursive) throw CLIBackendError::other(L10n::t("cli.err.recursiveFolder", input.string()));
        if (wholeFolders) {
            expansion.files.push_back({input, false});
            continue;
        }
        // Hidden files and folders are left out, links neither followed nor
        // taken; package folders are entered.
        auto found = listFiles(input, true, {}, {}, [&](const fs::path& folder, int code) {
            expansion.unreadable.emplace_back(folder, code);
        });
        std::vector<fs::path> paths;
        for (auto& file : found) paths.push_back(std::move(file.url));
        std::stable_sort(paths.begin(), paths.end(),
                         [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
        for (auto& path : paths) expansion.files.push_back({std::move(path), true});
    }
    if (!options.include.empty()) {
        std::erase_if(expansion.files, [&](const Expansion::File& file) {
            std::string name = file.path.filename().string();
            return std::none_of(options.include.begin(), options.include.end(),
                                [&](const std::string& pattern) { return Glob::match(pattern, name); });
        });
    }
    return expansion;
}

void KernelCLIBackend::Reported::emit(const FileSnapshot& file, const CLIProgressHandler& progress) {
    std::lock_guard guard(lock_);
    auto send = [&](CLIProgressEvent event) {
        if (progress) progress(event);
    };
    const auto index = static_cast<std::size_t>(std::max(file.id, 0));
    if (index >= seen_.size()) seen_.resize(index + 1);
    Seen& seen = seen_[index];
    if (file.state != FileState::pending && !seen.started) {
        seen.started = true;
        send({CLIProgressEvent::Started{file.input}});
    }
    if (file.state == FileState::running) {
        double threshold = seen.progress ? *seen.progress + 0.05 : -0.95;
        if (threshold <= file.progress) {
            seen.progress = file.progress;
            send({CLIProgressEvent::Progress{file.input, file.progress}});
        }
    }
    if (isFinished(file.state) && !seen.finished) {
        seen.finished = true;
        switch (file.state) {
        case FileState::skipped: send({CLIProgressEvent::Skipped{file.input, file.message.value_or("건너뜀")}}); break;
        case FileState::done: send({CLIProgressEvent::Finished{file.input, file.outputs, file.message}}); break;
        default: send({CLIProgressEvent::Failed{file.input, file.message.value_or(notConverted)}}); break;
        }
    }
}

namespace {

struct Resolved {
    std::shared_ptr<const Library> library = std::make_shared<const Library>();
    Preset preset;
};

// The preset a target names, with the command-line options laid over it.
// Only a preset target reads the library: a format target is a convert
// preset of its own, which never looks at the other presets.
Resolved resolve(const CLITarget& target, const CLIConvertOptions& options, const fs::path& libraryFile) {
    Resolved resolved;
    if (target.kind == CLITarget::Kind::preset) {
        LibraryStore::PresetRead read = LibraryStore::readPreset(libraryFile, target.value);
        if (!read.preset) throw CLIBackendError::unknownTarget(target.value);
        // Groups are refused below: without a stored library the checks need no other preset.
        if (read.library) resolved.library = std::move(read.library);
        resolved.preset = std::move(*read.preset);
    } else {
        FormatID format = FormatRegistry::shared().normalize(target.value);
        if (!FormatRegistry::shared().isKnown(format)) throw CLIBackendError::unknownTarget(target.value);
        resolved.preset = KernelCLIBackend::formatPreset(format);
    }
    const Preset& preset = resolved.preset;
    if (preset.kind == PresetKind::group || preset.kind == PresetKind::tool)
        throw CLIBackendError::other("'" + preset.name + "'은(는) 창을 여는 도구라 터미널에서 실행할 수 없어요.");
    KernelCLIBackend::apply(options, resolved.preset);
    return resolved;
}

// Opening the image module takes longer than checking the engines and
// planning the job, so a run with pictures starts it beside them.
// A failure to open is reported where the module is used.
std::future<void> openImageModuleBeside(const Preset& preset, const KernelCLIBackend::Expansion& expansion) {
    std::future<void> opening;
    if (needsImageModule(preset, expansion)) {
        try {
            opening = std::async(std::launch::async, [] {
                try {
                    ImageModule::prepare();
                } catch (const std::exception&) {}
            });
        } catch (const std::system_error&) {} // no thread to spare: the module opens when first used
    }
    return opening;
}

struct Checked {
    std::vector<fs::path> inputs;
    // Items that never reach the job; they still count among the results.
    std::vector<CLIFileResult> leftOut;
};

// The files the job takes, and those it never sees with why. Throws when
// nothing is left to convert and nothing said why, or when the preset cannot
// run on what is left.
Checked check(const Preset& preset, const KernelCLIBackend::Expansion& expansion, const CLIConvertOptions& options,
              bool wholeFolders, const AvailabilityContext& context, const CLIProgressHandler& progress) {
    auto report = [&](CLIProgressEvent event) {
        if (progress) progress(event);
    };
    Checked checked;
    std::vector<CLIFileResult>& leftOut = checked.leftOut;
    for (const auto& [folder, code] : expansion.unreadable) {
        std::string message = L10n::t("cli.err.unreadableFolder", std::string(std::strerror(code)));
        report({CLIProgressEvent::Failed{folder, message}});
        leftOut.push_back({folder, {}, message});
    }
    // The answer depends on the format only: a batch of one kind plans once.
    std::map<FormatID, std::optional<std::string>> refusals;
    for (const auto& file : expansion.files) {
        // Its archive would land in the folder it is made of, and the next
        // one would hold the last.
        if (wholeFolders && options.output && fs::is_directory(file.path) && within(*options.output, file.path)) {
            std::string message = L10n::t("cli.err.outputInPacked", file.path.string());
            report({CLIProgressEvent::Failed{file.path, message}});
            leftOut.push_back({file.path, {}, std::move(message)});
            continue;
        }
        std::optional<std::string> refusal;
        if (file.found)
            if (auto format = FormatRegistry::shared().formatFor(file.path)) {
                auto known = refusals.find(*format);
                if (known == refusals.end())
                    known = refusals.emplace(*format, refusalFor(preset, *format, context)).first;
                refusal = known->second;
            }
        if (!refusal) {
            checked.inputs.push_back(file.path);
            continue;
        }
        report({CLIProgressEvent::Skipped{file.path, *refusal}});
        leftOut.push_back({file.path, {}, std::nullopt});
    }
    if (checked.inputs.empty()) {
        // What was refused on the way has said why already.
        if (std::any_of(leftOut.begin(), leftOut.end(), [](const CLIFileResult& r) { return r.error.has_value(); }))
            return checked;
        throw CLIBackendError::other("변환할 파일이 없어요.");
    }

    std::vector<FormatID> formats;
    for (const auto& input : checked.inputs)
        if (auto format = FormatRegistry::shared().formatFor(input)) formats.push_back(*format);
    // Inputs of formats no engine knows are not a missing file: the answer
    // for an empty format list would say there is none.
    PresetAvailability available =
        formats.empty() ? PresetAvailability::notForThese() : availability(preset, formats, context);
    if (!available.isEnabled()) {
        if (available.package) throw CLIBackendError::engineMissing(*available.package);
        throw CLIBackendError::other(available.reasonText);
    }
    return checked;
}

// Runs the job on the engines it was just checked against and waits for its
// end; an interrupt cancels it, and the call still waits for the queue to
// end it.
JobSnapshot run(const std::shared_ptr<const EngineRegistry>& registry, const Preset& preset,
                const std::vector<fs::path>& inputs, const std::vector<fs::path>& named,
                const CLIConvertOptions& options, AvailabilityContext& context, const CLIProgressHandler& progress,
                const CancelTokenRef& cancel) {
    if (cancel) cancel->check();
    ProcessFolder folder(CLIInterrupt::processFolder());
    JobQueue::Configuration configuration(folder.path, OutputLocation::same(), activeProcessorCount());
    // This thread only waits for the job's end: it keeps the watch too. The
    // folder is this run's own, made just now after the start's sweep
    // removed what killed runs left, so there is nothing in it to sweep.
    JobQueue::Environment environment;
    environment.waiterWatches = true;
    environment.sweepAtStart = false;
    auto queue = JobQueue::create(registry, FormatRegistry::shared(), configuration, environment);
    auto reported = std::make_shared<KernelCLIBackend::Reported>();
    // Only the files a publication changed: walking the whole job each time
    // would grow with the square of the batch.
    queue->setOnChange([reported, progress](const JobSnapshot& snapshot, const std::vector<std::size_t>* changed) {
        if (!changed) {
            for (const auto& file : snapshot.files) reported->emit(file, progress);
            return;
        }
        for (auto index : *changed) reported->emit(snapshot.files[index], progress);
    });

    JobRequest request;
    request.preset = preset;
    request.files = inputs;
    request.title = "CLI";
    // A folder converted with its tree keeps the tree below that folder.
    if (options.recursive && named.size() == 1 && fs::is_directory(named.front()) && inputs.front() != named.front())
        request.root = named.front();
    auto engines = std::make_shared<const JobQueue::Engines>(
        JobQueue::Engines{std::move(context.planner), std::move(context.snapshot)});
    JobID id = queue->submit(request, std::move(engines));

    CancelToken::Handle handle = 0;
    if (cancel)
        handle = cancel->onCancel([weak = std::weak_ptr<JobQueue>(queue), id] {
            if (auto alive = weak.lock()) alive->cancel(id);
        });
    std::optional<JobSnapshot> snapshot = queue->waitForEnd(id);
    if (cancel) cancel->forget(handle);
    if (!snapshot) throw CLIBackendError::other("작업이 끝나지 않았어요.");
    for (const auto& file : snapshot->files) reported->emit(file, progress);
    return std::move(*snapshot);
}

// One result per file of the job (one for the whole batch of a batch
// preset), after those left out on the way.
std::vector<CLIFileResult> collect(const Preset& preset, const std::vector<fs::path>& inputs,
                                   const JobSnapshot& snapshot, std::vector<CLIFileResult> leftOut) {
    std::vector<CLIFileResult> results = std::move(leftOut);
    if (!preset.batch) {
        for (const auto& file : snapshot.files) {
            CLIFileResult result{file.input, file.outputs, std::nullopt};
            if (file.state != FileState::done && file.state != FileState::skipped)
                result.error = file.message.value_or(notConverted);
            results.push_back(std::move(result));
        }
    } else {
        CLIFileResult result{inputs.front(), snapshot.outputs(), std::nullopt};
        if (snapshot.state != JobState::completed) {
            std::optional<std::string> message = snapshot.message;
            if (!message) {
                auto failures = snapshot.failures();
                if (!failures.empty()) message = failures.front().message;
            }
            result.error = message.value_or(notConverted);
        }
        results.push_back(std::move(result));
    }
    return results;
}

} // namespace

std::vector<CLIFileResult> KernelCLIBackend::convert(const std::vector<fs::path>& files, const CLITarget& target,
                                                     const CLIConvertOptions& options,
                                                     const CLIProgressHandler& progress,
                                                     const CancelTokenRef& cancel) const {
    Resolved resolved = resolve(target, options, libraryFile_);
    const Preset& preset = resolved.preset;
    // Checking the engines waits here only for an archive target; otherwise
    // it runs beside the opening of the image module.
    std::optional<AvailabilityContext> context;
    bool wholeFolders = false;
    if (mayPackFolders(preset, options)) {
        context.emplace(*registry_, resolved.library->presets);
        wholeFolders = packsFolders(preset, *context);
    }
    Expansion expansion = expand(files, options, wholeFolders);
    std::future<void> opening = openImageModuleBeside(preset, expansion);
    if (!context) context.emplace(*registry_, resolved.library->presets);
    Checked checked = check(preset, expansion, options, wholeFolders, *context, progress);
    if (checked.inputs.empty()) return std::move(checked.leftOut);
    JobSnapshot snapshot = run(registry_, preset, checked.inputs, files, options, *context, progress, cancel);
    std::vector<CLIFileResult> results = collect(preset, checked.inputs, snapshot, std::move(checked.leftOut));
    if (cancel && cancel->isCancelled()) throw CancelledError();
    return results;
}

std::vector<CLIFormatInfo> KernelCLIBackend::formats() const {
    EngineSnapshot snapshot = registry_->listing();
    const auto [readable, writable] = registry_->planner().ends(snapshot.lookup());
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
    const std::shared_ptr<const Library> library = readLibrary(libraryFile_);
    for (const auto& preset : library->presets) {
        if (preset.kind != PresetKind::convert) continue;
        std::string target;
        if (preset.target) target = preset.target->raw;
        else if (preset.batch) target = std::string(BatchKinds::raw(*preset.batch));
        list.push_back({preset.id, preset.name, target});
    }
    return list;
}

std::vector<CLIEngineInfo> KernelCLIBackend::engines() const {
    // The listing shows conversion engines only: batch engines are not asked.
    EngineSnapshot snapshot = registry_->listing();
    std::string arch = EngineInstaller::machine();
    std::vector<CLIEngineInfo> list;
    for (const auto& engine : registry_->all()) {
        const EngineStatus* known = snapshot.status(engine->id());
        EngineStatus status = known ? *known : engine->listedStatus();
        bool installable = status.package && EngineInstaller::installerName(*status.package, arch).has_value();
        std::optional<std::string> hint;
        if (!status.available) hint = status.reason;
        list.push_back({engine->id(), engine->name(), status.available, std::nullopt, installable, hint});
    }
    return list;
}

void KernelCLIBackend::install(const std::string& package, const CLIInstallProgressHandler& progress) const {
    EngineInstaller::install(package, progress);
}

} // namespace Kestrand
