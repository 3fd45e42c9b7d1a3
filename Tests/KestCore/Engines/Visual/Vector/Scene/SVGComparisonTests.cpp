// test-label: svg
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"
#include "Support/TestSupport.hpp"

#include <cairo-svg.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>

using namespace KestCore;
namespace fs = std::filesystem;
using KestTest::quoted;

namespace {

// Draws SVG files with SVGScene and with rsvg-convert at one size and requires the two pictures to
// agree almost pixel for pixel. Each test gets its SVG from a different producer: dot, cairo's SVG
// surface or the office suite. The file then goes through compare, which renders it twice and
// returns the mean difference, the share of clearly different pixels and the share of inked ones.
// Text elements are cut out first where the file names fonts, but stay in where glyphs are stored
// as outlines. Both renderers read the file from disk, so a change to the SVG text must be written
// back before comparing.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

using SurfacePtr = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;

SurfacePtr ours(const SVGScene& scene, int width, int height) {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    scene.draw(cr, {0, 0, double(width), double(height)});
    // A cairo context keeps its first error, so one check after drawing covers every call before
    // it.
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    // Cairo may hold back drawing, and the pixel data is read directly later, so it has to be
    // flushed first.
    cairo_surface_flush(surface.get());
    return surface;
}

// The other renderer's picture of the file at exactly that size.
SurfacePtr theirs(const fs::path& svg, int width, int height) {
    const fs::path png = svg.string() + ".rsvg.png";
    const auto r = KestTest::runShell("rsvg-convert -w " + std::to_string(width) + " -h " + std::to_string(height) +
                                      " " + quoted(svg) + " -o " + quoted(png) + " 2>&1");
    // A failure here does not stop the helper. Loading the missing picture then yields an error
    // surface, not null.
    EXPECT_EQ(r.status, 0) << r.out;
    return SurfacePtr(cairo_image_surface_create_from_png(png.c_str()), cairo_surface_destroy);
}

// Mean absolute difference over every component of every pixel, 0…1.
double difference(cairo_surface_t* a, cairo_surface_t* b) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    EXPECT_EQ(cairo_image_surface_get_width(b), w);
    EXPECT_EQ(cairo_image_surface_get_height(b), h);
    // Pictures of unequal size count as wholly different. Going on would read past the rows of the
    // smaller one.
    if (cairo_image_surface_get_width(b) != w || cairo_image_surface_get_height(b) != h) return 1;
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        // Rows may be padded, so each picture is stepped by its own stride rather than by 4 ×
        // width.
        const auto* ra = cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a);
        const auto* rb = cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b);
        for (int i = 0; i < 4 * w; ++i) sum += std::abs(int(ra[i]) - int(rb[i]));
    }
    // The divisor is the largest possible sum, and starting it with 255.0 keeps the product out of
    // int range trouble. Opaque black against opaque white gives 0.75, since the alpha bytes
    // agree.
    return sum / (255.0 * 4 * w * h);
}

// Share of the pixels where some component differs by more than a quarter:
// a missing or misplaced shape, which a mean over a large page could hide.
double differing(cairo_surface_t* a, cairo_surface_t* b) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    // No expectation is repeated here, because compare also calls difference, which reports the
    // sizes.
    if (cairo_image_surface_get_width(b) != w || cairo_image_surface_get_height(b) != h) return 1;
    long count = 0;
    for (int y = 0; y < h; ++y) {
        const auto* ra = cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a);
        const auto* rb = cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b);
        for (int x = 0; x < w; ++x) {
            bool off = false;
            // A component off by 64 still passes and one off by 65 does not.
            for (int i = 0; i < 4; ++i) off = off || std::abs(int(ra[4 * x + i]) - int(rb[4 * x + i])) > 64;
            // The flag adds at most 1 for a pixel, however many of its four components are off.
            count += off;
        }
    }
    return double(count) / (w * h);
}

// Share of the pixels with any ink, so a comparison of two blank pictures cannot pass.
double inked(cairo_surface_t* s) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    long count = 0;
    for (int y = 0; y < h; ++y) {
        const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
        // Byte 3 of a pixel is its alpha on a little-endian machine. Ink therefore means anything
        // painted, an opaque white background included.
        for (int x = 0; x < w; ++x) count += row[4 * x + 3] != 0;
    }
    return double(count) / (w * h);
}

// The same file without its text elements: glyphs of two font stacks differ.
fs::path withoutText(const fs::path& svg) {
    const std::string text = KestTest::readText(svg);
    // The character after the name keeps longer element names such as textPath out. The lazy
    // [\s\S]*? crosses line breaks and stops at the first closing tag, so shapes between two text
    // elements survive.
    static const std::regex element(R"~(<text[\s>][\s\S]*?</text>)~");
    // The copy lies beside the original, graph.svg giving graph-shapes.svg, and the original stays
    // as it was.
    const fs::path out = svg.parent_path() / (svg.stem().string() + "-shapes.svg");
    write(out, std::regex_replace(text, element, ""));
    return out;
}

// All three are shares from 0 to 1. The ink is measured on the other renderer's picture, so a
// blank reference is noticed as well.
struct Compared {
    double difference;
    double differing;
    double inked;
};

Compared compare(const fs::path& svg, int width, int height) {
    const SVGScene scene(KestTest::readText(svg));
    auto a = ours(scene, width, height);
    auto b = theirs(svg, width, height);
    const Compared out{difference(a.get(), b.get()), differing(a.get(), b.get()), inked(b.get())};
    // The figures are printed on success too, which shows how near a passing picture is to its
    // limits.
    std::printf("%s: mean difference %.5f, pixels differing %.5f, ink %.3f\n", svg.filename().c_str(), out.difference,
                out.differing, out.inked);
    return out;
}

} // namespace

TEST(SVGComparison, AGraphDrawnByDotMatchesTheOtherRenderer) {
    KEST_REQUIRE_PROGRAM("dot");
    KEST_REQUIRE_PROGRAM("rsvg-convert");
    KestTest::TempFolder temp;
    const fs::path svg = temp.path() / "graph.svg";
    const auto r =
        KestTest::runShell("printf '%s' 'digraph { rankdir=LR; a [shape=box style=filled fillcolor=\"#ffcc00\"]; "
                           "b [shape=ellipse style=\"filled,dashed\" fillcolor=lightblue]; c [shape=diamond]; "
                           "a -> b -> c; a -> c [color=red penwidth=3]; }' | dot -Tsvg -o " +
                           quoted(svg) + " 2>&1");
    // The status of a pipeline is that of its last command, here dot.
    ASSERT_EQ(r.status, 0) << r.out;
    const SVGScene scene(KestTest::readText(svg));
    // Points at 96 pixels an inch, as the other renderer sizes it.
    const auto size =
        KestTest::runShell("rsvg-convert " + quoted(svg) + " | vipsheader -f width stdin:; rsvg-convert " +
                           quoted(svg) + " | vipsheader -f height stdin:");
    // The size check is left out where the last command fails, for example because vipsheader is
    // not installed. The rest of the test does not depend on it.
    if (size.status == 0) {
        EXPECT_EQ(size.out,
                  std::to_string(std::lround(scene.width)) + "\n" + std::to_string(std::lround(scene.height)) + "\n");
    }
    // The pixel comparison below leaves text out, so this is the check that the labels were read
    // into the scene at all.
    bool sawText = false;
    for (const auto& item : scene.items) sawText = sawText || item.text.has_value();
    EXPECT_TRUE(sawText);
    // Both renderers need whole pixels, and this rounding is the same as in the size check above.
    const int w = int(std::lround(scene.width)), h = int(std::lround(scene.height));
    const auto shapes = compare(withoutText(svg), w, h);
    EXPECT_GT(shapes.inked, 0.5);
    EXPECT_LT(shapes.difference, 0.002);
    EXPECT_LT(shapes.differing, 0.002);
}

TEST(SVGComparison, CairosOwnSvgWithGlyphSymbolsAndGradientsMatches) {
    KEST_REQUIRE_PROGRAM("rsvg-convert");
    KestTest::TempFolder temp;
    const fs::path svg = temp.path() / "cairo.svg";
    {
        cairo_surface_t* surface = cairo_svg_surface_create(svg.c_str(), 240, 160);
        // The unit fixes what 240 means: read as points it would become 320 pixels at 96 an inch,
        // and the size check below would fail.
        cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
        cairo_t* cr = cairo_create(surface);
        cairo_pattern_t* linear = cairo_pattern_create_linear(10, 0, 130, 0);
        cairo_pattern_add_color_stop_rgb(linear, 0, 1, 0, 0);
        // The second stop is half transparent, so the interpolation of alpha is compared along
        // with the colour.
        cairo_pattern_add_color_stop_rgba(linear, 1, 0, 0, 1, 0.5);
        cairo_rectangle(cr, 10, 10, 120, 60);
        cairo_set_source(cr, linear);
        cairo_fill(cr);
        // The context holds its own reference to its source, so this releases only the one made
        // here.
        cairo_pattern_destroy(linear);
        cairo_pattern_t* radial = cairo_pattern_create_radial(190, 50, 0, 190, 50, 40);
        cairo_pattern_add_color_stop_rgb(radial, 0, 1, 1, 0);
        cairo_pattern_add_color_stop_rgb(radial, 1, 0, 0.5, 0);
        cairo_arc(cr, 190, 50, 40, 0, 2 * M_PI);
        cairo_set_source(cr, radial);
        cairo_fill(cr);
        cairo_pattern_destroy(radial);
        const double dashes[] = {8, 4};
        cairo_set_dash(cr, dashes, 2, 0);
        cairo_set_line_width(cr, 3);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_move_to(cr, 10, 90);
        cairo_curve_to(cr, 60, 60, 120, 120, 230, 90);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("Sans Bold 28px");
        pango_layout_set_font_description(layout, font);
        // Latin and Hangul letters may come from different fonts, which puts more than one set of
        // glyphs into the file. The -1 tells Pango that the string ends at its null.
        pango_layout_set_text(layout, "Kestrand 한글", -1);
        cairo_move_to(cr, 10, 105);
        cairo_set_source_rgb(cr, 0, 0, 0.6);
        pango_cairo_show_layout(cr, layout);
        pango_font_description_free(font);
        g_object_unref(layout);
        cairo_destroy(cr);
        // Finishing the surface completes the file, which is read right after this block.
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
    }
    const std::string text = KestTest::readText(svg);
    // The glyphs arrive as symbols placed by use elements.
    ASSERT_NE(text.find("<use"), std::string::npos);
    // Makes sure that the file really holds gradients, so the match below says something about
    // them.
    ASSERT_NE(text.find("Gradient"), std::string::npos);
    const SVGScene scene(text);
    EXPECT_EQ(scene.width, 240);
    EXPECT_EQ(scene.height, 160);
    // The text can stay in here, as its glyphs are outlines inside the file and no renderer has to
    // find a font.
    const auto all = compare(svg, 240, 160);
    EXPECT_GT(all.inked, 0.3);
    EXPECT_LT(all.difference, 0.002);
    // Of 38400 pixels at most 76 may be clearly off.
    EXPECT_LT(all.differing, 0.002);
}

TEST(SVGComparison, ASlideExportedByTheOfficeSuiteMatches) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("rsvg-convert");
    KestTest::TempFolder temp;
    const fs::path slide = temp.path() / "slide.fodp";
    write(slide, R"~(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:styles>
  <draw:gradient draw:name="g1" draw:style="linear" draw:start-color="#ff0000" draw:end-color="#0000ff" draw:angle="900" draw:border="0%"/>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="20cm" fo:page-height="12cm" fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm"/></style:page-layout>
  <style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:fill="gradient" draw:fill-gradient-name="g1" draw:stroke="none"/></style:style>
  <style:style style:name="gr2" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#33aa55" draw:stroke="solid" svg:stroke-color="#000000" svg:stroke-width="0.1cm"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="pm1"/></office:master-styles>
 <office:body><office:presentation>
  <draw:page draw:name="p1" draw:master-page-name="Default">
   <draw:rect draw:style-name="gr1" svg:x="1cm" svg:y="1cm" svg:width="10cm" svg:height="4cm"/>
   <draw:ellipse draw:style-name="gr2" svg:x="12cm" svg:y="2cm" svg:width="6cm" svg:height="6cm"/>
   <draw:frame svg:x="1cm" svg:y="7cm" svg:width="10cm" svg:height="2cm"><draw:text-box><text:p>Hello slide</text:p></draw:text-box></draw:frame>
  </draw:page>
 </office:presentation></office:body>
</office:document>
)~");
    KestTest::IsolatedHome home;
    const auto r =
        KestTest::runShell("cd " + quoted(temp.path()) + " && soffice --headless -env:UserInstallation=file://" +
                           (temp.path() / "profile").string() + " --convert-to svg slide.fodp 2>&1");
    const fs::path svg = temp.path() / "slide.svg";
    // The file itself is checked instead of the exit status, and the suite's output is shown if it
    // is missing.
    ASSERT_TRUE(fs::exists(svg)) << r.out;
    // The export hides its slides for its own script to show; both renderers get them shown.
    std::string text = KestTest::readText(svg);
    // The opening tag searched for is 23 characters long. Its replacement does not contain it, so
    // searching again from the start comes to an end.
    for (auto at = text.find(R"~(<g visibility="hidden">)~"); at != std::string::npos;
         at = text.find(R"~(<g visibility="hidden">)~"))
        text.replace(at, 23, "<g>");
    // compare reads the file and not this string, so the change has to reach the disk.
    write(svg, text);
    const SVGScene scene(text);
    // A 20 × 12 cm page in hundredths of a millimetre.
    EXPECT_EQ(scene.viewBox, (Rect{0, 0, 20000, 12000}));
    // 500 × 300 keeps the page's proportions, at 40 scene units a pixel both ways.
    const auto shapes = compare(withoutText(svg), 500, 300);
    // The rectangle covers 40 and the ellipse about 28 of the page's 240 square centimetres, or
    // roughly 0.28, so losing both would show.
    EXPECT_GT(shapes.inked, 0.1);
    EXPECT_LT(shapes.difference, 0.002);
    EXPECT_LT(shapes.differing, 0.002);
}
