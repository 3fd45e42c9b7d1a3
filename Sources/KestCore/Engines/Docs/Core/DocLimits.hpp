#pragma once
#include "KestCore/Platform/CellBudget.hpp"

namespace KestCore {

// The document code's names for the house cell budget.
inline constexpr std::int64_t docCellBudget = tableCellBudget;
inline constexpr const char* docTableTooLargeText = tableTooLargeText;
// Text that repeat counts copy into further cells, per input: a few bytes of
// markup may not turn one long cell into gigabytes.
inline constexpr std::int64_t docCopiedTextBudget = 256LL << 20;

} // namespace KestCore
