#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fonts in the SFNT container (TrueType and OpenType outlines) as a flavor
// and an ordered list of tables; the WOFF, WOFF2 and EOT codecs and the font
// engine all work on this one model. Pure functions; failures are DocError.
namespace KestCore::DocSFNT {

struct Table {
    std::string tag;            // the four tag bytes as UTF-8, ill-formed bytes as U+FFFD
    std::uint32_t checksum = 0; // as the source recorded it; writers compute their own
    std::string data;           // without padding
    bool operator==(const Table&) const = default;
};

struct Font {
    std::uint32_t flavor = 0;
    std::vector<Table> tables; // in the source's order
    bool operator==(const Font&) const = default;
};

inline constexpr std::uint32_t trueTypeFlavor = 0x00010000;
inline constexpr std::uint32_t cffFlavor = 0x4F54544F;     // "OTTO"
inline constexpr std::uint32_t appleFlavor = 0x74727565;   // "true"
inline constexpr std::uint32_t collectionTag = 0x74746366; // "ttcf"
inline constexpr std::size_t maxTables = 511;

// Big-endian; 0 when the four bytes are not all inside.
std::uint32_t be32(std::string_view bytes, std::size_t pos);
std::uint16_t be16(std::string_view bytes, std::size_t pos);
void put16(std::uint32_t value, std::string& out);
void put32(std::uint32_t value, std::string& out);
// The tag padded with spaces to four characters, its first four UTF-8 bytes
// read big-endian: "cvt" and "cvt " are one key, and keys sort bytewise.
std::uint32_t tagValue(std::string_view tag);
// The four bytes a tag is written as.
std::string tagBytes(std::string_view tag);
// The text a four-byte tag is read as.
std::string tagText(std::string_view fourBytes);
// The sum of big-endian 32-bit words, the last one zero-filled on the right.
std::uint32_t checksum(std::string_view bytes);
// The checksum an SFNT directory records for the table: a head table's
// checkSumAdjustment counts as zero.
std::uint32_t directoryChecksum(std::string_view tag, std::string_view data);

// A directory record of an SFNT file, its data a view into the file.
struct TableView {
    std::string_view tag; // the four bytes
    std::uint32_t checksum = 0;
    std::string_view data;
};
// The records in file order, checked as parse checks them.
std::vector<TableView> directory(std::string_view file);

Font parse(std::string_view file);
// Tables in tag order, fresh checksums, 4-byte alignment and the head
// table's checkSumAdjustment. Never fails.
std::string build(const Font& font);
// A text of the name table: the US English Windows or Unicode record wins,
// else the first non-empty one; empty when none.
std::string name(const Font& font, int nameID);
// The first table with the tag.
const Table* find(const Font& font, std::string_view tag);

} // namespace KestCore::DocSFNT
