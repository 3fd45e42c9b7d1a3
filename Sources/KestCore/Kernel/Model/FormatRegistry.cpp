/*
 * Recognizes formats by id, by extension or alias, and by path. The known formats are written as
 * compact strings that are parsed during compilation into flat rows, a name list and hash slots; a
 * registry reads either those arrays or equal ones it builds from a caller's list, through the
 * same spans. Outside text is lower-cased and stripped of outer dots before it is searched as a
 * name, and the row found supplies the canonical id. Ids are searched exactly as they stand.
 * Heavier FormatInfo values and maps are derived from the same data, keeping its order.
 */
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <bit>
#include <mutex>
#include <system_error>

namespace KestCore {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and pass
// the comparison.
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

// Returns a view into the argument, so the text behind it must outlive the result. Inner dots
// stay: ".tar.gz." gives "tar.gz", and a text of only dots gives an empty view.
std::string_view stripDots(std::string_view text) {
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

// The part after the last dot of a name; none when the name has no dot or
// only a leading one (".bashrc").
std::string_view extensionOf(std::string_view name) {
    auto dot = name.rfind('.');
    // A trailing dot is not covered here: "a." has its dot at 1 and yields an empty extension
    // through the substr below.
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Cuts at the same dot as extensionOf, so applying extensionOf to the result gives the next
// extension inwards: "a.tar.gz" becomes "a.tar", whose extension is "tar".
std::string_view withoutExtension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Entries must stand in the order of the FormatFamily enumerators, because info() uses the
// enumerator's value as the index. A new family needs its entry at the matching place and the
// array size raised here and in the header.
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

// One table string with what applies to all of its pieces. A family may have several strings, as
// image does, when only some of its formats carry the raw mark.
struct FamilyString {
    FormatFamily family;
    bool raw;
    std::string_view text;
};

// The first name of a piece becomes the format's id and the others its aliases: "tgz|tar.gz" makes
// the id "tgz", also found as "tar.gz". The order of strings and pieces is the order in which
// formats are listed, and if a name occurs twice the earlier piece keeps it.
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

// The table strings' syntax: pieces between blanks, "!" before a read-only
// one, names within a piece between bars; empty pieces and names are dropped.
struct Piece {
    // Still contains the bars but not the "!": for "!dcm|dicom" this is "dcm|dicom" and readOnly
    // is true. It views the parsed text, which must stay alive.
    std::string_view names;
    bool readOnly = false;
};

// Cuts the next name off the front of `names`, so repeated calls walk the list. From "a||b" it
// yields "a", then "b"; at the end it returns false and `name` holds nothing of use.
constexpr bool nextName(std::string_view& names, std::string_view& name) {
    while (!names.empty()) {
        const auto bar = names.find('|');
        // Without a bar, find gives npos and substr takes everything left, which makes the last
        // name need no case of its own.
        name = names.substr(0, bar);
        names = bar == std::string_view::npos ? std::string_view{} : names.substr(bar + 1);
        if (!name.empty()) return true;
    }
    return false;
}

// A piece of only bars or a lone "!" names nothing and is skipped.
constexpr bool nextPiece(std::string_view& text, Piece& piece) {
    while (!text.empty()) {
        const auto blank = text.find(' ');
        std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
        piece.readOnly = !word.empty() && word.front() == '!';
        if (piece.readOnly) word.remove_prefix(1);
        // The check consumes a copy, because piece.names must keep the full list for the caller to
        // walk again. Passing this check is also what guarantees callers at least one name per
        // piece.
        std::string_view rest = word, name;
        if (!nextName(rest, name)) continue;
        piece.names = word;
        return true;
    }
    return false;
}

// Formats whose documents can be directories on disk. formatFor uses the mark to answer such a
// directory with its format instead of the folder entry; only a piece's first name is tested.
constexpr bool isPackageName(std::string_view first) {
    return first == "rtfd" || first == "pages" || first == "key" || first == "numbers";
}

using Row = FormatRegistry::Row;

// Filling and searching must use this same function, or entries would be looked for in the wrong
// slots. The arithmetic is unsigned and wraps by definition, so it is valid in constant
// expressions, and the cast gives equal results whether char is signed or not.
constexpr std::uint32_t hashOf(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// A power of two at least twice the count, so that probes stay short.
constexpr std::size_t slotCount(std::size_t count) { return std::bit_ceil(2 * count + 1); }

// Puts index + 1 for each text into the slots, unless an earlier index has the same text.
template <typename Slots, typename TextOf> constexpr void fillSlots(Slots& slots, std::size_t count, TextOf textOf) {
    // The slot count is a power of two, so masking equals taking the remainder: with 16 slots the
    // mask is 15 and a hash of 35 starts at slot 3.
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view text = textOf(i);
        // Linear probing, wrapping at the end. It terminates because slotCount leaves more slots
        // than entries: 5 entries get bit_ceil(11) = 16 slots.
        for (std::size_t at = hashOf(text) & mask;; at = (at + 1) & mask) {
            if (slots[at] == 0) {
                slots[at] = static_cast<std::uint32_t>(i + 1);
                break;
            }
            // The text is already present under an earlier index; leaving without storing is what
            // lets the first one win.
            if (textOf(slots[at] - 1) == text) break;
        }
    }
}

// Returns the zero-based index of the text. `textOf` must map indexes to the same texts as when
// the slots were filled, since a hash match alone proves nothing and each candidate is compared in
// full.
template <typename TextOf>
std::optional<std::uint32_t> findSlot(std::span<const std::uint32_t> slots, std::string_view text, TextOf textOf) {
    // With no slots the mask would wrap to the largest value and the first probe would read
    // outside the span.
    if (slots.empty()) return std::nullopt;
    const std::size_t mask = slots.size() - 1;
    // An empty slot ends the search: entries are never removed, so a text that was stored lies
    // before the first gap in its probe run.
    for (std::size_t at = hashOf(text) & mask; slots[at] != 0; at = (at + 1) & mask)
        if (textOf(slots[at] - 1) == text) return slots[at] - 1;
    return std::nullopt;
}

// Every row's id was made by FormatID (or checked to be as it would make it).
FormatID idOf(const Row& row) {
    // Assigning raw directly skips the constructor's lower-casing and stripping, which would
    // change nothing here.
    FormatID id;
    id.raw = row.id;
    return id;
}

struct Counts {
    std::size_t formats = 1; // the folder entry
    std::size_t names = 0;
};

// First of two passes over the strings. Array sizes must be known before the table can be
// declared, so this counts what makeBuiltInTable will write; both must walk the pieces in the same
// way or the arrays would be over- or underfilled.
constexpr Counts countTable() {
    Counts counts;
    for (const auto& row : builtInStrings) {
        std::string_view text = row.text;
        Piece piece;
        while (nextPiece(text, piece)) {
            ++counts.formats;
            std::string_view names = piece.names, name;
            while (nextName(names, name)) ++counts.names;
        }
    }
    return counts;
}

constexpr Counts tableCounts = countTable();

// The ids are the first names as written, so they must already be what
// FormatID makes of them.
constexpr bool isOwnID(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.back() == '.') return false;
    // Bytes outside ASCII are refused too, since their lower-case form comes from ICU, which
    // cannot be asked during compilation.
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The slot arrays must begin as zeros, because 0 means an empty slot to fillSlots and findSlot.
// names and nameRows are parallel: entry i of one belongs to entry i of the other.
struct BuiltInTable {
    std::array<Row, tableCounts.formats> rows{};
    std::array<std::string_view, tableCounts.names> names{};
    std::array<std::uint32_t, tableCounts.names> nameRows{};
    std::array<std::uint32_t, slotCount(tableCounts.names)> nameSlots{};
    std::array<std::uint32_t, slotCount(tableCounts.formats)> idSlots{};
    bool ownIDs = true;
};

// Second pass: `r` counts rows and `n` counts names across all strings. A row's names lie side by
// side, so firstName and nameCount describe them. For "jpg|jpeg png" the rows get (0, 2) and (2,
// 1), and nameRows becomes 0, 0, 1.
constexpr BuiltInTable makeBuiltInTable() {
    BuiltInTable table;
    std::uint32_t r = 0, n = 0;
    for (const auto& entry : builtInStrings) {
        std::string_view text = entry.text;
        Piece piece;
        while (nextPiece(text, piece)) {
            Row& row = table.rows[r];
            row.family = entry.family;
            row.readOnly = piece.readOnly;
            row.cameraRaw = entry.raw;
            row.firstName = n;
            std::string_view names = piece.names, name;
            while (nextName(names, name)) {
                table.names[n] = name;
                table.nameRows[n] = r;
                ++n;
            }
            row.nameCount = n - row.firstName;
            row.id = table.names[row.firstName];
            row.package = isPackageName(row.id);
            // Collected over all rows rather than checked on the spot, so that the static_assert
            // after the table can report it.
            table.ownIDs = table.ownIDs && isOwnID(row.id);
            ++r;
        }
    }
    // The folder entry takes the one extra row counted in advance and has no names. It is
    // therefore found by id but never by extension: a file called "x.folder" does not become a
    // folder.
    table.rows[r] = {"folder", FormatFamily::folder, false, false, false, n, 0};
    fillSlots(table.nameSlots, table.names.size(), [&](std::size_t i) { return table.names[i]; });
    fillSlots(table.idSlots, table.rows.size(), [&](std::size_t i) { return table.rows[i].id; });
    return table;
}

constexpr BuiltInTable builtInTable = makeBuiltInTable();
// A first name such as "PNG" would otherwise become an id that no FormatID could equal, since
// every FormatID made from text is lower-cased.
static_assert(builtInTable.ownIDs, "a built-in format's first name must be lower-case without outer dots");

} // namespace

// The lists a registry made from FormatInfo entries holds; the views point
// into `formats`, which never changes or moves.
struct FormatRegistry::Owned {
    std::vector<FormatInfo> formats;
    std::vector<Row> rows;
    std::vector<std::string_view> names;
    std::vector<std::uint32_t> nameRows;
    std::vector<std::uint32_t> nameSlots;
    std::vector<std::uint32_t> idSlots;
};

// Kept behind a shared pointer because a once_flag can be neither copied nor moved; copies of a
// registry share these maps and build them once between them.
struct FormatRegistry::Maps {
    std::once_flag idsMade, extensionsMade;
    std::unordered_map<FormatID, FormatInfo> byID;
    std::unordered_map<std::string, FormatID> byExtension;
};

// FormatID

FormatID::FormatID(std::string_view text) : raw(stripDots(lower(text))) {}

// The text must equal the id of the table's last row, or the built-in registry would not know the
// folder format.
const FormatID FormatID::folder{"folder"};

Json FormatID::toJson() const { return raw; }

// Goes through the normalizing constructor, so "PNG" and ".png" in a record both read as "png".
// Aliases and unknown formats are accepted as they are.
FormatID FormatID::fromJson(const Json& value, const std::string& path) {
    return FormatID(JsonReader::decode<std::string>(value, path));
}

// Families

namespace FormatFamilies {

const std::array<FormatFamilyInfo, 19>& all() { return familyTable; }

// Precondition: the value is one of the enumerators. The index is not checked.
const FormatFamilyInfo& info(FormatFamily family) { return familyTable[static_cast<size_t>(family)]; }

std::string_view raw(FormatFamily family) { return info(family).raw; }

// Compares exactly, so "pdf" is found and "PDF" is not.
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
    // Run-time counterpart of makeBuiltInTable for a caller's string; the two must agree on what a
    // piece means. "jpg|jpeg !astc" gives two entries, the second read-only.
    std::vector<FormatInfo> entries;
    Piece piece;
    while (nextPiece(text, piece)) {
        FormatInfo info;
        std::string_view names = piece.names, name;
        while (nextName(names, name)) info.extensions.emplace_back(name);
        // front() exists because nextPiece skips pieces without names. The id is normalized here
        // while the extensions stay as written.
        info.id = FormatID(info.extensions.front());
        info.family = family;
        info.readOnly = piece.readOnly;
        info.cameraRaw = raw;
        info.package = isPackageName(info.extensions.front());
        entries.push_back(std::move(info));
    }
    return entries;
}

const std::vector<FormatInfo>& FormatRegistry::builtIn() {
    static const std::vector<FormatInfo> table = [] {
        std::vector<FormatInfo> all;
        all.reserve(builtInTable.rows.size());
        // Rows are copied in order, the folder entry last; info() depends on entry i here
        // describing row i.
        for (const Row& row : builtInTable.rows) {
            FormatInfo& info = all.emplace_back();
            info.id.raw = row.id; // already as FormatID makes it
            info.family = row.family;
            info.readOnly = row.readOnly;
            info.cameraRaw = row.cameraRaw;
            info.package = row.package;
            info.extensions.reserve(row.nameCount);
            for (std::uint32_t i = 0; i < row.nameCount; ++i)
                info.extensions.emplace_back(builtInTable.names[row.firstName + i]);
        }
        return all;
    }();
    return table;
}

const FormatRegistry& FormatRegistry::shared() {
    // The spans point at constants that live as long as the process, so nothing is owned. owned_
    // stays null, which makes formats() fall back to builtIn().
    static const FormatRegistry registry(Tables{builtInTable.rows, builtInTable.names, builtInTable.nameRows,
                                                builtInTable.nameSlots, builtInTable.idSlots});
    return registry;
}

FormatRegistry::FormatRegistry(Tables tables) : tables_(tables), maps_(std::make_shared<Maps>()) {}

// Goes through the list constructor so that owned_ is set: an empty registry then lists no formats
// instead of the built-in ones.
FormatRegistry::FormatRegistry() : FormatRegistry(std::vector<FormatInfo>{}) {}

FormatRegistry::FormatRegistry(std::vector<FormatInfo> formats) : maps_(std::make_shared<Maps>()) {
    auto owned = std::make_shared<Owned>();
    // The list must reach its final place before any view is taken, because moving strings
    // afterwards could leave the views dangling.
    owned->formats = std::move(formats);
    owned->rows.reserve(owned->formats.size());
    for (const FormatInfo& entry : owned->formats) {
        const auto r = static_cast<std::uint32_t>(owned->rows.size());
        // The current size of `names` is this row's firstName, so the row has to be added before
        // its names are.
        owned->rows.push_back({entry.id.raw, entry.family, entry.readOnly, entry.cameraRaw, entry.package,
                               static_cast<std::uint32_t>(owned->names.size()),
                               static_cast<std::uint32_t>(entry.extensions.size())});
        for (const std::string& name : entry.extensions) {
            // Names are stored as given, but canonical() and formatFor() search with a lower-cased
            // key without outer dots; a name is found by them only if it is already in that form.
            owned->names.push_back(name);
            owned->nameRows.push_back(r);
        }
    }
    // resize fills with zeros, that is, empty slots. It must come before fillSlots, which takes
    // its mask from the size.
    owned->nameSlots.resize(slotCount(owned->names.size()));
    owned->idSlots.resize(slotCount(owned->rows.size()));
    fillSlots(owned->nameSlots, owned->names.size(), [&](std::size_t i) { return owned->names[i]; });
    fillSlots(owned->idSlots, owned->rows.size(), [&](std::size_t i) { return owned->rows[i].id; });
    // The spans refer to the heap object, which stays put when the pointer is moved. They must be
    // taken before that move, since `owned` is null after it.
    tables_ = {owned->rows, owned->names, owned->nameRows, owned->nameSlots, owned->idSlots};
    owned_ = std::move(owned);
}

const std::vector<FormatInfo>& FormatRegistry::formats() const { return owned_ ? owned_->formats : builtIn(); }

const std::unordered_map<FormatID, FormatInfo>& FormatRegistry::byID() const {
    // Concurrent first callers wait until one of them has filled the map. try_emplace keeps the
    // first entry of a repeated id, in agreement with the id slots.
    std::call_once(maps_->idsMade, [this] {
        maps_->byID.reserve(formats().size());
        for (const auto& entry : formats()) maps_->byID.try_emplace(entry.id, entry);
    });
    return maps_->byID;
}

const std::unordered_map<std::string, FormatID>& FormatRegistry::byExtension() const {
    std::call_once(maps_->extensionsMade, [this] {
        maps_->byExtension.reserve(tables_.names.size());
        // Own names and aliases both lead to the id, keyed as written. The folder entry has no
        // extensions and so does not appear.
        for (const auto& entry : formats())
            for (const auto& name : entry.extensions) maps_->byExtension.try_emplace(name, entry.id);
    });
    return maps_->byExtension;
}

const FormatRegistry::Row* FormatRegistry::row(std::string_view id) const {
    const auto found = findSlot(tables_.idSlots, id, [this](std::size_t i) { return tables_.rows[i].id; });
    return found ? &tables_.rows[*found] : nullptr;
}

// Expects a key already lower-cased and stripped. The slot yields a name's index, and nameRows
// turns that into its row: with "jpg|jpeg png", "jpeg" is name 1 and leads to row 0.
const FormatRegistry::Row* FormatRegistry::rowNamed(std::string_view name) const {
    const auto found = findSlot(tables_.nameSlots, name, [this](std::size_t i) { return tables_.names[i]; });
    return found ? &tables_.rows[tables_.nameRows[*found]] : nullptr;
}

const FormatInfo* FormatRegistry::info(const FormatID& id) const {
    const Row* found = row(id.raw);
    // The row's distance from the start of the table is also its index in formats(). On the
    // built-in registry this makes the full list on first use, which the other id questions avoid
    // by reading the row alone. The pointer lives as long as that list.
    return found ? &formats()[static_cast<std::size_t>(found - tables_.rows.data())] : nullptr;
}

std::optional<FormatFamily> FormatRegistry::familyOf(const FormatID& id) const {
    if (const Row* found = row(id.raw)) return found->family;
    return std::nullopt;
}

bool FormatRegistry::isKnown(const FormatID& id) const { return row(id.raw) != nullptr; }

// An unknown id gives an empty optional, which equals no family, so the answer is false.
bool FormatRegistry::isRasterImage(const FormatID& id) const { return familyOf(id) == FormatFamily::image; }

bool FormatRegistry::isComicBook(const FormatID& id) {
    return id.raw == "cbz" || id.raw == "cbr" || id.raw == "cb7" || id.raw == "cbt";
}

bool FormatRegistry::isReadOnly(const FormatID& id) const {
    const Row* found = row(id.raw);
    // Unknown ids answer false as well; a caller that must tell them apart from writable formats
    // has to ask isKnown.
    return found && found->readOnly;
}

std::optional<FormatID> FormatRegistry::canonical(std::string_view text) const {
    // Must be a named variable: stripDots returns a view into it, which the search still reads.
    const std::string key = lower(text);
    const Row* found = rowNamed(stripDots(key));
    if (!found) return std::nullopt;
    return idOf(*found);
}

// Unknown text is kept rather than refused: ".TAR.GZ" becomes "tgz", while ".Foo" becomes "foo",
// an id that isKnown may deny.
FormatID FormatRegistry::normalize(std::string_view text) const {
    if (auto id = canonical(text)) return *id;
    return FormatID(text);
}

std::vector<FormatID> FormatRegistry::formatsIn(FormatFamily family) const {
    std::vector<FormatID> ids;
    // Results follow table order. For image they include the camera formats, which belong to the
    // same family.
    for (const Row& entry : tables_.rows)
        if (entry.family == family) ids.push_back(idOf(entry));
    return ids;
}

std::vector<FormatID> FormatRegistry::cameraRaw() const {
    std::vector<FormatID> ids;
    for (const Row& entry : tables_.rows)
        if (entry.cameraRaw) ids.push_back(idOf(entry));
    return ids;
}

std::optional<FormatID> FormatRegistry::formatFor(const std::filesystem::path& path) const {
    std::string text = path.string();
    // Noted before the separators are removed; it decides only for a path that does not exist,
    // where "out/" then counts as a folder.
    bool trailingSeparator = !text.empty() && text.back() == '/';
    std::error_code error;
    // The overload with an error code reports failure without throwing. status follows symbolic
    // links, so a link to a directory counts as a folder.
    auto status = std::filesystem::status(path, error);
    bool exists = !error && std::filesystem::exists(status);
    bool isFolder = exists ? std::filesystem::is_directory(status) : trailingSeparator;

    while (text.size() > 1 && text.back() == '/') text.pop_back();
    auto slash = text.rfind('/');
    std::string_view name =
        slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
    std::string last = lower(extensionOf(name));

    // Directories are answered only here: "Report.pages/" gives "pages" because of its package
    // mark, while a directory named "photos.zip" is simply a folder.
    if (isFolder) {
        // The package mark of the name's format, as info() of its id answers it.
        if (const Row* found = rowNamed(stripDots(last)))
            if (const Row* format = row(found->id); format && format->package) return idOf(*format);
        return FormatID::folder;
    }
    // Two-part extensions are tried first, or "a.tar.gz" would be taken for "gz" instead of "tgz".
    // In ".tar.gz" the remaining ".tar" has only a leading dot, so there is no inner part and the
    // answer is "gz".
    std::string inner = lower(extensionOf(withoutExtension(name)));
    if (!inner.empty()) {
        std::string joined = inner + "." + last;
        // An unknown pair falls through to the last part: "a.min.png" is still "png". Stripping
        // matters for a name ending in a dot: "a.png." joins to "png." and is found as "png".
        if (const Row* found = rowNamed(stripDots(joined))) return idOf(*found);
    }
    // Checked only after the pair, since a name with a trailing dot has an empty last part but may
    // still have been recognized above.
    if (last.empty()) return std::nullopt;
    if (const Row* found = rowNamed(stripDots(last))) return idOf(*found);
    return std::nullopt;
}

// All or nothing: one unrecognized path makes the whole result absent. An empty list gives an
// empty vector, not absence. Order and repeats are kept, so entry i belongs to path i.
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

// Checks without normalizing, so "PNG" is refused. "tar.gz" passes; "a..b", ".gz" and the empty
// text do not, nor does anything with a slash or blank.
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
