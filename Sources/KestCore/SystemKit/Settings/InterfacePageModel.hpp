#pragma once
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// A drag mode of the interface page: the island (no layout) or one cursor-menu layout.
using DragMode = std::optional<MenuKit::CursorLayout>;

// The island is the drag mode only when the record says so outright.
inline bool islandIsPrimary(const InterfaceConfig& config) { return config.notchPrimary.value_or(false); }

// The one write of a mode choice: the island only sets `notchPrimary`; a layout sets the
// layout and clears `notchPrimary` together, so the store sees a single change.
InterfaceConfig chooseMode(InterfaceConfig config, DragMode mode);

// What the interface settings page shows and changes. The view state lives here and is
// never stored; every stored change goes through the settings in one assignment.
class InterfacePageModel {
public:
    enum class Tab { dragMenu, surfaces, personal };
    static constexpr std::array<std::string_view, 3> tabNames{"드래그 메뉴", "화면 고정", "개인화"};
    static constexpr std::array<std::string_view, 5> samples{"PNG", "PDF", "MOV", "HWPX", "문서 3개"};
    static constexpr std::array<std::string_view, 3> previewStates{"초기 8칸", "더보기", "변환 중"};
    static constexpr std::string_view islandName = "다이나믹 아일랜드";
    static constexpr std::string_view defaultTag = "기본";
    // Under the island example; the "..." is three dots as written.
    static constexpr std::string_view islandNote =
        "기본 드래그 모드예요. 파일을 끌면 8개 정사각형이 열리고, ...에 올리면 아래 줄이 더 펼쳐지며 변환 중에는 "
        "같은 높이의 녹색 원형 진행률 캡슐로 줄어들어요.";
    // Under the layout example. It tells of paging and the search, which the example does not do.
    static constexpr std::string_view previewCaption =
        "파일을 끈 채 이전·다음에 잠시 머물면 페이지가 바뀌어요. 전체 검색에 놓으면 이름으로 고를 수 있어요.";

    explicit InterfacePageModel(InterfaceSettings& settings) : settings_(settings) {}

    // Exactly the first two names pick their tab; anything else is personalisation.
    static Tab tabOf(std::string_view tab);
    // The sample's files: they need not exist, only their extensions matter.
    static std::vector<std::filesystem::path> sampleFiles(std::string_view sample);
    // The file group of the first sample file, or "" when it has none.
    static std::string sampleGroup(const InterfaceSettings& settings, const std::vector<std::filesystem::path>& files);
    // The pinned actions of that group, empty when the record has none.
    static std::vector<std::string> preferredFor(const InterfaceConfig& config, const std::string& group);
    // The mode list's row name and accessible name.
    static std::string modeName(DragMode mode);
    static std::string accessName(DragMode mode);

    const std::string& tab() const { return tab_; }
    const std::string& sample() const { return sample_; }
    const std::string& selection() const { return selection_; }
    bool showChoices() const { return showChoices_; }
    int previewMode() const { return previewMode_; }

    // The view state, set by the user; each returns whether it changed.
    bool setTab(std::string tab);
    // A new sample clears the selection.
    bool setSample(std::string sample);
    bool setPreviewMode(int mode);
    void setSelection(std::string name) { selection_ = std::move(name); }
    void setShowChoices(bool shown) { showChoices_ = shown; }
    // A choice in the list of all sample actions closes the list.
    void chooseFromList(std::string name);

    std::vector<std::filesystem::path> sampleFiles() const { return sampleFiles(sample_); }

    // Stores the mode in one write and clears the selection.
    void choose(DragMode mode);
    bool selected(DragMode mode) const;
    // The header's title: the island's name, else the layout's.
    std::string title() const;
    // "선택한 작업 · " and the selection, else the hint.
    std::string selectionLine() const;

    // What the layout preview is made from, and its identity: a change of any of these
    // makes a new preview, anything else keeps the shown one (its page and hover).
    struct Preview {
        MenuKit::CursorLayout layout = MenuKit::CursorLayout::radial;
        std::optional<std::int64_t> slots, columns, rows;
        bool operator==(const Preview&) const = default;
    };
    Preview preview() const;
    std::vector<std::string> previewIdentity(const std::vector<std::string>& actionIDs) const;

    // The item limit of one layout: a step stores the count (within the layout's range), "자동" drops it.
    void setCount(MenuKit::CursorLayout layout, std::int64_t count);
    void clearCount(MenuKit::CursorLayout layout);

private:
    InterfaceSettings& settings_;
    std::string tab_{tabNames[0]};
    std::string sample_{samples[0]};
    std::string selection_;
    bool showChoices_ = false;
    int previewMode_ = 0;
};

} // namespace KestCore
