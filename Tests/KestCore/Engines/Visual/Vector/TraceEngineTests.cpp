// test-label: vector
#include "KestCore/Engines/Visual/Vector/TraceEngine.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/VisualEngines.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"

#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// The default is opaque white, which is why white below needs no values.
struct Pixel {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
};
const Pixel white{}, black{0, 0, 0, 255}, red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};

// RGBA pictures painted with rectangles; opaque or fully clear pixels only,
// so straight and premultiplied bytes agree.
struct Picture {
    // The bytes lie row after row, four to a pixel and without padding. The engine gets a bare
    // pointer with the width and height, so the three have to agree.
    int width, height;
    std::vector<std::uint8_t> rgba;

    Picture(int w, int h, Pixel ground) : width(w), height(h), rgba(std::size_t(w) * std::size_t(h) * 4) {
        fill(0, 0, w, h, ground);
    }
    // Overwrites pixels instead of blending them, so painting with clear cuts a hole. The
    // rectangle must lie inside the picture because nothing is clipped. Returning the picture lets
    // calls be chained, with later ones on top.
    Picture& fill(int x, int y, int w, int h, Pixel p) {
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column) {
                std::uint8_t* at = &rgba[(std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4];
                at[0] = p.r, at[1] = p.g, at[2] = p.b, at[3] = p.a;
            }
        return *this;
    }
    vips::VImage image() const {
        // The image layer has to be started before the first libvips image is built, and a test
        // may reach this call before any other use of the library.
        ImageLayer::start();
        return VisualKit::image({rgba, width, height});
    }
};

// Calls the colour tracer directly, so the result is the bare elements without the XML header and
// svg tag. Smoothing defaults to 0 here, which keeps outlines to straight segments and lets the
// tests compare whole strings.
std::string colourBody(const Picture& p, int colours = 8, double smoothing = 0) {
    CancelToken cancel;
    return TraceEngine::colour(p.rgba.data(), p.width, p.height, colours, smoothing, 1, cancel, nullptr);
}

// The line art counterpart of colourBody, also without the surrounding document.
std::string lineBody(const Picture& p, double smoothing = 0) {
    CancelToken cancel;
    return TraceEngine::lineArt(p.rgba.data(), p.width, p.height, smoothing, 1, cancel, nullptr);
}

// Settings left out stay unset, so the engine's own defaults apply. That differs from passing 8 or
// 0 explicitly, as colourBody does.
TraceOptions traceOptions(bool lineArt, std::optional<int> colors = std::nullopt,
                          std::optional<double> smoothing = std::nullopt) {
    TraceOptions o;
    o.lineArt = lineArt;
    o.colors = colors;
    o.smoothing = smoothing;
    return o;
}

// Goes through the full path from a vips image to a complete document, unlike the two body
// helpers, which skip the image and the svg wrapper.
std::string traced(const Picture& p, const TraceOptions& options) {
    CancelToken cancel;
    return TraceEngine::trace(p.image(), options, nullptr, cancel);
}

// Collects the first capture group of each match, so the pattern needs at least one group. The
// results are copies and stay valid after the text is gone.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> out;
    // The expression needs a name because the iterators keep a pointer to it. A temporary would be
    // destroyed while they still use it.
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

// Starts inside out, so the first point sets all four sides. If no point is found, left stays at
// 1e18 and right at -1e18, which makes the range checks fail.
struct Box {
    double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
};
// The box around every coordinate pair of every d attribute.
Box boxOf(const std::string& svg) {
    Box box;
    // The blank before d keeps the pattern from matching the end of a longer attribute name such
    // as id.
    for (const std::string& d : matches(svg, " d=\"([^\"]*)\"")) {
        const std::vector<std::string> numbers = matches(d, "(-?[0-9.]+)");
        // Numbers are read two at a time as x and y. This works for M, L and Q, whose arguments
        // are all points, but a command with single values such as H would shift the pairs.
        // Control points of curves count too, so the box can be larger than the drawn curve.
        for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
            const double x = std::stod(numbers[i]), y = std::stod(numbers[i + 1]);
            box.left = std::min(box.left, x), box.right = std::max(box.right, x);
            box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

ConversionEdge edgeFrom(const std::string& from) {
    for (const ConversionEdge& edge : TraceEngine::edgeList())
        if (edge.from.raw == from) return edge;
    // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns an edge. The test is marked as failed and goes on with an empty edge.
    ADD_FAILURE() << "no edge from " << from;
    return {};
}

// Builds a request that treats the input as PNG whatever the file holds, which the failure cases
// rely on. The work folder sits beside the output.
ConvertRequest request(const fs::path& input, const fs::path& output, const PresetOptions& options = {}) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge = edgeFrom("png");
    r.original = FormatID("png");
    r.options = options;
    r.work = output.parent_path() / "work";
    return r;
}

PresetOptions withTrace(const TraceOptions& trace) {
    PresetOptions o;
    o.trace = trace;
    return o;
}

// Writes a real PNG, so the convert tests also cover reading the file, and returns its path.
fs::path png(const TempFolder& t, const std::string& name, const Picture& p) {
    VisualKit::writePNG(p.image(), t / name);
    return t / name;
}

} // namespace

TEST(TraceEngine, OffersEveryCommonRasterFormatToSVG) {
    const std::vector<ConversionEdge>& edges = TraceEngine::edgeList();
    // Has to stop the test on a mismatch, since the loop below uses the same index in both lists.
    ASSERT_EQ(edges.size(), VisualFormats::common().size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const ConversionEdge& e = edges[i];
        EXPECT_EQ(e.from, VisualFormats::common()[i]);
        EXPECT_EQ(e.to.raw, "svg");
        EXPECT_EQ(e.cost, 40);
        EXPECT_EQ(e.mode, EdgeMode::convert);
        EXPECT_FALSE(e.directOnly);
        EXPECT_EQ(e.imageSources, std::optional<bool>(true));
        EXPECT_FALSE(e.originals.has_value());
        for (const FormatID& id : {e.from, e.to})
            EXPECT_TRUE(FormatRegistry::shared().isKnown(id)) << "unknown format id " << id.raw;
    }

    // Listed between the WebP and the PDF engines, two conversions at a time.
    const auto all = VisualEngines::all();
    std::vector<std::string> ids;
    for (const auto& engine : all) ids.push_back(engine->id());
    // Gives the position of an id, or the length of the list when the id is absent.
    const auto at = [&](const char* id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    // Proves that the trace engine was found. Without it, the position could equal the list's
    // length and all[...] below would read past the end.
    ASSERT_LT(at("visual.trace"), std::ptrdiff_t(ids.size()));
    EXPECT_GT(at("visual.trace"), at("visual.webp"));
    EXPECT_LT(at("visual.trace"), at("visual.pdf"));
    const auto& listed = all[std::size_t(at("visual.trace"))];
    EXPECT_EQ(listed->name(), "벡터 추적");
    EXPECT_EQ(listed->maxParallel(), 2);
    EXPECT_EQ(listed->status(), EngineStatus::ready());
    EXPECT_EQ(listed->edges(), edges);
}

TEST(TraceEngine, DocumentHasThePictureSizeAndOneBackgroundForOneColour) {
    const Picture plain(30, 20, Pixel{0x33, 0x66, 0xcc, 255});
    // One colour fills everything, so it becomes the background rect and no path is written. The
    // comparison covers the whole document, including the line breaks.
    EXPECT_EQ(traced(plain, traceOptions(false)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\" viewBox=\"0 0 30 20\">\n"
              "<rect width=\"100%\" height=\"100%\" fill=\"#3366cc\"/>\n"
              "</svg>\n");
}

TEST(TraceEngine, ColourRegionsBecomeFilledOutlinesLargestFirst) {
    struct Case {
        const char* name;
        Picture picture;
        std::string body;
    };
    // Outlines follow pixel edges, not centres: a box at 4, 3 of 10 by 6 pixels has corners 4 3
    // and 14 9. The hole runs the other way round from its outer outline, and the even-odd rule
    // keeps it empty. Order goes by area, so blue with 100 pixels comes before red with 16, and
    // the single black pixel is dropped.
    const std::vector<Case> cases{
        {"opaque: background rect, then the red box", Picture(30, 20, white).fill(4, 3, 10, 6, red),
         "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
         "<path fill=\"#ff0000\" fill-rule=\"evenodd\" d=\"M4 3L14 3L14 9L4 9Z\"/>\n"},
        {"clear ground: no rect, the clear part stays empty", Picture(30, 20, clear).fill(4, 3, 10, 6, red),
         "<path fill=\"#ff0000\" fill-rule=\"evenodd\" d=\"M4 3L14 3L14 9L4 9Z\"/>\n"},
        {"a hole is a second outline in the same path",
         Picture(20, 20, clear).fill(2, 2, 12, 12, blue).fill(6, 6, 4, 4, clear),
         "<path fill=\"#0000ff\" fill-rule=\"evenodd\" d=\"M2 2L14 2L14 14L2 14ZM6 10L10 10L10 6L6 6Z\"/>\n"},
        {"larger colour first, a one-pixel speck left out",
         Picture(30, 20, clear).fill(0, 0, 4, 4, red).fill(10, 0, 10, 10, blue).fill(25, 15, 1, 1, black),
         "<path fill=\"#0000ff\" fill-rule=\"evenodd\" d=\"M10 0L20 0L20 10L10 10Z\"/>\n"
         "<path fill=\"#ff0000\" fill-rule=\"evenodd\" d=\"M0 0L4 0L4 4L0 4Z\"/>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(colourBody(c.picture), c.body) << c.name;
}

TEST(TraceEngine, LineArtStrokesTheThinnedInk) {
    // One ink pixel is a round-capped dot of one pixel's width.
    EXPECT_EQ(lineBody(Picture(20, 20, white).fill(5, 7, 1, 1, black)),
              "<path fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" stroke-linecap=\"round\" "
              "stroke-linejoin=\"round\" d=\"M5.5 7.5L5.51 7.5\"/>\n");

    // A light bar on a dark ground is the line, not the ground; its stroke
    // is about as thick as the bar.
    const std::string bar = lineBody(Picture(40, 20, black).fill(5, 9, 30, 3, white));
    const Box box = boxOf(bar);
    // The bar covers rows 9 to 11, which span y 9 to 12, so its centre line lies at 10.5. Top and
    // bottom are equal because the thinned line is level.
    EXPECT_DOUBLE_EQ(box.top, 10.5) << bar;
    EXPECT_DOUBLE_EQ(box.bottom, 10.5) << bar;
    // Thinning may shorten the ends, so the line has to stay within the bar but need not reach 5
    // or 35.
    EXPECT_GE(box.left, 5);
    EXPECT_LE(box.right, 35);
    const double stroke = std::stod(matches(bar, "stroke-width=\"([0-9.]+)\"").at(0));
    EXPECT_NEAR(stroke, 3, 0.5);

    // Transparent areas are paper.
    const std::string onClear = lineBody(Picture(40, 20, clear).fill(5, 9, 30, 3, black));
    EXPECT_DOUBLE_EQ(boxOf(onClear).top, 10.5) << onClear;
}

TEST(TraceEngine, PicturesWithNothingToTraceSaySo) {
    struct Case {
        const char* name;
        // Held as a function so that tracing runs inside errorMessage, where the exception can be
        // turned into text.
        std::function<std::string()> body;
        const char* message;
    };
    const std::vector<Case> cases{
        {"clear, colour", [] { return colourBody(Picture(16, 16, clear)); }, TraceEngine::nothingOpaqueText},
        {"half alpha below 128, colour",
         [] {
             // Alpha 127 is one step short of 128, so every pixel counts as clear. Black keeps its
             // colour bytes at zero, so straight and premultiplied values agree here as well.
             return colourBody(Picture(16, 16, Pixel{0, 0, 0, 127}));
         },
         TraceEngine::nothingOpaqueText},
        {"white, line art", [] { return lineBody(Picture(16, 16, white)); }, TraceEngine::noLinesText},
        {"black, line art", [] { return lineBody(Picture(16, 16, black)); }, TraceEngine::noLinesText},
        {"clear, line art", [] { return lineBody(Picture(16, 16, clear)); }, TraceEngine::noLinesText},
    };
    for (const Case& c : cases) EXPECT_EQ(KestTest::errorMessage([&] { c.body(); }), c.message) << c.name;
}

// Out-of-range settings act as the nearest allowed one.
TEST(TraceEngine, SettingsAreClamped) {
    // Sixteen colour bands and a round blot, so that curves have something to bend.
    Picture bands(64, 32, white);
    // Each band is 4 pixels wide, so the 16 of them cover the full width of 64 and hide the white
    // ground. Together with the black blot that makes 17 colours, more than the default palette
    // may hold.
    for (int i = 0; i < 16; ++i)
        bands.fill(i * 4, 0, 4, 32, Pixel{std::uint8_t(i * 16), std::uint8_t(255 - i * 16), std::uint8_t(i * 8), 255});
    for (int y = 8; y < 24; ++y) {
        // Half the width of a circle of radius 8 around row 16, rounded down. Row 16 gives 8, row
        // 12 gives √48, cut to 6, and row 8 gives 0, which paints nothing.
        const int half = int(std::sqrt(64.0 - (y - 16) * (y - 16)));
        bands.fill(32 - half, y, 2 * half, 1, black);
    }
    // Counts the hex fills, the background rect included. A fill of none does not match the
    // pattern.
    auto fills = [](const std::string& svg) { return matches(svg, "fill=\"(#[0-9a-f]{6})\"").size(); };
    EXPECT_EQ(traced(bands, traceOptions(false, 1)), traced(bands, traceOptions(false, 2)));
    EXPECT_LE(fills(traced(bands, traceOptions(false, 1))), 2u);
    EXPECT_EQ(traced(bands, traceOptions(false, 100)), traced(bands, traceOptions(false, 64)));
    // Without a colour setting the picture's 17 colours are merged into at most 8. The next check
    // makes sure that they do not collapse as far as the two-colour minimum.
    EXPECT_LE(fills(traced(bands, traceOptions(false))), 8u);
    EXPECT_GT(fills(traced(bands, traceOptions(false))), 2u);
    EXPECT_EQ(traced(bands, traceOptions(false, std::nullopt, -1)),
              traced(bands, traceOptions(false, std::nullopt, 0)));
    EXPECT_EQ(traced(bands, traceOptions(false, std::nullopt, 2)), traced(bands, traceOptions(false, std::nullopt, 1)));
    // Without smoothing only straight segments; the default bends them.
    EXPECT_EQ(traced(bands, traceOptions(false, std::nullopt, 0)).find('Q'), std::string::npos);
    EXPECT_NE(traced(bands, traceOptions(false)).find('Q'), std::string::npos);
    // Line art obeys the same smoothing setting, so 0 must give straight segments there too.
    EXPECT_EQ(traced(bands, traceOptions(true, std::nullopt, 0)).find('Q'), std::string::npos);
}

// A large picture is traced at the work size and drawn back at its own.
TEST(TraceEngine, LargePicturesAreWorkedSmallAndWrittenFullSize) {
    // The box edges fall on whole work pixels: 1000 / (10 / 3) = 300, 600 gives 180, 2000 gives
    // 600 and 1500 gives 450.
    const Picture large = Picture(4000, 3000, white).fill(1000, 600, 1000, 900, black);
    // Two colours and no smoothing keep the box to straight edges. White becomes the background
    // rect, which has no d attribute, so boxOf sees just the black box.
    const std::string svg = traced(large, traceOptions(false, 2, 0));
    EXPECT_NE(svg.find("width=\"4000\" height=\"3000\" viewBox=\"0 0 4000 3000\""), std::string::npos);
    // 1200 × 900 work pixels, scaled by 10/3: the box edges land within one work pixel.
    const Box box = boxOf(svg);
    // The tolerance of 3.4 is slightly more than one work pixel, which is 10 / 3 ≈ 3.33 picture
    // pixels.
    EXPECT_NEAR(box.left, 1000, 3.4);
    EXPECT_NEAR(box.top, 600, 3.4);
    EXPECT_NEAR(box.right, 2000, 3.4);
    EXPECT_NEAR(box.bottom, 1500, 3.4);
}

TEST(TraceEngine, ConvertWritesTheDocumentAndReportsProgress) {
    TempFolder t;
    const fs::path input =
        png(t, "art.png", Picture(60, 40, white).fill(10, 10, 20, 3, black).fill(10, 20, 3, 15, black));
    for (bool lineArt : {false, true}) {
        SCOPED_TRACE(lineArt ? "line art" : "colour");
        const fs::path output = t / "out" / (lineArt ? "line.svg" : "colour.svg");
        std::vector<double> reported;
        CancelToken cancel;
        const auto written = TraceEngine::shared()->convert(
            request(input, output, withTrace(traceOptions(lineArt))), [&](double f) { reported.push_back(f); }, cancel);
        // The returned list names exactly the file that was written, at the path that was asked
        // for.
        EXPECT_EQ(written, std::vector<fs::path>{output});
        const std::string svg = KestTest::readText(output);
        EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
        EXPECT_NE(svg.find(lineArt ? "stroke=\"#000000\"" : "fill=\"#000000\""), std::string::npos) << svg;
        ASSERT_FALSE(reported.empty());
        // Progress may repeat a value but must not go back. It starts at 0.1 and ends at 1.0 in
        // both modes.
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        EXPECT_DOUBLE_EQ(reported.front(), 0.1);
        EXPECT_DOUBLE_EQ(reported.back(), 1.0);
        // The marks fit a stretch from 0.1 to 0.95: a fraction of 0.2 gives 0.1 + 0.85 × 0.2 =
        // 0.27, and 0.6 gives 0.61. Colour has its middle mark at 0.35, which gives 0.3975.
        // Changing the share of a step in the engine means changing these numbers.
        const std::vector<double> marks =
            lineArt ? std::vector<double>{0.27, 0.61, 0.95} : std::vector<double>{0.27, 0.3975, 0.95};
        for (double mark : marks)
            EXPECT_NE(
                std::find_if(reported.begin(), reported.end(), [&](double f) { return std::abs(f - mark) < 1e-9; }),
                reported.end())
                << mark;
    }
    EXPECT_EQ(KestTest::fileNames(t / "out"), (std::vector<std::string>{"colour.svg", "line.svg"}));

    // The engine as the list holds it converts as well.
    const auto all = VisualEngines::all();
    const auto listed = std::find_if(all.begin(), all.end(), [](const auto& e) { return e->id() == "visual.trace"; });
    ASSERT_NE(listed, all.end());
    CancelToken cancel;
    (*listed)->convert(request(input, t / "listed" / "art.svg"), nullptr, cancel);
    // This request sets no trace options, so the defaults alone must be enough to draw a document
    // with a background rect.
    EXPECT_NE(KestTest::readText(t / "listed" / "art.svg").find("<rect"), std::string::npos);
}

TEST(TraceEngine, ImageOptionsApplyBeforeTracing) {
    TempFolder t;
    const fs::path input = png(t, "wide.png", Picture(400, 200, white).fill(100, 50, 200, 100, red));
    PresetOptions options = withTrace(traceOptions(false));
    // The image options are optional and have to be created before their fields can be set.
    options.image = ImageOptions{};
    options.image->resize = ResizeMode::longEdge;
    options.image->longEdge = 100;
    CancelToken cancel;
    TraceEngine::shared()->convert(request(input, t / "out" / "wide.svg", options), nullptr, cancel);
    // A longest side of 100 shrinks 400 by 200 to 100 by 50. The document takes that size, so
    // resizing must come before tracing; the original size would show up here otherwise.
    EXPECT_NE(KestTest::readText(t / "out" / "wide.svg").find("width=\"100\" height=\"50\""), std::string::npos);
}

TEST(TraceEngine, FailuresAndCancelsWriteNothing) {
    TempFolder t;
    const fs::path good = png(t, "good.png", Picture(50, 50, white).fill(10, 10, 30, 8, black));
    const fs::path clearFile = png(t, "clear.png", Picture(20, 20, clear));
    const fs::path whiteFile = png(t, "white.png", Picture(20, 20, white));
    // Plain text under a .png name, so the failure has to come from the content and not from the
    // file extension.
    t.write("words.png", "not a picture at all\n");
    fs::create_directories(t / "folder.png");
    struct Case {
        const char* name;
        fs::path input, output;
        TraceOptions trace;
        std::string message;
    };
    // The first three rows fail on the files themselves, the last two in the tracer. The row with
    // the same input and output must be refused before anything is written, or the picture would
    // be lost.
    const std::vector<Case> cases{
        {"folder", t / "folder.png", t / "out" / "a.svg", traceOptions(false), "일반 파일을 선택하세요."},
        {"not an image", t / "words.png", t / "out" / "b.svg", traceOptions(false), "이미지를 읽을 수 없어요."},
        {"over itself", good, good, traceOptions(false), "원본 파일에 덮어쓸 수 없어요."},
        {"all clear", clearFile, t / "out" / "c.svg", traceOptions(false), TraceEngine::nothingOpaqueText},
        {"white line art", whiteFile, t / "out" / "d.svg", traceOptions(true), TraceEngine::noLinesText},
    };
    for (const Case& c : cases) {
        CancelToken cancel;
        EXPECT_EQ(KestTest::errorMessage([&] {
                      TraceEngine::shared()->convert(request(c.input, c.output, withTrace(c.trace)), nullptr, cancel);
                  }),
                  c.message)
            << c.name;
    }
    // Checked once after all the cases, so a partial file left behind by any of those that write
    // to this folder would show.
    EXPECT_TRUE(KestTest::fileNames(t / "out").empty());

    // Cancelled while thinning: the token is set once the ink is found.
    for (bool lineArt : {true, false}) {
        CancelToken cancel;
        const fs::path output = t / "cancelled" / "good.svg";
        // Both modes report 0.27, as the marks in the convert test show, so the token is certain
        // to be set in the middle of the run. The engine must then notice it by itself, since the
        // callback just returns.
        auto cancelAt = [&](double f) {
            if (f >= 0.27) cancel.cancel();
        };
        EXPECT_THROW(
            TraceEngine::shared()->convert(request(good, output, withTrace(traceOptions(lineArt))), cancelAt, cancel),
            CancelledError);
        // Both modes use the same output path, so the folder has to be empty again after each run.
        EXPECT_TRUE(KestTest::fileNames(t / "cancelled").empty());
    }
}
