// test-label: speed2
#include "FontFixtures.hpp"
#include "KestCore/Engines/Docs/Core/DocDeflate.hpp"
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"
#include "KestCore/Engines/Docs/Fonts/DocWOFF.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using FontFixtures::bytesOf;
using KestTest::quoted;
using KestTest::runShell;
namespace sfnt = KestCore::DocSFNT;
namespace fs = std::filesystem;

namespace {

// Tests the WOFF2 form of glyf and loca, in which glyph data is split into separate streams and
// loca is rebuilt from it. directoryOf and transformedGlyf take apart what the writer made, while
// withTransformedGlyf wraps a glyf table, damaged or not, in a new file for the reader.
// syntheticFont makes a small font that reaches the edges of the encoding, and real fonts cover
// ordinary data. Results are checked by reading them back with the project's own reader and with
// outside programs, because a writer and reader that share a mistake would agree with each other.
struct Entry {
    std::string tag;
    unsigned version = 0;
    std::uint32_t length = 0;
    std::optional<std::uint32_t> transformLength;
};

// The directory of a file whose tags are all spelled out, as our writer makes them.
std::vector<Entry> directoryOf(std::string_view file) {
    std::vector<Entry> entries;
    // The WOFF2 header is 48 bytes long and the directory follows it directly.
    std::size_t pos = 48;
    for (std::size_t k = 0; k < sfnt::be16(file, 12); ++k) {
        const auto flags = static_cast<unsigned char>(file[pos]);
        // The upper two bits of the flags hold the transform version. The tag follows in four
        // bytes of its own, so flags and tag together take five.
        Entry entry{std::string(file.substr(pos + 1, 4)), static_cast<unsigned>(flags >> 6)};
        pos += 5;
        // readBase128 moves pos past the number it reads, so the order of these reads matters.
        entry.length = sfnt::readBase128(file, pos).value_or(0);
        const bool glyphs = entry.tag == "glyf" || entry.tag == "loca";
        // For glyf and loca version 0 means transformed and 3 means left as is; for other tables 0
        // means untouched. So only these two, at version 0, carry a second length.
        if (glyphs && entry.version == 0) entry.transformLength = sfnt::readBase128(file, pos);
        entries.push_back(entry);
    }
    return entries;
}

// The result points into `entries`, so the list has to live as long as the pointer is used. It is
// null when the file has no such table.
const Entry* entryFor(const std::vector<Entry>& entries, const std::string& tag) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.tag == tag; });
    return it == entries.end() ? nullptr : &*it;
}

// One test point: the move from the point before it.
struct Move {
    // Both parts are written as signed 16-bit values, and so must the running position fit. After
    // the last move it stands at (-21734, 21818).
    int dx, dy;
};

// Moves at both sides of every bound of the point encoding.
const Move moves[] = {
    {0, 5},    {0, -1279},  {0, 1280}, {7, 0},   {-1279, 0},    {1280, 0}, {1, 1},      {-64, 64}, {65, -1},
    {64, -65}, {768, -768}, {-769, 2}, {3, 769}, {4095, -4095}, {4096, 1}, {-1, -4096}, {0, 0},    {-30000, 30000},
};

std::string glyphBox(int xMin, int yMin, int xMax, int yMax) {
    std::string box;
    // The order is fixed by the glyph header. Negative values become two's complement in the cast.
    for (const int v : {xMin, yMin, xMax, yMax}) sfnt::put16(static_cast<std::uint16_t>(v), box);
    return box;
}

// A TrueType font of four glyphs: empty; one contour through `moves`, every
// coordinate written long; the same with a box wider than its points; a
// composite of the second, shifted, with instructions.
sfnt::Font syntheticFont(bool shortOffsets = false) {
    int x = 0, y = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string flags, xs, ys;
    for (std::size_t k = 0; k < std::size(moves); ++k) {
        x += moves[k].dx;
        y += moves[k].dy;
        // The box starts from the first point, not from the origin, so that it is exactly the box
        // of the points.
        xMin = k == 0 ? x : std::min(xMin, x), xMax = k == 0 ? x : std::max(xMax, x);
        yMin = k == 0 ? y : std::min(yMin, y), yMax = k == 0 ? y : std::max(yMax, y);
        // Every third point, from the second on, lies off the curve. No flag asks for a short or
        // repeated coordinate, so each takes two bytes even where it is zero.
        flags.push_back(static_cast<char>(k % 3 == 1 ? 0x00 : 0x01));
        sfnt::put16(static_cast<std::uint16_t>(moves[k].dx), xs);
        sfnt::put16(static_cast<std::uint16_t>(moves[k].dy), ys);
    }
    // A simple glyph in file order: contour count at byte 0, box at 2, the last point of each
    // contour at 10 and 12, instruction length at 14, then instructions, flags, x and y. The tests
    // that spoil glyphs rely on these positions.
    auto simple = [&](const std::string& box) {
        std::string glyph;
        sfnt::put16(2, glyph);
        glyph += box;
        sfnt::put16(4, glyph);                                                // the first contour: 5 points
        sfnt::put16(static_cast<std::uint32_t>(std::size(moves) - 1), glyph); // the second: the rest
        sfnt::put16(3, glyph);
        glyph += "\xB0\x01\x2F"; // instructions
        return glyph + flags + xs + ys;
    };
    std::string composite;
    // A contour count of -1 marks a composite glyph.
    sfnt::put16(static_cast<std::uint16_t>(-1), composite);
    // This box does not follow from the component, so it comes back right only if the file stores
    // it.
    composite += glyphBox(-100, -200, 300, 400);
    sfnt::put16(0x0001 | 0x0002 | 0x0100, composite); // word offsets, as x and y, instructions follow
    // The component is glyph 1; the next two values shift it by (-300, 1000).
    sfnt::put16(1, composite);
    sfnt::put16(static_cast<std::uint16_t>(-300), composite);
    sfnt::put16(1000, composite);
    sfnt::put16(2, composite);
    composite += "\x2F\x2F";
    // The second glyph's box follows from its points and can be computed again. The third's is 10
    // units wider to the left and at the top, so it has to be stored.
    const std::string glyphs[] = {"", simple(glyphBox(xMin, yMin, xMax, yMax)),
                                  simple(glyphBox(xMin - 10, yMin, xMax, yMax + 10)), composite};
    std::string glyf, loca;
    auto offset = [&] {
        // Short offsets store half the value, which works only because every glyph starts at an
        // even position.
        if (shortOffsets) sfnt::put16(static_cast<std::uint32_t>(glyf.size() / 2), loca);
        else sfnt::put32(static_cast<std::uint32_t>(glyf.size()), loca);
    };
    for (const std::string& glyph : glyphs) {
        offset();
        glyf += glyph;
        // Pads to an even length: a simple glyph of 109 bytes takes 110.
        glyf.append(glyf.size() % 2, '\0');
    }
    // loca needs one offset more than there are glyphs, to mark the end of the last: five here, so
    // 20 bytes long or 10 short.
    offset();
    std::string head(54, '\0');
    head[0] = 0x00, head[1] = 0x01;
    head[12] = 0x5F, head[13] = 0x0F, head[14] = 0x3C, head[15] = static_cast<char>(0xF5);
    head[18] = 0x04; // 1024 units per em
    // The low byte of the loca format: 0 for short offsets, 1 for long.
    head[51] = shortOffsets ? 0 : 1;
    std::string maxp;
    // Version 0.5 of maxp has nothing after the glyph count, so the table is complete with six
    // bytes.
    sfnt::put32(0x00005000, maxp);
    sfnt::put16(std::size(glyphs), maxp);
    return {sfnt::trueTypeFlavor, {{"head", 0, head}, {"maxp", 0, maxp}, {"loca", 0, loca}, {"glyf", 0, glyf}}};
}

std::string& tableOf(sfnt::Font& font, const char* tag) {
    // Returns a reference into the font so that callers can change the table in place. The tag has
    // to be present.
    return std::find_if(font.tables.begin(), font.tables.end(), [&](auto& t) { return t.tag == tag; })->data;
}

// The transformed glyf table our writer makes of the font.
std::string transformedGlyf(const sfnt::Font& font) {
    const std::string file = sfnt::woff2(font);
    const auto entries = directoryOf(file);
    // Walks the directory a second time only to find where it ends, since its entries vary in
    // length; the compressed data starts there.
    std::size_t pos = 48;
    for (const Entry& e : entries) {
        pos += 5;
        sfnt::readBase128(file, pos);
        if (e.transformLength) sfnt::readBase128(file, pos);
    }
    // All tables share one compressed stream, whose size is at byte 20 of the header.
    const std::string all =
        KestCore::DocDeflate::brotliDecompress(std::string_view(file).substr(pos, sfnt::be32(file, 20)), 1 << 20);
    std::size_t at = 0;
    for (const Entry& e : entries) {
        // Tables lie in the stream in directory order, each with its transformed length if it has
        // one, so adding these up leads to glyf.
        const std::uint32_t size = e.transformLength.value_or(e.length);
        if (e.tag == "glyf") return all.substr(at, size);
        at += size;
    }
    return {};
}

// A file of the font's head and maxp with `glyf` as its transformed glyf.
std::string withTransformedGlyf(const sfnt::Font& font, const std::string& glyf) {
    std::string directory, stream;
    for (const char* tag : {"glyf", "head", "loca", "maxp"}) {
        const std::string name = tag;
        // 0x3F is version 0 with the tag index 63, which says that the tag is spelled out.
        directory.push_back('\x3F');
        directory += name;
        const std::string data = name == "glyf" ? glyf : sfnt::find(font, name)->data;
        // The original length still comes from the font's own table, also for glyf, whose data has
        // been replaced.
        sfnt::putBase128(static_cast<std::uint32_t>(sfnt::find(font, name)->data.size()), directory);
        if (name == "glyf" || name == "loca")
            sfnt::putBase128(name == "glyf" ? static_cast<std::uint32_t>(data.size()) : 0, directory);
        // A transformed loca has length 0 and adds nothing to the stream; the reader has to
        // rebuild it from glyf.
        if (name != "loca") stream += data;
    }
    const std::string compressed = KestCore::DocDeflate::brotliCompress(stream);
    std::string file = "wOF2";
    sfnt::put32(sfnt::trueTypeFlavor, file);
    // This length and the total font size below stay zero. The intact case in the damage test
    // shows that the reader accepts that. With the 24 zero bytes at the end the header comes to
    // 48.
    sfnt::put32(0, file);
    sfnt::put16(4, file);
    sfnt::put16(0, file);
    sfnt::put32(0, file);
    sfnt::put32(static_cast<std::uint32_t>(compressed.size()), file);
    file.append(24, '\0');
    return file + directory + compressed;
}

} // namespace

// The outside decoder and our own reader give back the outlines of real
// fonts; CFF outlines pass untouched.
TEST(DocWOFF2GlyfTransform, RealFontsComeBackWithTheirGlyphs) {
    KEST_REQUIRE_FONTTOOLS();
    KEST_REQUIRE_PROGRAM("woff2_decompress");
    struct Case {
        fs::path font;
        bool transformed;
    };
    const Case cases[] = {
        {FontFixtures::dejaVu, true},
        {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf", true}, // hinted, composites
        {"/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf", true},
        {FontFixtures::c059, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font.filename().string());
        // A missing font counts as a failure, but the loop goes on so that the other fonts are
        // still tested.
        if (!fs::exists(c.font)) {
            ADD_FAILURE() << "needs the font " << c.font << " (scripts/setup installs it)";
            continue;
        }
        KestTest::TempFolder folder;
        const sfnt::Font font = sfnt::parse(bytesOf(c.font));
        const std::string file = sfnt::woff2(font);
        const auto entries = directoryOf(file);
        const Entry* glyf = entryFor(entries, "glyf");
        const Entry* loca = entryFor(entries, "loca");
        if (c.transformed) {
            ASSERT_TRUE(glyf && loca);
            EXPECT_EQ(glyf->version, 0u);
            EXPECT_EQ(loca->version, 0u);
            ASSERT_TRUE(glyf->transformLength && loca->transformLength);
            EXPECT_LT(*glyf->transformLength, glyf->length);
            EXPECT_EQ(*loca->transformLength, 0u) << "loca takes no bytes";
        } else {
            EXPECT_FALSE(glyf || loca);
            // Without glyf and loca no other table may carry a transform, and version 0 says so.
            for (const Entry& e : entries) EXPECT_EQ(e.version, 0u) << e.tag;
        }
        // The font is rebuilt before it serves as the reference, so both sides of the byte
        // comparison below have passed through build.
        const auto source = folder.write("source.ttf", sfnt::build(font));
        const std::string expected = FontFixtures::fontToolsContent(source);
        ASSERT_EQ(expected.rfind("failed", 0), std::string::npos) << expected;

        folder.write("ours.woff2", file);
        // The program writes ours.ttf next to its input, which is the file read afterwards.
        ASSERT_EQ(runShell("woff2_decompress " + quoted(folder / "ours.woff2") + " >/dev/null 2>&1").status, 0);
        EXPECT_EQ(FontFixtures::fontToolsContent(folder / "ours.ttf"), expected) << "the outside decoder";

        const auto back = sfnt::unwoff2(file);
        ASSERT_TRUE(back);
        const auto rebuilt = folder.write("rebuilt.ttf", sfnt::build(*back));
        EXPECT_EQ(FontFixtures::fontToolsContent(rebuilt), expected) << "our reader";
        // Transformed glyphs may come back with their points packed differently, so only their
        // content is compared. Without a transform the bytes must match too.
        if (!c.transformed) EXPECT_EQ(bytesOf(rebuilt), bytesOf(source));
    }
}

// Every bound of the point encoding, an explicit box, a composite with
// instructions and an empty glyph, read back by both decoders.
TEST(DocWOFF2GlyfTransform, EveryPointEncodingComesBack) {
    KEST_REQUIRE_FONTTOOLS();
    KEST_REQUIRE_PROGRAM("woff2_decompress");
    for (const bool shortOffsets : {false, true}) {
        SCOPED_TRACE(shortOffsets ? "short offsets" : "long offsets");
        KestTest::TempFolder folder;
        const sfnt::Font font = syntheticFont(shortOffsets);
        const auto source = folder.write("source.ttf", sfnt::build(font));
        const std::string expected = FontFixtures::fontToolsContent(source);
        // Makes sure fontTools really listed the first test point. Otherwise the later checks
        // might compare two equal error texts.
        ASSERT_NE(expected.find("glyph00001 [(0, 5)"), std::string::npos) << expected;

        const std::string file = sfnt::woff2(font);
        ASSERT_TRUE(entryFor(directoryOf(file), "glyf")->transformLength) << "glyf is transformed";
        folder.write("ours.woff2", file);
        ASSERT_EQ(runShell("woff2_decompress " + quoted(folder / "ours.woff2") + " >/dev/null 2>&1").status, 0);
        EXPECT_EQ(FontFixtures::fontToolsContent(folder / "ours.ttf"), expected);

        const auto back = sfnt::unwoff2(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(FontFixtures::fontToolsContent(folder.write("rebuilt.ttf", sfnt::build(*back))), expected);
    }
}

// Glyph data that does not parse is kept as it stands, untransformed.
TEST(DocWOFF2GlyfTransform, GlyphsThatDoNotParseStayUntransformed) {
    struct Case {
        const char* what;
        void (*spoil)(sfnt::Font&);
    };
    // Glyph 0 is empty, so glyph 1 starts at byte 0 of glyf. Byte 14 makes the instruction length
    // 0x7F03; byte 12 moves the last point from 17 to 0x0111 = 273; byte 13 ends the second
    // contour at 2, before the first one's 4. In loca, byte 7 turns the second offset into 127
    // while the third is 110, and 16 bytes hold four offsets where five are needed.
    const Case cases[] = {
        {"instructions past the glyph's end", [](sfnt::Font& f) { tableOf(f, "glyf")[14] = '\x7F'; }},
        {"points past the glyph's end", [](sfnt::Font& f) { tableOf(f, "glyf")[12] = '\x01'; }},
        {"loca past glyf", [](sfnt::Font& f) { tableOf(f, "loca")[7] = '\x7F'; }},
        {"loca one offset short", [](sfnt::Font& f) { tableOf(f, "loca").resize(16); }},
        {"contour ends out of order", [](sfnt::Font& f) { tableOf(f, "glyf")[13] = '\x02'; }},
        {"an unknown loca format", [](sfnt::Font& f) { tableOf(f, "head")[51] = 2; }},
    };
    for (const Case& c : cases) {
        sfnt::Font font = syntheticFont();
        c.spoil(font);
        const std::string file = sfnt::woff2(font);
        const auto entries = directoryOf(file);
        // Version 3 shows that the writer gave up the transform. Both tables must do so together,
        // because a transformed loca holds no data of its own.
        EXPECT_EQ(entryFor(entries, "glyf")->version, 3u) << c.what;
        EXPECT_EQ(entryFor(entries, "loca")->version, 3u) << c.what;
        const auto back = sfnt::unwoff2(file);
        ASSERT_TRUE(back) << c.what;
        // The spoiled bytes come back exactly as they were; nothing is repaired or dropped on the
        // way.
        EXPECT_EQ(sfnt::build(*back), sfnt::build(font)) << c.what;
    }
}

// A damaged transformed glyf table fails with the reader's message instead
// of reading past its streams.
TEST(DocWOFF2GlyfTransform, ADamagedTransformedGlyfFails) {
    const sfnt::Font font = syntheticFont();
    const std::string good = transformedGlyf(font);
    ASSERT_GT(good.size(), 40u);
    // The control: the undamaged table in the same wrapping must read, so a failure below is due
    // to the one changed byte.
    const auto intact = sfnt::unwoff2(withTransformedGlyf(font, good));
    ASSERT_TRUE(intact) << "the rewrapped table reads as it is";
    // The file stored nothing for loca, so the matching size shows that it was rebuilt.
    EXPECT_EQ(sfnt::find(*intact, "loca")->data.size(), sfnt::find(font, "loca")->data.size());
    struct Case {
        const char* what;
        std::size_t at; // a byte of the transformed table
        char value;
    };
    // The table opens with a 36-byte header: the glyph count at 4, the loca format at 6, then from
    // byte 8 seven stream sizes of four bytes each. Bytes 19, 23, 27 and 31 are the low ends of
    // four of those sizes. Byte 36 is the high half of glyph 0's contour count, so 0xFF turns 0
    // into -256.
    const Case cases[] = {
        {"contour stream larger than the table", 8, '\x7F'},
        {"flag stream of one byte", 19, '\x01'},
        {"glyph stream of two bytes", 23, '\x02'},
        {"composite stream of two bytes", 27, '\x02'},
        {"box stream without its bitmap", 31, '\x00'},
        {"a contour count below -1", 36, '\xFF'},
        {"an unknown loca format", 7, '\x02'},
    };
    for (const Case& c : cases) {
        std::string spoiled = good;
        spoiled[c.at] = c.value;
        // Stays empty if nothing is thrown, so a damaged table that reads without complaint fails
        // the comparison below.
        std::string message;
        try {
            sfnt::unwoff2(withTransformedGlyf(font, spoiled));
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "WOFF2 압축 데이터가 손상됐어요.") << c.what;
    }
}

// The browser-side checker takes our files.
TEST(DocWOFF2GlyfTransform, TheSanitizerTakesOurFiles) {
    KEST_REQUIRE_PROGRAM("ots-sanitize");
    // One font with TrueType outlines and one with CFF, so files with and without the transform
    // are both checked.
    for (const fs::path& font : {FontFixtures::dejaVu, FontFixtures::c059}) {
        KEST_REQUIRE_FILE(font);
        KestTest::TempFolder folder;
        const auto file = folder.write("f.woff2", sfnt::woff2(sfnt::parse(bytesOf(font))));
        // 2>&1 brings the sanitizer's complaints into run.out, where the failure message can show
        // them.
        const auto run = runShell("ots-sanitize " + quoted(file) + " " + quoted(folder / "out.ttf") + " 2>&1");
        EXPECT_EQ(run.status, 0) << font << ": " << run.out;
    }
}
