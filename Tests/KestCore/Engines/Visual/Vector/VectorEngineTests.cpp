// test-label: vector
#include "KestCore/Engines/Visual/Vector/VectorEngine.hpp"

#include "KestCore/Engines/Visual/Vector/Scene/VisualGzip.hpp"
#include "KestCore/Engines/Visual/VisualEngines.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <unistd.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// Both strings go in unescaped, so size can carry any root attribute, such as the viewBox the DXF
// test adds.
std::string svg(const std::string& size, const std::string& body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' " + size + ">" + body + "</svg>";
}

// A red disc touching the middle of each side: the corners stay empty.
const std::string disc = svg("width='800' height='600'", "<ellipse cx='400' cy='300' rx='400' ry='300' fill='red'/>");

// The edge comes from the engine's own list, so its costs are the real ones. A missing pair is
// recorded as a failure and yields a default edge, because a fatal assertion cannot be used in a
// function that returns a value.
ConversionEdge edge(const std::string& from, const std::string& to) {
    for (const ConversionEdge& e : VectorEngine::edgeList())
        if (e.from.raw == from && e.to.raw == to) return e;
    ADD_FAILURE() << "no edge " << from << " -> " << to;
    return {};
}

// Runs one conversion through the shared engine and lets its exceptions pass to the caller. With
// cancelled set, the token is already cancelled before the engine sees it.
std::vector<fs::path> convert(const fs::path& input, const std::string& from, const std::string& to,
                              const fs::path& output, const PresetOptions& options = {}, bool cancelled = false) {
    ConvertRequest request;
    request.input = input;
    request.output = output;
    request.edge = edge(from, to);
    request.original = FormatID(from);
    request.options = options;
    // Named after the output, as in work-logo.pdf beside logo.pdf, so conversions in one folder do
    // not share a work path.
    request.work = output.parent_path() / ("work-" + output.filename().string());
    CancelToken cancel;
    if (cancelled) cancel.cancel();
    return VectorEngine::shared()->convert(request, nullptr, cancel);
}

// Gives the message of the UserError a conversion throws, or "(none)" when it succeeds, so that a
// missing error shows up as a plain text mismatch.
std::string failure(const fs::path& input, const std::string& from, const std::string& to, const fs::path& output,
                    const PresetOptions& options = {}) {
    try {
        convert(input, from, to, output, options);
    } catch (const UserError& error) {
        return error.message();
    }
    return "(none)";
}

PresetOptions withImage(const std::function<void(ImageOptions&)>& set) {
    PresetOptions o;
    // The options must exist before set is handed a reference to them.
    o.image = ImageOptions{};
    set(*o.image);
    return o;
}

// A written PNG as vips reads it (cairo reads no side past 32,767 pixels).
struct Picture {
    vips::VImage image;
    int width() const { return image.width(); }
    int height() const { return image.height(); }
    // Alpha and red of one pixel.
    std::pair<int, int> at(int x, int y) const {
        // The cast lets this const method call getpoint, which only reads. Four bands put alpha in
        // p[3]; with another band count the pixel counts as opaque, so a PNG written without alpha
        // still gives 255.
        const std::vector<double> p = const_cast<vips::VImage&>(image).getpoint(x, y);
        return {p.size() == 4 ? int(p[3]) : 255, int(p[0])};
    }
};

Picture png(const fs::path& file) { return {VisualKit::loadImage(file)}; }

// Error output is merged in and the exit status dropped, so callers judge by the text alone.
std::string shell(const std::string& command) { return runShell(command + " 2>&1").out; }

} // namespace

TEST(VectorEngine, StandsInTheEngineListWithKnownFormats) {
    const auto all = VisualEngines::all();
    const auto place = [&](const std::string& id) {
        // An id that is not found gives all.size(), which is why both places are asserted to be in
        // range before they are used as indexes.
        return std::find_if(all.begin(), all.end(), [&](const auto& e) { return e->id() == id; }) - all.begin();
    };
    ASSERT_LT(place("visual.vector"), std::ptrdiff_t(all.size()));
    ASSERT_LT(place("visual.postscript"), std::ptrdiff_t(all.size()));
    EXPECT_LT(place("visual.pdf"), place("visual.vector"));
    EXPECT_EQ(place("visual.vector") + 1, place("visual.postscript"));
    const auto& vector = all[std::size_t(place("visual.vector"))];
    EXPECT_EQ(vector->name(), "벡터 (SVG)");
    EXPECT_TRUE(vector->status().available);
    EXPECT_EQ(vector->maxParallel(), 0);
    EXPECT_EQ(all[std::size_t(place("visual.postscript"))]->maxParallel(), 2);

    // Gathering the names rather than a count makes a failure print exactly which formats the
    // registry lacks.
    std::set<std::string> unknown;
    for (const char* id : {"visual.vector", "visual.postscript"})
        for (const ConversionEdge& e : all[std::size_t(place(id))]->edges())
            for (const FormatID& f : {e.from, e.to})
                if (!FormatRegistry::shared().isKnown(f)) unknown.insert(f.raw);
    EXPECT_EQ(unknown, std::set<std::string>{});

    const std::vector<FormatID>& raster = VectorEngine::rasterTargets();
    EXPECT_EQ(raster.front(), FormatID("png"));
    // The sum fits two sources, svg and svgz, each reaching every raster target plus pdf and dxf,
    // and one edge each way between the two. Ten raster targets would give 2 * 12 + 2 = 26.
    EXPECT_EQ(VectorEngine::edgeList().size(), 2 * (raster.size() + 2) + 2);
    EXPECT_EQ(edge("svgz", "dxf").cost, 20);
    EXPECT_EQ(edge("svg", "svgz").cost, 3);
    EXPECT_EQ(edge("svgz", raster.back().raw).cost, 10);
}

// The document is drawn once at the asked size, on transparent pixels.
TEST(VectorEngine, RasterIsDrawnAtTheAskedSizeAndKeepsTransparency) {
    TempFolder t;
    const fs::path input = t.write("logo.svg", disc);
    struct Case {
        const char* name;
        std::string document;
        PresetOptions options;
        int width, height;
    };
    // Sizes come from the root attributes and the options: 800 × 600 with a long edge of 2000 is
    // scaled by 2.5 to 2000 × 1500. In the last case 100.5 rounds up to 101, while 0.4 would round
    // to 0 and is raised to 1.
    const std::vector<Case> cases{
        {"own size", disc, {}, 800, 600},
        {"long edge 2000", disc, withImage([](ImageOptions& o) {
             o.resize = ResizeMode::longEdge;
             o.longEdge = 2000;
         }),
         2000, 1500},
        {"half", disc, withImage([](ImageOptions& o) {
             o.resize = ResizeMode::percent;
             o.percent = 50;
         }),
         400, 300},
        {"vast, drawn small", svg("width='100000' height='50000'", "<rect width='100%' height='100%'/>"),
         withImage([](ImageOptions& o) {
             // At its own size this document has 5,000 million pixels, more than the 400 million
             // refused in the bad-input test, so it passes only if the limit is applied to the
             // asked size.
             o.resize = ResizeMode::longEdge;
             o.longEdge = 1000;
         }),
         1000, 500},
        {"fractions round, never to 0",
         svg("width='100.5' height='0.4'", "<rect width='100' height='1'/>"),
         {},
         101,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = t.write(std::string(c.name) + ".svg", c.document);
        const fs::path out = t / (std::string(c.name) + ".png");
        EXPECT_EQ(convert(source, "svg", "png", out, c.options), std::vector<fs::path>{out});
        const Picture p = png(out);
        EXPECT_EQ(p.width(), c.width);
        EXPECT_EQ(p.height(), c.height);
        // Only the disc has known pixels: its corners lie outside the ellipse and must have alpha
        // 0, its centre must be opaque red.
        if (c.document != disc) continue;
        EXPECT_EQ(p.at(0, 0).first, 0);
        EXPECT_EQ(p.at(p.width() - 1, p.height() - 1).first, 0);
        EXPECT_EQ(p.at(p.width() / 2, p.height() / 2), std::make_pair(255, 255));
    }
    const fs::path jpg = t / "logo.jpg";
    convert(input, "svg", "jpg", jpg);
    // FF D8 are the bytes that start every JPEG.
    EXPECT_EQ(KestTest::readText(jpg).substr(0, 2), "\xFF\xD8");
}

// Sides beyond cairo's 32,767 pixels are drawn in strips, all of them.
TEST(VectorEngine, WideAndTallDocumentsAreDrawnWhole) {
    TempFolder t;
    for (const auto& [w, h] : {std::pair(40000, 6), std::pair(6, 40000)}) {
        const std::string size = "width='" + std::to_string(w) + "' height='" + std::to_string(h) + "'";
        const fs::path source = t.write("long.svg", svg(size, "<rect width='100%' height='100%' fill='red'/>"));
        const fs::path out = t / ("long-" + std::to_string(w) + ".png");
        convert(source, "svg", "png", out);
        const Picture p = png(out);
        ASSERT_EQ(p.width(), w);
        ASSERT_EQ(p.height(), h);
        // 32766 is the last pixel within cairo's limit and 32767 the first past it, so a lost
        // strip or a gap at the seam shows; 0 and 39999 are the two ends.
        for (int k : {0, 32766, 32767, 39999}) {
            const int x = w > h ? k : 3, y = w > h ? 3 : k;
            EXPECT_EQ(p.at(x, y), std::make_pair(255, 255)) << x << "," << y;
        }
    }
}

TEST(VectorEngine, PdfPageIsThePictureAtNinetySixPixelsAnInch) {
    KEST_REQUIRE_PROGRAM("pdfinfo");
    KEST_REQUIRE_PROGRAM("pdftotext");
    TempFolder t;
    t.write("secret.txt", "LOCALSECRET");
    // An entity naming a local file is never read.
    const fs::path source =
        t.write("logo.svg", "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY x SYSTEM 'file://" +
                                (t / "secret.txt").string() + "'>]>" +
                                svg("width='800' height='600'", "<rect width='400' height='300'/><text x='10' "
                                                                "y='500' font-size='40'>visible &x;</text>"));
    const fs::path out = t / "logo.pdf";
    convert(source, "svg", "pdf", out);
    // 800 × 600 pixels at 72/96 of a point each make 600 × 450 points.
    EXPECT_NE(shell("pdfinfo " + quoted(out)).find(" 600 x 450 pts"), std::string::npos);
    const std::string text = shell("pdftotext " + quoted(out) + " -");
    // Finding the plain word first proves the text element was drawn and can be extracted; without
    // that, the absence of the secret would prove nothing.
    EXPECT_NE(text.find("visible"), std::string::npos) << text;
    EXPECT_EQ(text.find("LOCALSECRET"), std::string::npos);
}

// Compressed or not is told by the bytes, not by the name.
TEST(VectorEngine, CompressedAndPlainFormsWhateverTheirNames) {
    KEST_REQUIRE_PROGRAM("gzip");
    TempFolder t;
    const fs::path plain = t.write("logo.svg", disc);
    const fs::path packed = t / "logo.svgz";
    convert(plain, "svg", "svgz", packed);
    EXPECT_EQ(runShell("gzip -t " + quoted(packed)).status, 0);
    // The pipeline's status is that of cmp, so 0 means the unpacked bytes equal the source
    // exactly.
    EXPECT_EQ(runShell("gzip -dc " + quoted(packed) + " | cmp - " + quoted(plain)).status, 0);
    convert(packed, "svgz", "svg", t / "back.svg");
    EXPECT_EQ(KestTest::readText(t / "back.svg"), disc);

    // gzip writes the file name into its header.
    ASSERT_EQ(runShell("cd " + quoted(t.path()) + " && gzip -c logo.svg > named.svg").status, 0);
    // Here gzip bytes carry an .svg name, and the stored file name sits between the fixed header
    // and the compressed data, so the reader has to step over it.
    convert(t / "named.svg", "svg", "png", t / "named.png");
    EXPECT_EQ(png(t / "named.png").width(), 800);
    const fs::path mislabelled = t.write("plain.svgz", disc);
    convert(mislabelled, "svgz", "png", t / "plain.png");
    EXPECT_EQ(png(t / "plain.png").height(), 600);
}

TEST(VectorEngine, OutlinesBecomeAnUprightDrawingInOutputPixels) {
    TempFolder t;
    // viewBox units are doubled into pixels, and y turns upwards.
    const fs::path square = t.write("square.svg", svg("width='200' height='100' viewBox='10 0 100 50'",
                                                      "<rect x='10' y='0' width='50' height='25'/>"));
    // The scale is 200 / 100 = 2 and the viewBox starts at x = 10, so the rectangle spans x from 0
    // to 100. Its top edge lands at y = 100 and its bottom edge at 100 - 25 * 2 = 50.
    convert(square, "svg", "dxf", t / "square.dxf");
    const std::string dxf = KestTest::readText(t / "square.dxf");
    // Group code 70 with value 1 marks a closed polyline; codes 10 and 20 below carry x and y. The
    // corners are searched one by one, so their order is left open.
    EXPECT_NE(dxf.find("70\n1\n"), std::string::npos);
    for (const char* corner : {"10\n0\n20\n100\n", "10\n100\n20\n100\n", "10\n100\n20\n50\n", "10\n0\n20\n50\n"})
        EXPECT_NE(dxf.find(corner), std::string::npos) << corner;

    // Text alone gives no outline to write, so the conversion must fail instead of leaving an
    // empty drawing.
    const fs::path words = t.write("words.svg", svg("width='100' height='50'", "<text x='5' y='20'>only text</text>"));
    EXPECT_EQ(failure(words, "svg", "dxf", t / "words.dxf"), VectorEngine::noShapesText);
    EXPECT_FALSE(fs::exists(t / "words.dxf"));

    KEST_REQUIRE_PROGRAM("dot");
    // The skip stands after the checks above, so those still count where ezdxf is not installed.
    if (runShell("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null").status != 0) GTEST_SKIP() << "needs python3-ezdxf";
    ASSERT_EQ(runShell("cd " + quoted(t.path()) + " && echo 'digraph { a -> b -> c; a -> c }' | dot -Tsvg > graph.svg")
                  .status,
              0);
    convert(t / "graph.svg", "svg", "dxf", t / "graph.dxf");
    const std::string count = shell("/usr/bin/python3 -c \"import ezdxf; print(len(ezdxf.readfile('" +
                                    (t / "graph.dxf").string() + "').modelspace()))\"");
    // The graph has three nodes, three edge lines and three arrowheads, so more than five entities
    // is a modest floor. A Python error prints text that atoi reads as 0, which fails here too.
    EXPECT_GT(std::atoi(count.c_str()), 5) << count;
}

// Each bad file fails with its own message and leaves no output behind.
TEST(VectorEngine, BadInputsFailClearlyAndWriteNothing) {
    TempFolder t;
    const std::string packed = VisualGzip::compress(disc);
    const fs::path huge = t / "huge.svg";
    {
        // The temporary stream is closed at the end of this statement, before truncate stretches
        // the file to one byte over the limit without writing its contents.
        std::ofstream(huge).put('<');
        ASSERT_EQ(::truncate(huge.c_str(), VectorEngine::maxFileBytes + 1), 0);
    }
    KEST_REQUIRE_PROGRAM("gzip");
    // 600 MB of blanks in well under a megabyte.
    const fs::path bomb = t / "bomb.svgz";
    ASSERT_EQ(runShell("head -c 600000000 /dev/zero | tr '\\0' ' ' | gzip -9 > " + quoted(bomb)).status, 0);
    // The packed file has to be small, so that the limit on file size cannot be what rejects it;
    // only the unpacked size can.
    ASSERT_LT(fs::file_size(bomb), 1'000'000u);
    struct Case {
        const char* name;
        fs::path input;
        const char* to;
        std::string message;
    };
    const std::vector<Case> cases{
        {"256,000,001 bytes", huge, "png", VectorEngine::fileTooLargeText},
        {"truncated gzip", t.write("cut.svgz", packed.substr(0, packed.size() / 2)), "png", VisualGzip::inflateText},
        {"a gzip bomb", bomb, "svg", VisualGzip::tooLargeText},
        {"no SVG", t.write("words.svg", "just words"), "png", VectorEngine::unreadableText},
        {"no SVG to PDF", t.write("words2.svg", "just words"), "pdf", VectorEngine::unreadableText},
        {"400 million pixels", t.write("vast.svg", svg("width='20000' height='20000'", "")), "png",
         VectorEngine::imageTooLargeText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = t / (std::string("out-") + c.input.stem().string() + "." + c.to);
        // The source format follows the extension, and each output is named after its input's
        // stem, so no case can find a file left by another.
        EXPECT_EQ(failure(c.input, c.input.extension() == ".svgz" ? "svgz" : "svg", c.to, out), c.message);
        EXPECT_FALSE(fs::exists(out));
    }
    const fs::path good = t.write("good.svg", disc);
    EXPECT_THROW(convert(good, "svg", "png", t / "cancelled.png", {}, true), CancelledError);
    EXPECT_FALSE(fs::exists(t / "cancelled.png"));
    // rfind with position 0 matches only at the start of a name, so this checks that no entry with
    // that prefix remains after the failed and cancelled runs.
    for (const std::string& name : KestTest::fileNames(t.path())) EXPECT_NE(name.rfind(".kestrand-", 0), 0u) << name;
}
