#pragma once
// The rules of the studio's conversion section, queue drawer and recent results
// without a display: what the drop zone says and how tall it is, which row buttons
// a collected file has, how many grid columns fit, which chip and layout button are
// selected, the drawer's order and each job card's controls, and a recent card.
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/StudioModel.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::StudioModel {

inline constexpr std::string_view dropTitleEmpty = "여기에 파일을 끌어다 놓거나 클릭하세요";
inline constexpr std::string_view dropTitleMore = "여기에 파일을 더 추가하세요";
inline constexpr std::string_view dropHintEmpty = "이미지 · PDF · 문서 · 영상 · 압축 파일을 지원해요";
inline constexpr std::string_view dropHintReady = "개 파일 준비됨 · 추가 파일 드래그 또는 클릭";
inline constexpr std::string_view clearFilesLabel = "전체 비우기";
inline constexpr std::string_view removeFileLabel = "제거";
inline constexpr std::string_view allGroupsLabel = "전체 분류";
inline constexpr std::string_view allGroupsTip = "모든 작업 분류 보기";
inline constexpr std::string_view searchPlaceholder = "작업 검색";
inline constexpr int searchFieldWidth = 146;
inline constexpr int filesCardMaxHeight = 80;
inline constexpr int chipFadeWidth = 18;
inline constexpr std::string_view noMatchTitle = "맞는 작업이 없어요";
inline constexpr std::string_view noMatchSubtitle = "검색어를 비우거나 다른 분류를 눌러 전체 작업을 확인해 보세요.";

// The drop zone for a desk holding `files` files.
struct DropZone {
    std::string title;
    std::string hint;
    int height = 0;
    bool operator==(const DropZone&) const = default;
};
DropZone dropZone(std::size_t files);
// The selected-files card's header: "선택한 파일 n개".
std::string filesHeader(std::size_t files);

// The buttons of the file row at `index` of `count` rows: move up/down only with two
// or more files, disabled at the ends.
struct FileRowButtons {
    bool moves = false;
    bool upEnabled = false;
    bool downEnabled = false;
    bool operator==(const FileRowButtons&) const = default;
};
FileRowButtons fileRowButtons(std::size_t index, std::size_t count);
// The files with the entry at `index` swapped with its neighbour (up: the one before);
// unchanged when there is no such neighbour.
std::vector<std::filesystem::path> moved(std::vector<std::filesystem::path> files, std::size_t index, bool up);
// The files without the entry at `index`; unchanged when out of range.
std::vector<std::filesystem::path> removed(std::vector<std::filesystem::path> files, std::size_t index);

// A chip is selected while the search is empty and the group is its name.
bool chipSelected(std::string_view group, std::string_view search, std::string_view chip);
// A layout button is selected only when the stored value is its title exactly.
bool layoutButtonSelected(const std::optional<std::string>& stored, std::string_view title);
// The list is shown only for "목록"; every other stored value (none included) is the grid.
bool listShown(const std::optional<std::string>& stored);

inline constexpr double gridColumnMin = 158;
inline constexpr double gridColumnMax = 220;
inline constexpr double gridSpacing = 9;
// The result columns for an available width: in the list one column as wide as the
// width; in the grid as many columns of at least 158 as fit with 9 between them, each
// sharing the width, at most 220 wide; always one column at least.
struct GridColumns {
    int count = 1;
    double width = 0;
    bool operator==(const GridColumns&) const = default;
};
GridColumns gridColumns(double width, bool list);

// The queue drawer.
inline constexpr std::string_view drawerTitle = "작업 큐";
inline constexpr std::string_view drawerClear = "비우기";
inline constexpr std::string_view drawerClearTip = "완료·취소된 작업 모두 지우기";
inline constexpr std::string_view drawerClearName = "작업 큐 비우기";
inline constexpr std::string_view drawerCloseName = "작업 큐 닫기";
inline constexpr std::string_view drawerEmptyTitle = "대기 중인 작업이 없어요";
inline constexpr std::string_view drawerEmptySubtitle = "변환을 실행하면 진행률과 결과 열기 버튼이 여기에 표시돼요.";
inline constexpr std::string_view jobCancel = "취소";
inline constexpr std::string_view jobReveal = "파일 관리자에서 보기";
inline constexpr std::string_view jobRerun = "다시 실행";
inline constexpr std::string_view jobRemoveDoneTip = "목록에서 지우기";
inline constexpr std::string_view jobRemoveRunningTip = "작업 취소 후 지우기";
inline constexpr std::string_view jobRemoveName = "작업 지우기";
inline constexpr int drawerWidth = 236;

// The jobs newest first: the last of the desk's list at the top.
std::vector<const Job*> drawerOrder(const std::vector<Job>& jobs);
// "비우기" is there while at least one job is done.
bool drawerClearShown(const std::vector<Job>& jobs);

// One job card.
struct JobCard {
    std::string title;
    std::string recipeLine;
    std::string status;
    // Progress bar and "취소" while the job runs.
    bool progress = false;
    // The status line in the success colour: done with an output.
    bool success = false;
    bool reveal = false;
    bool rerun = false;
    std::string_view removeTip;
    bool operator==(const JobCard&) const = default;
};
JobCard jobCard(const Job& job);

// The recent results.
inline constexpr std::string_view recentEmptyTitle = "아직 변환한 파일이 없어요";
inline constexpr std::string_view recentEmptySubtitle = "변환 탭에서 파일을 실행하면 최근 결과가 여기에 정리돼요.";
inline constexpr std::string_view recentOpen = "열기";
inline constexpr std::string_view recentReveal = "파일 관리자";

// One recent card; `exists` is read once when the card is built.
struct RecentCard {
    std::string name;
    std::string folder;
    bool enabled = false;
    double opacity = 1;
    bool operator==(const RecentCard&) const = default;
};
RecentCard recentCard(const std::filesystem::path& output, bool exists);

} // namespace KestCore::StudioModel
