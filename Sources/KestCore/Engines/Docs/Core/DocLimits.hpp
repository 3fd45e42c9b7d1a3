#pragma once
#include "KestCore/Formats/Sheets/CellBudget.hpp"

namespace KestCore {

// The document code's names for the house cell budget.
inline constexpr std::int64_t docCellBudget = tableCellBudget;
inline constexpr const char* docTableTooLargeText = tableTooLargeText;
inline constexpr std::int64_t docCopiedTextBudget = tableCopiedTextBudget;

} // namespace KestCore
