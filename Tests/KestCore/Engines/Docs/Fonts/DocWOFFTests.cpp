// test-label: fonts
#include "FontFixtures.hpp"
#include "KestCore/Engines/Docs/Core/DocDeflate.hpp"
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"
#include "KestCore/Engines/Docs/Fonts/DocWOFF.hpp"
#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace KestCore;
using FontFixtures::bytesOf;
using KestTest::errorMessage;
using KestTest::quoted;
using KestTest::runShell;
namespace sfnt = KestCore::DocSFNT;

namespace fs = std::filesystem;

namespace {

// Checks the WOFF and WOFF2 writers and readers with fonts made in memory, containers assembled
// byte by byte, and files exchanged with other programs. Round trips are compared with
// sfnt::parse(sfnt::build(font)), because building puts the tables in tag order and the containers
// follow it. The tests tell three outcomes apart: a font, an empty optional from unwoff2, or an
// error whose exact message is compared. Tests that run other programs skip themselves when one is
// not installed.
std::string headData() {
    std::string head(54, '\0');
    head[0] = 0x00, head[1] = 0x01;
    head[12] = 0x5F, head[13] = 0x0F, head[14] = 0x3C, head[15] = static_cast<char>(0xF5);
    return head;
}

// Compressible, incompressible, tiny and empty tables.
sfnt::Font mixedFont() {
    // The list is not in tag order. Written files hold cmap, fpgm, glyf, head, name, so cmap is
    // record 0 and glyf record 2, which the damage test below relies on.
    return {sfnt::trueTypeFlavor,
            {{"glyf", 0, std::string(5000, 'g')},
             {"head", 0, headData()},
             {"cmap", 0, "xyz"},
             {"fpgm", 0, ""},
             {"name", 0, "\x8F\x13\xC4\x02\x99\x77\x01"}}};
}

// Gives short hashes, so a failed comparison does not print raw table bytes. Table order counts;
// the flavor is left out. The hashes are comparable within one run of the program.
std::string tagsAndData(const sfnt::Font& font) {
    std::string out;
    for (const sfnt::Table& table : font.tables)
        out += table.tag + "=" + std::to_string(std::hash<std::string>()(table.data)) + ";";
    return out;
}

// A WOFF2 header and directory by hand, `stream` as the compressed data.
std::string woff2File(const std::string& directory, const std::string& stream, std::uint16_t tables,
                      std::uint16_t reserved = 0, std::optional<std::uint32_t> declared = std::nullopt) {
    // These fields make up the 48-byte header. File length (offset 8) and total font size (offset
    // 16) stay 0, so the tests depend on a reader that accepts that, as the plain name case
    // further down shows. Passing `declared` announces a compressed size other than the real one.
    std::string out = "wOF2";
    sfnt::put32(sfnt::trueTypeFlavor, out);
    sfnt::put32(0, out);
    sfnt::put16(tables, out);
    sfnt::put16(reserved, out);
    sfnt::put32(0, out);
    sfnt::put32(declared.value_or(static_cast<std::uint32_t>(stream.size())), out);
    out.append(24, '\0');
    return out + directory + stream;
}

// The low six bits of the flags pick a known tag, with 63 meaning that four tag characters follow;
// the top two bits are the transform version. No transform length is written here, so a caller
// that needs one appends it.
std::string entry(unsigned char flags, std::uint32_t length, std::string tag = "") {
    std::string out(1, static_cast<char>(flags));
    out += tag;
    sfnt::putBase128(length, out);
    return out;
}

} // namespace

// Numbers are stored seven bits per byte, highest group first, with the top bit set on every byte
// but the last. 16384 is 1 followed by fourteen zero bits, so its groups are 1, 0, 0 and its bytes
// 81 80 00.
TEST(DocWOFF, UIntBase128) {
    struct Case {
        std::uint32_t value;
        std::string bytes;
    };
    // Bytes ending in zero need an explicit length, since a plain literal would stop at the zero.
    const Case cases[] = {
        {0, std::string(1, '\0')},
        {127, "\x7F"},
        {128, std::string("\x81\x00", 2)},
        {16384, std::string("\x81\x80\x00", 3)},
        {0xFFFFFFFF, "\x8F\xFF\xFF\xFF\x7F"},
    };
    for (const Case& c : cases) {
        std::string written;
        sfnt::putBase128(c.value, written);
        EXPECT_EQ(written, c.bytes) << c.value;
        std::size_t pos = 0;
        EXPECT_EQ(sfnt::readBase128(c.bytes, pos), c.value);
        EXPECT_EQ(pos, c.bytes.size());
    }
    struct Bad {
        const char* what;
        std::string bytes;
    };
    const Bad bad[] = {
        {"six bytes", "\x81\x81\x81\x81\x81\x01"},
        {"cut short", "\x81\x81"},
        {"past 32 bits", "\x90\x80\x80\x80\x00"},
    };
    for (const Bad& b : bad) {
        std::size_t pos = 0;
        EXPECT_FALSE(sfnt::readBase128(b.bytes, pos)) << b.what;
    }
}

// WOFF2 entries can store these positions instead of names, so a shifted list would mislabel
// tables. The entries made by hand below use 0x05 for name and 0x0A for glyf. Index 63 is taken by
// the explicit-tag mark.
TEST(DocWOFF, KnownTagsHaveTheirFixedIndices) {
    EXPECT_EQ(sfnt::knownTags[0], "cmap");
    EXPECT_EQ(sfnt::knownTags[3], "hmtx");
    EXPECT_EQ(sfnt::knownTags[5], "name");
    EXPECT_EQ(sfnt::knownTags[10], "glyf");
    EXPECT_EQ(sfnt::knownTags[11], "loca");
    EXPECT_EQ(sfnt::knownTags[62], "Sill");
}

// Reads the file by its fixed layout: a 44-byte header, then 20-byte records of tag, offset,
// stored length, original length and checksum. Record 2 thus begins at 44 + 40 = 84.
TEST(DocWOFF, WoffStoresATableCompressedOnlyWhenThatIsSmaller) {
    const sfnt::Font font = mixedFont();
    const std::string file = sfnt::woff(font);
    const std::string built = sfnt::build(font);
    EXPECT_EQ(sfnt::be32(file, 8), file.size());
    EXPECT_EQ(file.size() % 4, 0u);
    EXPECT_EQ(sfnt::be32(file, 16), built.size());
    const sfnt::Font sortedBuilt = sfnt::parse(built);
    ASSERT_EQ(sfnt::be16(file, 12), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        const std::size_t at = 44 + 20 * k;
        const sfnt::Table& table = sortedBuilt.tables[k];
        SCOPED_TRACE(table.tag);
        EXPECT_EQ(file.substr(at, 4), table.tag);
        // Equal lengths mean the table is stored raw, a smaller stored length means it is
        // compressed; the 3-byte cmap has to show 3 and 3.
        const std::uint32_t stored = sfnt::be32(file, at + 8), length = sfnt::be32(file, at + 12);
        EXPECT_EQ(length, table.data.size());
        // glyf and the mostly zero head shrink; tiny, random and empty tables do not.
        EXPECT_EQ(stored < length, table.tag == "glyf" || table.tag == "head");
        EXPECT_EQ(sfnt::be32(file, at + 16), sfnt::directoryChecksum(table.tag, table.data));
    }
    const sfnt::Font back = sfnt::unwoff(file);
    EXPECT_EQ(back.flavor, font.flavor);
    EXPECT_EQ(tagsAndData(back), tagsAndData(sortedBuilt));
}

// The writer spells out the tags, so the low six bits are 63 in these entries. Version 3 is the
// null transform for glyf (0xC0 | 0x3F = 0xFF), while version 0 means the same for the other
// tables here.
TEST(DocWOFF, Woff2WritesNullTransformsAndExplicitTags) {
    const sfnt::Font font = mixedFont();
    const std::string file = sfnt::woff2(font);
    EXPECT_EQ(file.size() % 4, 0u);
    EXPECT_EQ(sfnt::be32(file, 8), file.size());
    EXPECT_EQ(sfnt::be32(file, 16), sfnt::build(font).size());
    // Tag order: cmap fpgm glyf head name.
    std::size_t pos = 48;
    const std::pair<unsigned char, const char*> expected[] = {
        {0x3F, "cmap"}, {0x3F, "fpgm"}, {0xFF, "glyf"}, {0x3F, "head"}, {0x3F, "name"}};
    for (const auto& [flags, tag] : expected) {
        EXPECT_EQ(static_cast<unsigned char>(file[pos]), flags) << tag;
        EXPECT_EQ(file.substr(pos + 1, 4), tag);
        pos += 5;
        ASSERT_TRUE(sfnt::readBase128(file, pos));
    }
    const auto back = sfnt::unwoff2(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(tagsAndData(*back), tagsAndData(sfnt::parse(sfnt::build(font))));
}

// The version bits depend on the table: version 0 is a transform for glyf but plain data for name.
// 0xCA is 0xC0 | 10, glyf with version 3; 0x43 is 0x40 | 3, hmtx with version 1. Refused cases
// give an empty optional, not an error.
TEST(DocWOFF, Woff2FlagsDecideWhetherTheReaderTakesTheFile) {
    struct Case {
        const char* what;
        unsigned char flags;
        bool read;
    };
    const Case cases[] = {
        {"transformed glyf (known tag, version 0) without its loca", 0x0A, false},
        {"null-transformed glyf (version 3)", 0xCA, true},
        {"transformed hmtx (version 1)", 0x43, false},
        {"plain name (version 0)", 0x05, true},
    };
    for (const Case& c : cases) {
        const std::string data = "abcd";
        std::string directory = entry(c.flags, 4);
        if (c.flags == 0x0A) sfnt::putBase128(4, directory); // its transform length
        const std::string file = woff2File(directory, DocDeflate::brotliCompress(data), 1);
        const auto font = sfnt::unwoff2(file);
        EXPECT_EQ(font.has_value(), c.read) << c.what;
        if (font) {
            EXPECT_EQ(font->tables[0].tag, sfnt::knownTags[c.flags & 0x3F]);
            EXPECT_EQ(font->tables[0].data, data);
        }
    }
    // A reserved field other than zero sends even a plain file elsewhere.
    EXPECT_FALSE(sfnt::unwoff2(woff2File(entry(0x05, 4), DocDeflate::brotliCompress("abcd"), 1, 1)));
}

TEST(DocWOFF, DamagedContainersGiveTheirMessages) {
    const std::string good = sfnt::woff(mixedFont());
    std::string woffPastEnd = good;
    woffPastEnd.replace(44 + 8, 4, "\x00\x10\x00\x00"); // compLength 1 MiB
    std::string woffHuge = good;
    woffHuge.replace(44 + 12, 4, "\x10\x00\x00\x00"); // origLength 256 MiB
    std::string woffStoredLonger = good;
    {
        // cmap (3 bytes, stored) claims 2 bytes of table: taken as stored, then the length is wrong.
        woffStoredLonger.replace(44 + 12, 4, std::string("\0\0\0\x02", 4));
    }
    std::string woffShortInflate = good;
    {
        // glyf is compressed; claiming one byte more makes it inflate short.
        const std::size_t at = 44 + 20 * 2;
        // Guards the offset: in another table order the patch would hit the wrong record. The new
        // length 0x1389 is 5001 against 5000 real bytes.
        ASSERT_EQ(woffShortInflate.substr(at, 4), "glyf");
        woffShortInflate.replace(at + 12, 4, std::string("\0\0\x13\x89", 4));
    }
    std::string woffShortDirectory = good.substr(0, 44 + 20 * 2);
    // Unpacks to eight bytes, and the name lengths below sit around that: 7 hits the output limit,
    // 9 leaves the table a byte short, and 8 fits, so there the declared stream size is what
    // fails.
    const std::string stream = DocDeflate::brotliCompress("abcdefgh");
    struct Case {
        const char* what;
        // Holds the call, not its result, so the error arises inside errorMessage. The lambdas
        // capture by reference, so the strings they use must outlive the loop.
        std::function<void()> read;
        std::string message;
    };
    // Some rows promise more than is there: two tables announced with one entry given, or flags
    // 0x3F with two tag characters left instead of four. In the last row two tables of 128 MiB
    // (0x08000000) add up to 256 MiB.
    const Case cases[] = {
        {"43 bytes of WOFF", [&] { sfnt::unwoff(good.substr(0, 43)); }, "WOFF 글꼴이 아니에요."},
        {"a TTF given as WOFF", [&] { sfnt::unwoff(sfnt::build(mixedFont())); }, "WOFF 글꼴이 아니에요."},
        {"WOFF directory cut", [&] { sfnt::unwoff(woffShortDirectory); }, "WOFF 표가 손상됐어요."},
        {"WOFF table past the end", [&] { sfnt::unwoff(woffPastEnd); }, "WOFF 표가 손상됐어요."},
        {"WOFF table of 256 MiB", [&] { sfnt::unwoff(woffHuge); }, "WOFF 표가 손상됐어요."},
        {"WOFF stored bytes longer than the table", [&] { sfnt::unwoff(woffStoredLonger); },
         "WOFF 압축 데이터가 손상됐어요."},
        {"WOFF table inflating short", [&] { sfnt::unwoff(woffShortInflate); }, "WOFF 압축 데이터가 손상됐어요."},
        {"a TTF given as WOFF2", [&] { sfnt::unwoff2(sfnt::build(mixedFont())); }, "WOFF2 글꼴이 아니에요."},
        {"WOFF2 directory past the end", [&] { sfnt::unwoff2(woff2File(entry(0x05, 8), "", 2)); },
         "WOFF2 표가 손상됐어요."},
        {"WOFF2 tag past the end", [&] { sfnt::unwoff2(woff2File(std::string(1, '\x3F') + "ab", "", 1)); },
         "WOFF2 표가 손상됐어요."},
        {"WOFF2 six-byte number", [&] { sfnt::unwoff2(woff2File("\x05\x81\x81\x81\x81\x81\x01", stream, 1)); },
         "WOFF2 숫자 형식 오류"},
        {"WOFF2 stream past the end",
         [&] { sfnt::unwoff2(woff2File(entry(0x05, 8), stream, 1, 0, stream.size() + 1)); },
         "WOFF2 데이터가 손상됐어요."},
        {"WOFF2 stream shorter than the tables", [&] { sfnt::unwoff2(woff2File(entry(0x05, 9), stream, 1)); },
         "WOFF2 압축 데이터가 손상됐어요."},
        {"WOFF2 no stream for a table", [&] { sfnt::unwoff2(woff2File(entry(0x05, 8), "", 1)); },
         "WOFF2 압축 데이터가 손상됐어요."},
        {"WOFF2 stream longer than the tables", [&] { sfnt::unwoff2(woff2File(entry(0x05, 7), stream, 1)); },
         "압축 해제 크기가 한도를 넘었어요."},
        {"WOFF2 tables of 256 MiB in all",
         [&] { sfnt::unwoff2(woff2File(entry(0x05, 0x08000000) + entry(0x06, 0x08000000), stream, 2)); },
         "WOFF2 표가 손상됐어요."},
    };
    for (const Case& c : cases) EXPECT_EQ(errorMessage(c.read), c.message) << c.what;
    // Empty tables need no stream at all.
    const auto empty = sfnt::unwoff2(woff2File(entry(0x05, 0) + entry(0x00, 0), "", 2));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->tables.size(), 2u);
}

// The output limit comes from the lengths in the directory, here 4096 bytes. A check made after
// unpacking would come too late, with 200 MiB already written out.
TEST(DocWOFF, AWoff2BombStopsAtTheDeclaredSize) {
    KEST_REQUIRE_PROGRAM("brotli");
    KestTest::TempFolder folder;
    // 200 MiB of zeros in a few hundred kilobytes, declared as 4 KiB of tables.
    ASSERT_EQ(runShell("head -c 209715200 /dev/zero | brotli -q 1 -c > " + quoted(folder / "bomb.br")).status, 0);
    const std::string bomb = bytesOf(folder / "bomb.br");
    ASSERT_LT(bomb.size(), 1000000u);
    EXPECT_EQ(errorMessage([&] { sfnt::unwoff2(woff2File(entry(0x05, 4096), bomb, 1)); }),
              "압축 해제 크기가 한도를 넘었어요.");
}

// The requirement macros contain GTEST_SKIP, which returns from the enclosing function, so they
// must stand in the test body and not in a helper. The yardstick is our own build, since that is
// what the containers wrap.
TEST(DocWOFF, PeersReadOurFilesWithTheSameTables) {
    KEST_REQUIRE_FILE(FontFixtures::dejaVu);
    KEST_REQUIRE_FILE(FontFixtures::c059);
    KEST_REQUIRE_FONTTOOLS();
    for (const char* program : {"woff2sfnt", "woff2_decompress"}) KEST_REQUIRE_PROGRAM(program);
    for (const auto& source : {FontFixtures::dejaVu, FontFixtures::c059}) {
        SCOPED_TRACE(source.filename().string());
        KestTest::TempFolder folder;
        const sfnt::Font font = sfnt::parse(bytesOf(source));
        const std::string built = sfnt::build(font);
        const auto builtFile = folder.write("built.ttf", built);
        const std::string expected = FontFixtures::fontToolsTables(builtFile);
        // Failures come back as text starting with "failed"; without this check two files failing
        // in the same way would compare equal and pass.
        ASSERT_EQ(expected.rfind("failed", 0), std::string::npos) << expected;

        const auto woffFile = folder.write("ours.woff", sfnt::woff(font));
        // From here to the end of the loop body this path hides the woff2File function.
        const auto woff2File = folder.write("ours.woff2", sfnt::woff2(font));
        EXPECT_EQ(FontFixtures::fontToolsTables(woffFile), expected);
        // A transformed glyf comes back with the same outlines, not the same bytes.
        const bool glyphs = sfnt::find(font, "glyf") != nullptr;
        const std::string content = FontFixtures::fontToolsContent(builtFile);
        ASSERT_EQ(content.rfind("failed", 0), std::string::npos) << content;
        // A font without glyf has no outlines to transform, so it gets the stricter comparison by
        // table hash.
        if (glyphs) {
            EXPECT_EQ(FontFixtures::fontToolsContent(woff2File), content);
        } else {
            EXPECT_EQ(FontFixtures::fontToolsTables(woff2File), expected);
        }

        // The reference WOFF tool gives back the very SFNT build made, and says nothing.
        const auto unwrapped =
            runShell("woff2sfnt " + quoted(woffFile) + " 2>&1 > " + quoted(folder / "woff2sfnt.ttf"));
        EXPECT_EQ(unwrapped.status, 0);
        // Standard error is redirected before standard output, so complaints land in the captured
        // text while the font goes to the file.
        EXPECT_EQ(unwrapped.out, "");
        EXPECT_EQ(bytesOf(folder / "woff2sfnt.ttf"), built);
        ASSERT_EQ(runShell("woff2_decompress " + quoted(woff2File) + " >/dev/null 2>&1").status, 0);
        if (glyphs) {
            EXPECT_EQ(FontFixtures::fontToolsContent(folder / "ours.ttf"), content);
        } else {
            EXPECT_EQ(FontFixtures::fontToolsTables(folder / "ours.ttf"), expected);
        }
    }
}

TEST(DocWOFF, WeReadThePeersFiles) {
    KEST_REQUIRE_FILE(FontFixtures::dejaVu);
    KEST_REQUIRE_FONTTOOLS();
    KEST_REQUIRE_PROGRAM("sfnt2woff");
    KestTest::TempFolder folder;
    fs::copy_file(FontFixtures::dejaVu, folder / "f.ttf");
    const std::string py = std::string(FontFixtures::python) + " -c ";
    ASSERT_EQ(runShell("cd " + quoted(folder.path()) + " && sfnt2woff f.ttf >/dev/null 2>&1").status, 0);
    ASSERT_EQ(runShell(py +
                       "'import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
                       "f.flavor = \"woff\"; f.save(sys.argv[2])' " +
                       quoted(folder / "f.ttf") + " " + quoted(folder / "tools.woff"))
                  .status,
              0);
    ASSERT_EQ(runShell(std::string(FontFixtures::python) +
                       " -m fontTools.ttLib.woff2 compress --no-glyf-transform -o " + quoted(folder / "plain.woff2") +
                       " " + quoted(folder / "f.ttf") + " 2>/dev/null")
                  .status,
              0);
    ASSERT_EQ(runShell(std::string(FontFixtures::python) + " -m fontTools.ttLib.woff2 compress -o " +
                       quoted(folder / "glyf.woff2") + " " + quoted(folder / "f.ttf") + " 2>/dev/null")
                  .status,
              0);
    const sfnt::Font source = sfnt::parse(bytesOf(folder / "f.ttf"));
    // Source and results pass through the same build and parse, so differences in table order
    // between the programs drop out and the data decides.
    const std::string expected = tagsAndData(sfnt::parse(sfnt::build(source)));
    auto withoutHead = [](sfnt::Font font) {
        std::erase_if(font.tables, [](const sfnt::Table& t) { return t.tag == "head"; });
        return tagsAndData(font);
    };
    EXPECT_EQ(tagsAndData(sfnt::parse(sfnt::build(sfnt::unwoff(bytesOf(folder / "f.woff"))))), expected);
    // fontTools rewrites head (its modified date), so the other tables must match.
    EXPECT_EQ(withoutHead(sfnt::parse(sfnt::build(sfnt::unwoff(bytesOf(folder / "tools.woff"))))),
              withoutHead(sfnt::parse(sfnt::build(source))));
    const auto plain = sfnt::unwoff2(bytesOf(folder / "plain.woff2"));
    ASSERT_TRUE(plain) << "a null-transformed file with known-tag indices";
    EXPECT_EQ(withoutHead(sfnt::parse(sfnt::build(*plain))), withoutHead(sfnt::parse(sfnt::build(source))));
    const auto glyphs = sfnt::unwoff2(bytesOf(folder / "glyf.woff2"));
    ASSERT_TRUE(glyphs) << "a transformed glyf table";
    // Outlines rebuilt from a transform may be encoded in other bytes, so fontTools reads the
    // result and the comparison is by points and components.
    const auto rebuilt = folder.write("rebuilt.ttf", sfnt::build(*glyphs));
    auto notHead = [](const std::string& listing) {
        std::string out;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);)
            if (!line.starts_with("head ")) out += line + "\n";
        return out;
    };
    const std::string content = FontFixtures::fontToolsContent(folder / "f.ttf");
    ASSERT_EQ(content.rfind("failed", 0), std::string::npos) << content;
    EXPECT_EQ(notHead(FontFixtures::fontToolsContent(rebuilt)), notHead(content));
}
