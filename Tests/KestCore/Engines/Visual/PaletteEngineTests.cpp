// test-label: visual-tools
#include "KestCore/Engines/Visual/PaletteEngine.hpp"

#include "KestCore/Engines/Visual/VisualEngines.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Model/RoutePlanner.hpp"

#include "Support/ErrorMessage.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using namespace KestCore;
using KestTest::errorMessage;
using KestTest::quoted;
using KestTest::readText;
using KestTest::runShell;
using KestTest::TempFolder;
using Swatch = PaletteEngine::Swatch;

namespace {

// A swatch without a name is different from one with an empty name: the writers put the hex code
// in its place or leave the name out.
Swatch rgb(int r, int g, int b, std::optional<std::string> name = std::nullopt) { return {r, g, b, std::move(name)}; }

ConversionEdge edge(const std::string& from, const std::string& to) {
    for (const ConversionEdge& e : PaletteEngine::edgeList())
        if (e.from.raw == from && e.to.raw == to) return e;
    // A missing edge is recorded as a failure and an empty edge is returned, because a fatal
    // assertion cannot be used in a function that returns a value.
    ADD_FAILURE() << "no edge " << from << " -> " << to;
    return {};
}

// Runs one conversion the way the engine is called, taking the source form from the file's
// extension. Errors pass through as exceptions, so callers wrap it in `errorMessage` to test a
// failure.
fs::path convert(const TempFolder& folder, const fs::path& input, const std::string& to,
                 std::optional<TraceOptions> trace = std::nullopt) {
    ConvertRequest request;
    request.input = input;
    // Cuts off the leading dot, so the input must have an extension. "jpeg" is then looked up
    // under "jpg", the spelling the edges use.
    std::string from = input.extension().string().substr(1);
    if (from == "jpeg") from = "jpg";
    request.edge = edge(from, to);
    // colours.gpl going to act becomes out-colours.act. The tests for bad input rebuild this name
    // to check that nothing was written, so both must change together.
    request.output = folder / ("out-" + input.stem().string() + "." + to);
    request.work = folder / "work";
    request.options.trace = trace;
    CancelToken cancel;
    PaletteEngine::shared()->convert(request, nullptr, cancel);
    return request.output;
}

// Little-endian bytes of a number.
std::string le(std::uint32_t value, int bytes) {
    std::string out;
    // Lowest byte first: `le(100, 4)` gives 64 00 00 00 in hex. The value is unsigned, so the
    // shift brings in zeros even for 0xFFFFFFFF.
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// Builds a table with the trailer: 256 colours of three bytes, then the colour count with its high
// byte first, then two bytes FF. Entry i has red i and no green or blue, so the last colour read
// shows how many were taken.
std::string act772(std::uint8_t high, std::uint8_t low) {
    std::string bytes(768, '\0');
    for (int i = 0; i < 256; ++i) bytes[std::size_t(3 * i)] = char(i);
    return bytes + char(high) + char(low) + "\xff\xff";
}

// A premultiplied RGBA picture as a PNG, written through the image layer.
fs::path png(const TempFolder& folder, const std::string& name, const std::vector<std::array<std::uint8_t, 4>>& pixels,
             int width) {
    // The image layer is started before any picture is built or written.
    ImageLayer::start();
    VisualKit::PixelBuffer buffer;
    buffer.width = width;
    // The number of pixels must be a multiple of the width, as the division drops a remainder. In
    // each pixel no colour may exceed its alpha, since the values are premultiplied.
    buffer.height = int(pixels.size()) / width;
    for (const auto& p : pixels) buffer.data.insert(buffer.data.end(), p.begin(), p.end());
    const fs::path file = folder / name;
    VisualKit::writePNG(VisualKit::image(buffer), file);
    return file;
}

// A palette file that must fail with `message` on its way to `to`.
struct BadInput {
    // The extension matters, because the conversion takes the source form from it.
    const char* name;
    std::string bytes;
    const char* to;
    std::string message;
};

} // namespace

TEST(PaletteEngine, EdgesInTheirOrderAndTheRegistryPlace) {
    const std::vector<ConversionEdge>& edges = PaletteEngine::edgeList();
    const std::vector<FormatID>& pictures = VisualFormats::common();
    // Fifteen edges between palette forms come first, then two for each picture format. The count
    // is fatal because the loops below index straight into the list.
    ASSERT_EQ(edges.size(), 15 + 2 * pictures.size());
    // Each of the three readable forms goes to the other two and to txt, json and svg, which makes
    // 3 * 5 = 15. The order is part of what is tested.
    const char* expected[15][2] = {{"pal", "gpl"}, {"pal", "act"}, {"pal", "txt"}, {"pal", "json"}, {"pal", "svg"},
                                   {"gpl", "act"}, {"gpl", "pal"}, {"gpl", "txt"}, {"gpl", "json"}, {"gpl", "svg"},
                                   {"act", "gpl"}, {"act", "pal"}, {"act", "txt"}, {"act", "json"}, {"act", "svg"}};
    for (std::size_t i = 0; i < 15; ++i) {
        const std::string to = expected[i][1];
        EXPECT_EQ(edges[i].from.raw, expected[i][0]) << i;
        EXPECT_EQ(edges[i].to.raw, to) << i;
        EXPECT_EQ(edges[i].cost, 10);
        // Text, JSON and SVG are dead ends: such an edge may only be a whole route. Edges between
        // the palette forms may be links in a longer one.
        EXPECT_EQ(edges[i].directOnly, to == "txt" || to == "json" || to == "svg") << i;
        EXPECT_FALSE(edges[i].imageSources.has_value());
        EXPECT_FALSE(edges[i].originals.has_value());
    }
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t j = 0; j < 2; ++j) {
            // Picture i owns places 15 + 2i for gpl and 16 + 2i for act, so the third picture's
            // act edge is number 20.
            const ConversionEdge& e = edges[15 + 2 * i + j];
            EXPECT_EQ(e.from, pictures[i]);
            EXPECT_EQ(e.to.raw, j == 0 ? "gpl" : "act");
            EXPECT_EQ(e.cost, 30);
            EXPECT_TRUE(e.directOnly);
            // Comparing with a filled optional tells true apart from unset, which is what the
            // palette edges above have.
            EXPECT_EQ(e.imageSources, std::optional<bool>(true));
        }

    // Right after the PostScript engine, whatever else is listed.
    std::vector<std::string> ids;
    for (const ConversionEngineRef& engine : VisualEngines::all()) ids.push_back(engine->id());
    const auto at = std::find(ids.begin(), ids.end(), PaletteEngine::engineID);
    ASSERT_NE(at, ids.end());
    // The engine must not be first either, since the next line looks at the entry before it.
    ASSERT_NE(at, ids.begin());
    EXPECT_EQ(*(at - 1), "visual.postscript");
    EXPECT_EQ(PaletteEngine::shared()->name(), "팔레트");
    EXPECT_TRUE(PaletteEngine::shared()->status().available);
    EXPECT_EQ(PaletteEngine::shared()->maxParallel(), 0);
}

// The text list and the pictures' palettes end a route: nothing reads them on.
TEST(PaletteEngine, ThePlannerUsesEndEdgesOnlyAsTheWholeRoute) {
    const std::vector<ConversionEngineRef> engines{PaletteEngine::shared(),
                                                   KestTest::fakeEngine("doc", "txt>pdf 1; svg>pdf 1")};
    const RoutePlanner planner(engines, FormatRegistry::shared(), [](std::string_view) { return 0; });
    const auto text = planner.plan("gpl", "txt", EdgeMode::convert);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->hops(), 1);
    const auto act = planner.plan("gpl", "act", EdgeMode::convert);
    ASSERT_TRUE(act);
    EXPECT_EQ(act->engineIDs(), std::vector<std::string>{PaletteEngine::engineID});
    EXPECT_TRUE(planner.plan("png", "gpl", EdgeMode::convert));
    // Each pair has a tempting detour: gpl to pdf through txt or svg, png to svg or pal through
    // gpl, jpg to txt through act. Every one of them would use an end edge as a link.
    for (const auto& [from, to] : std::vector<std::pair<const char*, const char*>>{
             {"gpl", "pdf"}, {"act", "pdf"}, {"png", "svg"}, {"png", "pal"}, {"jpg", "txt"}})
        EXPECT_FALSE(planner.plan(from, to, EdgeMode::convert)) << from << " -> " << to;
}

TEST(PaletteEngine, ReadsGIMPPalettes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Swatch> swatches;
    };
    // A colour line needs three whole numbers at its start, or it is skipped without an error.
    // Values outside 0 to 255 are clamped, so 300 -5 +7 gives 255, 0, 7. A number too long for 64
    // bits is not clamped: its line is dropped. U+2028 ends a line just as a line feed does.
    const Case cases[] = {
        {"names joined, Untitled dropped, clamped",
         "GIMP Palette\nName: Mine\nColumns: 4\n# comment\n255 0 0   Deep    red\n0 0 255 Untitled\n300 -5 +7\n",
         {rgb(255, 0, 0, "Deep red"), rgb(0, 0, 255), rgb(255, 0, 7)}},
        {"only the header", "GIMP Palette", {}},
        {"header and blank lines", "GIMP Palette\n\n   \n", {}},
        {"short and unreadable lines skipped", "GIMP Palette\n1 2\n1 2 x name\n1.5 2 3\n4 5 6\n", {rgb(4, 5, 6)}},
        {"CR LF, U+2028 and tabs", "GIMP Palette\r\n\t1\t2\t3\tA\u2028 7 8 9 \r\n", {rgb(1, 2, 3, "A"), rgb(7, 8, 9)}},
        {"out of 64-bit range", "GIMP Palette\n99999999999999999999 0 0\n1 1 1\n", {rgb(1, 1, 1)}},
    };
    for (const Case& c : cases) EXPECT_EQ(PaletteEngine::readGPL(c.text), c.swatches) << c.name;

    // The header must be the very first thing in the text, in its exact case; even a blank before
    // it is refused. A header with no colours is no error at this level: the cases above give an
    // empty list, and the conversion is what rejects it.
    for (const char* text : {"", "\nGIMP Palette\n1 2 3\n", "  GIMP Palette\n1 2 3\n", "gimp palette\n1 2 3\n"})
        EXPECT_EQ(errorMessage([&] { PaletteEngine::readGPL(text); }), PaletteEngine::notGPLText) << text;
}

TEST(PaletteEngine, ReadsJASCPalettes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Swatch> swatches;
    };
    // The third line is an upper limit on the lines read, not a promise. With a count of 2, the
    // blank line uses up one place, so only 4 5 6 is taken and 7 8 9 is never reached. Unlike in a
    // GIMP palette, words between the numbers are passed over: 300 x -2 9 gives 255, 0, 9.
    const Case cases[] = {
        {"count below the lines", "JASC-PAL\n0100\n2\n1 2 3\n4 5 6\n7 8 9\n", {rgb(1, 2, 3), rgb(4, 5, 6)}},
        {"count above the lines", "JASC-PAL\n0100\n5\n1 2 3\n4 5 6\n", {rgb(1, 2, 3), rgb(4, 5, 6)}},
        {"CR LF and trailing blanks", "JASC-PAL\r\n0100\r\n2\r\n1 2 3  \r\n4 5 6 \r\n", {rgb(1, 2, 3), rgb(4, 5, 6)}},
        {"a blank line takes a place", "JASC-PAL\n0100\n2\n   \n4 5 6\n7 8 9\n", {rgb(4, 5, 6)}},
        {"words ignored, clamped", "JASC-PAL\n0100\n1\n300 x -2 9 sky\n", {rgb(255, 0, 9)}},
        {"zero colours", "JASC-PAL\n0100\n0\n1 2 3\n", {}},
        {"Latin-1 bytes", "JASC-PAL\n0100\n1\n1 2 3 caf\xe9\n", {rgb(1, 2, 3)}},
    };
    for (const Case& c : cases) EXPECT_EQ(PaletteEngine::readPAL(c.text), c.swatches) << c.name;

    // A RIFF file of another kind: the wrapper is right but the form type is WAVE, so it must be
    // refused as no palette at all, not as one without data.
    const std::string notRIFF = "RIFF" + le(100, 4) + "WAVE" + std::string(20, '\0');
    // In turn: no count line, a count that is no number, a negative count, another format's
    // header, nothing at all, and the foreign RIFF file.
    for (const std::string& text :
         {std::string("JASC-PAL\n0100\n"), std::string("JASC-PAL\n0100\nmany\n1 2 3\n"),
          std::string("JASC-PAL\n0100\n-1\n1 2 3\n"), std::string("GIMP Palette\n1 2 3\n"), std::string(), notRIFF})
        EXPECT_EQ(errorMessage([&] { PaletteEngine::readPAL(text); }), PaletteEngine::notPALText) << text;
}

// RIFF PAL files made by Python's struct module, not by our own writer.
TEST(PaletteEngine, ReadsRIFFPalettesMadeByPython) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    // Entry i is (10i, 255 - i, i) and a fourth byte. In odd.pal a chunk of three bytes and its
    // padding byte come before the colours, so a reader that forgets the padding loses its place.
    // In cut.pal the size and the count both promise more than the ten entries and two stray bytes
    // that are there. In empty.pal the count is 0 although two entries follow.
    const fs::path script = folder.write("make.py", R"(import struct, sys
def chunk(cid, data):
    return cid + struct.pack('<I', len(data)) + data + (b'\0' if len(data) % 2 else b'')
def entries(n):
    return b''.join(bytes([i * 10, 255 - i, i, 0]) for i in range(n))
def riff(body):
    return b'RIFF' + struct.pack('<I', 4 + len(body)) + b'PAL ' + body
odd = chunk(b'INFO', b'abc')
data = chunk(b'data', struct.pack('<HH', 0x300, 4) + entries(4))
open(sys.argv[1] + '/odd.pal', 'wb').write(riff(odd + data))
cut = struct.pack('<HH', 0x300, 16) + entries(10) + b'\x01\x02'
open(sys.argv[1] + '/cut.pal', 'wb').write(riff(b'data' + struct.pack('<I', 999) + cut))
open(sys.argv[1] + '/nodata.pal', 'wb').write(riff(odd + chunk(b'LIST', b'12345678')))
open(sys.argv[1] + '/empty.pal', 'wb').write(riff(chunk(b'data', struct.pack('<HH', 0x300, 0) + entries(2))))
)");
    // Fatal, because without the script's files nothing below can be read.
    ASSERT_EQ(runShell("python3 " + quoted(script) + " " + quoted(folder.path())).status, 0);
    const auto read = [&](const char* name) { return PaletteEngine::readPAL(readText(folder / name)); };

    const std::vector<Swatch> odd = read("odd.pal");
    ASSERT_EQ(odd.size(), 4u);
    // Entry 3 is 30, 255 - 3 = 252, 3. Getting it right shows that the padding was skipped and
    // that entries are four bytes apart.
    EXPECT_EQ(odd[3], rgb(30, 252, 3));
    const std::vector<Swatch> cut = read("cut.pal");
    // Only the ten complete entries count; the two bytes left over do not make an eleventh colour.
    ASSERT_EQ(cut.size(), 10u);
    EXPECT_EQ(cut[9], rgb(90, 246, 9));
    EXPECT_TRUE(read("empty.pal").empty());
    EXPECT_EQ(errorMessage([&] { read("nodata.pal"); }), PaletteEngine::noRIFFDataText);
    // A chunk size that points far past the end stops the walk too.
    const std::string far = "RIFF" + le(0, 4) + "PAL " + "JUNK" + le(0xFFFFFFFF, 4) + std::string(8, '\0');
    EXPECT_EQ(errorMessage([&] { PaletteEngine::readPAL(far); }), PaletteEngine::noRIFFDataText);
}

TEST(PaletteEngine, ReadsAdobeColorTables) {
    struct Case {
        std::string bytes;
        std::size_t count;
    };
    // A table of 768 bytes has no trailer and means 256 colours. With a trailer the count is read
    // high byte first: 00 05 is 5, while 01 2C is 300 and is held at 256. A count of 0 also means
    // the full 256.
    const Case cases[] = {
        {act772(0, 0).substr(0, 768), 256}, {act772(0, 5), 5},         {act772(0, 0), 256},
        {act772(0x01, 0x2C), 256},          {act772(0x00, 0xFF), 255}, {act772(0x01, 0x00), 256},
    };
    for (const Case& c : cases) {
        const std::vector<Swatch> swatches = PaletteEngine::readACT(c.bytes);
        ASSERT_EQ(swatches.size(), c.count) << c.count;
        // Red equals the entry's place, so a table of 5 must end in (4, 0, 0).
        EXPECT_EQ(swatches.back(), rgb(int(c.count - 1), 0, 0));
    }
    // Only 768 and 772 bytes are accepted. These sizes lie right beside them, with the empty file
    // added.
    for (std::size_t size : {0, 767, 769, 771, 773})
        EXPECT_EQ(errorMessage([&] { PaletteEngine::readACT(std::string(size, '\x10')); }), PaletteEngine::actSizeText)
            << size;
}

TEST(PaletteEngine, WritesGIMPJASCAndTextByteForByte) {
    // One named and one unnamed colour show how each format treats a missing name: GIMP gets the
    // hex code in its place, the text list has the hex code alone, and JASC-PAL carries no names.
    // The line break in the title must become a blank, or it would break the header in two.
    const std::vector<Swatch> two{rgb(255, 0, 0, "Red"), rgb(0, 255, 0)};
    EXPECT_EQ(PaletteEngine::gpl(two, "Two\nlines"),
              "GIMP Palette\nName: Two lines\nColumns: 2\n#\n255   0   0\tRed\n  0 255   0\t#00ff00\n");
    EXPECT_EQ(PaletteEngine::jasc(two), "JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n0 255 0\r\n");
    EXPECT_EQ(PaletteEngine::textList(two), "#ff0000 Red\n#00ff00\n");
    const std::vector<Swatch> twenty(20, rgb(1, 2, 3));
    // The column count follows the number of colours, 2 for the pair above, but stops at 16 for
    // twenty.
    EXPECT_NE(PaletteEngine::gpl(twenty, "x").find("\nColumns: 16\n"), std::string::npos);
    // Every colour goes to JASC-PAL, however many.
    const std::string jasc = PaletteEngine::jasc(std::vector<Swatch>(300, rgb(1, 2, 3)));
    // Reading the text back checks the count line along with the colours, as the reader stops at
    // that count.
    EXPECT_EQ(PaletteEngine::readPAL(jasc).size(), 300u);
}

TEST(PaletteEngine, WritesAdobeColorTables) {
    std::vector<Swatch> many;
    // Red repeats after 256 entries, so the last colour kept shows where the list was cut: entry
    // 255 has red 255, whereas the 300th has 299 - 256 = 43.
    for (int i = 0; i < 300; ++i) many.push_back(rgb(i % 256, 1, 2));
    const std::string full = PaletteEngine::act(many);
    ASSERT_EQ(full.size(), 772u);
    // The length is given because the literal has a zero byte in it, where the string would
    // otherwise end. 01 00 is 256, the number of colours kept out of 300.
    EXPECT_EQ(full.substr(768), std::string("\x01\x00\xff\xff", 4));
    // Entry 255 starts at byte 3 * 255 = 765.
    EXPECT_EQ(full.substr(765, 3), std::string("\xff\x01\x02", 3));

    const std::string three = PaletteEngine::act({rgb(1, 2, 3), rgb(4, 5, 6), rgb(7, 8, 9)});
    ASSERT_EQ(three.size(), 772u);
    EXPECT_EQ(three.substr(0, 9), "\x01\x02\x03\x04\x05\x06\x07\x08\x09");
    // Three colours take 9 bytes and the other 759 of the 768 are zeros. Only the count in the
    // trailer tells this filling from real black, as the reading back below confirms.
    EXPECT_EQ(three.substr(9, 759), std::string(759, '\0'));
    EXPECT_EQ(three.substr(768), std::string("\x00\x03\xff\xff", 4));
    EXPECT_EQ(PaletteEngine::readACT(three), (std::vector<Swatch>{rgb(1, 2, 3), rgb(4, 5, 6), rgb(7, 8, 9)}));
}

TEST(PaletteEngine, SwatchSheetLayoutAndEscaping) {
    // Nine swatches are one more than a row holds. Eight of 64 make the width 512, and two rows of
    // 82, a square of 64 and 18 for its caption, make the height 164. The ninth starts at y 82
    // with its caption at 82 + 77 = 159.
    std::vector<Swatch> nine(9, rgb(16, 32, 48));
    nine[8].name = "Salt & <Pepper>";
    const std::string svg = PaletteEngine::svg(nine);
    EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                "width=\"512\" height=\"164\" viewBox=\"0 0 512 164\" font-family=\"sans-serif\" "
                                "font-size=\"10\">\n<rect x=\"0\" y=\"0\" width=\"64\" height=\"64\" fill=\"#102030\"/>"
                                "<text x=\"32\" y=\"77\" text-anchor=\"middle\" fill=\"#333\">#102030</text>\n"))
        << svg;
    EXPECT_TRUE(
        svg.ends_with("<rect x=\"0\" y=\"82\" width=\"64\" height=\"64\" fill=\"#102030\"/><text x=\"32\" "
                      "y=\"159\" text-anchor=\"middle\" fill=\"#333\">Salt &amp; &lt;Pepper&gt;</text>\n</svg>\n"))
        << svg;
    const std::string one = PaletteEngine::svg({rgb(0, 0, 0)});
    // A sheet with less than a full row is only as wide as its swatches.
    EXPECT_NE(one.find("width=\"64\" height=\"82\" viewBox=\"0 0 64 82\""), std::string::npos);

    // Asked for only here, so that the comparisons above, which need no outside program, come
    // first.
    KEST_REQUIRE_PROGRAM("xmllint");
    TempFolder folder;
    const fs::path file = folder.write("sheet.svg", svg);
    EXPECT_EQ(runShell("xmllint --noout " + quoted(file) + " 2>&1").status, 0);
}

TEST(PaletteEngine, JSONDocumentHasSortedKeysAndNamesOnlyWhereGiven) {
    const std::string json = PaletteEngine::json({rgb(255, 0, 0, "Red \"hot\""), rgb(0, 0, 255)}, "Sun/set");
    // The keys are in alphabetical order, so "name" stands between "hex" and "r", and it is left
    // out altogether for the unnamed colour. Quotes are escaped but the slash in the title is not,
    // and no line break follows the last brace.
    EXPECT_EQ(json, "{\n  \"colors\": [\n    {\n      \"b\": 0,\n      \"g\": 0,\n      \"hex\": \"#ff0000\",\n      "
                    "\"name\": \"Red \\\"hot\\\"\",\n      \"r\": 255\n    },\n    {\n      \"b\": 255,\n      \"g\": "
                    "0,\n      \"hex\": \"#0000ff\",\n      \"r\": 0\n    }\n  ],\n  \"name\": \"Sun/set\"\n}");
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    const fs::path file = folder.write("p.json", json);
    EXPECT_EQ(runShell("python3 -m json.tool " + quoted(file) + " >/dev/null 2>&1").status, 0);
}

TEST(PaletteEngine, ConvertsPaletteFilesKeepingColoursAndOrder) {
    TempFolder folder;
    // The name inside the palette must not reach any output: titles come from the name of the
    // input file.
    const fs::path gpl = folder.write("colours.gpl", "GIMP Palette\nName: Ignored\n#\n255 0 0 Red\n0 128 0\n"
                                                     "10 20 30 Night sky\n");
    const fs::path act = convert(folder, gpl, "act");
    EXPECT_EQ(fs::file_size(act), 772u);
    const fs::path back = convert(folder, act, "gpl");
    // The way through act loses the names, so the hex codes take their place; 10 20 30 becomes
    // #0a141e. Three colours come back rather than 256 because the trailer holds the count. The
    // title is out-colours, after the file in between.
    EXPECT_EQ(readText(back), "GIMP Palette\nName: out-colours\nColumns: 3\n#\n255   0   0\t#ff0000\n  0 128   0\t"
                              "#008000\n 10  20  30\t#0a141e\n");
    // JASC-PAL drops the names and counts the colours; the GPL it gives is named after the file.
    const fs::path pal = convert(folder, gpl, "pal");
    EXPECT_EQ(readText(pal), "JASC-PAL\r\n0100\r\n3\r\n255 0 0\r\n0 128 0\r\n10 20 30\r\n");
    // Renamed so that the title can be traced to the file: without this it would be out-colours
    // again.
    fs::rename(pal, folder / "Sunset.pal");
    EXPECT_TRUE(readText(convert(folder, folder / "Sunset.pal", "gpl")).starts_with("GIMP Palette\nName: Sunset\n"));
    EXPECT_EQ(readText(convert(folder, gpl, "txt")), "#ff0000 Red\n#008000\n#0a141e Night sky\n");
    EXPECT_NE(readText(convert(folder, gpl, "json")).find("\"name\": \"colours\""), std::string::npos);
    EXPECT_NE(readText(convert(folder, gpl, "svg")).find(">Night sky</text>"), std::string::npos);
    // A Latin-1 palette reads as its characters.
    const fs::path latin = folder.write("latin.gpl", "GIMP Palette\n1 2 3 Caf\xe9\n");
    // The single byte E9 is no valid UTF-8 here, so it is read as Latin-1 and written out as the
    // two bytes of é.
    EXPECT_EQ(readText(convert(folder, latin, "txt")), "#010203 Caf\u00e9\n");
}

// Each bad input fails with its message and leaves no output behind.
TEST(PaletteEngine, BadInputsWriteNothing) {
    TempFolder folder;
    const BadInput cases[] = {
        {"noheader.gpl", "1 2 3\n", "act", PaletteEngine::notGPLText},
        {"onlyheader.gpl", "GIMP Palette\nName: x\n", "act", PaletteEngine::noColoursText},
        {"odd.act", std::string(769, '\x01'), "gpl", PaletteEngine::actSizeText},
        {"text.pal", "hello\n", "gpl", PaletteEngine::notPALText},
        {"none.pal", "JASC-PAL\n0100\n0\n", "gpl", PaletteEngine::noColoursText},
    };
    for (const BadInput& c : cases) {
        const fs::path input = folder.write(c.name, c.bytes);
        fs::path output;
        // `output` stays empty when the conversion throws, so the check below builds the expected
        // name itself.
        EXPECT_EQ(errorMessage([&] { output = convert(folder, input, c.to); }), c.message) << c.name;
        EXPECT_FALSE(fs::exists(folder / ("out-" + input.stem().string() + "." + c.to))) << c.name;
    }
    const fs::path huge = folder.write("huge.gpl", "GIMP Palette\n1 2 3\n");
    // One byte over the limit. The file begins as a valid palette, so its size is the only reason
    // left to refuse it.
    fs::resize_file(huge, PaletteEngine::maxInputBytes + 1);
    EXPECT_EQ(errorMessage([&] { convert(folder, huge, "act"); }), "파일이 너무 커요.");
    EXPECT_FALSE(fs::exists(folder / "out-huge.act"));
    // The form the edge names is the one used, whatever the file is called.
    ConvertRequest request;
    request.input = folder.write("really-gpl.txt", "GIMP Palette\n1 2 3\n");
    request.edge = edge("gpl", "act");
    // The target is changed after the lookup, since the engine lists no edge from gpl to png and
    // `edge` would report a failure.
    request.edge.to = FormatID("png");
    request.output = folder / "x.png";
    CancelToken cancel;
    EXPECT_EQ(errorMessage([&] { PaletteEngine::shared()->convert(request, nullptr, cancel); }),
              PaletteEngine::unknownFormText);
    cancel.cancel();
    // A valid edge and a good palette again, so only the cancelled token can stop this run. It
    // must do so with its own exception type and before anything is written.
    request.edge = edge("gpl", "act");
    request.output = folder / "x.act";
    EXPECT_THROW(PaletteEngine::shared()->convert(request, nullptr, cancel), CancelledError);
    EXPECT_FALSE(fs::exists(request.output));
    // Five files from the cases, huge.gpl and really-gpl.txt. A work folder or a half-written
    // output left behind would raise the number.
    EXPECT_EQ(KestTest::fileNames(folder.path()).size(), 7u); // the inputs alone
}

TEST(PaletteEngine, ColourCountFromTraceOptions) {
    struct Case {
        std::optional<TraceOptions> trace;
        int count;
    };
    // No trace options and default ones both mean 16 colours. A given count is held between 2 and
    // 256, so 1 and -4 become 2, 300 becomes 256, and 7 stays.
    const Case cases[] = {
        {std::nullopt, 16},
        {TraceOptions{}, 16},
        {TraceOptions{false, 1, {}}, 2},
        {TraceOptions{false, 300, {}}, 256},
        {TraceOptions{true, 7, {}}, 7},
        {TraceOptions{false, -4, {}}, 2},
    };
    for (const Case& c : cases) {
        PresetOptions options;
        options.trace = c.trace;
        EXPECT_EQ(PaletteEngine::colourCount(options), c.count);
    }
}

TEST(PaletteEngine, ExtractionUnpremultipliesAndSortsByLuma) {
    // Premultiplied: red 128 at alpha 128 is full red; alpha 127 is left out.
    const std::vector<std::uint8_t> pixels{0, 0, 255, 255, 128, 0, 0, 128, 0, 200, 0, 127, 255, 255, 255, 255};
    // Four pixels and room for 16 colours give only the three distinct ones that count, with no
    // filling up. They come brightest first: white, then red with 299 * 255 = 76245, then blue
    // with 114 * 255 = 29070.
    const std::vector<Swatch> swatches = PaletteEngine::extract(pixels.data(), 4, 16);
    EXPECT_EQ(swatches, (std::vector<Swatch>{rgb(255, 255, 255), rgb(255, 0, 0), rgb(0, 0, 255)}));
    const std::vector<std::uint8_t> clear{255, 255, 255, 127, 0, 0, 0, 0};
    // Alpha 127 is just under the limit. With no pixel left, the result is an error and not an
    // empty palette.
    EXPECT_EQ(errorMessage([&] { PaletteEngine::extract(clear.data(), 2, 16); }), PaletteEngine::noOpaqueText);
}

TEST(PaletteEngine, PicturesGivePalettes) {
    TempFolder folder;
    // Premultiplied pixels: half-transparent red, opaque blue, and one too clear to count.
    const fs::path picture = png(folder, "dots.png", {{128, 0, 0, 128}, {0, 0, 255, 255}, {0, 90, 0, 100}}, 3);
    EXPECT_EQ(readText(convert(folder, picture, "gpl")),
              "GIMP Palette\nName: dots\nColumns: 2\n#\n255   0   0\t#ff0000\n  0   0 255\t#0000ff\n");
    const std::vector<Swatch> act = PaletteEngine::readACT(readText(convert(folder, picture, "act")));
    // The same two colours in the same order, but without names, as the table has no place for
    // them.
    EXPECT_EQ(act, (std::vector<Swatch>{rgb(255, 0, 0), rgb(0, 0, 255)}));

    const fs::path clear = png(folder, "clear.png", {{0, 0, 0, 0}, {60, 60, 60, 127}}, 2);
    EXPECT_EQ(errorMessage([&] { convert(folder, clear, "gpl"); }), PaletteEngine::noOpaqueText);
    EXPECT_FALSE(fs::exists(folder / "out-clear.gpl"));
    // The signature is that of a PNG but no picture follows, so the failure comes from decoding.
    // Any message will do; what matters is that there is one and that no output appears.
    const fs::path broken = folder.write("broken.png", "\x89PNG\r\n\x1a\n not really");
    EXPECT_NE(errorMessage([&] { convert(folder, broken, "gpl"); }), "");
    EXPECT_FALSE(fs::exists(folder / "out-broken.gpl"));
}

// A photo's 16 colours, each close to one of ImageMagick's own 16 for it.
TEST(PaletteEngine, PhotoColoursAgreeWithImageMagick) {
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder folder;
    const fs::path photo = folder / "photo.jpg";
    // The fixed seed keeps ImageMagick from drawing a new random picture on each run.
    ASSERT_EQ(
        runShell("convert -seed 7 -size 640x480 plasma:fractal -blur 0x2 " + quoted(photo) + " 2>/dev/null").status, 0);
    const std::vector<Swatch> ours = PaletteEngine::readGPL(readText(convert(folder, photo, "gpl")));
    ASSERT_EQ(ours.size(), 16u);
    for (std::size_t i = 1; i < ours.size(); ++i) {
        // Brightness in whole numbers, a thousand times the usual weights, so no rounding can
        // upset the order. Equal neighbours are allowed.
        const auto luma = [](const Swatch& s) { return 299 * s.r + 587 * s.g + 114 * s.b; };
        EXPECT_GE(luma(ours[i - 1]), luma(ours[i])) << i;
    }
    // ImageMagick reduces the photo itself and lists each colour it kept once, as text. A depth of
    // 8 gives two hex digits a channel, which the parsing below depends on.
    const KestTest::CommandResult peer =
        runShell("convert " + quoted(photo) + " -colors 16 -unique-colors -depth 8 txt:- 2>/dev/null");
    ASSERT_EQ(peer.status, 0);
    std::vector<Swatch> theirs;
    std::istringstream lines(peer.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t hash = line.find('#');
        // The heading starts with a # and is passed over. A colour line has its # further in:
        // "#0C2238" is read as one number and taken apart into 12, 34 and 56.
        if (line.starts_with("#") || hash == std::string::npos) continue;
        const int value = std::stoi(line.substr(hash + 1, 6), nullptr, 16);
        theirs.push_back(rgb(value >> 16, (value >> 8) & 0xFF, value & 0xFF));
    }
    // The other program may settle on fewer than 16 colours, but with too few the comparison would
    // say little.
    ASSERT_GE(theirs.size(), 8u);
    for (const Swatch& s : ours) {
        // Starts above any possible distance: black to white is only 3 * 255 * 255 = 195075.
        int nearest = 1 << 30;
        for (const Swatch& t : theirs)
            nearest =
                std::min(nearest, (s.r - t.r) * (s.r - t.r) + (s.g - t.g) * (s.g - t.g) + (s.b - t.b) * (s.b - t.b));
        // Both sides are squared, so no root is needed. A colour 27 off in every channel has 2187
        // and passes the limit of 2304; one 28 off has 2352 and fails. The check runs one way
        // only: a colour of theirs may lack a partner in ours.
        EXPECT_LE(nearest, 48 * 48) << PaletteEngine::hex(s);
    }
}

// Through the command line: the message, exit 1 and nothing written.
TEST(PaletteEngine, CommandLineBadInputs) {
    KestTest::IsolatedHome home;
    TempFolder folder;
    const BadInput cases[] = {
        {"plain.gpl", "Name: x\n1 2 3\n", "act", PaletteEngine::notGPLText},
        {"long.act", std::string(769, '\x02'), "gpl", PaletteEngine::actSizeText},
    };
    for (const BadInput& c : cases) {
        const fs::path input = folder.write(c.name, c.bytes);
        const fs::path out = folder / (std::string("out-") + c.name);
        const KestTest::ProgramResult result =
            KestTest::runProgram({"convert", input.string(), "--to", c.to, "-o", out.string()});
        EXPECT_EQ(result.exit, 1) << c.name << result.err;
        // Both streams are searched, so the test does not depend on which of them carries the
        // message.
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos) << result.out << result.err;
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
    const fs::path clear = png(folder, "clear.png", {{0, 0, 0, 0}, {10, 10, 10, 100}}, 2);
    // The output is named as a folder here, and a failed run must not even leave that folder
    // behind.
    const KestTest::ProgramResult result =
        KestTest::runProgram({"convert", clear.string(), "--to", "gpl", "-o", (folder / "clear-out").string()});
    EXPECT_EQ(result.exit, 1) << result.err;
    EXPECT_NE((result.out + result.err).find(PaletteEngine::noOpaqueText), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(folder / "clear-out"));

    const fs::path gpl = folder.write("ok.gpl", "GIMP Palette\n1 2 3\n4 5 6\n");
    const KestTest::ProgramResult good =
        KestTest::runProgram({"convert", gpl.string(), "--to", "act", "-o", (folder / "good").string()});
    EXPECT_EQ(good.exit, 0) << good.err;
    // The successful run shows that the failures above come from the input and not from the way
    // the program is called. The folder given is created and the file in it takes its name from
    // the input: ok.gpl becomes good/ok.act.
    EXPECT_EQ(readText(folder / "good" / "ok.act").size(), 772u);
}
