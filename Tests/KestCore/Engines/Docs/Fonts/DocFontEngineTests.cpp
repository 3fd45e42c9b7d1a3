// test-label: fonts
#include "FontFixtures.hpp"
#include "KestCore/Engines/Docs/Fonts/DocFontEngine.hpp"
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"
#include "KestCore/Engines/Docs/Fonts/DocWOFF.hpp"
#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace KestCore;
using FontFixtures::bytesOf;
using KestTest::errorMessage;
using KestTest::quoted;
using KestTest::runShell;
namespace sfnt = KestCore::DocSFNT;

namespace fs = std::filesystem;

namespace {

// Fills a request for a single step, with the step's source also as the original format. The ids
// are not checked here, so tests can ask for formats the engine does not offer. The work folder is
// only a path: callers pass folders they have not created and later look for files inside them.
ConvertRequest request(const fs::path& input, const fs::path& output, const fs::path& work, const char* from,
                       const char* to) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = FormatID(from);
    r.edge.to = FormatID(to);
    r.edge.cost = 10;
    r.original = r.edge.from;
    r.work = work;
    return r;
}

// Returns the text of the error, or an empty string when the conversion succeeds. The token is
// never cancelled, so a test of cancelling has to call the engine itself.
std::string convert(const DocFontEngine& engine, const ConvertRequest& r) {
    CancelToken cancel;
    return errorMessage([&] { engine.convert(r, {}, cancel); });
}

// Tools found only when the test allows them.
DocFontEngine::Hooks hooks(bool brotli, std::set<std::string> programs) {
    // The first hook says whether Brotli is available, the second looks up a program. Both capture
    // by value because they outlive this call. A program not in the set is reported as absent even
    // when the machine has it; a listed one still has to be installed.
    return {[brotli] { return brotli; },
            [programs](const std::string& name) -> std::optional<fs::path> {
                if (!programs.count(name)) return std::nullopt;
                return KestTest::findProgram(name);
            }};
}

} // namespace

TEST(DocFontEngine, OffersItsFourteenEdges) {
    std::vector<std::string> edges;
    for (const ConversionEdge& e : DocFontEngine().edges()) {
        edges.push_back(e.from.raw + ">" + e.to.raw);
        EXPECT_EQ(e.cost, 10);
        EXPECT_FALSE(e.directOnly);
    }
    // Comparing whole lists pins the order too, and a missing, extra or repeated edge fails as
    // well.
    EXPECT_EQ(edges, (std::vector<std::string>{"ttf>woff", "ttf>woff2", "otf>woff", "otf>woff2", "woff>ttf", "woff>otf",
                                               "woff2>ttf", "woff2>otf", "woff>woff2", "woff2>woff", "ttf>eot",
                                               "eot>ttf", "ttc>ttf", "ttc>otf"}));
}

TEST(DocFontEngine, RoundTripsGiveTheBuiltFont) {
    KEST_REQUIRE_FILE(FontFixtures::dejaVu);
    KEST_REQUIRE_FILE(FontFixtures::c059);
    KEST_REQUIRE_FONTTOOLS();
    struct Case {
        fs::path source;
        const char* format;
        std::vector<const char*> steps; // formats in turn after the source's
    };
    // The second chain saves a TrueType font as otf, which is allowed; the reverse, CFF outlines
    // as ttf, is refused in the next test.
    const Case cases[] = {
        {FontFixtures::dejaVu, "ttf", {"woff", "ttf"}}, {FontFixtures::dejaVu, "ttf", {"woff2", "otf"}},
        {FontFixtures::dejaVu, "ttf", {"eot", "ttf"}},  {FontFixtures::dejaVu, "ttf", {"woff", "woff2", "woff", "ttf"}},
        {FontFixtures::c059, "otf", {"woff", "otf"}},   {FontFixtures::c059, "otf", {"woff2", "otf"}},
    };
    const DocFontEngine engine;
    for (const Case& c : cases) {
        KestTest::TempFolder folder;
        fs::path current = c.source;
        std::string from = c.format;
        std::string trail = from;
        for (const char* to : c.steps) {
            trail += ">" + std::string(to);
            // The trail grows with every step, so its length gives each step a file name of its
            // own: "ttf>woff" gives step8.woff and "ttf>woff>ttf" gives step12.ttf. No step
            // overwrites the file it reads.
            const fs::path next = folder / ("step" + std::to_string(trail.size()) + "." + to);
            // Has to stop the test on failure, since the next step reads this output.
            ASSERT_EQ(convert(engine, request(current, next, folder / ("work" + std::to_string(trail.size())),
                                              from.c_str(), to)),
                      "")
                << trail;
            current = next;
            from = to;
        }
        // The WOFF2 glyf transform keeps outlines, not their bytes.
        const bool transformed = trail.find("woff2") != std::string::npos && c.source == FontFixtures::dejaVu;
        // CFF fonts have no glyf table to transform, so they are compared by bytes even after
        // WOFF2.
        if (transformed) {
            EXPECT_EQ(FontFixtures::fontToolsContent(current), FontFixtures::fontToolsContent(c.source)) << trail;
        } else {
            // The expected bytes are the source parsed and built again, not the source itself,
            // because the engine writes a rebuilt font. However many steps are in the chain, the
            // result must be that same build.
            EXPECT_EQ(bytesOf(current), sfnt::build(sfnt::parse(bytesOf(c.source)))) << trail;
        }
    }
}

TEST(DocFontEngine, RefusesWhatTheTargetCannotHold) {
    KEST_REQUIRE_FILE(FontFixtures::c059);
    KEST_REQUIRE_FILE(FontFixtures::dejaVu);
    KEST_REQUIRE_FILE(FontFixtures::notoCollection);
    KestTest::TempFolder folder;
    const DocFontEngine engine;
    const auto cffWoff = folder.write("c.woff", sfnt::woff(sfnt::parse(bytesOf(FontFixtures::c059))));
    const auto cffWoff2 = folder.write("c.woff2", sfnt::woff2(sfnt::parse(bytesOf(FontFixtures::c059))));
    // These copies carry a misleading extension on purpose. The request's from format picks the
    // reader, and the content then decides: the same TrueType file is refused as WOFF, WOFF2 and
    // EOT in turn, and c.ttf is refused for EOT because of its CFF outlines.
    fs::copy_file(FontFixtures::dejaVu, folder / "renamed.woff");
    fs::copy_file(FontFixtures::c059, folder / "c.ttf");
    const auto text = folder.write("notes.ttf", "just some words\n");
    struct Case {
        fs::path input;
        const char *from, *to;
        std::string message;
    };
    // The collection is refused when it is announced as ttf, although the engine does offer edges
    // from ttc. An unknown format is refused on either side of the edge.
    const Case cases[] = {
        {cffWoff, "woff", "ttf", "이 글꼴은 CFF 윤곽선이라 OTF로만 저장할 수 있어요."},
        {cffWoff2, "woff2", "ttf", "이 글꼴은 CFF 윤곽선이라 OTF로만 저장할 수 있어요."},
        {folder / "c.ttf", "ttf", "eot", "EOT에는 TrueType 윤곽선 글꼴만 넣을 수 있어요."},
        {folder / "renamed.woff", "woff", "ttf", "WOFF 글꼴이 아니에요."},
        {folder / "renamed.woff", "woff2", "ttf", "WOFF2 글꼴이 아니에요."},
        {folder / "renamed.woff", "eot", "ttf", "EOT 글꼴이 아니에요."},
        {FontFixtures::notoCollection, "ttf", "woff", "글꼴 모음(TTC)은 지원하지 않아요."},
        {text, "ttf", "woff", "TrueType/OpenType 글꼴이 아니에요."},
        {FontFixtures::dejaVu, "fon", "ttf", "지원하지 않는 글꼴 형식이에요."},
        {FontFixtures::dejaVu, "ttf", "fon", "지원하지 않는 글꼴 형식이에요."},
    };
    for (const Case& c : cases) {
        const fs::path output = folder / "out" / (std::string("result.") + c.to);
        EXPECT_EQ(convert(engine, request(c.input, output, folder / "work", c.from, c.to)), c.message)
            << c.input.filename() << " " << c.from << ">" << c.to;
        // A refusal must leave nothing at the output path, not even an empty file.
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST(DocFontEngine, AnOversizedInputIsRefusedBeforeDecoding) {
    KestTest::TempFolder folder;
    const fs::path big = folder / "big.ttf";
    // The file is sparse, so its 300 MB take up hardly any disk space. It holds only zeros, which
    // no font reader would accept, so getting the size message shows that the size was checked
    // first.
    ASSERT_EQ(runShell("truncate -s 300M " + quoted(big)).status, 0);
    EXPECT_EQ(convert(DocFontEngine(), request(big, folder / "o.woff", folder / "work", "ttf", "woff")),
              "파일이 너무 커요 (최대 256MB).");
    EXPECT_FALSE(fs::exists(folder / "o.woff"));
}

TEST(DocFontEngine, TransformedWoff2GoesThroughTheWoff2Tools) {
    KEST_REQUIRE_FILE(FontFixtures::dejaVu);
    KEST_REQUIRE_FONTTOOLS();
    KEST_REQUIRE_PROGRAM("woff2_decompress");
    KestTest::TempFolder folder;
    const auto transformed = folder / "t.woff2";
    // The hmtx transform is the one the built-in reader leaves to the tool.
    ASSERT_EQ(runShell(std::string(FontFixtures::python) + " -m fontTools.ttLib.woff2 compress --hmtx-transform -o " +
                       quoted(transformed) + " " + quoted(FontFixtures::dejaVu) + " 2>/dev/null")
                  .status,
              0);
    // An empty result means the built-in reader cannot rebuild this font. Without that, the
    // conversions below would not need the tool and would prove nothing about it.
    ASSERT_FALSE(sfnt::unwoff2(bytesOf(transformed)));

    // Brotli is reported as available, so the transform is the only reason left to turn to the
    // tool.
    const DocFontEngine withTools(hooks(true, {"woff2_decompress"}));
    ASSERT_EQ(convert(withTools, request(transformed, folder / "t.ttf", folder / "work", "woff2", "ttf")), "");
    const std::string listing = FontFixtures::fontToolsTables(folder / "t.ttf");
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the listing does not begin with "failed".
    EXPECT_EQ(listing.rfind("failed", 0), std::string::npos) << listing;
    // The font copied into the work folder is the trace of the tool having been used.
    EXPECT_TRUE(fs::exists(folder / "work" / "font.woff2"));
    // The glyphs come back as glyf and loca, whatever their bytes.
    EXPECT_NE(listing.find("glyf "), std::string::npos);

    // Same input without the tool. New output and work paths keep files of the first run from
    // hiding a failure.
    const DocFontEngine withoutTools(hooks(true, {}));
    EXPECT_EQ(convert(withoutTools, request(transformed, folder / "u.ttf", folder / "work2", "woff2", "ttf")),
              "이 WOFF2는 변형된 글리프 표를 써서 woff2 패키지가 필요해요.");
    EXPECT_FALSE(fs::exists(folder / "u.ttf"));
}

TEST(DocFontEngine, WithoutABrotliEncoderWoff2ComesFromWoff2Compress) {
    KEST_REQUIRE_FILE(FontFixtures::dejaVu);
    KEST_REQUIRE_PROGRAM("woff2_compress");
    KestTest::TempFolder folder;
    // The hook denies Brotli to this engine alone; the direct call to unwoff2 below is not given
    // the hooks.
    const DocFontEngine engine(hooks(false, {"woff2_compress"}));
    ASSERT_EQ(convert(engine, request(FontFixtures::dejaVu, folder / "o.woff2", folder / "work", "ttf", "woff2")), "");
    EXPECT_TRUE(fs::exists(folder / "work" / "font.ttf"));
    // The tool transforms glyf, which our own reader rebuilds.
    const auto back = sfnt::unwoff2(bytesOf(folder / "o.woff2"));
    ASSERT_TRUE(back);
    // find returns a null pointer for a table the font lacks. WOFF2 stores no loca data next to a
    // transformed glyf, so the reader has to produce the table itself.
    EXPECT_NE(sfnt::find(*back, "loca"), nullptr);
    // Less than half the source's size shows that the output really is compressed.
    EXPECT_LT(fs::file_size(folder / "o.woff2"), fs::file_size(FontFixtures::dejaVu) / 2);

    const DocFontEngine missing(hooks(false, {}));
    EXPECT_EQ(convert(missing, request(FontFixtures::dejaVu, folder / "p.woff2", folder / "work2", "ttf", "woff2")),
              "WOFF2로 저장하려면 woff2 패키지가 필요해요.");
}

TEST(DocFontEngine, ACancelStopsTheOutsideDecompressor) {
    KestTest::TempFolder folder;
    // A stand-in for the tool that never finishes on its own.
    const auto slow = folder.write("bin/woff2_decompress", "#!/bin/sh\nexec sleep 60\n");
    // A freshly written file need not be executable, and the engine has to be able to run this
    // one.
    fs::permissions(slow, fs::perms::owner_all);
    const DocFontEngine engine(
        {[] { return true; }, [slow](const std::string&) -> std::optional<fs::path> { return slow; }});
    // One transformed hmtx table: only the tool reads this.
    std::string file = "wOF2";
    // The header comes to 48 bytes: signature 4, flavor 4, length 4, table count 2 and 34 more
    // left at zero. One directory entry follows and no table data, so the engine must choose the
    // tool from the entry alone.
    sfnt::put32(sfnt::trueTypeFlavor, file);
    file.append(4, '\0');
    sfnt::put16(1, file);
    file.append(34, '\0');
    file += "\x43\x04\x04";
    const auto input = folder.write("t.woff2", file);
    CancelToken cancel;
    // convert blocks this thread while the tool runs, so the cancel has to come from another one.
    // The 300 ms give the tool time to start.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const std::string message = errorMessage(
        [&] { engine.convert(request(input, folder / "o.ttf", folder / "work", "woff2", "ttf"), {}, cancel); });
    // Join before cancel goes out of scope, as the thread uses it by reference; destroying a
    // thread that is still joinable would also end the program. errorMessage catches the error, so
    // this line is reached.
    stopper.join();
    EXPECT_EQ(message, CancelledError().what());
    // Twenty seconds leave room for a slow machine yet stay well under the script's 60, so waiting
    // for the tool to finish would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(fs::exists(folder / "o.ttf"));
}
