/*
 * Limits, reorders, stores and picks menu profiles, and holds the built-in ones. A selection of
 * files is turned into formats, one for each file, and ProfileSelector::select() then goes through
 * the profiles in list order, so the order that move() changes decides between two of a kind that
 * both fit. fromJson() clamps what it reads, while the built-in table is handed out as written.
 * That table takes its formats from FormatRegistry, so the registry decides which files a built-in
 * profile covers.
 */
#include "KestCore/Kernel/Library/MenuProfile.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

#include <algorithm>
#include <set>

namespace KestCore {

// Shortens each ring from its end, so the first maxSlices ids stay, and moves a label scale
// outside 0.8 to 1.6 to the nearer limit: 0.5 becomes 0.8 and 2.0 becomes 1.6.
void MenuProfile::clamp() {
    if (front.size() > static_cast<size_t>(maxSlices)) front.resize(maxSlices);
    if (back.size() > static_cast<size_t>(maxSlices)) back.resize(maxSlices);
    if (labelScale <= 0.8) labelScale = 0.8;
    if (labelScale > 1.6) labelScale = 1.6;
}

bool MenuProfile::covers(const FormatID& format) const {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Only the sign of by counts: the profile changes places with the nearest one of its own kind in
// that direction. In the list regular A, mixed M, regular B, moving B by -1 gives B, M, A. With no
// such neighbour, an unknown id or a step of 0 the list stays as it is.
void MenuProfile::move(const std::string& id, int by, std::vector<MenuProfile>& profiles) {
    auto found = std::find_if(profiles.begin(), profiles.end(), [&](const MenuProfile& p) { return p.id == id; });
    if (found == profiles.end() || by == 0) return;
    long step = by < 0 ? -1 : 1;
    // Signed, because j may run down to -1 before the loop ends; an unsigned index would wrap
    // round instead.
    long i = found - profiles.begin();
    for (long j = i + step; j >= 0 && j < static_cast<long>(profiles.size()); j += step) {
        // Profiles of another kind are stepped over and keep their index. select() looks at
        // regular and mixed profiles in separate passes, so a swap between the two kinds would
        // change nothing there.
        if (profiles[j].kind == found->kind) {
            std::swap(profiles[i], profiles[j]);
            return;
        }
    }
}

// The two enums go out as their raw strings, which optionalEnum() reads back. Values equal to the
// defaults are written as well.
Json MenuProfile::toJson() const {
    Json list = Json::array();
    for (const auto& format : formats) list.push_back(format.toJson());
    return Json{{"id", id},
                {"name", name},
                {"icon", icon},
                {"kind", std::string(rawValue(kind))},
                {"formats", list},
                {"front", front},
                {"back", back},
                {"show", std::string(rawValue(show))},
                {"labelScale", labelScale},
                {"builtIn", builtIn}};
}

namespace {
// Returns nothing only for an absent or null key, so the caller's default covers just these. A
// value that is there goes to decodeRawValue() with its path and is not swapped for the default.
template <class E> std::optional<E> optionalEnum(const JsonReader& reader, std::string_view key) {
    const Json* value = reader.find(key);
    if (!value || value->is_null()) return std::nullopt;
    return decodeRawValue<E>(*value, reader.pathOf(key));
}
} // namespace

// Only the id is required, since migrate(), move() and merge() find a profile by it. Without a
// name the id is shown in its place, a missing icon keeps the one a new MenuProfile has, and
// missing lists become empty.
MenuProfile MenuProfile::fromJson(const Json& value, const std::string& path) {
    JsonReader reader(value, path);
    MenuProfile p;
    p.id = reader.required<std::string>("id");
    p.name = reader.optional<std::string>("name").value_or(p.id);
    p.icon = reader.optional<std::string>("icon").value_or(p.icon);
    p.kind = optionalEnum<ProfileKind>(reader, "kind").value_or(ProfileKind::regular);
    p.formats = reader.optional<std::vector<FormatID>>("formats").value_or(std::vector<FormatID>{});
    p.front = reader.optional<std::vector<std::string>>("front").value_or(std::vector<std::string>{});
    p.back = reader.optional<std::vector<std::string>>("back").value_or(std::vector<std::string>{});
    p.show = optionalEnum<LabelShow>(reader, "show").value_or(LabelShow::auto_);
    p.labelScale = reader.optional<double>("labelScale").value_or(1.0);
    p.builtIn = reader.optional<bool>("builtIn").value_or(false);
    // Applied on reading, so a label scale of 3.0 in the file is already 1.6 when the caller gets
    // the profile.
    p.clamp();
    return p;
}

namespace ProfileSelector {

std::optional<MenuProfile> select(const std::vector<FormatID>& formats, const std::vector<MenuProfile>& profiles) {
    // Without this an empty selection would match the first regular profile that has formats, as
    // all_of() is true for no elements.
    if (formats.empty()) return std::nullopt;
    // Repeated formats collapse, so a hundred files of one format need a single check per profile.
    std::set<FormatID> wanted(formats.begin(), formats.end());
    // An empty formats list covers nothing here; it has a meaning only for a mixed profile, in the
    // last pass.
    auto coversAll = [&](const MenuProfile& p) {
        return !p.formats.empty() &&
               std::all_of(wanted.begin(), wanted.end(), [&](const FormatID& f) { return p.covers(f); });
    };
    // Three passes go from specific to general: a regular profile that holds all the formats, then
    // a mixed one that lists them all, then a mixed one without a list, which takes any selection.
    // If one regular profile holds format x and another holds y, but none holds both, selecting x
    // and y together falls through to the mixed profiles.
    for (const auto& p : profiles)
        if (p.kind == ProfileKind::regular && coversAll(p)) return p;
    for (const auto& p : profiles)
        if (p.kind == ProfileKind::mixed && coversAll(p)) return p;
    for (const auto& p : profiles)
        if (p.kind == ProfileKind::mixed && p.formats.empty()) return p;
    return std::nullopt;
}

std::optional<MenuProfile> select(const std::vector<std::filesystem::path>& files,
                                  const std::vector<MenuProfile>& profiles, const FormatRegistry& registry) {
    std::vector<FormatID> formats;
    formats.reserve(files.size());
    for (const auto& file : files) {
        if (auto format = registry.formatFor(file)) {
            formats.push_back(*format);
            continue;
        }
        // A file the registry does not recognise still adds an entry, made from its extension with
        // the leading dot. Skipping the file would let a profile match that does not cover the
        // whole selection.
        std::string extension = file.extension().string();
        formats.push_back(registry.normalize(extension));
    }
    return select(formats, profiles);
}

} // namespace ProfileSelector

namespace BuiltInProfiles {

// The table is built once, on first use, and given out by reference. Library::defaults() copies it
// without calling migrate(), so a row has to keep within maxSlices by itself; no ring here has
// more than eight ids.
const std::vector<MenuProfile>& all() {
    static const std::vector<MenuProfile> table = [] {
        using F = FormatFamily;
        struct Row {
            // Stored libraries know a built-in profile by this id. After a rename they would keep
            // the old profile and migrate() would add the new one beside it. Edits to a row do not
            // reach a library that already holds the id until its profiles are reset.
            const char* id;
            const char* name;
            const char* icon;
            // A row without a family becomes a mixed profile.
            std::optional<F> family;
            std::vector<std::string> front, back;
        };
        // Row order becomes list order and so decides matches: if two families shared a format,
        // the earlier row would win for it. The ring entries are preset ids, and migrate() drops
        // those that name no preset.
        const Row rows[] = {
            {"images",
             "이미지",
             "photo",
             F::image,
             {"to-jpg", "to-png", "to-webp", "to-pdf", "img-compress", "img-half", "img-remove-bg", "tool-crop"},
             {"tool-image-edit", "tool-annotate", "tool-hide", "tool-background", "tool-upscale", "grp-rotate",
              "img-merge", "to-heic"}},
            {"pdf",
             "PDF",
             "doc.richtext",
             F::pdf,
             {"to-png", "to-jpg", "to-docx", "pdf-merge", "pdf-split", "pdf-compress", "pdf-ocr", "tool-pdf-pages"},
             {"tool-crop", "pdf-add-pages", "grp-pdf-rotate", "grp-nup", "pdf-long-image", "pdf-pdfa", "to-pptx",
              "pdf-tables"}},
            {"office",
             "문서",
             "doc.text",
             F::document,
             {"to-pdf", "to-docx", "to-hwpx", "to-txt", "to-md", "to-html", "pdf-merge", "doc-translate"},
             {"tool-metadata", "to-odt", "to-rtf", "to-epub", "to-png", "arc-zip-all"}},
            {"spreadsheets",
             "표",
             "tablecells",
             F::spreadsheet,
             {"to-pdf", "to-xlsx", "to-csv", "to-json", "to-ods", "tool-sheet-print", "pdf-merge", "doc-translate"},
             {"to-html", "to-md", "to-hwpx", "to-yaml", "arc-zip-all"}},
            {"presentations",
             "발표",
             "rectangle.on.rectangle.angled",
             F::presentation,
             {"to-pdf", "to-pptx", "to-png", "to-jpg", "to-md", "pdf-merge", "doc-translate"},
             {"to-odp", "to-hwpx", "to-txt", "arc-zip-all"}},
            {"hwp",
             "한글",
             "character.book.closed",
             F::hwp,
             {"to-pdf", "to-hwpx", "to-hwp", "to-docx", "to-txt", "to-md", "to-html", "pdf-merge"},
             {"doc-translate", "to-png", "arc-zip-all"}},
            {"text",
             "텍스트",
             "text.alignleft",
             F::text,
             {"to-pdf", "to-docx", "to-html", "to-md", "to-txt", "to-epub", "doc-translate"},
             {"tool-rename", "to-odt", "to-rtf", "to-hwpx", "arc-zip-all"}},
            {"ebooks",
             "전자책",
             "book",
             F::ebook,
             {"to-epub", "to-pdf", "to-mobi", "to-azw3", "to-txt", "to-docx"},
             {"arc-extract", "to-fb2", "to-html", "doc-translate"}},
            {"video",
             "영상",
             "film",
             F::video,
             {"to-mp4", "vid-compress", "to-gif", "aud-extract", "tool-clip", "grp-crop-video", "vid-discord",
              "vid-captions"},
             {"tool-crop", "vid-join", "vid-frames-png", "vid-live-photo", "vid-motion-photo", "vid-hevc", "to-webm",
              "vid-extract-subs"}},
            {"audio",
             "오디오",
             "waveform",
             F::audio,
             {"to-mp3", "to-m4a", "to-wav", "to-flac", "aud-compress", "tool-clip", "aud-ringtone", "vid-captions"},
             {"tool-metadata", "aud-join", "to-ogg", "to-opus", "to-aac"}},
            {"subtitles",
             "자막",
             "captions.bubble",
             F::subtitle,
             {"to-srt", "to-vtt", "to-ass", "to-smi", "to-lrc", "to-txt", "doc-translate"},
             {"arc-zip-all"}},
            {"vector",
             "벡터",
             "scribble.variable",
             F::vector,
             {"to-png", "to-pdf", "to-jpg", "to-svg", "to-webp", "to-dxf"},
             {"to-eps", "to-ico", "arc-zip-all"}},
            {"archives",
             "압축",
             "archivebox",
             F::archive,
             {"arc-extract", "to-zip", "to-7z", "to-tgz", "to-tar"},
             {"copy-to-folder"}},
            {"cad", "CAD", "ruler", F::cad, {"to-pdf", "to-svg", "to-png", "to-dxf", "to-dwg"}, {"arc-zip-all"}},
            {"fonts", "폰트", "textformat", F::font, {"to-ttf", "to-otf", "to-woff", "to-woff2"}, {"arc-zip-all"}},
            {"data",
             "데이터",
             "curlybraces",
             F::data,
             {"to-json", "to-csv", "to-yaml", "to-xml", "to-toml", "to-jsonl", "to-xlsx"},
             {"to-txt", "arc-zip-all"}},
            {"models",
             "3D",
             "cube",
             F::model3d,
             {"to-glb", "to-stl", "to-obj", "to-ply", "to-3mf", "to-png"},
             {"arc-zip-all"}},
            {"geo", "지도", "map", F::geo, {"to-geojson", "to-kml", "to-gpx", "to-csv"}, {"arc-zip-all"}},
            {"folders",
             "폴더",
             "folder",
             F::folder,
             {"arc-zip-all", "to-zip", "copy-to-folder", "move-to-folder"},
             {"tool-rename"}},
            {"mixed",
             "혼합",
             "square.grid.2x2",
             std::nullopt,
             {"to-pdf", "pdf-merge", "arc-zip-all", "copy-to-folder", "move-to-folder", "tool-rename"},
             {"tool-metadata"}},
        };
        std::vector<MenuProfile> out;
        for (const auto& r : rows) {
            MenuProfile p;
            p.id = r.id;
            p.name = r.name;
            p.icon = r.icon;
            p.kind = r.family ? ProfileKind::regular : ProfileKind::mixed;
            // Stays empty for the mixed row, which is what makes that profile the fallback in the
            // last pass of select().
            if (r.family) p.formats = FormatRegistry::shared().formatsIn(*r.family);
            p.front = r.front;
            p.back = r.back;
            p.builtIn = true;
            out.push_back(std::move(p));
        }
        return out;
    }();
    return table;
}

} // namespace BuiltInProfiles

} // namespace KestCore
