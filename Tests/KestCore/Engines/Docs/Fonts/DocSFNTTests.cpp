// test-label: fonts
#include "FontFixtures.hpp"
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"
#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace KestCore;
using KestTest::errorMessage;
namespace sfnt = KestCore::DocSFNT;

namespace fs = std::filesystem;

namespace {

// Tests the reading and writing of SFNT font files: the table directory, checksums, tag order,
// refusal of damaged files and lookup in the name table. Helpers make either a Font in memory,
// which goes through build and often back through parse, or raw file bytes that the tests damage
// in chosen places before parse sees them. withNames lays out a name table byte by byte for the
// lookup test. The last test rebuilds a real font and lets fontTools compare the tables with those
// of the source.
sfnt::Font fontWith(std::vector<sfnt::Table> tables, std::uint32_t flavor = sfnt::trueTypeFlavor) {
    return {flavor, std::move(tables)};
}

// A head table as fonts carry it: 54 bytes, an old adjustment in bytes 8-11.
std::string headData() {
    std::string head(54, '\0');
    head[0] = 0x00, head[1] = 0x01;
    // Not zero on purpose: a build that summed these bytes instead of counting them as zero would
    // miss the expected checksum.
    head[8] = 0x12, head[9] = 0x34, head[10] = 0x56, head[11] = 0x78;
    // The magic number 0x5F0F3CF5 that the format puts in every head table.
    head[12] = 0x5F, head[13] = 0x0F, head[14] = 0x3C, head[15] = static_cast<char>(0xF5);
    return head;
}

// An SFNT file of `count` directory records whose tables all lie in it.
std::string directoryOf(std::size_t count) {
    std::string file;
    sfnt::put32(sfnt::trueTypeFlavor, file);
    sfnt::put16(static_cast<std::uint32_t>(count), file);
    // The three binary search fields stay zero; parse reads such a directory all the same.
    file.append(6, '\0');
    for (std::size_t k = 0; k < count; ++k) {
        // Adding 1000 and dropping the first digit keeps three digits: k = 7 gives "1007", then
        // "t007". Tags stay four bytes long for any count up to 1000.
        file += "t" + std::to_string(1000 + k).substr(1);
        // Checksum, offset and length are all zero. An empty table at offset 0 lies within any
        // file, so only the directory itself is under test; the file is 12 + 16 * count bytes
        // long.
        sfnt::put32(0, file);
        sfnt::put32(0, file);
        sfnt::put32(0, file);
    }
    return file;
}

} // namespace

TEST(DocSFNT, BuildWritesTheBinarySearchFields) {
    struct Case {
        std::size_t tables;
        std::uint16_t searchRange, entrySelector, rangeShift;
    };
    // searchRange is 16 times the largest power of two not above the count, entrySelector is that
    // power's exponent, and rangeShift is what remains of 16 times the count. For 5 tables: 4 * 16
    // = 64, 2, and 80 - 64 = 16.
    const Case cases[] = {{1, 16, 0, 0},  {2, 32, 1, 0},   {4, 64, 2, 0},
                          {5, 64, 2, 16}, {16, 256, 4, 0}, {17, 256, 4, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tables);
        std::vector<sfnt::Table> tables;
        for (std::size_t k = 0; k < c.tables; ++k) tables.push_back({"t" + std::to_string(100 + k), 0, "x"});
        const std::string built = sfnt::build(fontWith(tables));
        EXPECT_EQ(sfnt::be16(built, 4), c.tables);
        EXPECT_EQ(sfnt::be16(built, 6), c.searchRange);
        EXPECT_EQ(sfnt::be16(built, 8), c.entrySelector);
        EXPECT_EQ(sfnt::be16(built, 10), c.rangeShift);
    }
}

TEST(DocSFNT, BuildSortsByTagStablyAndAlignsEveryTable) {
    const sfnt::Font font = fontWith(
        {{"glyf", 0, "abcde"}, {"cmap", 0, "1"}, {"head", 0, headData()}, {"cmap", 0, "22"}, {"cvt", 0, "333"}});
    const std::string built = sfnt::build(font);
    EXPECT_EQ(built.size() % 4, 0u);
    // The adjustment in head is chosen so that the whole file sums to this constant, whatever the
    // tables hold.
    EXPECT_EQ(sfnt::checksum(built), 0xB1B0AFBAU);
    const sfnt::Font back = sfnt::parse(built);
    std::vector<std::string> order;
    // The first two data bytes go with the tag, as the two cmap tables could not be told apart by
    // tag alone.
    for (const sfnt::Table& table : back.tables) order.push_back(table.tag + ":" + table.data.substr(0, 2));
    // "cvt" is written as "cvt ", which sorts after "cmap"; the second cmap stays behind the first.
    ASSERT_EQ(order,
              (std::vector<std::string>{"cmap:1", "cmap:22", "cvt :33", "glyf:ab", "head:" + headData().substr(0, 2)}));
    for (std::size_t k = 0; k < 5; ++k) {
        // The header takes 12 bytes and each record 16: tag, checksum at 4, offset at 8, length at
        // 12. The third record, k = 2, starts at byte 44.
        const std::size_t record = 12 + 16 * k;
        EXPECT_EQ(sfnt::be32(built, record + 8) % 4, 0u) << back.tables[k].tag;
        EXPECT_EQ(sfnt::be32(built, record + 4), sfnt::directoryChecksum(back.tables[k].tag, back.tables[k].data))
            << back.tables[k].tag;
    }
    // Only the adjustment changed in head, and the directory counts it as zero.
    std::string head = back.tables[4].data;
    EXPECT_NE(head.substr(8, 4), headData().substr(8, 4));
    // Putting the old adjustment back lets one comparison cover the other 50 bytes of head.
    head.replace(8, 4, headData().substr(8, 4));
    EXPECT_EQ(head, headData());
}

TEST(DocSFNT, AShortHeadIsCopiedAndNoAdjustmentWritten) {
    // Eleven bytes, one too few to hold the adjustment in bytes 8-11.
    const std::string shortHead = "0123456789A";
    const std::string built = sfnt::build(fontWith({{"head", 0, shortHead}}));
    EXPECT_EQ(sfnt::parse(built).tables[0].data, shortHead);
    EXPECT_NE(sfnt::checksum(built), 0xB1B0AFBAU);
}

TEST(DocSFNT, ChecksumCountsAShortLastWordAsItsHighBytes) {
    struct Case {
        std::string bytes;
        std::uint32_t sum;
    };
    // The sum wraps at 32 bits: 0xFFFFFFFF + 2 gives 1. In the five-byte case the lone 0x80 counts
    // as 0x80000000, and the word before it adds 1. Strings with zero bytes are given their
    // length.
    const Case cases[] = {
        {"", 0},
        {"\x01\x02\x03", 0x01020300},
        {std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x02", 8), 1},
        {std::string("\x00\x00\x00\x01\x80", 5), 0x80000001},
    };
    for (const Case& c : cases) EXPECT_EQ(sfnt::checksum(c.bytes), c.sum) << c.bytes.size();
}

TEST(DocSFNT, TagValueSortsShortTagsAsIfPaddedWithSpaces) {
    EXPECT_EQ(sfnt::tagValue("cvt"), sfnt::tagValue("cvt "));
    EXPECT_EQ(sfnt::tagValue("OS/2"), 0x4F532F32U);
    // Tags compare by byte value, so capitals come before small letters.
    EXPECT_LT(sfnt::tagValue("OS/2"), sfnt::tagValue("cmap"));
    EXPECT_EQ(sfnt::tagBytes("cvt"), "cvt ");
    EXPECT_EQ(sfnt::tagBytes("toolong"), "tool");
}

TEST(DocSFNT, ParseRefusesWhatIsNoWholeFont) {
    std::string collection = directoryOf(1);
    collection.replace(0, 4, "ttcf");
    std::string wrongFlavor = directoryOf(1);
    wrongFlavor.replace(0, 4, "wOFF");
    std::string pastEnd = directoryOf(1);
    // The record starts at byte 12 and its offset and length fields at byte 20, so these eight
    // bytes replace both at once.
    pastEnd.replace(12 + 8, 8, std::string("\0\0\0\x1C\0\0\0\x01", 8)); // offset 28 = the file size, length 1
    std::string empty = directoryOf(1);
    empty.replace(12 + 8, 4, std::string("\0\0\0\x1C", 4)); // length 0 at the very end
    // The directory is complete and has bytes to spare after it, so the count alone is the ground
    // for refusal: 511 tables are read, 512 are not.
    std::string many = directoryOf(512);
    many.append(1000, '\0');
    // Three records need 12 + 48 = 60 bytes; the file has 59.
    std::string cutDirectory = directoryOf(3);
    cutDirectory.resize(cutDirectory.size() - 1);
    struct Case {
        const char* what;
        std::string file;
        std::string message; // empty: read
    };
    const Case cases[] = {
        {"eleven bytes", std::string(11, '\0'), "글꼴 파일이 손상됐어요."},
        {"a collection", collection, "글꼴 모음(TTC)은 지원하지 않아요."},
        {"another flavor", wrongFlavor, "TrueType/OpenType 글꼴이 아니에요."},
        {"no tables", directoryOf(0), "글꼴 표가 손상됐어요."},
        {"512 tables", many, "글꼴 표가 손상됐어요."},
        {"511 tables", directoryOf(511), ""},
        {"a directory cut short", cutDirectory, "글꼴 표가 손상됐어요."},
        {"a table one byte past the end", pastEnd, "글꼴 표가 파일 범위를 벗어났어요."},
        {"an empty table at the end", empty, ""},
        {"the apple flavor", std::string("true") + directoryOf(1).substr(4), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorMessage([&] { sfnt::parse(c.file); }), c.message) << c.what;
    }
}

TEST(DocSFNT, AFontWithoutTablesBuildsToAHeaderParseRefuses) {
    // build does not refuse an empty font: it writes the bare 12-byte header, which parse then
    // turns down for its table count of zero.
    const std::string built = sfnt::build(fontWith({}));
    EXPECT_EQ(built.size(), 12u);
    EXPECT_EQ(errorMessage([&] { sfnt::parse(built); }), "글꼴 표가 손상됐어요.");
}

namespace {

// One entry of a name table. The bytes must already be in the encoding of their platform, since
// withNames copies them unchanged.
struct NameRecord {
    std::uint16_t platform, language, nameID;
    std::string bytes;
    bool pastEnd = false; // its offset points past the table
};

sfnt::Font withNames(const std::vector<NameRecord>& records) {
    std::string table;
    sfnt::put16(0, table);
    sfnt::put16(static_cast<std::uint32_t>(records.size()), table);
    // Where the strings begin: after 6 header bytes and 12 for each record, so at 30 for two
    // records.
    sfnt::put16(static_cast<std::uint32_t>(6 + 12 * records.size()), table);
    std::string strings;
    for (const NameRecord& r : records) {
        sfnt::put16(r.platform, table);
        // Encoding 1 goes with Windows (platform 3) and means Unicode; the other platforms get 0.
        sfnt::put16(r.platform == 3 ? 1 : 0, table);
        sfnt::put16(r.language, table);
        sfnt::put16(r.nameID, table);
        sfnt::put16(static_cast<std::uint32_t>(r.bytes.size()), table);
        // Offsets count from the start of the strings. 4000 lies beyond the short tables made
        // here, and the text is still appended, so the records after it keep correct offsets.
        sfnt::put16(static_cast<std::uint32_t>(r.pastEnd ? 4000 : strings.size()), table);
        strings += r.bytes;
    }
    return fontWith({{"name", 0, table + strings}});
}

std::string utf16(std::u16string_view text) {
    std::string out;
    // put16 writes the high byte first, the byte order that name tables use for Unicode text.
    for (char16_t unit : text) sfnt::put16(unit, out);
    return out;
}

} // namespace

TEST(DocSFNT, NameLookupPrefersUSEnglishThenTheFirstText) {
    struct Case {
        const char* what;
        std::vector<NameRecord> records;
        std::string expected;
    };
    // A Windows record in US English (0x0409) decides wherever it stands, even with empty text.
    // Otherwise the first record with text wins, here Korean (0x0412) before Macintosh. The byte
    // 0x8E is é in Mac Roman, so reading it as Latin-1 or UTF-8 would fail.
    const Case cases[] = {
        {"Windows US English beats an earlier Macintosh record",
         {{1, 0, 1, "Mac"}, {3, 0x0409, 1, utf16(u"Windows")}},
         "Windows"},
        {"the first non-empty text is kept", {{3, 0x0412, 1, utf16(u"한글 글꼴")}, {1, 0, 1, "Mac"}}, "한글 글꼴"},
        {"Macintosh Roman through its own charset", {{1, 0, 1, "Caf\x8E"}}, "Café"},
        {"a string past the table is skipped",
         {{3, 0x0409, 1, utf16(u"lost"), true}, {0, 0, 1, utf16(u"Unicode")}},
         "Unicode"},
        {"other ids and platforms are ignored", {{3, 0x0409, 2, utf16(u"Bold")}, {2, 0, 1, "iso"}}, ""},
        {"US English wins even when empty", {{3, 0x0412, 1, utf16(u"먼저")}, {3, 0x0409, 1, ""}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sfnt::name(withNames(c.records), 1), c.expected) << c.what;
    // A font without a name table gives an empty name, not an error.
    EXPECT_EQ(sfnt::name(fontWith({{"cmap", 0, "x"}}), 1), "");
}

TEST(DocSFNT, ARealFontRebuildsWithTheSameTables) {
    KEST_REQUIRE_FILE(FontFixtures::dejaVu);
    KEST_REQUIRE_FONTTOOLS();
    const sfnt::Font font = sfnt::parse(FontFixtures::bytesOf(FontFixtures::dejaVu));
    EXPECT_EQ(sfnt::name(font, 1), "DejaVu Sans");
    KestTest::TempFolder folder;
    const auto built = folder.write("built.ttf", sfnt::build(font));
    const std::string ours = FontFixtures::fontToolsTables(built);
    // The helper reports trouble as text beginning with "failed"; rfind from position 0 looks only
    // at the start.
    ASSERT_EQ(ours.rfind("failed", 0), std::string::npos) << ours;
    // Every table but head is the source's, byte for byte.
    const std::string source = FontFixtures::fontToolsTables(FontFixtures::dejaVu);
    // head is left out of the comparison because build writes a new adjustment into it.
    auto withoutHead = [](const std::string& listing) {
        std::string out;
        std::istringstream in(listing);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("head ", 0) != 0) out += line + "\n";
        return out;
    };
    EXPECT_EQ(withoutHead(ours), withoutHead(source));
}
