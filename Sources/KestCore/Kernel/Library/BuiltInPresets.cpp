/*
 * Builds the presets the program ships with: a "to-…" conversion for each target format, then the
 * entries of a fixed table, then presets supplied by a source function that can be set at run
 * time. The first two kinds are generated from constant data, so library() can cache them, while
 * all() and preset() build new values and ask the source again. The order conversions, rows,
 * recipes decides how all() lists them and which preset wins in preset() when two share an id. A
 * mutex guards the source function, the state here that can change after start-up.
 */
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>

namespace KestCore::BuiltInPresets {

namespace {

// One built-in preset. Families and children are lists of raw texts separated by spaces;
// `set` fills what the columns do not (options, output).
struct Details {
    // The defaults describe a plain conversion, so a row writes just the columns that differ. The
    // rows name these fields with designated initializers, which C++ accepts only in declaration
    // order: ".target, .mode, .families" compiles, another order does not. Moving a field here can
    // therefore break rows that use it, and a new field needs a default.
    PresetKind kind = PresetKind::convert;
    // Empty stands for "not given" in the text columns; make() then leaves the preset's field
    // untouched. The views point at string literals, which live as long as the program.
    std::string_view target{};
    EdgeMode mode = EdgeMode::convert;
    // Unlike the text columns, absence is a real nullopt here and for `tool`, and make() passes it
    // on as it is.
    std::optional<BatchKind> batch{};
    std::optional<ToolKind> tool{};
    std::string_view toolArgument{};
    std::string_view children{};
    std::string_view families{};
    bool askCompression = false;
    std::string_view recipe{};
    // Null for rows that need nothing more. A lambda used here must not capture, as only such a
    // lambda converts to a plain function pointer. The setters create an options part from its
    // defaults before changing it, as with rot-left, which makes a new ImageOptions and sets
    // rotate to 270, where rot-right sets 90.
    void (*set)(Preset&) = nullptr;
};
// The id is the key for preset() and also what a group's `children` text refers to: grp-flip lists
// "flip-h flip-v", the ids of two other rows. Renaming a row means changing the groups that list
// it, and an id used twice would hide the later row from preset().
struct Row {
    // Four texts of one type, filled by position in the rows, so two swapped texts would still
    // compile. The order matches the parameters of builtIn().
    std::string_view id, name, shortName, icon;
    Details more{};
};

// Short forms for the `kind` column. Each row marked Tool also gives a ToolKind, and each marked
// Group gives a children list; the remaining rows keep convert or spell out copyToFolder.
constexpr PresetKind Tool = PresetKind::tool, Group = PresetKind::group;

// clang-format off
constexpr Row rows[] = {
    // Images
    {"img-half", "절반 크기", "절반 크기", "arrow.down.right.and.arrow.up.left", {.families = "image",
     .set = [](Preset& p) { p.options.image = ImageOptions{}; p.options.image->resize = ResizeMode::percent; p.options.image->percent = 50.0; }}},
    {"img-gray", "흑백", "흑백", "circle.lefthalf.filled", {.families = "image",
     .set = [](Preset& p) { p.options.image = ImageOptions{}; p.options.image->grayscale = true; }}},
    {"img-remove-bg", "배경 제거", "배경 제거", "person.crop.rectangle", {.target = "png", .families = "image",
     .set = [](Preset& p) { p.options.image = ImageOptions{}; p.options.image->removeBackground = true; }}},
    {"img-trim", "투명 여백 자르기", "여백 자르기", "crop", {.families = "image",
     .set = [](Preset& p) { p.options.image = ImageOptions{}; p.options.image->trimTransparent = true; }}},
    {"img-compress", "이미지 압축", "압축", "arrow.down.circle", {.families = "image", .askCompression = true,
     .set = [](Preset& p) { p.options.image = ImageOptions{}; p.options.image->quality = 75; }}},
    {"img-merge", "이미지 합치기", "합치기", "square.stack", {.target = "png", .batch = BatchKind::mergeImages, .families = "image",
     .set = [](Preset& p) { p.options.merge = MergeOptions{}; }}},
    {"img-to-one-pdf", "PDF 하나로 합치기", "PDF 하나로", "doc.on.doc", {.target = "pdf", .batch = BatchKind::mergePDF}},
    {"img-multipage-tiff", "다중 페이지 TIFF", "TIFF 묶기", "square.stack.3d.up", {.target = "tiff", .batch = BatchKind::multipageTIFF,
     .families = "image"}},
    {"img-strip-meta", "메타데이터 제거", "메타 제거", "eye.slash", {.families = "image",
     .set = [](Preset& p) { p.options.image = ImageOptions{}; p.options.image->stripMetadata = true; }}},
    {"img-trace-svg", "SVG로 추적", "SVG 추적", "scribble", {.target = "svg", .families = "image",
     .set = [](Preset& p) { p.options.trace = TraceOptions{}; }}},
    {"img-trace-line", "선화 SVG", "선화", "pencil.and.scribble", {.target = "svg", .families = "image",
     .set = [](Preset& p) { p.options.trace = TraceOptions{}; p.options.trace->lineArt = true; }}},
    {"img-ocr", "글자 인식 PDF", "글자 인식", "text.viewfinder", {.target = "pdf", .mode = EdgeMode::ocr, .families = "image"}},
    {"rot-left", "왼쪽으로 회전", "왼쪽", "rotate.left", {.families = "image",
     .set = [](Preset& p) { p.options.image = ImageOptions{}; p.options.image->rotate = 270; }}},
    {"rot-right", "오른쪽으로 회전", "오른쪽", "rotate.right", {.families = "image",
     .set = [](Preset& p) { p.options.image = ImageOptions{}; p.options.image->rotate = 90; }}},
    {"rot-180", "180도 회전", "180\u00B0", "arrow.uturn.down", {.families = "image",
     .set = [](Preset& p) { p.options.image = ImageOptions{}; p.options.image->rotate = 180; }}},
    {"flip-h", "좌우 뒤집기", "좌우", "arrow.left.and.right.righttriangle.left.righttriangle.right", {.families = "image",
     .set = [](Preset& p) { p.options.image = ImageOptions{}; p.options.image->flipH = true; }}},
    {"flip-v", "상하 뒤집기", "상하", "arrow.up.and.down.righttriangle.up.righttriangle.down", {.families = "image",
     .set = [](Preset& p) { p.options.image = ImageOptions{}; p.options.image->flipV = true; }}},
    {"grp-rotate", "회전", "회전", "rotate.right", {.kind = Group, .children = "rot-left rot-right rot-180"}},
    {"grp-flip", "뒤집기", "뒤집기", "flip.horizontal", {.kind = Group, .children = "flip-h flip-v"}},
    {"tool-crop", "자르기", "자르기", "crop", {.kind = Tool, .tool = ToolKind::crop}},
    {"tool-image-edit", "사진 편집", "편집", "slider.horizontal.3", {.kind = Tool, .tool = ToolKind::imageEdit}},
    {"tool-background", "배경 넣기", "배경", "rectangle.inset.filled", {.kind = Tool, .tool = ToolKind::background}},
    {"tool-hide", "가리기", "가리기", "eye.slash.circle", {.kind = Tool, .tool = ToolKind::hide}},
    {"tool-annotate", "주석", "주석", "pencil.tip.crop.circle", {.kind = Tool, .tool = ToolKind::annotate}},
    {"tool-upscale", "업스케일", "업스케일", "arrow.up.left.and.arrow.down.right", {.kind = Tool, .tool = ToolKind::upscale}},
    {"tool-metadata", "메타데이터", "메타", "info.circle", {.kind = Tool, .tool = ToolKind::metadata}},
    {"tool-rename", "이름 바꾸기", "이름", "character.cursor.ibeam", {.kind = Tool, .tool = ToolKind::rename}},

    // PDF and documents
    {"pdf-trim", "PDF 여백 자르기", "여백", "crop", {.target = "pdf", .families = "pdf",
     .set = [](Preset& p) { p.options.pdf = PDFOptions{}; p.options.pdf->trimMargins = true; }}},
    {"tool-pdf-pages", "페이지 편집", "페이지", "doc.on.doc", {.kind = Tool, .tool = ToolKind::pdfPages}},
    {"pdf-add-pages", "페이지 추가", "추가", "doc.badge.plus", {.kind = Tool, .tool = ToolKind::pdfPages, .toolArgument = "insert"}},
    {"pdf-rotate-left", "PDF 왼쪽 회전", "왼쪽", "rotate.left", {.target = "pdf", .families = "pdf",
     .set = [](Preset& p) { p.options.pdf = PDFOptions{}; p.options.pdf->rotate = 270; }}},
    {"pdf-rotate-right", "PDF 오른쪽 회전", "오른쪽", "rotate.right", {.target = "pdf", .families = "pdf",
     .set = [](Preset& p) { p.options.pdf = PDFOptions{}; p.options.pdf->rotate = 90; }}},
    {"grp-pdf-rotate", "PDF 회전", "회전", "rotate.right", {.kind = Group, .children = "pdf-rotate-left pdf-rotate-right"}},
    {"pdf-merge", "PDF 합치기", "합치기", "doc.on.doc.fill", {.target = "pdf", .batch = BatchKind::mergePDF,
     .set = [](Preset& p) { p.options.merge = MergeOptions{}; }}},
    {"pdf-long-image", "긴 이미지로", "긴 이미지", "rectangle.portrait", {.target = "png", .families = "pdf", .recipe = "pdf-long"}},
    {"pdf-split", "PDF 나누기", "나누기", "scissors", {.target = "pdf", .families = "pdf",
     .set = [](Preset& p) { p.options.pdf = PDFOptions{}; p.options.pdf->askPages = true; p.options.pdf->split = PDFSplit::everyPage; }}},
    {"pdf-compress", "PDF 압축", "압축", "arrow.down.doc", {.target = "pdf", .families = "pdf", .askCompression = true,
     .set = [](Preset& p) { p.options.pdf = PDFOptions{}; p.options.pdf->compress = 50; }}},
    {"pdf-ocr", "검색 가능한 PDF", "글자 인식", "text.viewfinder", {.target = "pdf", .mode = EdgeMode::ocr, .families = "pdf"}},
    {"pdf-pdfa", "PDF/A로 보관", "PDF/A", "archivebox", {.target = "pdf", .families = "pdf",
     .set = [](Preset& p) { p.options.pdf = PDFOptions{}; p.options.pdf->pdfA = true; }}},
    {"pdf-tables", "표 추출", "표", "tablecells", {.target = "xlsx", .families = "pdf"}},
    {"pdf-nup-2", "한 장에 2쪽", "2쪽", "square.grid.2x2", {.target = "pdf", .families = "pdf",
     .set = [](Preset& p) { p.options.pdf = PDFOptions{}; p.options.pdf->pagesPerSheet = 2; }}},
    {"pdf-nup-4", "한 장에 4쪽", "4쪽", "square.grid.2x2", {.target = "pdf", .families = "pdf",
     .set = [](Preset& p) { p.options.pdf = PDFOptions{}; p.options.pdf->pagesPerSheet = 4; }}},
    {"pdf-nup-6", "한 장에 6쪽", "6쪽", "square.grid.2x2", {.target = "pdf", .families = "pdf",
     .set = [](Preset& p) { p.options.pdf = PDFOptions{}; p.options.pdf->pagesPerSheet = 6; }}},
    {"pdf-nup-8", "한 장에 8쪽", "8쪽", "square.grid.2x2", {.target = "pdf", .families = "pdf",
     .set = [](Preset& p) { p.options.pdf = PDFOptions{}; p.options.pdf->pagesPerSheet = 8; }}},
    {"pdf-nup-9", "한 장에 9쪽", "9쪽", "square.grid.2x2", {.target = "pdf", .families = "pdf",
     .set = [](Preset& p) { p.options.pdf = PDFOptions{}; p.options.pdf->pagesPerSheet = 9; }}},
    {"grp-nup", "모아찍기", "모아찍기", "square.grid.3x3", {.kind = Group, .children = "pdf-nup-2 pdf-nup-4 pdf-nup-6 pdf-nup-8 pdf-nup-9"}},
    {"doc-translate", "번역 (Ollama)", "번역", "character.bubble", {.mode = EdgeMode::translate,
     .families = "document spreadsheet presentation text pdf hwp subtitle",
     .set = [](Preset& p) { p.options.translate = TranslateOptions{}; }}},
    {"tool-sheet-print", "표 인쇄 스튜디오", "인쇄", "printer", {.kind = Tool, .tool = ToolKind::sheetPrint}},

    // Video and audio
    {"vid-email", "이메일용", "이메일용", "envelope", {.target = "mp4", .families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->target = MediaTarget::email; }}},
    {"vid-discord", "디스코드용", "디스코드용", "bubble.left.and.bubble.right", {.target = "mp4", .families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->target = MediaTarget::discord; }}},
    {"vid-whatsapp", "왓츠앱용", "왓츠앱용", "phone.bubble", {.target = "mp4", .families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->target = MediaTarget::whatsapp; }}},
    {"vid-instagram", "인스타그램용", "인스타그램용", "camera", {.target = "mp4", .families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->target = MediaTarget::instagram; }}},
    {"vid-motion-extract", "움직이는 사진에서 영상 추출", "영상 추출", "livephoto.play", {.target = "mp4", .mode = EdgeMode::motionPhoto,
     .families = "image"}},
    {"vid-live-photo", "라이브 포토 만들기 (iPhone)", "라이브 포토", "livephoto", {.target = "heic", .mode = EdgeMode::livePhoto,
     .families = "video"}},
    {"vid-motion-photo", "모션 포토 만들기 (Android)", "모션 포토", "livephoto", {.target = "jpg", .mode = EdgeMode::motionPhoto,
     .families = "video"}},
    {"tool-clip", "구간 자르기", "구간", "timeline.selection", {.kind = Tool, .tool = ToolKind::clip}},
    {"vid-compress", "영상 압축", "압축", "arrow.down.circle", {.families = "video", .askCompression = true,
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->quality = 60; }}},
    {"aud-compress", "오디오 압축", "압축", "arrow.down.circle", {.families = "audio", .askCompression = true,
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->quality = 60; }}},
    {"vid-slideshow", "사진 슬라이드쇼", "슬라이드쇼", "play.rectangle.on.rectangle", {.target = "mp4", .batch = BatchKind::joinMedia,
     .families = "image"}},
    {"aud-extract", "오디오 추출", "오디오", "music.note", {.target = "m4a", .families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->copyAudio = true; }}},
    {"vid-join", "영상 이어붙이기", "이어붙이기", "film.stack", {.batch = BatchKind::joinMedia, .families = "video"}},
    {"aud-join", "오디오 이어붙이기", "이어붙이기", "waveform.path", {.batch = BatchKind::joinMedia, .families = "audio"}},
    {"vid-frames-png", "프레임 PNG로", "프레임 PNG", "photo.on.rectangle", {.target = "png", .mode = EdgeMode::frames, .families = "video"}},
    {"vid-frames-jpg", "프레임 JPG로", "프레임 JPG", "photo.on.rectangle", {.target = "jpg", .mode = EdgeMode::frames, .families = "video"}},
    {"vid-hevc", "HEVC로 압축", "HEVC", "film", {.target = "mp4", .families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->videoCodec = "hevc"; }}},
    {"vid-av1", "AV1로 압축", "AV1", "film", {.target = "mp4", .families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->videoCodec = "av1"; }}},
    {"vid-captions", "자막 만들기 (Whisper)", "자막 생성", "captions.bubble", {.target = "srt", .mode = EdgeMode::caption,
     .families = "video audio"}},
    {"vid-extract-subs", "자막 꺼내기", "자막 추출", "text.bubble", {.target = "srt", .families = "video"}},
    {"aud-ringtone", "아이폰 벨소리", "벨소리", "bell", {.target = "m4r", .families = "video audio",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->askRingtone = true; }}},
    {"vid-crop-auto", "검은 띠 자르기", "검은 띠 자르기", "crop", {.families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->crop = MediaCrop::auto_; }}},
    {"vid-crop-r16x9", "16:9로 자르기", "16:9", "crop", {.families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->crop = MediaCrop::r16x9; }}},
    {"vid-crop-r9x16", "9:16로 자르기", "9:16", "crop", {.families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->crop = MediaCrop::r9x16; }}},
    {"vid-crop-r4x3", "4:3로 자르기", "4:3", "crop", {.families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->crop = MediaCrop::r4x3; }}},
    {"vid-crop-r1x1", "1:1로 자르기", "1:1", "crop", {.families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->crop = MediaCrop::r1x1; }}},
    {"vid-crop-r21x9", "21:9로 자르기", "21:9", "crop", {.families = "video",
     .set = [](Preset& p) { p.options.media = MediaOptions{}; p.options.media->crop = MediaCrop::r21x9; }}},
    {"grp-crop-video", "화면비 자르기", "화면비", "aspectratio", {.kind = Group,
     .children = "vid-crop-auto vid-crop-r16x9 vid-crop-r9x16 vid-crop-r4x3 vid-crop-r1x1 vid-crop-r21x9"}},

    // Archives and folders
    {"arc-extract", "압축 풀기", "풀기", "archivebox.fill", {.target = "folder", .families = "archive ebook"}},
    {"arc-zip-all", "ZIP으로 묶기", "ZIP 묶기", "archivebox", {.target = "zip", .batch = BatchKind::archive}},
    {"copy-to-folder", "폴더로 복사", "복사", "folder.badge.plus", {.kind = PresetKind::copyToFolder,
     .set = [](Preset& p) { p.output.location = OutputLocation::askEveryTime(); }}},
    {"move-to-folder", "폴더로 이동", "이동", "folder", {.kind = PresetKind::copyToFolder,
     .set = [](Preset& p) { p.output.location = OutputLocation::askEveryTime(); p.output.moveInsteadOfCopy = true; }}},
};
// clang-format on

// Calls `each` with every blank-separated word of the text.
template <typename Each> void forWords(std::string_view text, Each each) {
    // An empty text makes no call at all, so a row without children adds none.
    while (!text.empty()) {
        auto end = text.find(' ');
        // For the last word `end` is npos, and substr then takes everything that is left. Words
        // are split at single spaces: two spaces in a row would hand an empty word to `each`, so
        // the lists in the table use exactly one.
        each(text.substr(0, end));
        // Skips the word and its space: "flip-h flip-v" gives "flip-h", leaves "flip-v", gives
        // that and leaves nothing. The npos case needs its own branch because npos + 1 wraps to 0,
        // which would keep the whole text and loop forever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
}

// The common start of table rows and conversions. Whatever is not set here keeps the defaults of
// Preset until the caller fills it.
Preset builtIn(std::string id, std::string_view name, std::string_view shortName, std::string_view icon) {
    Preset p;
    p.id = std::move(id);
    p.name = name;
    p.shortName = shortName;
    p.icon = icon;
    p.builtIn = true;
    return p;
}

// Turns one constant row into a preset of its own, which the caller may change without touching
// the table.
Preset make(const Row& row) {
    Preset p = builtIn(std::string(row.id), row.name, row.shortName, row.icon);
    p.kind = row.more.kind;
    // Rows without a target, such as rot-left or the groups, leave the field as Preset initializes
    // it, so no FormatID is made from an empty text.
    if (!row.more.target.empty()) p.target = FormatID(row.more.target);
    p.mode = row.more.mode;
    p.batch = row.more.batch;
    p.tool = row.more.tool;
    if (!row.more.toolArgument.empty()) p.toolArgument = std::string(row.more.toolArgument);
    // Children keep the order written in the row. They are stored as ids and not looked up here,
    // so a misspelt one goes unnoticed at this point.
    forWords(row.more.children, [&](std::string_view child) { p.children.emplace_back(child); });
    if (!row.more.families.empty()) {
        // The set is created only for rows that name families, which keeps "no families given"
        // distinct from an empty set. tool-crop, for example, leaves it unset.
        p.inputFamilies.emplace();
        // The result of fromRaw is dereferenced without a test, so each word in a families column
        // has to be a raw text that FormatFamilies knows.
        forWords(row.more.families,
                 [&](std::string_view family) { p.inputFamilies->insert(*FormatFamilies::fromRaw(family)); });
    }
    p.askCompression = row.more.askCompression;
    if (!row.more.recipe.empty()) p.recipe = std::string(row.more.recipe);
    // Runs last, so a setter sees the finished preset and its values win over those from the
    // columns.
    if (row.more.set) row.more.set(p);
    return p;
}

// "to-png", named "PNG로".
Preset conversion(const FormatID& format, const std::string& icon) {
    // The id keeps the raw spelling while both names use upper case: "7z" becomes id "to-7z", name
    // "7Z로" and short name "7Z".
    std::string upper = Unicode::uppercase(format.raw);
    Preset p = builtIn("to-" + format.raw, upper + "로", upper, icon);
    // Neither input families nor a kind is set for a conversion; both stay at the defaults of
    // Preset.
    p.target = format;
    return p;
}

// The conversion targets, then the rows: the library's own presets, made afresh.
std::vector<Preset> table(std::size_t room) {
    std::vector<Preset> out;
    // `room` is the number of presets the caller will append afterwards, reserved now so that the
    // vector need not grow again. It adds no elements: library() passes 0, all() the number of
    // recipe presets.
    out.reserve(conversionTargets().size() + std::size(rows) + room);
    // preset() walks its sources in this same order without calling table(), so a change of order
    // here has to be made there too.
    for (const auto& [format, icon] : conversionTargets()) out.push_back(conversion(format, icon));
    for (const auto& row : rows) out.push_back(make(row));
    return out;
}

} // namespace

// The list is built on the first call, which C++ makes thread-safe for a local static, and the
// reference stays valid until the program ends. Its order is the order of the conversion presets.
// A format listed twice would yield two presets with the same id.
const std::vector<std::pair<FormatID, std::string>>& conversionTargets() {
    static const std::vector<std::pair<FormatID, std::string>> targets = [] {
        // Formats next to each other that share an icon form one group. An icon may come back in a
        // later group, as "photo" does after gif and "music.note" does for aac; merging such
        // groups would move formats and so reorder the presets.
        const std::pair<std::vector<const char*>, const char*> groups[] = {
            {{"png", "jpg", "webp"}, "photo"},
            {{"gif"}, "photo.stack"},
            {{"heic", "avif", "tiff", "bmp"}, "photo"},
            {{"ico", "icns"}, "app"},
            {{"pdf"}, "doc.richtext"},
            {{"svg", "eps"}, "scribble.variable"},
            {{"docx", "odt", "rtf"}, "doc.text"},
            {{"txt", "md"}, "text.alignleft"},
            {{"html"}, "chevron.left.forwardslash.chevron.right"},
            {{"epub", "mobi", "azw3", "fb2"}, "book"},
            {{"xlsx", "ods", "csv"}, "tablecells"},
            {{"pptx", "odp"}, "rectangle.on.rectangle.angled"},
            {{"hwp", "hwpx"}, "character.book.closed"},
            {{"mp4", "mov", "mkv", "webm", "avi"}, "film"},
            {{"mp3", "m4a"}, "music.note"},
            {{"wav", "flac", "ogg", "opus"}, "waveform"},
            {{"aac"}, "music.note"},
            {{"srt", "vtt", "ass", "smi", "lrc"}, "captions.bubble"},
            {{"zip", "7z", "tar", "tgz"}, "archivebox"},
            {{"ttf", "otf", "woff", "woff2"}, "textformat"},
            {{"dxf", "dwg"}, "ruler"},
            {{"glb", "stl", "obj", "ply", "3mf"}, "cube"},
            {{"geojson", "kml", "gpx"}, "map"},
            {{"json", "yaml", "xml", "toml", "jsonl"}, "curlybraces"},
        };
        std::vector<std::pair<FormatID, std::string>> list;
        // Flattens the groups into one pair per format: {"png", "jpg", "webp"} with "photo"
        // becomes three entries, each with its own copy of the icon name.
        for (const auto& [formats, icon] : groups)
            for (const char* format : formats) list.emplace_back(FormatID(format), icon);
        return list;
    }();
    return targets;
}

// Made once and shared by all callers, in contrast to all(), which builds a new list per call.
// Recipe presets are left out, so a later change of their source cannot make this list stale.
const std::vector<Preset>& library() {
    static const std::vector<Preset> made = table(0);
    return made;
}

namespace {

// Held just while the function object is replaced or copied, not while it runs.
std::mutex recipeSourceLock;
// Empty until a source is set; recipePresets() then answers an empty list.
std::function<std::vector<Preset>()> recipeSource;

} // namespace

// Replaces the earlier source; passing an empty function removes it. Recipe presets are not cached
// here, so the next all() already uses the new source, while a call that has taken its copy
// finishes with the old one.
void setRecipePresetSource(std::function<std::vector<Preset>()> source) {
    std::lock_guard hold(recipeSourceLock);
    recipeSource = std::move(source);
}

std::vector<Preset> recipePresets() {
    // A copy of its own, so the function stays alive through the call even if another thread
    // replaces the source meanwhile.
    std::function<std::vector<Preset>()> source;
    {
        // The inner block releases the lock before the source is called. Under the lock, a source
        // that itself called setRecipePresetSource() would block on this non-recursive mutex, and
        // a slow one would hold up other threads.
        std::lock_guard hold(recipeSourceLock);
        source = recipeSource;
    }
    // Calling an empty std::function throws, hence the test. As no lock is held, two threads may
    // run the source at the same time, and it has to cope with that.
    return source ? source() : std::vector<Preset>{};
}

std::vector<Preset> all() {
    // Fetched before the table is made, because their number goes into its reservation, yet
    // appended after it.
    std::vector<Preset> recipes = recipePresets();
    std::vector<Preset> out = table(recipes.size());
    for (auto& p : recipes) {
        // Set whatever the source put there, so recipe presets carry the same mark as the rows.
        // preset() does likewise, which keeps both ways of getting a preset in agreement.
        p.builtIn = true;
        out.push_back(std::move(p));
    }
    return out;
}

// Found in the order of all(), making only the preset of the id; the
// recipe presets are asked for only when no row has the id.
std::optional<Preset> preset(const std::string& id) {
    // The id may arrive in decomposed form, for instance a letter followed by a combining accent,
    // and still has to match the composed spelling. Both forms are compared below.
    const std::string wanted = Unicode::nfc(id);
    // The rows' ids are ASCII, which is composed already.
    const auto named = [&](std::string_view own) { return own == id || own == wanted; };
    // Only the id text is put together for each target; the preset itself is made once a match is
    // found. "to-png" ends the search at the first entry, "img-half" passes all the targets and
    // matches the first row.
    for (const auto& [format, icon] : conversionTargets())
        if (named("to-" + format.raw)) return conversion(format, icon);
    for (const auto& row : rows)
        if (named(row.id)) return make(row);
    // The returned vector is a temporary that the range-for keeps alive for the whole loop. Recipe
    // ids come from the source and may be decomposed, so they are normalized as well, after the
    // cheaper direct comparison has failed.
    for (auto& p : recipePresets())
        if (p.id == id || Unicode::nfc(p.id) == wanted) {
            // The same mark all() sets; without it a preset found by id could differ from its
            // entry in the full list.
            p.builtIn = true;
            // `p` is a reference into the temporary vector, so a plain return would copy the
            // preset; the move is fine because the vector is dropped right after.
            return std::move(p);
        }
    // The id matched no target, row or recipe preset. This is also the answer for a recipe's id
    // while no source is set, so callers have to handle it.
    return std::nullopt;
}

} // namespace KestCore::BuiltInPresets
