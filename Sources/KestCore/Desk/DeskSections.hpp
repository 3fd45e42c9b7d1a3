/*
 * Fixes the names that identify the desk's sections and gathers them in one array in display
 * order. The names double as navigation keys, so code elsewhere should use these constants rather
 * than repeat the text.
 */
#pragma once
#include <array>
#include <string_view>

namespace KestCore::DeskSections {

// The studio's sections by name, in sidebar order; `Desk::section` holds one.
inline constexpr std::string_view convert = "변환";
inline constexpr std::string_view recent = "최근 결과";
inline constexpr std::string_view presets = "프리셋";
inline constexpr std::string_view workflows = "워크플로";
inline constexpr std::string_view watchFolder = "폴더 감시";
inline constexpr std::string_view dragMode = "드래그 모드";
inline constexpr std::string_view interface = "인터페이스";
inline constexpr std::string_view engines = "엔진";

// The size is written out, so a new section needs both the count and the list changed; a count
// left too high would add an empty name at the end.
inline constexpr std::array<std::string_view, 8> all{convert, recent,   presets,   workflows,
                                                     watchFolder, dragMode, interface, engines};

} // namespace KestCore::DeskSections
