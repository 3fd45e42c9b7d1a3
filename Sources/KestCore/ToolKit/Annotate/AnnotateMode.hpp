#pragma once
#include "KestCore/ToolKit/Annotate/AnnotateItem.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

// The annotate tool's current tool. The order is that of the toolbar.
enum class AnnotateMode { select, pen, arrow, box, highlight, text, marker };

inline constexpr std::array<AnnotateMode, 7> annotateModes{
    AnnotateMode::select,    AnnotateMode::pen,  AnnotateMode::arrow, AnnotateMode::box,
    AnnotateMode::highlight, AnnotateMode::text, AnnotateMode::marker};

std::string_view annotateModeRaw(AnnotateMode mode);
std::optional<AnnotateMode> annotateModeFromRaw(std::string_view raw);
std::string_view annotateModeKey(AnnotateMode mode); // "V", "P"…
// The letter the same key types on the two-set Hangul layout ("ㅍ" for V).
std::string_view annotateModeHangulKey(AnnotateMode mode);
std::string annotateModeTitle(AnnotateMode mode); // from the text tables
std::string_view annotateModeSymbol(AnnotateMode mode);
// The shape a drawing mode makes (equal raw values); none for select.
std::optional<AnnotateShape> annotateModeShape(AnnotateMode mode);

} // namespace KestCore
