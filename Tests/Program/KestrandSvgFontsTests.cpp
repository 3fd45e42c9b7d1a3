// test-label: speed3
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::runProgram;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// ImageMagick's peak signal-to-noise ratio in dB; 999 for the same pixels, 0 when it cannot compare.
double psnr(const fs::path& a, const fs::path& b) {
    const std::string out = runShell("compare -metric PSNR " + quoted(a) + " " + quoted(b) + " null: 2>&1").out;
    if (out.starts_with("inf")) return 999;
    try {
        return std::stod(out);
    } catch (const std::exception&) {
        return 0;
    }
}

// Lines of text on white in the given font list: glyphs of another face
// (the sans face every family once came out in) cost far more than 35 dB.
std::string page(const std::string& familyAttribute, const std::string& more) {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='640' height='300'>"
                      "<rect width='100%' height='100%' fill='#fff'/><g " +
                      familyAttribute + ">";
    const char* lines[] = {"Quick brown fox jumps", "over the lazy dog 0123", "Hamburgefonstiv &amp; gyp"};
    for (int i = 0; i < 3; ++i)
        svg += "<text x='" + std::string(i == 1 ? "320' text-anchor='middle" : "12") + "' y='" +
               std::to_string(70 + 90 * i) + "' font-size='" + std::to_string(40 - 4 * i) + "' " + more + ">" +
               lines[i] + "</text>";
    return svg + "</g></svg>";
}

} // namespace

// The families are looked up in order through fontconfig, generic names
// included, with their weight and slant, as the other renderer does; the
// picture matches it and is no larger.
TEST(KestrandSvgFonts, FamiliesWeightsAndSlantsMatchTheOtherRenderer) {
    KEST_REQUIRE_PROGRAM("rsvg-convert");
    KEST_REQUIRE_PROGRAM("compare");
    KestTest::IsolatedHome home;
    TempFolder t;
    struct Case {
        std::string name, family, more;
    };
    const std::vector<Case> cases = {
        {"times", "font-family='Times'", ""},
        {"serif", "font-family='serif'", ""},
        {"dejavu", "font-family='DejaVu Serif'", ""},
        {"list", "font-family='Times,serif'", ""},
        {"quoted", "font-family=\"'No Such Face', 'DejaVu Serif', sans-serif\"", ""},
        {"sans", "style='font-family: sans-serif'", ""},
        {"mono-bold", "font-family='monospace' font-weight='bold'", ""},
        {"italic", "font-family='serif'", "font-style='italic'"},
        {"lighter", "font-family='DejaVu Serif' font-weight='bold'", "font-weight='lighter'"},
        {"unset", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path svg = t.write(c.name + ".svg", page(c.family, c.more));
        const auto ours = runProgram({"convert", svg.string(), "--to", "png", "-o", "out"}, t.path());
        ASSERT_EQ(ours.exit, 0) << ours.err;
        const fs::path mine = t / "out" / (c.name + ".png"), theirs = t / (c.name + ".rsvg.png");
        const auto peer = runShell("rsvg-convert -f png -o " + quoted(theirs) + " " + quoted(svg) + " 2>&1");
        ASSERT_EQ(peer.status, 0) << peer.out;
        EXPECT_GE(psnr(mine, theirs), 35);
        EXPECT_LE(double(fs::file_size(mine)), 1.05 * double(fs::file_size(theirs)));
    }
    // A serif page is not the sans page: the check above can tell faces apart.
    EXPECT_LT(psnr(t / "out/serif.png", t / "out/sans.png"), 25);
}
