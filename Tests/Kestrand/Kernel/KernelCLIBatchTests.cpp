// test-label: road
// Folder batches and their messages: the built program on real files, with
// LANGUAGE=en and an isolated home.
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace KestCore;

namespace {

namespace fs = std::filesystem;
using ProgramRun = KestTest::ProgramResult;

// Splits without the newlines. A final newline adds no empty entry, and empty text gives an empty
// list.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) out.push_back(line);
    return out;
}

// Gives each test its own home with a work folder inside it, where the pictures are made and the
// program is run.
class Batch : public ::testing::Test {
protected:
    KestTest::IsolatedHome home;
    fs::path dir = home.path() / "work";

    void SetUp() override {
        KEST_REQUIRE_PROGRAM("convert");
        fs::create_directories(dir);
    }

    void image(const std::string& name) {
        fs::path path = dir / name;
        // Lets a test name a nested path such as album/sub/c.png without creating the folders
        // first.
        fs::create_directories(path.parent_path());
        auto made = KestTest::runShell("convert -size 16x12 xc:teal '" + path.string() + "' 2>&1");
        // A failed ASSERT returns from this helper only; the calling test goes on with its failure
        // recorded.
        ASSERT_EQ(made.status, 0) << made.out;
    }

    // `before` goes in front of the program (a wrapper such as setpriv).
    ProgramRun kestrand(const std::vector<std::string>& arguments,
                        std::vector<std::pair<std::string, std::string>> environment = {},
                        std::vector<std::string> before = {}) {
        return KestTest::runProgram(arguments, dir, std::move(environment), before);
    }
};

} // namespace

TEST_F(Batch, FolderFilesThePresetCannotTakeAreLeftOutByName) {
    image("album/a.png");
    image("album/b.png");
    image("album/sub/c.png");
    // Text now reaches JPG through a PDF; nothing turns an archive into a picture.
    std::ofstream(dir / "album/notes.zip") << "notes\n";
    // Despite its name, this is the full path of the archive. The JSON event shows that path,
    // while the plain message shows just notes.zip.
    const std::string readme = (dir / "album/notes.zip").string();
    const std::string leftOut = "Left out: this file can't be converted with JPG";

    ProgramRun text = kestrand({"convert", "album", "-r", "--to", "jpg", "-o", "out"});
    EXPECT_EQ(text.exit, 0) << text.err;
    EXPECT_EQ(text.err, "notes.zip: " + leftOut + "\n");
    // The order is checked as well: the files of the folder itself come before those of its sub
    // folder.
    EXPECT_EQ(lines(text.out), (std::vector<std::string>{(dir / "out/a.jpg").string(), (dir / "out/b.jpg").string(),
                                                         (dir / "out/sub/c.jpg").string()}));

    ProgramRun json = kestrand({"convert", "album", "-r", "--to", "jpg", "-o", "again", "--json"});
    EXPECT_EQ(json.exit, 0) << json.err;
    auto events = lines(json.err);
    // front() and back() are undefined on an empty list, so the test has to stop here if nothing
    // was printed.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), R"({"event":"skip","file":")" + readme + R"(","reason":")" + leftOut + R"("})");
    // The total of 4 is the three pictures plus the archive. Being left out counts towards the
    // total but not as a failure, which is why the exit status is 0.
    EXPECT_EQ(events.back(), R"({"event":"summary","failed":0,"total":4})");

    // Named on its own, the file still refuses the whole call.
    ProgramRun named = kestrand({"convert", "album/notes.zip", "album/a.png", "--to", "jpg", "-o", "named", "--json"});
    // The refusal comes before any work: there is a single error event, no summary, and no output
    // folder even though a.png could have been converted.
    EXPECT_EQ(named.exit, 1);
    EXPECT_EQ(lines(named.err).size(), 1u) << named.err;
    EXPECT_EQ(named.err.rfind(R"({"event":"error","message":)", 0), 0u) << named.err;
    EXPECT_FALSE(fs::exists(dir / "named"));
}

TEST_F(Batch, AnUnreadableSubFolderIsNamedAndTheRestConverts) {
    image("album/a.png");
    image("album/locked/hidden-from-us.png");
    image("album/open/b.png");
    // Root reads every folder; without these capabilities it is held to the mode bits.
    std::vector<std::string> wrapper;
    if (::geteuid() == 0) {
        KEST_REQUIRE_PROGRAM("setpriv");
        // Both sets are cut because a root process that starts a program regains its capabilities
        // from the inheritable and the bounding set together.
        wrapper = {KestTest::findProgram("setpriv")->string(), "--inh-caps=-all",
                   "--bounding-set=-dac_override,-dac_read_search"};
    }
    const fs::path locked = dir / "album/locked";
    // This must follow the image() calls, which write into the folder. Use EXPECT from here until
    // the mode is restored at the end: a failing ASSERT would return early and leave the folder
    // locked.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    struct Case {
        bool json;
        std::string expectedErrorLine;
    };
    const std::string message = "Couldn't read this folder; its files were left out (Permission denied)";
    const std::vector<Case> cases = {
        {false, "locked: " + message},
        {true, R"({"event":"error","file":")" + locked.string() + R"(","message":")" + message + R"("})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Removes the results of the previous case, so the files found below come from this run.
        fs::remove_all(dir / "out");
        std::vector<std::string> arguments{"convert", "album", "-r", "--to", "jpg", "-o", "out"};
        if (c.json) arguments.push_back("--json");
        ProgramRun run = kestrand(arguments, {}, wrapper);
        EXPECT_EQ(run.exit, 1);
        auto err = lines(run.err);
        // Counting instead of searching makes sure that the folder is named exactly once, whatever
        // other lines are printed.
        EXPECT_EQ(std::count(err.begin(), err.end(), c.expectedErrorLine), 1) << run.err;
        EXPECT_TRUE(fs::exists(dir / "out/a.jpg"));
        EXPECT_TRUE(fs::exists(dir / "out/open/b.jpg"));
        if (c.json) {
            // The total of 3 is a.png, b.png and the locked folder, which counts as one failed
            // item. The picture inside it cannot be seen and is not counted.
            EXPECT_EQ(err.back(), R"({"event":"summary","failed":1,"total":3})");
        }
    }
    ::chmod(locked.c_str(), 0755);
}

TEST_F(Batch, LibraryWarningsNeverBreakTheJSONStream) {
    image("a.png");
    // A real warning of the image library: a JPEG whose scan data stops early
    // but whose end marker is kept decodes with "premature end of data segment".
    const fs::path photo = dir / "noisy.jpg";
    // A varied picture at high quality leaves plenty of scan data, so half of the file still holds
    // the headers and part of the image.
    auto made = KestTest::runShell("convert -size 128x128 plasma: -quality 90 '" + photo.string() + "' 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string bytes = KestTest::readText(photo);
    std::ofstream(photo, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2) << "\xFF\xD9";
    struct Case {
        std::vector<std::string> arguments;
        int exit;
    };
    // The damaged photo still converts and gives 0, a missing input gives 1, and an output path
    // that is a file or a quality of 0 gives 2. Warnings and all these errors share one stream, so
    // each has to arrive as an event.
    const std::vector<Case> cases = {
        {{"convert", "a.png", "noisy.jpg", "--to", "webp", "-o", "out", "--json"}, 0},
        {{"convert", "noisy.jpg", "nope.png", "--to", "webp", "-o", "out2", "--json"}, 1},
        {{"convert", "a.png", "--to", "webp", "-o", "a.png", "--json"}, 2},
        {{"convert", "a.png", "--json", "--quality", "0", "--to", "webp"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        ProgramRun run = kestrand(c.arguments);
        EXPECT_EQ(run.exit, c.exit) << run.err;
        ASSERT_FALSE(run.err.empty());
        for (const auto& line : lines(run.err)) {
            Json parsed;
            EXPECT_NO_THROW(parsed = JsonText::parse(line)) << line;
            // If parsing threw, `parsed` is still null and this check fails as well; contains() is
            // then not evaluated.
            EXPECT_TRUE(parsed.is_object() && parsed.contains("event")) << line;
        }
    }
    // Without --json each distinct warning is said once.
    ProgramRun text = kestrand({"convert", "noisy.jpg", "--to", "png", "-o", "out3"});
    EXPECT_EQ(text.exit, 0) << text.err;
    const std::string warning = "Kestrand: VIPS: VipsJpeg: Corrupt JPEG data: premature end of data segment\n";
    EXPECT_NE(text.err.find(warning), std::string::npos) << text.err;
    // First and last position agree only when the warning occurs once. Two failed searches would
    // agree too, which is why its presence is checked first.
    EXPECT_EQ(text.err.find(warning), text.err.rfind(warning)) << text.err;
}

TEST_F(Batch, AClosedStandardOutputIsNoSuccess) {
    image("a.png");
    // Closed, not merely unread: the first file the program opens must not take its place.
    auto run =
        KestTest::runShell("cd '" + dir.string() +
                           "' && LANGUAGE=en '" KEST_PROGRAM "' convert a.png --to webp -o out >&- 2>err.txt; echo $?");
    // The closed stream belongs to the program alone. The shell's own output stays open, so what
    // arrives here is the exit status printed by `echo $?`.
    EXPECT_EQ(run.out, "1\n");
    EXPECT_EQ(KestTest::readText(dir / "err.txt"), "Couldn't write the results to standard output.\n");
    // The conversion itself did succeed and its file is readable; the failure is only about
    // reporting the result.
    auto header = KestTest::runShell("vipsheader -f format '" + (dir / "out/a.webp").string() + "' 2>&1");
    EXPECT_EQ(header.status, 0) << header.out;
}
