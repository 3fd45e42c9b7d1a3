#pragma once
// The watch-folder section's rules without a display: which actions may run
// on a watch, and what the user hears when a watch could not begin.
#include "KestCore/Recipes/Recipe.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {
class Desk;
class FolderWatcher;
} // namespace KestCore

namespace KestCore::StudioWatchModel {

inline constexpr std::string_view title = "선택한 작업으로 자동 실행";
inline constexpr std::string_view explanation =
    "새 파일 복사가 끝나면 아래 작업을 바로 실행하고, 결과는 감시 폴더 안의 Kestrand Results에 저장해요.";
inline constexpr std::string_view chooseButton = "감시할 폴더 선택…";
inline constexpr std::string_view stopButton = "감시 중지";

// Only an action that runs file by file and can run now: never a grouped one,
// never the interactive crop tool.
bool canWatch(const Recipe& recipe, bool available);

// Starts the watch over the desk's current action. When it stayed idle, the
// failure for the status line (the folder row that carries it is hidden then).
std::optional<std::string> start(FolderWatcher& watcher, const std::filesystem::path& folder, Desk& desk);

} // namespace KestCore::StudioWatchModel
