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

    // --- Item limits. Shown values never write back: a stored 40 or a gridCols of 7 stays stored.
    struct GridShown {
        int columns = 3, rows = 3;
        bool operator==(const GridShown&) const = default;
    };
    // Each side clamped to 1…4, 3 when absent.
    static GridShown gridShown(const InterfaceConfig& config);
    // A side chosen, then the other side fixed at what it shows when it was absent: two stores.
    void chooseGridColumns(int columns);
    void chooseGridRows(int rows);
    // Columns, rows and the grid's count dropped, in that order: three stores.
    void gridAuto();
    static bool gridAutoEnabled(const InterfaceConfig& config);
    // The stored capacity, else the layout's suggested count.
    static std::int64_t countShown(const InterfaceConfig& config, MenuKit::CursorLayout layout);
    static bool countAutoEnabled(const InterfaceConfig& config, MenuKit::CursorLayout layout);
    static std::string countLabel(std::int64_t count) { return "한 번에 최대 " + std::to_string(count) + "개"; }
    static constexpr std::array<int, 3> honeycombQuick{6, 12, 18};

    // --- Screen surfaces.
    struct SurfaceCard {
        FixedSurface surface;
        // The title is a text key: the stored raw names are no words of the interface.
        std::string_view titleKey, description;
    };
    static constexpr std::array<SurfaceCard, 4> surfaceCards{{
        {FixedSurface::island, "surface.title.island",
         "다이나믹 아일랜드 · 화면 상단 캡슐 · 작업 진행률 (드래그 모드로 고르면 끌 때 펼쳐져요)"},
        {FixedSurface::edge, "surface.title.edge", "화면 가장자리 · 파일 수집과 작업 큐"},
        {FixedSurface::bottom, "surface.title.bottom", "화면 하단 · 즐겨찾기와 프리셋"},
        {FixedSurface::widget, "surface.title.widget", "작은 파일 수집 위젯"},
    }};
    static constexpr std::array<std::string_view, 2> edgeSides{"왼쪽", "오른쪽"};
    // The island's switch is fixed on while the island is the drag mode.
    static bool surfaceSwitchEnabled(const InterfaceConfig& config, FixedSurface surface);
    void setSurface(FixedSurface surface, bool on);
    static bool edgeSideShown(const InterfaceConfig& config);
    // The shown side, or −1 for a stored text that is neither.
    static int edgeSideIndex(const InterfaceConfig& config);
    void setEdgeSide(std::string side);

    // --- Favourites of the bottom dock.
    // Swaps the first occurrence with the one before it; nothing at the first place.
    void moveFavouriteForward(const std::string& id);
    static bool favouriteForwardEnabled(const InterfaceConfig& config, const std::string& id);

    // --- Look. Sliders move in whole percent; the stored value is the percent / 100.
    static constexpr int scaleLow = 75, scaleHigh = 135, opacityLow = 55, opacityHigh = 100, percentStep = 5;
    void setAccent(std::string accent);
    void setScalePercent(int percent);
    void setOpacityPercent(int percent);
    void setAnimate(bool animate);
    // value × 100 rounded half away from zero, within ±1e9 (what no slider stores still reads).
    static std::int64_t percentShown(double value);
    static std::string scaleLabel(double scale) { return "메뉴 크기 " + std::to_string(percentShown(scale)) + "%"; }
    static std::string opacityLabel(double opacity) { return "불투명도 " + std::to_string(percentShown(opacity)) + "%"; }

    // --- Per-type menus and pinned actions, for the file group the card edits.
    static constexpr std::string_view defaultLayoutChoice = "기본 설정";
    const std::string& fileGroup() const { return fileGroup_; }
    void setFileGroup(std::string group) { fileGroup_ = std::move(group); }
    // The group's layout's raw value, else "기본 설정".
    std::string groupLayoutChoice() const;
    // A raw layout name stores it for the group; "기본 설정" (or any other text) drops the entry.
    void chooseGroupLayout(std::string_view choice);
    std::vector<std::string> pins() const { return preferredFor(settings_.config(), fileGroup_); }
    // Stores the group's pins; an empty list stays stored as an empty entry.
    void setPins(std::vector<std::string> pins);
    void pinUp(const std::string& id);
    void unpin(const std::string& id);
    void pin(const std::string& id);

private:
    InterfaceSettings& settings_;
    std::string tab_{tabNames[0]};
    std::string sample_{samples[0]};
    std::string selection_;
    bool showChoices_ = false;
    int previewMode_ = 0;
    std::string fileGroup_{"이미지"};
};

} // namespace KestCore
