/*
 * Holds the rules of two metadata engines: which formats they rewrite in place of themselves, how
 * a user's tag name is resolved, and how a request becomes an exiftool command line. The image
 * engine's part is lookup only: a tag goes through the alias table or is taken as an XMP path. The
 * exiftool engine checks its edits, builds the arguments and only then touches the output, which
 * is written under a temporary name first. Both report a tag they cannot accept by throwing
 * VisualError.
 */
#include "KestCore/Engines/Visual/Raster/MetadataEngine.hpp"

#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>

namespace KestCore {

namespace {

bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }
bool asciiAlnum(char c) { return asciiLetter(c) || asciiDigit(c); }

// A letter, then letters and digits.
bool xmpName(std::string_view text) {
    return !text.empty() && asciiLetter(text.front()) && std::all_of(text.begin(), text.end(), asciiAlnum);
}

// Changes A to Z alone, whatever the locale; other bytes pass unchanged.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A metadata edge leads from a format to itself; the mode tells it apart from a conversion that
// encodes the content again.
ConversionEdge metadataEdge(const char* format, int cost) {
    ConversionEdge edge;
    edge.from = FormatID(format);
    edge.to = FormatID(format);
    edge.cost = cost;
    edge.mode = EdgeMode::metadata;
    return edge;
}

void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

} // namespace

// ---- image metadata engine: the facts ----

const std::vector<ConversionEdge>& ImageMetadataEngine::edgeList() {
    static const std::vector<ConversionEdge> edges{metadataEdge("jpg", 10), metadataEdge("png", 10),
                                                   metadataEdge("heic", 10), metadataEdge("tiff", 10)};
    return edges;
}

// Keys must be lower-case and free of spaces, because target() brings a tag into that form before
// it looks here. Every name in a row leads to the same pair: "author" and "creator" both give
// Exif.Image.Artist and Xmp.dc.creator.
const std::map<std::string, ImageMetadataEngine::Target>& ImageMetadataEngine::aliases() {
    static const std::map<std::string, Target> table = [] {
        const struct {
            std::vector<const char*> names;
            const char* key;
            const char* xmp;
        } rows[] = {
            {{"artist", "author", "creator"}, "Exif.Image.Artist", "Xmp.dc.creator"},
            {{"copyright", "rights"}, "Exif.Image.Copyright", "Xmp.dc.rights"},
            {{"description", "imagedescription", "caption"}, "Exif.Image.ImageDescription", "Xmp.dc.description"},
            {{"make"}, "Exif.Image.Make", "Xmp.tiff.Make"},
            {{"model"}, "Exif.Image.Model", "Xmp.tiff.Model"},
            {{"software"}, "Exif.Image.Software", "Xmp.tiff.Software"},
            {{"datetime", "modifydate"}, "Exif.Image.DateTime", "Xmp.xmp.ModifyDate"},
            {{"datetimeoriginal", "datetaken", "createdate"}, "Exif.Photo.DateTimeOriginal",
             "Xmp.exif.DateTimeOriginal"},
            {{"usercomment", "comment"}, "Exif.Photo.UserComment", "Xmp.exif.UserComment"},
            {{"lensmodel"}, "Exif.Photo.LensModel", "Xmp.exifEX.LensModel"},
            {{"title"}, "Iptc.Application2.ObjectName", "Xmp.dc.title"},
            {{"headline"}, "Iptc.Application2.Headline", "Xmp.photoshop.Headline"},
            {{"keywords", "subject"}, "Iptc.Application2.Keywords", "Xmp.dc.subject"},
            {{"city"}, "Iptc.Application2.City", "Xmp.photoshop.City"},
            {{"state"}, "Iptc.Application2.ProvinceState", "Xmp.photoshop.State"},
            {{"country"}, "Iptc.Application2.CountryName", "Xmp.photoshop.Country"},
        };
        std::map<std::string, Target> out;
        for (const auto& row : rows)
            for (const char* name : row.names) out[name] = Target{Target::Kind::property, row.key, row.xmp};
        // These two are addressed by XMP path alone and have no second key.
        out["rating"] = Target{Target::Kind::path, "xmp:Rating", {}};
        out["label"] = Target{Target::Kind::path, "xmp:Label", {}};
        return out;
    }();
    return table;
}

const std::vector<std::string>& ImageMetadataEngine::locationPaths() {
    static const std::vector<std::string> paths{"photoshop:City", "photoshop:State", "photoshop:Country",
                                                "Iptc4xmpCore:Location", "Iptc4xmpCore:CountryCode"};
    return paths;
}

// Tries the aliases first, then a prefix:name path. "Date Taken" becomes "datetaken" and finds
// Exif.Photo.DateTimeOriginal; "dc:Title" is no alias and is returned as a path.
ImageMetadataEngine::Target ImageMetadataEngine::target(const std::string& tag) {
    const std::string trimmed = Unicode::trimSpaces(tag);
    std::string key;
    for (char c : Unicode::lowercase(trimmed))
        if (c != ' ' && c != '\t') key += c;
    const auto& table = aliases();
    if (const auto found = table.find(key); found != table.end()) return found->second;
    // The path is cut from the trimmed tag, not from the key, because XMP names are
    // case-sensitive. Both halves must be plain names, so "a:b:c" fails: its second half would be
    // "b:c".
    const std::size_t colon = trimmed.find(':');
    if (colon != std::string::npos && xmpName(std::string_view(trimmed).substr(0, colon)) &&
        xmpName(std::string_view(trimmed).substr(colon + 1)))
        return Target{Target::Kind::path, trimmed, {}};
    // The message quotes the tag as the user typed it, spaces included.
    throw VisualError(unknownTagText + tag);
}

// Splits at commas and semicolons: "sea, sun;sand" gives three keywords without the space before
// "sun". Nothing is added for two separators in a row.
std::vector<std::string> ImageMetadataEngine::keywordList(const std::string& value) {
    std::vector<std::string> out;
    std::string piece;
    const auto flush = [&] {
        if (!piece.empty()) out.push_back(Unicode::trimSpaces(piece));
        piece.clear();
    };
    for (char c : value)
        if (c == ',' || c == ';') flush();
        else piece += c;
    // The last keyword has no separator behind it, so it is collected here.
    flush();
    return out;
}

// ---- exiftool engine ----

std::shared_ptr<const ExifToolEngine> ExifToolEngine::shared() {
    static const std::shared_ptr<const ExifToolEngine> engine = std::make_shared<const ExifToolEngine>(ProgramLocator());
    return engine;
}

// None of these is among the four formats in ImageMetadataEngine's table, so the two engines never
// offer the same edge.
const std::vector<FormatID>& ExifToolEngine::formats() {
    static const std::vector<FormatID> list = [] {
        std::vector<FormatID> out;
        for (const char* id : {"webp", "gif",  "avif", "jp2",  "psd",  "jxl",  "dng",  "cr2", "cr3", "nef", "arw",
                               "raf",  "orf",  "rw2",  "pef",  "srw",  "pdf",  "mp4",  "mov", "m4v", "m4a", "mp3",
                               "flac", "wav",  "ogg",  "opus", "aiff", "mkv",  "webm", "avi", "svg", "eps", "ai",
                               "indd", "xmp",  "docx", "xlsx", "pptx", "epub", "ttf",  "otf"})
            out.emplace_back(id);
        return out;
    }();
    return list;
}

const std::vector<ConversionEdge>& ExifToolEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = [] {
        std::vector<ConversionEdge> out;
        // "xmp" and "indd" are no formats of ours: an edge of them could never be planned.
        for (const FormatID& format : formats())
            if (FormatRegistry::shared().isKnown(format)) out.push_back(metadataEdge(format.raw.c_str(), 12));
        return out;
    }();
    return edges;
}

// Uses the same lookup as convert(), so both judge by the same locator.
EngineStatus ExifToolEngine::status() const {
    if (VisualKit::tool({"exiftool"}, locator_)) return EngineStatus::ready();
    return EngineStatus::missing("exiftool", missingText);
}

// Asks the full list rather than the edges, so it also says yes to a format that edgeList() leaves
// out as unknown to the registry.
bool ExifToolEngine::handles(const FormatID& format) {
    const auto& list = formats();
    return std::find(list.begin(), list.end(), format) != list.end();
}

// Put before all other arguments: -q silences the usual messages, -m lets minor errors pass, and
// the charset makes exiftool read file names as UTF-8.
const std::vector<std::string>& ExifToolEngine::leadingArguments() {
    static const std::vector<std::string> list{"-q", "-m", "-charset", "filename=utf8"};
    return list;
}

// The order matters: everything is deleted, then the colour space tags and the orientation are
// copied back from the same file. Without them a picture could show wrong colours or lie on its
// side.
const std::vector<std::string>& ExifToolEngine::removeAllArguments() {
    static const std::vector<std::string> list{"-all=", "-tagsFromFile", "@", "-ColorSpaceTags", "-Orientation"};
    return list;
}

// The wildcard covers every tag whose name starts with GPS; the XMP place names are text and have
// to be listed one by one.
const std::vector<std::string>& ExifToolEngine::removeLocationArguments() {
    static const std::vector<std::string> list{"-gps*=", "-xmp:City=", "-xmp:State=", "-xmp:Country=",
                                               "-xmp:Location="};
    return list;
}

namespace {

// exiftool's pseudo-tags that rename, move, link or re-own the written file,
// and the groups that hold them: a preset must never reach the file system.
bool namesTheFile(const std::string& tag) {
    static const std::set<std::string> tags{"filename",        "directory",    "hardlink",   "symlink",
                                            "testname",        "filepermissions", "fileuserid", "filegroupid",
                                            "filecreatedate",  "filemodifydate"};
    static const std::set<std::string> groups{"file", "system", "composite"};
    // Compared in lower case because exiftool ignores case in tag names.
    const std::string lower = lowerAscii(tag);
    // The name proper follows the last colon, so "System:FileName" is caught by "filename"
    // whatever groups stand before it.
    const std::size_t last = lower.rfind(':');
    if (tags.count(last == std::string::npos ? lower : lower.substr(last + 1))) return true;
    std::size_t start = 0;
    // Any group before the name, family numbers ("File1") included.
    while (last != std::string::npos && start < last) {
        // There is always a colon to find, since start lies before the last one. For "a:b:c" the
        // loop sees "a", then "b", and stops with start at 4, past the last colon at 3.
        const std::size_t end = lower.find(':', start);
        std::string group = lower.substr(start, end - start);
        while (!group.empty() && asciiDigit(group.back())) group.pop_back();
        // Trailing digits are gone by now, so "File1:Comment" is refused just like "File:Comment".
        if (groups.count(group)) return true;
        start = end + 1;
    }
    return false;
}

// A letter first, then at most 63 more letters, digits, underscores, colons or hyphens.
// "XMP-dc:Title" passes; a tag with a space, a wildcard or an equals sign does not.
bool followsTagRule(const std::string& tag) {
    if (tag.empty() || tag.size() > 64 || !asciiLetter(tag.front())) return false;
    return std::all_of(tag.begin(), tag.end(), [](char c) { return asciiAlnum(c) || c == '_' || c == ':' || c == '-'; });
}

} // namespace

// Deletions come before the edits because exiftool applies assignments in order: with removeAll
// and an edit of Artist, the new artist survives. One bad tag throws and no arguments are
// returned.
std::vector<std::string> ExifToolEngine::arguments(const MetadataOptions& options) {
    std::vector<std::string> out;
    if (options.removeAll) out.insert(out.end(), removeAllArguments().begin(), removeAllArguments().end());
    if (options.removeLocation)
        out.insert(out.end(), removeLocationArguments().begin(), removeLocationArguments().end());
    for (const MetadataEdit& edit : options.edits) {
        const std::string tag = Unicode::trimSpaces(edit.tag);
        if (!followsTagRule(tag) || namesTheFile(tag)) throw VisualError(badTagText + edit.tag);
        // A missing value and an empty one both give "-Tag=", which tells exiftool to delete the
        // tag.
        std::string value = edit.value.value_or("");
        // Keeps the value on a single line; a two-line caption is joined with a space.
        std::replace(value.begin(), value.end(), '\n', ' ');
        out.push_back("-" + tag + "=" + value);
    }
    return out;
}

std::vector<fs::path> ExifToolEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                              CancelToken& cancel) const {
    const std::optional<fs::path> program = VisualKit::tool({"exiftool"}, locator_);
    if (!program) throw VisualError(InstallGuide::decorate(missingText, "exiftool"));
    VisualKit::guardFiles(request.input, request.output);
    // Built before the old output is removed, so a refused tag leaves that file where it was.
    const std::vector<std::string> options = arguments(request.options.metadata.value_or(MetadataOptions{}));
    std::error_code ignored;
    // A missing output is the usual case, so the error is dropped.
    fs::remove(request.output, ignored);
    report(progress, 0.1);
    // exiftool writes a hidden name beside the output, which comes into place
    // only whole; its own extension would make exiftool 12.57 refuse WebP.
    FileIO::writeThrough(request.output, [&](const fs::path& temporary) {
        std::vector<std::string> args = leadingArguments();
        args.insert(args.end(), options.begin(), options.end());
        // Absolute paths start with a slash, so a file named "-all=.pdf" cannot be read as an
        // option. With -o exiftool writes a new file and leaves the input alone.
        args.insert(args.end(), {"-o", fs::absolute(temporary).string(), fs::absolute(request.input).string()});
        VisualKit::run(*program, args, cancel, std::nullopt, false, std::nullopt, runTimeout, std::nullopt,
                       std::string(label));
        // Judged by the file itself: exiftool may end without having written anything.
        if (SafeMove::exists(temporary)) {
            report(progress, 1.0);
            return;
        }
        // Nothing asked and nothing written: the file is its own clean copy. With
        // work asked, an untouched copy would be a success that still holds the data.
        if (!options.empty()) throw VisualError(metadataNotSavedText);
        SafeMove::copy(request.input, temporary);
    });
    return {request.output};
}

} // namespace KestCore
