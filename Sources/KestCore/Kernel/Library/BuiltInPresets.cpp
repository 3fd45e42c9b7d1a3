#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Platform/Unicode.hpp"

#include <functional>

namespace KestCore::BuiltInPresets {

namespace {

using F = FormatFamily;

Preset row(std::string id, std::string name, std::string shortName, std::string icon) {
    Preset p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.shortName = std::move(shortName);
    p.icon = std::move(icon);
    p.builtIn = true;
    return p;
}

Preset tool(std::string id, std::string name, std::string shortName, std::string icon, ToolKind kind) {
    Preset p = row(std::move(id), std::move(name), std::move(shortName), std::move(icon));
    p.kind = PresetKind::tool;
    p.tool = kind;
    return p;
}

Preset group(std::string id, std::string name, std::string shortName, std::string icon, std::vector<std::string> children) {
    Preset p = row(std::move(id), std::move(name), std::move(shortName), std::move(icon));
    p.kind = PresetKind::group;
    p.children = std::move(children);
    return p;
}

ImageOptions image(const std::function<void(ImageOptions&)>& set) {
    ImageOptions o;
    set(o);
    return o;
}
PDFOptions pdf(const std::function<void(PDFOptions&)>& set) {
    PDFOptions o;
    set(o);
    return o;
}
MediaOptions media(const std::function<void(MediaOptions&)>& set) {
    MediaOptions o;
    set(o);
    return o;
}

void imageRows(std::vector<Preset>& out) {
    const std::set<F> images{F::image};
    auto edit = [&](std::string id, std::string name, std::string shortName, std::string icon, ImageOptions options,
                    std::optional<FormatID> target = std::nullopt) {
        Preset p = row(std::move(id), std::move(name), std::move(shortName), std::move(icon));
        p.target = std::move(target);
        p.options.image = std::move(options);
        p.inputFamilies = images;
        return p;
    };
    out.push_back(edit("img-half", "절반 크기", "절반 크기", "arrow.down.right.and.arrow.up.left", image([](auto& o) {
                           o.resize = ResizeMode::percent;
                           o.percent = 50.0;
                       })));
    out.push_back(edit("img-gray", "흑백", "흑백", "circle.lefthalf.filled", image([](auto& o) { o.grayscale = true; })));
    out.push_back(edit("img-remove-bg", "배경 제거", "배경 제거", "person.crop.rectangle",
                       image([](auto& o) { o.removeBackground = true; }), FormatID("png")));
    out.push_back(edit("img-trim", "투명 여백 자르기", "여백 자르기", "crop", image([](auto& o) { o.trimTransparent = true; })));
    {
        Preset p = edit("img-compress", "이미지 압축", "압축", "arrow.down.circle", image([](auto& o) { o.quality = 75; }));
        p.askCompression = true;
        out.push_back(p);
    }
    {
        Preset p = row("img-merge", "이미지 합치기", "합치기", "square.stack");
        p.target = FormatID("png");
        p.batch = BatchKind::mergeImages;
        p.options.merge = MergeOptions{};
        p.inputFamilies = images;
        out.push_back(p);
    }
    {
        Preset p = row("img-to-one-pdf", "PDF 하나로 합치기", "PDF 하나로", "doc.on.doc");
        p.target = FormatID("pdf");
        p.batch = BatchKind::mergePDF;
        out.push_back(p);
    }
    {
        Preset p = row("img-multipage-tiff", "다중 페이지 TIFF", "TIFF 묶기", "square.stack.3d.up");
        p.target = FormatID("tiff");
        p.batch = BatchKind::multipageTIFF;
        p.inputFamilies = images;
        out.push_back(p);
    }
    out.push_back(edit("img-strip-meta", "메타데이터 제거", "메타 제거", "eye.slash", image([](auto& o) { o.stripMetadata = true; })));
    {
        Preset p = row("img-trace-svg", "SVG로 추적", "SVG 추적", "scribble");
        p.target = FormatID("svg");
        p.options.trace = TraceOptions{};
        p.inputFamilies = images;
        out.push_back(p);
        Preset line = row("img-trace-line", "선화 SVG", "선화", "pencil.and.scribble");
        line.target = FormatID("svg");
        line.options.trace = TraceOptions{};
        line.options.trace->lineArt = true;
        line.inputFamilies = images;
        out.push_back(line);
    }
    {
        Preset p = row("img-ocr", "글자 인식 PDF", "글자 인식", "text.viewfinder");
        p.target = FormatID("pdf");
        p.mode = EdgeMode::ocr;
        p.inputFamilies = images;
        out.push_back(p);
    }
    out.push_back(edit("rot-left", "왼쪽으로 회전", "왼쪽", "rotate.left", image([](auto& o) { o.rotate = 270; })));
    out.push_back(edit("rot-right", "오른쪽으로 회전", "오른쪽", "rotate.right", image([](auto& o) { o.rotate = 90; })));
    out.push_back(edit("rot-180", "180도 회전", "180\u00B0", "arrow.uturn.down", image([](auto& o) { o.rotate = 180; })));
    out.push_back(edit("flip-h", "좌우 뒤집기", "좌우", "arrow.left.and.right.righttriangle.left.righttriangle.right",
                       image([](auto& o) { o.flipH = true; })));
    out.push_back(edit("flip-v", "상하 뒤집기", "상하", "arrow.up.and.down.righttriangle.up.righttriangle.down",
                       image([](auto& o) { o.flipV = true; })));
    out.push_back(group("grp-rotate", "회전", "회전", "rotate.right", {"rot-left", "rot-right", "rot-180"}));
    out.push_back(group("grp-flip", "뒤집기", "뒤집기", "flip.horizontal", {"flip-h", "flip-v"}));
    out.push_back(tool("tool-crop", "자르기", "자르기", "crop", ToolKind::crop));
    out.push_back(tool("tool-image-edit", "사진 편집", "편집", "slider.horizontal.3", ToolKind::imageEdit));
    out.push_back(tool("tool-background", "배경 넣기", "배경", "rectangle.inset.filled", ToolKind::background));
    out.push_back(tool("tool-hide", "가리기", "가리기", "eye.slash.circle", ToolKind::hide));
    out.push_back(tool("tool-annotate", "주석", "주석", "pencil.tip.crop.circle", ToolKind::annotate));
    out.push_back(tool("tool-upscale", "업스케일", "업스케일", "arrow.up.left.and.arrow.down.right", ToolKind::upscale));
    out.push_back(tool("tool-metadata", "메타데이터", "메타", "info.circle", ToolKind::metadata));
    out.push_back(tool("tool-rename", "이름 바꾸기", "이름", "character.cursor.ibeam", ToolKind::rename));
}

void pdfRows(std::vector<Preset>& out) {
    const std::set<F> pdfs{F::pdf};
    auto page = [&](std::string id, std::string name, std::string shortName, std::string icon, PDFOptions options) {
        Preset p = row(std::move(id), std::move(name), std::move(shortName), std::move(icon));
        p.target = FormatID("pdf");
        p.options.pdf = std::move(options);
        p.inputFamilies = pdfs;
        return p;
    };
    out.push_back(page("pdf-trim", "PDF 여백 자르기", "여백", "crop", pdf([](auto& o) { o.trimMargins = true; })));
    out.push_back(tool("tool-pdf-pages", "페이지 편집", "페이지", "doc.on.doc", ToolKind::pdfPages));
    {
        Preset p = tool("pdf-add-pages", "페이지 추가", "추가", "doc.badge.plus", ToolKind::pdfPages);
        p.toolArgument = "insert";
        out.push_back(p);
    }
    out.push_back(page("pdf-rotate-left", "PDF 왼쪽 회전", "왼쪽", "rotate.left", pdf([](auto& o) { o.rotate = 270; })));
    out.push_back(page("pdf-rotate-right", "PDF 오른쪽 회전", "오른쪽", "rotate.right", pdf([](auto& o) { o.rotate = 90; })));
    out.push_back(group("grp-pdf-rotate", "PDF 회전", "회전", "rotate.right", {"pdf-rotate-left", "pdf-rotate-right"}));
    {
        Preset p = row("pdf-merge", "PDF 합치기", "합치기", "doc.on.doc.fill");
        p.target = FormatID("pdf");
        p.batch = BatchKind::mergePDF;
        p.options.merge = MergeOptions{};
        out.push_back(p);
    }
    {
        Preset p = row("pdf-long-image", "긴 이미지로", "긴 이미지", "rectangle.portrait");
        p.target = FormatID("png");
        p.recipe = "pdf-long";
        p.inputFamilies = pdfs;
        out.push_back(p);
    }
    out.push_back(page("pdf-split", "PDF 나누기", "나누기", "scissors", pdf([](auto& o) {
                           o.askPages = true;
                           o.split = PDFSplit::everyPage;
                       })));
    {
        Preset p = page("pdf-compress", "PDF 압축", "압축", "arrow.down.doc", pdf([](auto& o) { o.compress = 50; }));
        p.askCompression = true;
        out.push_back(p);
    }
    {
        Preset p = row("pdf-ocr", "검색 가능한 PDF", "글자 인식", "text.viewfinder");
        p.target = FormatID("pdf");
        p.mode = EdgeMode::ocr;
        p.inputFamilies = pdfs;
        out.push_back(p);
    }
    out.push_back(page("pdf-pdfa", "PDF/A로 보관", "PDF/A", "archivebox", pdf([](auto& o) { o.pdfA = true; })));
    {
        Preset p = row("pdf-tables", "표 추출", "표", "tablecells");
        p.target = FormatID("xlsx");
        p.inputFamilies = pdfs;
        out.push_back(p);
    }
    std::vector<std::string> nup;
    for (int n : {2, 4, 6, 8, 9}) {
        std::string count = std::to_string(n);
        out.push_back(page("pdf-nup-" + count, "한 장에 " + count + "쪽", count + "쪽", "square.grid.2x2",
                           pdf([n](auto& o) { o.pagesPerSheet = n; })));
        nup.push_back("pdf-nup-" + count);
    }
    out.push_back(group("grp-nup", "모아찍기", "모아찍기", "square.grid.3x3", nup));
    {
        Preset p = row("doc-translate", "번역 (Ollama)", "번역", "character.bubble");
        p.mode = EdgeMode::translate;
        p.options.translate = TranslateOptions{};
        p.inputFamilies = std::set<F>{F::document, F::spreadsheet, F::presentation, F::text, F::pdf, F::hwp, F::subtitle};
        out.push_back(p);
    }
    out.push_back(tool("tool-sheet-print", "표 인쇄 스튜디오", "인쇄", "printer", ToolKind::sheetPrint));
}

void mediaRows(std::vector<Preset>& out) {
    const std::set<F> videos{F::video};
    const std::set<F> audios{F::audio};
    const std::set<F> both{F::video, F::audio};
    auto make = [](std::string id, std::string name, std::string shortName, std::string icon, std::optional<FormatID> target,
                   std::optional<MediaOptions> options, std::set<F> families, EdgeMode mode = EdgeMode::convert) {
        Preset p = row(std::move(id), std::move(name), std::move(shortName), std::move(icon));
        p.target = std::move(target);
        p.mode = mode;
        p.options.media = std::move(options);
        p.inputFamilies = std::move(families);
        return p;
    };
    const std::tuple<MediaTarget, const char*, const char*> sharing[] = {
        {MediaTarget::email, "이메일용", "envelope"},
        {MediaTarget::discord, "디스코드용", "bubble.left.and.bubble.right"},
        {MediaTarget::whatsapp, "왓츠앱용", "phone.bubble"},
        {MediaTarget::instagram, "인스타그램용", "camera"},
    };
    for (const auto& [target, label, icon] : sharing)
        out.push_back(make("vid-" + std::string(rawValue(target)), label, label, icon, FormatID("mp4"),
                           media([t = target](auto& o) { o.target = t; }), videos));
    out.push_back(make("vid-motion-extract", "움직이는 사진에서 영상 추출", "영상 추출", "livephoto.play", FormatID("mp4"),
                       std::nullopt, {F::image}, EdgeMode::motionPhoto));
    out.push_back(make("vid-live-photo", "라이브 포토 만들기 (iPhone)", "라이브 포토", "livephoto", FormatID("heic"), std::nullopt,
                       videos, EdgeMode::livePhoto));
    out.push_back(make("vid-motion-photo", "모션 포토 만들기 (Android)", "모션 포토", "livephoto", FormatID("jpg"), std::nullopt,
                       videos, EdgeMode::motionPhoto));
    out.push_back(tool("tool-clip", "구간 자르기", "구간", "timeline.selection", ToolKind::clip));
    {
        Preset p = make("vid-compress", "영상 압축", "압축", "arrow.down.circle", std::nullopt, media([](auto& o) { o.quality = 60; }),
                        videos);
        p.askCompression = true;
        out.push_back(p);
        Preset a = make("aud-compress", "오디오 압축", "압축", "arrow.down.circle", std::nullopt, media([](auto& o) { o.quality = 60; }),
                        audios);
        a.askCompression = true;
        out.push_back(a);
    }
    {
        Preset p = make("vid-slideshow", "사진 슬라이드쇼", "슬라이드쇼", "play.rectangle.on.rectangle", FormatID("mp4"), std::nullopt,
                        {F::image});
        p.batch = BatchKind::joinMedia;
        out.push_back(p);
    }
    out.push_back(make("aud-extract", "오디오 추출", "오디오", "music.note", FormatID("m4a"), media([](auto& o) { o.copyAudio = true; }),
                       videos));
    {
        Preset v = make("vid-join", "영상 이어붙이기", "이어붙이기", "film.stack", std::nullopt, std::nullopt, videos);
        v.batch = BatchKind::joinMedia;
        out.push_back(v);
        Preset a = make("aud-join", "오디오 이어붙이기", "이어붙이기", "waveform.path", std::nullopt, std::nullopt, audios);
        a.batch = BatchKind::joinMedia;
        out.push_back(a);
    }
    out.push_back(make("vid-frames-png", "프레임 PNG로", "프레임 PNG", "photo.on.rectangle", FormatID("png"), std::nullopt, videos,
                       EdgeMode::frames));
    out.push_back(make("vid-frames-jpg", "프레임 JPG로", "프레임 JPG", "photo.on.rectangle", FormatID("jpg"), std::nullopt, videos,
                       EdgeMode::frames));
    out.push_back(make("vid-hevc", "HEVC로 압축", "HEVC", "film", FormatID("mp4"), media([](auto& o) { o.videoCodec = "hevc"; }),
                       videos));
    out.push_back(make("vid-av1", "AV1로 압축", "AV1", "film", FormatID("mp4"), media([](auto& o) { o.videoCodec = "av1"; }), videos));
    out.push_back(make("vid-captions", "자막 만들기 (Whisper)", "자막 생성", "captions.bubble", FormatID("srt"), std::nullopt, both,
                       EdgeMode::caption));
    out.push_back(make("vid-extract-subs", "자막 꺼내기", "자막 추출", "text.bubble", FormatID("srt"), std::nullopt, videos));
    out.push_back(make("aud-ringtone", "아이폰 벨소리", "벨소리", "bell", FormatID("m4r"), media([](auto& o) { o.askRingtone = true; }),
                       both));
    const std::pair<MediaCrop, const char*> crops[] = {
        {MediaCrop::auto_, "검은 띠 자르기"}, {MediaCrop::r16x9, "16:9"}, {MediaCrop::r9x16, "9:16"},
        {MediaCrop::r4x3, "4:3"},         {MediaCrop::r1x1, "1:1"},   {MediaCrop::r21x9, "21:9"},
    };
    std::vector<std::string> cropIDs;
    for (const auto& [crop, label] : crops) {
        std::string id = "vid-crop-" + std::string(rawValue(crop));
        std::string name = crop == MediaCrop::auto_ ? std::string(label) : std::string(label) + "로 자르기";
        out.push_back(make(id, name, label, "crop", std::nullopt, media([c = crop](auto& o) { o.crop = c; }), videos));
        cropIDs.push_back(id);
    }
    out.push_back(group("grp-crop-video", "화면비 자르기", "화면비", "aspectratio", cropIDs));
}

void archiveRows(std::vector<Preset>& out) {
    {
        Preset p = row("arc-extract", "압축 풀기", "풀기", "archivebox.fill");
        p.target = FormatID::folder;
        p.inputFamilies = std::set<F>{F::archive, F::ebook};
        out.push_back(p);
    }
    {
        Preset p = row("arc-zip-all", "ZIP으로 묶기", "ZIP 묶기", "archivebox");
        p.target = FormatID("zip");
        p.batch = BatchKind::archive;
        out.push_back(p);
    }
    Preset copy = row("copy-to-folder", "폴더로 복사", "복사", "folder.badge.plus");
    copy.kind = PresetKind::copyToFolder;
    copy.output.location = OutputLocation::askEveryTime();
    out.push_back(copy);
    Preset move = copy;
    move.id = "move-to-folder";
    move.name = "폴더로 이동";
    move.shortName = "이동";
    move.icon = "folder";
    move.output.moveInsteadOfCopy = true;
    out.push_back(move);
}

} // namespace

const std::vector<std::pair<FormatID, std::string>>& conversionTargets() {
    static const std::vector<std::pair<FormatID, std::string>> targets = [] {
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
        for (const auto& [formats, icon] : groups)
            for (const char* format : formats) list.emplace_back(FormatID(format), icon);
        return list;
    }();
    return targets;
}

const std::vector<Preset>& library() {
    static const std::vector<Preset> table = [] {
        std::vector<Preset> out;
        out.reserve(150);
        for (const auto& [format, icon] : conversionTargets()) {
            std::string upper = Unicode::uppercase(format.raw);
            Preset p = row("to-" + format.raw, upper + "로", upper, icon);
            p.target = format;
            out.push_back(std::move(p));
        }
        imageRows(out);
        pdfRows(out);
        mediaRows(out);
        archiveRows(out);
        return out;
    }();
    return table;
}

std::vector<Preset> recipePresets() { return {}; }

std::vector<Preset> all() {
    std::vector<Preset> out = library();
    for (auto p : recipePresets()) {
        p.builtIn = true;
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<Preset> preset(const std::string& id) {
    std::string wanted = Unicode::nfc(id);
    for (const auto& p : all())
        if (p.id == id || Unicode::nfc(p.id) == wanted) return p;
    return std::nullopt;
}

} // namespace KestCore::BuiltInPresets
