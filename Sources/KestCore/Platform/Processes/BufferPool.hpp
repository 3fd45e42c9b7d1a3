#pragma once
#include <cstddef>

// Large scratch buffers given back and taken again, so that a loop that
// draws one page after another reuses the same memory: a fresh buffer of
// that size is fresh pages the system maps and zeroes for every page (on a
// worker thread, whose heap goes back to the system as soon as it is empty).
namespace KestCore::BufferPool {

// Buffers kept for the next taker; a buffer given back past these is freed.
inline constexpr std::size_t keptBuffers = 4;
inline constexpr std::size_t keptBytes = std::size_t{512} << 20;

// At least `bytes` bytes, not cleared, aligned for any type; null when memory is short.
void* take(std::size_t bytes) noexcept;
// A buffer from take (or null) back to the pool. Any thread.
void give(void* buffer) noexcept;

} // namespace KestCore::BufferPool
