// test-label: metadatawindow
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"
#include "KestCore/ToolKit/Metadata/MetadataEditor.hpp"
#include "KestCore/ToolKit/Metadata/MetadataIO.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace KestCore;
using namespace std::chrono_literals;
using KestTest::quoted;
using KestTest::runShell;
using Kind = MetadataFallback::Kind;

namespace {

// Binary mode keeps the bytes exact for the content comparisons. A file that can't be opened gives
// an empty string and no exception, so a missing log shows up as a failed search for an expected
// argument.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// An exiftool engine that sees only what the test placed: an Engines folder
// of its own and fixed folders under an empty root.
struct FakeTools {
    KestTest::TempFolder folder;
    // The members below build on each other in declaration order: the engine's initializer reads
    // both the folder and this path, so moving it above them would hand it unbuilt values.
    fs::path engines = folder / "Engines";
    ExifToolEngine engine{ProgramLocator(ProgramLocator::Places{engines, folder / "bin", folder / "root", folder / "home"})};
    fs::path log = folder / "args.txt";

    // The Engines folder exists but starts empty, so until exiftool() is called this engine has no
    // program to find. Tests use such an instance to stand for a machine without exiftool.
    FakeTools() { fs::create_directories(engines); }
    // An exiftool that writes its arguments and the mode of its output's
    // folder to the log, then runs `body` (with $out the -o path, $in the input).
    void exiftool(const std::string& body) {
        const fs::path script = engines / "exiftool";
        // Arguments go to the log one per line, so a test can look for a whole argument between
        // two newlines. The loop then shifts until one argument is left: from "-all= -o /w/x.mp4
        // /s/a.mp4" it takes /w/x.mp4 as out and /s/a.mp4 as in. The log is appended to, so a test
        // that checks a second run on its own must delete it first. The stream is a temporary and
        // closes at the end of the statement, before the script can be run.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "log=" << quoted(log) << "\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log\"; done\n"
                                 "while [ $# -gt 1 ]; do if [ \"$1\" = -o ]; then out=\"$2\"; fi; shift; done\n"
                                 "in=\"$1\"\n"
                                 "stat -c 'folder %a' \"$(dirname \"$out\")\" >> \"$log\"\n"
                              << body << "\n";
        // The script is started as a program, so it needs the execute bit, which a newly written
        // file doesn't have.
        fs::permissions(script, fs::perms(0755));
    }
};

// Points the clean's work folders at a folder of the test's own.
struct RuntimeFolder {
    KestTest::TempFolder folder;
    std::string saved;
    // Tells a variable that was unset from one that was set to an empty string; the destructor has
    // to unset the first and restore the second.
    bool had = false;
    RuntimeFolder() {
        // The value is copied before setenv runs, because the pointer from getenv may no longer be
        // valid once the variable changes.
        if (const char* value = std::getenv("XDG_RUNTIME_DIR")) {
            had = true;
            saved = value;
        }
        ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    }
    // Puts the process environment back, since the tests that follow in the same process read the
    // same variable.
    ~RuntimeFolder() {
        if (had) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }
    // Looks at the folder's direct entries for a name that starts with the work prefix; rfind with
    // position 0 can match at the start alone. Tests call it after a clean, successful or not, to
    // see that the temporary folder was removed.
    bool workLeft() const {
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind(MetadataFallback::workPrefix, 0) == 0) return true;
        return false;
    }
};

// Holds the editor's worker jobs so a test runs them in the order it likes.
struct Rig {
    // The rig and the editor share this queue. Results that a job posts wait in it until runJob
    // drains it, so nothing reaches the editor's state behind the test's back.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::vector<std::function<void()>> jobs;
    std::shared_ptr<MetadataEditor> editor;

    explicit Rig(MetadataEditor::Services services) {
        // Has to be set before the services are moved into the editor. The lambda keeps this rig's
        // address, so the rig must stay where it was built for as long as the editor may start
        // work.
        services.background = [this](std::function<void()> work) { jobs.push_back(std::move(work)); };
        editor = MetadataEditor::make(std::move(services), queue);
    }
    // Runs one held job on the test's own thread, then delivers what it posted. Jobs stay in the
    // vector after running, so an index keeps meaning the same load or clean; an index the editor
    // never queued throws from at().
    void runJob(std::size_t index) {
        jobs.at(index)();
        queue->runPending();
    }
};

// Stands in for a read without touching the disk, so the paths need not exist. The field's value
// is the file's stem, "A" for /p/A.jpg, which lets a test tell whose result ended up in the
// document.
MetadataEditor::Loaded fieldsNamed(const fs::path& file) {
    MetadataEditor::Loaded out;
    MetadataField field;
    field.group = MetadataGroup::exif;
    field.key = "Artist";
    field.value = file.stem().string();
    out.fields = std::vector<MetadataField>{field};
    out.writable = true;
    return out;
}

} // namespace

TEST(MetadataEditor, OnlyTheNewestLoadShowsWhateverOrderResultsComeBackIn) {
    int reads = 0;
    MetadataEditor::Services services;
    // Counts the reads that really run, which is not the same as the number of load calls.
    services.read = [&reads](const fs::path& file) {
        ++reads;
        return fieldsNamed(file);
    };
    Rig rig(std::move(services));
    rig.editor->load("/p/A.jpg");
    rig.editor->load("/p/A.jpg"); // the same file twice in a row is read once
    rig.editor->load("/p/B.jpg");
    rig.editor->load("/p/A.jpg");
    // Four loads leave three jobs: 0 for the first A, 1 for B and 2 for the last A. The repeated A
    // added none.
    ASSERT_EQ(rig.jobs.size(), 3u);
    // B comes back last: it must not replace A.
    rig.runJob(2);
    // Job 0 also reads A.jpg, but for a load that has since been replaced, so it arrives as an
    // outdated result just like B's.
    rig.runJob(0);
    rig.runJob(1);
    // Outdated jobs still do their read; it is their result that gets dropped on arrival.
    EXPECT_EQ(reads, 3);
    ASSERT_EQ(rig.editor->doc().fields.size(), 1u);
    EXPECT_EQ(rig.editor->doc().fields[0].value, "A");
    // A fresh load sets the edited fields and the baseline they are compared with to the same
    // list, so the document starts without changes.
    EXPECT_EQ(rig.editor->doc().original, rig.editor->doc().fields);
    EXPECT_EQ(rig.editor->loaded(), fs::path("/p/A.jpg"));
}

TEST(MetadataEditor, AnUnreadableFileTakesItsFallbackAndAReadableOneNone) {
    MetadataEditor::Services services;
    services.read = [](const fs::path& file) {
        if (file.extension() == ".jpg") return fieldsNamed(file);
        MetadataEditor::Loaded out;
        // The fields are left unset, which is how a read reports a file it can't open; the
        // fallback then says what can be offered in its place.
        out.fallback = {Kind::exifTool, {}};
        return out;
    };
    Rig rig(std::move(services));
    rig.editor->load("/p/clip.mkv");
    rig.runJob(0);
    EXPECT_FALSE(rig.editor->readable());
    EXPECT_FALSE(rig.editor->writable());
    EXPECT_TRUE(rig.editor->doc().fields.empty());
    EXPECT_EQ(rig.editor->fallback().kind, Kind::exifTool);
    // The second load has to clear the fallback of the first, or the photo would still be offered
    // the video's way out. Its job has index 1 because job 0 stays in the list.
    rig.editor->load("/p/photo.jpg");
    rig.runJob(1);
    EXPECT_TRUE(rig.editor->readable());
    EXPECT_EQ(rig.editor->fallback().kind, Kind::none);
}

TEST(MetadataFallback, DecidesByContentFormatAndExifTool) {
    KestTest::TempFolder files;
    FakeTools with;
    with.exiftool("exit 0");
    FakeTools without;
    // The non-empty cases share this one text, so any difference between their results comes from
    // the file name's extension.
    const std::string junk = "this is no picture at all, only text";
    struct Case {
        std::string name;
        std::string bytes;
        Kind withTool;
        Kind withoutTool;
    };
    // An empty file is unreadable whatever its format and whether or not the tool is there. With
    // the same junk inside, a .webp, .pdf or .mp4 depends on exiftool being found, a .png is
    // reported as a broken picture, and a .txt is not supported at all.
    const std::vector<Case> cases{
        {"empty.jpg", "", Kind::unreadableImage, Kind::unreadableImage},
        {"empty.pdf", "", Kind::unreadableImage, Kind::unreadableImage},
        {"broken.webp", junk, Kind::exifTool, Kind::needsExifTool},
        {"broken.png", junk, Kind::unreadableImage, Kind::unreadableImage},
        {"paper.pdf", junk, Kind::exifTool, Kind::needsExifTool},
        {"clip.mp4", junk, Kind::exifTool, Kind::needsExifTool},
        {"notes.txt", junk, Kind::unsupported, Kind::unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = files.write(c.name, c.bytes);
        EXPECT_EQ(MetadataFallback::for_(file, with.engine).kind, c.withTool);
        const MetadataFallback missing = MetadataFallback::for_(file, without.engine);
        EXPECT_EQ(missing.kind, c.withoutTool);
        if (missing.kind == Kind::needsExifTool) {
            // The search is case-sensitive, so these are two separate demands: the tool's display
            // name and the lower-case package or command name from the install hint.
            EXPECT_NE(missing.message.find("ExifTool"), std::string::npos) << missing.message;
            EXPECT_NE(missing.message.find("exiftool"), std::string::npos) << "no install hint: " << missing.message;
        }
    }
    // A missing file counts as unreadable even where an existing .mp4 would go to exiftool, so
    // existence is settled before the format.
    EXPECT_EQ(MetadataFallback::for_(files / "absent.mp4", with.engine).kind, Kind::unreadableImage);
}

TEST(MetadataFallback, CleanPlacesTheNextFreeNameAndLeavesNoWorkFolder) {
    RuntimeFolder runtime;
    FakeTools tools;
    // The simplest working engine: it copies the input to the output path, so the result can be
    // compared byte for byte with the source.
    tools.exiftool("cp \"$in\" \"$out\"");
    KestTest::TempFolder files;
    const fs::path source = files.write("photo.mp4", "movie bytes");
    // Takes the first candidate name, so the copy has to move on to "photo (3).mp4" and leave this
    // file's content alone.
    files.write("photo (2).mp4", "taken");

    fs::path got;
    MetadataEditor::Services services;
    services.clean = [&tools](const fs::path& file, bool removeAll) {
        return MetadataFallback::clean(file, removeAll, tools.engine);
    };
    Rig rig(std::move(services));
    rig.editor->clean(source, false, [&got](const fs::path& copy) { got = copy; });
    // The job is only held at this point, so busy must be set by the call itself and cleared when
    // the result is delivered.
    EXPECT_TRUE(rig.editor->busy());
    rig.runJob(0);
    EXPECT_FALSE(rig.editor->busy());
    EXPECT_EQ(rig.editor->error(), std::nullopt);
    EXPECT_EQ(rig.editor->notice(), std::optional<std::string>("photo (3).mp4(으)로 저장했어요."));
    EXPECT_EQ(got, files / "photo (3).mp4");
    EXPECT_EQ(slurp(got), "movie bytes");
    EXPECT_EQ(slurp(files / "photo (2).mp4"), "taken");
    EXPECT_EQ(slurp(source), "movie bytes");
    EXPECT_FALSE(runtime.workLeft());
    const std::string log = slurp(tools.log);
    // The newlines on both sides demand a whole argument. They also mean that the very first
    // argument in the log would not match, since no newline comes before it.
    for (const std::string& argument : ExifToolEngine::removeLocationArguments())
        EXPECT_NE(log.find("\n" + argument + "\n"), std::string::npos) << argument << " missing in\n" << log;
    EXPECT_EQ(log.find("-all="), std::string::npos) << log;
    // The engine wrote into our own folder, which nobody else may enter.
    EXPECT_NE(log.find("folder 700"), std::string::npos) << log;
    // The final path must not appear among the arguments: the tool writes into the private work
    // folder, and the finished copy is placed under its free name afterwards.
    EXPECT_EQ(log.find(files.path().string() + "/photo (3)"), std::string::npos) << "wrote beside the source:\n" << log;

    // Everything: the remove-all arguments and no location ones.
    fs::remove(tools.log);
    // Called directly, without the editor, and with the log emptied so that the location arguments
    // of the first run can't be found in it. Names (2) and (3) are both taken by now, which makes
    // this one (4).
    const fs::path all = MetadataFallback::clean(source, true, tools.engine);
    EXPECT_EQ(all, files / "photo (4).mp4");
    const std::string allLog = slurp(tools.log);
    EXPECT_NE(allLog.find("\n-all=\n"), std::string::npos) << allLog;
    EXPECT_EQ(allLog.find("-gps*="), std::string::npos) << allLog;
    EXPECT_FALSE(runtime.workLeft());
}

TEST(MetadataFallback, CleanFailuresLeaveNothingAndSayWhy) {
    RuntimeFolder runtime;
    KestTest::TempFolder files;
    const fs::path source = files.write("clip.mp4", "movie bytes");
    struct Case {
        std::string name;
        std::string body;
        std::string message;
    };
    // An exit status of 0 isn't enough: without an output file the clean still fails, with a fixed
    // text. For the second case the empty message means that just the presence of some error text
    // is checked.
    const std::vector<Case> cases{
        {"exits 0 and writes nothing", "exit 0", MetadataFallback::notCleanedText},
        {"fails", "echo broken >&2; exit 3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a script and a log of its own, while the source folder is shared, so a
        // file left by one case would show up in the listing of the next.
        FakeTools tools;
        tools.exiftool(c.body);
        MetadataEditor::Services services;
        services.clean = [&tools](const fs::path& file, bool removeAll) {
            return MetadataFallback::clean(file, removeAll, tools.engine);
        };
        Rig rig(std::move(services));
        bool called = false;
        rig.editor->clean(source, true, [&called](const fs::path&) { called = true; });
        rig.runJob(0);
        EXPECT_FALSE(called);
        EXPECT_FALSE(rig.editor->busy());
        // Asserted, not expected, because the next lines look inside the optional.
        ASSERT_TRUE(rig.editor->error().has_value());
        EXPECT_FALSE(rig.editor->error()->empty());
        if (!c.message.empty()) {
            EXPECT_EQ(*rig.editor->error(), c.message);
        }
        EXPECT_EQ(rig.editor->notice(), std::nullopt);
        EXPECT_FALSE(runtime.workLeft());
        // Listing the whole folder catches a half-written copy under whatever name it might have.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(files.path())) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"clip.mp4"});
    }
    // Without exiftool at all: the install hint, nothing written.
    FakeTools none;
    // Goes past the editor to see the exception itself; in the cases above the same kind of
    // failure arrives as the editor's error text.
    EXPECT_THROW(MetadataFallback::clean(source, true, none.engine), UserError);
    EXPECT_FALSE(runtime.workLeft());
}

// Real programs: a WebP made by vips and tagged by exiftool, cleaned by the installed exiftool.
TEST(MetadataFallback, RealCleanRemovesTheLocationOrEverythingFromACopy) {
    if (!KestTest::findProgram("vips") || !KestTest::findProgram("exiftool"))
        GTEST_SKIP() << "needs the programs vips and exiftool";
    RuntimeFolder runtime;
    KestTest::TempFolder files;
    const fs::path source = files / "photo.webp";
    // Makes a black 32 by 24 picture in vips' own format first, then converts it; the file suffix
    // picks the WebP encoder.
    ASSERT_EQ(runShell("vips black " + quoted(files / "b.v") + " 32 24 --bands 3 && vips copy " + quoted(files / "b.v") +
                       " " + quoted(source))
                  .status,
              0);
    // The title has nothing to do with place, while the city and the coordinates do. The location
    // clean has to keep the first and drop the others.
    ASSERT_EQ(runShell("exiftool -q -m -overwrite_original -XMP-dc:Title=Harbour -XMP-photoshop:City=Busan "
                       "-GPSLatitude=35.1 -GPSLatitudeRef=N -GPSLongitude=129.0 -GPSLongitudeRef=E " +
                       quoted(source))
                  .status,
              0);
    const std::string before = slurp(source);
    // With three -s options exiftool prints bare values without tag names, so the searches below
    // can match tag content alone.
    auto tags = [](const fs::path& file) {
        return runShell("exiftool -s -s -s -XMP:Title -GPSLatitude -City " + quoted(file)).out;
    };
    ASSERT_NE(tags(source).find("Harbour"), std::string::npos);

    // No engine is passed, so this goes through the default one and the installed exiftool.
    const fs::path located = MetadataFallback::clean(source, false);
    EXPECT_EQ(located, files / "photo (2).webp");
    const std::string kept = tags(located);
    EXPECT_NE(kept.find("Harbour"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("35"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("Busan"), std::string::npos) << kept;

    // Cleans the same source again, which must still carry its tags; the byte comparison
    // afterwards covers both runs.
    const fs::path bare = MetadataFallback::clean(source, true);
    EXPECT_EQ(bare, files / "photo (3).webp");
    EXPECT_EQ(tags(bare).find("Harbour"), std::string::npos) << tags(bare);
    EXPECT_EQ(slurp(source), before);
    EXPECT_FALSE(runtime.workLeft());
}

// exiftool writes a PDF's changes as an incremental update; the clean must not leave the old ones behind it.
TEST(MetadataFallback, ACleanedPdfKeepsNoEarlierRevision) {
    if (!KestTest::findProgram("qpdf") || !KestTest::findProgram("exiftool"))
        GTEST_SKIP() << "needs the programs qpdf and exiftool";
    RuntimeFolder runtime;
    KestTest::TempFolder files;
    // The information dictionary is in the file's first revision, as a PDF maker writes it.
    const fs::path rough = files.write("rough.pdf", "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                                    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                                    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\n"
                                                    "4 0 obj<</Title(Secret)/Author(Kim)>>endobj\n"
                                                    "trailer<</Size 5/Root 1 0 R/Info 4 0 R>>\n%%EOF\n");
    const fs::path source = files / "paper.pdf";
    // The rough file has no cross-reference table, so qpdf repairs it and exits non-zero for its
    // warnings. The semicolon makes the status that of "test -s", which asks just for a non-empty
    // result.
    ASSERT_EQ(runShell("qpdf " + quoted(rough) + " " + quoted(source) + " 2>/dev/null; test -s " + quoted(source)).status,
              0);
    // The title has to be readable at the start, or its absence at the end would prove nothing.
    ASSERT_NE(runShell("exiftool -s -s -s -Title " + quoted(source)).out.find("Secret"), std::string::npos);
    const std::string before = slurp(source);

    const fs::path cleaned = MetadataFallback::clean(source, true);
    EXPECT_EQ(cleaned, files / "paper (2).pdf");
    EXPECT_EQ(slurp(source), before);
    // What exiftool itself would recover by undoing its updates.
    const fs::path probe = files / "probe.pdf";
    // The undo below changes its file in place, so it works on a second copy and leaves the
    // cleaned one for the remaining checks.
    fs::copy_file(cleaned, probe);
    // The exit status is left unchecked because a file with no update to undo may make exiftool
    // complain; what counts is which tags can be read from the probe afterwards.
    runShell("exiftool -q -m -overwrite_original -PDF-update:all= " + quoted(probe));
    const std::string recovered = runShell("exiftool -s -s -s -Title -Author " + quoted(probe)).out;
    EXPECT_EQ(recovered.find("Secret"), std::string::npos) << recovered;
    EXPECT_EQ(recovered.find("Kim"), std::string::npos) << recovered;
    // A plain byte search complements the tag check: an object that nothing refers to any more is
    // invisible to a reader but would still be found here.
    EXPECT_EQ(slurp(cleaned).find("Secret"), std::string::npos) << "the old title is still in the bytes";
    // qpdf returns 0 here only if it has neither errors nor warnings, so the rewritten file must
    // be well formed without repair.
    EXPECT_EQ(runShell("qpdf --check " + quoted(cleaned) + " >/dev/null 2>&1").status, 0);
    EXPECT_FALSE(runtime.workLeft());
}

// The standard load on real files: a tagged JPEG is read, writable and has a thumbnail; a video is no photo.
TEST(MetadataEditor, TheStandardLoadReadsPhotosAndOffersTheCleanForOthers) {
    if (!KestTest::findProgram("vips") || !KestTest::findProgram("exiftool"))
        GTEST_SKIP() << "needs the programs vips and exiftool";
    KestTest::TempFolder files;
    const fs::path photo = files / "p.jpg";
    ASSERT_EQ(runShell("vips black " + quoted(files / "b.v") + " 800 400 --bands 3 && vips copy " + quoted(files / "b.v") +
                       " " + quoted(photo) + " && exiftool -q -m -overwrite_original -Artist=Kim " + quoted(photo))
                  .status,
              0);
    // The space after the last escape ends it; a hex digit in that place would be read as part of
    // the escape.
    const fs::path video = files.write("clip.mkv", "\x1a\x45\xdf\xa3 not much of a video");

    auto queue = std::make_shared<ManualMainQueue>();
    // Empty services leave the standard ones in place, so the read runs in the background and the
    // test has to wait for its result where the rig would run it by hand.
    auto editor = MetadataEditor::make({}, queue);
    editor->load(photo);
    // Waits for the worker's result to be queued, then applies it on this thread. Without the
    // assertion a timeout would go on to check an editor that has loaded nothing.
    ASSERT_TRUE(queue->waitForPending(1, 20s));
    queue->runPending();
    EXPECT_TRUE(editor->readable());
    EXPECT_TRUE(editor->writable());
    EXPECT_EQ(editor->fallback().kind, Kind::none);
    const auto& fields = editor->doc().fields;
    EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [](const MetadataField& f) { return f.id() == "TIFF.Artist"; }));
    ASSERT_TRUE(editor->thumbnail());
    // The picture is twice as wide as high, so the limit has to apply to the longer side, with the
    // shorter one scaled to match.
    EXPECT_EQ(std::max(editor->thumbnail()->width, editor->thumbnail()->height), MetadataEditor::thumbnailPixels);

    editor->load(video);
    EXPECT_FALSE(editor->thumbnail()); // cleared as the load starts
    ASSERT_TRUE(queue->waitForPending(1, 20s));
    queue->runPending();
    EXPECT_FALSE(editor->readable());
    EXPECT_TRUE(editor->doc().fields.empty());
    // This kind depends on exiftool being found; without it the result would be the needs-ExifTool
    // one, which is why the test is skipped on such a machine.
    EXPECT_EQ(editor->fallback().kind, Kind::exifTool);
}
