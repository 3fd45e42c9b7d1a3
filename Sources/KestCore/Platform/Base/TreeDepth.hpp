#pragma once

namespace KestCore {

// Deepest nesting any reader or folder walk goes into: deeper input fails or
// is left out instead of exhausting the stack.
inline constexpr int maxTreeDepth = 512;

} // namespace KestCore
