/*
 * Turns compact table strings into a list of formats and answers lookups on it by id, extension
 * and path. The strings are parsed into FormatInfo entries; a registry keeps that list in table
 * order and builds two hash maps from it, one from id to entry and one from extension to id.
 * Lookups lower-case their text and strip its outer dots first, so the table's names must
 * themselves be in lower case with no outer dots. The maps are filled in the constructor and only
 * read afterwards.
 */
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <system_error>

namespace KestCore {

namespace {

// The cast matters where char is signed: bytes of a UTF-8 sequence would be negative there and
// pass the test as ASCII.
bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lookups run for every file of every job: plain ASCII skips ICU.
std::string lower(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return Unicode::lowercase(text);
}

// Returns a view into the caller's text, so that text must outlive the result. A text of dots
// alone becomes empty; inner dots stay, as in "tar.gz".
std::string_view stripDots(std::string_view text) {
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

// The part after the last dot of a name; none when the name has no dot or
// only a leading one (".bashrc").
std::string_view extensionOf(std::string_view name) {
    auto dot = name.rfind('.');
    // A name that ends in a dot, such as "a.", also gives an empty result, because nothing follows
    // the dot.
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// The counterpart of extensionOf, with the same rule for a leading dot: "a.tar.gz" gives "a.tar",
// and ".bashrc" comes back whole. Calling extensionOf on the result yields the inner extension,
// here "tar".
std::string_view withoutExtension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// The rows must stand in the order of the FormatFamily enumerators, because info() uses the enum
// value as the index. A new family needs a row at the same position and a larger array size here
// and in the header.
constexpr std::array<FormatFamilyInfo, 19> familyTable{{
    {FormatFamily::image, "image", "이미지", "photo"},
    {FormatFamily::vector, "vector", "벡터", "scribble.variable"},
    {FormatFamily::pdf, "pdf", "PDF", "doc.richtext"},
    {FormatFamily::document, "document", "문서", "doc.text"},
    {FormatFamily::hwp, "hwp", "한글", "character.book.closed"},
    {FormatFamily::spreadsheet, "spreadsheet", "표", "tablecells"},
    {FormatFamily::presentation, "presentation", "발표", "rectangle.on.rectangle.angled"},
    {FormatFamily::text, "text", "텍스트", "text.alignleft"},
    {FormatFamily::ebook, "ebook", "전자책", "book"},
    {FormatFamily::video, "video", "영상", "film"},
    {FormatFamily::audio, "audio", "오디오", "waveform"},
    {FormatFamily::archive, "archive", "압축", "archivebox"},
    {FormatFamily::cad, "cad", "CAD", "ruler"},
    {FormatFamily::font, "font", "폰트", "textformat"},
    {FormatFamily::subtitle, "subtitle", "자막", "captions.bubble"},
    {FormatFamily::data, "data", "데이터", "curlybraces"},
    {FormatFamily::model3d, "model3d", "3D", "cube"},
    {FormatFamily::geo, "geo", "지도", "map"},
    {FormatFamily::folder, "folder", "폴더", "folder"},
}};

// One row of the table: a family, whether its formats are camera raw, and the string that
// FormatRegistry::family parses. A family may have several rows, as image does.
struct FamilyString {
    FormatFamily family;
    bool raw;
    std::string_view text;
};

// Spaces separate formats and "|" separates the names of one format. The first name becomes the
// id, and a leading "!" marks the format read-only. Names may hold an inner dot, as "tar.gz" does,
// which formatFor matches against the last two extensions of a file. Row and word order is the
// order in which formatsIn and cameraRaw list the formats.
constexpr FamilyString builtInStrings[] = {
    {FormatFamily::image, false,
     "jpg|jpeg|jpe|jfif|jif|insp png gif webp heic|heif|hif avif tiff|tif bmp|dib ico icns psd jp2|j2k|jpf|jpx|jpm "
     "jxl tga|icb|vda|vst exr hdr dds pbm pgm ppm pnm pfm pam xbm xpm pcx sgi|rgb|bw apng jxr|wdp|hdp qoi ktx "
     "!astc !dcm|dicom !fits|fts !cur !pict|pct !mpo wbmp !xcf !ora !bpg !dpx !ras|sun !psb !heics"},
    {FormatFamily::image, true,
     "!dng !cr2 !cr3 !crw !nef !nrw !arw !srf !sr2 !raf !orf !rw2 !rwl !pef !ptx !srw !x3f !erf !kdc !dcr !mrw "
     "!mos !mef !3fr !fff !iiq"},
    {FormatFamily::vector, false,
     "svg svgz eps|epsf|epsi ps !ai emf wmf !emz !wmz !cdr odg otg fodg !vsd !vsdx !cgm !pub"},
    {FormatFamily::pdf, false, "pdf"},
    {FormatFamily::document, false,
     "docx doc docm dot dotx dotm odt ott fodt rtf !rtfd !pages !wpd !wps xps !oxps !lwp !sxw !stw !abw !zabw "
     "!uot !wri !sdw dbk|docbook !cwk !602"},
    {FormatFamily::hwp, false, "hwp hwpx"},
    {FormatFamily::spreadsheet, false,
     "xlsx xls xlsm xlsb xltx xltm xlt ods ots fods !numbers csv tsv|tab !et !dif !slk !sdc"},
    {FormatFamily::presentation, false, "pptx ppt pptm ppsx pps ppsm potx potm pot odp otp fodp !key !dps !sdd"},
    {FormatFamily::text, false,
     "txt|text md|markdown|mdown|mkd|mkdn html|htm|xhtml rst org tex|latex|ltx adoc|asciidoc textile "
     "wiki|mediawiki !log ipynb opml bib eml !msg !mhtml|mht man"},
    {FormatFamily::ebook, false,
     "epub kepub|kepub.epub mobi !azw azw3 !azw4 !prc fb2 fbz htmlz txtz !lit lrf pdb pml rb snb tcr !chm cbz !cbr "
     "!cb7 !cbt !cbc !djvu|djv"},
    {FormatFamily::video, false,
     "mp4 mov|qt m4v mkv webm avi wmv flv mpg|mpeg|mpe ts|m2t mts m2ts 3gp 3g2 ogv vob mxf asf m2v f4v dv "
     "!divx !rm !rmvb y4m h264|264 hevc|h265|265 mjpeg|mjpg nut m1v"},
    {FormatFamily::audio, false,
     "mp3 m4a aac wav|wave flac ogg oga opus aiff|aif|aifc wma ac3 eac3 amr !ape wv tta !dsf !dff dts caf "
     "au|snd mka w64 m4r m4b mp2 !mpc spx !ra voc gsm !shn !tak rf64 !awb !weba"},
    {FormatFamily::archive, false,
     "zip 7z !rar tar tgz|tar.gz tbz2|tar.bz2|tbz txz|tar.xz !tzst|tar.zst !tlz|tar.lz|tar.lzma gz bz2 xz !zst "
     "!lz !lzma !lz4 !z !cab iso !dmg !jar !war !ear !apk !ipa !xpi !cpio !rpm !deb !ar !arj !lzh|lha !ace "
     "!sit !img !vhd !vmdk !wim !msi !udf !pkg !xar !br !appx !nupkg !whl !warc !msix !vsix !aar"},
    {FormatFamily::cad, false, "dwg dxf gcode|gco|ngc|nc !dwf"},
    {FormatFamily::font, false, "ttf otf woff woff2 eot !fon !ttc"},
    {FormatFamily::subtitle, false, "srt ass ssa vtt smi|sami lrc !krc ttml|dfxp sub scc"},
    {FormatFamily::data, false,
     "json jsonl|ndjson yaml|yml toml xml plist !har vcf|vcard ics|ical fasta|fa|fna|faa phy|phylip "
     "nex|nexus !p7m gpl act !pal"},
    {FormatFamily::model3d, false, "glb gltf stl obj 3mf ply fbx dae usdz|usd|usda|usdc"},
    {FormatFamily::geo, false, "geojson kml kmz gpx shp !fit !osm"},
};

} // namespace

// FormatID

FormatID::FormatID(std::string_view text) : raw(stripDots(lower(text))) {}

const FormatID FormatID::folder{"folder"};

Json FormatID::toJson() const { return raw; }

// Goes through the constructor, so text stored in another case or with outer dots is brought to
// the usual form; what toJson wrote comes back as an equal id.
FormatID FormatID::fromJson(const Json& value, const std::string& path) {
    return FormatID(JsonReader::decode<std::string>(value, path));
}

// Families

namespace FormatFamilies {

const std::array<FormatFamilyInfo, 19>& all() { return familyTable; }

// Does no range check: the value must be one of the enumerators.
const FormatFamilyInfo& info(FormatFamily family) { return familyTable[static_cast<size_t>(family)]; }

std::string_view raw(FormatFamily family) { return info(family).raw; }

// Compares exactly, so "Image" does not match "image".
std::optional<FormatFamily> fromRaw(std::string_view raw) {
    for (const auto& entry : familyTable)
        if (entry.raw == raw) return entry.family;
    return std::nullopt;
}

Json toJson(FormatFamily family) { return std::string(raw(family)); }

FormatFamily fromJson(const Json& value, const std::string& path) {
    auto text = JsonReader::decode<std::string>(value, path);
    if (auto family = fromRaw(text)) return *family;
    throw JsonError("unknown format family \"" + text + "\"", path);
}

} // namespace FormatFamilies

// FormatInfo

std::string FormatInfo::label() const { return Unicode::uppercase(id.raw); }

// FormatRegistry

std::vector<FormatInfo> FormatRegistry::family(FormatFamily family, std::string_view text, bool raw) {
    // Reads "jpg|jpeg png !astc" as three entries: jpg with the names jpg and jpeg, png, and a
    // read-only astc.
    std::vector<FormatInfo> entries;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(i, end - i);
        i = end;
        // Trailing spaces leave an empty piece with i at the end of the text, so the outer loop
        // then stops.
        if (piece.empty()) continue;
        bool readOnly = piece.front() == '!';
        if (readOnly) piece.remove_prefix(1);
        std::vector<std::string> names;
        size_t start = 0;
        // For "jpg|jpeg" the bar is found at 3, then set to the size 8, and start becomes 9, which
        // ends the loop. Empty names, as between the bars of "a||b", are dropped.
        while (start <= piece.size()) {
            size_t bar = piece.find('|', start);
            if (bar == std::string_view::npos) bar = piece.size();
            if (bar > start) names.emplace_back(piece.substr(start, bar - start));
            start = bar + 1;
        }
        // A lone "!" or "|" names nothing and makes no entry; names.front() below needs at least
        // one name.
        if (names.empty()) continue;
        FormatInfo info;
        info.id = FormatID(names.front());
        info.family = family;
        info.readOnly = readOnly;
        info.cameraRaw = raw;
        // A reference into names, so the package test has to come before names is moved into the
        // entry.
        const std::string& first = names.front();
        // These formats can be folders on disk. formatFor uses the flag to report such a folder as
        // its format and not as a plain folder.
        info.package = first == "rtfd" || first == "pages" || first == "key" || first == "numbers";
        info.extensions = std::move(names);
        entries.push_back(std::move(info));
    }
    return entries;
}

const std::vector<FormatInfo>& FormatRegistry::builtIn() {
    // The language runs this initializer once, even when several threads make the first call
    // together.
    static const std::vector<FormatInfo> table = [] {
        std::vector<FormatInfo> all;
        // Only a capacity to avoid regrowth; the table does not depend on the number being exact.
        all.reserve(359);
        for (const auto& row : builtInStrings) {
            auto entries = family(row.family, row.text, row.raw);
            all.insert(all.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
        }
        // The folder entry has no extensions, so it is found by id but not by canonical.
        // normalize("folder") still arrives at it, because the cleaned text equals the id.
        FormatInfo folderEntry;
        folderEntry.id = FormatID::folder;
        folderEntry.family = FormatFamily::folder;
        all.push_back(std::move(folderEntry));
        return all;
    }();
    return table;
}

const FormatRegistry& FormatRegistry::shared() {
    static const FormatRegistry registry(builtIn());
    return registry;
}

FormatRegistry::FormatRegistry(std::vector<FormatInfo> formats) : formats_(std::move(formats)) {
    byID_.reserve(formats_.size());
    byExtension_.reserve(formats_.size() * 2);
    for (const auto& entry : formats_) {
        // try_emplace keeps the first entry when an id or an extension appears twice, so earlier
        // rows win in both maps. formats_ still holds both entries, and the lists made from it
        // would show both.
        byID_.try_emplace(entry.id, entry);
        for (const auto& name : entry.extensions) byExtension_.try_emplace(name, entry.id);
    }
}

// The pointer leads into byID_ and must not outlive the registry; null means the id is unknown.
// Aliases are not resolved here: "jpeg" is no id, so such text has to pass through normalize
// first.
const FormatInfo* FormatRegistry::info(const FormatID& id) const {
    auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : &it->second;
}

std::optional<FormatFamily> FormatRegistry::familyOf(const FormatID& id) const {
    if (const auto* entry = info(id)) return entry->family;
    return std::nullopt;
}

bool FormatRegistry::isKnown(const FormatID& id) const { return byID_.count(id) != 0; }

// An empty optional is unequal to any family, so an unknown id gives false. Camera raw formats
// count as raster images, since their row belongs to the image family.
bool FormatRegistry::isRasterImage(const FormatID& id) const { return familyOf(id) == FormatFamily::image; }

bool FormatRegistry::isComicBook(const FormatID& id) {
    return id.raw == "cbz" || id.raw == "cbr" || id.raw == "cb7" || id.raw == "cbt";
}

// An unknown id also gives false, so false alone does not tell that the format can be written.
bool FormatRegistry::isReadOnly(const FormatID& id) const {
    const auto* entry = info(id);
    return entry && entry->readOnly;
}

// Cleans the text just as the FormatID constructor does, then maps an alias to its id: ".JPEG"
// becomes "jpeg" and gives jpg.
std::optional<FormatID> FormatRegistry::canonical(std::string_view text) const {
    std::string key(stripDots(lower(text)));
    auto it = byExtension_.find(key);
    if (it == byExtension_.end()) return std::nullopt;
    return it->second;
}

FormatID FormatRegistry::normalize(std::string_view text) const {
    if (auto id = canonical(text)) return *id;
    // Unknown text is kept as an id in cleaned form, so the result may be one that isKnown denies.
    return FormatID(text);
}

std::vector<FormatID> FormatRegistry::formatsIn(FormatFamily family) const {
    std::vector<FormatID> ids;
    // Walks the list and not the map, because an unordered map would lose the table order.
    for (const auto& entry : formats_)
        if (entry.family == family) ids.push_back(entry.id);
    return ids;
}

std::vector<FormatID> FormatRegistry::cameraRaw() const {
    std::vector<FormatID> ids;
    for (const auto& entry : formats_)
        if (entry.cameraRaw) ids.push_back(entry.id);
    return ids;
}

std::optional<FormatID> FormatRegistry::formatFor(const std::filesystem::path& path) const {
    std::string text = path.string();
    bool trailingSeparator = !text.empty() && text.back() == '/';
    std::error_code error;
    // status follows symbolic links, so a link to a folder is treated as a folder. With the
    // error_code overload a failure is reported in error and does not throw.
    auto status = std::filesystem::status(path, error);
    bool exists = !error && std::filesystem::exists(status);
    // A path that does not exist has only its spelling to go by: "out/" counts as a folder, "out"
    // as a file.
    bool isFolder = exists ? std::filesystem::is_directory(status) : trailingSeparator;

    while (text.size() > 1 && text.back() == '/') text.pop_back();
    auto slash = text.rfind('/');
    std::string_view name =
        slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
    std::string last = lower(extensionOf(name));

    if (isFolder) {
        // Only package formats are recognised on folders: a folder "Report.pages" is pages, while
        // a folder "photos.zip" stays a plain folder.
        if (auto it = byExtension_.find(std::string(stripDots(last))); it != byExtension_.end()) {
            const auto* entry = info(it->second);
            if (entry && entry->package) return entry->id;
        }
        return FormatID::folder;
    }
    // The double extension is tried before the single one, otherwise "a.tar.gz" would be gz and
    // not tgz. For "photo.v2.jpg" the joined "v2.jpg" is not in the map, and the search falls
    // through to "jpg".
    std::string inner = lower(extensionOf(withoutExtension(name)));
    if (!inner.empty()) {
        // With a trailing dot, as in "a.png.", last is empty and the joined "png." is stripped to
        // "png", so such a name still finds its format. This is why the check for an empty last
        // comes later.
        std::string joined(stripDots(inner + "." + last));
        if (auto it = byExtension_.find(joined); it != byExtension_.end()) return it->second;
    }
    if (last.empty()) return std::nullopt;
    if (auto it = byExtension_.find(std::string(stripDots(last))); it != byExtension_.end()) return it->second;
    return std::nullopt;
}

// All or nothing: one path without a format makes the whole answer empty. An empty list of paths
// gives an empty list, and the ids keep the order and the repeats of the paths.
std::optional<std::vector<FormatID>> FormatRegistry::formatsFor(const std::vector<std::filesystem::path>& paths) const {
    std::vector<FormatID> ids;
    ids.reserve(paths.size());
    for (const auto& path : paths) {
        auto id = formatFor(path);
        if (!id) return std::nullopt;
        ids.push_back(*id);
    }
    return ids;
}

// Expects an id already in lower case: "tar.gz" passes, while "PNG", "a..b", "a/b" and an empty
// text fail.
bool FormatRegistry::isSafeExtension(std::string_view id) {
    if (id.empty() || id.front() == '.' || id.back() == '.') return false;
    char previous = 0;
    for (char c : id) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '_' || c == '-' || c == '.';
        if (!allowed || (c == '.' && previous == '.')) return false;
        previous = c;
    }
    return true;
}

} // namespace KestCore
