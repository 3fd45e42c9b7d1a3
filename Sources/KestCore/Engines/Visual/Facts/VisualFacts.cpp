/*
 * Holds the table of picture formats and answers from it what can be read and written, along with
 * the file guards, page and file naming and colour parsing shared by the visual engines. Reading,
 * writing and type queries all go through one lookup by extension, and the format lists are
 * filtered with it, so a change to a table row reaches the engines' edges too. Those lists are
 * built once and stay fixed for the life of the process. The guards report by throwing: FileError
 * for a failed file lookup, VisualError for a file that is refused.
 */
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"

#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"

#include "KestCore/Kernel/Options/DocumentOptions.hpp"
#include "KestCore/Kernel/Options/MergeOptions.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FileIdentity.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/XmlText.hpp"
#include "KestCore/Platform/Text/HexChannels.hpp"

#include <cerrno>
#include <sys/stat.h>

// The half of the visual toolkit that needs no image layer: the engine list
// and the file guards are answered from here without loading it.
namespace KestCore {

namespace {

// One row covers all spellings of a format, which therefore share an identifier and the same
// rights to read and write.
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
    {"xpm", "public.xpm", true, false},
    {"dng cr2 cr3 crw nef nrw arw srf sr2 raf orf rw2 rwl pef srw erf 3fr fff iiq mos mrw x3f dcr kdc raw",
     "public.camera-raw-image", true, false},
};

// Finds the row of an extension given without its dot, in any case; an empty or unknown one gives
// null. Rows point into the constant table, so the result stays valid.
const TypeRow* rowFor(const std::string& ext) {
    std::string lower;
    for (char c : ext) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower.empty()) return nullptr;
    for (const auto& row : typeTable) {
        std::string_view list(row.extensions);
        while (!list.empty()) {
            const auto space = list.find(' ');
            // Whole words are compared, so "tif" does not match "tiff". For "tiff" in "tif tiff",
            // the first word fails, four characters are dropped and the rest matches. At the last
            // word space is npos, and substr then takes all that is left.
            if (list.substr(0, space) == lower) return &row;
            if (space == std::string_view::npos) break;
            list.remove_prefix(space + 1);
        }
    }
    return nullptr;
}

// Keeps the names in the order given and drops those the table does not mark as readable. With
// keepAPNG, "apng" stays without asking the table.
std::vector<FormatID> filtered(std::initializer_list<const char*> names, bool keepAPNG) {
    std::vector<FormatID> out;
    for (const char* name : names)
        if ((keepAPNG && std::string_view(name) == "apng") || VisualKit::canRead(name)) out.emplace_back(name);
    return out;
}

// The error number comes in as an argument, so that errno is read before the description is made
// and cannot be changed by it.
[[noreturn]] void throwFileError(const fs::path& path, int error) {
    throw FileError(FileIO::describe(path, error), error);
}

} // namespace

namespace VisualKit {

void guardInput(const fs::path& input, std::int64_t maxBytes) {
    struct stat st {};
    // stat follows links, so a link to a regular file passes and is judged by its target's size.
    if (::stat(input.c_str(), &st) != 0) throwFileError(input, errno);
    if (!S_ISREG(st.st_mode)) throw VisualError("일반 파일을 선택하세요.");
    // A file of exactly maxBytes is still accepted.
    if (st.st_size > maxBytes) throw VisualError("파일이 너무 커요.");
}

void guardOutput(const fs::path& input, const fs::path& output) {
    // Compared before any folder is made, so a refused output leaves nothing behind. The test is
    // on the files' identity rather than on the spelling of their paths.
    if (FileIdentity::sameFile(input, output)) throw VisualError("원본 파일에 덮어쓸 수 없어요.");
    // Made absolute first, because a bare name such as "a.png" has an empty parent path.
    ensureFolder(fs::absolute(output).parent_path());
}

void ensureFolder(const fs::path& folder) { FileIO::makeFolders(folder, 0777); }

std::int64_t fileSize(const fs::path& file) { return FileIO::fileSize(file); }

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
        // The message is kept but the type changes, so that callers of the visual toolkit see a
        // bad page selection as VisualError. Other exceptions pass through unchanged.
        throw VisualError(error.message());
    }
}

// Names the files of a result with several parts; nothing is created. The first keeps the plain
// name: "a.png" with a count of 3 gives "a.png", "a_p2.png" and "a_p3.png". With ext "jpg" all
// three end in ".jpg"; ext comes without a dot, since one is added here. A count below 1 gives an
// empty list.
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

// Reads a colour as hex digits first, with or without "#", then as one of two words for full
// transparency. A missing, blank or unreadable text gives the default instead of an error.
// Channels are scaled from 0...255 to 0...1, so 255 becomes 1.0.
Colour color(const std::optional<std::string>& hex, const Colour& default_) {
    if (!hex) return default_;
    std::string text = Unicode::trimSpaces(*hex);
    // Must come before front() below, which needs at least one character.
    if (text.empty()) return default_;
    std::string_view digits(text);
    if (digits.front() == '#') digits.remove_prefix(1);
    if (auto rgba = hexChannels(digits))
        return Colour{(*rgba)[0] / 255.0, (*rgba)[1] / 255.0, (*rgba)[2] / 255.0, (*rgba)[3] / 255.0};
    const std::string lower = Unicode::lowercase(text);
    if (lower == "transparent" || lower == "none") return Colour{0, 0, 0, 0};
    return default_;
}

} // namespace VisualKit

namespace VisualFormats {

// Names to be tested, not formats known to work: "astc", "ktx", "ktx2" and "pvr" have no row in
// the type table and so drop out of the readable list.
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

const std::vector<FormatID>& readable() {
    static const std::vector<FormatID> list = [] {
        std::vector<FormatID> out;
        // The order of the candidates is kept, so the list starts with "jpg" and "png".
        for (const FormatID& id : rasterCandidates())
            if (id.raw == "apng" || VisualKit::canRead(id.raw)) out.push_back(id);
        // Read by the image loader but offered by no writer: a source only.
        out.emplace_back("xpm");
        return out;
    }();
    return list;
}

// Chosen by reading alone: "webp" is in although the table does not let it be written. A caller
// that needs a target has to ask canWrite as well. The trace engine takes its sources from here.
const std::vector<FormatID>& common() {
    static const std::vector<FormatID> list = filtered(
        {"jpg", "png", "gif", "bmp", "tiff", "heic", "avif", "webp", "jp2", "psd", "tga", "ico", "icns", "exr", "dds"},
        false);
    return list;
}

// The same 25 names stand in the camera raw row of the type table and in rasterCandidates. A name
// added only here would count as raw without being readable.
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
