/*
 * Reads and edits the orientation and the thumbnail link right in the bytes of an EXIF block. One
 * walker finds the orientation entries of the first directory: the reader stops at the first, the
 * writer goes on through the rest. Edits overwrite bytes in place, so the block keeps its size and
 * its offsets stay valid. A cut structure ends the work quietly, without an error.
 */
#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"

#include <functional>

namespace KestCore::Exif {

namespace {

// Calls found(value offset, little-endian) for each SHORT orientation entry
// of the first directory, until it returns false.
void eachOrientation(std::string_view exif, const std::function<bool(std::size_t, bool)>& found) {
    // Offsets inside the block count from the TIFF header, which starts after the six-byte prefix
    // when there is one.
    const std::size_t base = exif.rfind(std::string_view("Exif\0\0", 6), 0) == 0 ? 6 : 0;
    if (exif.size() < base + 8) return;
    const bool little = exif[base] == 'I';
    auto u8 = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(exif[at])); };
    auto read16 = [&](std::size_t at) { return little ? u8(at) | u8(at + 1) << 8 : u8(at) << 8 | u8(at + 1); };
    auto read32 = [&](std::size_t at) {
        return little ? read16(at) | read16(at + 2) << 16 : read16(at) << 16 | read16(at + 2);
    };
    const std::size_t directory = base + read32(base + 4);
    // The first test catches a sum that wrapped around where size_t has 32 bits.
    if (directory < base || directory + 2 > exif.size()) return;
    const std::uint32_t entries = read16(directory);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes long, after a two-byte count. With the prefix and an offset of 8,
        // the directory is at 14, the first entry at 16 and its value at 24.
        const std::size_t entry = directory + 2 + 12 * std::size_t(i);
        if (entry + 12 > exif.size()) return;
        if (read16(entry) == 0x0112 && read16(entry + 2) == 3 && !found(entry + 8, little)) return;
    }
}

// The first directory's offset and byte order; nothing for a cut structure.
struct FirstDirectory {
    std::size_t at = 0;
    bool little = false;
};

// Does no bounds check; the caller must have made sure that at + 1 lies inside the block.
std::uint32_t read16(std::string_view exif, std::size_t at, bool little) {
    const auto u8 = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(exif[i])); };
    return little ? u8(at) | u8(at + 1) << 8 : u8(at) << 8 | u8(at + 1);
}

} // namespace

void dropThumbnail(std::string& exif) {
    const std::size_t base = exif.rfind(std::string_view("Exif\0\0", 6), 0) == 0 ? 6 : 0;
    if (exif.size() < base + 8) return;
    const bool little = exif[base] == 'I';
    const std::uint32_t offset = little ? read16(exif, base + 4, true) | read16(exif, base + 6, true) << 16
                                        : read16(exif, base + 4, false) << 16 | read16(exif, base + 6, false);
    const std::size_t directory = base + offset;
    if (directory < base || directory + 2 > exif.size()) return;
    // The link to the next directory follows the last entry: a directory at 14 with two entries
    // has it at 14 + 2 + 24 = 40.
    const std::size_t next = directory + 2 + 12 * std::size_t(read16(exif, directory, little));
    if (next + 4 > exif.size()) return;
    // The pointer is zeroed; the bytes it led to are left for no one to read.
    for (std::size_t i = 0; i < 4; ++i) exif[next + i] = '\0';
}

int orientation(std::string_view exif) {
    int value = 1;
    eachOrientation(exif, [&](std::size_t at, bool little) {
        const auto lo = static_cast<unsigned char>(exif[little ? at : at + 1]);
        const auto hi = static_cast<unsigned char>(exif[little ? at + 1 : at]);
        const int v = hi << 8 | lo;
        // A value outside 1 to 8 leaves the default of 1 in place, and later entries are not
        // tried.
        if (v >= 1 && v <= 8) value = v;
        return false;
    });
    return value;
}

void setUpright(std::string& exif) {
    eachOrientation(exif, [&](std::size_t at, bool little) {
        // The number 1 as a two-byte value is 01 00 in little-endian order and 00 01 in big-endian
        // order.
        exif[at] = little ? '\1' : '\0';
        exif[at + 1] = little ? '\0' : '\1';
        return true;
    });
}

} // namespace KestCore::Exif
