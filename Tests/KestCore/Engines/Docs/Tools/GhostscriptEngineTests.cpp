// test-label: doc-tools
#include "KestCore/Engines/Docs/Tools/GhostscriptEngine.hpp"
#include "KestCore/Formats/DocError.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// A PDF of `pages` pages, made by Ghostscript's own ps2pdf.
fs::path makePDF(const TempFolder& folder, const std::string& name, int pages) {
    // The font is set once before the loop because showpage resets much of the graphics state but
    // leaves the current font alone.
    std::string ps = "%!PS\n/Helvetica findfont 24 scalefont setfont\n";
    // Each page carries its own number as text, so with `pages` = 3 the last page reads "Page 3".
    // The page-splitting test searches for that text to tell which page landed in which file.
    for (int i = 1; i <= pages; ++i) ps += "72 720 moveto (Page " + std::to_string(i) + ") show showpage\n";
    const fs::path source = folder.write(name + ".ps", ps);
    const fs::path pdf = folder / (name + ".pdf");
    // The paths sit inside single quotes, so a folder or name may contain spaces or percent signs
    // but not a single quote. This is EXPECT and not ASSERT because a fatal assertion cannot be
    // used in a function that returns a value; after a failure the path is still returned.
    EXPECT_EQ(KestTest::runShell("ps2pdf '" + source.string() + "' '" + pdf.string() + "'").status, 0);
    return pdf;
}

// Gives -1 when pdfinfo prints no page line, as for a missing or unreadable file, so a failure
// never equals a real page count.
int pageCount(const fs::path& pdf) {
    const std::string info = KestTest::runShell("pdfinfo '" + pdf.string() + "' 2>/dev/null").out;
    const auto at = info.find("Pages:");
    // The 6 steps over "Pages:", then atoi skips the padding and stops at the line's end: "Pages:
    // 3" gives 3.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

ConvertRequest request(const fs::path& input, const fs::path& output, const std::string& to, const fs::path& work) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    // The edge is filled by position, so these values must stay in the order in which
    // ConversionEdge declares its fields. The source format is fixed to "pdf" here and in
    // `original`; a test varies the target alone.
    r.edge = ConversionEdge{"pdf", to, 15, EdgeMode::convert, false, std::nullopt, std::nullopt};
    r.original = "pdf";
    r.work = work;
    return r;
}

void touch(const fs::path& file) {
    // A shell redirection does not create folders, so the parents have to exist before the file is
    // written.
    fs::create_directories(file.parent_path());
    KestTest::runShell("printf x > '" + file.string() + "'");
}

} // namespace

TEST(Ghostscript, WritesNamesAndDefinitionsItReadsLiterally) {
    // Each percent sign in the path is doubled, because Ghostscript reads a single one in an
    // output name as a page-number format: "a%d b" must come out as "a%%d b".
    EXPECT_EQ(Ghostscript::outputName("/w/a%d b/%pipe%x.ps"), "/w/a%%d b/%%pipe%%x.ps");
    // A page pattern passed separately keeps its single percent sign, while the folder's is
    // doubled. "/w/100%%/page-%04d.eps" therefore still counts pages, inside a folder really
    // called "100%".
    EXPECT_EQ(Ghostscript::outputName("/w/100%", "page-%04d.eps"), "/w/100%%/page-%04d.eps");
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Parentheses delimit a PostScript string and the backslash escapes in it, so all three need a
    // backslash in front. Without the C++ escapes, the last case turns /p\( into /p\\\(.
    const Case cases[] = {{"/p/srgb.icc", "/p/srgb.icc"}, {"/p/(x)/a.icc", "/p/\\(x\\)/a.icc"}, {"/p\\(", "/p\\\\\\("}};
    for (const Case& c : cases) EXPECT_EQ(Ghostscript::postscriptString(c.text), c.escaped) << c.text;

    const std::string text = Ghostscript::definition(Ghostscript::pdfaOutputIntent, "/icc (1)/srgb.icc");
    // Searching backwards from position 0 can match at the start alone, which makes rfind a prefix
    // test. The same idiom checks file headers and messages further down.
    EXPECT_EQ(text.rfind("%!\n/ICCProfile (/icc \\(1\\)/srgb.icc) def\n[/_objdef {icc_PDFA}", 0), 0u) << text;
    // This takes everything after the last newline, so it also requires that the definition does
    // not end with a newline; otherwise the piece would be empty.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1),
              "[{Catalog} << /OutputIntents [ {OutputIntent_PDFA} ] >> /PUT pdfmark");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    // The permission is a command-line argument and not PostScript, so the parentheses stay
    // unescaped here, unlike in the definition above.
    EXPECT_EQ(Ghostscript::permitRead("/icc (1)/srgb.icc"), "--permit-file-read=/icc (1)/srgb.icc");

    // The first page keeps the requested name, and later pages get "_p" and their number before
    // the extension.
    EXPECT_EQ(GhostscriptEngine::pagePath("/o/brochure.eps", 1), fs::path("/o/brochure.eps"));
    EXPECT_EQ(GhostscriptEngine::pagePath("/o/brochure.eps", 12), fs::path("/o/brochure_p12.eps"));
}

TEST(Ghostscript, FindsTheColourProfileWhereInstallationsKeepIt) {
    struct Case {
        const char* name;
        std::vector<std::string> files; // under share/ghostscript
        bool fallback;
        const char* expected; // under share/ghostscript, "fallback", or none
    };
    // The cases fix an order of preference: srgb.icc before default_rgb.icc, the installation
    // before the fallbacks, and the newest version first. Versions have to compare as numbers,
    // since as text "9.56" would sort after "10.00.0".
    const Case cases[] = {
        {"both beside the program",
         {"iccprofiles/srgb.icc", "iccprofiles/default_rgb.icc"},
         true,
         "iccprofiles/srgb.icc"},
        {"only the default", {"iccprofiles/default_rgb.icc"}, true, "iccprofiles/default_rgb.icc"},
        {"newest version",
         {"9.56/iccprofiles/srgb.icc", "10.00.0/iccprofiles/srgb.icc"},
         true,
         "10.00.0/iccprofiles/srgb.icc"},
        {"version with only the default",
         {"10.00.0/iccprofiles/default_rgb.icc"},
         true,
         "10.00.0/iccprofiles/default_rgb.icc"},
        {"nothing but the system's", {"10.00.0/fonts/x"}, true, "fallback"},
        {"nothing", {}, false, nullptr},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        touch(folder / "prefix" / "bin" / "gs");
        fs::create_directories(folder / "bin");
        // The program is handed over as a link, and no share folder lies beside the link. The
        // profiles can be found only by following it to prefix/bin/gs and looking from there.
        fs::create_symlink(folder / "prefix" / "bin" / "gs", folder / "bin" / "gs");
        const fs::path share = folder / "prefix" / "share" / "ghostscript";
        for (const auto& file : c.files) touch(share / file);
        const fs::path fallback = folder / "color" / "srgb.icc";
        touch(fallback);
        // The first fallback is never created, so the "fallback" case also shows that a listed
        // path that does not exist is passed over.
        std::vector<fs::path> fallbacks{folder / "color" / "missing.icc"};
        if (c.fallback) fallbacks.push_back(fallback);
        const auto found = Ghostscript::findSRGB(folder / "bin" / "gs", fallbacks);
        if (!c.expected) {
            EXPECT_FALSE(found) << c.name;
            continue;
        }
        const fs::path expected = std::string(c.expected) == "fallback" ? fallback : share / c.expected;
        // The result is compared in canonical form, with links resolved. "none" stands in for an
        // empty result, so a miss fails the comparison instead of throwing.
        EXPECT_EQ(found.value_or("none"), fs::canonical(expected)) << c.name;
    }
}

TEST(GhostscriptEngine, TurnsPDFIntoPostScriptAndPages) {
    KEST_REQUIRE_PROGRAM("gs");
    KEST_REQUIRE_PROGRAM("ps2pdf");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    TempFolder folder;
    const fs::path three = makePDF(folder, "three", 3), one = makePDF(folder, "one", 1);
    // "%" in a name Ghostscript is given would be read as a format or a device.
    const fs::path work = folder / "work %d 100%" / "hop";
    // The test does not create this folder itself; the conversions have to write into it although
    // its name holds a space and a percent sign.
    const fs::path out = folder / "out %s";
    CancelToken cancel;

    std::vector<double> reports;
    const auto ps = GhostscriptEngine().convert(
        request(three, out / "doc.ps", "ps", work / "ps"), [&](double p) { reports.push_back(p); }, cancel);
    ASSERT_EQ(ps, std::vector<fs::path>{out / "doc.ps"});
    EXPECT_EQ(reports, (std::vector<double>{0.05, 1.0}));
    EXPECT_EQ(KestTest::readText(ps[0]).rfind("%!PS", 0), 0u);
    // Turning the PostScript back into a PDF gives pdfinfo something to count, which shows that
    // all three pages survived.
    ASSERT_EQ(KestTest::runShell("ps2pdf '" + ps[0].string() + "' '" + (folder / "back.pdf").string() + "'").status, 0);
    EXPECT_EQ(pageCount(folder / "back.pdf"), 3);

    const auto pages = GhostscriptEngine().convert(request(three, out / "flyer.eps", "eps", work / "eps"), {}, cancel);
    // An EPS file describes a single page, so three pages become three files, returned in page
    // order. The check for "Page 3" below ties the order of the list to the content.
    ASSERT_EQ(pages, (std::vector<fs::path>{out / "flyer.eps", out / "flyer_p2.eps", out / "flyer_p3.eps"}));
    for (const auto& page : pages) EXPECT_EQ(KestTest::readText(page).rfind("%!PS-Adobe-3.0 EPSF", 0), 0u) << page;
    EXPECT_NE(KestTest::readText(pages[2]).find("Page 3"), std::string::npos);

    const auto single = GhostscriptEngine().convert(request(one, out / "single.eps", "eps", work / "one"), {}, cancel);
    EXPECT_EQ(single, std::vector<fs::path>{out / "single.eps"});
    EXPECT_FALSE(fs::exists(out / "single_p2.eps"));
}

TEST(GhostscriptEngine, RefusesWhatItCannotRead) {
    KEST_REQUIRE_PROGRAM("gs");
    TempFolder folder;
    // The header is that of a PDF but nothing usable follows, so the failure has to come from
    // Ghostscript reading the body.
    const fs::path bad = folder.write("bad.pdf", "%PDF-1.4\nnot really\n");
    CancelToken cancel;
    // For PostScript Ghostscript repairs what it can and reports success.
    for (const char* to : {"eps"}) {
        // This start value stays if nothing is thrown, and then the prefix check below fails with
        // a readable text.
        std::string message = "no failure";
        try {
            GhostscriptEngine().convert(request(bad, folder / ("o." + std::string(to)), to, folder / to), {}, cancel);
        } catch (const DocError& error) {
            message = error.message();
        }
        EXPECT_TRUE(message.rfind("Ghostscript", 0) == 0) << to << ": " << message;
        // A refused input must not leave a file at the output path that could pass for a result.
        EXPECT_FALSE(fs::exists(folder / ("o." + std::string(to)))) << to;
    }
}

TEST(GhostscriptEngine, MakesPDFAWithAnSRGBIntent) {
    KEST_REQUIRE_PROGRAM("gs");
    KEST_REQUIRE_PROGRAM("ps2pdf");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    KEST_REQUIRE_PROGRAM("mutool");
    TempFolder folder;
    const fs::path input = makePDF(folder, "in", 2);
    struct Case {
        int level;
        int part;
    };
    // The level is not the part number: levels 0, 2 and 4 must give files that declare PDF/A parts
    // 1, 2 and 3.
    for (const Case c : {Case{0, 1}, Case{2, 2}, Case{4, 3}}) {
        const fs::path out = folder / ("a" + std::to_string(c.level) + ".pdf");
        CancelToken cancel;
        GhostscriptEngine::makePDFA(input, out, folder / ("work 50%" + std::to_string(c.level)), cancel, c.level);
        const std::string meta = KestTest::runShell("pdfinfo -meta '" + out.string() + "'").out;
        const std::string part = std::to_string(c.part);
        // XMP metadata may write a simple property as an attribute or as an element, so either
        // spelling of the part number counts.
        EXPECT_TRUE(meta.find("pdfaid:part='" + part + "'") != std::string::npos ||
                    meta.find("<pdfaid:part>" + part + "</pdfaid:part>") != std::string::npos)
            << c.level << "\n"
            << meta;
        // mutool counts array entries from 1, so this shows the first output intent. Its error
        // output is merged in so that a failed lookup appears in the assertion message.
        const std::string intents =
            KestTest::runShell("mutool show '" + out.string() + "' trailer/Root/OutputIntents/1 2>&1").out;
        // The GTS_PDFA1 subtype is shared by all three PDF/A parts, so the same text is expected
        // at every level.
        EXPECT_NE(intents.find("GTS_PDFA1"), std::string::npos) << intents;
        EXPECT_NE(intents.find("/DestOutputProfile"), std::string::npos) << intents;
        EXPECT_EQ(pageCount(out), 2);
    }
}
