// test-label: svg
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"
#include "Support/TestSupport.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Draws small SVG snippets through SVGScene onto cairo surfaces and checks single pixels or the
// box of everything inked. Most tests pass a body and root attributes to the second draw, which
// puts them behind this unfinished opening tag, parses the result and hands the scene to the first
// draw. The returned Surface owns its picture, and at and ink read it back. Two tests set up cairo
// themselves, one to see what drawing does to the caller's context and one to go through a PDF
// page. Nearly all expected numbers follow from the scale between viewBox and target rectangle.
const char* const head = R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")~";

// Whoever fills in the surface must set width and height as well, since ink scans by them. The
// owning pointer makes the type move-only.
struct Surface {
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> s{nullptr, cairo_surface_destroy};
    int width = 0, height = 0;

    // Premultiplied components of one pixel.
    struct Pixel {
        int a, r, g, b;
    };
    // The point must lie inside the picture. ARGB32 pixels are native 32-bit words, so copying one
    // whole and shifting gives the right components in either byte order: 0x80800000 is alpha 128
    // and red 128, half transparent pure red.
    Pixel at(int x, int y) const {
        cairo_surface_flush(s.get());
        const auto* row = cairo_image_surface_get_data(s.get()) + y * cairo_image_surface_get_stride(s.get());
        std::uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return {int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
    }
};

Surface draw(const SVGScene& scene, int width, int height, Rect rect = {}) {
    Surface out;
    out.width = width;
    out.height = height;
    out.s.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    cairo_t* cr = cairo_create(out.s.get());
    // A rectangle without width, as the default argument has, stands for the whole surface.
    if (rect.size.width == 0) rect = {0, 0, double(width), double(height)};
    scene.draw(cr, rect);
    // A refused call leaves the context in a lasting error state, so this one check makes each
    // test using this helper fail if cairo rejected anything.
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    return out;
}

// The root attributes land inside the opening tag, so they decide size and viewBox, and the body
// becomes the content.
Surface draw(const std::string& body, const std::string& root, int width, int height) {
    return draw(SVGScene(std::string(head) + " " + root + ">" + body + "</svg>"), width, height);
}

// The box of the pixels that have any ink.
Rect ink(const Surface& s) {
    // The box starts inside out, so the first inked pixel sets all four edges. On a blank picture
    // x1 stays -1 and the result is an empty box.
    int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.at(x, y).a > 0) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    // Both edges are inclusive, hence the 1: a single pixel at (3, 4) gives a box of 1 × 1 there.
    return {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

} // namespace

TEST(SVGDrawing, TheViewBoxIsStretchedOntoTheRectangle) {
    // 100 × 50 into 200 × 200: x by 2, y by 4; the viewBox origin lands top left.
    const auto s = draw(R"~(<rect x="10" y="20" width="10" height="10" fill="red"/>)~",
                        R"~(viewBox="10 20 100 50" preserveAspectRatio="xMidYMid meet")~", 200, 200);
    // The 10 × 10 square sits on the viewBox origin and becomes 20 × 40. Had preserveAspectRatio
    // been followed, both sides would have been scaled by 2 and the picture centred.
    EXPECT_EQ(ink(s), (Rect{0, 0, 20, 40}));
    const auto p = s.at(5, 5);
    EXPECT_EQ(p.a, 255);
    EXPECT_EQ(p.r, 255);
}

TEST(SVGDrawing, DrawsIntoTheRectangleAndLeavesTheContextAsItWas) {
    const SVGScene scene(std::string(head) +
                         R"~( viewBox="0 0 10 10"><rect width="10" height="10" fill="blue"/></svg>)~");
    Surface out;
    out.width = out.height = 40;
    out.s.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40));
    cairo_t* cr = cairo_create(out.s.get());
    // Values other than cairo's defaults, so a reset to the defaults would be noticed as well as a
    // leak from the scene.
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_set_line_width(cr, 7);
    scene.draw(cr, {10, 20, 20, 10});
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    EXPECT_EQ(m.xx, 1);
    EXPECT_EQ(m.x0, 0);
    EXPECT_EQ(cairo_get_line_width(cr), 7);
    // A path left behind would become part of whatever the caller fills or strokes next.
    EXPECT_FALSE(cairo_has_current_point(cr));
    cairo_destroy(cr);
    // The square viewBox fills the 20 × 10 rectangle completely and nothing spills over its edges.
    EXPECT_EQ(ink(out), (Rect{10, 20, 20, 10}));
}

TEST(SVGDrawing, StrokesWidthsDashesAndOpacity) {
    struct Case {
        const char* body;
        int x, y;
        int alpha; // at (x, y), ±2
    };
    // With dashes "2 6" ink covers 0 to 2 and the gap 2 to 8, so x = 1 is painted and x = 5 is
    // not. The quadratic curve peaks at y = 0 for x = 20, so (20, 5) lies inside it, while the
    // chord at y = 40 would enclose nothing. Half of a half is 63.75 of 255, rounded to 64.
    const Case cases[] = {
        // A stroke width of 0 draws no stroke.
        {R"~(<line x1="0" y1="10" x2="40" y2="10" stroke="red" stroke-width="0"/>)~", 20, 10, 0},
        // A dash list of zeros draws solid, at a gap of "1 3" too.
        {R"~(<line x1="0" y1="10" x2="40" y2="10" stroke="red" stroke-width="4" stroke-dasharray="0 0"/>)~", 3, 10,
         255},
        {R"~(<line x1="0" y1="10" x2="40" y2="10" stroke="red" stroke-width="4" stroke-dasharray="2 6"/>)~", 5, 10, 0},
        {R"~(<line x1="0" y1="10" x2="40" y2="10" stroke="red" stroke-width="4" stroke-dasharray="2 6"/>)~", 1, 10,
         255},
        // A negative entry draws solid.
        {R"~(<line x1="0" y1="10" x2="40" y2="10" stroke="red" stroke-width="4" stroke-dasharray="2 -6"/>)~", 5, 10,
         255},
        // Opacity 0.5 over a colour with alpha 0.5: a quarter.
        {R"~(<rect width="40" height="40" fill="red" fill-opacity="0.5" opacity="0.5"/>)~", 20, 20, 64},
        {R"~(<rect width="40" height="40" fill="#ff000080"/>)~", 20, 20, 128},
        // Even-odd leaves the inner square empty.
        {R"~(<path d="M0 0h40v40h-40z M10 10h20v20h-20z" fill-rule="evenodd"/>)~", 20, 20, 0},
        {R"~(<path d="M0 0h40v40h-40z M10 10h20v20h-20z"/>)~", 20, 20, 255},
        // Quadratic curves drawn as the curve, not the chord.
        {R"~(<path d="M0 40 Q20 -40 40 40" fill="red"/>)~", 20, 5, 255},
    };
    for (const auto& c : cases) {
        const auto s = draw(c.body, R"~(width="40" height="40")~", 40, 40);
        EXPECT_NEAR(s.at(c.x, c.y).a, c.alpha, 2) << c.body;
    }
}

TEST(SVGDrawing, WhatCairoWouldRefuseIsSkippedAndTheRestStillDraws) {
    // 1e400 is beyond the range of a double, 1e308 fits but overflows once multiplied, and
    // scale(0) gives a matrix without an inverse. Each of them could put the context into an error
    // state.
    const char* bodies[] = {
        R"~(<line x2="40" stroke="red" stroke-dasharray="-1 -2"/>)~",
        R"~(<rect width="10" height="10" transform="scale(0)" fill="url(#g)"/>)~",
        R"~(<rect width="10" height="10" transform="matrix(1 0 0 1 1e400 0)"/>)~",
        R"~(<path d="M0 0 L1e400 5 L3 3z"/>)~",
        R"~(<text transform="scale(0)">t</text><text font-size="1e400">u</text><text transform="matrix(1e308 0 0 1e308 0 0)">v</text>)~",
        R"~(<rect width="10" height="10" fill="url(#singular)"/><rect width="10" height="10" stroke="url(#singular)"/>)~",
        R"~(<rect width="10" height="10" opacity="1e400" fill-opacity="0"/>)~",
        R"~(<text transform="scale(1e200)">w</text><text font-size="1e-300">x</text><text transform="scale(1e-200)">y</text>)~",
        R"~(<rect width="1" height="1" transform="scale(1e200)" stroke="red"/><path d="M0 0 L1e300 1e300" stroke="red" stroke-width="1e300"/>)~",
        R"~(<rect width="10" height="10" fill="url(#disorder)"/>)~",
    };
    // The gradients go in front of every body: an ordinary one, one whose own transform can't be
    // inverted, and one whose offsets run backwards.
    const std::string defs = R"~(<defs><linearGradient id="g"><stop stop-color="red"/></linearGradient>
        <linearGradient id="singular" gradientTransform="scale(0)"><stop stop-color="red"/></linearGradient>
        <linearGradient id="disorder"><stop offset="0.8" stop-color="red"/><stop offset="0.2" stop-color="blue"/></linearGradient></defs>)~";
    for (const char* body : bodies) {
        // The lime square comes last in the document. If the body before it broke the context, the
        // square would be lost.
        const auto s = draw(defs + body + R"~(<rect x="30" y="30" width="10" height="10" fill="lime"/>)~",
                            R"~(width="40" height="40")~", 40, 40);
        // The middle of the square, which covers 30 to 40 both ways.
        const auto p = s.at(35, 35);
        EXPECT_EQ(p.a, 255) << body;
        EXPECT_EQ(p.g, 255) << body;
    }
}

TEST(SVGDrawing, GradientsFollowTheirBoxes) {
    // A bounding-box gradient on a square rotated by 45° spans the axis-aligned box of the rotated outline.
    const auto rotated = draw(
        R"~(<defs><linearGradient id="g"><stop stop-color="#000"/><stop offset="1" stop-color="#fff"/></linearGradient></defs>)~"
        R"~(<rect x="-20" y="-20" width="40" height="40" transform="translate(50 50) rotate(45)" fill="url(#g)"/>)~",
        R"~(width="100" height="100")~", 100, 100);
    // Half the diagonal of the 40 × 40 square is 28.3, so the rotated outline runs from about 21.7
    // to 78.3 across.
    const double half = 20 * std::sqrt(2.0);
    // The left corner sits at the start of the box, the right one at its end, the middle halfway.
    EXPECT_LT(rotated.at(int(50 - half + 2), 50).r, 20);
    // Two pixels inside the right corner the gradient has come about 0.96 of its way, a grey near
    // 245.
    EXPECT_GT(rotated.at(int(50 + half - 2), 50).r, 235);
    EXPECT_NEAR(rotated.at(50, 50).r, 128, 4);

    // A horizontal line with a bounding-box gradient stroke: the box is the stroked outline, so the
    // gradient runs along the line from end to end.
    const auto line = draw(
        R"~(<defs><linearGradient id="g"><stop stop-color="#000"/><stop offset="1" stop-color="#f00"/></linearGradient>)~"
        R"~(<linearGradient id="v" x2="0" y2="1"><stop stop-color="#000"/><stop offset="1" stop-color="#f00"/></linearGradient></defs>)~"
        R"~(<line x1="10" y1="20" x2="90" y2="20" stroke="url(#g)" stroke-width="10"/>)~"
        R"~(<line x1="10" y1="60" x2="90" y2="60" stroke="url(#v)" stroke-width="10" opacity="0.5"/>)~",
        R"~(width="100" height="100")~", 100, 100);
    // The stroked outline runs from x = 10 to 90, so pixel 11 is some 2 percent along and nearly
    // black.
    EXPECT_LT(line.at(11, 20).r, 20);
    EXPECT_NEAR(line.at(50, 20).r, 128, 6);
    EXPECT_GT(line.at(89, 20).r, 235);
    EXPECT_EQ(line.at(50, 20).a, 255);
    // Vertical gradient across the stroke's width, at half opacity.
    EXPECT_LT(line.at(50, 56).r, line.at(50, 64).r);
    // The gradient is opaque, so the alpha comes from the element's opacity alone.
    EXPECT_NEAR(line.at(50, 60).a, 128, 2);

    // A fill whose outline has no height: the box gets height 0.001 and nothing is lost.
    const auto flat = draw(
        R"~(<defs><linearGradient id="g"><stop stop-color="red"/></linearGradient></defs>)~"
        R"~(<path d="M0 10 H40" fill="url(#g)" stroke="blue" stroke-width="4"/><rect x="30" y="30" width="10" height="10" fill="url(#g)"/>)~",
        R"~(width="40" height="40")~", 40, 40);
    // The square follows the flat path in the document and uses the same gradient, so it shows
    // that drawing went on after the degenerate fill.
    EXPECT_EQ(flat.at(35, 35).r, 255);
    // The stroke has a height of 4 although the fill has none, so it must be visible at the path's
    // own y.
    EXPECT_EQ(flat.at(20, 10).b, 255);

    // A user-space radial gradient centred on the viewBox, from the centre colour outwards, the end colour padded.
    const auto radial = draw(
        R"~(<defs><radialGradient id="r" gradientUnits="userSpaceOnUse" r="20"><stop stop-color="#fff"/><stop offset="1" stop-color="#000"/></radialGradient></defs>)~"
        R"~(<rect width="100" height="100" fill="url(#r)"/>)~",
        R"~(width="100" height="100")~", 100, 100);
    EXPECT_GT(radial.at(50, 50).r, 245);
    // The corner is about 67 away from the centre, far past the radius of 20, so it shows the last
    // stop's colour.
    EXPECT_EQ(radial.at(2, 2).r, 0);
    EXPECT_EQ(radial.at(2, 2).a, 255);
}

TEST(SVGDrawing, TextIsBlackUnlessAColourAndAnchorsByItsWidth) {
    KEST_REQUIRE_PROGRAM("fc-match");
    struct Case {
        const char* anchor;
        double centreFromX; // where the ink's middle lies, in text widths from x
    };
    // With x at 200, the middle of the ink lies half a width to the right for start, on x for
    // middle and half a width to the left for end. "left" is no anchor value and acts like start.
    const Case cases[] = {{"start", 0.5}, {"middle", 0}, {"end", -0.5}, {"left", 0.5}};
    double width = 0;
    for (const auto& c : cases) {
        // The fill names a gradient that does not exist, which must fall back to black and not
        // leave the text out.
        const auto s = draw(std::string(R"~(<text x="200" y="60" font-family="sans-serif" font-size="40" fill="url(#missing)" text-anchor=")~") +
                                c.anchor + R"~(">HHHH</text>)~",
                            R"~(width="400" height="100")~", 400, 100);
        const Rect box = ink(s);
        // Ends the test before the box is used for positions, as an empty one would point at
        // nothing meaningful.
        ASSERT_GT(box.size.width, 40) << c.anchor;
        // The first case sets the width for all, so the later anchors are measured against the
        // same text length whatever font is found.
        if (width == 0) width = box.size.width;
        // Ink is a little narrower than the text's advance width, because letters have space at
        // their sides; the tolerance takes that up.
        EXPECT_NEAR(box.origin.x + box.size.width / 2, 200 + c.centreFromX * width, 6) << c.anchor;
        // The baseline at y: capitals stand on it.
        EXPECT_NEAR(box.origin.y + box.size.height, 60, 2) << c.anchor;
        // Opaque black.
        const auto p = s.at(int(box.origin.x + 2), int(box.origin.y + box.size.height / 2));
        // Two pixels in from the left edge at half height lies within the first stem of the H.
        EXPECT_EQ(p.a, 255) << c.anchor;
        EXPECT_EQ(p.r + p.g + p.b, 0) << c.anchor;
    }
    const auto red =
        draw(R"~(<text x="10" y="60" font-family="sans-serif" font-size="40" fill="red">H</text>)~", R"~(width="100" height="100")~", 100, 100);
    const Rect box = ink(red);
    const auto p = red.at(int(box.origin.x + 2), int(box.origin.y + box.size.height / 2));
    // The same stem as above, now with a plain colour that must be used instead of black.
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 0);
}

TEST(SVGDrawing, APdfPageShowsTheSamePicture) {
    KEST_REQUIRE_PROGRAM("pdftoppm");
    const SVGScene scene(std::string(head) + R"~( width="160" height="120" viewBox="0 0 40 30">
        <defs><linearGradient id="g"><stop stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient></defs>
        <rect x="2" y="2" width="36" height="12" fill="url(#g)"/>
        <circle cx="20" cy="22" r="6" fill="none" stroke="green" stroke-width="2" stroke-dasharray="3 1"/></svg>)~");
    KestTest::TempFolder temp;
    const fs::path pdf = temp.path() / "scene.pdf";
    {
        // A PDF surface is measured in points and a pixel is 0.75 of one, so 160 × 120 becomes 120
        // × 90.
        auto* surface = cairo_pdf_surface_create(pdf.c_str(), scene.width * 0.75, scene.height * 0.75);
        cairo_t* cr = cairo_create(surface);
        scene.draw(cr, {0, 0, scene.width * 0.75, scene.height * 0.75});
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
        // The page is written out completely only on finishing, and pdftoppm opens the file right
        // after the block.
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
    }
    // At 96 dots an inch the 120 points come back as 160 pixels. With -singlefile the name gets no
    // page number, so the result is page.png.
    const auto r = KestTest::runShell("pdftoppm -r 96 -png -singlefile " + KestTest::quoted(pdf) + " " +
                                      KestTest::quoted(temp.path() / "page") + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> page(
        cairo_image_surface_create_from_png((temp.path() / "page.png").c_str()), cairo_surface_destroy);
    ASSERT_EQ(cairo_surface_status(page.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(page.get()), 160);
    EXPECT_EQ(cairo_image_surface_get_height(page.get()), 120);
    // Left end of the bar red, right end blue, on a white page.
    auto pixel = [&](int x, int y) {
        const auto* row = cairo_image_surface_get_data(page.get()) + y * cairo_image_surface_get_stride(page.get());
        std::uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        // The top byte is masked off because cairo leaves it undefined for a picture without
        // alpha.
        return v & 0xffffff;
    };
    // One viewBox unit is 4 pixels, so the bar covers 8 to 152 across and 8 to 56 down. Pixel 12
    // is about 3 percent along the gradient and still nearly pure red.
    EXPECT_GT(pixel(12, 30) >> 16, 0xe0u);
    EXPECT_GT(pixel(148, 30) & 0xff, 0xe0u);
    // The centre of the circle, (20, 22) × 4. It has no fill, so the white page shows through.
    EXPECT_EQ(pixel(80, 88), 0xffffffu);
}
