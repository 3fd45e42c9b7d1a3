#pragma once
// The drag-mode gallery's rules: nine choices written into the interface record at once, the
// sample set the preview shows, what the user last tried in it, and the note shown when the
// sample's file group has a shape of its own.
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

class GalleryModel {
public:
    static constexpr std::string_view islandButton = "다이나믹 아일랜드 · 기본";
    static constexpr std::string_view islandNote =
        "파일을 끌면 8개 정사각형이 열리고, ...에 올리면 아래 줄이 더 펼쳐지며 변환 중에는 같은 높이의 녹색 원형 "
        "진행률 캡슐로 줄어들어요.";
    static constexpr std::string_view invitation =
        "칸을 눌러 시험해 보세요. 실제 파일은 예시와 같은 위치에 놓으면 돼요.";
    static constexpr std::string_view triedPrefix = "시험한 작업 · ";
    static constexpr std::string_view overrideSuffix = " 파일에 지정한 모양이 우선해요.";
    static constexpr std::string_view useDefaultLink = "이 종류도 기본 모양 사용";
    static constexpr std::string_view openResult = "결과 폴더 열기";
    // The nine buttons' order: the island, then every layout.
    static constexpr std::array<MenuKit::CursorLayout, 8> layouts{
        MenuKit::CursorLayout::radial, MenuKit::CursorLayout::dock,  MenuKit::CursorLayout::honeycomb,
        MenuKit::CursorLayout::grid,   MenuKit::CursorLayout::wings, MenuKit::CursorLayout::stack,
        MenuKit::CursorLayout::fan,    MenuKit::CursorLayout::cross};

    explicit GalleryModel(InterfaceSettings& settings) : settings_(settings) {}

    static std::string buttonTitle(DragMode mode);
    bool selected(DragMode mode) const;
    // One assignment of the whole record; the last try is forgotten.
    void choose(DragMode mode);

    // The chosen sample set, the image set for an unknown id.
    const MenuKit::MenuSamples::Sample& sample() const { return MenuKit::MenuSamples::byID(sampleID_); }
    const std::string& sampleID() const { return sampleID_; }
    // True when it changed; the last try is forgotten then.
    bool setSample(std::string id);
    std::optional<std::filesystem::path> firstFile() const;

    // The layout a drag of the sample's first file would show.
    MenuKit::CursorLayout previewLayout() const { return settings_.layout(firstFile()); }
    // The preview's heading: the island's name or the preview layout's.
    std::string title() const;

    int previewMode() const { return previewMode_; }
    bool setPreviewMode(int mode);

    void tried(std::string label) { lastAction_ = std::move(label); }
    const std::string& lastAction() const { return lastAction_; }
    std::string caption() const;

    // "<group> 파일에 지정한 모양이 우선해요." while the group's own shape differs from the record's.
    std::optional<std::string> overrideNote() const;
    // Drops the sample group's shape in one assignment.
    void useDefaultShape();

private:
    InterfaceSettings& settings_;
    std::string sampleID_ = "png";
    std::string lastAction_;
    int previewMode_ = 0;
};

} // namespace KestCore
