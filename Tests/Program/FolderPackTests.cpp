// test-label: speed2
// Folders packed from the command line, the words after "--", and the
// --output folder: the built program on folders made here, each archive read
// back by bsdtar or python's zipfile.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using KestTest::ProgramResult;

// Packs folders through the built program and checks exit status, output streams and the files
// left behind. The fixture supplies a separate home, a work folder that relative names resolve
// against, and a second folder for links to lead out to. A typical test writes its inputs, runs
// the program, then has an outside tool list or extract the result, so the packer is not judged by
// its own reader. Listings are compared as sets, because archives may store the same tree in
// different orders. A listing that fails shows the tool's own message, since its error output is
// merged in.
std::set<std::string> entries(const fs::path& archive) {
    auto listing = KestTest::runShell("bsdtar -tf " + KestTest::quoted(archive) + " 2>&1");
    EXPECT_EQ(listing.status, 0) << listing.out;
    const auto lines = KestTest::lines(listing.out);
    return {lines.begin(), lines.end()};
}

// GoogleTest builds a new fixture object for each test, so folders, links and cache entries made
// by one test are not seen by the next.
class FolderPack : public ::testing::Test {
protected:
    KestTest::IsolatedHome home;
    // Built from home, which must therefore stay declared above it: members are initialized in
    // declaration order.
    fs::path dir = home.path() / "work";
    // Holds the targets of the links made by album(). It is separate from dir, so nothing in here
    // belongs in an archive.
    KestTest::TempFolder outside;

    // The work folder has to exist before the first run, because kestrand() hands it over as the
    // place to run in.
    void SetUp() override {
        KEST_REQUIRE_PROGRAM("bsdtar");
        fs::create_directories(dir);
    }

    // Parent folders come first because a stream does not create them. The stream is a temporary,
    // so the file is flushed and closed when the statement ends, before a program can read it.
    // Binary mode keeps the bytes as given.
    void write(const std::string& name, const std::string& bytes) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    // A tree with what goes wrong most: depth, an empty folder, spaces,
    // Korean, a leading dash, a hidden file, and links that lead out.
    void album() {
        write("Album/a/b/c.txt", "deep");
        write("Album/top file.txt", "spaced");
        write("Album/한글 노트.txt", "korean");
        write("Album/-dash.txt", "dash");
        write("Album/.hidden", "hidden");
        fs::create_directories(dir / "Album/empty");
        std::ofstream(outside / "secret.txt") << "must stay out";
        // One link to a file and one to a folder: following the first would copy foreign bytes,
        // following the second would walk a foreign tree. Tests that count omissions expect
        // exactly these two.
        fs::create_symlink(outside / "secret.txt", dir / "Album/link.txt");
        fs::create_directory_symlink(outside.path(), dir / "Album/linked folder");
    }

    // Names in the arguments are relative to dir. The words in before go in front of the program's
    // own command line, which lets a test start it through a wrapper such as setpriv.
    ProgramResult kestrand(const std::vector<std::string>& arguments,
                           std::vector<std::pair<std::string, std::string>> environment = {},
                           const std::vector<std::string>& before = {}) {
        return KestTest::runProgram(arguments, dir, std::move(environment), before);
    }

    // Looks for leftover per-run folders, whose names begin with "cli-". Other cache entries are
    // tolerated, and a cache folder that was never made counts as clean.
    bool cacheIsClean() const {
        const fs::path root = home.path() / ".cache/Kestrand";
        if (!fs::exists(root)) return true;
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.path().filename().string().rfind("cli-", 0) == 0) return false;
        return true;
    }
};

} // namespace

TEST_F(FolderPack, EveryArchiveTargetKeepsTheWholeTreeUnderTheFoldersName) {
    album();
    // Folders carry a trailing slash in the listing, so the empty folder is checked as an entry of
    // its own. The links are absent here, and since the sets must be equal, an archive that stored
    // one would fail.
    const std::set<std::string> tree{"Album/",       "Album/a/",           "Album/a/b/",          "Album/a/b/c.txt",
                                     "Album/empty/", "Album/top file.txt", "Album/한글 노트.txt", "Album/-dash.txt",
                                     "Album/.hidden"};
    struct Case {
        std::string to;
        std::string made; // the result's name in out/
    };
    // The target word and the file ending can differ: "tar.gz" gives Album.tgz, the same name as
    // "tgz".
    const std::vector<Case> cases = {
        {"zip", "Album.zip"}, {"7z", "Album.7z"},     {"tar", "Album.tar"}, {"tar.gz", "Album.tgz"},
        {"tgz", "Album.tgz"}, {"tbz2", "Album.tbz2"}, {"txz", "Album.txz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        // Two cases produce Album.tgz, so the second needs an empty folder to get that name and to
        // pass the check for a single file.
        fs::remove_all(dir / "out");
        ProgramResult run = kestrand({"convert", "-r", "--to", c.to, "-o", "out", "Album"});
        ASSERT_EQ(run.exit, 0) << run.err;
        // Standard output holds just the path of the result and a newline, so a script can use it
        // directly. Notes about links go to the error output.
        EXPECT_EQ(run.out, (dir / "out" / c.made).string() + "\n");
        EXPECT_EQ(KestTest::fileNames(dir / "out"), std::vector<std::string>{c.made});
        EXPECT_EQ(entries(dir / "out" / c.made), tree);
        // A correct listing proves only names, so one deep file is also extracted to standard
        // output and its bytes compared.
        auto deep = KestTest::runShell("bsdtar -xOf " + KestTest::quoted(dir / "out" / c.made) + " Album/a/b/c.txt");
        EXPECT_EQ(deep.out, "deep");
        // The links are left out by name, never followed, never silently.
        EXPECT_NE(run.err.find("Album/link.txt"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Album/linked folder"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(cacheIsClean());
}

// Unlike --to in the test above, this preset joins its inputs: two folders give one archive, named
// after the first. Each folder keeps its own top entry, so equal names inside them cannot collide.
TEST_F(FolderPack, TheArchivePresetPacksEachFolderWholeIntoOneArchive) {
    album();
    write("Notes/n.txt", "n");
    ProgramResult run = kestrand({"convert", "-r", "--preset", "arc-zip-all", "-o", "out", "Album", "Notes"});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(KestTest::fileNames(dir / "out"), std::vector<std::string>{"Album.zip"});
    const auto listed = entries(dir / "out/Album.zip");
    for (const char* entry : {"Album/a/b/c.txt", "Album/empty/", "Album/.hidden", "Notes/", "Notes/n.txt"})
        EXPECT_TRUE(listed.count(entry)) << entry;
    EXPECT_FALSE(listed.count("Album/link.txt"));
    // Once, by the file the archive is named after, in the order the folder lists them.
    const auto lines = KestTest::lines(run.err);
    // The two links share a single line that starts with the folder's name and the count 2. Notes
    // has no links and must add no line.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("Album: Links or special files left out: 2 — ", 0), 0u) << run.err;
    EXPECT_NE(lines[0].find("Album/link.txt"), std::string::npos);
    EXPECT_NE(lines[0].find("Album/linked folder"), std::string::npos);
}

TEST_F(FolderPack, ManySmallFilesAllArrive) {
    KEST_REQUIRE_PROGRAM("python3");
    constexpr int files = 9000;
    // Spreads the files over 30 folders of 300 each, with sizes from 0 to 199 bytes. For i = 231
    // this writes Many/d21/f231.txt with 31 bytes; each multiple of 200 gives an empty file.
    for (int i = 0; i < files; ++i)
        write("Many/d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt", std::string(i % 200, 'x'));
    ProgramResult run = kestrand({"convert", "--recursive", "--to", "zip", "-o", "out", "Many"});
    ASSERT_EQ(run.exit, 0) << run.err;
    // Every file, every folder and the top folder; the archive reads back whole.
    auto check = KestTest::runShell("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                    "assert z.testzip() is None; print(len(z.namelist()))' " +
                                    KestTest::quoted(dir / "out/Many.zip") + " 2>&1");
    // testzip() returns None when the stored checksums match. Otherwise the assert ends python
    // with a nonzero status, and its traceback lands in check.out.
    EXPECT_EQ(check.status, 0) << check.out;
    // 9000 files, 30 subfolders and Many/ itself make 9031 entries, so folders must have entries
    // of their own.
    EXPECT_EQ(check.out, std::to_string(files + 30 + 1) + "\n");
}

TEST_F(FolderPack, FolderNamesKeepEveryDotAndDash) {
    write("v1.2/a.txt", "a");
    write("-lead/a.txt", "a");
    write("box.zip/a.txt", "a");
    // The separator is needed for "-lead", which would otherwise be read as an option.
    ProgramResult run = kestrand({"convert", "-r", "--to", "zip", "-o", "out", "--", "v1.2", "-lead", "box.zip"});
    ASSERT_EQ(run.exit, 0) << run.err;
    // The ending is added to the full folder name, not swapped for what follows the last dot: v1.2
    // becomes v1.2.zip, and box.zip becomes box.zip.zip.
    EXPECT_EQ(KestTest::fileNames(dir / "out"), (std::vector<std::string>{"-lead.zip", "box.zip.zip", "v1.2.zip"}));
    EXPECT_EQ(entries(dir / "out/v1.2.zip"), (std::set<std::string>{"v1.2/", "v1.2/a.txt"}));
    EXPECT_EQ(entries(dir / "out/-lead.zip"), (std::set<std::string>{"-lead/", "-lead/a.txt"}));
}

TEST_F(FolderPack, ANameThatIsNoUTF8GoesInWithItsStrayBytesReplaced) {
    // The bytes ff and fe cannot occur in UTF-8. Each is replaced separately, so the expected name
    // has two replacement characters in a row.
    write("Odd/bad\xff\xfename.txt", "kept");
    for (const std::string to : {"zip", "tar", "7z", "txz"}) {
        SCOPED_TRACE(to);
        ProgramResult run = kestrand({"convert", "-r", "--to", to, "-o", "out-" + to, "Odd"});
        ASSERT_EQ(run.exit, 0) << run.err;
        const fs::path archive = dir / ("out-" + to) / ("Odd." + to);
        EXPECT_EQ(entries(archive), (std::set<std::string>{"Odd/", "Odd/bad\uFFFD\uFFFDname.txt"}));
        // With no entry named, bsdtar writes the contents of the whole archive. The folder
        // contributes nothing, so the output is exactly the one file's text.
        auto content = KestTest::runShell("bsdtar -xOf " + KestTest::quoted(archive));
        EXPECT_EQ(content.out, "kept");
    }
}

// The refused outputs cover the folder itself, a new subfolder, an existing one and a way in
// through a link. The last run writes to Album-packed, whose path begins with the same letters as
// Album, so comparing paths as plain text instead of by component would wrongly refuse it.
TEST_F(FolderPack, AnOutputInsideThePackedFolderIsRefused) {
    album();
    // Same leads to Album under another name, so Same/new is caught only if links are resolved
    // before the paths are compared.
    fs::create_directory_symlink(dir / "Album", dir / "Same");
    // The message names the packed folder, not the output asked for, so one text fits the four
    // cases.
    const std::string message = "Choose an output folder outside the folder being packed: " + (dir / "Album").string();
    for (const std::string output : {"Album", "Album/out", "Album/a/b", "Same/new"}) {
        SCOPED_TRACE(output);
        ProgramResult run = kestrand({"convert", "-r", "--to", "tgz", "-o", output, "Album"});
        EXPECT_EQ(run.exit, 1);
        EXPECT_EQ(run.err, "Album: " + message + "\n");
        EXPECT_EQ(run.out, "");
        // Nothing new in the folder: no archive, and no output folder made for it.
        EXPECT_EQ(KestTest::fileNames(dir / "Album"),
                  (std::vector<std::string>{"-dash.txt", ".hidden", "a", "empty", "link.txt", "linked folder",
                                            "top file.txt", "한글 노트.txt"}));
    }
    // Beside it is fine.
    EXPECT_EQ(kestrand({"convert", "-r", "--to", "tgz", "-o", "Album-packed", "Album"}).exit, 0);
    EXPECT_TRUE(cacheIsClean());
}

TEST_F(FolderPack, WordsAfterTheSeparatorAreFiles) {
    KEST_REQUIRE_PROGRAM("convert");
    // The full path begins with a slash, so the image tool does not take "-x.png" for an option.
    auto made = KestTest::runShell("convert -size 8x8 xc:red " + KestTest::quoted(dir / "-x.png") + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    write("--json", "not an option");
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        std::vector<std::string> made;
        std::string err; // how a line of the error output begins, or nothing
    };
    // In the third case one input fails and the other still succeeds, so exit status 1 comes
    // together with a finished -x.jpg. Status 2 in the fourth means the command line was refused
    // before any work, so no result is expected.
    const std::vector<Case> cases = {
        {{"convert", "--to", "jpg", "-o", "o1", "--", "-x.png"}, 0, {"-x.jpg"}, ""},
        {{"convert", "-o", "o2", "--to=jpg", "--", "-x.png"}, 0, {"-x.jpg"}, ""},
        // After "--" an option's name is a file's: this one is no picture.
        {{"convert", "--to", "jpg", "-o", "o3", "--", "-x.png", "--json"}, 1, {"-x.jpg"}, "--json: "},
        // A target given after "--" is no target.
        {{"convert", "-o", "o4", "--", "-x.png", "--to", "jpg"},
         2,
         {},
         "Kestrand: Specify an output format with --to or a preset with --preset."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        ProgramResult run = kestrand(c.arguments);
        EXPECT_EQ(run.exit, c.exit) << run.err;
        // Picks the word after "-o": index 2 when "-o" directly follows "convert", as with o2, and
        // index 4 when "--to jpg" stands between them, as with o1.
        const fs::path out = dir / c.arguments[c.arguments[1] == "-o" ? 2 : 4];
        // A refused run may leave no output folder at all; that is read as an empty list, which
        // matches the case's empty made.
        EXPECT_EQ(fs::exists(out) ? KestTest::fileNames(out) : std::vector<std::string>{}, c.made);
        if (!c.err.empty()) {
            const auto lines = KestTest::lines(run.err);
            // Only the beginning of some line has to match, so the wording after "--json: " and
            // further lines are left open.
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.rfind(c.err, 0) == 0;
            })) << run.err;
        }
    }
}

TEST_F(FolderPack, TheOutputFolderIsMadeOrRefusedPlainly) {
    KEST_REQUIRE_PROGRAM("convert");
    auto made = KestTest::runShell("convert -size 8x8 xc:red " + KestTest::quoted(dir / "a.png") + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    write("broken.png", "not a picture");
    write("plain", "a file");
    struct Case {
        std::string input, output, language;
        int exit;
        std::string err;    // the whole error output
        std::string result; // the result made, if any
        std::string gone;   // what must not exist afterwards
    };
    const std::string plain = (dir / "plain").string();
    // For "plain/sub" the message names plain, the existing file that blocks the path, not the
    // folder asked for. The same case repeats in Korean and Japanese to show that the message
    // follows LANGUAGE.
    const std::vector<Case> cases = {
        {"a.png", "new/deep/er", "en", 0, "", "new/deep/er/a.jpg", ""},
        {"a.png", "plain", "en", 2, "Not a folder: " + plain + "\n", "", ""},
        {"a.png", "plain/sub", "en", 2, "Not a folder: " + plain + "\n", "", "plain/sub"},
        {"a.png", "plain/sub", "ko", 2, "폴더가 아니에요: " + plain + "\n", "", ""},
        {"a.png", "plain/sub", "ja", 2, "フォルダではありません: " + plain + "\n", "", ""},
        // A run that makes nothing takes back the folders it made.
        {"broken.png", "made/for/nothing", "en", 1, "", "", "made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output + " " + c.language);
        ProgramResult run = kestrand({"convert", "--to", "jpg", "-o", c.output, c.input}, {{"LANGUAGE", c.language}});
        EXPECT_EQ(run.exit, c.exit) << run.err;
        // Status 1 is a failed conversion, whose wording is not fixed here. For success and
        // refusal the error output must match completely, so a success has to be silent.
        if (c.exit != 1) {
            EXPECT_EQ(run.err, c.err);
        }
        if (!c.result.empty()) {
            EXPECT_TRUE(fs::is_regular_file(dir / c.result));
        }
        // For the broken picture this checks "made", the topmost new folder, so the whole chain
        // made/for/nothing must be gone and not just its last part.
        if (!c.gone.empty()) {
            EXPECT_FALSE(fs::exists(dir / c.gone));
        }
    }

    // The JSON form names the folder asked for.
    ProgramResult json = kestrand({"convert", "--to", "jpg", "-o", "plain/sub", "a.png", "--json"});
    EXPECT_EQ(json.exit, 2);
    // The two paths differ on purpose: the file field holds plain/sub as asked, while the message
    // names plain, the part that is not a folder.
    EXPECT_EQ(json.err,
              R"({"event":"error","file":")" + plain + R"(/sub","message":"Not a folder: )" + plain + "\"}\n");
    EXPECT_TRUE(cacheIsClean());
}

TEST_F(FolderPack, AFolderWithoutWritePermissionIsNamed) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("setpriv");
    auto made = KestTest::runShell("convert -size 8x8 xc:red " + KestTest::quoted(dir / "a.png") + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    fs::create_directories(dir / "shut");
    // Mode 0555 allows listing and entering but no new entries. The mode is put back at the end of
    // the test.
    ASSERT_EQ(::chmod((dir / "shut").c_str(), 0555), 0);
    // Root writes anywhere; without these capabilities it is held to the mode bits.
    std::vector<std::string> wrapper;
    // For an ordinary user the wrapper stays empty and the program starts directly.
    if (::geteuid() == 0)
        wrapper = {KestTest::findProgram("setpriv")->string(), "--inh-caps=-all",
                   "--bounding-set=-dac_override,-dac_read_search"};
    // Both outputs give this one message: for shut/inner/deeper the folder named is the existing
    // parent that refuses the new subfolder.
    const std::string message = "No permission to save in this folder: " + (dir / "shut").string() + "\n";
    for (const std::string output : {"shut", "shut/inner/deeper"}) {
        SCOPED_TRACE(output);
        ProgramResult run = kestrand({"convert", "--to", "jpg", "-o", output, "a.png"}, {}, wrapper);
        EXPECT_EQ(run.exit, 2);
        EXPECT_EQ(run.err, message);
    }
    EXPECT_EQ(KestTest::fileNames(dir / "shut"), std::vector<std::string>{});
    ::chmod((dir / "shut").c_str(), 0755);
}

TEST_F(FolderPack, AnInterruptMidWayLeavesNoArchiveAndNoFolder) {
    // Random bytes keep xz busy for seconds: long enough to be caught at work.
    auto made = KestTest::runShell("mkdir -p " + KestTest::quoted(dir / "Big") +
                                   " && head -c 48000000 /dev/urandom > " + KestTest::quoted(dir / "Big/noise.bin"));
    ASSERT_EQ(made.status, 0);
    // Both paths are given in full because no working folder is passed to this start.
    KestTest::Child run =
        KestTest::startProgram({"convert", "-r", "--to", "txz", "-o", (dir / "out").string(), (dir / "Big").string()});
    // Once the archive is growing under its temporary name, interrupt.
    const fs::path work = home.path() / ".cache/Kestrand" / ("cli-" + std::to_string(run.pid));
    bool writing = false;
    // Polls until a nonempty temporary file shows up. The work folder may not exist yet or may
    // change during the walk, so the calls report through an error code instead of throwing, and a
    // failed walk is simply tried again.
    while (!writing) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(work, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().rfind(".kestrand-", 0) == 0 && it->is_regular_file(error) &&
                it->file_size(error) > 0)
                writing = true;
        int status;
        // WNOHANG returns at once while the child still runs. If it has already ended, FAIL leaves
        // the test here; otherwise the loop could wait forever for a file that will not come.
        if (!writing && ::waitpid(run.pid, &status, WNOHANG) == run.pid) FAIL() << "the run ended before it was caught";
        if (!writing) ::usleep(2000);
    }
    ::kill(run.pid, SIGINT);
    // Both pipes are read to their end before waiting, so the child cannot hang on a full pipe
    // while it shuts down.
    KestTest::readAll(run.out);
    KestTest::readAll(run.err);
    const int status = KestTest::waitFor(run);
    // The program has to clean up and still die by SIGINT itself. An ordinary exit would hide the
    // interrupt from a calling shell.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_FALSE(fs::exists(dir / "out")) << "the output folder made for the run stayed";
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(KestTest::fileNames(dir / "Big"), std::vector<std::string>{"noise.bin"});
}
