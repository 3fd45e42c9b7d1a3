#pragma once
#include <cstdint>

namespace KestCore {

// The most table cells any reader, writer or converter makes for one input:
// padding and repetition can ask for far more cells than the input holds,
// so callers count against this before they allocate.
inline constexpr std::int64_t tableCellBudget = 50'000'000;
inline constexpr const char* tableTooLargeText = "표가 너무 커요.";
// Text that repeat counts and shared strings copy into further cells, per
// input: a few bytes of markup may not turn one long cell into gigabytes.
inline constexpr std::int64_t tableCopiedTextBudget = 256LL << 20;

} // namespace KestCore
