/*
 * Lays down the whole recipe catalogue as one ordered vector, together with the fixed list of
 * multi-step routes. The rows go through a small builder that turns each text of extensions into a
 * set once and hands the shared set to every row using the same text. Routes name their steps by
 * recipe id, and the code that picks a worker or a command line compares the same ids, groups and
 * extensions. Renaming any of these strings here therefore changes behaviour elsewhere, not just a
 * label.
 */
#include "KestCore/Recipes/RecipeTable.hpp"

#include "KestCore/Recipes/Route.hpp"

#include <cctype>
#include <map>
#include <set>

namespace KestCore::RecipeTable {

namespace {

// The blank before the closing quote matters: adjacent literals are joined as they stand, so
// without it "asf" and "m2v" would become one extension, "asfm2v".
constexpr const char* videoInputs = "mp4 mov m4v mkv webm avi wmv flv mpg mpeg ts mts m2ts 3gp 3g2 ogv vob mxf asf "
                                    "m2v m1v mjpeg dv f4v dat";
constexpr const char* audioOnlyInputs = "mp3 m4a aac wav flac ogg oga opus aiff aif wma ac3 amr ape wv tta dsf dff dts "
                                        "eac3 caf au snd mka w64";
// This list and the next two serve their own office families and are also joined into one for
// "office-pdf-batch".
constexpr const char* documentInputs = "doc docx docm dotx rtf odt ott fodt txt html htm";
constexpr const char* sheetInputs = "xls xlsx xlsm ods csv tsv xlt ots fods";
constexpr const char* slideInputs = "ppt pptx pptm odp ppsx potx";

// Works byte by byte, which is enough for the ASCII extensions passed in: "jp2" gives "JP2". The
// cast to unsigned char is needed because toupper is undefined for negative values other than EOF.
std::string upper(const std::string& text) {
    std::string out;
    for (char c : text) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

// Appends to a vector owned by the caller, which must outlive the builder. The cached sets can go
// away with the builder, since the recipes share ownership of the names.
struct Builder {
    std::vector<Recipe>& out;
    // Dozens of recipes take the same long list of inputs: it is split once and shared.
    std::map<std::string, InputSet, std::less<>> sets{};

    // The key is the exact text, so the same extensions in another order make a second set. The
    // returned reference survives later insertions because map nodes do not move. An empty text
    // gives an empty set, which a recipe reads as "any file".
    const InputSet& inputs(const std::string& text) {
        auto found = sets.find(text);
        if (found == sets.end()) found = sets.emplace(text, Recipe::inputSet(text)).first;
        return found->second;
    }
    // The values fill Recipe by position, so the order here must follow the order of its fields. A
    // row with `folder` set passes "" as `ext`.
    void one(const char* id, const char* name, const char* group, const std::string& inputText, const char* ext,
             const char* tool, bool grouped = false, bool folder = false) {
        out.push_back(Recipe{id, name, group, inputs(inputText), ext, tool, grouped, folder});
    }
    // One recipe per extension: prefix + e, named E + suffix.
    void family(const std::string& prefix, const std::string& suffix, const char* group, const std::string& inputText,
                std::initializer_list<const char*> exts, const char* tool, bool grouped = false) {
        // With prefix "image-" and suffix "로 저장", "jpg" becomes id "image-jpg", name "JPG로 저장" and
        // ext "jpg". The prefix is used as it stands: "office-문서" has no closing hyphen, so "pdf"
        // gives "office-문서pdf", the spelling the routes use.
        for (const char* e : exts)
            out.push_back(Recipe{prefix + e, upper(e) + suffix, group, inputs(inputText), e, tool, grouped, false});
    }
};

} // namespace

// Extensions found in both lists do no harm, as the text is later split into a set.
std::string imageInputText(const std::vector<std::string>& readable) {
    std::string text;
    for (const std::string& ext : readable) {
        if (!text.empty()) text += ' ';
        text += ext;
    }
    // With nothing readable the text starts with a blank; the split drops the empty piece.
    return text + " " + fixedImageInputs;
}

std::vector<Recipe> build(const std::string& images) {
    std::vector<Recipe> out;
    // Only saves reallocations; more rows than this still work, because the builder refers to the
    // vector and not to its elements.
    out.reserve(160);
    Builder b{out};
    const std::string video = videoInputs;
    // Audio recipes take video files too, so a sound track can be pulled out of a film.
    const std::string audio = std::string(audioOnlyInputs) + " " + videoInputs;

    // An empty tool in this group sends a row to the image renderer. "photos-pdf" is the
    // exception, picked by its id before the group is looked at.
    b.family("image-", "로 저장", "이미지", images,
             {"jpg", "png", "tiff", "bmp", "heic", "gif", "jp2", "pdf", "ico", "tga", "psd", "avif"}, "");
    b.one("image-svg", "SVG에 이미지 포함", "이미지", images, "svg", "");
    b.one("photos-pdf", "사진을 PDF 하나로 합치기", "이미지", images, "pdf", "", true);
    b.one("rotate-left", "왼쪽 90도 회전", "이미지", images, "png", "");
    b.one("flip-h", "좌우 반전", "이미지", images, "png", "");
    b.one("flip-v", "상하 반전", "이미지", images, "png", "");
    b.one("rotate-right", "오른쪽 90도 회전", "이미지", images, "png", "");
    b.one("strip-exif", "EXIF 제거", "이미지", images, "png", "");
    b.one("print-dpi", "인쇄용 300 DPI", "이미지", images, "png", "");
    b.one("cutout", "피사체 배경 제거", "이미지", images, "png", "");
    b.one("resize", "긴 변 축소", "이미지", images, "png", "");
    b.one("gray", "흑백 이미지", "이미지", images, "png", "");
    b.one("crop-region", "영역 자르기", "이미지", images, "png", "");
    b.one("square", "중앙 정사각 자르기", "이미지", images, "png", "");
    // Naming a tool takes this row away from the image renderer and to the tool step, although its
    // group is the same.
    b.one("webp", "WebP로 압축", "이미지", images, "webp", "cwebp");
    b.one("ocr", "문자 인식", "이미지", "png jpg jpeg tif tiff bmp", "txt", "");

    // The PDF group follows the same rule: rows without a tool go to the PDF renderer, and
    // "pdf-repack" goes to its program.
    b.one("pdf-merge", "PDF 합치기", "PDF", "pdf", "pdf", "", true);
    b.one("pdf-range", "페이지 범위 추출", "PDF", "pdf", "pdf", "");
    b.one("pdf-split", "페이지별 PDF 분할", "PDF", "pdf", "", "", false, true);
    b.one("pdf-render", "모든 페이지 PNG", "PDF", "pdf", "", "", false, true);
    b.one("pdf-text", "본문 텍스트", "PDF", "pdf", "txt", "");
    b.one("pdf-ocr", "스캔 PDF 문자 인식", "PDF", "pdf", "txt", "");
    b.one("pdf-jpg", "페이지마다 JPG로 저장", "PDF", "pdf", "", "", false, true);
    b.one("pdf-long", "긴 PNG 한 장으로 저장", "PDF", "pdf", "png", "");
    b.one("pdf-repack", "PDF 스트림 압축", "PDF", "pdf", "pdf", "qpdf");

    b.one("office-pdf-batch", "문서마다 PDF로 저장", "문서",
          std::string(documentInputs) + " " + sheetInputs + " " + slideInputs, "pdf", "soffice");
    b.family("office-문서", "로 내보내기", "문서", documentInputs, {"docx", "odt", "rtf", "txt", "pdf"}, "soffice");
    b.family("office-표", "로 내보내기", "표", sheetInputs, {"xlsx", "ods", "csv", "pdf"}, "soffice");
    b.family("office-슬라이드", "로 내보내기", "슬라이드", slideInputs, {"pptx", "odp", "pdf"}, "soffice");
    // The office suite converts plain and rich text here.
    b.family("text-", "로 변환", "텍스트", "txt log rtf rtfd doc docx odt", {"txt", "docx", "rtf", "html", "odt"},
             "soffice");
    b.family("book-", "로 내보내기", "전자책",
             "epub kepub mobi azw3 azw azw4 fb2 cbz cbr htmlz txtz lit lrf chm pdb rtf txt html",
             {"epub", "docx", "txt", "mobi", "azw3", "pdf", "fb2"}, "ebook-convert");

    // First step of the HWPX routes and second step of the HWP ones, so its result must stay a txt
    // that the "text-" recipes accept.
    b.one("hwpx-text", "HWPX 본문 추출", "한글", "hwpx", "txt", "bsdtar");
    // What follows "rhwp-" in these ids is passed to the program as its subcommand, so an id
    // cannot be changed freely.
    b.one("rhwp-export-pdf", "한글 \u2192 PDF", "한글", "hwp hwpx", "pdf", "rhwp");
    b.one("rhwp-export-hwpx", "HWP \u2192 HWPX", "한글", "hwp", "hwpx", "rhwp");
    b.one("rhwp-convert", "HWPX \u2192 HWP", "한글", "hwpx", "hwp", "rhwp");
    b.one("rhwp-export-text", "페이지별 텍스트", "한글", "hwp hwpx", "", "rhwp", false, true);
    b.one("rhwp-export-svg", "페이지별 벡터", "한글", "hwp hwpx", "", "rhwp", false, true);
    b.one("rhwp-export-png", "페이지별 PNG", "한글", "hwp hwpx", "", "rhwp", false, true);
    b.one("rhwp-import-pdf", "PDF \u2192 HWPX", "한글", "pdf", "hwpx", "rhwp");

    b.family("pandoc-", " 문서", "마크업", "md markdown rst org tex html epub docx ipynb",
             {"docx", "epub", "html", "pptx", "odt", "md"}, "pandoc");

    b.family("video-", "로 변환", "영상", video, {"mp4", "mov", "mkv", "webm", "gif", "avi", "apng"}, "ffmpeg");
    b.one("video-hevc", "HEVC 압축 \u00b7 MP4", "영상", video, "mp4", "ffmpeg");
    b.one("video-av1", "AV1 압축 \u00b7 WebM", "영상", video, "webm", "ffmpeg");
    b.one("video-muted", "음소거 MP4", "영상", video, "mp4", "ffmpeg");
    b.one("video-1080", "1080p 축소", "영상", video, "mp4", "ffmpeg");
    b.one("video-720", "720p 축소", "영상", video, "mp4", "ffmpeg");
    b.one("video-frame", "첫 프레임 추출", "영상", video, "png", "ffmpeg");

    b.family("audio-", " 오디오", "오디오", audio,
             {"mp3", "m4a", "wav", "flac", "ogg", "opus", "aiff", "aac", "ac3", "eac3", "wv", "tta", "w64", "m4r"},
             "ffmpeg");
    b.one("mp3-small", "MP3 \u00b7 128 kbps", "오디오", audio, "mp3", "ffmpeg");
    b.one("mp3-high", "MP3 \u00b7 320 kbps", "오디오", audio, "mp3", "ffmpeg");
    b.family("sub-", " 자막", "자막", "srt ass ssa vtt scc lrc smi", {"srt", "ass", "vtt"}, "ffmpeg");

    // No input list, so any file is accepted, and grouped, so several inputs end up in one
    // archive.
    b.family("pack-", " 묶기", "압축", "", {"zip", "tar", "tgz"}, "bsdtar", true);
    b.one("unpack", "압축 풀기", "압축", "zip tar tgz gz bz2 xz rar 7z cbz jar epub iso cab", "", "", false, true);
    b.one("archive-list", "파일 목록 추출", "압축", "zip tar tgz gz bz2 xz rar 7z cbz jar epub", "txt", "bsdtar");

    b.one("svg-png", "SVG 래스터화", "벡터", "svg", "png", "rsvg-convert");
    // The gzip step compresses for the id "svgz" and decompresses for any other, here "svg".
    b.one("svgz", "SVG 압축", "벡터", "svg", "svgz", "gzip");
    b.one("svg", "SVG 압축 풀기", "벡터", "svgz", "svg", "gzip");
    b.one("woff2", "WOFF2 압축", "폰트", "ttf otf", "woff2", "woff2_compress");
    b.one("unwoff2", "OpenType 복원", "폰트", "woff2", "ttf", "woff2_decompress");

    // The three JSON rows here reach their worker through the group name alone. "json-csv" further
    // down shares the group but is picked earlier by id.
    b.one("json-format", "JSON 정렬", "데이터", "json", "json", "");
    b.one("json-lines", "JSON Lines로 분리", "데이터", "json", "jsonl", "");
    b.one("lines-json", "JSON 배열로 결합", "데이터", "jsonl ndjson", "json", "");

    // Each extension made here needs an entry in the driver table of the tool step, or the recipe
    // ends in an error.
    b.family("geo-", "로 변환", "지도", "shp geojson json kml kmz gpx csv osm", {"geojson", "kml", "gpx", "csv"},
             "ogr2ogr");
    b.family("model-", "로 변환", "3D", "glb gltf stl obj ply 3mf fbx dae", {"obj", "stl", "ply", "glb"}, "assimp");

    b.one("dxf-svg", "DXF 직선 도면 SVG", "CAD", "dxf", "svg", "");
    b.one("gcode-svg", "G-code 직선 경로 SVG", "CAD", "gcode gco ngc", "svg", "");
    b.one("cad-dxf", "DWG \u2192 DXF", "CAD", "dwg", "dxf", "dwg2dxf");
    b.one("cad-pdf", "DXF 도면 PDF", "CAD", "dxf", "pdf", "soffice");

    // Built-in rows from here to "mesh-ply" are matched by id when the worker is chosen. A new row
    // that is not listed there, in a group without a rule of its own, would fall through to the
    // tool step with no program name.
    b.one("slides-md", "슬라이드별 Markdown", "슬라이드", "pptx pptm", "md", "");
    b.one("sheet-csv", "첫 시트 데이터 CSV", "표", "xlsx xlsm", "csv", "");
    b.one("epub-text", "읽기 순서대로 본문 추출", "전자책", "epub", "txt", "");
    b.one("csv-json", "CSV \u2192 JSON 행 배열", "표", "csv", "json", "");
    b.one("tsv-json", "TSV \u2192 JSON 행 배열", "표", "tsv", "json", "");
    b.one("json-csv", "JSON \u2192 CSV", "데이터", "json", "csv", "");
    b.one("geo-points", "GPX 지점을 GeoJSON으로", "지도", "gpx", "geojson", "");
    b.one("geo-coordinates", "GeoJSON 지점 좌표표", "지도", "geojson json", "csv", "");
    b.one("mesh-stl", "메시를 STL로 저장", "3D", "obj ply stl usd usda usdc usdz", "stl", "");
    b.one("mesh-ply", "메시를 PLY로 저장", "3D", "obj ply stl usd usda usdc usdz", "ply", "");

    // Making the route rows from the route list keeps the two in step. The tool stays empty
    // because the steps bring their own programs.
    for (const Route& route : Route::all())
        out.push_back(
            Recipe{route.id, route.title, route.group, Recipe::inputSet(route.inputs), route.ext, "", false, false});
    return out;
}

} // namespace KestCore::RecipeTable

namespace KestCore {

// Steps run in order, and each result must be an input the next step accepts. For "hwp-docx", hwp
// becomes hwpx, then txt, then docx. The first step must take all of the route's inputs, and the
// last must produce the route's ext. The list is built on first use and lives until the program
// ends.
const std::vector<Route>& Route::all() {
    static const std::vector<Route> routes{
        {"hwpx-docx", "본문 DOCX", "한글", "hwpx", "docx", {"hwpx-text", "text-docx"}},
        {"hwpx-html", "본문 HTML", "한글", "hwpx", "html", {"hwpx-text", "text-html"}},
        {"hwp-docx", "본문 DOCX", "한글", "hwp", "docx", {"rhwp-export-hwpx", "hwpx-text", "text-docx"}},
        {"hwp-html", "본문 HTML", "한글", "hwp", "html", {"rhwp-export-hwpx", "hwpx-text", "text-html"}},
        {"office-hwpx", "HWPX로 저장", "문서", "docx doc rtf odt", "hwpx", {"office-문서pdf", "rhwp-import-pdf"}},
        {"sheet-hwpx", "HWPX로 저장", "표", "xlsx ods csv", "hwpx", {"office-표pdf", "rhwp-import-pdf"}},
        {"slides-hwpx", "HWPX로 저장", "슬라이드", "pptx odp ppt", "hwpx", {"office-슬라이드pdf", "rhwp-import-pdf"}},
        {"pdf-docx", "본문 DOCX", "PDF", "pdf", "docx", {"pdf-text", "text-docx"}},
        {"xlsx-json", "첫 시트 JSON", "표", "xlsx xlsm", "json", {"sheet-csv", "csv-json"}},
        {"epub-docx", "본문 DOCX", "전자책", "epub", "docx", {"epub-text", "text-docx"}},
        {"rtf-epub", "전자책 EPUB", "문서", "rtf doc", "epub", {"text-docx", "pandoc-epub"}},
    };
    return routes;
}

// Exact, case-sensitive match. The pointer stays valid for the life of the program, and null also
// serves as the answer "not a route" when a worker is chosen.
const Route* Route::find(std::string_view id) {
    for (const Route& route : all())
        if (route.id == id) return &route;
    return nullptr;
}

} // namespace KestCore
