// test-label: speed2
#include "KestCore/Engines/Visual/Vector/VectorEngine.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

fs::path drawn(const fs::path& input, const fs::path& output) {
    ConvertRequest request;
    request.input = input;
    request.output = output;
    for (const ConversionEdge& e : VectorEngine::edgeList())
        if (e.from.raw == "svg" && e.to.raw == "png") request.edge = e;
    request.original = FormatID("svg");
    request.work = output.parent_path() / ("work-" + output.filename().string());
    CancelToken cancel;
    VectorEngine::shared()->convert(request, nullptr, cancel);
    return output;
}

struct Header {
    int width = 0, height = 0, bands = 0;
};

Header header(const fs::path& png) {
    const auto r = KestTest::runShell("vipsheader -f width " + quoted(png) + " && vipsheader -f height " + quoted(png) +
                                      " && vipsheader -f bands " + quoted(png));
    const auto lines = KestTest::lines(r.out);
    if (r.status != 0 || lines.size() != 3) return {};
    return {std::stoi(lines[0]), std::stoi(lines[1]), std::stoi(lines[2])};
}

// ImageMagick's root mean square difference over all channels, 0…1 (1 when it cannot compare).
double rmse(const fs::path& a, const fs::path& b) {
    const std::string out =
        KestTest::runShell("compare -metric RMSE " + quoted(a) + " " + quoted(b) + " null: 2>&1").out;
    const auto open = out.find('('), close = out.find(')');
    if (open == std::string::npos || close == std::string::npos) return 1;
    return std::stod(out.substr(open + 1, close - open - 1));
}

// An icon's worth of drawing: a gradient disc, a stroked path and a hole in
// the middle. Our drawing stretches the viewBox over the picture; the other
// renderer is told to do the same.
std::string icon(const std::string& root, bool background) {
    return "<svg xmlns='http://www.w3.org/2000/svg' preserveAspectRatio='none' " + root +
           "><defs><linearGradient id='g'><stop offset='0' stop-color='#2a6'/><stop offset='1' "
           "stop-color='#fd3'/></linearGradient></defs>" +
           (background ? "<rect x='-50%' y='-50%' width='200%' height='200%' fill='#fff'/>" : "") +
           "<circle cx='8' cy='8' r='6.5' fill='url(#g)' stroke='#234' stroke-width='1.2'/>"
           "<path d='M3 12 L8 3 L13 12 Z' fill='none' stroke='#c22' stroke-width='0.8'/>"
           "<circle cx='8' cy='9' r='1.5' fill='#fff'/></svg>";
}

// The other renderer's picture of the file, with its size arguments.
fs::path peer(const fs::path& source, const std::string& size) {
    const fs::path png = source.string() + ".rsvg.png";
    const auto r = KestTest::runShell("rsvg-convert " + size + " -o " + quoted(png) + " " + quoted(source) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return png;
}

class VectorRasterSizes : public ::testing::Test {
protected:
    void SetUp() override {
        KEST_REQUIRE_PROGRAM("rsvg-convert");
        KEST_REQUIRE_PROGRAM("compare");
        KEST_REQUIRE_PROGRAM("vipsheader");
    }
    TempFolder t;
};

} // namespace

// Fractional sizes round to the nearest pixel, halves away from zero, at
// least one; each drawing matches the other renderer's at that very size.
TEST_F(VectorRasterSizes, FractionalSidesRoundToTheNearestPixel) {
    struct Case {
        const char* name;
        std::string root;
        int width, height;
        bool naturalScale = false;
    };
    const std::vector<Case> cases{
        {"just over", "width='16.031' height='16'", 16, 16},
        {"halves away from zero", "width='16.5' height='15.5' viewBox='0 0 16 16'", 17, 16, true},
        {"fractional viewBox height", "width='16px' height='16.019531px' viewBox='0 0 16 16.019531'", 16, 16},
        {"viewBox alone", "viewBox='0 0 24.6 12.3'", 25, 12},
        {"width and the viewBox's aspect", "width='20.4' viewBox='0 0 16 8'", 20, 10},
        {"height and the viewBox's aspect", "height='23.7' viewBox='0 0 16 16'", 24, 24, true},
        {"just under a half", "width='31.49' height='32.51' viewBox='0 0 16 16'", 31, 33},
        {"never below one", "width='16' height='0.3' viewBox='0 0 16 16'", 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = t.write(std::string(c.name) + ".svg", icon(c.root, false));
        const fs::path ours = drawn(source, t / (std::string(c.name) + ".png"));
        const Header h = header(ours);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(h.bands, 4) << "transparent corners keep their alpha";
        if (c.height < 8) continue;
        // Sides that both round up keep the drawing's scale, as the other
        // renderer does at its own size; otherwise both stretch to fit.
        const fs::path theirs =
            peer(source, c.naturalScale ? "" : "-w " + std::to_string(c.width) + " -h " + std::to_string(c.height));
        EXPECT_LT(rmse(ours, theirs), 0.02);
    }
}

// A drawing that covers every pixel is written without an alpha band, with
// the same pixels; one transparent pixel keeps the band.
TEST_F(VectorRasterSizes, OpaqueDrawingsLoseOnlyTheirAlphaBand) {
    struct Case {
        const char* name;
        std::string document;
        int bands;
    };
    const std::vector<Case> cases{
        {"covered", icon("width='160' height='120' viewBox='0 0 16 12'", true), 3},
        {"one pixel short",
         "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><rect width='40' height='29' fill='#369'/>"
         "<rect y='29' width='39' height='1' fill='#963'/></svg>",
         4},
        {"see-through cover",
         "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><rect width='40' height='30' fill='#369' "
         "fill-opacity='0.5'/></svg>",
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = t.write(std::string(c.name) + ".svg", c.document);
        const fs::path ours = drawn(source, t / (std::string(c.name) + ".png"));
        const Header h = header(ours);
        EXPECT_EQ(h.bands, c.bands);
        const fs::path theirs = peer(source, "");
        EXPECT_EQ(header(theirs).width, h.width);
        EXPECT_LT(rmse(ours, theirs), 0.01);
    }
}
