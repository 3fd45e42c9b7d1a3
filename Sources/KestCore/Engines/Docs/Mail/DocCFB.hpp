#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// A read-only view of an OLE compound file. Lenient: past the header and the
// root entry, a broken chain, an outside sector or a loop ends what is being
// read with what was collected, and every walk is bounded.
class DocCFB {
public:
    struct Entry {
        std::string name;
        std::uint8_t type = 0; // 0 empty, 1 storage, 2 stream, 5 root
        std::int64_t left = -1, right = -1, child = -1;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    static constexpr std::size_t maxChainSectors = 1000000;
    static constexpr std::size_t maxDIFATSectors = 10000;

    // Throws DocError for a file that is not a compound file or whose header
    // or root entry is broken.
    explicit DocCFB(std::string data);

    std::string stream(const Entry& entry) const;
    // The direct children of a storage: the tree's root, then its right
    // subtree before its left one.
    std::vector<std::size_t> children(std::size_t index) const;

    const std::vector<Entry>& entries() const { return entries_; }
    std::uint32_t sectorSize() const { return sectorSize_; }
    std::size_t fatEntries() const { return fat_.size(); }

private:
    std::uint32_t u32(std::size_t offset) const;
    bool sectorInside(std::uint64_t sector) const;
    std::string chain(std::uint32_t start) const;

    std::string data_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> fat_, miniFat_;
    std::string miniStream_;
    std::uint32_t sectorSize_ = 512;
    std::uint64_t miniCutoff_ = 4096;
};

} // namespace KestCore
