/*
 * Translates the edit settings into the parameters ToolPictures draws with, for a picture in
 * memory (the preview) or for a source file (the save). Both roads build them with editOf, so
 * turn, mirrors and grayscale agree; they differ in the size, which a preview passes as a target
 * and a save works out in a callback. A save writes to a temporary file beside the destination and
 * puts it in place only once it is written. On failure that file is removed and a ToolError with
 * translated text is thrown. Nothing is remembered between calls.
 */
#include "KestCore/ToolKit/ImageEdit/ImageEditRenderer.hpp"

#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"
#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <cctype>
#include <cmath>
#include <system_error>

namespace KestCore::ImageEditRenderer {

namespace {

struct Candidate {
    const char* value;
    const char* label;
};
// Listed in the order they are offered; formats() leaves out those the image layer cannot write.
constexpr Candidate candidates[] = {{"jpg", "JPEG"}, {"png", "PNG"},   {"heic", "HEIC"}, {"webp", "WebP"},
                                    {"tiff", "TIFF"}, {"gif", "GIF"}, {"bmp", "BMP"}};

std::string lower(std::string text) {
    // The cast matters for bytes above 127, as in UTF-8 names: std::tolower is undefined for
    // negative values other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Keeps the spelling it was given, in lower case: "JPG" gives the extension "jpg", not "jpeg".
// Code that needs one fixed spelling therefore goes by the identifier.
std::optional<ToolFileType> typeFor(const std::string& ext) {
    if (auto type = VisualKit::utType(ext)) return ToolFileType{type->identifier, lower(ext)};
    return std::nullopt;
}

// The name a type is usually given; the image layer's own spelling otherwise.
std::string preferredExtension(const ToolFileType& type) {
    if (type.identifier == "public.jpeg") return "jpeg";
    if (type.identifier == "public.tiff") return "tiff";
    if (type.identifier == "public.heic") return "heic";
    return type.ext.empty() ? "png" : lower(type.ext);
}

ToolPictures::Edit editOf(const ImageEditSettings& s, std::optional<Size> target) {
    ToolPictures::Edit edit;
    edit.rotate = s.rotate;
    edit.flipH = s.flipH;
    edit.flipV = s.flipV;
    edit.grayscale = s.grayscale;
    // Without a target, width and height stay as Edit sets them. The cap of 1e9 keeps the
    // conversion to int in range: 799.9 becomes 799, 0.3 becomes 1, and a size that is not finite
    // becomes 1.
    if (target) {
        // Whole parts, at least one pixel.
        const auto whole = [](double v) { return std::isfinite(v) ? int(std::max(1.0, std::min(std::trunc(v), 1e9))) : 1; };
        edit.width = whole(target->width);
        edit.height = whole(target->height);
    }
    return edit;
}

// A DPI for the file only where the size was given in print units; one
// below 1 would be refused or stored as 0, so the source's stays then.
std::optional<double> dpiFor(const ImageEditSettings& s) {
    // A width of 10 cm at 300 dpi gives 300; the same width in pixels, or a percentage, gives
    // nothing.
    const bool printed = (s.resize == ResizeMode::width || s.resize == ResizeMode::exact) && s.unit != LengthUnit::px;
    if (printed && s.dpi >= 1) return double(s.dpi);
    return std::nullopt;
}

} // namespace

std::vector<Format> formats() {
    std::vector<Format> out{{"same", L10n::t("tool.imageEdit.format.same")}};
    for (const Candidate& c : candidates)
        if (VisualKit::canWrite(c.value)) out.push_back({c.value, c.label});
    return out;
}

ToolImage render(const ToolImage& image, const ImageEditSettings& settings, std::optional<Size> target) {
    // A missing picture and an exception while drawing both end as null, so a caller has one case
    // to check.
    if (!image) return nullptr;
    try {
        return ToolPictures::edit(*image, editOf(settings, target));
    } catch (...) {
        return nullptr;
    }
}

ToolFileType outputType(const ImageEditSettings& settings, const fs::path& source) {
    // "same", an unknown format and one that cannot be written all fall through to the source's
    // output type.
    if (settings.format != "same")
        if (auto type = typeFor(settings.format); type && VisualKit::canWrite(type->ext)) return *type;
    return ToolImageIO::outputType(source);
}

bool isLossy(const ImageEditSettings& settings, const std::optional<fs::path>& source) {
    std::optional<ToolFileType> type;
    if (settings.format == "same") {
        if (source) type = ToolImageIO::outputType(*source);
    } else {
        type = typeFor(settings.format);
    }
    return ToolImageIO::isLossy(type.value_or(ToolImageIO::png()));
}

fs::path export_(const fs::path& source, const ImageEditSettings& settings) {
    // The folder and the header are checked before a temporary name is taken, so neither failure
    // leaves anything to remove.
    ToolImageIO::requireWritable(source.parent_path());
    const std::string unreadable = L10n::t("tool.error.unreadable");
    const auto header = ToolPictures::header(source);
    if (!header) throw ToolError(unreadable);

    const ToolFileType type = outputType(settings, source);
    const std::string ext = preferredExtension(type);
    // extension() includes the dot, which substr(1) drops: ".JPG" becomes "jpg". The empty case is
    // kept apart because substr(1) throws on an empty string.
    const std::string sourceExt = lower(source.extension().string().empty() ? "" : source.extension().string().substr(1));
    // A source named x.jpg saved as JPEG has "jpeg" against "jpg"; these count as equal, so no new
    // extension is passed on.
    const bool keepsExtension = ext == sourceExt || (ext == "jpeg" && sourceExt == "jpg");
    const fs::path to = ToolOutput::next(source, keepsExtension ? std::nullopt : std::optional<std::string>(ext));

    const ToolImageProperties carried = ToolImageIO::carriedProperties(source);
    ToolPictures::Encoding encoding;
    // Folds the other spellings into those of the candidates table, whichever way the type was
    // found.
    encoding.ext = type.ext == "jpeg" ? "jpg" : type.ext == "tif" ? "tiff" : type.ext == "heif" ? "heic" : type.ext;
    // The setting counts in percent: 85 becomes 0.85, and 140 is held at 1.
    encoding.quality = std::isfinite(settings.quality / 100.0) ? std::clamp(settings.quality / 100.0, 0.0, 1.0) : 1.0;
    // The print resolution from the settings wins, then the source's own; with neither, the
    // encoding's dpi is left alone. The cap comes before rounding so that the result fits an int;
    // 299.7 is written as 300.
    if (const auto dpi = dpiFor(settings).value_or(carried.dpi.value_or(0)); dpi >= 1)
        encoding.dpi = static_cast<int>(std::lround(std::min(dpi, 1e6)));
    encoding.exif = carried.exif;
    encoding.xmp = carried.xmp;
    encoding.iptc = carried.iptc;
    encoding.grey = carried.grey;

    // target swaps the sides for a quarter turn itself, so it must get the size before that turn.
    // Its results are already whole numbers, and the casts lose nothing.
    const auto size = [&settings](int width, int height) {
        const Size t = ImageEditMath::target(Size{double(width), double(height)}, settings);
        return std::pair<int, int>(int(t.width), int(t.height));
    };
    const fs::path made = FileIO::temporaryBeside(to);
    ToolPictures::EditOutcome outcome;
    try {
        // No target is given here because the size comes from the callback. An exception is turned
        // into saveFailed so that it takes the same clean-up path as a reported failure.
        outcome = ToolPictures::editFile(source, editOf(settings, std::nullopt), size, encoding, made);
    } catch (...) {
        outcome = ToolPictures::EditOutcome::saveFailed;
    }
    // With an error code, fs::remove does not throw on a filesystem error, so a failed clean-up
    // cannot replace the ToolError that follows.
    std::error_code ignored;
    switch (outcome) {
    case ToolPictures::EditOutcome::written: break;
    case ToolPictures::EditOutcome::unreadable: fs::remove(made, ignored); throw ToolError(unreadable);
    case ToolPictures::EditOutcome::notMade: fs::remove(made, ignored); throw ToolError(L10n::t("tool.error.notMade"));
    case ToolPictures::EditOutcome::cannotSave:
        fs::remove(made, ignored);
        throw ToolError(L10n::t("tool.error.cannotSave", type.ext.empty() ? type.identifier : type.ext));
    case ToolPictures::EditOutcome::saveFailed:
        fs::remove(made, ignored);
        throw ToolError(L10n::t("tool.error.saveFailed"));
    }
    try {
        // The picture is complete by now, but moving it can still fail; the temporary file is then
        // removed as well.
        return ToolOutput::place(made, to);
    } catch (const std::exception&) {
        fs::remove(made, ignored);
        throw ToolError(L10n::t("tool.error.saveFailed"));
    }
}

} // namespace KestCore::ImageEditRenderer
