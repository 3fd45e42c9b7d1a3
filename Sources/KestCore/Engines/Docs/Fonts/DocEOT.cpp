/*
 * Wraps an sfnt font in an Embedded OpenType header and takes such a wrapper off again. Writing
 * fills a fixed 82-byte little-endian part from the big-endian OS/2 and head tables, then adds
 * four length-prefixed names and the unchanged font bytes. Reading does not parse the names: it
 * relies on the font data being last and counts back from the end.
 */
#include "KestCore/Engines/Docs/Fonts/DocEOT.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/ByteOrder.hpp"
#include "KestCore/Platform/Text/Charset.hpp"

namespace KestCore::DocSFNT {

namespace {

constexpr std::uint32_t eotVersion = 0x00020001;
constexpr std::uint32_t microTypeFlag = 0x00000004;
constexpr std::uint32_t xorFlag = 0x10000000;

void le16(std::uint32_t value, std::string& out) { ByteOrder::appendLE16(out, value); }
void le32(std::uint32_t value, std::string& out) { ByteOrder::appendLE32(out, value); }

// Gives 0 when fewer than four bytes remain. Goes from the last byte to the first, so 01 00 02 00
// becomes 0x00020001.
std::uint32_t le32(std::string_view bytes, std::size_t pos) {
    if (pos > bytes.size() || bytes.size() - pos < 4) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[pos + i]);
    return value;
}

// A field of the table read big-endian, or the default when the table is
// missing or too short for it.
std::uint32_t field32(const Table* table, std::size_t pos, std::uint32_t fallback = 0) {
    return table && table->data.size() >= pos + 4 ? be32(table->data, pos) : fallback;
}
std::uint32_t field16(const Table* table, std::size_t pos, std::uint32_t fallback) {
    return table && table->data.size() >= pos + 2 ? be16(table->data, pos) : fallback;
}

} // namespace

std::string eot(const Font& font, std::string_view sfnt) {
    const Table* os2 = find(font, "OS/2");
    const Table* head = find(font, "head");
    std::string out;
    // Placeholder for the total size, which is known only once the names and font are appended.
    le32(0, out);
    le32(static_cast<std::uint32_t>(sfnt.size()), out);
    le32(eotVersion, out);
    le32(0, out);
    // The ten PANOSE bytes.
    if (os2 && os2->data.size() >= 42) out.append(os2->data, 32, 10);
    else out.append(10, '\0');
    out.push_back(1); // charset: the default
    // Bit 0 of the big-endian fsSelection at offset 62, hence its low byte at 63.
    const bool italic = os2 && os2->data.size() >= 64 && (static_cast<unsigned char>(os2->data[63]) & 1) != 0;
    out.push_back(italic ? 1 : 0);
    // A missing weight becomes 400, the regular weight.
    le32(field16(os2, 4, 400), out);
    le16(field16(os2, 8, 0), out);
    // The magic number lands at offset 34 as 4C 50, the two bytes uneot() tests.
    le16(0x504C, out);
    const bool ranges = os2 && os2->data.size() >= 58;
    // The four Unicode range fields are taken together or all written as zero.
    for (std::size_t pos : {42, 46, 50, 54}) le32(ranges ? be32(os2->data, pos) : 0, out);
    const bool codePages = os2 && os2->data.size() >= 86;
    for (std::size_t pos : {78, 82}) le32(codePages ? be32(os2->data, pos) : 0, out);
    // The checksum adjustment of the font, copied from head.
    le32(field32(head, 8), out);
    out.append(16, '\0'); // reserved
    le16(0, out);         // padding before the first name
    // Family, style, version and full name, in the order the format fixes. The length counts
    // bytes, not characters: "Kest" gives 8. A name that can't be encoded is written with length
    // 0.
    for (int id : {1, 2, 5, 4}) {
        const std::string units = Charset::encode(name(font, id), "UTF-16LE").value_or("");
        le16(static_cast<std::uint32_t>(units.size()), out);
        out += units;
        le16(0, out);
    }
    le16(0, out); // no root string
    out += sfnt;
    std::string size;
    le32(static_cast<std::uint32_t>(out.size()), size);
    out.replace(0, 4, size);
    return out;
}

std::string uneot(std::string_view file) {
    if (file.size() <= 82 || static_cast<unsigned char>(file[34]) != 0x4C ||
        static_cast<unsigned char>(file[35]) != 0x50)
        throw DocError("EOT 글꼴이 아니에요.");
    const std::uint64_t total = le32(file, 0);
    const std::uint64_t dataSize = le32(file, 4);
    const std::uint32_t flags = le32(file, 12);
    // A stated total may exceed the real size by up to four bytes.
    if (dataSize == 0 || dataSize > file.size() || total > file.size() + 4) throw DocError("EOT 글꼴이 손상됐어요.");
    if ((flags & microTypeFlag) != 0) throw DocError("MicroType 압축 EOT는 지원하지 않아요.");
    // Bytes after the stated total are ignored. With a file of 1000 bytes, a total of 1003 and 800
    // bytes of data, the end is 1000 and the font starts at 200.
    const std::uint64_t end = std::min<std::uint64_t>(file.size(), total);
    // Keeps the unsigned subtraction below from wrapping when the total is smaller than the data
    // size.
    if (dataSize > end) throw DocError("EOT 글꼴이 손상됐어요.");
    std::string data(file.substr(end - dataSize, dataSize));
    // XOR with the same byte undoes itself, so this restores the plain font.
    if ((flags & xorFlag) != 0)
        for (char& c : data) c = static_cast<char>(c ^ 0x50);
    return data;
}

} // namespace KestCore::DocSFNT
