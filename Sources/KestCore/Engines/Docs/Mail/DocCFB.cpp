/*
 * Parses an OLE compound file held in memory and hands out its directory entries and the bytes of
 * their streams. The constructor works in a fixed order: header fields, the FAT, the directory,
 * the mini stream and the mini FAT, since the last three are themselves read by following FAT
 * chains. After that the tables stay as they are, and streams and child lists are walked on
 * request. Sector and entry numbers come straight from the file, so the walks check them against
 * the table sizes and remember where they have been.
 */
#include "KestCore/Engines/Docs/Mail/DocCFB.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/DocumentSniffer.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <unordered_set>

namespace KestCore {

namespace {

// Values above this are markers, not sector numbers, so a link that holds one ends the walk that
// reads it.
constexpr std::uint32_t lastRegular = 0xFFFFFFF9;
bool regular(std::uint32_t sector) { return sector <= lastRegular; }

// Does no bounds check: the caller must make sure that offset + 4 fits in bytes. The highest byte
// is taken first, so 01 02 00 00 gives 0x201.
std::uint32_t littleU32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes[offset + k]);
    return value;
}

std::int64_t sibling(std::uint32_t value) { return regular(value) ? static_cast<std::int64_t>(value) : -1; }

DocError notCompound() { return DocError("Outlook 메시지(OLE) 형식이 아니에요."); }
DocError broken() { return DocError("손상된 메시지 파일이에요."); }

// UTF-16LE with a lone surrogate read as U+FFFD.
std::string utf16Name(std::string_view bytes) {
    std::vector<std::uint32_t> units;
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
        units.push_back(static_cast<unsigned char>(bytes[k]) | (static_cast<unsigned char>(bytes[k + 1]) << 8));
    std::string out;
    for (std::size_t k = 0; k < units.size(); ++k) {
        const std::uint32_t unit = units[k];
        if (unit >= 0xD800 && unit < 0xDC00 && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
            units[k + 1] < 0xE000) {
            // A high and a low surrogate make one code point: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. The extra step of k then skips the low half.
            Unicode::appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[k + 1] - 0xDC00));
            ++k;
        } else {
            Unicode::appendUTF8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
    }
    return out;
}

} // namespace

DocCFB::DocCFB(std::string data) : data_(std::move(data)) {
    if (data_.size() < 512 || DocumentSniffer::sniff(data_) != DocumentSniffer::Container::compoundFile)
        throw notCompound();
    const auto shift = static_cast<unsigned char>(data_[30]) | (static_cast<unsigned char>(data_[31]) << 8);
    // A shift of 9 means 512-byte sectors and 12 means 4096-byte ones. Refusing others here keeps
    // the shift below within 32 bits and the divisions by sectorSize_ away from zero.
    if (shift != 9 && shift != 12) throw broken();
    sectorSize_ = 1u << shift;
    miniCutoff_ = u32(56);

    // The FAT never needs more entries than the file has sectors; a DIFAT
    // that lists itself or repeats a FAT sector must not grow it past that.
    const std::uint64_t fileSectors = data_.size() / sectorSize_;
    const std::size_t perSector = sectorSize_ / 4;
    std::vector<std::uint32_t> fatSectors;
    std::vector<bool> listed(fileSectors, false);
    // A sector outside the file would add nothing to the FAT anyway.
    const auto keep = [&](std::uint32_t sector) {
        if (!regular(sector) || !sectorInside(sector) || listed[sector]) return;
        listed[sector] = true;
        fatSectors.push_back(sector);
    };
    // The header holds the first 109 FAT sector numbers, (512 - 76) / 4. They must go in before
    // those from the DIFAT, because fat_ is filled in this order and then indexed by sector
    // number.
    for (std::size_t offset = 76; offset < 512; offset += 4) keep(u32(offset));
    std::unordered_set<std::uint32_t> seenDIFAT;
    std::uint32_t next = u32(68);
    for (std::size_t read = 0; regular(next) && read < maxDIFATSectors && seenDIFAT.insert(next).second; ++read) {
        if (!sectorInside(next)) break;
        const std::size_t base = (static_cast<std::size_t>(next) + 1) * sectorSize_;
        // The last slot is the link to the next DIFAT sector, so a 512-byte sector gives 127 FAT
        // sector numbers and one link.
        for (std::size_t k = 0; k + 1 < perSector; ++k) keep(littleU32(data_, base + 4 * k));
        if (fatSectors.size() * perSector >= fileSectors) break;
        next = littleU32(data_, base + 4 * (perSector - 1));
    }
    for (const std::uint32_t sector : fatSectors) {
        if (fat_.size() >= fileSectors) break;
        const std::size_t base = (static_cast<std::size_t>(sector) + 1) * sectorSize_;
        for (std::size_t k = 0; k < perSector; ++k) fat_.push_back(littleU32(data_, base + 4 * k));
    }

    const std::string directory = chain(u32(48));
    for (std::size_t at = 0; at + 128 <= directory.size(); at += 128) {
        const std::string_view record(directory.data() + at, 128);
        Entry entry;
        const std::size_t length =
            static_cast<unsigned char>(record[64]) | (static_cast<unsigned char>(record[65]) << 8);
        if (length > 2) {
            // The stored length counts bytes including a two-byte terminator: 22 leaves 20 bytes,
            // or 10 units. The cap of 64 keeps the name inside its field, and an odd remainder is
            // rounded up to a whole unit.
            std::size_t n = std::min<std::size_t>(length, 64) - 2;
            if (n % 2) ++n;
            entry.name = utf16Name(record.substr(0, n));
        }
        entry.type = static_cast<std::uint8_t>(record[66]);
        entry.left = sibling(littleU32(record, 68));
        entry.right = sibling(littleU32(record, 72));
        entry.child = sibling(littleU32(record, 76));
        entry.start = littleU32(record, 116);
        entry.size = littleU32(record, 120);
        // With 512-byte sectors the upper half of the size is ignored, whatever it holds.
        if (sectorSize_ != 512) entry.size |= static_cast<std::uint64_t>(littleU32(record, 124)) << 32;
        entries_.push_back(std::move(entry));
    }
    if (entries_.empty() || entries_[0].type != 5) throw broken();

    miniStream_ = chain(entries_[0].start);
    // The root entry's size trims the padding of the last sector. Taking the smallest of the three
    // means that resize can only shorten, so a huge declared size allocates nothing.
    miniStream_.resize(std::min<std::uint64_t>({miniStream_.size(), data_.size(), entries_[0].size}));
    const std::string miniTable = chain(u32(60));
    miniFat_.reserve(miniTable.size() / 4);
    for (std::size_t at = 0; at + 4 <= miniTable.size(); at += 4) miniFat_.push_back(littleU32(miniTable, at));
}

std::uint32_t DocCFB::u32(std::size_t offset) const { return littleU32(data_, offset); }

// Sector n starts at (n + 1) * sectorSize_, because the header takes the first slot, and so ends
// at (n + 2) * sectorSize_. The 64-bit parameter keeps the sum from wrapping.
bool DocCFB::sectorInside(std::uint64_t sector) const { return (sector + 2) * sectorSize_ <= data_.size(); }

std::string DocCFB::chain(std::uint32_t start) const {
    std::string out;
    if (!regular(start)) return out;
    std::vector<bool> visited(data_.size() / sectorSize_, false);
    std::size_t count = 0;
    for (std::uint32_t n = start;;) {
        // A start sector that the FAT does not cover is still read, as a chain of one sector; a
        // later link to such a sector ends the chain instead.
        if (n >= fat_.size() && !out.empty()) break;
        // Inside the file means below the size of the visited table.
        if (!sectorInside(n) || visited[n] || count >= maxChainSectors) break;
        visited[n] = true;
        ++count;
        out.append(data_, (static_cast<std::size_t>(n) + 1) * sectorSize_, sectorSize_);
        if (n >= fat_.size()) break;
        n = fat_[n];
        if (!regular(n)) break;
    }
    return out;
}

std::string DocCFB::stream(const Entry& entry) const {
    // The size alone decides where a stream lives: from the cutoff up it is a chain of full
    // sectors, below it a chain of 64-byte pieces of miniStream_. In both cases the result may be
    // shorter than entry.size when the chain breaks off early.
    if (entry.size >= miniCutoff_) {
        std::string out = chain(entry.start);
        if (out.size() > entry.size) out.resize(entry.size);
        return out;
    }
    std::string out;
    if (!regular(entry.start)) return out;
    // The extra slot is for n == miniFat_.size(), which the loop lets through: that piece is read,
    // but has no link to follow.
    std::vector<bool> visited(miniFat_.size() + 1, false);
    for (std::uint32_t n = entry.start;;) {
        if (n > miniFat_.size() || visited[n] || out.size() >= entry.size) break;
        visited[n] = true;
        if ((static_cast<std::uint64_t>(n) + 1) * 64 > miniStream_.size()) break;
        out.append(miniStream_, static_cast<std::size_t>(n) * 64, 64);
        if (n >= miniFat_.size()) break;
        n = miniFat_[n];
        if (!regular(n)) break;
    }
    if (out.size() > entry.size) out.resize(entry.size);
    return out;
}

std::vector<std::size_t> DocCFB::children(std::size_t index) const {
    std::vector<std::size_t> out;
    std::vector<bool> visited(entries_.size(), false);
    // An explicit stack keeps a deep sibling tree from using up the call stack. An index outside
    // entries_ makes at() throw std::out_of_range, while bad links inside the tree are just
    // skipped.
    std::vector<std::int64_t> stack{entries_.at(index).child};
    while (!stack.empty()) {
        const std::int64_t at = stack.back();
        stack.pop_back();
        if (at < 0 || static_cast<std::size_t>(at) >= entries_.size() || visited[at]) continue;
        visited[at] = true;
        out.push_back(static_cast<std::size_t>(at));
        stack.push_back(entries_[at].left);
        stack.push_back(entries_[at].right);
    }
    return out;
}

} // namespace KestCore
