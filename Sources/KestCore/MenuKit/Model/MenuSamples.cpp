/*
 * Builds four fixed sample menus from constant row tables and hands them out by position or by id.
 * Each table is a flat list in display order, in which a group's children follow it as rows of
 * their own. On the first call of all(), face() folds each table into nested slices, sample()
 * joins two faces with a title, a summary and file paths, and the results stay in one static list.
 * The accessors below it return references into that list, so they depend on its order.
 */
#include "KestCore/MenuKit/Model/MenuSamples.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

namespace KestCore::MenuKit::MenuSamples {

namespace {

enum class Role { entry, group, child };

// One slice in face order; nullptr is an absent value and a reason disables the slice.
// A child row belongs to the group row before it.
struct Row {
    const char* id;
    const char* label;
    const char* shortLabel;
    const char* caption;
    const char* symbol;
    Role role = Role::entry;
    // A row that gives a reason must also spell out its role, since the role comes first in the
    // initializer; the "bg" row passes Role::entry for this.
    const char* disabledReason = nullptr;
};

constexpr auto G = Role::group;
constexpr auto C = Role::child;

// Eleven rows make seven slices here, because the four child rows after "more" go into its list.
constexpr Row imageFront[] = {
    {"jpg", "JPG로 변환", "JPG", "품질 90", "photo"},
    {"webp", "WebP로 변환", "WebP", "작게", "photo.on.rectangle"},
    {"resize", "크기 변경", nullptr, "긴 변 1600", "arrow.up.left.and.arrow.down.right"},
    {"compress", "용량 줄이기", nullptr, "화질 유지", "arrow.down.right.and.arrow.up.left"},
    {"more", "다른 형식", nullptr, nullptr, "square.grid.2x2", G},
    {"avif", "AVIF", nullptr, "최신 형식", "sparkles", C},
    {"heic", "HEIC", nullptr, "아이폰", "iphone", C},
    {"tiff", "TIFF", nullptr, "인쇄용", "doc.richtext", C},
    {"ico", "ICO", nullptr, "아이콘", "app", C},
    {"bg", "배경 제거", nullptr, "자동", "person.crop.circle.badge.minus", Role::entry,
     "배경 제거 엔진을 설치해야 해요"},
    {"pdf", "PDF로 합치기", nullptr, "3쪽", "doc.on.doc"},
};

constexpr Row imageBack[] = {
    {"crop", "자르기", nullptr, nullptr, "crop"},
    {"rotate", "회전", nullptr, "90°", "rotate.right"},
    {"gray", "흑백", nullptr, nullptr, "circle.lefthalf.filled"},
    {"exif", "메타데이터 지우기", nullptr, "위치 정보", "eye.slash"},
    {"copy", "폴더로 복사", nullptr, "바탕화면", "folder.badge.plus"},
};

constexpr Row pdfFront[] = {
    {"merge", "PDF 합치기", nullptr, nullptr, "doc.on.doc"},
    {"split", "페이지 나누기", nullptr, "쪽마다", "scissors"},
    {"compress", "PDF 압축", nullptr, "보통", "arrow.down.right.and.arrow.up.left"},
    {"images", "이미지로", nullptr, "PNG", "photo.on.rectangle"},
    {"word", "Word로", nullptr, "DOCX", "doc.text"},
    {"ocr", "글자 인식", nullptr, "한국어", "text.viewfinder", Role::entry, "OCR 엔진이 필요해요"},
    {"pages", "페이지", nullptr, nullptr, "rectangle.split.3x1", G},
    {"extract", "추출", nullptr, nullptr, "square.and.arrow.up", C},
    {"rotate", "회전", nullptr, nullptr, "rotate.right", C},
    {"reorder", "순서 바꾸기", nullptr, nullptr, "arrow.up.arrow.down", C},
};

constexpr Row pdfBack[] = {
    {"lock", "암호 걸기", nullptr, nullptr, "lock"},
    {"unlock", "암호 풀기", nullptr, nullptr, "lock.open"},
    {"text", "텍스트 추출", nullptr, "TXT", "text.alignleft"},
};

// Fourteen rows, two of them children of "subs", make twelve slices, exactly MenuFaces::maxSlices.
// One more entry or group here would push the last slice off the face.
constexpr Row videoFront[] = {
    {"mp4", "MP4로", nullptr, "H.264", "film"},
    {"gif", "GIF 만들기", nullptr, "10초", "photo.stack"},
    {"shrink", "용량 줄이기", nullptr, "720p", "arrow.down.right.and.arrow.up.left"},
    {"audio", "소리 추출", nullptr, "M4A", "waveform"},
    {"thumb", "썸네일", nullptr, "첫 장면", "photo"},
    {"trim", "자르기", nullptr, nullptr, "timeline.selection"},
    {"mute", "소리 없애기", nullptr, nullptr, "speaker.slash"},
    {"webm", "WebM", nullptr, nullptr, "globe"},
    {"rotate", "회전", nullptr, nullptr, "rotate.right"},
    {"subs", "자막", nullptr, nullptr, "captions.bubble", G},
    {"burn", "자막 입히기", nullptr, nullptr, "text.bubble", C},
    {"srt", "SRT 추출", nullptr, nullptr, "doc.plaintext", C},
    {"speed", "속도", nullptr, "2배", "gauge.with.dots.needle.67percent"},
    {"frames", "프레임 추출", nullptr, nullptr, "square.stack"},
};

constexpr Row videoBack[] = {
    {"info", "정보 보기", nullptr, nullptr, "info.circle"},
    {"copy", "폴더로 이동", nullptr, nullptr, "folder"},
};

constexpr Row documentsFront[] = {
    {"pdf", "PDF로", nullptr, nullptr, "doc.richtext"},
    {"zip", "압축하기", nullptr, "ZIP", "archivebox"},
    {"text", "텍스트 추출", nullptr, nullptr, "text.alignleft"},
};

constexpr Row documentsBack[] = {
    {"rename", "이름 일괄 변경", nullptr, nullptr, "character.cursor.ibeam"},
};

// The same limit of six children that TileArrangement applies to an open group.
constexpr std::size_t maxChildren = 6;

// The null test must come first, because a std::string cannot be built from a null pointer.
std::optional<std::string> text(const char* value) { return value ? std::optional<std::string>(value) : std::nullopt; }

// Turns the rows into slices in one pass, then trims the groups in a second pass once their lists
// are complete. The rows must not start with a child, and a run of children must directly follow
// its group.
std::vector<MenuSlice> face(std::span<const Row> rows) {
    std::vector<MenuSlice> slices;
    for (const Row& row : rows) {
        MenuSlice slice;
        slice.id = row.id;
        slice.label = row.label;
        slice.shortLabel = text(row.shortLabel);
        slice.caption = text(row.caption);
        slice.symbol = text(row.symbol);
        slice.enabled = row.disabledReason == nullptr;
        slice.disabledReason = text(row.disabledReason);
        if (row.role == Role::group) {
            // Creates an empty list, which alone marks the slice as a group, even if no child row
            // follows. The child branch below needs it to exist before it can append.
            slice.children.emplace();
        }
        if (row.role == Role::child) {
            // Child rows never enter the outer list, so back() stays the same group for a whole
            // run of them: "avif", "heic", "tiff" and "ico" all land in "more".
            slices.back().children->push_back(std::move(slice));
        } else {
            slices.push_back(std::move(slice));
        }
    }
    // Groups are one level deep and show at most six children.
    for (MenuSlice& slice : slices) {
        if (slice.children) {
            auto& children = *slice.children;
            // The minimum makes this only ever shorten the list; a group of four children keeps
            // its four.
            children.resize(std::min(children.size(), maxChildren));
            for (MenuSlice& child : children) {
                child.children.reset();
            }
        }
    }
    return slices;
}

Sample sample(std::string id, std::string title, std::string summary, std::initializer_list<const char*> names,
              std::span<const Row> front, std::span<const Row> back) {
    // The faces are folded before MenuFaces cuts them to its limit, so children do not count
    // toward it. The files start empty and are filled below.
    Sample made{std::move(id), std::move(title), std::move(summary), {}, MenuFaces(face(front), face(back))};
    for (const char* name : names) {
        // The names must be relative: joining a path with an absolute one would discard the folder
        // in front.
        made.files.push_back(std::filesystem::path("/예시") / name);
    }
    return made;
}

} // namespace

const std::vector<Sample>& all() {
    // A function-local static is initialised once, even when several threads make the first call,
    // and is never changed afterwards, so references into it stay valid until static objects are
    // destroyed at exit.
    static const std::vector<Sample> samples{
        sample("png", "PNG", "PNG 3개", {"화면.png", "로고.png", "배너.png"}, imageFront, imageBack),
        sample("pdf", "PDF", "PDF 1개", {"계약서.pdf"}, pdfFront, pdfBack),
        sample("mov", "영상", "MOV 1개", {"여행.mov"}, videoFront, videoBack),
        sample("docs", "문서", "문서 3개", {"보고서.docx", "매출.xlsx", "발표.pptx"}, documentsFront, documentsBack),
    };
    return samples;
}

// These four use fixed positions, so a sample inserted or moved in all() means changing the
// indices here too. byID also falls back to the first one.
const Sample& image() { return all()[0]; }
const Sample& pdf() { return all()[1]; }
const Sample& video() { return all()[2]; }
const Sample& documents() { return all()[3]; }

// The comparison is exact and uses the sample's id, not its title or accessor name: "mov" finds
// the video sample, while "video" falls back to the image one.
const Sample& byID(std::string_view id) {
    for (const Sample& sample : all()) {
        if (sample.id == id) {
            return sample;
        }
    }
    return image();
}

} // namespace KestCore::MenuKit::MenuSamples
