/*
 * Describes the two upscaling engines: which formats they take and give, whether the Real-ESRGAN
 * program and its models are in place, the command line for it, and the size limit of the Lanczos
 * engine. Both build their edges with the same helper and differ only in cost, 15 against 30. For
 * Real-ESRGAN the program is looked up first, since the search for the models starts from its
 * path, and the models folder then goes into the arguments.
 */
#include "KestCore/Engines/Visual/Raster/UpscaleEngine.hpp"

#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Kernel/Options/EngineOptions.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <system_error>

namespace KestCore {

const std::vector<FormatID>& UpscaleKit::sources() {
    static const std::vector<FormatID> list = [] {
        std::vector<FormatID> out;
        for (const char* ext : {"jpg", "png", "webp", "bmp", "tiff", "heic", "gif", "avif", "jp2", "tga"})
            if (VisualKit::canRead(ext)) out.emplace_back(ext);
        return out;
    }();
    return list;
}

std::vector<ConversionEdge> UpscaleKit::edges(int cost) {
    std::vector<ConversionEdge> out;
    for (const FormatID& from : sources()) {
        std::vector<FormatID> targets{FormatID("png"), FormatID("jpg")};
        // PNG and JPG are already targets, so adding them again would give duplicate edges; GIF is
        // a source only. TIFF, which the type table marks as writable, gets three edges, while
        // WebP, readable but not writable there, gets two.
        if (from.raw != "png" && from.raw != "jpg" && from.raw != "gif" && VisualKit::canWrite(from.raw))
            targets.push_back(from);
        for (const FormatID& to : targets) {
            ConversionEdge edge;
            edge.from = from;
            edge.to = to;
            edge.cost = cost;
            edge.mode = EdgeMode::upscale;
            edge.directOnly = true;
            out.push_back(std::move(edge));
        }
    }
    return out;
}

// ---- Real-ESRGAN

const std::vector<ConversionEdge>& RealESRGANEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = UpscaleKit::edges(15);
    return edges;
}

std::optional<fs::path> RealESRGANEngine::program() {
    return VisualKit::tool({"upscayl-bin", "realesrgan-ncnn-vulkan"});
}

std::optional<fs::path> RealESRGANEngine::modelsFolder(const fs::path& tool) {
    std::error_code error;
    // Links are resolved first, so that a program reached through a link is searched beside its
    // real location. If that fails, the path is used as given.
    fs::path resolved = fs::canonical(tool, error);
    if (error) resolved = tool;
    const fs::path folder = resolved.parent_path();
    const fs::path engines = Paths::enginesFolder();
    // The first match wins, so models beside the program, or one level up, go before those in the
    // engines folder.
    for (const fs::path& candidate :
         {folder / "models", folder.parent_path() / "models", engines / "upscayl" / "models", engines / "models"}) {
        std::error_code missing;
        // The status is that of the entry itself, without following a link.
        if (fs::symlink_status(candidate, missing).type() != fs::file_type::not_found && !missing) return candidate;
    }
    return std::nullopt;
}

EngineStatus RealESRGANEngine::engineStatus() {
    const std::optional<fs::path> found = program();
    if (!found) return EngineStatus::missing(package, missingText);
    if (!modelsFolder(*found)) return EngineStatus::missing(package, noModelsText);
    return EngineStatus::ready();
}

std::vector<std::string> RealESRGANEngine::arguments(const fs::path& in, const fs::path& out,
                                                     const std::optional<UpscaleOptions>& options,
                                                     const std::optional<fs::path>& models) {
    const int factor = options ? UpscaleRules::esrganScale(options->scale) : 4;
    // The output format is fixed to PNG, whatever extension the output path has; without options
    // the factor is 4.
    std::vector<std::string> args{"-i", in.string(), "-o", out.string(), "-s", Numbers::decimal(factor), "-f", "png"};
    std::vector<std::string> installed;
    if (models) {
        args.push_back("-m");
        args.push_back(models->string());
        std::error_code error;
        // A folder that cannot be listed counts as one with no models.
        for (fs::directory_iterator it(*models, error), end; !error && it != end; it.increment(error)) {
            const fs::path& entry = it->path();
            // A model goes by the name of its ".param" file without the extension: "a.param" is
            // listed as "a".
            if (entry.extension() == ".param") installed.push_back(entry.stem().string());
        }
        // An error midway drops the names gathered so far, so the choice is never made from half a
        // listing.
        if (error) installed.clear();
    }
    const std::optional<std::string> wanted = options ? options->model : std::nullopt;
    args.push_back("-n");
    args.push_back(UpscaleRules::chooseModel(wanted, std::move(installed)));
    return args;
}

// ---- Lanczos

const std::vector<ConversionEdge>& LanczosUpscaleEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = UpscaleKit::edges(30);
    return edges;
}

void LanczosUpscaleEngine::checkSize(std::int64_t width, std::int64_t height, int scale) {
    const std::int64_t f = UpscaleRules::builtInScale(scale);
    // Compared as f·w·f·h without overflow: sides come from headers.
    const auto limit = static_cast<long double>(pixelLimit);
    // The size judged is that of the result, not the source: with f at 2, a picture of 3000 by
    // 2000 counts as 6000 · 4000 = 24,000,000 pixels. A result exactly at the limit passes.
    if (static_cast<long double>(f * width) * static_cast<long double>(f * height) > limit)
        throw VisualError(tooLargeText);
}

} // namespace KestCore
