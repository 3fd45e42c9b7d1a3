// test-label: mends
#include "KestCore/Engines/Visual/Vector/VectorEngine.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

// A drawing past what readers take is scaled whole into 14,400 points a side;
// one within it keeps its own size (96 pixels an inch as 72 points).
TEST(VectorPdfPageMends, AVastDrawingIsScaledIntoTheLargestPageReadersOpen) {
    KEST_REQUIRE_PROGRAM("pdfinfo");
    KEST_REQUIRE_PROGRAM("qpdf");
    KEST_REQUIRE_PROGRAM("pdftoppm");
    KEST_REQUIRE_PROGRAM("vips");
    TempFolder t;
    // A pixel is 0.75 points, so the wide case would be 75000 × 37500 points and is scaled by
    // 0.192 to 14400 × 7200. The edge case is exactly 14400 points wide and must stay unscaled.
    struct Case {
        const char* name;
        const char* width;
        const char* height;
        const char* mediaBox; // as pdfinfo -box prints it
    } cases[] = {
        {"wide", "100000", "50000", "0.00     0.00 14400.00  7200.00"},
        {"tall", "30000", "120000", "0.00     0.00  3600.00 14400.00"},
        {"edge", "19200", "9600", "0.00     0.00 14400.00  7200.00"},
        {"small", "400", "300", "0.00     0.00   300.00   225.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string w = c.width, h = c.height;
        // Blue covers the whole drawing and red only its last tenth in both directions, so a
        // cropped or shifted page loses the red corner.
        const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + w + "' height='" + h +
                                "' viewBox='0 0 " + w + " " + h + "'><rect width='" + w + "' height='" + h +
                                "' fill='#0000ff'/><rect x='" + std::to_string(std::stod(w) * 0.9) + "' y='" +
                                std::to_string(std::stod(h) * 0.9) + "' width='" + std::to_string(std::stod(w) * 0.1) +
                                "' height='" + std::to_string(std::stod(h) * 0.1) + "' fill='#ff0000'/></svg>";
        const fs::path out = t / (std::string(c.name) + ".pdf");
        VectorEngine::pdf(svg, out);
        // Warnings go to standard error, here read with the rest.
        const auto info = KestTest::runShell("pdfinfo -box " + quoted(out) + " 2>&1");
        EXPECT_EQ(info.status, 0);
        // Leaving out the first letter matches both "Error" and "error".
        EXPECT_EQ(info.out.find("rror"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("MediaBox:            " + std::string(c.mediaBox) + "\n"), std::string::npos)
            << info.out;
        // The page must fit by scaling the drawing itself, not by declaring a larger unit for the
        // page.
        EXPECT_EQ(info.out.find("UserUnit"), std::string::npos);
        const auto check = KestTest::runShell("qpdf --check " + quoted(out) + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
        // The whole drawing is on the page: its far corner is there.
        const fs::path png = t / (std::string(c.name) + ".png");
        // With -singlefile no page number is added, so the picture gets exactly the name held in
        // png.
        ASSERT_EQ(
            KestTest::runShell("pdftoppm -scale-to 200 -png -singlefile " + quoted(out) + " " + quoted(t / c.name))
                .status,
            0);
        // Two pixels in from the far edges avoids blending at the border: a 200 × 100 picture is
        // read at (198, 98), well inside the red that starts at (180, 90).
        const auto corner =
            KestTest::runShell("vips getpoint " + quoted(png) + " $(( $(vipsheader -f width " + quoted(png) +
                               ") - 2 )) $(( $(vipsheader -f height " + quoted(png) + ") - 2 ))");
        EXPECT_EQ(corner.out, "255 0 0 \n");
    }
}
