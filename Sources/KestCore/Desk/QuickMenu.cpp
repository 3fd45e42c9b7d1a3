/*
 * Ranks the catalogue's recipes for a set of files and gives recipes their symbol, short label and
 * accent colour. The short form of matches passes the built-in catalogue and availability test to
 * the long form, which filters the recipes, gives each one number as its rank and sorts by it. The
 * symbol and label lookups go from the specific to the general, and the first hit wins. No state
 * is kept between calls.
 */
#include "KestCore/Desk/QuickMenu.hpp"

#include "KestCore/Platform/Files/Paths.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <unordered_map>

namespace KestCore::QuickMenu {

namespace {

using Ids = std::vector<std::string>;

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> choices) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// The first file's default order of recipe ids; none for other extensions.
Ids defaultOrder(std::string_view ext) {
    // Extensions are compared in lower case and without a dot, so the argument has to come from
    // Paths::lowerExtension.
    if (ext == "pdf") return {"pdf-merge", "pdf-split", "pdf-repack", "pdf-ocr", "pdf-range", "pdf-render"};
    if (isOneOf(ext, {"png", "heic", "jpg", "jpeg", "webp", "tiff", "avif"}))
        return {"image-jpg", "image-png", "webp", "image-pdf", "image-heic", "image-avif", "resize", "image-tiff"};
    if (isOneOf(ext, {"doc", "docx", "odt", "xlsx", "xls", "pptx", "ppt", "ods", "odp"}))
        return {"office-pdf-batch", "pack-zip"};
    if (isOneOf(ext, {"hwpx", "hwp"})) return {"rhwp-export-pdf", "rhwp-export-hwpx", "hwpx-docx", "hwpx-text"};
    return {};
}

// Whether a recipe takes every file, from the files' extensions alone (all that accepts reads).
bool acceptsAll(const Recipe& recipe, const std::set<std::string>& extensions) {
    // An empty input set means that the recipe takes any file. Otherwise a single extension
    // outside the set rules the recipe out for the whole selection.
    if (recipe.inputs.empty()) return true;
    return std::all_of(extensions.begin(), extensions.end(),
                       [&](const std::string& ext) { return recipe.inputs.count(ext) > 0; });
}

// Changes only ASCII letters; the bytes of Korean text in UTF-8 lie outside a–z and pass through
// unchanged.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

Colour color(std::string_view accent) {
    // Names compare byte for byte: a stored accent with stray blanks is not one of the three.
    if (accent == "청록") return {0.055, 0.647, 0.592};
    if (accent == "파랑") return {0.145, 0.49, 0.969};
    if (accent == "주황") return {0.957, 0.478, 0.141};
    return violet;
}

std::vector<Recipe> matches(const std::vector<fs::path>& files, const std::vector<std::string>& pins,
                            const std::vector<std::string>& preferred) {
    return matches(files, pins, preferred, Recipe::catalog(), [](const Recipe& recipe) { return recipe.available(); });
}

std::vector<Recipe> matches(const std::vector<fs::path>& files, const std::vector<std::string>& pins,
                            const std::vector<std::string>& preferred, const std::vector<Recipe>& catalogue,
                            const std::function<bool(const Recipe&)>& available) {
    // Needed before files.front() below. An empty extension set would also satisfy acceptsAll for
    // every recipe.
    if (files.empty()) return {};
    // The files once, as their lower-cased extensions.
    std::set<std::string> extensions;
    for (const auto& file : files) extensions.insert(Paths::lowerExtension(file));

    // Only the first file picks the default order. For a PDF followed by a PNG the PDF order
    // applies, and recipes that cannot take both are dropped later by acceptsAll.
    Ids order = defaultOrder(Paths::lowerExtension(files.front()));
    // This also makes the order non-empty for every selection of several files, so `listed` below
    // is then true even when the first extension is unknown.
    if (files.size() > 1) order.insert(order.begin(), "photos-pdf");
    std::set<std::string> formats;
    for (const auto& ext : extensions) formats.insert(ext == "jpeg" ? "jpg" : ext);
    // When all files share one format, converting to that format loses its default place: a.jpeg
    // and b.jpg both count as "jpg", so "image-jpg" goes. The recipe is not excluded; it can still
    // rank through a pin or its catalogue position.
    if (formats.size() == 1) std::erase(order, "image-" + *formats.begin());

    // The first place of each id among preferred, default order and pins.
    std::unordered_map<std::string_view, std::size_t> firstKey;
    // The map's keys are views into preferred, order and pins, so none of these lists may change
    // from here on.
    std::size_t keyCount = 0;
    // The first place of an id wins, and a repeat still uses up a number, which leaves harmless
    // gaps. For one PNG with "webp" preferred: webp 0, image-jpg 1, the repeated webp takes 2
    // without effect, image-pdf 3.
    for (const Ids* keys : std::initializer_list<const Ids*>{&preferred, &order, &pins})
        for (const auto& id : *keys) firstKey.try_emplace(id, keyCount++);
    const bool listed = !preferred.empty() || !order.empty();

    struct Candidate {
        std::size_t rank;
        const Recipe* recipe;
    };
    // Candidates point into the catalogue, so recipes are copied only once the order is settled.
    std::vector<Candidate> candidates;
    for (std::size_t position = 0; position < catalogue.size(); ++position) {
        const Recipe& recipe = catalogue[position];
        if (!acceptsAll(recipe, extensions) || !available(recipe)) continue;
        auto key = firstKey.find(recipe.id);
        // Without preferred ids or a default order, a pin does not lift an action that takes any file.
        if (key != firstKey.end() && (listed || !recipe.inputs.empty())) {
            candidates.push_back({key->second, &recipe});
        } else {
            // Unlisted recipes start at keyCount, behind every listed one. With keyCount 10, a
            // specific recipe at position 40 gets 50 and an any-file recipe at position 3 gets
            // 1013. The offset keeps the two kinds apart as long as the catalogue has at most 1000
            // entries.
            candidates.push_back({keyCount + position + (recipe.inputs.empty() ? 1000 : 0), &recipe});
        }
    }
    // Catalogue entries with the same listed id share a rank; the stable sort keeps them in
    // catalogue order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    std::vector<Recipe> result;
    result.reserve(candidates.size());
    for (const auto& candidate : candidates) result.push_back(*candidate.recipe);
    return result;
}

std::string symbol(const Recipe& recipe, bool fromProfile) {
    if (fromProfile) return "point.3.connected.trianglepath.dotted";
    const std::string_view id = recipe.id, ext = recipe.ext, group = recipe.group;
    // Ids are tested first, then the output extension, then the group. A new special case has to
    // stand above the general rule that would otherwise catch it.
    if (isOneOf(id, {"photos-pdf", "pdf-merge"})) return "doc.on.doc";
    if (id == "pdf-split") return "scissors";
    if (id == "pdf-range") return "doc.badge.arrow.up";
    if (isOneOf(id, {"pdf-repack", "webp", "svgz", "woff2", "video-hevc", "video-av1", "mp3-small"}))
        return "arrow.down.right.and.arrow.up.left";
    if (isOneOf(id, {"pdf-ocr", "ocr"})) return "text.viewfinder";
    if (isOneOf(id, {"pdf-text", "hwpx-text", "rhwp-export-text"})) return "text.alignleft";
    if (isOneOf(id, {"resize", "video-1080", "video-720"})) return "arrow.up.left.and.arrow.down.right";
    if (id == "rotate-left") return "rotate.left";
    if (id == "rotate-right") return "rotate.right";
    if (id == "flip-h") return "arrow.left.and.right.righttriangle.left.righttriangle.right";
    if (id == "flip-v") return "arrow.up.and.down.righttriangle.up.righttriangle.down";
    if (id == "gray") return "circle.lefthalf.filled";
    if (isOneOf(id, {"crop-region", "square"})) return "crop";
    if (id == "cutout") return "person.crop.circle.badge.minus";
    if (id == "strip-exif") return "eye.slash";
    if (id == "print-dpi") return "printer";
    if (id == "unpack") return "shippingbox";
    if (id == "archive-list") return "list.bullet";
    if (id == "video-muted") return "speaker.slash";
    if (id.starts_with("pack-")) return "archivebox";
    // Extension outranks group here: a recipe of any group that yields "docx" gets the document
    // symbol, unless its id was matched above.
    if (isOneOf(ext, {"pdf", "docx", "odt", "rtf", "txt", "html", "md", "hwp", "hwpx", "epub", "mobi", "azw3", "fb2"}))
        return "doc.richtext";
    if (isOneOf(ext, {"xlsx", "ods", "csv"})) return "tablecells";
    if (isOneOf(ext, {"pptx", "odp"})) return "rectangle.on.rectangle";
    if (isOneOf(ext, {"srt", "ass", "vtt"})) return "captions.bubble";
    if (isOneOf(group, {"이미지", "벡터"})) return "photo";
    // A video recipe whose output is "png", "gif" or "apng" is shown as a picture; other
    // extensions that get this far give the film symbol.
    if (group == "영상") return isOneOf(ext, {"png", "gif", "apng"}) ? "photo" : "film";
    if (group == "오디오") return "waveform";
    if (group == "압축") return "archivebox";
    // The extension "pdf" has already returned above, so this line decides only for the PDF
    // group's other outputs.
    if (group == "PDF") return isOneOf(ext, {"", "png"}) ? "photo" : "doc.richtext";
    if (isOneOf(group, {"문서", "한글", "텍스트", "전자책", "마크업", "표", "슬라이드"})) return "doc.richtext";
    return "square.stack.3d.up";
}

std::string label(const Recipe& recipe) {
    struct Row {
        std::string_view id, label;
    };
    static constexpr Row rows[] = {
        {"office-pdf-batch", "PDF"}, {"rhwp-export-pdf", "PDF"},    {"rhwp-export-hwpx", "HWPX"},
        {"hwpx-docx", "DOCX"},       {"photos-pdf", "PDF 병합"},    {"rotate-right", "오른쪽 회전"},
        {"rotate-left", "왼쪽 회전"}, {"flip-h", "좌우 반전"},       {"flip-v", "상하 반전"},
        {"gray", "흑백"},            {"square", "정사각 자르기"},   {"cutout", "배경 제거"},
        {"pack-zip", "ZIP"},         {"webp", "WEBP"},              {"pdf-merge", "병합"},
        {"pdf-split", "분할"},       {"pdf-repack", "압축"},        {"pdf-range", "페이지 추출"},
        {"pdf-render", "PNG"},       {"pdf-ocr", "OCR"},            {"ocr", "OCR"},
        {"resize", "크기 변경"},
    };
    for (const auto& row : rows)
        if (recipe.id == row.id) return std::string(row.label);
    // Reached only by ids without a row in the table: an "image-" recipe with the extension "avif"
    // reads "AVIF". Any other recipe shows its full name.
    if (std::string_view(recipe.id).starts_with("image-")) return upper(recipe.ext);
    return recipe.name;
}

} // namespace KestCore::QuickMenu
