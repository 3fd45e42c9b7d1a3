#pragma once
#include <cstdint>

namespace KestCore {

// The most table cells any document reader or writer makes for one input:
// padding and repetition can ask for far more cells than the input holds.
inline constexpr std::int64_t docCellBudget = 50'000'000;
inline constexpr const char* docTableTooLargeText = "표가 너무 커요.";

} // namespace KestCore
