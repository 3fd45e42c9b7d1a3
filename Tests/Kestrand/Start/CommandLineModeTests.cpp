// test-label: recipes
// The older action command line, in process with stand-in workers and as the
// built program (KEST_PROGRAM) with the real ones.
#include "Kestrand/Start/CommandLineMode.hpp"

#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KestCore;
using KestTest::runProgram;
using KestTest::TempFolder;

namespace {

// Keeps each printed line as one element, with out and err apart, so a test can count lines or
// compare them in order.
struct Captured final : CLIOutput {
    std::vector<std::string> outLines, errLines;
    void out(const std::string& line) override { outLines.push_back(line); }
    void err(const std::string& line) override { errLines.push_back(line); }
};

// Runs every data recipe and every outside-program recipe by writing its
// result; a file named "bad.json" fails.
struct StandIns {
    // Guards runs and options while a worker records its call. The tests read both without it,
    // after run has returned.
    std::mutex lock;
    // One element per worker call, holding that call's inputs. It is filled before the bad.json
    // check, so a failing run is counted too.
    std::vector<std::vector<fs::path>> runs;
    // Overwritten by each call, so it holds the options of the last one.
    RunOptions options;

    // The callbacks capture this, so the StandIns must outlive the scope they are installed in.
    // The tests declare it before the scope, and destruction in reverse order then ends the scope
    // first.
    RecipeWorkers workers() {
        RecipeWorkers w;
        auto work = [this](const WorkerCall& call) {
            {
                // The inner block ends the lock before the output is written, so only the
                // recording is serialized.
                std::lock_guard hold(lock);
                runs.push_back(call.inputs);
                options = call.options;
            }
            // Needs at least one input and looks only at the first. A group that has bad.json in a
            // later place therefore succeeds, which AFailedRunDoesNotStopTheOthers relies on for
            // its zip.
            if (call.inputs.front().filename() == "bad.json") throw WorkError("시험용 실패");
            // The temporary stream closes at the end of the statement, so the output file is
            // complete when the worker returns.
            std::ofstream(call.output) << "done";
        };
        w.writeJSON = work;
        // Shares work with writeJSON, so both kinds of recipe land in the same records and fail
        // the same way. The wrapper is there because this worker has to return the result's path.
        w.runTool = [work](const WorkerCall& call) {
            work(call);
            return call.output;
        };
        // Reports every tool as there, so no recipe depends on what the machine has installed.
        w.toolPresent = [](const std::string&) { return true; };
        return w;
    }
};

// The working folder for the duration of a test.
struct InFolder {
    // Initialised before the constructor body runs, so it holds the old folder and not the new
    // one. The working folder belongs to the whole process. Tests declare this after their
    // TempFolder, so the old folder is back before the TempFolder is destroyed.
    fs::path before = fs::current_path();
    explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before); }
};

// Replaces what the file held. The default text is an empty JSON object, enough for workers that
// never parse their input.
void touch(const fs::path& path, const std::string& text = "{}") { std::ofstream(path, std::ios::binary) << text; }

using KestTest::fields;
using KestTest::lines;

// The second and third literals join into one line, so this is two lines, the same number the
// in-process test counts. The program test compares it byte for byte, final newline included.
const std::string usageText =
    "Kestrand --list\n"
    "Kestrand --convert ACTION [--output DIRECTORY] [--pages 1-3,5] [--pixels 1600] [--quality 90] "
    "[--crop x,y,width,height] -- FILE ...\n";

} // namespace

// Bad arguments give status 2, and a.json really exists, so a refusal cannot be put down to a
// missing input.
TEST(CommandLineMode, UsageAndOptionErrorsEndBeforeAnyRun) {
    TempFolder folder;
    InFolder here(folder.path());
    touch(folder / "a.json");
    StandIns standIns;
    RecipeWorkers::Scope scope(standIns.workers());
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool usage;
    };
    // A malformed command or an unknown action shows the usage, while a bad option or an empty
    // list after "--" does not. The values probe the edges: quality 0 and 101, pixels 8193. "1e2"
    // and " 80" show that numbers are read strictly, and "1,2,3,4," is refused for its trailing
    // comma although it has four numbers.
    const Case cases[] = {
        {{"--help"}, 0, true},
        {{"--list", "x"}, 2, true},
        {{"--convert", "json-format"}, 2, true},
        {{"--convert", "json-format", "--"}, 2, false},
        {{"--convert", "no-such-action", "--", "a.json"}, 2, true},
        {{"--make", "json-format", "a.json"}, 2, true},
        {{"--convert", "json-format", "a.json", "--quality", "0"}, 2, false},
        {{"--convert", "json-format", "a.json", "--quality", "101"}, 2, false},
        {{"--convert", "json-format", "a.json", "--quality", "1e2"}, 2, false},
        {{"--convert", "json-format", "a.json", "--pixels", "8193"}, 2, false},
        {{"--convert", "json-format", "a.json", "--pixels", "abc"}, 2, false},
        {{"--convert", "json-format", "a.json", "--pixels", " 80"}, 2, false},
        {{"--convert", "json-format", "a.json", "--crop", "10,10,100"}, 2, false},
        {{"--convert", "json-format", "a.json", "--crop", "10,,100,100"}, 2, false},
        {{"--convert", "json-format", "a.json", "--crop", "1,2,3,4,"}, 2, false},
        {{"--convert", "json-format", "a.json", "--pages"}, 2, false},
        {{"--convert", "json-format", "a.json", "--color", "red"}, 2, false},
    };
    for (const auto& c : cases) {
        Captured output;
        EXPECT_EQ(Kestrand::CommandLineMode::run(c.arguments, output), c.status) << c.arguments.back();
        // The usage goes to out even when the status is 2. The other cases print nothing at all,
        // so the status is their only sign.
        EXPECT_EQ(output.outLines.size(), c.usage ? 2u : 0u) << c.arguments.back();
        EXPECT_TRUE(output.errLines.empty()) << c.arguments.back();
    }
    // No worker was called and no file appeared, so every case ended during the reading of the
    // arguments.
    EXPECT_TRUE(standIns.runs.empty());
    EXPECT_EQ(KestTest::fileNames(folder.path()), std::vector<std::string>{"a.json"});
}

TEST(CommandLineMode, OptionsAndFilesAnywhere) {
    TempFolder folder;
    InFolder here(folder.path());
    // "--output" and "x.png" are real files here, needed by the second command below, where an
    // option's name is taken as a file.
    for (const char* name : {"a.json", "b.json", "--output", "x.png"}) touch(folder / name);
    StandIns standIns;
    RecipeWorkers::Scope scope(standIns.workers());

    Captured output;
    ASSERT_EQ(Kestrand::CommandLineMode::run({"--convert", "json-format", "a.json", "--quality", "50", "b.json",
                                              "--pixels", "+800", "--crop", "0,0,640.5,480", "--pages", "1-3,5"},
                                             output),
              0);
    // json-format takes each file in a run of its own, so two files make two calls. The pack-zip
    // command below makes one call for both of its files.
    ASSERT_EQ(standIns.runs.size(), 2u);
    EXPECT_EQ(standIns.runs[0], std::vector<fs::path>{folder / "a.json"});
    EXPECT_EQ(standIns.runs[1], std::vector<fs::path>{folder / "b.json"});
    // The options stand after the first file and around the second, so their place among the files
    // does not matter.
    EXPECT_EQ(standIns.options.quality, 50);
    // "+800" is read as 800: a leading plus is allowed, unlike the leading blank refused in the
    // test above.
    EXPECT_EQ(standIns.options.pixels, 800);
    EXPECT_EQ(standIns.options.pages, "1-3,5");
    ASSERT_TRUE(standIns.options.crop);
    EXPECT_EQ(standIns.options.crop->x, 0);
    // 640.5 has an exact binary form, so comparing for equality is sound, and the fraction shows
    // that crop values are not cut to whole numbers.
    EXPECT_EQ(standIns.options.crop->width, 640.5);
    EXPECT_EQ(standIns.options.crop->height, 480);
    EXPECT_EQ(output.outLines.size(), 2u);

    // After a lone "--" an option's name is a file; relative names become absolute.
    standIns.runs.clear();
    Captured grouped;
    ASSERT_EQ(Kestrand::CommandLineMode::run({"--convert", "pack-zip", "--", "--output", "./x.png"}, grouped), 0);
    ASSERT_EQ(standIns.runs.size(), 1u);
    // The path comparison goes element by element, so this also shows that the "./" was removed:
    // folder/./x.png would not equal folder/x.png.
    EXPECT_EQ(standIns.runs[0], (std::vector<fs::path>{folder / "--output", folder / "x.png"}));
    ASSERT_EQ(grouped.outLines.size(), 1u);
    // Without --output the result is placed in the folder the inputs came from.
    EXPECT_EQ(fs::path(grouped.outLines[0]).parent_path(), folder.path());
}

TEST(CommandLineMode, AFailedRunDoesNotStopTheOthers) {
    TempFolder folder;
    fs::create_directory(folder / "out");
    for (const char* name : {"a.json", "bad.json", "c.json"}) touch(folder / name);
    StandIns standIns;
    RecipeWorkers::Scope scope(standIns.workers());
    const std::string out = (folder / "out").string();

    Captured output;
    // One failed run out of three is enough for status 1, while argument errors give 2.
    EXPECT_EQ(
        Kestrand::CommandLineMode::run({"--convert", "json-format", "--output", out, "--", (folder / "a.json").string(),
                                        (folder / "bad.json").string(), (folder / "c.json").string()},
                                       output),
        1);
    // The results are printed in the order of the inputs, with the failed one left out.
    EXPECT_EQ(output.outLines, (std::vector<std::string>{out + "/a.json", out + "/c.json"}));
    // The text of the WorkError arrives unchanged as a single error line.
    EXPECT_EQ(output.errLines, std::vector<std::string>{"시험용 실패"});
    EXPECT_EQ(KestTest::fileNames(folder / "out"), (std::vector<std::string>{"a.json", "c.json"}));

    // A grouped action takes them in one run.
    Captured once;
    // bad.json comes last here, and StandIns fails only on a first input, so the single run
    // succeeds. The archive takes its name from the first file: a.json gives a.zip.
    EXPECT_EQ(Kestrand::CommandLineMode::run({"--convert", "pack-zip", "--output", out, (folder / "a.json").string(),
                                              (folder / "c.json").string(), (folder / "bad.json").string()},
                                             once),
              0);
    EXPECT_EQ(once.outLines, std::vector<std::string>{out + "/a.zip"});
}

// ---- The built program ----

namespace {

// The assertion returns from this helper only. A failing command is reported with its text, but
// the calling test goes on.
void makeImage(const std::string& command) { ASSERT_EQ(KestTest::runShell(command + " 2>&1").status, 0) << command; }

// Reads the page sizes in points from pdfinfo, in page order and for 99 pages at most. If pdfinfo
// fails the list is empty, so a comparison with expected pages fails.
std::vector<std::pair<int, int>> pageSizes(const fs::path& pdf) {
    auto info = KestTest::runShell("pdfinfo -f 1 -l 99 '" + pdf.string() + "' 2>/dev/null");
    std::vector<std::pair<int, int>> sizes;
    for (const auto& line : lines(info.out)) {
        auto at = line.find(" size:");
        // Keeps lines such as "Page    1 size: 300 x 200 pts" and drops "Pages: 2", which starts
        // alike but has no " size:".
        if (line.rfind("Page", 0) != 0 || at == std::string::npos) continue;
        double w = 0, h = 0;
        // The 6 skips the length of " size:". Adding 0.5 before the cast rounds to the nearest
        // point, so 299.6 becomes 300.
        if (std::sscanf(line.c_str() + at + 6, " %lf x %lf", &w, &h) == 2)
            sizes.emplace_back(static_cast<int>(w + 0.5), static_cast<int>(h + 0.5));
    }
    return sizes;
}

// Looks at every depth for names that begin with ".kestrand-". The folder must exist, since the
// iterator throws on a missing one.
bool stagingLeft(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind(".kestrand-", 0) == 0) return true;
    return false;
}

} // namespace

TEST(CommandLineModeProgram, ListsTheCatalogueAndSeesProgramsPutInTheEnginesFolder) {
    KestTest::IsolatedHome home;
    auto listed = runProgram({"--list"});
    ASSERT_EQ(listed.exit, 0) << listed.err;
    auto all = lines(listed.out);
    // The size of the whole catalogue. Adding or removing a recipe changes this number, the same
    // one in the listing test below, and perhaps the index 141.
    ASSERT_EQ(all.size(), 153u);
    EXPECT_EQ(fields(all.front()).front(), "image-jpg");
    EXPECT_EQ(fields(all[141]).front(), "mesh-ply");
    // Stays empty if no line has this id, so the comparison after the loop then fails.
    std::string repack;
    for (const auto& line : all) {
        EXPECT_EQ(fields(line).size(), 4u) << line;
        if (fields(line).front() == "pdf-repack") repack = line;
    }
    // An installed qpdf makes it ready.
    EXPECT_EQ(repack, std::string("pdf-repack\tPDF\tPDF 스트림 압축\t") +
                          (KestTest::findProgram("qpdf") ? "ready" : "needs qpdf"));
}

TEST(CommandLineMode, ListingSeesProgramsPutInTheEnginesFolder) {
    KestTest::IsolatedHome home;
    // With qpdf installed the first listing would already say "ready", and the change this test
    // looks for could not be seen.
    if (KestTest::findProgram("qpdf")) GTEST_SKIP() << "needs a machine without qpdf installed";
    // The outside-program worker in place, the program lookup left as it is.
    RecipeWorkers workers;
    workers.runTool = [](const WorkerCall& call) { return call.output; };
    RecipeWorkers::Scope scope(workers);
    // Runs --list afresh on each call, so the second call sees what was put in the folder after
    // the first.
    auto repackLine = [] {
        Captured output;
        EXPECT_EQ(Kestrand::CommandLineMode::run({"--list"}, output), 0);
        EXPECT_EQ(output.outLines.size(), 153u);
        for (const auto& line : output.outLines)
            if (line.rfind("pdf-repack\t", 0) == 0) return line;
        // Spelled out as a std::string because both returns must give the lambda the same deduced
        // type. An empty line matches neither expectation below.
        return std::string();
    };
    EXPECT_EQ(repackLine(), "pdf-repack\tPDF\tPDF 스트림 압축\tneeds qpdf");
    const fs::path engines = home.path() / ".local/share/Kestrand/Engines";
    fs::create_directories(engines);
    // A new file has no execute permission, so the chmod after this is what makes the script
    // runnable.
    touch(engines / "qpdf", "#!/bin/sh\nexit 0\n");
    ::chmod((engines / "qpdf").c_str(), 0755);
    // The same process now answers differently, so an earlier "needs qpdf" must not be remembered
    // between listings.
    EXPECT_EQ(repackLine(), "pdf-repack\tPDF\tPDF 스트림 압축\tready");
}

TEST(CommandLineModeProgram, UsageErrorsAsTheProgramEndsThem) {
    KestTest::IsolatedHome home;
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        std::string out;
    };
    // No case creates a.jpg, yet each ends with 2 and not with the 1 of a failed run, so the
    // options are checked first.
    const Case cases[] = {
        {{"--list", "x"}, 2, usageText},
        {{"--convert", "photos-pdf", "--"}, 2, ""},
        {{"--convert", "photos-pdf", "--quality", "0", "a.jpg"}, 2, ""},
        {{"--convert", "photos-pdf", "--pixels", "abc", "a.jpg"}, 2, ""},
        {{"--convert", "photos-pdf", "--crop", "10,,100,100", "a.jpg"}, 2, ""},
    };
    for (const auto& c : cases) {
        auto result = runProgram(c.arguments);
        EXPECT_EQ(result.exit, c.exit) << c.arguments.back();
        EXPECT_EQ(result.out, c.out) << c.arguments.back();
        // Even for errors the error stream stays empty: the usage goes to standard output, and the
        // other cases are silent.
        EXPECT_EQ(result.err, "") << c.arguments.back();
    }
}

TEST(CommandLineModeProgram, PhotosBecomeOnePDFOfUprightPages) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    KestTest::IsolatedHome home;
    TempFolder folder;
    const std::string at = "cd '" + folder.path().string() + "' && ";
    // The pixels are stored 4000 wide and 3000 high, and orientation 6 asks for a quarter turn, so
    // the upright page is 3000x4000. With -n the 6 is written as a plain number.
    makeImage(at + "convert -size 4000x3000 xc:'#3060a0' -quality 80 a.jpg && exiftool -q -overwrite_original "
                   "-Orientation=6 -n a.jpg");
    makeImage(at + "convert -size 1000x1000 xc:orange b.png");
    makeImage(at + "vips black c.heic 3000 4000 --bands 3");
    fs::create_directory(folder / "out");

    auto first =
        runProgram({"--convert", "photos-pdf", "--output", "out", "--", "a.jpg", "b.png", "c.heic"}, folder.path());
    ASSERT_EQ(first.exit, 0) << first.err;
    EXPECT_EQ(first.out, (folder / "out/a.pdf").string() + "\n");
    // One page per picture in the order given, with one point for each pixel. The first size
    // proves the turn was applied.
    EXPECT_EQ(pageSizes(folder / "out/a.pdf"),
              (std::vector<std::pair<int, int>>{{3000, 4000}, {1000, 1000}, {3000, 4000}}));
    struct stat info {};
    ASSERT_EQ(::stat((folder / "out/a.pdf").c_str(), &info), 0);
    // The mask keeps only the permission bits. The PDF must be readable and writable by its owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The same command again must not overwrite a.pdf, so the new result gets " (2)" before its
    // extension.
    auto second =
        runProgram({"--convert", "photos-pdf", "--output", "out", "--", "a.jpg", "b.png", "c.heic"}, folder.path());
    ASSERT_EQ(second.exit, 0) << second.err;
    EXPECT_EQ(second.out, (folder / "out/a (2).pdf").string() + "\n");
    EXPECT_FALSE(stagingLeft(folder.path()));
}

TEST(CommandLineModeProgram, OddNamesWorkAndBadInputsPlaceNothing) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::IsolatedHome home;
    TempFolder folder;
    const std::string at = "cd '" + folder.path().string() + "' && ";
    makeImage(at + "convert -size 64x48 xc:green ok.jpg");
    // A blank, letters outside ASCII, a percent sign and a leading dash: each can break quoting,
    // formatting or option parsing on the way.
    for (const char* name : {"a b.jpg", "사진.jpg", "100%.jpg", "-o.jpg"})
        fs::copy_file(folder / "ok.jpg", folder / name);

    fs::create_directory(folder / "odd");
    for (const char* name : {"a b", "사진", "100%", "-o"}) {
        // There is no "--" before the name, so "-o.jpg" has to be recognised as a file and not as
        // an option.
        auto result =
            runProgram({"--convert", "photos-pdf", "--output", "odd", std::string(name) + ".jpg"}, folder.path());
        EXPECT_EQ(result.exit, 0) << name << ": " << result.err;
        EXPECT_EQ(result.out, (folder / "odd" / (std::string(name) + ".pdf")).string() + "\n");
    }

    // The link leads to a good picture, so its refusal comes from being a link and not from its
    // content.
    fs::create_symlink("ok.jpg", folder / "link.jpg");
    fs::create_directory(folder / "folder.jpg");
    // Keeps just the first 300 bytes, so the file begins as a JPEG but its picture is incomplete.
    makeImage(at + "head -c 300 ok.jpg > cut.jpg");
    makeImage(at + "convert -size 8001x5000 xc:white big.png");
    fs::create_directory(folder / "bad");
    struct Case {
        std::string file;
        std::string message; // empty: any one line
    };
    const Case cases[] = {
        {"link.jpg", "일반 파일 또는 압축할 폴더를 선택하세요."},
        {"folder.jpg", "일반 파일 또는 압축할 폴더를 선택하세요."},
        {"cut.jpg", ""},
        {"big.png", ""},
    };
    for (const auto& c : cases) {
        auto result = runProgram({"--convert", "photos-pdf", "--output", "bad", c.file}, folder.path());
        // These arguments are well formed, so the failure belongs to the run and gives 1, not 2.
        EXPECT_EQ(result.exit, 1) << c.file;
        EXPECT_EQ(result.out, "") << c.file;
        // EXPECT_EQ expands to a complete if and else, so the else on the next line pairs with
        // this outer if.
        if (!c.message.empty()) EXPECT_EQ(result.err, c.message + "\n") << c.file;
        else EXPECT_EQ(lines(result.err).size(), 1u) << c.file << ": " << result.err;
    }
    EXPECT_TRUE(KestTest::fileNames(folder / "bad").empty());
    EXPECT_FALSE(stagingLeft(folder.path()));
}

TEST(CommandLineModeProgram, ImagesMergeIntoOnePDFWithThePdfMergePreset) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    KestTest::IsolatedHome home;
    TempFolder folder;
    const std::string at = "cd '" + folder.path().string() + "' && ";
    makeImage(at + "convert -size 300x200 xc:red a.jpg && convert -size 100x100 xc:blue b.png");

    auto presets = runProgram({"presets"});
    ASSERT_EQ(presets.exit, 0) << presets.err;
    // The listing shows the presets that convert; the recipe presets come last.
    auto listed = lines(presets.out);
    // More than 31 means that at least one other preset is listed, and it keeps the unsigned
    // subtraction below from wrapping round.
    ASSERT_GT(listed.size(), 31u);
    // Comparing two truth values checks both directions: the last 31 lines must begin with
    // "legacy." and no earlier line may. With 40 lines, the first such line would be at index 9.
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i].rfind("legacy.", 0) == 0, i >= listed.size() - 31) << listed[i];

    // The test does not create "out" itself, so the command has to make it.
    auto merged = runProgram({"convert", "a.jpg", "b.png", "--preset", "pdf-merge", "-o", "out"}, folder.path());
    ASSERT_EQ(merged.exit, 0) << merged.err;
    auto placed = KestTest::fileNames(folder / "out");
    ASSERT_EQ(placed.size(), 1u) << merged.out;
    EXPECT_EQ(pageSizes(folder / "out" / placed.front()), (std::vector<std::pair<int, int>>{{300, 200}, {100, 100}}));
}

TEST(CommandLineModeProgram, AnInterruptStopsTheRunAndLeavesNoStaging) {
    KEST_REQUIRE_PROGRAM("vips");
    KestTest::IsolatedHome home;
    TempFolder folder;
    // Pictures that take a while to decode, so the run is caught in the middle.
    makeImage("cd '" + folder.path().string() + "' && vips black big.png 6000 6000 --bands 3");
    // The paths are absolute because startProgram is given no working folder.
    std::vector<std::string> arguments = {"--convert", "photos-pdf", "--output", (folder / "out").string(), "--"};
    for (int i = 0; i < 20; ++i) {
        fs::path copy = folder / ("p" + std::to_string(i) + ".png");
        fs::copy_file(folder / "big.png", copy);
        arguments.push_back(copy.string());
    }
    // Made before the start because stagingLeft is called on it at once and needs it to exist.
    fs::create_directory(folder / "out");
    KestTest::Child child = KestTest::startProgram(arguments);
    // Wait for the run's staging folder, then interrupt it.
    bool staged = false;
    // Up to 400 tries with 10 ms between them, so about four seconds before the test gives up.
    for (int tries = 0; tries < 400 && !staged; ++tries) {
        staged = stagingLeft(folder / "out");
        if (!staged) ::usleep(10'000);
    }
    ASSERT_TRUE(staged) << "the run never started";
    ::kill(child.pid, SIGINT);
    // Both streams are read before the wait, since a child blocked on a full pipe would not end.
    KestTest::readAll(child.out);
    KestTest::readAll(child.err);
    int status = KestTest::waitFor(child);
    // The program must die of the signal itself. Cleaning up and then leaving with an ordinary
    // exit code would fail here. WTERMSIG has a meaning only once this holds.
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(KestTest::fileNames(folder / "out").empty());
}
