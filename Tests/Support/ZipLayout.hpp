/*
 * Parses a whole archive held in a string into entries, accepting only one strict layout. The end
 * record, the last 22 bytes, is read first and locates the directory; its entries are then walked
 * in order, each checked against its local header and against the position where the previous
 * record ended. The first mismatch stops the walk and leaves its message in the result. Payloads
 * are the stored bytes, not decompressed.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace KestTest {

struct ZipEntry {
    std::string name, payload;
    std::uint16_t madeBy = 0, needed = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0, csize = 0, usize = 0, external = 0, offset = 0;
};

struct ZipLayout {
    std::vector<ZipEntry> entries;
    std::string error; // empty when the archive has the strict layout
};

// Little-endian: the bytes 50 4B 05 06 give 0x06054B50. There is no bounds check here, so the
// caller must first make sure that at + width lies inside b; width is at most 4.
inline std::uint32_t zipLE(const std::string& b, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(b[at + i]);
    return value;
}

// Reads an archive that must be exactly local records back to back from
// offset 0, the directory, then the end record, with every directory entry
// agreeing with its local header.
inline ZipLayout readZipLayout(const std::string& b) {
    ZipLayout layout;
    // The returned copy still holds the entries read before the failure, so look at the error
    // first.
    auto fail = [&](const std::string& why) {
        layout.error = why;
        return layout;
    };
    if (b.size() < 22) return fail("shorter than an end record");
    const std::size_t end = b.size() - 22;
    if (zipLE(b, end, 4) != 0x06054B50) return fail("no end record at the end");
    const std::uint32_t count = zipLE(b, end + 10, 2), dirSize = zipLE(b, end + 12, 4),
                        dirOffset = zipLE(b, end + 16, 4);
    if (zipLE(b, end + 4, 4) != 0 || zipLE(b, end + 8, 2) != count || zipLE(b, end + 20, 2) != 0)
        return fail("end record fields");
    // Added in 64 bits, since two large 32-bit values could wrap round and match by chance. From
    // here on dirOffset <= end holds, which the later bounds checks build on.
    if (std::uint64_t{dirOffset} + dirSize != end) return fail("directory does not end at the end record");
    std::size_t at = dirOffset, nextLocal = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 46 > end || zipLE(b, at, 4) != 0x02014B50) return fail("directory entry signature");
        ZipEntry e;
        e.madeBy = zipLE(b, at + 4, 2);
        e.needed = zipLE(b, at + 6, 2);
        e.flags = zipLE(b, at + 8, 2);
        e.method = zipLE(b, at + 10, 2);
        e.time = zipLE(b, at + 12, 2);
        e.date = zipLE(b, at + 14, 2);
        e.crc = zipLE(b, at + 16, 4);
        e.csize = zipLE(b, at + 20, 4);
        e.usize = zipLE(b, at + 24, 4);
        const std::uint32_t nameLength = zipLE(b, at + 28, 2);
        // Each 4-byte read covers two neighbouring 16-bit fields, so one comparison requires both
        // to be zero.
        if (zipLE(b, at + 30, 4) != 0 || zipLE(b, at + 34, 4) != 0) return fail("extra, comment, disk or internal");
        e.external = zipLE(b, at + 38, 4);
        e.offset = zipLE(b, at + 42, 4);
        if (at + 46 + nameLength > end) return fail("directory name past the end");
        e.name = b.substr(at + 46, nameLength);
        at += 46 + nameLength;

        const std::size_t l = e.offset;
        // Rules out gaps, overlaps and reordering. A first entry named "a" with 5 payload bytes
        // ends at 30 + 1 + 5 = 36, so the second must start at 36.
        if (l != nextLocal) return fail("local header not right after the one before: " + e.name);
        if (l + 30 > dirOffset || zipLE(b, l, 4) != 0x04034B50) return fail("local header signature: " + e.name);
        const bool same =
            zipLE(b, l + 4, 2) == e.needed && zipLE(b, l + 6, 2) == e.flags && zipLE(b, l + 8, 2) == e.method &&
            zipLE(b, l + 10, 2) == e.time && zipLE(b, l + 12, 2) == e.date && zipLE(b, l + 14, 4) == e.crc &&
            zipLE(b, l + 18, 4) == e.csize && zipLE(b, l + 22, 4) == e.usize && zipLE(b, l + 26, 2) == nameLength &&
            zipLE(b, l + 28, 2) == 0 && b.compare(l + 30, nameLength, e.name) == 0;
        if (!same) return fail("local header differs from its directory entry: " + e.name);
        if (l + 30 + nameLength + e.csize > dirOffset) return fail("payload past the directory: " + e.name);
        e.payload = b.substr(l + 30 + nameLength, e.csize);
        nextLocal = l + 30 + nameLength + e.csize;
        layout.entries.push_back(std::move(e));
    }
    // Both walks must end exactly where the next part starts. An archive of just an end record
    // passes, with all positions 0 and no entries.
    if (at != end) return fail("directory size does not match its entries");
    if (nextLocal != dirOffset) return fail("bytes between the last entry and the directory");
    return layout;
}

} // namespace KestTest
