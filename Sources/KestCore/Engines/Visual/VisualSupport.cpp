/*
 * Supplies what the visual engines share: file checks, decoding under a memory budget, conversion
 * between vips images and premultiplied RGBA buffers, PNG writing and the format lists. A decode
 * runs from an ImageSource through decodeBytes and reserveDecode to loadImage, which ties the
 * reservation to the returned image. The readable and common lists pass their names through
 * canRead, so typeTable settles what they hold. The count of files in flight is shared between
 * threads, sits behind a mutex and sets the vips thread count.
 */
#include "KestCore/Engines/Visual/VisualSupport.hpp"

#include "KestCore/Kernel/Options/DocumentOptions.hpp"
#include "KestCore/Kernel/Options/MergeOptions.hpp"
#include "KestCore/Platform/FileIO.hpp"
#include "KestCore/Platform/FileIdentity.hpp"
#include "KestCore/Platform/MemoryBudget.hpp"
#include "KestCore/Platform/Threads.hpp"
#include "KestCore/Platform/Unicode.hpp"
#include "KestCore/Platform/XmlText.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace KestCore {

namespace {

// All extensions in a row share its identifier and both flags; one that needs different flags
// needs a row of its own.
struct TypeRow {
    const char* extensions; // blank-separated
    const char* identifier;
    bool read;
    bool write;
};

// What the image layer reads (its dispatcher) and what the writers encode
// (vips savers, ImageMagick's savers for a few, our own icon writers).
constexpr TypeRow typeTable[] = {
    {"jpg jpeg", "public.jpeg", true, true},
    {"tif tiff", "public.tiff", true, true},
    {"png apng", "public.png", true, true},
    {"jp2 j2k jpf", "public.jpeg-2000", true, true},
    {"tga", "com.truevision.tga-image", true, true},
    {"psd", "com.adobe.photoshop-image", true, true},
    {"exr", "com.ilm.openexr-image", true, true},
    {"dds", "com.microsoft.dds", true, true},
    {"ico", "com.microsoft.ico", true, true},
    {"icns", "com.apple.icns", true, true},
    {"heic heif", "public.heic", true, true},
    {"avif", "public.avif", true, true},
    {"gif", "com.compuserve.gif", true, true},
    {"bmp", "com.microsoft.bmp", true, true},
    {"webp", "org.webmproject.webp", true, false},
    {"cur", "com.microsoft.cur", true, false},
    {"hdr", "public.radiance", true, false},
    {"jxl", "public.jxl", true, false},
    {"pbm", "public.pbm", true, true},
    {"pgm", "public.pgm", true, true},
    {"ppm", "public.ppm", true, true},
    {"sgi", "com.sgi.sgi-image", true, false},
    {"pict pct", "com.apple.pict", true, false},
    {"mpo", "public.mpo-image", true, false},
    {"dcm", "org.nema.dicom", true, false},
    {"dng cr2 cr3 crw nef nrw arw srf sr2 raf orf rw2 rwl pef srw erf 3fr fff iiq mos mrw x3f dcr kdc raw",
     "public.camera-raw-image", true, false},
};

// Matches whole words without regard to ASCII case: for "JPEG" the first row yields "jpg", drops
// four characters with the blank, then matches "jpeg". The extension must come without its dot.
// The result points into the static table, or is null for an unknown or empty extension.
const TypeRow* rowFor(const std::string& ext) {
    std::string lower;
    for (char c : ext) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower.empty()) return nullptr;
    for (const auto& row : typeTable) {
        std::string_view list(row.extensions);
        while (!list.empty()) {
            const auto space = list.find(' ');
            if (list.substr(0, space) == lower) return &row;
            if (space == std::string_view::npos) break;
            list.remove_prefix(space + 1);
        }
    }
    return nullptr;
}

std::vector<FormatID> filtered(std::initializer_list<const char*> names, bool keepAPNG) {
    std::vector<FormatID> out;
    for (const char* name : names)
        if ((keepAPNG && std::string_view(name) == "apng") || VisualKit::canRead(name)) out.emplace_back(name);
    return out;
}

// What a camera RAW decode is taken to need before it tells its size.
constexpr std::int64_t rawPixelGuess = 60'000'000;

[[noreturn]] void throwFileError(const fs::path& path, int error) {
    throw FileError(FileIO::describe(path, error), error);
}

} // namespace

namespace VisualKit {

// Follows symbolic links, so a link to a regular file passes. A file of exactly maxBytes passes
// too. A failing stat gives a FileError, the other two refusals a VisualError.
void guardInput(const fs::path& input, std::int64_t maxBytes) {
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0) throwFileError(input, errno);
    if (!S_ISREG(st.st_mode)) throw VisualError("일반 파일을 선택하세요.");
    if (st.st_size > maxBytes) throw VisualError("파일이 너무 커요.");
}

// The comparison comes first, so a refused output leaves no new folder behind. Making the path
// absolute gives a bare file name a parent folder to work with.
void guardOutput(const fs::path& input, const fs::path& output) {
    if (FileIdentity::sameFile(input, output)) throw VisualError("원본 파일에 덮어쓸 수 없어요.");
    ensureFolder(fs::absolute(output).parent_path());
}

void ensureFolder(const fs::path& folder) { FileIO::makeFolders(folder, 0777); }

std::int64_t fileSize(const fs::path& file) { return FileIO::fileSize(file); }

vips::VImage loadImage(const fs::path& file, int index, std::optional<int> maxPixel, const CancelToken* cancel) {
    return loadImage(ImageSource::open(file), index, maxPixel, cancel);
}

// Estimates from the best facts at hand: the header, else the declared size at 4 bytes a pixel,
// else the RAW guess. A 4000 x 3000 header with three 8-bit bands gives 12,000,000 * 3 =
// 36,000,000 bytes, and the RAW guess 60,000,000 * 6 = 360,000,000, each then multiplied by
// decodeWorkFactor.
std::int64_t decodeBytes(const ImageSource& source, int index) {
    std::int64_t pixels = rawPixelGuess, sample = 4;
    if (auto head = source.header(index)) {
        pixels = std::int64_t(head->width()) * head->height();
        sample = std::int64_t(head->bands()) * std::int64_t(vips_format_sizeof(head->format()));
    } else if (auto size = source.declaredSize()) {
        pixels = size->first * size->second;
    } else {
        sample = 6; // camera RAW: three 16-bit bands
    }
    return pixels * std::max<std::int64_t>(sample, 1) * decodeWorkFactor;
}

MemoryBudget::HoldRef reserveDecode(const ImageSource& source, int index, const CancelToken* cancel) {
    static const CancelToken never;
    // A size the header would refuse is refused by the decode itself, before it allocates.
    const std::int64_t bytes = [&]() -> std::int64_t {
        try {
            return decodeBytes(source, index);
        } catch (const UserError&) {
            return 0;
        }
    }();
    return MemoryBudget::process().acquire(bytes, cancel ? *cancel : never);
}

vips::VImage loadImage(const ImageSource& source, int index, std::optional<int> maxPixel, const CancelToken* cancel) {
    // Reserved before the frame is decoded. The heap copy can later be handed to GObject as a
    // plain pointer, and until then unique_ptr gives the reservation back if frame throws.
    auto hold = std::make_unique<MemoryBudget::HoldRef>(reserveDecode(source, index, cancel));
    vips::VImage image = source.frame(index, maxPixel);
    // From here the image owns the reservation: GLib calls the deleter when the underlying
    // VipsImage is finalized, so the budget stays held as long as anything still references that
    // image.
    g_object_set_data_full(G_OBJECT(image.get_image()), "kestrand-memory", hold.release(),
                           [](gpointer held) { delete static_cast<MemoryBudget::HoldRef*>(held); });
    return image;
}

namespace {
std::mutex inFlightLock;
int inFlight = 0;

// Call with inFlightLock held, since it reads inFlight. With 8 processors and 3 files each gets 8
// / 3 = 2 threads; the inner max avoids dividing by zero once the last file is done, and the outer
// one keeps at least one thread.
void shareProcessors() { vips_concurrency_set(std::max(1, activeProcessorCount() / std::max(inFlight, 1))); }
} // namespace

FileInFlight::FileInFlight() {
    std::lock_guard hold(inFlightLock);
    ++inFlight;
    shareProcessors();
}

FileInFlight::~FileInFlight() {
    std::lock_guard hold(inFlightLock);
    --inFlight;
    shareProcessors();
}

int FileInFlight::count() {
    std::lock_guard hold(inFlightLock);
    return inFlight;
}

// VError carries only text, so the cause has to be recognised by its wording.
bool isOutOfMemory(const vips::VError& error) {
    return std::string_view(error.what()).find("out of memory") != std::string_view::npos;
}

// Gives tightly packed RGBA rows with colours premultiplied by alpha. Three-band images get an
// opaque alpha first. Premultiplying yields floats, so rint must precede the cast, which would
// otherwise truncate: red 200 at alpha 128 is 200 * 128 / 255 = 100.4, stored as 100.
PixelBuffer pixels(const vips::VImage& image) {
    const char* const noMemory = "이미지를 만들 메모리가 부족해요.";
    if (!ImageLayer::withinPixelLimit(image.width(), image.height())) throw VisualError(noMemory);
    try {
        vips::VImage x = ImageLayer::toSRGB8(image);
        if (x.bands() == 3) x = x.bandjoin_const({255});
        x = x.premultiply().rint().cast(VIPS_FORMAT_UCHAR);
        PixelBuffer buffer;
        buffer.width = x.width();
        buffer.height = x.height();
        buffer.data.resize(std::size_t(buffer.width) * std::size_t(buffer.height) * 4);
        std::size_t size = 0;
        void* bytes = x.write_to_memory(&size);
        // The sizes differ when the image does not have exactly four bands. The copy is skipped
        // then, and the vips memory is freed before the throw so that neither path leaks it.
        if (size == buffer.data.size()) std::memcpy(buffer.data.data(), bytes, size);
        g_free(bytes);
        if (size != buffer.data.size()) throw VisualError(noMemory);
        return buffer;
    } catch (const vips::VError&) {
        throw VisualError(noMemory);
    }
}

// The inverse of pixels, exact only up to rounding: red 100 at alpha 128 comes back as 199, not
// 200. The buffer is copied, so the caller may drop it afterwards.
vips::VImage image(const PixelBuffer& buffer) {
    VipsImage* raw = vips_image_new_from_memory_copy(buffer.data.data(), buffer.data.size(), buffer.width,
                                                     buffer.height, 4, VIPS_FORMAT_UCHAR);
    if (!raw) throw VisualError("이미지를 만들지 못했어요.");
    vips::VImage x(raw);
    return x.unpremultiply()
        .rint()
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

void writePNG(const vips::VImage& image, const fs::path& file, std::optional<int> dpi) {
    std::string bytes;
    try {
        vips::VImage x = image.copy();
        if (dpi) {
            // vips counts resolution in pixels per millimetre: 300 dpi becomes 300 / 25.4 = 11.81.
            x = x.copy(vips::VImage::option()->set("xres", *dpi / 25.4)->set("yres", *dpi / 25.4));
        }
        // Encoding to memory makes vips run its pending operations here, so a failure surfaces
        // before the target file is touched. The bytes must be copied out before the blob is
        // released.
        VipsBlob* blob = x.pngsave_buffer();
        std::size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        bytes.assign(static_cast<const char*>(data), length);
        vips_area_unref(VIPS_AREA(blob));
    } catch (const vips::VError&) {
        throw VisualError("이미지를 저장하지 못했어요.");
    }
    FileIO::writeAtomically(file, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
}

std::optional<ImageType> utType(const std::string& ext) {
    if (const TypeRow* row = rowFor(ext)) return ImageType{row->identifier};
    return std::nullopt;
}

bool canRead(const std::string& ext) {
    const TypeRow* row = rowFor(ext);
    return row && row->read;
}

bool canWrite(const std::string& ext) {
    const TypeRow* row = rowFor(ext);
    return row && row->write;
}

std::vector<int> pageIndices(const std::optional<std::string>& selection, int count) {
    try {
        return PDFRules::pageIndices(selection, count);
    } catch (const UserError& error) {
        throw VisualError(error.message());
    }
}

// For out/scan.pdf, count 3 and ext "png" this gives out/scan.png, out/scan_p2.png and
// out/scan_p3.png. Pass ext without a dot, because the later names add one themselves. A count
// below 1 gives an empty list.
std::vector<fs::path> numbered(const fs::path& result, int count, const std::optional<std::string>& ext) {
    std::vector<fs::path> out;
    if (count < 1) return out;
    fs::path first = result;
    if (ext) first.replace_extension(*ext);
    out.push_back(first);
    const std::string extension = ext ? "." + *ext : result.extension().string();
    for (int part = 2; part <= count; ++part)
        out.push_back(result.parent_path() / (result.stem().string() + "_p" + std::to_string(part) + extension));
    return out;
}

std::string xmlEscape(const std::string& text) { return XmlText::escape(text, true, false); }

// Never fails on unreadable text but falls back to default_. Hex digits are tried first, with or
// without one leading #, and each channel is scaled to 0...1, so 128 becomes 0.502. The two names
// for full transparency match in any case.
Colour color(const std::optional<std::string>& hex, const Colour& default_) {
    if (!hex) return default_;
    std::string text = Unicode::trimSpaces(*hex);
    if (text.empty()) return default_;
    std::string_view digits(text);
    if (digits.front() == '#') digits.remove_prefix(1);
    if (auto rgba = MergeRules::hexChannels(digits))
        return Colour{(*rgba)[0] / 255.0, (*rgba)[1] / 255.0, (*rgba)[2] / 255.0, (*rgba)[3] / 255.0};
    const std::string lower = Unicode::lowercase(text);
    if (lower == "transparent" || lower == "none") return Colour{0, 0, 0, 0};
    return default_;
}

} // namespace VisualKit

namespace VisualFormats {

const std::vector<FormatID>& rasterCandidates() {
    static const std::vector<FormatID> list = [] {
        std::vector<FormatID> out;
        for (const char* name :
             {"jpg", "png",  "gif", "bmp", "tiff", "heic", "avif", "webp", "jp2",  "ico", "icns", "cur", "psd",  "tga",
              "dds", "exr",  "hdr", "jxl", "pbm",  "pgm",  "ppm",  "sgi",  "pict", "mpo", "astc", "ktx", "ktx2", "pvr",
              "dcm", "apng", "dng", "cr2", "cr3",  "crw",  "nef",  "nrw",  "arw",  "srf", "sr2",  "raf", "orf",  "rw2",
              "rwl", "pef",  "srw", "erf", "3fr",  "fff",  "iiq",  "mos",  "mrw",  "x3f", "dcr",  "kdc", "raw"})
            out.emplace_back(name);
        return out;
    }();
    return list;
}

// Keeps the candidates' order. The candidates astc, ktx, ktx2 and pvr have no row in typeTable, so
// they drop out here.
const std::vector<FormatID>& readable() {
    static const std::vector<FormatID> list = [] {
        std::vector<FormatID> out;
        for (const FormatID& id : rasterCandidates())
            if (id.raw == "apng" || VisualKit::canRead(id.raw)) out.push_back(id);
        return out;
    }();
    return list;
}

const std::vector<FormatID>& common() {
    static const std::vector<FormatID> list = filtered(
        {"jpg", "png", "gif", "bmp", "tiff", "heic", "avif", "webp", "jp2", "psd", "tga", "ico", "icns", "exr", "dds"},
        false);
    return list;
}

// Repeats the extensions of the camera row in typeTable. Change both together with
// rasterCandidates, or a format becomes readable without counting as RAW.
const std::set<FormatID>& raw() {
    static const std::set<FormatID> set = [] {
        std::set<FormatID> out;
        for (const char* name :
             {"dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2", "rwl",
              "pef", "srw", "erf", "3fr", "fff", "iiq", "mos", "mrw", "x3f", "dcr", "kdc", "raw"})
            out.emplace(name);
        return out;
    }();
    return set;
}

} // namespace VisualFormats

} // namespace KestCore
