// test-label: vector
#include "KestCore/Engines/Visual/PostScriptEngine.hpp"

#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "Support/TestSupport.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// Checks PostScriptEngine on three levels: the argument list it builds, the way the planner picks
// it, and the files it makes with Ghostscript. The helpers form one chain: edge finds a declared
// edge, request wraps it with paths and options, and convert or failure runs the engine on the
// request. Tests that start Ghostscript first make their input with written, so the engine reads
// files from Ghostscript's own writers. Results are then judged by outside means, pdfinfo for page
// counts and cairo for image widths. Each test that touches the disk works in a temporary folder
// of its own.
ConversionEdge edge(const std::string& from, const std::string& to) {
    for (const ConversionEdge& e : PostScriptEngine::edgeList())
        if (e.from.raw == from && e.to.raw == to) return e;
    // ADD_FAILURE does not stop the test, so the caller goes on with an empty edge and the message
    // names the pair that was asked for.
    ADD_FAILURE() << "no edge " << from << " -> " << to;
    return {};
}

// The work folder is a sibling of the output named after it, so /o/out.jpg works in
// /o/work-out.jpg. Two requests in one folder share no work folder as long as their outputs differ
// in name.
ConvertRequest request(const fs::path& input, const std::string& from, const std::string& to, const fs::path& output,
                       const PresetOptions& options = {}) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge = edge(from, to);
    r.original = FormatID(from);
    r.options = options;
    r.work = output.parent_path() / ("work-" + output.filename().string());
    return r;
}

std::vector<fs::path> convert(const ConvertRequest& r, const PostScriptEngine& engine = *PostScriptEngine::shared()) {
    CancelToken cancel;
    return engine.convert(r, nullptr, cancel);
}

// Only a UserError becomes text; another exception leaves the helper and fails the test. A
// conversion that succeeds gives "(none)", which shows up plainly in a failed comparison.
std::string failure(const ConvertRequest& r, const PostScriptEngine& engine = *PostScriptEngine::shared()) {
    try {
        convert(r, engine);
    } catch (const UserError& error) {
        return error.message();
    }
    return "(none)";
}

// Nothing is quoted, so a space inside a path looks like the space between two arguments. The
// expected strings are written with that in mind.
std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

// The redirect binds to the last command of the string, so errors of an earlier pipeline stage
// would not be captured. The exit status is dropped.
std::string shell(const std::string& command) { return runShell(command + " 2>&1").out; }

// Page k is 100·k × 100 points, so each page image tells its page by its width.
std::string pages(int count) {
    std::string ps = "%!PS\n";
    // The square runs from 10 to 60 points both ways on each page, which is where the bounding box
    // 10 10 60 60 of the EPS test comes from.
    for (int k = 1; k <= count; ++k)
        ps += "<< /PageSize [" + std::to_string(100 * k) +
              " 100] >> setpagedevice\n"
              "0 0 1 setrgbcolor 10 10 50 50 rectfill showpage\n";
    return ps;
}

// The PostScript as Ghostscript's own PostScript or EPS writer makes it.
fs::path written(const TempFolder& t, const std::string& name, const std::string& device, const std::string& ps) {
    // The source gets a name of its own, so Ghostscript does not write over the file it is
    // reading. The output name reaches -o unescaped and must therefore hold no percent sign.
    const fs::path source = t.write(name + ".source.ps", ps);
    const fs::path out = t / name;
    EXPECT_EQ(
        runShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " -o " + quoted(out) + " " + quoted(source))
            .status,
        0);
    return out;
}

// awk prints the number without a newline, so it compares directly with "3". Without a Pages line
// the result is empty.
std::string pageCount(const fs::path& pdf) {
    return runShell("pdfinfo " + quoted(pdf) + " | awk '/^Pages:/ {printf \"%s\", $2}'").out;
}

// Cairo returns an error surface rather than null for a file it can't read, so the destroy call is
// valid on both paths and -1 stands for failure.
int pngWidth(const fs::path& file) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
    const int w = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS ? cairo_image_surface_get_width(s) : -1;
    cairo_surface_destroy(s);
    return w;
}

} // namespace

TEST(PostScriptEngine, ArgumentListsWithEveryPercentOfAPathEscaped) {
    // Nothing here has to exist, since only the argument list is built. The output path has its
    // percent doubled, while the input path keeps a single one because Ghostscript expands
    // patterns in output names only.
    const fs::path folder = "/tmp/a 100%";
    struct Case {
        const char* name;
        std::string from, to;
        PresetOptions options;
        std::string expected;
    };
    PresetOptions quality75;
    // The image options are an optional, so they must hold a value before the quality can be set.
    quality75.image = ImageOptions{};
    quality75.image->quality = 75;
    const std::string head = "-q -dSAFER -dBATCH -dNOPAUSE ";
    const std::string work = "/tmp/a 100%%/work-out.";
    const std::vector<Case> cases{
        {"eps to pdf",
         "eps",
         "pdf",
         {},
         head + "-dEPSCrop -sDEVICE=pdfwrite -o /tmp/a 100%%/doc.tmp /tmp/a 100%/in.eps"},
        {"ps to pdf", "ps", "pdf", {}, head + "-sDEVICE=pdfwrite -o /tmp/a 100%%/doc.tmp /tmp/a 100%/in.ps"},
        {"pdf to eps: the first page",
         "pdf",
         "eps",
         {},
         head + "-dFirstPage=1 -dLastPage=1 -sDEVICE=eps2write -o /tmp/a 100%%/doc.tmp /tmp/a 100%/in.pdf"},
        {"pdf to ps: every page",
         "pdf",
         "ps",
         {},
         head + "-sDEVICE=ps2write -o /tmp/a 100%%/doc.tmp /tmp/a 100%/in.pdf"},
        {"ps to jpg",
         "ps",
         "jpg",
         {},
         head + "-sDEVICE=jpeg -r150 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dJPEGQ=90 -o " + work +
             "jpg/gs-page-%04d.jpg /tmp/a 100%/in.ps"},
        {"eps to png ignores the quality", "eps", "png", quality75,
         head + "-dEPSCrop -sDEVICE=png16m -r150 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -o " + work +
             "png/gs-page-%04d.png /tmp/a 100%/in.eps"},
    };
    for (const Case& c : cases) {
        // A document target is written to the doc.tmp passed in below; an image target uses a
        // numbered pattern in the work folder instead, whose %04d has to stay undoubled.
        const ConvertRequest r = request(folder / ("in." + c.from), c.from, c.to, folder / ("out." + c.to), c.options);
        EXPECT_EQ(joined(PostScriptEngine::arguments(r, folder / "doc.tmp")), c.expected) << c.name;
    }
}

// A preset's resolution and quality stay within what Ghostscript can do in reason.
TEST(PostScriptEngine, ResolutionAndQualityChainsAndClamps) {
    struct Case {
        std::optional<int> renderDPI, imageDPI, quality;
        const char* resolution;
        const char* jpegQuality;
    };
    // The PDF resolution wins over the image one (300 over 72), then 150 applies. 100000 is cut to
    // 1200 and -5 raised to 1; quality falls back to 90 and is held between 1 and 100.
    const std::vector<Case> cases{
        {300, 72, std::nullopt, "-r300", "-dJPEGQ=90"},
        {std::nullopt, 72, 75, "-r72", "-dJPEGQ=75"},
        {std::nullopt, std::nullopt, std::nullopt, "-r150", "-dJPEGQ=90"},
        {100000, std::nullopt, 500, "-r1200", "-dJPEGQ=100"},
        {-5, std::nullopt, 0, "-r1", "-dJPEGQ=1"},
    };
    for (const Case& c : cases) {
        PresetOptions o;
        // The comma keeps both assignments under the one if. With no value given the group stays
        // absent, which is a different case from a group with empty fields.
        if (c.renderDPI) o.pdf = PDFOptions{}, o.pdf->renderDPI = c.renderDPI;
        if (c.imageDPI || c.quality) o.image = ImageOptions{}, o.image->dpi = c.imageDPI, o.image->quality = c.quality;
        const std::string args =
            joined(PostScriptEngine::arguments(request("/in.ps", "ps", "jpg", "/o/out.jpg", o), {}));
        // The spaces on both sides match a whole argument; without them "-r1" would also be found
        // in "-r150".
        EXPECT_NE(args.find(std::string(" ") + c.resolution + " "), std::string::npos) << args;
        EXPECT_NE(args.find(std::string(" ") + c.jpegQuality + " "), std::string::npos) << args;
    }
}

TEST(PostScriptEngine, WithoutGhostscriptItSaysHowToInstallIt) {
    TempFolder t;
    // All four search paths lie in the fresh temporary folder and are never created, so
    // Ghostscript stays hidden even on a machine that has it.
    const PostScriptEngine hidden(ProgramLocator({t / "Engines", t / "exe", t / "root", t / "home"}));
    const EngineStatus status = hidden.status();
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.package, "ghostscript");
    const std::string message =
        "설치 필요: Ghostscript가 설치되어 있지 않아요. 설치 방법: 터미널에서 sudo apt install ghostscript";
    EXPECT_EQ(status.reason, message);
    const fs::path input = t.write("in.ps", pages(1));
    EXPECT_EQ(failure(request(input, "ps", "pdf", t / "out.pdf"), hidden), message);
}

// Both Ghostscript engines keep their edges; each PDF target goes to the cheaper one.
TEST(PostScriptEngine, PlannerGivesPostScriptHereAndEPSToTheDocumentEngine) {
    const auto registry = EngineCatalog::standard();
    const auto ps = registry->planner().plan(FormatID("pdf"), FormatID("ps"), EdgeMode::convert);
    const auto eps = registry->planner().plan(FormatID("pdf"), FormatID("eps"), EdgeMode::convert);
    // The plans are dereferenced next, so a missing one has to end the test here.
    ASSERT_TRUE(ps && eps);
    EXPECT_EQ(ps->engineIDs(), std::vector<std::string>{"visual.postscript"});
    EXPECT_EQ(eps->engineIDs(), std::vector<std::string>{"doc.ghostscript"});
}

TEST(PostScriptEngine, PagesAndDocumentsThroughGhostscript) {
    KEST_REQUIRE_PROGRAM("gs");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    TempFolder t;
    const fs::path three = written(t, "three.ps", "ps2write", pages(3));

    // Page images in page order; what stood at a target is replaced.
    t.write("out_p2.png", "old");
    const ConvertRequest toPNG = request(three, "ps", "png", t / "out.png");
    // The first page takes the requested name and later ones add _p2 and _p3. The old out_p2.png
    // was no PNG, so reading a width from it below proves the replacement.
    EXPECT_EQ(convert(toPNG), (std::vector<fs::path>{t / "out.png", t / "out_p2.png", t / "out_p3.png"}));
    EXPECT_EQ(pngWidth(t / "out.png"), 208); // 100 pt at 150 dpi
    // 200 points × 150 / 72 is 416.7, and 300 points give exactly 625.
    EXPECT_EQ(pngWidth(t / "out_p2.png"), 417);
    EXPECT_EQ(pngWidth(t / "out_p3.png"), 625);

    // PDF and back to PostScript keeps every page; EPS takes the first.
    const fs::path pdf = t / "three.pdf";
    convert(request(three, "ps", "pdf", pdf));
    EXPECT_EQ(pageCount(pdf), "3");
    convert(request(pdf, "pdf", "ps", t / "again.ps"));
    KEST_REQUIRE_PROGRAM("ps2pdf");
    // pdfinfo reads only PDF, so the PostScript result goes through ps2pdf to have its pages
    // counted.
    ASSERT_EQ(runShell("ps2pdf " + quoted(t / "again.ps") + " " + quoted(t / "again.pdf")).status, 0);
    EXPECT_EQ(pageCount(t / "again.pdf"), "3");
    EXPECT_EQ(convert(request(pdf, "pdf", "eps", t / "first.eps")), std::vector<fs::path>{t / "first.eps"});
    const std::string eps = KestTest::readText(t / "first.eps");
    // A search backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF", 0), 0u);
    EXPECT_NE(eps.find("%%BoundingBox: 10 10 60 60"), std::string::npos);
}

// The page of an EPS file is its bounding box, not a sheet of paper.
TEST(PostScriptEngine, EPSPageIsItsBoundingBox) {
    KEST_REQUIRE_PROGRAM("gs");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    TempFolder t;
    const fs::path poster = written(t, "poster.eps", "eps2write", "%!PS\n0 0 1 setrgbcolor 100 200 300 150 rectfill\n");
    ASSERT_NE(KestTest::readText(poster).find("%%BoundingBox: 100 200 400 350"), std::string::npos);
    convert(request(poster, "eps", "pdf", t / "poster.pdf"));
    // The box from 100 to 400 and 200 to 350 makes a page of 300 × 150, with its origin moved to
    // the corner.
    EXPECT_NE(shell("pdfinfo " + quoted(t / "poster.pdf")).find(" 300 x 150 pts"), std::string::npos);
}

TEST(PostScriptEngine, PercentInNamesAndBrokenFiles) {
    KEST_REQUIRE_PROGRAM("gs");
    TempFolder t;
    // Ghostscript itself would read the name as a pattern.
    const fs::path sale = t / "50% off.ps";
    // The file is made under a plain name and renamed afterwards, because written hands its name
    // to Ghostscript as it is.
    fs::rename(written(t, "sale.ps", "ps2write", pages(2)), sale);
    EXPECT_EQ(convert(request(sale, "ps", "pdf", t / "50% off.pdf")), std::vector<fs::path>{t / "50% off.pdf"});
    EXPECT_EQ(KestTest::readText(t / "50% off.pdf").substr(0, 5), "%PDF-");
    EXPECT_EQ(convert(request(sale, "ps", "jpg", t / "50% off.jpg")).size(), 2u);
    EXPECT_TRUE(fs::exists(t / "50% off_p2.jpg"));

    // The string opened by the parenthesis never closes, so the interpreter reaches the end of the
    // file inside it and fails.
    const fs::path broken = t.write("broken.ps", "%!PS\n/Helvetica findfont 12 scalefont setfont\n0 0 moveto ( oops\n");
    for (const char* to : {"pdf", "png"}) {
        SCOPED_TRACE(to);
        const fs::path out = t / (std::string("broken.") + to);
        const std::string message = failure(request(broken, "ps", to, out));
        EXPECT_EQ(message.rfind("Ghostscript", 0), 0u) << message;
        EXPECT_FALSE(fs::exists(out));
    }
    // Listed after the good and the failed conversions alike, so neither may leave a temporary
    // file behind.
    std::vector<std::string> names = KestTest::fileNames(t.path());
    for (const std::string& name : names) EXPECT_NE(name.rfind(".kestrand-", 0), 0u) << name;
}
