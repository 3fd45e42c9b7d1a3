// test-label: tools
// Quick actions that run an outside program, through the built program.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using KestTest::TempFolder;

namespace {

using KestTest::quoted;

// Runs in `folder`; standard error is dropped.
KestTest::CommandResult shell(const fs::path& folder, const std::string& command) {
    // Joining with `&&` means a folder that cannot be entered leaves the command unrun and gives a
    // failing status, so no command runs in the wrong place.
    return KestTest::runShell("cd " + quoted(folder) + " && " + command + " 2>/dev/null");
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The one file the action placed in `out`; empty when there is not exactly one.
fs::path onlyResult(const fs::path& out) {
    // Names come back relative to `out`, so the single one is joined to it again. No file and
    // several files both give the empty path, so one `empty()` test in the caller covers both.
    std::vector<std::string> names = KestTest::fileNames(out);
    return names.size() == 1 ? out / names[0] : fs::path();
}

// Keeps the order of the list it is given, so `absent[0]` in the callers is the first program the
// row names that was not found. An empty list gives an empty answer, and such a row is run on
// every machine.
std::vector<std::string> missing(const std::vector<std::string>& programs) {
    std::vector<std::string> out;
    for (const std::string& p : programs)
        if (!KestTest::findProgram(p)) out.push_back(p);
    return out;
}

} // namespace

TEST(KestrandTools, RealProgramsMakeWhatTheActionPromises) {
    KestTest::IsolatedHome home;
    struct Case {
        const char* id;
        // Covers the programs of all three steps, those that make the input, run the action and
        // check the result. The row is skipped as soon as one of them is absent.
        std::vector<std::string> needs;
        const char* make; // shell text making `input` in the folder
        const char* input;
        // Returns void because the fatal ASSERT macros need that. A failing ASSERT inside a check
        // leaves only the lambda, and the loop goes on to the next row.
        std::function<void(const fs::path& result, const fs::path& folder)> check;
    } cases[] = {
        {"video-720",
         {"ffmpeg", "ffprobe"},
         "ffmpeg -v error -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine -t 2 clip.mp4",
         "clip.mp4",
         [](const fs::path& result, const fs::path& folder) {
             // With `csv=p=0` ffprobe leaves out the section name, so each stream is one bare line
             // with its type first, then width and height where it has them.
             auto streams = shell(folder, "ffprobe -v error -show_entries stream=codec_type,width,height -of csv=p=0 " +
                                              quoted(result));
             // The source is 1920x1080, so a height of 720 with the shape kept gives a width of
             // 1920 * 720 / 1080 = 1280.
             EXPECT_TRUE(contains(streams.out, "video,1280,720")) << streams.out;
             // The input carries a sine tone as a second stream; this shows that scaling the
             // picture did not drop the sound.
             EXPECT_TRUE(contains(streams.out, "audio")) << streams.out;
         }},
        {"audio-m4r",
         {"ffmpeg", "ffprobe"},
         "ffmpeg -v error -f lavfi -i sine -t 1 song.wav",
         "song.wav",
         [](const fs::path& result, const fs::path& folder) {
             // The ipod muxer marks its files with this brand.
             auto tags =
                 shell(folder, "ffprobe -v error -show_entries format_tags=major_brand -of csv=p=0 " + quoted(result));
             // A brand is four characters long, so the blank after `M4A` belongs to the value and
             // the newline is ffprobe's own.
             EXPECT_EQ(tags.out, "M4A \n");
             EXPECT_EQ(result.extension(), ".m4r");
         }},
        {"office-문서pdf",
         {"soffice", "pandoc", "pdfinfo"},
         "printf '# 보고서\\n\\nA report about lighthouses.\\n' > report.md && pandoc report.md -o report.docx",
         "report.docx",
         [](const fs::path& result, const fs::path& folder) {
             EXPECT_EQ(result.filename(), "report.pdf");
             // Only the label is matched, not the page count: pdfinfo prints it once it has been
             // able to open the file as a PDF.
             EXPECT_TRUE(contains(shell(folder, "pdfinfo " + quoted(result)).out, "Pages:          ")) << result;
         }},
        {"text-txt",
         {"soffice", "pandoc"},
         "printf '안녕하세요 lighthouse\\n' > a.md && pandoc a.md -o letter.odt",
         "letter.odt",
         [](const fs::path& result, const fs::path&) {
             EXPECT_EQ(result.filename(), "letter.txt");
             // The Korean half of the line shows that the text is written as UTF-8, since the
             // bytes are compared with this source's own literal.
             EXPECT_TRUE(contains(KestTest::readText(result), "안녕하세요 lighthouse"));
         }},
        {"pandoc-docx",
         {"pandoc", "unzip", "convert"},
         "convert -size 8x8 xc:red pic.png && printf 'Notes\\n\\n![](pic.png)\\n\\n![](/etc/hostname)\\n' > notes.md",
         "notes.md",
         [](const fs::path& result, const fs::path& folder) {
             // The listing has one line for each member, so the count is the number of pictures
             // packed. The notes refer to two, `pic.png` and `/etc/hostname`.
             auto listing = shell(folder, "unzip -l " + quoted(result) + " | grep -c 'media/'");
             // Only the picture beside the notes: the file outside their folder left no trace.
             EXPECT_EQ(listing.out, "1\n");
             // Makes sure that the one picture counted above is the PNG and not the other file.
             EXPECT_TRUE(contains(shell(folder, "unzip -l " + quoted(result)).out, ".png"));
         }},
        {"book-epub",
         {"ebook-convert", "ebook-meta", "pandoc"},
         "printf '# Sea\\n\\nWaves.\\n' > tale.md && pandoc tale.md -s -t fb2 -o tale.fb2",
         "tale.fb2",
         [](const fs::path& result, const fs::path& folder) {
             // Has to come before `ebook-meta` is started below, so that a settings folder found
             // here can only stem from the action.
             EXPECT_FALSE(fs::exists(fs::path(std::getenv("HOME")) / ".config" / "calibre"));
             // The checker keeps its own settings apart too.
             EXPECT_EQ(shell(folder, "CALIBRE_CONFIG_DIRECTORY=meta-config ebook-meta " + quoted(result)).status, 0);
         }},
        {"pdf-repack",
         {"qpdf", "rsvg-convert"},
         "printf '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\"><circle cx=\"20\" cy=\"20\" "
         "r=\"9\"/></svg>' > dot.svg && rsvg-convert -f pdf -o dot.pdf dot.svg",
         "dot.pdf",
         [](const fs::path& result, const fs::path& folder) {
             // `qpdf --check` ends with 0 only when it has neither errors nor warnings to report,
             // so a file that merely opens is not enough.
             EXPECT_EQ(shell(folder, "qpdf --check " + quoted(result)).status, 0);
         }},
        {"svgz",
         {"gzip"},
         "printf '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>\\n' > icon.svg",
         "icon.svg",
         [](const fs::path& result, const fs::path& folder) {
             // A folder of its own keeps the unpacked file apart from the `.svgz` in `out`, as
             // `onlyResult` accepts just one file.
             fs::create_directories(folder / "back");
             auto back = KestTest::runProgram({"--convert", "svg", "--output", "back", "--", result.string()}, folder);
             ASSERT_EQ(back.exit, 0) << back.err;
             // The round trip has to give back the same bytes. If `back` does not hold exactly one
             // file, the path is empty and `cmp` fails on it, so that case needs no check of its
             // own.
             EXPECT_EQ(shell(folder, "cmp icon.svg " + quoted(onlyResult(folder / "back"))).status, 0);
         }},
        {"geo-geojson",
         {"ogr2ogr", "ogrinfo"},
         "printf '<?xml version=\"1.0\"?>\\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark><name>Seoul</name>"
         "<Point><coordinates>127.0,37.5</coordinates></Point></Placemark></kml>' > walk.kml",
         "walk.kml",
         [](const fs::path& result, const fs::path& folder) {
             auto info = shell(folder, "ogrinfo -al -so " + quoted(result));
             // The KML holds a single Placemark, which has to arrive as a single feature.
             EXPECT_TRUE(contains(info.out, "Feature Count: 1")) << info.out;
         }},
        {"model-stl",
         {"assimp"},
         "printf 'v 0 0 0\\nv 1 0 0\\nv 0 1 0\\nf 1 2 3\\n' > part.obj",
         "part.obj",
         [](const fs::path& result, const fs::path& folder) {
             auto info = shell(folder, "assimp info " + quoted(result));
             EXPECT_EQ(info.status, 0);
             EXPECT_TRUE(contains(info.out, "Faces:")) << info.out;
         }},
    };
    // Gathered here and reported after the loop, because GTEST_SKIP returns from the test and
    // would drop the rows still to come.
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        if (auto absent = missing(c.needs); !absent.empty()) {
            skipped += std::string(" ") + c.id + " (needs " + absent[0] + ")";
            continue;
        }
        // A new folder for each row, so `onlyResult` never sees what an earlier row produced.
        TempFolder folder;
        // This ASSERT stands in the test body itself, so an input that cannot be made ends the
        // whole test, not just its row.
        ASSERT_EQ(shell(folder.path(), c.make).status, 0) << c.make;
        fs::create_directories(folder / "out");
        // The program is started in the row's folder, which is why `out` and the input can be
        // given as relative names.
        auto run = KestTest::runProgram({"--convert", c.id, "--output", "out", "--", c.input}, folder.path());
        ASSERT_EQ(run.exit, 0) << run.err;
        const fs::path result = onlyResult(folder / "out");
        ASSERT_FALSE(result.empty()) << "expected one result";
        c.check(result, folder.path());
    }
    // A failure recorded by an earlier row outweighs the skip: GoogleTest then reports the test as
    // failed.
    if (!skipped.empty()) GTEST_SKIP() << "rows skipped:" << skipped;
}

// Every soffice run takes one of two profile slots, also for quick actions.
TEST(KestrandTools, AtMostTwoOfficeRunsAtOnce) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("pandoc");
    KEST_REQUIRE_PROGRAM("pgrep");
    KestTest::IsolatedHome home;
    TempFolder folder;
    ASSERT_EQ(shell(folder.path(), "printf 'Page one\\n' > a.md && pandoc a.md -o a.docx && cp a.docx b.docx && "
                                   "cp a.docx c.docx && mkdir out")
                  .status,
              0);
    // Our profiles lie in the isolated cache folder, so others' office runs are not counted. A run's
    // office process forks helpers that carry its command line until they exec: only processes
    // whose parent is not one of them are runs.
    const std::string count = "p=\" $(pgrep -d' ' -f '[s]office.bin.*UserInstallation=file://" + home.path().string() +
                              "') \"; n=0; for i in $p; do pp=$(ps -o ppid= -p $i | tr -d ' '); [ -n \"$pp\" ] || continue; "
                              "case \"$p\" in *\" $pp \"*) ;; *) n=$((n+1));; esac; done; echo $n";
    // Shared with the watching thread, hence atomic. Only that thread writes `most`, so comparing
    // and then storing needs no exchange loop.
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    std::thread watch([&] {
        while (!done) {
            // The `[s]` keeps pgrep from matching the shell that carries the pattern in its own
            // command line. If pgrep gives 100, 101 and 205, and 101 is a child of 100, the count
            // is 2. The blanks around the list stop 10 from matching inside 100, and a process
            // that has ended meanwhile has no parent and is passed over.
            int n = std::atoi(KestTest::runShell(count).out.c_str());
            if (n > most) most = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    // Given its full size before the threads start: each one writes its own element, and the
    // vector must not move while they run.
    std::vector<KestTest::ProgramResult> runs(3);
    std::vector<std::thread> starts;
    for (int i = 0; i < 3; ++i)
        starts.emplace_back([&, i] {
            // Index 0 gives `a.docx` and index 2 gives `c.docx`, the files prepared above.
            const std::string input = std::string(1, char('a' + i)) + ".docx";
            runs[i] =
                KestTest::runProgram({"--convert", "office-문서pdf", "--output", "out", "--", input}, folder.path());
        });
    // The order matters: the watcher has to cover all three runs, so they are joined first, and
    // `done` must be set before `watch.join()` or that join would never return.
    for (std::thread& t : starts) t.join();
    done = true;
    watch.join();
    for (const auto& run : runs) EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(KestTest::fileNames(folder / "out"), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
    // Guards the upper limit below: a pattern that matched no process would leave 0, which also
    // passes as "at most two".
    EXPECT_GE(most.load(), 1);
    EXPECT_LE(most.load(), 2);
}

// A bad input fails on its own with a message, leaves nothing in the destination, and ends.
TEST(KestrandTools, BadInputsFailCleanly) {
    KestTest::IsolatedHome home;
    struct Case {
        const char* what;
        const char* id;
        std::vector<std::string> needs;
        const char* make;
        const char* input;
        // Searching for "" succeeds in any text, so for such a row the exit code and the empty
        // folder are what decide.
        const char* message; // "" when only the failure itself is fixed
    } cases[] = {
        {"a program that is nowhere",
         "cad-dxf",
         {},
         "printf 'AC1032' > plan.dwg",
         "plan.dwg",
         "이 작업에는 dwg2dxf 엔진이 필요해요."},
        {"a truncated video",
         "video-720",
         {"ffmpeg"},
         "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 whole.mp4 && head -c 3000 whole.mp4 > cut.mp4",
         "cut.mp4",
         "ffmpeg"},
        {"a broken docx",
         "office-문서pdf",
         {"soffice"},
         "printf 'PK\\003\\004 not really' > broken.docx",
         "broken.docx",
         ""},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (auto absent = missing(c.needs); !absent.empty()) {
            skipped += std::string(" ") + c.id + " (needs " + absent[0] + ")";
            continue;
        }
        TempFolder folder;
        ASSERT_EQ(shell(folder.path(), c.make).status, 0);
        fs::create_directories(folder / "out");
        auto run = KestTest::runProgram({"--convert", c.id, "--output", "out", "--", c.input}, folder.path());
        // EXPECT rather than ASSERT, so that the message and the destination are still checked
        // when the exit code is wrong.
        EXPECT_EQ(run.exit, 1) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        // The folder was made before the run, so an empty list means that nothing was left in it.
        EXPECT_EQ(KestTest::fileNames(folder / "out"), std::vector<std::string>{});
    }
    if (!skipped.empty()) GTEST_SKIP() << "rows skipped:" << skipped;
}

// An action whose program is missing is listed as needing it until one is placed in Engines.
TEST(KestrandTools, ListingFollowsTheEnginesFolder) {
    KestTest::IsolatedHome home;
    struct Case {
        const char* id;
        const char* tool;
    } cases[] = {{"cad-dxf", "dwg2dxf"}, {"pdf-repack", "qpdf"}};
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Runs `--list` anew on each call, so the same lambda can be asked before and after the
        // program is placed.
        const auto line = [&c] {
            for (std::string rest = KestTest::runProgram({"--list"}).out; !rest.empty();) {
                const std::size_t end = rest.find('\n');
                std::string one = rest.substr(0, end);
                // The tab is part of the match, so an id that only begins with this one does not
                // count. The state is what follows the last tab.
                if (one.rfind(std::string(c.id) + "\t", 0) == 0) return one.substr(one.rfind('\t') + 1);
                // A last line without a newline leaves an empty rest, which ends the loop.
                rest = end == std::string::npos ? "" : rest.substr(end + 1);
            }
            return std::string("not listed");
        };
        // With the tool installed on the machine the "needs" state cannot be seen; the second half
        // below still runs.
        if (KestTest::findProgram(c.tool)) skipped += std::string(" ") + c.id + " (" + c.tool + " is installed)";
        else EXPECT_EQ(line(), std::string("needs ") + c.tool);
        const fs::path fake = home.path() / ".local/share/Kestrand/Engines" / c.tool;
        fs::create_directories(fake.parent_path());
        KestTest::runShell("printf '#!/bin/sh\\n' > " + quoted(fake) + " && chmod 755 " + quoted(fake));
        EXPECT_EQ(line(), "ready");
    }
    if (!skipped.empty()) GTEST_SKIP() << "the missing half skipped:" << skipped;
}
