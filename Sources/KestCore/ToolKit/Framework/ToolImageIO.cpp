/*
 * Reads pictures and their properties, settles the type a file is written as, and writes the
 * result. Reading turns the image module's standard exceptions into an empty answer, whereas write
 * and requireWritable report trouble as a ToolError with a text. Types come from the file's header
 * first, then its name, then a MIME lookup, with PNG as the output when none of that can be
 * written. write encodes into a temporary file and puts it in place only once it is complete and
 * synced.
 */
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"
#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"
#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/MimeLookup.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

#include <unistd.h>

namespace KestCore {

namespace {

std::string lower(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string extensionOf(const fs::path& file) {
    std::string ext = file.extension().string();
    // substr(1) drops the dot and would throw on an empty string, hence the test before it.
    return ext.empty() ? ext : lower(ext.substr(1));
}

// The spelling the image layer's writers go by.
std::string writerExtension(const std::string& ext) {
    const std::string e = lower(ext);
    if (e == "jpeg") return "jpg";
    if (e == "tif") return "tiff";
    if (e == "heif") return "heic";
    return e;
}

std::optional<ToolFileType> knownType(const std::string& ext) {
    if (auto type = VisualKit::utType(ext)) return ToolFileType{type->identifier, ext};
    return std::nullopt;
}

// The module may be missing from an installation; a tool then sees an unreadable file.
std::optional<ToolPictures::Header> headerOf(const fs::path& file) {
    try {
        return ToolPictures::header(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

namespace ToolImageIO {

ToolFileType png() { return {"public.png", "png"}; }

// The header's word counts more than the name's, so PNG data named photo.jpg is taken for what the
// header says. In the last fallback the identifier is whatever MimeLookup answered.
std::optional<ToolFileType> sourceType(const fs::path& file) {
    if (auto head = headerOf(file); head && !head->ext.empty())
        if (auto type = knownType(head->ext)) return type;
    const std::string ext = extensionOf(file);
    if (auto type = knownType(ext)) return type;
    if (auto mime = MimeLookup::type(file)) return ToolFileType{*mime, ext};
    return std::nullopt;
}

ToolFileType outputType(const fs::path& file) {
    const auto type = sourceType(file);
    if (type && VisualKit::canWrite(type->ext)) return *type;
    return png();
}

std::string outputExtension(const fs::path& file) { return outputExtension(file, outputType(file)); }

std::optional<ToolFileType> typeNamed(const std::string& ext) { return knownType(lower(ext)); }

// Keeps the file's own spelling when it names the output type: photo.JPEG written as JPEG stays
// "JPEG". Otherwise the output's extension is used, or "png" if that is empty.
std::string outputExtension(const fs::path& file, const ToolFileType& output) {
    const std::string own = file.extension().string();
    if (!own.empty())
        if (auto named = knownType(extensionOf(file)); named && named->identifier == output.identifier)
            return own.substr(1);
    return output.ext.empty() ? "png" : output.ext;
}

ToolImage load(const fs::path& file, std::optional<int> maxPixel) {
    try {
        // A limit of zero or less is raised to one pixel; an absent limit is passed on as absent.
        return ToolPictures::load(file, maxPixel ? std::optional<int>(std::max(1, *maxPixel)) : std::nullopt);
    } catch (const std::exception&) {
        return nullptr;
    }
}

ToolImageProperties properties(const fs::path& file) {
    ToolImageProperties out;
    const auto head = headerOf(file);
    if (!head) return out;
    out.orientation = head->orientation;
    // A width or height that is not positive stays absent instead of being reported as a size.
    if (head->width > 0) out.pixelWidth = head->width;
    if (head->height > 0) out.pixelHeight = head->height;
    out.depth = head->depth;
    if (!head->colourModel.empty()) out.colourModel = head->colourModel;
    out.profileName = head->profileName;
    out.dpi = head->dpi;
    out.exif = head->exif;
    out.xmp = head->xmp;
    out.iptc = head->iptc;
    return out;
}

// Keeps what can go with an edited picture (dpi, EXIF, XMP, IPTC) and clears what describes the
// source's own pixels, along with the EXIF thumbnail, which would still show the old picture.
ToolImageProperties carriedProperties(const fs::path& file) {
    ToolImageProperties out = properties(file);
    out.orientation.reset();
    out.pixelWidth.reset();
    out.pixelHeight.reset();
    out.depth.reset();
    // Has to come before the colour model is cleared, or it would be false for every file.
    out.grey = out.colourModel == "Gray";
    out.colourModel.reset();
    out.profileName.reset();
    Exif::dropThumbnail(out.exif);
    return out;
}

bool isLossy(const ToolFileType& type) {
    static const char* const lossy[] = {"public.jpeg", "public.heic", "org.webmproject.webp", "public.avif",
                                        "public.heif"};
    return std::find(std::begin(lossy), std::end(lossy), type.identifier) != std::end(lossy);
}

ToolImage flatten(const ToolImage& image, VisualKit::Colour background) {
    if (!image) return nullptr;
    // Works on a copy, because the image handed in is shared and its other holders must not see it
    // change.
    auto out = std::make_shared<VisualKit::PixelBuffer>(*image);
    const double back[3] = {background.red, background.green, background.blue};
    for (std::size_t at = 0; at + 3 < out->data.size(); at += 4) {
        const double clear = 1.0 - out->data[at + 3] / 255.0;
        // Premultiplied: the colour already holds its own share.
        for (int c = 0; c < 3; ++c) {
            // A premultiplied byte of 64 at alpha 128 over a full background channel gives 64 +
            // (127 / 255) * 255 = 191.
            const double value = out->data[at + c] + clear * std::clamp(back[c], 0.0, 1.0) * 255.0;
            out->data[at + c] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
        out->data[at + 3] = 255;
    }
    return out;
}

void requireWritable(const fs::path& folder) {
    // A bare file name has an empty parent, and access fails on an empty path; "." tests the
    // working directory instead.
    const fs::path at = folder.empty() ? fs::path(".") : folder;
    if (::access(at.c_str(), W_OK) != 0)
        throw ToolError(folderNotWritableText + fs::absolute(at).lexically_normal().filename().string());
}

// Type and image are checked before anything touches the disk. From the encoding on, a standard
// exception removes the temporary file and leaves as the one save-failed text.
fs::path write(const ToolImage& image, const fs::path& to, const ToolFileType& type, std::optional<double> quality,
               const ToolImageProperties& properties, std::optional<double> dpi) {
    const std::string ext = writerExtension(type.ext);
    if (ext.empty() || !VisualKit::canWrite(ext))
        throw ToolError(L10n::t("tool.error.cannotSave", type.ext.empty() ? type.identifier : type.ext));
    const std::string failed = L10n::t("tool.error.saveFailed");
    if (!image) throw ToolError(failed);

    ToolPictures::Encoding encoding;
    encoding.ext = ext;
    // std::clamp hands NaN back unchanged, so NaN is turned into 0 first. Types that are not lossy
    // get no quality at all.
    if (quality && isLossy(type)) encoding.quality = std::isnan(*quality) ? 0.0 : std::clamp(*quality, 0.0, 1.0);
    // The `dpi` argument goes before the carried one, even when it is then unusable: a 0 there is
    // not replaced by the properties' value. The cap of 1e6 keeps the rounded number within int.
    if (const auto chosen = dpi ? dpi : properties.dpi; chosen && std::isfinite(*chosen) && *chosen > 0)
        encoding.dpi = static_cast<int>(std::lround(std::min(*chosen, 1e6)));
    encoding.exif = properties.exif;
    encoding.xmp = properties.xmp;
    encoding.iptc = properties.iptc;
    encoding.grey = properties.grey;

    // Streamed into the file: the encoded bytes are never held beside the picture.
    const fs::path made = FileIO::temporaryBeside(to);
    try {
        if (made.has_parent_path()) FileIO::makeFolders(made.parent_path(), 0755);
        ToolPictures::encodeFile(*image, encoding, made);
        // The bytes must be on disk before the file takes its final name, or a crash could leave
        // that name on a half-written picture.
        if (FileIO::syncFile(made) != 0) throw ToolError(failed);
        const fs::path placed = ToolOutput::place(made, to);
        // Syncing the folder makes the new directory entry last as well. The path returned is the
        // one place answered, which callers should use in place of `to`.
        if (placed.has_parent_path()) FileIO::syncFolder(placed.parent_path());
        return placed;
    } catch (const std::exception&) {
        // With an error code, remove does not throw over a file that will not go, so the ToolError
        // below still reaches the caller.
        std::error_code ignored;
        fs::remove(made, ignored);
        throw ToolError(failed);
    }
}

std::optional<PixelSize> pixelSize(const fs::path& file) {
    const auto head = headerOf(file);
    if (!head || head->width <= 0 || head->height <= 0) return std::nullopt;
    // EXIF orientations 5 to 8 include a quarter turn, so the sides swap: a stored 4000 × 3000
    // with orientation 6 is 3000 × 4000 upright.
    if (head->orientation > 4) return PixelSize{head->height, head->width};
    return PixelSize{head->width, head->height};
}

} // namespace ToolImageIO

bool toolIsImage(const fs::path& file) { return MimeLookup::isImage(file); }
bool toolIsMovie(const fs::path& file) { return MimeLookup::isVideo(file); }

} // namespace KestCore
