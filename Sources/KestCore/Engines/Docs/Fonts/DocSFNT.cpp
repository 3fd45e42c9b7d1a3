/*
 * Reads SFNT fonts into a flavor and a list of tables, and writes such a list back as a file.
 * directory checks the header and the table bounds and returns views into the caller's bytes,
 * which must outlive them; parse copies those views into a Font that stands alone. build sorts the
 * tables, lays them out with padding and computes the checksums, leaving the one over the whole
 * file to the end because it depends on all the other bytes. The byte readers return 0 outside the
 * data, so callers that must tell a missing value from a zero check the size themselves.
 */
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/ByteOrder.hpp"
#include "KestCore/Platform/Text/Charset.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <bit>

namespace KestCore::DocSFNT {

std::uint32_t be32(std::string_view bytes, std::size_t pos) {
    // Subtracting after the first test cannot wrap, whereas pos + 4 could for a huge pos and would
    // then pass as inside.
    if (pos > bytes.size() || bytes.size() - pos < 4) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[pos + i]);
    return value;
}

std::uint16_t be16(std::string_view bytes, std::size_t pos) {
    if (pos > bytes.size() || bytes.size() - pos < 2) return 0;
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[pos]) << 8) |
                                      static_cast<unsigned char>(bytes[pos + 1]));
}

void put16(std::uint32_t value, std::string& out) { ByteOrder::appendBE16(out, value); }
void put32(std::uint32_t value, std::string& out) { ByteOrder::appendBE32(out, value); }

std::string tagBytes(std::string_view tag) {
    // Four characters first, then four bytes: a wide character never leaves
    // a short tag without its padding.
    std::string padded;
    std::size_t characters = 0;
    // Each character takes at least one byte, so four of them always fill the four bytes cut out
    // at the end.
    for (std::size_t pos = 0; pos < tag.size() && characters < 4; ++characters) {
        const auto at = Unicode::scalarAt(tag, pos);
        Unicode::appendUTF8(padded, at.scalar);
        pos += at.length;
    }
    for (; characters < 4; ++characters) padded += ' ';
    return padded.substr(0, 4);
}

std::uint32_t tagValue(std::string_view tag) { return be32(tagBytes(tag), 0); }

std::string tagText(std::string_view fourBytes) { return Unicode::repairedUTF8(fourBytes); }

// The sum wraps at 32 bits. The bytes 00 00 00 01 02 give 0x00000001 plus 0x02000000, that is
// 0x02000001.
std::uint32_t checksum(std::string_view bytes) {
    std::uint32_t sum = 0;
    const std::size_t whole = bytes.size() / 4 * 4;
    for (std::size_t pos = 0; pos < whole; pos += 4) sum += be32(bytes, pos);
    if (whole < bytes.size()) {
        std::uint32_t last = 0;
        for (std::size_t i = 0; i < 4; ++i)
            last = (last << 8) | (whole + i < bytes.size() ? static_cast<unsigned char>(bytes[whole + i]) : 0U);
        sum += last;
    }
    return sum;
}

namespace {

// The adjustment fills bytes 8 to 11, so a shorter head table has no such field and is treated
// like any other table.
bool adjustable(std::string_view tag, std::string_view data) { return tag == "head" && data.size() >= 12; }

std::string withoutAdjustment(std::string_view data) {
    std::string cleared(data);
    cleared.replace(8, 4, 4, '\0');
    return cleared;
}

} // namespace

std::uint32_t directoryChecksum(std::string_view tag, std::string_view data) {
    return adjustable(tag, data) ? checksum(withoutAdjustment(data)) : checksum(data);
}

std::vector<TableView> directory(std::string_view file) {
    if (file.size() < 12) throw DocError("글꼴 파일이 손상됐어요.");
    const std::uint32_t flavor = be32(file, 0);
    if (flavor == collectionTag) throw DocError("글꼴 모음(TTC)은 지원하지 않아요.");
    if (flavor != trueTypeFlavor && flavor != cffFlavor && flavor != appleFlavor)
        throw DocError("TrueType/OpenType 글꼴이 아니에요.");
    const std::size_t count = be16(file, 4);
    // Ten tables need 12 + 160 = 172 bytes before any table data. The bound is checked here so
    // that the records below can be read without further tests.
    if (count == 0 || count > maxTables || file.size() < 12 + 16 * count) throw DocError("글꼴 표가 손상됐어요.");
    std::vector<TableView> views;
    views.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t record = 12 + 16 * k;
        // Held in 64 bits so the sum below cannot wrap: 0xFFFFFFF0 + 0x20 would be 0x10 in 32 bits
        // and pass as inside the file.
        const std::uint64_t offset = be32(file, record + 8);
        const std::uint64_t length = be32(file, record + 12);
        if (offset + length > file.size()) throw DocError("글꼴 표가 파일 범위를 벗어났어요.");
        // The recorded checksum is carried along but not compared with the data.
        views.push_back({file.substr(record, 4), be32(file, record + 4), file.substr(offset, length)});
    }
    return views;
}

Font parse(std::string_view file) {
    const std::vector<TableView> views = directory(file);
    Font font;
    font.flavor = be32(file, 0);
    font.tables.reserve(views.size());
    for (const TableView& view : views)
        font.tables.push_back({tagText(view.tag), view.checksum, std::string(view.data)});
    return font;
}

namespace {

// The pointers lead into font.tables and hold only while that vector is unchanged. The stable sort
// keeps tables with equal tags in their source order.
std::vector<const Table*> sortedOrder(const Font& font) {
    std::vector<const Table*> order;
    order.reserve(font.tables.size());
    for (const Table& table : font.tables) order.push_back(&table);
    std::stable_sort(order.begin(), order.end(),
                     [](const Table* a, const Table* b) { return tagValue(a->tag) < tagValue(b->tag); });
    return order;
}

} // namespace

std::string build(const Font& font) {
    const std::vector<const Table*> tables = sortedOrder(font);
    const std::size_t n = tables.size();
    // The largest power of two not above n, from which the header's three search fields follow.
    // For ten tables it is 8, and the fields are 128, 3 and 32.
    const std::uint32_t power = n < 2 ? 1U : std::bit_floor(static_cast<std::uint32_t>(n));
    std::size_t total = 12 + 16 * n;
    // Each table takes a multiple of four bytes in the file: 5 bytes of data occupy 8.
    for (const Table* table : tables) total += (table->data.size() + 3) / 4 * 4;
    std::string out;
    out.reserve(total);
    put32(font.flavor, out);
    put16(static_cast<std::uint32_t>(n), out);
    put16(16 * power, out);
    put16(static_cast<std::uint32_t>(std::countr_zero(power)), out);
    put16(static_cast<std::uint32_t>(16 * n - 16 * power), out);
    // The directory is filled in as each table's data lands behind it.
    out.resize(12 + 16 * n);
    std::optional<std::size_t> head;
    for (std::size_t k = 0; k < n; ++k) {
        const Table& table = *tables[k];
        const std::size_t offset = out.size();
        // The adjustment must be zero while the sums are taken, both for this table's record and
        // for the whole file. Its place is kept so it can be filled in last.
        if (adjustable(table.tag, table.data)) {
            out += withoutAdjustment(table.data);
            head = offset;
        } else {
            out += table.data;
        }
        const std::string_view data = std::string_view(out).substr(offset);
        std::string record = tagBytes(table.tag);
        put32(checksum(data), record);
        put32(static_cast<std::uint32_t>(offset), record);
        // The record holds the length without padding, so the padding is added only after it is
        // made.
        put32(static_cast<std::uint32_t>(data.size()), record);
        out.replace(12 + 16 * k, 16, record);
        // The outer remainder turns a padding of 4 into 0: 5 bytes get three zeros, 8 bytes get
        // none.
        out.append((4 - data.size() % 4) % 4, '\0');
    }
    if (head) {
        // Chosen so that the finished file sums to 0xB1B0AFBA. The field starts on a multiple of
        // four and was zero until now, so it adds to the sum as one whole word. A sum of 1 gives
        // 0xB1B0AFB9.
        const std::uint32_t adjustment = 0xB1B0AFBAU - checksum(out);
        std::string patch;
        put32(adjustment, patch);
        out.replace(*head + 8, 4, patch);
    }
    return out;
}

// The tag must match in full, padding included: a parsed font holds "cvt " with its space, and
// "cvt" does not find it.
const Table* find(const Font& font, std::string_view tag) {
    for (const Table& table : font.tables)
        if (table.tag == tag) return &table;
    return nullptr;
}

std::string name(const Font& font, int nameID) {
    const Table* table = find(font, "name");
    if (!table) return {};
    const std::string_view data = table->data;
    if (data.size() < 4) return {};
    const std::size_t count = be16(data, 2);
    if (count == 0) return {};
    const std::size_t strings = be16(data, 4);
    std::string kept;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t record = 6 + 12 * k;
        // A record or text that runs past the table is skipped, and the ones after it still count.
        if (record + 12 > data.size()) continue;
        if (be16(data, record + 6) != nameID) continue;
        const std::size_t length = be16(data, record + 8);
        // Text offsets count from the start of the string storage, not from the start of the
        // table.
        const std::size_t start = strings + be16(data, record + 10);
        if (start + length > data.size()) continue;
        const std::string_view bytes = data.substr(start, length);
        const std::uint16_t platform = be16(data, record);
        if (platform == 0 || platform == 3) {
            std::string text = Charset::decode(bytes, "UTF-16BE").value_or("");
            if (be16(data, record + 4) == 0x0409) return text;
            if (kept.empty()) kept = std::move(text);
        } else if (platform == 1 && kept.empty()) {
            // A Macintosh text only fills the gap. If it comes first and a record with language
            // 0x0409 follows, the later one is returned.
            kept = Charset::decode(bytes, "macintosh").value_or("");
        }
    }
    return kept;
}

} // namespace KestCore::DocSFNT
