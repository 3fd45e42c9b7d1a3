#include "KestCore/Engines/Docs/Fonts/DocWOFF.hpp"

#include "KestCore/Engines/Docs/Core/DocDeflate.hpp"
#include "KestCore/Engines/Docs/Core/DocError.hpp"

#include <map>

namespace KestCore::DocSFNT {

namespace {

constexpr std::size_t woffHeader = 44;
constexpr std::size_t woffEntry = 20;
constexpr std::size_t woff2Header = 48;
constexpr std::uint32_t maxTable = 0x10000000;

void pad4(std::string& out) { out.append((4 - out.size() % 4) % 4, '\0'); }

struct Built {
    std::string_view tag; // four bytes
    std::string_view data;
};

// The tables of the built file in its (sorted) order; a tag met twice takes
// the first table of that tag, as a reader of the built file would.
std::vector<Built> builtTables(std::string_view built) {
    const std::vector<TableView> views = directory(built);
    std::map<std::string_view, std::string_view> first;
    for (const TableView& view : views) first.emplace(view.tag, view.data);
    std::vector<Built> tables;
    tables.reserve(views.size());
    for (const TableView& view : views) tables.push_back({view.tag, first[view.tag]});
    return tables;
}

} // namespace

std::string woff(const Font& font) {
    const std::string built = build(font);
    const std::vector<Built> tables = builtTables(built);
    const std::size_t start = woffHeader + woffEntry * tables.size();
    // Header and directory are filled in once the tables are in.
    std::string out(start, '\0');
    out.reserve(start + built.size());
    for (std::size_t k = 0; k < tables.size(); ++k) {
        const Built& table = tables[k];
        const std::string packed = DocDeflate::zlibCompress(table.data);
        const bool smaller = packed.size() < table.data.size();
        const std::string_view stored = smaller ? std::string_view(packed) : table.data;
        std::string entry(table.tag);
        put32(static_cast<std::uint32_t>(out.size()), entry);
        put32(static_cast<std::uint32_t>(stored.size()), entry);
        put32(static_cast<std::uint32_t>(table.data.size()), entry);
        put32(directoryChecksum(table.tag, table.data), entry);
        out.replace(woffHeader + woffEntry * k, woffEntry, entry);
        out += stored;
        pad4(out);
    }
    std::string header = "wOFF";
    put32(font.flavor, header);
    put32(static_cast<std::uint32_t>(out.size()), header);
    put16(static_cast<std::uint32_t>(tables.size()), header);
    put16(0, header);
    put32(static_cast<std::uint32_t>(built.size()), header);
    put16(1, header);
    put16(0, header);
    out.replace(0, header.size(), header);
    return out;
}

Font unwoff(std::string_view file) {
    if (file.size() < woffHeader || file.substr(0, 4) != "wOFF") throw DocError("WOFF 글꼴이 아니에요.");
    const std::size_t count = be16(file, 12);
    if (file.size() < woffHeader + woffEntry * count) throw DocError("WOFF 표가 손상됐어요.");
    Font font;
    font.flavor = be32(file, 4);
    font.tables.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t entry = woffHeader + woffEntry * k;
        const std::uint64_t offset = be32(file, entry + 4);
        const std::uint64_t stored = be32(file, entry + 8);
        const std::uint32_t length = be32(file, entry + 12);
        if (offset + stored > file.size() || length >= maxTable) throw DocError("WOFF 표가 손상됐어요.");
        const std::string_view bytes = file.substr(offset, stored);
        std::string data = stored < length ? DocDeflate::zlibDecompress(bytes, length) : std::string(bytes);
        if (data.size() != length) throw DocError("WOFF 압축 데이터가 손상됐어요.");
        font.tables.push_back({tagText(file.substr(entry, 4)), be32(file, entry + 16), std::move(data)});
    }
    return font;
}

const std::array<std::string_view, 63> knownTags{
    "cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2", "post", "cvt ", "fpgm", "glyf", "loca", "prep",
    "CFF ", "VORG", "EBDT", "EBLC", "gasp", "hdmx", "kern", "LTSH", "PCLT", "VDMX", "vhea", "vmtx", "BASE",
    "GDEF", "GPOS", "GSUB", "EBSC", "JSTF", "MATH", "CBDT", "CBLC", "COLR", "CPAL", "SVG ", "sbix", "acnt",
    "avar", "bdat", "bloc", "bsln", "cvar", "fdsc", "feat", "fmtx", "fvar", "gvar", "hsty", "just", "lcar",
    "mort", "morx", "opbd", "prop", "trak", "Zapf", "Silf", "Glat", "Gloc", "Feat", "Sill",
};

void putBase128(std::uint32_t value, std::string& out) {
    int groups = 1;
    while (groups < 5 && (value >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g) {
        const auto bits = static_cast<unsigned char>((value >> (7 * g)) & 0x7F);
        out.push_back(static_cast<char>(g > 0 ? (bits | 0x80) : bits));
    }
}

std::optional<std::uint32_t> readBase128(std::string_view bytes, std::size_t& pos) {
    std::uint64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        if (pos >= bytes.size()) return std::nullopt;
        const auto byte = static_cast<unsigned char>(bytes[pos++]);
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            if (value > 0xFFFFFFFFU) return std::nullopt;
            return static_cast<std::uint32_t>(value);
        }
    }
    return std::nullopt;
}

std::string woff2(const Font& font) {
    const std::string built = build(font);
    const std::vector<TableView> tables = directory(built);
    std::string entries;
    std::string stream;
    stream.reserve(built.size());
    for (const TableView& table : tables) {
        const bool glyphs = table.tag == "glyf" || table.tag == "loca";
        entries.push_back(static_cast<char>(glyphs ? 0xFF : 0x3F));
        entries += table.tag;
        putBase128(static_cast<std::uint32_t>(table.data.size()), entries);
        stream += table.data;
    }
    const std::string compressed = DocDeflate::brotliCompress(stream, DocDeflate::BrotliMode::font);
    std::string().swap(stream);
    const std::size_t pad = (4 - (entries.size() + compressed.size()) % 4) % 4;
    std::string out = "wOF2";
    out.reserve(woff2Header + entries.size() + compressed.size() + pad);
    put32(font.flavor, out);
    put32(static_cast<std::uint32_t>(woff2Header + entries.size() + compressed.size() + pad), out);
    put16(static_cast<std::uint32_t>(tables.size()), out);
    put16(0, out);
    put32(static_cast<std::uint32_t>(built.size()), out);
    put32(static_cast<std::uint32_t>(compressed.size()), out);
    put16(1, out);
    put16(0, out);
    out.append(20, '\0');
    out += entries;
    out += compressed;
    out.append(pad, '\0');
    return out;
}

std::optional<Font> unwoff2(std::string_view file) {
    if (file.size() < woff2Header || file.substr(0, 4) != "wOF2") throw DocError("WOFF2 글꼴이 아니에요.");
    if (be16(file, 14) != 0) return std::nullopt;
    const std::size_t count = be16(file, 12);
    const std::uint64_t compressedSize = be32(file, 20);
    struct Entry {
        std::string tag;
        std::uint32_t length;
    };
    std::vector<Entry> entries;
    entries.reserve(count);
    bool transformed = false;
    std::size_t pos = woff2Header;
    for (std::size_t k = 0; k < count; ++k) {
        if (pos >= file.size()) throw DocError("WOFF2 표가 손상됐어요.");
        const auto flags = static_cast<unsigned char>(file[pos++]);
        const unsigned index = flags & 0x3F;
        std::string tag;
        if (index == 63) {
            if (file.size() - pos < 4) throw DocError("WOFF2 표가 손상됐어요.");
            tag = tagText(file.substr(pos, 4));
            pos += 4;
        } else {
            tag = std::string(knownTags[index]);
        }
        const auto length = readBase128(file, pos);
        if (!length) throw DocError("WOFF2 숫자 형식 오류");
        const unsigned version = flags >> 6;
        const bool glyphs = tag == "glyf" || tag == "loca";
        // The transform length that follows a transformed entry is never
        // read: the whole file goes to the outside decoder.
        if (glyphs ? version != 3 : version != 0) transformed = true;
        if (transformed) return std::nullopt;
        entries.push_back({std::move(tag), *length});
    }
    if (pos + compressedSize > file.size()) throw DocError("WOFF2 데이터가 손상됐어요.");
    std::uint64_t sum = 0;
    for (const Entry& entry : entries) sum += entry.length;
    // The decoded stream is held whole, so its declared size has the bound
    // a WOFF table has.
    if (sum >= maxTable) throw DocError("WOFF2 표가 손상됐어요.");
    const std::string stream =
        DocDeflate::brotliDecompress(file.substr(pos, compressedSize), sum == 0 ? 1 : static_cast<std::size_t>(sum));
    if (stream.size() < sum) throw DocError("WOFF2 압축 데이터가 손상됐어요.");
    Font font;
    font.flavor = be32(file, 4);
    std::size_t at = 0;
    for (Entry& entry : entries) {
        std::string data = stream.substr(at, entry.length);
        at += entry.length;
        const std::uint32_t sum32 = checksum(data);
        font.tables.push_back({std::move(entry.tag), sum32, std::move(data)});
    }
    return font;
}

} // namespace KestCore::DocSFNT
