// test-label: speed2
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/Vector/VectorEngine.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/PdfTrees.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

namespace {

struct Loaded {
    bool imageLayer = false;
    bool pdfModule = false;
};

// Which of our modules, and whether vips, the dynamic loader opened for one run.
Loaded loadedBy(const KestTest::ProgramResult& run) {
    const std::string log = run.err + run.out;
    const auto has = [&](const char* name) { return log.find(name) != std::string::npos; };
    return {has("libvips.so") || has("libvips-cpp.so") || has("kestrand-image.so"), has("kestrand-pdf.so")};
}

KestTest::ProgramResult run(const std::vector<std::string>& arguments, const fs::path& folder) {
    return KestTest::runProgram(arguments, folder, {{"LD_DEBUG", "libs"}});
}

// Each page's turn as poppler reads it ("rot:  90"), first page first.
std::vector<int> rotations(const fs::path& pdf) {
    const KestTest::CommandResult info = KestTest::runShell("pdfinfo -f 1 -l 9999 " + KestTest::quoted(pdf));
    std::vector<int> out;
    for (const std::string& line : KestTest::lines(info.out)) {
        const std::size_t at = line.find(" rot:");
        if (line.rfind("Page ", 0) == 0 && at != std::string::npos) out.push_back(std::stoi(line.substr(at + 5)));
    }
    return out;
}

// A preset of the user's library in that home.
void addPreset(const fs::path& home, const std::string& id, const std::string& target, const PresetOptions& options) {
    LibraryStore store(home / ".local" / "share" / "Kestrand" / "library.json");
    store.update([&](Library& library) {
        Preset preset;
        preset.id = preset.name = id;
        preset.target = FormatID(target);
        preset.options = options;
        library.presets.push_back(preset);
    });
}

// Three text pages, the second already turned a quarter.
fs::path book(const TempFolder& folder) {
    const fs::path one = Pdf::page(folder, "one.pdf", "Alpha"), two = Pdf::page(folder, "two.pdf", "Bravo"),
                   three = Pdf::page(folder, "three.pdf", "Charlie");
    const fs::path plain = Pdf::joined(folder, "plain.pdf", {one, two, three});
    return Pdf::changed(folder, "book.pdf", plain, "--rotate=+90:2");
}

// The text the engine makes of the file in this process, where everything is linked in.
std::string linkedText(const fs::path& input, const fs::path& folder) {
    ConvertRequest request;
    request.input = input;
    request.output = folder / "linked" / "book.txt";
    for (const ConversionEdge& edge : PdfEngine::edgeList())
        if (edge.to.raw == "txt") request.edge = edge;
    request.original = FormatID("pdf");
    request.work = folder / "linked-work";
    CancelToken cancel;
    PdfEngine::shared()->convert(request, nullptr, cancel);
    return KestTest::readText(request.output);
}

} // namespace

// The page tools and text run in the PDF module, and never open the image
// layer; their results are those of the engine linked in whole.
TEST(KestrandModuleRoads, PageToolsAndTextRunWithoutTheImageLayer) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdfinfo");
    TempFolder folder;
    const fs::path input = book(folder);
    ASSERT_EQ(rotations(input), (std::vector<int>{0, 90, 0}));

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Files in the output folder and each one's page turns.
        std::vector<std::pair<const char*, std::vector<int>>> made;
    };
    const std::vector<Case> cases{
        {"rotate", {"--preset", "pdf-rotate-right"}, {{"book.pdf", {90, 180, 90}}}},
        {"split", {"--preset", "pdf-split"}, {{"book.pdf", {0}}, {"book_p2.pdf", {90}}, {"book_p3.pdf", {0}}}},
        {"text", {"--to", "txt"}, {{"book.txt", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = folder / c.name;
        std::vector<std::string> arguments{"convert", input.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"-o", out.string()});
        const KestTest::ProgramResult result = run(arguments, folder.path());
        ASSERT_EQ(result.exit, 0) << result.err;
        const Loaded loaded = loadedBy(result);
        EXPECT_FALSE(loaded.imageLayer);
        EXPECT_TRUE(loaded.pdfModule);
        std::vector<std::string> names;
        for (const auto& [name, turns] : c.made) {
            names.emplace_back(name);
            if (!turns.empty()) {
                EXPECT_EQ(rotations(out / name), turns) << name;
            }
        }
        EXPECT_EQ(KestTest::fileNames(out), names);
    }
    const std::string text = KestTest::readText(folder / "text" / "book.txt");
    EXPECT_NE(text.find("Charlie"), std::string::npos);
    EXPECT_EQ(text, linkedText(input, folder.path()));
}

// Text drawn over the pages opens cairo and pango in the PDF module alone,
// at its first use.
TEST(KestrandModuleRoads, AWatermarkAndPageNumbersAreDrawnWithoutTheImageLayer) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdftotext");
    KestTest::IsolatedHome home;
    TempFolder folder;
    const fs::path input = book(folder);
    PresetOptions stamped;
    stamped.pdf = PDFOptions{};
    stamped.pdf->watermark = "QXZ";
    stamped.pdf->pageNumbers = true;
    addPreset(home.path(), "stamped", "pdf", stamped);
    const fs::path out = folder / "stamped";
    const KestTest::ProgramResult result =
        run({"convert", input.string(), "--preset", "stamped", "-o", out.string()}, folder.path());
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_FALSE(loadedBy(result).imageLayer);
    EXPECT_EQ(Pdf::pageCount(out / "book.pdf"), 3);
    // The text tool reads the turned watermark a letter or two at a time.
    std::string text = KestTest::runShell("pdftotext " + KestTest::quoted(out / "book.pdf") + " -").out;
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
    for (const char* drawn : {"Q", "X", "Z", "1/3", "3/3"}) EXPECT_NE(text.find(drawn), std::string::npos) << drawn;
}

// The image module takes the PDF layer from the PDF module, whichever opens
// first: pictures of pages come out of it alone, and a comic book made of a
// PDF opens the PDF module for the page-tree check before the image module.
TEST(KestrandModuleRoads, PicturesOfPagesShareThePdfLayerWithThePageTools) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const fs::path input = book(folder);
    struct Case {
        const char* to;
        std::vector<std::string> made;
    };
    for (const Case& c :
         std::vector<Case>{{"png", {"book.png", "book_p2.png", "book_p3.png"}}, {"cbz", {"book.cbz"}}}) {
        SCOPED_TRACE(c.to);
        const fs::path out = folder / c.to;
        const KestTest::ProgramResult result =
            run({"convert", input.string(), "--to", c.to, "-o", out.string()}, folder.path());
        ASSERT_EQ(result.exit, 0) << result.err;
        const Loaded loaded = loadedBy(result);
        EXPECT_TRUE(loaded.imageLayer);
        EXPECT_TRUE(loaded.pdfModule);
        EXPECT_EQ(KestTest::fileNames(out), c.made);
    }
}

// A page tree that loops is refused by the PDF module's survey, before any
// reader walks it, and the image layer is never opened for it.
TEST(KestrandModuleRoads, ALoopingPageTreeIsRefusedWithoutTheImageLayer) {
    TempFolder folder;
    const fs::path input = folder.write("looped.pdf", KestTest::PdfTrees::looped());
    for (const char* to : {"txt", "pdf"}) {
        SCOPED_TRACE(to);
        const fs::path out = folder / to;
        const KestTest::ProgramResult result =
            run({"convert", input.string(), "--to", to, "-o", out.string()}, folder.path());
        EXPECT_NE(result.exit, 0);
        EXPECT_FALSE(loadedBy(result).imageLayer);
        EXPECT_TRUE(KestTest::fileNames(out).empty());
    }
}

// A drawing to PNG at its own size is drawn and written by the vector module
// with the image layer never opened, pixel for pixel as the image layer makes
// it; a drawing the image layer must still resize goes there.
TEST(KestrandModuleRoads, APlainDrawingToPngNeedsNoImageLayer) {
    KEST_REQUIRE_PROGRAM("gzip");
    KestTest::IsolatedHome home;
    TempFolder folder;
    struct Case {
        const char* name;
        std::string svg;
    };
    const std::vector<Case> cases{
        {"icon.svg",
         "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'><circle cx='12' cy='12' r='7' "
         "fill='#0ec15a' fill-opacity='0.6'/><path d='M4 20 L12 5 L20 20 Z' fill='none' stroke='#222'/></svg>"},
        {"card.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='90' height='40'><rect width='90' height='40' "
                     "fill='#fff'/><text x='4' y='28' font-size='18' font-family='DejaVu Sans'>Kest 한</text></svg>"},
    };
    for (const Case& c : cases) folder.write(c.name, c.svg);
    ASSERT_EQ(KestTest::runShell("gzip -c " + KestTest::quoted(folder / "card.svg") + " > " +
                                 KestTest::quoted(folder / "packed.svgz"))
                  .status,
              0);
    for (const char* name : {"icon.svg", "card.svg", "packed.svgz"}) {
        SCOPED_TRACE(name);
        const fs::path out = folder / "png";
        const KestTest::ProgramResult result =
            run({"convert", (folder / name).string(), "--to", "png", "-o", out.string()}, folder.path());
        ASSERT_EQ(result.exit, 0) << result.err;
        EXPECT_FALSE(loadedBy(result).imageLayer);
        const fs::path made = out / (fs::path(name).stem().string() + ".png");
        const VisualKit::PixelBuffer road = VisualKit::pixels(VisualKit::loadImage(made));
        const VisualKit::PixelBuffer layer = VisualKit::pixels(VectorEngine::rasterize(
            KestTest::readText(folder / (std::string(name) == "packed.svgz" ? "card.svg" : name)), ImageOptions{}));
        EXPECT_EQ(road.width, layer.width);
        EXPECT_EQ(road.height, layer.height);
        EXPECT_TRUE(road.data == layer.data);
    }

    PresetOptions halved;
    halved.image = ImageOptions{};
    halved.image->resize = ResizeMode::percent;
    halved.image->percent = 50;
    addPreset(home.path(), "half", "png", halved);
    const fs::path half = folder / "half";
    const KestTest::ProgramResult resized =
        run({"convert", (folder / "card.svg").string(), "--preset", "half", "-o", half.string()}, folder.path());
    ASSERT_EQ(resized.exit, 0) << resized.err;
    EXPECT_TRUE(loadedBy(resized).imageLayer);
    EXPECT_EQ(VisualKit::loadImage(half / "card.png").width(), 45);
}
