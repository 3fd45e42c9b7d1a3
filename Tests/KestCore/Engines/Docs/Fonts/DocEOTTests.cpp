// test-label: fonts
#include "FontFixtures.hpp"
#include "KestCore/Engines/Docs/Fonts/DocEOT.hpp"
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"
#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using FontFixtures::bytesOf;
using KestTest::errorMessage;
using KestTest::quoted;
using KestTest::runShell;
namespace sfnt = KestCore::DocSFNT;

namespace fs = std::filesystem;

namespace {

// Reads from the highest byte down, so i is 3, 2, 1, 0 inside the body: BC 02 00 00 gives 0x2BC,
// or 700. The cast keeps bytes above 0x7F from being sign-extended. The caller must make sure that
// pos + 3 is inside the bytes.
std::uint32_t le32(std::string_view bytes, std::size_t pos) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[pos + i]);
    return value;
}
std::uint16_t le16(std::string_view bytes, std::size_t pos) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[pos]) |
                                      (static_cast<unsigned char>(bytes[pos + 1]) << 8));
}

// An OS/2 table of `size` bytes: PANOSE 1..10, fsSelection italic, weight
// 700, fsType 8, ranges and code pages counting up from 0x01020304.
std::string os2(std::size_t size) {
    std::string t(size, '\0');
    auto set32 = [&](std::size_t pos, std::uint32_t v) {
        // A field that does not fit whole is left out without a word, which is how one function
        // yields every table version. With 78 bytes the code pages at 78 and 82 are dropped; with
        // 10 bytes only the weight at 4 and fsType at 8..9 remain.
        if (pos + 4 > t.size()) return;
        std::string b;
        sfnt::put32(v, b);
        t.replace(pos, 4, b);
    };
    auto set16 = [&](std::size_t pos, std::uint32_t v) {
        if (pos + 2 > t.size()) return;
        std::string b;
        sfnt::put16(v, b);
        t.replace(pos, 2, b);
    };
    set16(4, 700);
    set16(8, 8);
    for (std::size_t i = 0; i < 10 && 32 + i < t.size(); ++i) t[32 + i] = static_cast<char>(i + 1);
    for (std::size_t k = 0; k < 4; ++k) set32(42 + 4 * k, 0x01020304 + static_cast<std::uint32_t>(k));
    // fsSelection is the big-endian pair at 62, so its italic bit, bit 0, sits in the second byte.
    if (t.size() > 63) t[63] = 0x01;
    set32(78, 0xA0000001);
    set32(82, 0xB0000002);
    return t;
}

} // namespace

// Each case gives the size of an OS/2 table and which header groups it can fill; groups it cannot
// fill must read as zero, except the weight, which falls back to 400. The font data is passed
// separately from the parsed tables, so four arbitrary bytes will do for it.
TEST(DocEOT, HeaderFieldsComeFromOS2WithTheirDefaults) {
    struct Case {
        const char* what;
        std::size_t os2Size; // 0: no OS/2 table
        bool panose, italic, ranges, codePages;
        std::uint32_t weight;
        std::uint16_t fsType;
    };
    const Case cases[] = {
        {"no OS/2", 0, false, false, false, false, 400, 0},
        {"version 0 (78 bytes)", 78, true, true, true, false, 700, 8},
        {"version 1 and later (96 bytes)", 96, true, true, true, true, 700, 8},
        {"too short for anything but weight and fsType", 10, false, false, false, false, 700, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sfnt::Font font{sfnt::trueTypeFlavor, {}};
        if (c.os2Size) font.tables.push_back({"OS/2", 0, os2(c.os2Size)});
        const std::string sfntBytes = "SFNT";
        const std::string eot = sfnt::eot(font, sfntBytes);
        EXPECT_EQ(le32(eot, 0), eot.size());
        EXPECT_EQ(le32(eot, 4), 4u);
        EXPECT_EQ(le32(eot, 8), 0x00020001u);
        EXPECT_EQ(eot.substr(16, 10), c.panose ? std::string("\1\2\3\4\5\6\7\x08\x09\x0A") : std::string(10, '\0'));
        EXPECT_EQ(eot[26], 1);
        EXPECT_EQ(eot[27], c.italic ? 1 : 0);
        EXPECT_EQ(le32(eot, 28), c.weight);
        EXPECT_EQ(le16(eot, 32), c.fsType);
        EXPECT_EQ(le16(eot, 34), 0x504C);
        EXPECT_EQ(le32(eot, 36), c.ranges ? 0x01020304u : 0u);
        // The fourth range, at 36 + 3 * 4, is checked along with the first: os2 counts up by one
        // per range, so 0x01020307 shows that all four were stepped through in order.
        EXPECT_EQ(le32(eot, 48), c.ranges ? 0x01020307u : 0u);
        EXPECT_EQ(le32(eot, 52), c.codePages ? 0xA0000001u : 0u);
        EXPECT_EQ(le32(eot, 56), c.codePages ? 0xB0000002u : 0u);
        EXPECT_EQ(le32(eot, 60), 0u) << "no head table";
        EXPECT_TRUE(eot.ends_with(sfntBytes));
    }
    sfnt::Font bold{sfnt::trueTypeFlavor, {{"OS/2", 0, os2(96)}}};
    // Compares raw bytes without le32, so the byte order is pinned independently of the helper:
    // 700 is 0x02BC, stored as BC 02. The explicit length is needed because the literal contains
    // zero bytes.
    EXPECT_EQ(sfnt::eot(bold, "x").substr(28, 4), std::string("\xBC\x02\0\0", 4));
}

TEST(DocEOT, NamesAreWrittenAsLittleEndianUTF16InTheirOrder) {
    KEST_REQUIRE_FILE(FontFixtures::dejaVu);
    const std::string sfntBytes = sfnt::build(sfnt::parse(bytesOf(FontFixtures::dejaVu)));
    const sfnt::Font font = sfnt::parse(sfntBytes);
    const std::string eot = sfnt::eot(font, sfntBytes);
    // The first name's size field follows 80 bytes of fixed fields and two of padding. Each name
    // is then a two-byte size, the text and two bytes of padding.
    std::size_t pos = 82;
    std::vector<std::string> names;
    for (int k = 0; k < 4; ++k) {
        const std::size_t size = le16(eot, pos);
        std::string text;
        // Keeps the low byte of each UTF-16 unit, which is enough for the ASCII names of this
        // font.
        for (std::size_t i = 0; i < size; i += 2) text += static_cast<char>(eot[pos + 2 + i]);
        names.push_back(text);
        // The size counts bytes, not characters: "Book" has size 8, so pos moves on by 2 + 8 + 2 =
        // 12.
        pos += 2 + size + 2;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"DejaVu Sans", "Book", "Version 2.37", "DejaVu Sans"}));
    EXPECT_EQ(le16(eot, pos - 2), 0) << "Padding5";
    EXPECT_EQ(le16(eot, pos), 0) << "no root string";
    EXPECT_EQ(eot.substr(pos + 2), sfntBytes);
    // Offset 8 of head is its checksum adjustment, big-endian in the font and little-endian in the
    // EOT header.
    EXPECT_EQ(le32(eot, 60), sfnt::be32(sfnt::find(font, "head")->data, 8));
    EXPECT_EQ(sfnt::uneot(eot), sfntBytes);

    // A name the font lacks is a zero size and straight away its padding.
    const sfnt::Font bare{sfnt::trueTypeFlavor, {{"cmap", 0, "x"}}};
    // From offset 80: two bytes of padding, four names of a zero size plus padding, and a zero
    // root string size, 20 bytes in all before the font data.
    std::string expected(2 + 4 * 4 + 2, '\0');
    expected.push_back('z');
    EXPECT_EQ(sfnt::eot(bare, "z").substr(80), expected);
}

TEST(DocEOT, ReaderTakesTheLastDataBytesBeforeTheDeclaredEnd) {
    const std::string sfntBytes = "0123456789";
    // A font without tables gives a 100-byte header, so with the ten data bytes the file is 110
    // bytes long. The cases below are variations on that.
    const std::string plain = sfnt::eot({sfnt::trueTypeFlavor, {}}, sfntBytes);
    // Takes the file by value, so each case patches its own copy and plain stays intact. The four
    // bytes are written lowest first.
    auto with = [&](std::string file, std::size_t pos, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[pos + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return file;
    };
    std::string xored = with(plain, 12, 0x10000000);
    // Only the font data is XORed with 0x50; the header stays readable, and the flag set at offset
    // 12 tells the reader to undo it.
    for (std::size_t i = xored.size() - sfntBytes.size(); i < xored.size(); ++i) xored[i] ^= 0x50;
    struct Case {
        const char* what;
        std::string file;
        std::string result; // when read
        std::string message;
    };
    const auto size = static_cast<std::uint32_t>(plain.size());
    // The declared end may overshoot the file by four bytes (114 for 110) but not by five. Data is
    // counted back from that end, so "junk" after it is ignored. Sizes 50 and 60 both fit the
    // 110-byte file, so that case can fail only against the declared end. Clearing four bytes at
    // 32 wipes the magic number at 34 along with fsType, which was zero already.
    const Case cases[] = {
        {"as written", plain, sfntBytes, ""},
        {"EOTSize four bytes past the file", with(plain, 0, size + 4), sfntBytes, ""},
        {"EOTSize five bytes past the file", with(plain, 0, size + 5), "", "EOT 글꼴이 손상됐어요."},
        {"trailing bytes after EOTSize", plain + "junk", sfntBytes, ""},
        {"obfuscated", xored, sfntBytes, ""},
        {"MicroType", with(plain, 12, 0x00000004), "", "MicroType 압축 EOT는 지원하지 않아요."},
        {"MicroType and obfuscated", with(plain, 12, 0x10000004), "", "MicroType 압축 EOT는 지원하지 않아요."},
        {"no font data", with(plain, 4, 0), "", "EOT 글꼴이 손상됐어요."},
        {"font data larger than the file", with(plain, 4, size + 1), "", "EOT 글꼴이 손상됐어요."},
        {"font data larger than EOTSize", with(with(plain, 0, 50), 4, 60), "", "EOT 글꼴이 손상됐어요."},
        {"82 bytes", plain.substr(0, 82), "", "EOT 글꼴이 아니에요."},
        {"no magic number", with(plain, 32, 0), "", "EOT 글꼴이 아니에요."},
    };
    for (const Case& c : cases) {
        std::string result;
        // An empty message means nothing was thrown; on a throw, result keeps its initial empty
        // string, which the failing cases expect.
        EXPECT_EQ(errorMessage([&] { result = sfnt::uneot(c.file); }), c.message) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
}

TEST(DocEOT, PeersReadOursAndWeReadTheirs) {
    KEST_REQUIRE_FILE(FontFixtures::dejaVu);
    for (const char* program : {"mkeot", "eotinfo"}) KEST_REQUIRE_PROGRAM(program);
    KestTest::TempFolder folder;
    const std::string source = bytesOf(FontFixtures::dejaVu);
    ASSERT_EQ(runShell("mkeot " + quoted(FontFixtures::dejaVu) + " > " + quoted(folder / "theirs.eot")).status, 0);
    // The other program's file must give back the source byte for byte, with no rebuild in
    // between.
    EXPECT_EQ(sfnt::uneot(bytesOf(folder / "theirs.eot")), source);

    const std::string built = sfnt::build(sfnt::parse(source));
    const auto ours = folder.write("ours.eot", sfnt::eot(sfnt::parse(built), built));
    const auto info = runShell("eotinfo " + quoted(ours));
    EXPECT_EQ(info.status, 0);
    // The label is matched with its exact run of spaces, so the check depends on how eotinfo lays
    // out its listing.
    EXPECT_NE(info.out.find("FamilyName:         DejaVu Sans"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Weight:             400"), std::string::npos) << info.out;
}
