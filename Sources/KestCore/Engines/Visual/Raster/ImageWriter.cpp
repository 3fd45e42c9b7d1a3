/*
 * Turns a vips image into the bytes or the file of an output format named by its lowercase
 * extension. The common path is properties(), which turns options into saver settings, then
 * finished(), which fits the pixels to the format and rewrites metadata and resolution, then
 * save() for bytes in memory or saveFile() for a file the saver writes itself. finished() may
 * still change the settings it is handed, so it has to run between the other two. source() gathers
 * what a converted file passes on to its result. encodeTargeted() sits above all this and calls a
 * given encoder repeatedly until the result meets a byte limit.
 */
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"

#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Texts/ByteCountText.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace KestCore::ImageWriter {

// The worker count travels as metadata on the image, so it is set on a copy and the caller's image
// keeps its own. A process limited to one worker stays at one; with eight, the result is two.
vips::VImage withFewWorkers(const vips::VImage& image) {
    constexpr int plainWorkers = 2;
    vips::VImage x = image.copy();
    x.set(VIPS_META_CONCURRENCY, std::min(plainWorkers, std::max(1, vips_concurrency_get())));
    return x;
}

namespace {

constexpr double defaultDPI = 72;

// The cast to unsigned char matters because toupper is undefined for negative char values, which
// bytes above 127 can be.
std::string upper(const std::string& ext) {
    std::string out = ext;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

VisualError cannotSave(const std::string& ext) {
    return VisualError("이 컴퓨터에서 " + upper(ext) + " 형식을 저장할 수 없어요.");
}

// Gives an empty string when the field is absent, which callers read as "no such block". The bytes
// are copied because the pointer from get_blob belongs to the image.
std::string blobText(const vips::VImage& image, const char* field) {
    if (!image.get_typeof(field)) return {};
    std::size_t length = 0;
    const void* data = image.get_blob(field, &length);
    return std::string(static_cast<const char*>(data), length);
}

// Handles both ways XMP can hold the value, as an attribute and as an element, and every
// occurrence of each: tiff:Orientation="6" becomes tiff:Orientation="1". A value that does not
// start with a digit is left alone.
void uprightXMP(std::string& xmp) {
    for (const std::string& open : {std::string("tiff:Orientation=\""), std::string("<tiff:Orientation>")}) {
        for (std::size_t at = xmp.find(open); at != std::string::npos; at = xmp.find(open, at + 1)) {
            const std::size_t value = at + open.size();
            std::size_t end = value;
            while (end < xmp.size() && std::isdigit(static_cast<unsigned char>(xmp[end]))) ++end;
            if (end > value) xmp.replace(value, end - value, "1");
        }
    }
}

// The fields finished() clears before it sets its own. The "exif-" prefix covers the raw block as
// well as the single tags vips unpacks from it. The ICC profile is not listed, so it survives and
// still describes the pixels.
bool isMetadataField(const std::string& name) {
    return name.rfind("exif-", 0) == 0 || name == VIPS_META_XMP_NAME || name == VIPS_META_IPTC_NAME ||
           name == VIPS_META_ORIENTATION || name == VIPS_META_RESOLUTION_UNIT || name == VIPS_META_PHOTOSHOP_NAME;
}

// Changes the image in place, so it must be given a private copy. An empty block sets nothing,
// leaving the field absent instead of present with no bytes.
void setBlob(vips::VImage& image, const char* field, const std::string& bytes) {
    if (!bytes.empty()) vips_image_set_blob_copy(image.get_image(), field, bytes.data(), bytes.size());
}

// Takes over the caller's reference to the blob: the bytes are copied out, then the reference is
// dropped, so the blob must not be used afterwards.
std::string take(VipsBlob* blob) {
    std::size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    std::string out(static_cast<const char*>(data), length);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

std::string portableAnymap(const vips::VImage& image, const std::string& ext) {
    vips::VImage x = image.has_alpha() ? image.flatten(vips::VImage::option()->set("background", 255)) : image;
    auto options = vips::VImage::option();
    if (ext == "ppm") {
        x = ImageLayer::toSRGB8(x);
        options->set("format", VIPS_FOREIGN_PPM_FORMAT_PPM);
    } else {
        // Going through 8-bit sRGB first applies an attached profile before the colours are
        // reduced to grey.
        x = ImageLayer::toSRGB8(x).colourspace(VIPS_INTERPRETATION_B_W).cast(VIPS_FORMAT_UCHAR);
        options->set("format", ext == "pbm" ? VIPS_FOREIGN_PPM_FORMAT_PBM : VIPS_FOREIGN_PPM_FORMAT_PGM);
        if (ext == "pbm") options->set("bitdepth", 1);
    }
    vips::VTarget target = vips::VTarget::new_to_memory();
    x.ppmsave_target(target, options);
    VipsBlob* blob = nullptr;
    // g_object_get hands out a reference of its own, which take() releases below.
    g_object_get(target.get_target(), "blob", &blob, nullptr);
    if (!blob) throw vips::VError("no bytes");
    return take(blob);
}

// The saver's options for the format; the file and buffer forms take the same.
vips::VOption* saverOptions(const std::string& ext, const Properties& p) {
    // The HEIF saver lives in a vips module that is not loaded at start, so it must be loaded
    // before either format is saved.
    if (ext == "heic" || ext == "avif") ImageLayer::useModule("heif");
    // Rounding instead of truncating keeps the asked percentage: 0.29 * 100 is slightly under 29
    // in floating point and would otherwise become 28. The clamp turns a quality of 0 into 1.
    const int q = std::clamp(static_cast<int>(std::lround(p.quality.value_or(0.9) * 100)), 1, 100);
    auto options = vips::VImage::option();
    if (ext == "jpg" || ext == "jp2" || ext == "webp") options->set("Q", q);
    if (ext == "png") {
        // Unasked, every row filter at zlib level 4: photos come out about as
        // small as the usual level-7 default, in a third of its time.
        if (p.png)
            options->set("compression", 9)->set("filter", p.png->filterMask)->set("interlace", p.png->interlace != 0);
        else options->set("compression", 4)->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL);
    }
    if (ext == "tiff") options->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW);
    if (ext == "heic" || ext == "avif")
        options->set("Q", q)->set("compression", ext == "heic" ? VIPS_FOREIGN_HEIF_COMPRESSION_HEVC
                                                               : VIPS_FOREIGN_HEIF_COMPRESSION_AV1);
    // The vips call that receives this list also deletes it, so each list serves exactly one save.
    return options;
}

// Formats whose vips saver writes a file itself.
bool savesToFile(const std::string& ext) {
    // Membership also routes a format in save() and saveFile(), whose last branch is the GIF
    // saver. A format added here needs its own branch in both, or it would be written as GIF.
    static const std::set<std::string> set{"jpg", "png", "tiff", "heic", "avif", "jp2", "webp", "gif"};
    return set.count(ext) > 0;
}

std::string save(const vips::VImage& x, const std::string& ext, const Properties& p) {
    if (ext == "pbm" || ext == "pgm" || ext == "ppm") return portableAnymap(x, ext);
    if (savesToFile(ext)) {
        auto options = saverOptions(ext, p);
        if (ext == "jpg") return take(x.jpegsave_buffer(options));
        if (ext == "png") return take(x.pngsave_buffer(options));
        if (ext == "tiff") return take(x.tiffsave_buffer(options));
        if (ext == "heic" || ext == "avif") return take(x.heifsave_buffer(options));
        if (ext == "jp2") return take(x.jp2ksave_buffer(options));
        if (ext == "webp") return take(x.webpsave_buffer(options));
        return take(x.gifsave_buffer(options));
    }
    // bmp, tga, psd, exr, dds: ImageMagick's coders, the only ones its policy lets write.
    if (!ImageLayer::startMagick()) throw VisualError("이미지를 저장하지 못했어요.");
    // ImageMagick is told the coder by name, since a memory buffer has no file extension to go by.
    return take(x.magicksave_buffer(vips::VImage::option()->set("format", upper(ext).c_str())));
}

// Call only with formats savesToFile() accepts. The saver is chosen from `ext`, not from the file
// name, so a temporary file may have any name.
void saveFile(const vips::VImage& x, const std::string& ext, const Properties& p, const fs::path& file,
              bool strip = false) {
    auto options = saverOptions(ext, p);
    if (strip) options->set("strip", true);
    const char* name = file.c_str();
    if (ext == "jpg") x.jpegsave(name, options);
    else if (ext == "png") x.pngsave(name, options);
    else if (ext == "tiff") x.tiffsave(name, options);
    else if (ext == "heic" || ext == "avif") x.heifsave(name, options);
    else if (ext == "jp2") x.jp2ksave(name, options);
    else if (ext == "webp") x.webpsave(name, options);
    else x.gifsave(name, options);
}

// The image as the saver gets it: flattened where the format wants it, with
// only the metadata and resolution decided here.
vips::VImage finished(const vips::VImage& image, const std::string& ext, const ImageOptions& options,
                      const Source& meta, Properties& p) {
    // Stays outside the try block because prepare() already reports its failures as VisualError
    // with messages of its own.
    vips::VImage x = prepare(image, ext);
    const auto& formats = metadataFormats();
    // Metadata is carried only when stripping was not asked for, the source had at least one
    // block, and the format is in the list.
    const bool carry =
        !options.stripMetadata && meta.imageMetadata && std::find(formats.begin(), formats.end(), ext) != formats.end();
    try {
        // Fields are removed and set in place below; the copy keeps those changes away from the
        // image passed in.
        x = x.copy();
        // The names come as a separate array owned by the caller, so removing fields while walking
        // it is fine, and it must be freed afterwards.
        if (gchar** fields = vips_image_get_fields(x.get_image())) {
            for (gchar** f = fields; *f; ++f)
                if (isMetadataField(*f)) vips_image_remove(x.get_image(), *f);
            g_strfreev(fields);
        }
        // Has to follow the removal above, which would otherwise delete these blocks again. An
        // asked resolution wins over the source's, and the source's is used only when metadata is
        // carried; failing both, 72 dpi applies.
        if (carry) {
            setBlob(x, VIPS_META_EXIF_NAME, meta.imageMetadata->exif);
            setBlob(x, VIPS_META_XMP_NAME, meta.imageMetadata->xmp);
            setBlob(x, VIPS_META_IPTC_NAME, meta.imageMetadata->iptc);
            if (!options.dpi && meta.sourceDPI) p.dpi = meta.sourceDPI;
        }
        x.set(VIPS_META_ORIENTATION, p.orientation);
        x.set(VIPS_META_RESOLUTION_UNIT, "in");
        // vips keeps resolution in pixels per millimetre whatever unit is named: 300 dpi becomes
        // about 11.81, the default 72 about 2.83.
        const double perMillimetre = p.dpi.value_or(defaultDPI) / 25.4;
        return x.copy(vips::VImage::option()->set("xres", perMillimetre)->set("yres", perMillimetre));
    } catch (const vips::VError&) {
        throw VisualError(upper(ext) + " 저장에 실패했어요.");
    }
}

} // namespace

// Also decides whether properties() records a quality and whether encodeTargeted() may search one;
// other formats can only meet a byte limit by shrinking.
const std::set<std::string>& lossy() {
    static const std::set<std::string> set{"jpg", "heic", "avif", "jp2", "webp"};
    return set;
}

const std::set<std::string>& noAlpha() {
    static const std::set<std::string> set{"jpg"};
    return set;
}

const std::vector<std::string>& metadataFormats() {
    static const std::vector<std::string> list{"jpg", "heic", "tiff", "png", "avif", "jp2"};
    return list;
}

// vips names no unit for PNG; the pHYs chunk, which comes before the image
// data, states one when its unit byte says metre.
bool pngStatesResolution(const ImageSource& opened) {
    const auto data = ImageBytes::pngChunkBeforeImageData(
        [&](std::uint64_t offset, std::size_t length) { return opened.readAt(std::int64_t(offset), length); }, "pHYs");
    // The chunk is two four-byte densities followed by the unit byte at index 8, hence the exact
    // length of 9 before that byte is read.
    return data && data->size() == 9 && (*data)[8] == 1;
}

// Loaders fill in a resolution of their own where a file states none, and
// a stated 25.4 dpi is one pixel a millimetre like vips's default: only the
// file's own unit tells them apart.
bool statesResolution(const ImageSource& opened, const vips::VImage& head) {
    // The type is asked first because get_string throws on a missing field, and source() would
    // then drop the metadata too.
    if (head.get_typeof(VIPS_META_RESOLUTION_UNIT)) {
        const std::string unit = head.get_string(VIPS_META_RESOLUTION_UNIT);
        if (unit == "in" || unit == "cm") return true;
    }
    return opened.codec() == ImageCodec::png && pngStatesResolution(opened);
}

Source source(const fs::path& file, int index) {
    try {
        // Only a failure to open needs catching here; the other overload handles its own.
        return source(ImageSource::open(file), index);
    } catch (const std::exception&) {
        return Source{};
    }
}

Source source(const ImageSource& opened, int index) {
    Source out;
    try {
        const auto head = opened.header(index);
        if (!head) return out;
        // Converts pixels per millimetre back to dpi, the reverse of finished(): 11.81 * 25.4 is
        // about 300.
        if (statesResolution(opened, *head)) out.sourceDPI = head->xres() * 25.4;
        Metadata meta{blobText(*head, VIPS_META_EXIF_NAME), blobText(*head, VIPS_META_XMP_NAME),
                      blobText(*head, VIPS_META_IPTC_NAME)};
        // With all three blocks empty imageMetadata stays unset, which is what finished() tests
        // before carrying anything.
        if (!meta.exif.empty() || !meta.xmp.empty() || !meta.iptc.empty()) {
            Exif::setUpright(meta.exif);
            uprightXMP(meta.xmp);
            out.imageMetadata = std::move(meta);
        }
    } catch (const std::exception&) {
        // Returns a fresh record, not `out`, so a failure halfway does not leave a resolution
        // without its metadata.
        return Source{};
    }
    return out;
}

vips::VImage prepare(const vips::VImage& image, const std::string& ext) {
    // The JPEG 2000 saver takes plain whole-number pixels only; EXR pictures come
    // as floats and HDR ones packed in their own coding.
    const bool radiance = image.coding() == VIPS_CODING_RAD;
    if (ext == "jp2" && (radiance || vips_band_format_isfloat(image.format()))) {
        try {
            return ImageLayer::toSRGB8(radiance ? image.rad2float() : image);
        } catch (const vips::VError&) {
            throw VisualError("이미지를 만들지 못했어요.");
        }
    }
    // Most calls end here with the image unchanged. The checks below concern only formats without
    // alpha that are given an image with it.
    if (!noAlpha().count(ext) || !image.has_alpha()) return image;
    if (image.width() < 1 || !ImageLayer::withinPixelLimit(image.width(), image.height()))
        throw VisualError("이미지를 만들 메모리가 부족해요.");
    try {
        // White depends on the sample width: in a 16-bit image 255 would be almost black, about
        // 0.4 % of full scale.
        const double white = image.format() == VIPS_FORMAT_USHORT ? 65535 : 255;
        return image.flatten(vips::VImage::option()->set("background", white));
    } catch (const vips::VError&) {
        throw VisualError("이미지를 만들지 못했어요.");
    }
}

Properties properties(const std::string& ext, double quality, const ImageOptions& options) {
    Properties p;
    if (lossy().count(ext)) p.quality = quality;
    if (options.dpi) p.dpi = *options.dpi;
    // 248 is 8 + 16 + 32 + 64 + 128, one bit for each row filter. Leaving p.png unset makes
    // saverOptions() use its faster level-4 settings.
    if (ext == "png" && options.pngMaxCompression) p.png = Properties::PNG{248, 0};
    if (ext == "tiff") p.tiffCompression = 5;
    return p;
}

std::string encode(const vips::VImage& image, const std::string& ext, double quality, const ImageOptions& options,
                   const Source& meta) {
    if (!VisualKit::utType(ext) || !VisualKit::canWrite(ext)) throw cannotSave(ext);
    // Icons leave before finished(), so quality, resolution and source metadata play no part in
    // them.
    if (ext == "ico") return icoBytes(image, std::nullopt);
    if (ext == "icns") return icnsBytes(image, std::nullopt);
    Properties p = properties(ext, quality, options);
    const vips::VImage x = finished(image, ext, options, meta, p);
    try {
        return save(x, ext, p);
    } catch (const vips::VError&) {
        throw VisualError(upper(ext) + " 저장에 실패했어요.");
    }
}

bool writesFile(const std::string& ext) {
    return savesToFile(ext) && VisualKit::utType(ext) && VisualKit::canWrite(ext);
}

void encodeToFile(const vips::VImage& image, const std::string& ext, double quality, const ImageOptions& options,
                  const Source& meta, const fs::path& to, const std::function<void()>& confirm) {
    if (!writesFile(ext)) throw cannotSave(ext);
    Properties p = properties(ext, quality, options);
    // This builds a lazy pipeline; most pixel work happens when saveFile() pulls rows, so decoding
    // errors can surface there as well.
    const vips::VImage x = finished(image, ext, options, meta, p);
    FileIO::writeThrough(to, [&](const fs::path& temporary) {
        try {
            saveFile(x, ext, p, temporary);
        } catch (const vips::VError&) {
            throw VisualError(upper(ext) + " 저장에 실패했어요.");
        }
        // Comes after the save because a streamed source is only fully read by then. An exception
        // from it leaves the callback before the mode is set.
        if (confirm) confirm();
        // The mode every written result has, whatever the umask.
        ::chmod(temporary.c_str(), 0644);
    });
}

// ---- Files without metadata ----
void encodeBare(const vips::VImage& image, const std::string& ext, double quality, std::optional<int> dpi,
                const fs::path& to) {
    if (!VisualKit::utType(ext) || !VisualKit::canWrite(ext)) throw cannotSave(ext);
    ImageOptions options;
    options.stripMetadata = true;
    options.dpi = dpi;
    Properties p = properties(ext, quality, options);
    vips::VImage x = image;
    try {
        // A foreign profile is about to be removed, so its colours must first be converted into
        // the pixels. An sRGB profile can simply go, since readers assume sRGB without one.
        if (x.get_typeof(VIPS_META_ICC_NAME) && !ImageLayer::hasSRGBProfile(x)) x = ImageLayer::toSRGB8(x);
    } catch (const vips::VError&) {
        throw VisualError(upper(ext) + " 저장에 실패했어요.");
    }
    x = finished(x, ext, options, {}, p);
    // Must follow finished(), which sets the orientation field itself and leaves the profile in
    // place.
    for (const char* field : {VIPS_META_ORIENTATION, VIPS_META_ICC_NAME})
        if (x.get_typeof(field)) x.remove(field);
    FileIO::writeThrough(to, [&](const fs::path& temporary) {
        const auto put = [&](const std::string& bytes) {
            FileIO::writeAtomically(temporary, bytes, 0600, 0700, FileIO::Durability::whenPlaced);
        };
        try {
            if (savesToFile(ext)) saveFile(x, ext, p, temporary, true);
            // One icon entry at the picture's own size, as far as the format reaches.
            else if (ext == "ico")
                put(icoBytes(x, std::vector<int>{std::clamp(std::max(x.width(), x.height()), 1, 256)}));
            else put(save(x, ext, p));
        } catch (const vips::VError&) {
            throw VisualError(upper(ext) + " 저장에 실패했어요.");
        }
    });
}
// ---- End of files without metadata ----

std::string encodeTargeted(const vips::VImage& image, const std::string& ext, const ImageOptions& options,
                           CancelToken& cancel, const Encoder& encoder) {
    // Seven halvings narrow the span from 0.02 to 0.9 down to 0.88 / 128, about 0.007, finer than
    // one step of the savers' 1 to 100 scale. A pass costs at most nine encodings: the first try,
    // seven steps and the lowest quality.
    constexpr double lowest = 0.02;
    constexpr int halvings = 7;
    constexpr int passes = 10;
    const double q = ImageRules::quality(options.quality) / 100.0;
    if (!options.maxBytes || *options.maxBytes < 1) return encoder(image, q);

    const std::int64_t limit = *options.maxBytes;
    // Lossless WebP is excluded although WebP is listed as lossy, because quality does not trade
    // away detail there.
    const bool adjustable = lossy().count(ext) && !(ext == "webp" && options.losslessWebP);
    auto fits = [&](const std::string& bytes) { return static_cast<std::int64_t>(bytes.size()) <= limit; };
    const VisualError sizeError("목표 크기(" + byteCountText(limit) + ")에 맞출 수 없어요.");

    vips::VImage current = image;
    for (int pass = 0; pass < passes; ++pass) {
        cancel.check();
        std::int64_t size = 0;
        if (adjustable) {
            // With minBytes set, the first try is at full quality instead of the chosen one; the
            // search below is still capped at q.
            std::string first = encoder(current, options.minBytes ? 1.0 : q);
            if (fits(first)) return first;
            // The maximum keeps the range from turning upside down when the chosen quality is
            // below 0.02.
            double low = lowest, high = std::max(q, lowest);
            std::optional<std::string> best;
            for (int step = 0; step < halvings; ++step) {
                cancel.check();
                // From 0.02 to 0.9 the first middle is 0.46. If that fits, the next is 0.68; if
                // not, 0.24.
                const double mid = (low + high) / 2;
                std::string bytes = encoder(current, mid);
                if (fits(bytes)) {
                    // `low` rises only after a fit, so each later fit has a higher quality than
                    // the one it replaces, and `best` ends as the highest quality tried that fits.
                    best = std::move(bytes);
                    low = mid;
                } else {
                    high = mid;
                }
            }
            if (best) return std::move(*best);
            // The middles approach the lowest quality without reaching it, so it is tried by
            // itself. If it is still too big, its size tells how far to shrink.
            std::string smallest = encoder(current, lowest);
            if (fits(smallest)) return smallest;
            size = static_cast<std::int64_t>(smallest.size());
        } else {
            std::string bytes = encoder(current, q);
            if (fits(bytes)) return bytes;
            size = static_cast<std::int64_t>(bytes.size());
        }
        // Size grows roughly with area, so each side is scaled by the square root of the ratio,
        // less 5 % as a margin: a limit of 1 MB against 4 MB gives 0.95 * 0.5 = 0.475. The inner
        // maximum avoids dividing by zero on an empty result.
        double s = 0.95 * std::sqrt(double(limit) / double(std::max<std::int64_t>(size, 1)));
        // Each pass takes at least 8 % off the sides, so results just above the limit still make
        // progress, and never goes below a fifth in one step, as the estimate is rough for big
        // jumps.
        s = s >= 0.92 ? 0.92 : std::max(s, 0.2);
        const int cutW = static_cast<int>(s * current.width()), cutH = static_cast<int>(s * current.height());
        const int w = std::max(cutW, 1), h = std::max(cutH, 1);
        // Gives up once both sides would be cut to a single pixel or less. A long strip one pixel
        // high may go on, its short side held at 1.
        if ((w == current.width() && h == current.height()) || (cutW <= 1 && cutH <= 1)) throw sizeError;
        // Kept in memory: each later attempt encodes this picture again.
        current = ImagePipeline::resample(current, w, h).copy_memory();
    }
    throw sizeError;
}

} // namespace KestCore::ImageWriter
