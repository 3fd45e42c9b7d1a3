// test-label: tools
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/Recipes/RecipeTools.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Records its arguments, one a line, and the calibre variables in the
// folder it was started in.
const char* recorder = "#!/bin/sh\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$PWD/args\"\n"
                       "printf '%s\\n' \"$CALIBRE_CONFIG_DIRECTORY\" \"$CALIBRE_TEMP_DIR\" \"$HOME\" > \"$PWD/env\"\n";

// A throwaway installation for one test. Tests place a fake program with program(), start a recipe
// with run(), and read back with lines() what the recorder left behind. That works only because
// the tool is started with staging as its working folder: the recorder writes "args" and "env"
// into $PWD, and lines() looks for them in staging.
struct Machine {
    TempFolder folder;
    fs::path staging;

    // The name may have several levels and odd characters; the percent sign test passes
    // "a%d/.kestrand-1" to get a pattern into every path of the run.
    explicit Machine(const std::string& stagingName = "dest/.kestrand-1") {
        staging = folder / stagingName;
        fs::create_directories(staging);
    }
    fs::path engines() const { return folder / "engines"; }
    // The mode is set after writing because the locator's find must be a file that can be run. The
    // place may be nested, as in "root/usr/bin".
    fs::path program(const std::string& place, const std::string& name, const std::string& body = recorder) const {
        fs::path path = folder.write(place + "/" + name, body);
        fs::permissions(path, fs::perms(0755));
        return path;
    }
    RecipeTools::Settings settings() const {
        RecipeTools::Settings s;
        // All four places lie inside the temporary folder, so a real ffmpeg or qpdf on the
        // computer cannot be picked up in place of the fake, and a test that places no program
        // sees it as missing.
        s.locator = ProgramLocator(
            ProgramLocator::Places{folder / "engines", folder / "app", folder / "root", folder / "home"});
        s.limits.deadline = Milliseconds(20'000);
        return s;
    }
    // The catalogue's fronts stand above this layer; the cleaned copy of a page is the page here.
    static RecipeTools::Fronts plain() {
        RecipeTools::Fronts fronts;
        // The input comes back unchanged, so the argument lists can name the original path where a
        // cleaned copy would otherwise stand.
        fronts.markup = [](const fs::path& input, const fs::path&) { return input; };
        return fronts;
    }
    // Runs the recipe through runTool with a query that never cancels. Fronts passed by a test
    // replace the whole default set and are not merged with it, so the markup front of plain() is
    // then gone unless the test sets it again.
    fs::path run(const Recipe& recipe, const fs::path& input, const RunOptions& options = {},
                 const RecipeTools::Fronts& fronts = plain(), const fs::path& output = {}) const {
        const std::vector<fs::path> inputs{input};
        const CancelQuery never = [] { return false; };
        const ProgressSink none;
        // A recipe with folder output gets "pages", any other gets "result." and its extension, so
        // "pdf" gives result.pdf. ArgumentLists works out the same path for OUT, so the two must
        // change together.
        const fs::path planned = recipe.folderOutput ? staging / "pages" : staging / ("result." + recipe.ext);
        const WorkerCall call{recipe, inputs, output.empty() ? planned : output, staging, options, never, none};
        return RecipeTools::runTool(call, fronts, settings());
    }
    // Gives one element for each line, so an empty argument shows up as an empty string, while the
    // final newline adds nothing: "IN\nOUT\n" gives two elements. An argument with a newline
    // inside would come back as two.
    std::vector<std::string> lines(const std::string& name) const {
        std::istringstream in(KestTest::readText(staging / name));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

const Recipe& recipe(const std::string& id) {
    const Recipe* found = Recipe::find(id);
    EXPECT_TRUE(found) << id;
    return *found;
}

// Turns a WorkError into its message, with "" standing for success, so one comparison covers both
// outcomes. Any exception that is not a WorkError passes through and fails the test.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const WorkError& error) {
        return error.message();
    }
    return "";
}

} // namespace

// One row per family: the program in Engines (or our own encoder beside us)
// receives exactly these arguments; IN, OUT and WORK stand for the paths.
TEST(RecipeTools, ArgumentLists) {
    // The arguments that start each ffmpeg row; the lambda below appends the row's own. For
    // video-gif the seven here and "-map", "0:v:0", "OUT" make ten in all.
    const std::vector<std::string> ff{"-nostdin", "-v", "error", "-protocol_whitelist", "file,pipe", "-i", "IN"};
    const auto ffmpeg = [&ff](std::vector<std::string> rest) {
        std::vector<std::string> all = ff;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // The defaults describe the usual row: the recipe's own tool lies in engines and the result is
    // the planned output. The webp row changes place and program, and the two font rows change the
    // result, because their program is given no output path and the file is expected beside the
    // copied font.
    struct Case {
        const char* id;
        const char* input;
        std::vector<std::string> expected;
        const char* place = "engines"; // where the fake program lies
        const char* program = "";      // "" for the recipe's tool
        const char* result = "OUT";
    } cases[] = {
        {"video-1080", "clip.mp4",
         ffmpeg({"-map", "0:v:0", "-map", "0:a?", "-vf", "scale=-2:'trunc(min(1080,ih)/2)*2'", "OUT"})},
        {"video-720", "clip.mov",
         ffmpeg({"-map", "0:v:0", "-map", "0:a?", "-vf", "scale=-2:'trunc(min(720,ih)/2)*2'", "OUT"})},
        {"video-gif", "clip.mp4", ffmpeg({"-map", "0:v:0", "OUT"})},
        {"video-apng", "clip.mp4", ffmpeg({"-map", "0:v:0", "OUT"})},
        {"video-muted", "clip.mp4", ffmpeg({"-map", "0:v:0", "-an", "OUT"})},
        {"video-frame", "clip.mp4", ffmpeg({"-map", "0:v:0", "-frames:v", "1", "OUT"})},
        {"video-hevc", "clip.mp4",
         ffmpeg({"-map", "0:v:0", "-map", "0:a?", "-c:v", "libx265", "-preset", "medium", "-crf", "27", "-tag:v",
                 "hvc1", "-c:a", "aac", "OUT"})},
        {"video-av1", "clip.mp4",
         ffmpeg({"-map", "0:v:0", "-map", "0:a?", "-c:v", "libaom-av1", "-cpu-used", "6", "-crf", "36", "-b:v", "0",
                 "-c:a", "libopus", "OUT"})},
        {"mp3-small", "song.wav", ffmpeg({"-map", "0:a:0", "-vn", "-b:a", "128k", "OUT"})},
        {"mp3-high", "song.wav", ffmpeg({"-map", "0:a:0", "-vn", "-b:a", "320k", "OUT"})},
        {"audio-m4r", "song.mp3", ffmpeg({"-map", "0:a:0", "-vn", "-c:a", "aac", "-f", "ipod", "OUT"})},
        {"sub-srt", "talk.ass", ffmpeg({"-map", "0:s:0", "OUT"})},
        {"geo-kml", "map.geojson", {"-f", "KML", "-t_srs", "EPSG:4326", "OUT", "IN"}},
        {"geo-csv", "map.gpx", {"-f", "CSV", "-t_srs", "EPSG:4326", "OUT", "IN"}},
        {"cad-dxf", "plan.dwg", {"-o", "OUT", "IN"}},
        {"model-stl", "part.obj", {"export", "IN", "OUT"}},
        {"pdf-repack",
         "doc.pdf",
         {"--stream-data=compress", "--recompress-flate", "--object-streams=generate", "IN", "OUT"}},
        {"svgz", "icon.svg", {"-c", "IN"}},
        {"svg", "icon.svgz", {"-dc", "IN"}},
        {"svg-png", "icon.svg", {"-f", "png", "-o", "OUT", "IN"}},
        {"book-epub", "novel.fb2", {"IN", "OUT"}},
        {"rhwp-export-pdf", "a.hwp", {"export-pdf", "IN", "-o", "OUT"}},
        {"rhwp-export-text", "a.hwp", {"export-text", "IN", "-o", "OUT"}},
        {"rhwp-convert", "a.hwpx", {"convert", "IN", "OUT"}},
        {"rhwp-import-pdf", "a.pdf", {"import-pdf", "IN", "OUT"}},
        {"rhwp-export-hwpx", "a.hwp", {"export-hwpx", "IN", "OUT"}},
        {"webp", "photo.png", {"IN", "OUT", "75"}, "app", "kestrand-webp"},
        {"woff2", "Font.TTF", {"WORK/font.TTF"}, "engines", "", "WORK/font.woff2"},
        {"unwoff2", "Font.woff2", {"WORK/font.woff2"}, "engines", "", "WORK/font.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A new machine for each row, so an "args" file left by an earlier row can never pass for
        // this one's.
        Machine m;
        const Recipe& r = recipe(c.id);
        m.program(c.place, *c.program ? c.program : r.tool);
        const fs::path input = m.folder.write(std::string("in/") + c.input, "data");
        RunOptions options;
        // Set for every row, though only the webp list expects to see it, as its last argument.
        options.quality = 75;
        const fs::path result = m.run(r, input, options);

        const fs::path output = r.folderOutput ? m.staging / "pages" : m.staging / ("result." + r.ext);
        // IN and OUT are replaced only when they are the whole text, so a flag such as "-o" passes
        // unchanged. WORK/ is a prefix of five characters: "WORK/font.TTF" becomes font.TTF inside
        // staging.
        const auto expand = [&](const std::string& text) {
            if (text == "IN") return input.string();
            if (text == "OUT") return output.string();
            if (text.rfind("WORK/", 0) == 0) return (m.staging / text.substr(5)).string();
            return text;
        };
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) expected.push_back(expand(e));
        // The lists are compared whole, so an extra, missing or reordered argument fails the row.
        EXPECT_EQ(m.lines("args"), expected);
        EXPECT_EQ(result, fs::path(expand(c.result)));
    }
}

// Without our own encoder, the outside one gets a PNG that "image-png" made first.
TEST(RecipeTools, TheOutsideWebPEncoderGetsADecodedPNG) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vipsheader");
    // The order matters here. The current workers are copied before install() replaces them, the
    // real ones are copied out next, and the kept ones are put back, so that the Scope applies the
    // real set to this test alone.
    const RecipeWorkers kept = *RecipeWorkers::current();
    RecipeSetup::install();
    const RecipeWorkers real = *RecipeWorkers::current();
    RecipeWorkers::install(kept);
    const RecipeWorkers::Scope scope(real);

    Machine m;
    // The recorder still notes the arguments, and the added line copies the fourth one, the input
    // path after "-quiet", "-q" and "75", to "seen". No kestrand-webp is placed in app, which is
    // what leads the run to cwebp.
    m.program("root/usr/bin", "cwebp", std::string(recorder) + "cp \"$4\" \"$PWD/seen\"\n");
    const fs::path input = m.folder / "in/photo.jpg";
    fs::create_directories(input.parent_path());
    ASSERT_EQ(KestTest::runShell("convert -size 30x20 plasma:fractal " + KestTest::quoted(input)).status, 0);
    RunOptions options;
    options.quality = 75;
    m.run(recipe("webp"), input, options);
    const fs::path made = m.staging / "photo.png";
    EXPECT_EQ(m.lines("args"), (std::vector<std::string>{"-quiet", "-q", "75", made.string(), "-o",
                                                         (m.staging / "result.webp").string()}));
    const auto header = KestTest::runShell("vipsheader " + KestTest::quoted(m.staging / "seen"));
    // The size shows that the picture came through the decoding. "seen" has no extension, so the
    // pngload loader is chosen from the content, and a JPEG merely renamed to photo.png would
    // fail.
    EXPECT_NE(header.out.find("30x20"), std::string::npos) << header.out;
    EXPECT_NE(header.out.find("pngload"), std::string::npos) << header.out;
}

// The copy gets the fixed stem "font" but keeps the case of the extension, so Font.TTF becomes
// font.TTF. The last check needs a file system that tells upper case from lower.
TEST(RecipeTools, WoffCopyKeepsTheExtensionAsWritten) {
    Machine m;
    m.program("engines", "woff2_compress");
    const fs::path input = m.folder.write("in/Font.TTF", "font bytes");
    m.run(recipe("woff2"), input);
    EXPECT_EQ(KestTest::readText(m.staging / "font.TTF"), "font bytes");
    EXPECT_FALSE(fs::exists(m.staging / "font.ttf"));
}

// ffmpeg's image writer would read "a%d" as a frame pattern and write elsewhere.
TEST(RecipeTools, FramePercentSignsAreDoubled) {
    // The percent sign sits in the folder name, so the whole output path has to be escaped and not
    // just the file name. The output is ffmpeg's last argument, hence back().
    Machine m("a%d/.kestrand-1");
    m.program("engines", "ffmpeg");
    const fs::path input = m.folder.write("in/clip.mp4", "data");
    m.run(recipe("video-frame"), input);
    const std::string expected = (m.folder / "a%%d/.kestrand-1/result.png").string();
    EXPECT_EQ(m.lines("args").back(), expected);
    // The counterpart: a video output is no frame pattern, so doubling the sign here would name a
    // different folder, "b%%d".
    Machine plain("b%d/.kestrand-1");
    plain.program("engines", "ffmpeg");
    plain.run(recipe("video-720"), input);
    EXPECT_EQ(plain.lines("args").back(), (plain.folder / "b%d/.kestrand-1/result.mp4").string());
}

// The recorder writes the config folder, the temp folder and HOME in that order. A HOME inherited
// from the caller would appear on the third line and fail, since calibre could then leave files
// outside staging.
TEST(RecipeTools, CalibreKeepsItsFilesInStaging) {
    Machine m;
    m.program("engines", "ebook-convert");
    const fs::path input = m.folder.write("in/novel.fb2", "data");
    m.run(recipe("book-epub"), input);
    const std::vector<std::string> expected{(m.staging / "calibre-config").string(), m.staging.string(),
                                            m.staging.string()};
    EXPECT_EQ(m.lines("env"), expected);
}

TEST(RecipeTools, MissingAndUnknownPrograms) {
    // The fake decides which refusal is reached. Without one the program is not found and the
    // message names the tool; with one it is found, but there is no way to run it for that recipe.
    struct Case {
        const char* what;
        Recipe recipe;
        const char* fake; // "" for none
        const char* message;
    } cases[] = {
        {"nothing installed", recipe("pdf-repack"), "", "이 작업에는 qpdf 엔진이 필요해요."},
        {"the tool text is inserted as it is", Recipe{"x", "x", "x", {}, "pdf", "Odd Tool"}, "",
         "이 작업에는 Odd Tool 엔진이 필요해요."},
        {"found but unknown", Recipe{"x", "x", "x", {}, "pdf", "mystery"}, "mystery", "지원하지 않는 엔진이에요."},
        {"a geo target without a driver", Recipe{"geo-shp", "x", "지도", {}, "shp", "ogr2ogr"}, "ogr2ogr",
         "지원하지 않는 엔진이에요."},
        {"soffice without its front", recipe("office-문서pdf"), "soffice", "지원하지 않는 엔진이에요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        if (*c.fake) m.program("engines", c.fake);
        const fs::path input = m.folder.write("in/a.pdf", "data");
        EXPECT_EQ(failure([&] { m.run(c.recipe, input); }), c.message);
        // The refusal must come before anything is written or started: had the fake been run, it
        // would have left "args" and "env" here.
        EXPECT_TRUE(KestTest::fileNames(m.staging).empty());
    }
}

TEST(RecipeTools, FailingProgramNamesTheTool) {
    Machine m;
    m.program("engines", "qpdf", "#!/bin/sh\nexit 3\n");
    const fs::path input = m.folder.write("in/a.pdf", "data");
    // rfind with position 0 yields 0 only when the message begins with "qpdf". An empty message,
    // meaning that no error came, gives npos and fails too.
    EXPECT_EQ(failure([&] { m.run(recipe("pdf-repack"), input); }).rfind("qpdf", 0), 0u);
}

// A decompression bomb stops once the file passes the bound, not after it filled the disk.
TEST(RecipeTools, SvgDecompressionIsBounded) {
    // The rows meet at the bound: 1,000,000 bytes pass and 1,000,001 fail. The endless writer
    // shows that the run is stopped while the program still works, as it would never end by
    // itself.
    struct Case {
        const char* what;
        const char* body; // the fake gzip; "" for the real one on a real file
        bool fails;
    } cases[] = {
        {"a program that writes on and on", "#!/bin/sh\nexec cat /dev/zero\n", true},
        {"a program that ends just past the bound", "#!/bin/sh\nhead -c 1000001 /dev/zero\n", true},
        {"exactly the bound", "#!/bin/sh\nhead -c 1000000 /dev/zero\n", false},
        {"real gzip on a bomb", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        fs::path input = m.folder.write("in/big.svgz", "");
        RecipeTools::Settings s = m.settings();
        // A small bound keeps the test quick; the error text speaks of 2GB whatever is set here.
        s.svgLimit = 1'000'000;
        if (*c.body) {
            m.program("engines", "gzip", c.body);
        } else {
            if (!KestTest::findProgram("gzip")) {
                // Only this row needs the real gzip, so its absence fails the row and the loop
                // goes on.
                ADD_FAILURE() << "needs the program gzip";
                continue;
            }
            // The default locator replaces the one tied to the test folder, so that the real gzip
            // can be found. Its input unpacks to 50,000,000 bytes, fifty times the bound.
            s.locator = ProgramLocator();
            ASSERT_EQ(KestTest::runShell("head -c 50000000 /dev/zero | gzip -c > '" + input.string() + "'").status, 0);
        }
        const std::vector<fs::path> inputs{input};
        const CancelQuery never = [] { return false; };
        const ProgressSink none;
        const RunOptions options;
        // Built by hand because run() always takes the settings of the machine, which would lose
        // the changed bound.
        const WorkerCall call{recipe("svg"), inputs, m.staging / "result.svg", m.staging, options, never, none};
        const std::string message = failure([&] { RecipeTools::runTool(call, {}, s); });
        EXPECT_EQ(message, c.fails ? "압축 데이터 오류 또는 해제 크기 초과(2GB)" : "");
        // A program may write somewhat past the bound before it is stopped, so the limit here is
        // loose. file_size throws for a missing file, so the part written must still be in staging
        // after a failure.
        EXPECT_LT(fs::file_size(m.staging / "result.svg"), 400'000'000u);
    }
}

// No program is placed at all: an archive recipe needs only its front. Without one it is refused
// as an unknown engine, and with one the run returns the path that the front gave.
TEST(RecipeTools, ArchiveRowsGoToTheirFront) {
    Machine m;
    const fs::path input = m.folder.write("in/a.zip", "data");
    EXPECT_EQ(failure([&] { m.run(recipe("archive-list"), input); }), "지원하지 않는 엔진이에요.");
    RecipeTools::Fronts fronts;
    fronts.archive = [](const WorkerCall& call) { return call.output; };
    EXPECT_EQ(m.run(recipe("archive-list"), input, {}, fronts), m.staging / "result.txt");
}

// The front leaves its file as lo-out/source.pdf, and runTool has to bring it to staging under the
// input's name. Only the last extension is dropped, so Report.final.docx becomes Report.final.pdf.
TEST(RecipeTools, OfficeResultIsNamedAfterTheInput) {
    struct Case {
        const char* id;
        const char* filter;
        const char* result;
    } cases[] = {
        {"office-문서pdf", "pdf", "Report.final.pdf"},
        {"text-txt", "txt:Text (encoded):UTF8", "Report.final.txt"},
        {"text-html", "html:XHTML Writer File:UTF8", "Report.final.html"},
        {"text-docx", "docx", "Report.final.docx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Machine m;
        m.program("engines", "soffice");
        const fs::path input = m.folder.write("in/Report.final.docx", "data");
        std::string seenFilter;
        RecipeTools::Fronts fronts;
        fronts.office = [&](const fs::path&, const std::string& ext, const std::string& filter, const fs::path& work,
                            CancelToken&) {
            seenFilter = filter;
            fs::create_directories(work / "lo-out");
            // The stream is a temporary, closed at the end of the statement, so the text is in the
            // file before the path is returned.
            std::ofstream(work / "lo-out" / ("source." + ext)) << "made";
            return work / "lo-out" / ("source." + ext);
        };
        EXPECT_EQ(m.run(recipe(c.id), input, {}, fronts), m.staging / c.result);
        EXPECT_EQ(seenFilter, c.filter);
        EXPECT_EQ(KestTest::readText(m.staging / c.result), "made");
    }
}

// The office front waits on a token; the run's polled query must reach it.
TEST(RecipeTools, QueryTokenFollowsTheQuery) {
    // Atomic because the token changes without the test asking the query, so the flag is read on
    // another thread while this one sets it.
    std::atomic<bool> flag{false};
    RecipeTools::QueryToken watch([&flag] { return flag.load(); });
    EXPECT_FALSE(watch.token().isCancelled());
    flag = true;
    // Waits up to 100 times 10 ms, about a second, and leaves as soon as the token follows.
    for (int i = 0; i < 100 && !watch.token().isCancelled(); ++i) std::this_thread::sleep_for(Milliseconds(10));
    EXPECT_TRUE(watch.token().isCancelled());
}

// An office run waiting for its slot or its program ends when the run is cancelled.
TEST(RecipeTools, OfficeFrontSeesTheRunsCancellation) {
    Machine m;
    m.program("engines", "soffice");
    const fs::path input = m.folder.write("in/a.docx", "data");
    RecipeTools::Fronts fronts;
    fronts.office = [](const fs::path&, const std::string&, const std::string&, const fs::path& work,
                       CancelToken& cancel) -> fs::path {
        // Without a cancel this waits about five seconds, then check() lets it return a path and
        // the expected exception is missing.
        for (int i = 0; i < 500 && !cancel.isCancelled(); ++i) std::this_thread::sleep_for(Milliseconds(10));
        cancel.check();
        return work / "never";
    };
    const auto start = std::chrono::steady_clock::now();
    const std::vector<fs::path> inputs{input};
    // A plain polled query, not one made from a token, that turns true 100 ms after the start; it
    // has to be carried over to the token the front waits on.
    const CancelQuery soon = [start] { return std::chrono::steady_clock::now() - start > Milliseconds(100); };
    const ProgressSink none;
    const RunOptions options;
    const WorkerCall call{recipe("office-문서pdf"), inputs, m.staging / "result.pdf", m.staging, options, soon, none};
    EXPECT_THROW(RecipeTools::runTool(call, fronts, m.settings()), CancelledError);
    // Two seconds is well below the five of the front's own wait, so passing means the cancel
    // ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, Milliseconds(2000));
}
