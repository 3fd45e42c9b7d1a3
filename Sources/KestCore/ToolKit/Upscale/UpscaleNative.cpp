/*
 * Enlarges images in-process with Lanczos resampling followed by luma sharpening, and saves
 * upscaled results. upscale works in memory and answers null on failure, while save picks the file
 * type, name and quality. adopt takes a result that already lies in a run folder, decodes it,
 * sends it through the same save and then clears that folder away.
 */
#include "KestCore/ToolKit/Upscale/UpscaleNative.hpp"

#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"
#include "KestCore/Engines/Visual/Modules/ToolFilters.hpp"
#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <system_error>

namespace KestCore::UpscaleNative {

UpscaleModel model() {
    return {modelID, L10n::t("tool.upscale.native.name"), L10n::t("tool.upscale.native.detail"), true, {2, 3, 4}};
}

fs::path scratchFolder() { return Paths::cacheFolder() / scratchName; }

ToolImage upscale(const ToolImage& image, int scale) {
    if (!image || image->width < 1 || image->height < 1) return nullptr;
    // A scale below 1 counts as 1, which still resamples and sharpens at the original size. Being
    // 64-bit, s also widens both products below: 6000 × 4000 at 4 gives 24000 × 16000, or 384
    // million pixels, for the limit to judge.
    const std::int64_t s = std::max(scale, 1);
    const std::int64_t width = image->width * s, height = image->height * s;
    // Checked before anything is allocated: an 8× of a large photo would
    // otherwise ask for gigabytes.
    if (!ImageLayer::withinPixelLimit(width, height)) return nullptr;
    try {
        ToolFilters::Buffer out = ToolFilters::lanczos(*image, int(width), int(height));
        // Sharpening works on the buffer in place. If it fails, the merely resampled image is
        // discarded too.
        if (!out || !ToolFilters::lumaSharpen(*out, sharpness)) return nullptr;
        return out;
    } catch (const std::exception&) {
        return nullptr;
    }
}

ToolFileType outputType(const std::string& format, const fs::path& source) {
    // An unknown format, or one that cannot be written, is no error: it falls through to the type
    // derived from the source, just as "same" does.
    if (format != "same")
        if (const auto type = ToolImageIO::typeNamed(format); type && VisualKit::canWrite(type->ext)) return *type;
    return ToolImageIO::outputType(source);
}

fs::path save(const ToolImage& image, const fs::path& source, const std::string& format) {
    const ToolFileType type = outputType(format, source);
    const fs::path to = ToolOutput::next(source, ToolImageIO::outputExtension(source, type));
    const auto quality = ToolImageIO::isLossy(type) ? std::optional<double>(lossyQuality) : std::nullopt;
    // The properties come from the source file, not from the image, which in adopt was decoded
    // from a different file.
    return ToolImageIO::write(image, to, type, quality, ToolImageIO::carriedProperties(source));
}

namespace {

// Only a run folder of the scratch folder goes: a real folder (not a link)
// whose parent is the scratch folder itself, compared as normalised
// absolute paths. remove_all does not follow links inside it.
void removeRunFolder(const fs::path& produced, const fs::path& scratch) {
    // Whatever cannot be settled, such as a path that cannot be made absolute, leaves the folder
    // standing.
    std::error_code error;
    const fs::path file = fs::absolute(produced, error).lexically_normal();
    if (error) return;
    const fs::path root = fs::absolute(scratch, error).lexically_normal();
    if (error) return;
    fs::path folder = file.parent_path();
    // A path ending in a separator has an empty filename; trimming it lets "scratch/" and
    // "scratch" compare equal.
    const auto trimmed = [](fs::path p) { return p.has_filename() ? p : p.parent_path(); };
    folder = trimmed(folder);
    // For scratch/run1/out.png the folder run1 goes. scratch/out.png and scratch/run1/sub/out.png
    // remove nothing, since their folder's parent is not the scratch folder.
    if (folder.empty() || trimmed(folder.parent_path()) != trimmed(root) || folder == trimmed(root)) return;
    if (!fs::is_directory(fs::symlink_status(folder, error)) || error) return;
    fs::remove_all(folder, error);
}

} // namespace

fs::path adopt(const fs::path& produced, const fs::path& source, const std::string& format, const fs::path& scratch) {
    // The destructor clears the run folder on return and on a throw alike, after save has
    // finished. Being declared before image, it runs once the image has been released. It holds
    // references, which is fine as both parameters outlive it.
    struct Cleanup {
        const fs::path& produced;
        const fs::path& scratch;
        ~Cleanup() { removeRunFolder(produced, scratch); }
    } cleanup{produced, scratch};
    ToolImage image = ToolImageIO::load(produced);
    if (!image || image->width < 1 || image->height < 1) throw ToolError(L10n::t("tool.upscale.error.resultUnreadable"));
    return save(image, source, format);
}

} // namespace KestCore::UpscaleNative
