/*
 * Connects the tool windows to sheet printing and image enlarging through a record of callables.
 * standard or sheetPrinting fills the record, and environment asks its status functions once to
 * decide which actions to offer. Those actions later run renderSheets or upscaleWithESRGAN on
 * their own copy of the record. Each run works in a fresh folder under the cache root, inside one
 * of the parents that workRoots lists.
 */
#include "Kestrand/Kernel/ToolBridge.hpp"

#include "KestCore/Engines/Docs/Tools/SheetPrinting.hpp"
#include "KestCore/Kernel/Model/EngineRegistry.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Upscale/UpscaleNative.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"

namespace Kestrand::ToolBridge {

using namespace KestCore;

namespace {

// A new folder of its own; the file system's error when it cannot be made.
fs::path newFolder(const fs::path& root, const char* service) {
    // The UUID keeps two runs on the same file from writing over each other.
    auto folder = root / service / makeUUID();
    fs::create_directories(folder);
    return folder;
}

UpscaleModel upscalerModel(const EngineStatus& status) {
    UpscaleModel model{upscaleEngineID, L10n::t("tool.upscale.esrgan.name"), {}, status.available, {2, 3, 4}};
    // The engine's own reason is the command line's, in one language; the window speaks the user's.
    model.detail = status.available ? L10n::t("tool.upscale.esrgan.detail")
                                    : L10n::t("tool.upscale.esrgan.installHint", InstallGuide::enginesFolderPath());
    return model;
}

} // namespace

Services sheetPrinting(const fs::path& cacheRoot) {
    Services services;
    services.cacheRoot = cacheRoot;
    services.sheetStatus = [] { return SheetPrinting::status(); };
    services.exportPDF = [](const fs::path& input, const fs::path& output,
                            const std::vector<SheetPrintSettings>& settings, bool perSheet, const fs::path& work,
                            CancelToken& cancel) {
        return SheetPrinting::exportPDF(input, output, settings, perSheet, work, cancel);
    };
    return services;
}

Services standard(const AppKernel& kernel) {
    Services services = sheetPrinting(kernel.cacheRoot());
    // The engine as the registry has it: its work runs in the image module.
    auto engine = kernel.registry()->engine(upscaleEngineID);
    // Both engine lambdas capture the looked-up engine rather than the kernel. An engine the
    // registry does not have is reported as missing instead of being dereferenced.
    services.upscalerStatus = [engine] {
        return engine ? engine->status() : EngineStatus::missing("upscayl", "");
    };
    services.upscale = [engine](const ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel) {
        // The empty list becomes the no-result error in upscaleWithESRGAN.
        if (!engine) return std::vector<fs::path>{};
        return engine->convert(request, progress, cancel);
    };
    services.formatOf = [](const fs::path& file) { return FormatRegistry::shared().formatFor(file); };
    return services;
}

ToolEnvironment environment(const Services& services) {
    // An unset callable is tested first because calling an empty std::function throws. A record
    // from sheetPrinting has no upscalerStatus, so a default status stands in for it below.
    const bool sheets = services.sheetStatus && services.sheetStatus().available;
    const auto upscaler = services.upscalerStatus ? services.upscalerStatus() : EngineStatus{};
    ToolEnvironment environment;
    if (upscaler.available)
        environment.upscaler = [services](const fs::path& input, const UpscaleOptions& options,
                                          const ToolEnvironment::Progress& progress, CancelToken& cancel) {
            // The record is captured by value, since this action is called after the reference
            // passed to environment may be gone.
            return upscaleWithESRGAN(services, input, options, progress, cancel);
        };
    environment.upscaleModels = {UpscaleNative::model(), upscalerModel(upscaler)};
    if (sheets)
        environment.sheetRenderer = [services](const SheetPrintJob& job) { return renderSheets(services, job); };
    return environment;
}

fs::path renderSheets(const Services& services, const SheetPrintJob& job) {
    // A workbook moved away since it was opened is missing, not of the wrong kind.
    std::error_code missing;
    // With an error code the check returns false instead of throwing, so an unreadable path ends
    // in the same message as a missing one. It runs before newFolder, so a refused job leaves no
    // folder behind.
    if (!job.source || !fs::is_regular_file(*job.source, missing))
        throw WorkError(L10n::t("tool.sheetPrint.noSource"));
    const auto folder = newFolder(services.cacheRoot, sheetFolder);
    const auto output = folder / (job.source->stem().string() + ".pdf");
    CancelToken cancel;
    try {
        // The work folder lies inside the job's own folder, so the clean-up below removes it
        // together with any partial PDF.
        const auto written =
            services.exportPDF(*job.source, output, job.printSettings(), job.perSheet(), folder / ".work", cancel);
        if (written.empty()) throw WorkError(L10n::t("tool.sheetPrint.noPDF"));
        return written.front();
    } catch (...) {
        // Nobody learns this folder's name when nothing is returned.
        std::error_code ignored;
        // The error code keeps a failed removal from throwing, so the caller still receives the
        // original exception.
        fs::remove_all(folder, ignored);
        throw;
    }
}

fs::path upscaleWithESRGAN(const Services& services, const fs::path& input, const UpscaleOptions& options,
                           const ToolEnvironment::Progress& progress, CancelToken& cancel) {
    const auto folder = newFolder(services.cacheRoot, upscaleFolder);
    // A file whose format is not recognised is treated as PNG.
    const FormatID source = services.formatOf ? services.formatOf(input).value_or(FormatID("png")) : FormatID("png");
    ConvertRequest request;
    request.input = input;
    // The result is PNG whatever the source: photo.jpg becomes photo.png in the new folder.
    request.output = folder / (input.stem().string() + ".png");
    request.edge.from = source;
    request.edge.to = FormatID("png");
    request.edge.cost = 10;
    request.edge.mode = EdgeMode::upscale;
    request.original = source;
    UpscaleOptions passed{options};
    // These ids serve to pick an entry in the tool's model list, so they are cleared from the
    // copy; any other id goes on to the engine unchanged.
    if (passed.model == std::string(UpscaleNative::modelID) || passed.model == std::string(upscaleEngineID))
        passed.model.reset();
    request.options.upscale = passed;
    request.work = folder;
    // An empty progress callback is replaced by one that does nothing, so the engine can call it
    // without a check.
    const auto written = services.upscale(request, progress ? progress : ProgressAction([](double) {}), cancel);
    if (written.empty()) throw WorkError(L10n::t("tool.upscale.noResult"));
    return written.front();
}

std::vector<fs::path> workRoots(const fs::path& cacheRoot) {
    // These must stay the same folder names that newFolder is given above; a service with another
    // folder needs its entry here to be swept.
    return {cacheRoot / sheetFolder, cacheRoot / upscaleFolder};
}

} // namespace Kestrand::ToolBridge
