/*
 * Builds the bytes of a compound file in memory from a tree of named nodes. The tree is first
 * flattened into directory entries, whose indices serve as the links between them. Stream data is
 * then split into small streams, packed into one mini stream, and large ones with sectors of their
 * own. Sector numbers are handed out before anything is written, so the parts must be appended in
 * the same order in which they were placed. Text helpers turn UTF-8 into the UTF-16 used for names
 * and properties.
 */
#include "Support/CompoundFile.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace KestTest {

namespace {

constexpr std::uint32_t endOfChain = 0xFFFFFFFE, freeSector = 0xFFFFFFFF, fatSector = 0xFFFFFFFD, noStream = 0xFFFFFFFF;

void append32(std::string& out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

// One directory entry in the making; its index in the flat list is the number that left, right and
// child refer to. For a stream under 4096 bytes, start counts 64-byte mini sectors; for larger
// streams and the root it counts whole sectors.
struct Flat {
    const CompoundNode* node = nullptr;
    std::uint32_t left = noStream, right = noStream, child = noStream;
    std::uint32_t start = endOfChain;
    std::uint64_t size = 0;
};

// Decodes UTF-8 by lead byte: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9. A sequence cut off by
// the end of the text yields the bits read so far, without reading past it.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    for (std::size_t k = 0; k < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        std::uint32_t code = c;
        int extra = 0;
        if (c >= 0xF0) code = c & 0x07, extra = 3;
        else if (c >= 0xE0) code = c & 0x0F, extra = 2;
        else if (c >= 0xC0) code = c & 0x1F, extra = 1;
        for (int i = 1; i <= extra && k + i < text.size(); ++i) code = (code << 6) | (text[k + i] & 0x3F);
        k += 1 + extra;
        if (code >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed: 0x1F600 becomes 0xF600, stored as D83D
            // DE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

// The order the format's name lookups expect: shorter first, then by upper case.
bool before(const CompoundNode* a, const CompoundNode* b) {
    if (a->name.size() != b->name.size()) return a->name.size() < b->name.size();
    std::string x = a->name, y = b->name;
    std::transform(x.begin(), x.end(), x.begin(), ::toupper);
    std::transform(y.begin(), y.end(), y.begin(), ::toupper);
    return x < y;
}

} // namespace

std::string unicodeProperty(const std::string& text) {
    std::string out;
    for (const char16_t unit : utf16(text)) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

// Overwrites four bytes in place, low byte first; the string must already reach offset + 4.
std::uint32_t put32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
    return value;
}

std::string writeCompoundFile(const std::vector<CompoundNode>& rootChildren, unsigned sectorShift) {
    const std::size_t sectorSize = std::size_t{1} << sectorShift;
    CompoundNode root{"Root Entry", true, {}, rootChildren};
    std::vector<Flat> flat;
    // Entries in depth-first order; each storage's children become a tree.
    std::function<std::uint32_t(const CompoundNode&)> add = [&](const CompoundNode& node) {
        // The entry is pushed before its children, so the root gets index 0. Later pushes may move
        // the vector, hence an index and not a reference is kept.
        const auto index = static_cast<std::uint32_t>(flat.size());
        flat.push_back({&node});
        std::vector<const CompoundNode*> sorted;
        for (const auto& child : node.children) sorted.push_back(&child);
        std::sort(sorted.begin(), sorted.end(), before);
        std::vector<std::uint32_t> ids;
        for (const CompoundNode* child : sorted) ids.push_back(add(*child));
        // The middle of the sorted range becomes the subtree's root: of three children, the second
        // is the parent of the first and third. An empty range gives noStream, which also marks a
        // storage without children.
        std::function<std::uint32_t(std::size_t, std::size_t)> tree = [&](std::size_t from, std::size_t to) {
            if (from >= to) return noStream;
            const std::size_t middle = (from + to) / 2;
            flat[ids[middle]].left = tree(from, middle);
            flat[ids[middle]].right = tree(middle + 1, to);
            return ids[middle];
        };
        flat[index].child = tree(0, ids.size());
        return index;
    };
    add(root);

    std::string mini, miniFat;
    std::vector<std::pair<std::size_t, const std::string*>> large;
    // Starts past the root, whose start and size are set once the mini stream has its place.
    for (std::size_t i = 1; i < flat.size(); ++i) {
        if (flat[i].node->storage) continue;
        const std::string& data = flat[i].node->data;
        flat[i].size = data.size();
        if (data.empty()) continue;
        if (data.size() < 4096) {
            // The mini stream is kept at a multiple of 64 bytes, so this division is exact. A
            // 100-byte stream takes two mini sectors, the first linking to the second.
            const auto first = static_cast<std::uint32_t>(mini.size() / 64);
            const std::size_t count = (data.size() + 63) / 64;
            for (std::size_t k = 0; k < count; ++k)
                append32(miniFat, k + 1 < count ? first + static_cast<std::uint32_t>(k) + 1 : endOfChain);
            mini += data;
            // The outer remainder adds nothing when the data already fills its last mini sector.
            mini.resize(mini.size() + (64 - mini.size() % 64) % 64, '\0');
            flat[i].start = first;
        } else {
            large.emplace_back(i, &data);
        }
    }
    const auto sectorsFor = [&](std::size_t bytes) { return (bytes + sectorSize - 1) / sectorSize; };
    const std::size_t directorySectors = sectorsFor(flat.size() * 128);
    const std::size_t miniFatSectors = sectorsFor(miniFat.size());
    const std::size_t miniSectors = sectorsFor(mini.size());
    std::size_t dataSectors = directorySectors + miniFatSectors + miniSectors;
    for (const auto& item : large) dataSectors += sectorsFor(item.second->size());
    // The FAT also has to cover its own sectors. With 512-byte sectors one holds 128 entries: 127
    // data sectors fit with one, 128 need two.
    std::size_t fatSectors = 1;
    while (fatSectors * (sectorSize / 4) < fatSectors + dataSectors) ++fatSectors;
    if (fatSectors > 109) throw std::runtime_error("fixture too large for a header-only DIFAT");

    std::vector<std::uint32_t> fat(fatSectors * (sectorSize / 4), freeSector);
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < fatSectors; ++k) fat[next++] = fatSector;
    // Chains the next free sectors: three from sector 5 give 5 to 6, 6 to 7 and 7 to the end mark.
    // A count of zero takes no sector and returns the end mark.
    const auto place = [&](std::size_t count) {
        const std::uint32_t first = count ? next : endOfChain;
        for (std::size_t k = 0; k < count; ++k, ++next) fat[next] = k + 1 < count ? next + 1 : endOfChain;
        return first;
    };
    const std::uint32_t directoryStart = place(directorySectors);
    const std::uint32_t miniFatStart = place(miniFatSectors);
    // The root entry carries the mini stream's location and length.
    flat[0].start = place(miniSectors);
    flat[0].size = mini.size();
    for (const auto& [index, data] : large) flat[index].start = place(sectorsFor(data->size()));

    // The header fills a whole sector, so sector n begins at (n + 1) * sectorSize.
    std::string out(sectorSize, '\0');
    static constexpr unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(out.data(), signature, 8);
    out[24] = 0x3E;
    out[26] = sectorShift == 12 ? 4 : 3;
    out[28] = static_cast<char>(0xFE);
    out[29] = static_cast<char>(0xFF);
    out[30] = static_cast<char>(sectorShift);
    // Mini sectors of 2^6 = 64 bytes, the unit used for packing above.
    out[32] = 6;
    if (sectorShift == 12) put32(out, 40, static_cast<std::uint32_t>(directorySectors));
    put32(out, 44, static_cast<std::uint32_t>(fatSectors));
    put32(out, 48, directoryStart);
    put32(out, 56, 4096);
    put32(out, 60, miniFatStart);
    put32(out, 64, static_cast<std::uint32_t>(miniFatSectors));
    put32(out, 68, endOfChain);
    // FAT sectors were placed first, so their numbers are simply 0, 1, 2 and so on.
    for (std::size_t k = 0; k < 109; ++k)
        put32(out, 76 + 4 * k, k < fatSectors ? static_cast<std::uint32_t>(k) : freeSector);

    const auto padded = [&](std::string bytes) {
        bytes.resize(sectorsFor(bytes.size()) * sectorSize, '\0');
        return bytes;
    };
    std::string table;
    for (const std::uint32_t value : fat) append32(table, value);
    out += table;
    std::string directory;
    for (const Flat& entry : flat) {
        std::string record(128, '\0');
        const std::u16string name = utf16(entry.node->name);
        // At most 31 units are copied, leaving a zero terminator in the 64-byte name field; the
        // length below counts it, so "Root Entry" gives 22.
        for (std::size_t k = 0; k < name.size() && k < 31; ++k) {
            record[2 * k] = static_cast<char>(name[k] & 0xFF);
            record[2 * k + 1] = static_cast<char>(name[k] >> 8);
        }
        record[64] = static_cast<char>((std::min<std::size_t>(name.size(), 31) + 1) * 2);
        record[66] = entry.node == &root ? 5 : entry.node->storage ? 1 : 2;
        record[67] = 1;
        put32(record, 68, entry.left);
        put32(record, 72, entry.right);
        put32(record, 76, entry.child);
        put32(record, 116, entry.start);
        put32(record, 120, static_cast<std::uint32_t>(entry.size));
        put32(record, 124, static_cast<std::uint32_t>(entry.size >> 32));
        directory += record;
    }
    // Fills the last directory sector with empty entries whose links are noStream, since a zero
    // link would point at the root.
    while (directory.size() % sectorSize) {
        std::string unused(128, '\0');
        put32(unused, 68, noStream);
        put32(unused, 72, noStream);
        put32(unused, 76, noStream);
        directory += unused;
    }
    out += directory;
    if (!miniFat.empty()) {
        while (miniFat.size() % sectorSize) append32(miniFat, freeSector);
        out += miniFat;
    }
    if (!mini.empty()) out += padded(mini);
    for (const auto& item : large) out += padded(*item.second);
    return out;
}

} // namespace KestTest
