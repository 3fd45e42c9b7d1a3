#include "KestCore/Platform/Processes/BufferPool.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace KestCore::BufferPool {

namespace {

// Each buffer carries its size just before the bytes handed out.
constexpr std::size_t header = 64;

struct Pool {
    std::mutex lock;
    std::vector<unsigned char*> kept; // each pointing at its header
    std::size_t bytes = 0;
};

Pool& pool() {
    static Pool* const shared = new Pool(); // outlives every static buffer holder
    return *shared;
}

std::size_t sizeOf(const unsigned char* block) { return *reinterpret_cast<const std::size_t*>(block); }

} // namespace

void* take(std::size_t bytes) noexcept {
    Pool& p = pool();
    {
        std::lock_guard hold(p.lock);
        // The smallest kept buffer that is large enough.
        auto best = p.kept.end();
        for (auto it = p.kept.begin(); it != p.kept.end(); ++it)
            if (sizeOf(*it) >= bytes && (best == p.kept.end() || sizeOf(*it) < sizeOf(*best))) best = it;
        if (best != p.kept.end()) {
            unsigned char* block = *best;
            p.bytes -= sizeOf(block);
            p.kept.erase(best);
            return block + header;
        }
    }
    if (bytes > static_cast<std::size_t>(-1) - header) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(header + bytes));
    if (!block) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = bytes;
    return block + header;
}

void give(void* buffer) noexcept {
    if (!buffer) return;
    unsigned char* block = static_cast<unsigned char*>(buffer) - header;
    Pool& p = pool();
    std::lock_guard hold(p.lock);
    p.kept.push_back(block);
    p.bytes += sizeOf(block);
    // The smallest go first: the large ones are the costly ones to make again.
    while (!p.kept.empty() && (p.kept.size() > keptBuffers || p.bytes > keptBytes)) {
        auto smallest =
            std::min_element(p.kept.begin(), p.kept.end(),
                             [](const unsigned char* a, const unsigned char* b) { return sizeOf(a) < sizeOf(b); });
        p.bytes -= sizeOf(*smallest);
        std::free(*smallest);
        p.kept.erase(smallest);
    }
}

} // namespace KestCore::BufferPool
