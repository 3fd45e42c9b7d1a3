// test-label: rename
#include "KestCore/Kernel/Output/Rename.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/ToolKit/Rename/RenameEditor.hpp"
#include "KestCore/ToolKit/Rename/RenamePreview.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KestCore;
using Kind = RenameRule::Kind;
using Files = std::map<std::string, std::string>;

namespace {

// Tests the rename preview and the batch rename with its undo and crash recovery, mostly on real
// folders. Data flows from rows(), which works out new names and conflicts, to perform(), which
// moves files through temporary names to their targets and returns undo pairs for revert(). A
// journal exists while files are under way, and recover() uses one left behind to bring them back.
// RenameOnDisk gives each test a fresh folder and a journal outside it, while RenameMover lets a
// test replace the move or interrupt the batch.
const std::string hanNFC = "\xED\x95\x9C";
const std::string hanNFD = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";

// A fresh folder under `base`, removed on destruction.
class Scratch {
public:
    // mkdtemp writes the final name into the buffer, hence the mutable string. On failure path_
    // stays empty, which SetUp turns into a skipped test.
    explicit Scratch(const fs::path& base) {
        std::string pattern = (base / "rename-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        if (!path_.empty()) {
            // One test takes the write permission away, and without it the entries inside could
            // not be removed. The error_code overloads keep the destructor from throwing.
            fs::permissions(path_, fs::perms::owner_all, ignored);
            fs::remove_all(path_, ignored);
        }
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A failed ASSERT leaves only this helper, not the calling test, so a later check must notice the
// missing file.
void put(const fs::path& folder, const Files& files) {
    for (const auto& [name, bytes] : files) {
        // O_EXCL makes a name that already exists an error instead of reusing that file, so two
        // names that the file system treats as one are noticed.
        int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
}

// Every entry of the folder, hidden ones included, with its bytes.
Files onDisk(const fs::path& folder) {
    // The map sorts by name, which makes comparisons independent of the order the directory
    // yields.
    Files out;
    for (const auto& entry : fs::directory_iterator(folder))
        out[entry.path().filename().string()] = KestTest::readText(entry.path());
    return out;
}

// Files counted here have left their old name and not yet reached the new one.
size_t temporaries(const fs::path& folder) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(RenamePreview::temporaryPrefix)) ++count;
    return count;
}

// Builds a row without going through rows(). The path keeps the bytes on disk while the shown name
// is composed, and the conflict stays empty, so perform() has to find a taken name by itself.
RenamePreviewRow row(const fs::path& folder, const std::string& old, const std::string& new_) {
    return {folder / old, Unicode::nfc(old), new_, std::nullopt};
}

RenamePlan planOf(std::string pattern, std::vector<RenameRule> rules = {}) {
    RenamePlan plan;
    plan.pattern = std::move(pattern);
    plan.rules = std::move(rules);
    return plan;
}

RenameRule replace(std::string find, std::string text) {
    RenameRule r = RenameRule::make(Kind::replace);
    r.find = std::move(find);
    r.text = std::move(text);
    r.caseSensitive = true;
    return r;
}

// The epoch for every file, which spares these tests from reading real modification dates.
auto fixedDate = [](const fs::path&) { return std::chrono::system_clock::time_point{}; };

// The real moves, but every move out of a temporary name fails.
RenameMover noWayBack(const fs::path& journal) {
    RenameMover mover;
    mover.journal = journal;
    // Putting a file back under its old name also starts from the temporary one, so both the
    // second step and the rollback fail. The result is an errno value, from which the message text
    // is chosen.
    mover.move = [](const fs::path& from, const fs::path& to) {
        if (from.filename().string().starts_with(RenamePreview::temporaryPrefix)) return EACCES;
        return SafeMove::rename(from, to);
    };
    return mover;
}

} // namespace

// Each case on tmpfs and on the disk file system of the temporary folder.
class RenameOnDisk : public testing::TestWithParam<std::string> {
protected:
    // A skip raised in SetUp also keeps the test body from running, so the bodies can rely on a
    // usable folder.
    void SetUp() override {
        if (!fs::is_directory(GetParam())) GTEST_SKIP() << GetParam() << " is missing";
        folder_ = std::make_unique<Scratch>(GetParam());
        if (folder_->path().empty()) GTEST_SKIP() << "cannot make a folder in " << GetParam();
        mover.journal = journal();
    }
    const fs::path& dir() const { return folder_->path(); }
    // Kept outside dir(), so that listings of the folder show nothing but the files being renamed.
    fs::path journal() const { return home_.path() / "rename-journal.json"; }

    // Tests pass it as it is, or copy it and swap one of its functions.
    RenameMover mover;

private:
    KestTest::TempFolder home_;
    std::unique_ptr<Scratch> folder_;
};

// Test names may not contain slashes, so each folder path is mapped to a plain word.
INSTANTIATE_TEST_SUITE_P(FileSystems, RenameOnDisk, testing::Values(std::string("/dev/shm"), fs::temp_directory_path().string()),
                         [](const auto& info) { return info.param == "/dev/shm" ? "tmpfs" : "tempFolder"; });

// Undo uses perform()'s machinery in reverse, so each case must end where it began, including the
// one in which nothing moved.
TEST_P(RenameOnDisk, RenamesThroughTemporariesAndUndoesTheSameWay) {
    struct Case {
        std::string name;
        Files before;
        std::vector<std::pair<std::string, std::string>> renames;
        Files after;
        std::vector<std::string> failed;
    };
    // Renaming directly would fail on a swap, since a.txt would meet the b.txt still in place;
    // temporaries first clear all the old names. In the 3-cycle, content 1 goes from a to b, 2
    // from b to c and 3 from c to a. In the last case b.txt keeps its name, so that name is never
    // freed and a.txt is refused.
    const Case cases[] = {
        {"swap", {{"a.txt", "A"}, {"b.txt", "B"}}, {{"a.txt", "b.txt"}, {"b.txt", "a.txt"}},
         {{"a.txt", "B"}, {"b.txt", "A"}}, {}},
        {"3-cycle", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {{"a", "b"}, {"b", "c"}, {"c", "a"}},
         {{"a", "3"}, {"b", "1"}, {"c", "2"}}, {}},
        {"chain", {{"a", "1"}, {"b", "2"}}, {{"a", "b"}, {"b", "c"}}, {{"b", "1"}, {"c", "2"}}, {}},
        {"case only", {{"photo.jpg", "p"}}, {{"photo.jpg", "Photo.JPG"}}, {{"Photo.JPG", "p"}}, {}},
        {"decomposed to composed", {{hanNFD + ".txt", "h"}}, {{hanNFD + ".txt", hanNFC + "글.txt"}},
         {{hanNFC + "글.txt", "h"}}, {}},
        {"a staying file is no target",
         {{"a.txt", "A"}, {"b.txt", "B"}},
         {{"a.txt", "b.txt"}, {"b.txt", "b.txt"}},
         {{"a.txt", "A"}, {"b.txt", "B"}},
         {"a.txt: 같은 이름의 파일이 있어요"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so leftovers go first. onDisk() returns a finished list, so
        // nothing is removed while the directory is being read.
        for (const auto& [name, bytes] : onDisk(dir())) fs::remove(dir() / name);
        put(dir(), c.before);
        std::vector<RenamePreviewRow> rows;
        for (const auto& [from, to] : c.renames) rows.push_back(row(dir(), from, to));

        const RenameResult result = RenamePreview::perform(rows, mover);
        EXPECT_EQ(onDisk(dir()), c.after);
        EXPECT_EQ(result.failed, c.failed);
        // A row whose name does not change counts as neither done nor failed. In the failing case
        // that leaves 0 done + 1 failed = 2 rows - 1.
        EXPECT_EQ(result.done.size() + c.failed.size(), rows.size() - (c.failed.empty() ? 0 : 1));
        ASSERT_EQ(result.undo.size(), result.done.size());
        // An undo pair starts at the file's new place, in the same order as done.
        for (size_t i = 0; i < result.undo.size(); ++i) EXPECT_EQ(result.undo[i].from, result.done[i]);
        // A refused row does not keep the journal alive either, as no file is left under a
        // temporary name.
        EXPECT_FALSE(fs::exists(journal()));

        EXPECT_EQ(RenamePreview::revert(result.undo, mover), std::vector<std::string>{});
        EXPECT_EQ(onDisk(dir()), c.before);
        EXPECT_FALSE(fs::exists(journal()));
    }
}

TEST_P(RenameOnDisk, APreviewMarksClashesAndKnowsTheBatchMovesAway) {
    // Needs a file system that tells a.txt from A.TXT and the two spellings of the syllable apart.
    // The byte FF never occurs in UTF-8.
    put(dir(), {{"a.txt", ""}, {"b.txt", ""}, {"A.TXT", ""}, {"outside.txt", ""}, {hanNFC + ".md", ""},
                {hanNFD + ".md", ""}, {"\xFF.bin", ""}});
    const auto f = [&](const std::string& name) { return dir() / name; };
    const std::string duplicate = "다른 파일과 이름이 같아요", taken = "같은 이름의 파일이 이미 있어요";
    const RenamePreview::Exists onDiskTest = SafeMove::exists;
    // Claims that every path is taken. A row without a conflict then shows that its target was
    // recognised as a name given up by the batch or as the file's own.
    const RenamePreview::Exists everything = [](const fs::path&) { return true; };
    using Conflicts = std::vector<std::optional<std::string>>;
    struct Case {
        std::string name;
        std::vector<fs::path> files;
        RenamePlan plan;
        RenamePreview::Exists exists;
        std::vector<std::string> names;
        Conflicts conflicts;
    };
    RenameRule upper = RenameRule::make(Kind::uppercase), lower = RenameRule::make(Kind::lowercase);
    // The swap goes through "#": "a" turns into "#" and then "b", while "b" turns into "a" and is
    // not touched again. Clashes ignore case and Unicode spelling, so "a.txt" and "a.TXT" are
    // duplicates. When two rows want a name that is already on disk, the first is marked as taken
    // and the second as a duplicate.
    const Case cases[] = {
        {"duplicate targets", {f("a.txt"), f("b.txt")}, planOf("same"), onDiskTest, {"same.txt", "same.txt"},
         {duplicate, duplicate}},
        {"outside name", {f("a.txt")}, planOf("outside"), onDiskTest, {"outside.txt"}, {taken}},
        {"taken stays, the next is a duplicate", {f("a.txt"), f("b.txt")}, planOf("outside"), onDiskTest,
         {"outside.txt", "outside.txt"}, {taken, duplicate}},
        {"swap", {f("a.txt"), f("b.txt")}, planOf("{name}", {replace("a", "#"), replace("b", "a"), replace("#", "b")}),
         everything, {"b.txt", "a.txt"}, {std::nullopt, std::nullopt}},
        {"case only", {f("a.txt")}, planOf("{name}", {upper}), everything, {"A.txt"}, {std::nullopt}},
        {"names differing in case", {f("a.txt"), f("A.TXT")}, planOf("{name}", {lower}), onDiskTest,
         {"a.txt", "a.TXT"}, {duplicate, duplicate}},
        {"canonically equivalent names", {f(hanNFC + ".md"), f(hanNFD + ".md")}, planOf("{name}"), onDiskTest,
         {hanNFC + ".md", hanNFC + ".md"}, {duplicate, duplicate}},
        {"not UTF-8", {f("\xFF.bin")}, planOf("x{name}", {upper}), everything, {"\uFFFD.bin"}, {std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = RenamePreview::rows(c.files, c.plan, std::nullopt, fixedDate, c.exists);
        ASSERT_EQ(rows.size(), c.files.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].url, c.files[i]);
            EXPECT_EQ(rows[i].new_, c.names[i]);
            EXPECT_EQ(rows[i].conflict, c.conflicts[i]);
        }
    }
    // Bytes that are not UTF-8 are never rewritten, whatever the row says.
    const Files before = onDisk(dir());
    // The row asks for a real change, yet the file counts as neither done nor failed.
    const RenameResult result = RenamePreview::perform({{f("\xFF.bin"), "\uFFFD.bin", "other.bin", std::nullopt}}, mover);
    EXPECT_TRUE(result.failed.empty() && result.done.empty());
    EXPECT_EQ(onDisk(dir()), before);
}

TEST_P(RenameOnDisk, AFileGoneSinceThePreviewIsReportedWithoutAnUndoPair) {
    put(dir(), {{"x.txt", "x"}, {"y.txt", "y"}});
    const auto rows = RenamePreview::rows({dir() / "x.txt", dir() / "y.txt"}, planOf("{name}-new"), std::nullopt,
                                          fixedDate, SafeMove::exists);
    // The rows are now out of date: x.txt fails on its own, and y.txt must still be renamed.
    fs::remove(dir() / "x.txt");
    const RenameResult result = RenamePreview::perform(rows, mover);
    EXPECT_EQ(result.failed, std::vector<std::string>{"x.txt: 파일을 찾을 수 없어요"});
    EXPECT_EQ(result.done, std::vector<fs::path>{dir() / "y-new.txt"});
    ASSERT_EQ(result.undo.size(), 1u);
    EXPECT_EQ(result.undo[0].to, dir() / "y.txt");
    EXPECT_EQ(onDisk(dir()), (Files{{"y-new.txt", "y"}}));
}

// Covers two changes between rename and undo. If the old name is in use again, the file returns
// under a numbered one, "x (2).ext". If the new name now holds a different file, that file stays
// and its name is reported.
TEST_P(RenameOnDisk, UndoNeverMovesAFileAnotherProgramPutThere) {
    put(dir(), {{"x.ext", "mine"}, {"a.txt", "A"}});
    const RenameResult result =
        RenamePreview::perform({row(dir(), "x.ext", "y.ext"), row(dir(), "a.txt", "b.txt")}, mover);
    ASSERT_EQ(result.undo.size(), 2u);
    put(dir(), {{"x.ext", "new at the old name"}});
    // Made before the renamed file goes, so that it cannot reuse its inode.
    put(dir(), {{"intruder", "swapped in"}});
    // rename replaces b.txt in one step, so the path still exists but leads to another file;
    // checking the name alone would not notice.
    ASSERT_EQ(::rename((dir() / "intruder").c_str(), (dir() / "b.txt").c_str()), 0);

    // x.ext is not listed, because its content did come back, if under another name.
    EXPECT_EQ(RenamePreview::revert(result.undo, mover), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(onDisk(dir()), (Files{{"x.ext", "new at the old name"}, {"x (2).ext", "mine"}, {"b.txt", "swapped in"}}));
}

TEST_P(RenameOnDisk, FailedMovesAreToldAndAFileWithNoWayBackIsNamed) {
    put(dir(), {{"a.txt", "A"}, {"b.txt", "B"}});
    RenameMover readOnly = mover;
    // Every move fails at the first step, so the files keep their names and no undo pair may
    // appear.
    readOnly.move = [](const fs::path&, const fs::path&) { return EROFS; };
    RenameResult result = RenamePreview::perform({row(dir(), "a.txt", "c.txt")}, readOnly);
    EXPECT_EQ(result.failed, std::vector<std::string>{"a.txt: 읽기 전용 위치예요"});
    EXPECT_TRUE(result.undo.empty());
    EXPECT_EQ(onDisk(dir()), (Files{{"a.txt", "A"}, {"b.txt", "B"}}));
    EXPECT_FALSE(fs::exists(journal()));

    // A row whose new name leads out of the folder moves nothing.
    fs::create_directory(dir() / "sub");
    // The subfolder exists, so a plain rename to "sub/a.txt" would succeed. The refusal therefore
    // has to come from checking the new name itself.
    result = RenamePreview::perform({row(dir(), "a.txt", "sub/a.txt"), row(dir(), "b.txt", "..")}, mover);
    EXPECT_EQ(result.failed, (std::vector<std::string>{"a.txt: 바꾸지 못했어요", "b.txt: 바꾸지 못했어요"}));
    // Removing a folder that is not empty would throw, so this also shows that nothing was moved
    // into it.
    fs::remove(dir() / "sub");

    result = RenamePreview::perform({row(dir(), "a.txt", "c.txt")}, noWayBack(journal()));
    ASSERT_EQ(result.failed.size(), 1u);
    // Anchored at both ends to cover the whole message. The one capture group takes the temporary
    // name, the prefix followed by an uppercase UUID, for comparison with the folder.
    const auto hidden = Regex::compile(R"(^a\.txt: 권한이 없어요 \(숨은 이름 (\.kestrand-rename-[0-9A-F]{8}-[0-9A-F]{4}-)"
                                       R"([0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\(으\)로 남았어요\)$)")
                            ->findAll(result.failed[0]);
    ASSERT_TRUE(hidden && hidden->size() == 1u) << result.failed[0];
    const std::string temporary(*hidden->front().groups[1]);
    EXPECT_EQ(onDisk(dir()), (Files{{temporary, "A"}, {"b.txt", "B"}}));
    EXPECT_TRUE(fs::exists(journal()));
    // The journal remembers where the file came from, so it returns to a.txt and not to the
    // planned c.txt.
    EXPECT_EQ(RenamePreview::recover(journal()), 1u);
    EXPECT_EQ(onDisk(dir()), (Files{{"a.txt", "A"}, {"b.txt", "B"}}));
    EXPECT_FALSE(fs::exists(journal()));

    // The undo names the file it could not bring back, and the journal still can.
    result = RenamePreview::perform({row(dir(), "a.txt", "c.txt")}, mover);
    ASSERT_EQ(result.undo.size(), 1u);
    const auto notRestored = RenamePreview::revert(result.undo, noWayBack(journal()));
    ASSERT_EQ(notRestored.size(), 1u);
    EXPECT_TRUE(notRestored[0].starts_with("a.txt (숨은 이름 .kestrand-rename-")) << notRestored[0];
    EXPECT_EQ(temporaries(dir()), 1u);
    // For an interrupted undo the starting name is c.txt, so recovery leads back there and not to
    // a.txt.
    EXPECT_EQ(RenamePreview::recover(journal()), 1u);
    EXPECT_EQ(onDisk(dir()), (Files{{"c.txt", "A"}, {"b.txt", "B"}}));
}

TEST_P(RenameOnDisk, AReadOnlyFolderRefusesEveryFileAndKeepsThem) {
    put(dir(), {{"a.txt", "A"}, {"b.txt", "B"}});
    // Renaming needs write permission on the folder, not on the file. The read and search bits for
    // others let the unprivileged child still reach the entries.
    fs::permissions(dir(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    const std::vector<RenamePreviewRow> rows = {row(dir(), "a.txt", "c.txt"), row(dir(), "b.txt", "a.txt")};
    // The journal stays writable for nobody: only the folder refuses.
    KestTest::TempFolder journalHome;
    // Were the journal refused as well, the messages could stem from that and not from the folder.
    fs::permissions(journalHome.path(), fs::perms::all);
    mover.journal = journalHome / "rename-journal.json";
    // Root writes into any folder: the rename then runs as nobody, in a child.
    int pipe[2];
    // The child works on its own copy of memory after fork, so its messages have to come back
    // through a pipe.
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit: running on would continue the test in a second process,
    // whose destructors delete folders the parent still uses.
    if (child == 0) {
        ::close(pipe[0]);
        // The group goes first, because once the user is no longer root, setgid would be refused.
        // A run that is not root simply keeps its own user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        std::string lines;
        for (const auto& line : RenamePreview::perform(rows, mover).failed) lines += line + "\n";
        ::_exit(::write(pipe[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) ? 0 : 3);
    }
    ::close(pipe[1]);
    std::string lines;
    char buffer[512];
    // Ends when read returns 0, which needs the parent's own write end closed beforehand. Reading
    // before waitpid also means a child with much to write cannot block on a full pipe.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, static_cast<size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 2 means the user could not be changed, 3 that the messages were not written in
    // full.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    fs::permissions(dir(), fs::perms::owner_all);
    EXPECT_EQ(lines, "a.txt: 권한이 없어요\nb.txt: 권한이 없어요\n");
    EXPECT_EQ(onDisk(dir()), (Files{{"a.txt", "A"}, {"b.txt", "B"}}));
}

TEST_P(RenameOnDisk, AKillBetweenThePhasesIsRecoveredFromTheJournal) {
    const Files before = {{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}, {hanNFD, "H"}};
    put(dir(), before);
    // A swap, a plain rename and a decomposed name. Recovery has to restore the last one byte for
    // byte, since the listing is compared with the exact original names.
    const std::vector<RenamePreviewRow> rows = {row(dir(), "a.txt", "b.txt"), row(dir(), "b.txt", "a.txt"),
                                                row(dir(), "c.txt", "d.txt"), row(dir(), hanNFD, hanNFC + "2")};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RenameMover dying = mover;
        // SIGKILL cannot be caught, so no destructor or cleanup runs and the disk stays as a crash
        // would leave it. Were the hook not called, the child would exit normally and the signal
        // check below would fail.
        dying.betweenPhases = [] { ::raise(SIGKILL); };
        RenamePreview::perform(rows, dying);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // All four files under temporary names confirm that the kill came after the first phase and
    // before the second.
    EXPECT_EQ(temporaries(dir()), 4u);
    EXPECT_TRUE(fs::exists(journal()));

    RenameEditor editor;
    EXPECT_EQ(editor.recover(journal()), 4u);
    EXPECT_EQ(onDisk(dir()), before);
    EXPECT_FALSE(fs::exists(journal()));
    // The first call used up the journal, so a second one finds nothing to do.
    EXPECT_EQ(editor.recover(journal()), 0u);
}

// A batch big enough to be split over threads: rows keep their order, the
// disk is asked a date only for names that use one, and once per outside target.
TEST(RenamePreview, ALargeBatchAsksTheDiskOnlyWhatTheNamesNeed) {
    std::vector<fs::path> files;
    for (int i = 0; i < 1000; ++i) files.push_back(fs::path("/nowhere") / ("f" + std::to_string(i) + ".txt"));
    // The one file whose own name contains a date token, which makes 1001 files in all.
    files.push_back("/nowhere/{date}.txt");
    // Formats the same epoch value that the date callback returns, so the expected text follows
    // the machine's time zone.
    const std::string day = NamePattern::formatDate({}, "%Y-%m-%d");
    struct Case {
        std::string pattern;
        int dates;
        std::function<std::string(const std::string& stem)> expected;
    };
    // With "{name}-x" only the file named "{date}" needs a date, hence 1 call; with
    // "{date}_{name}" every file does, hence 1001.
    const Case cases[] = {
        {"{name}-x", 1, [&](const std::string& stem) { return (stem == "{date}" ? day : stem) + "-x.txt"; }},
        {"{date}_{name}", 1001, [&](const std::string& stem) { return day + "_" + (stem == "{date}" ? day : stem) + ".txt"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Atomic because the callbacks may run on several threads at once.
        std::atomic<int> dates = 0, asked = 0;
        const RenamePreview::DateOf date = [&](const fs::path&) {
            ++dates;
            return std::chrono::system_clock::time_point{};
        };
        // The new names of f0, f10, f20... are taken on the "disk".
        const RenamePreview::Exists exists = [&](const fs::path& path) {
            ++asked;
            const std::string stem = RenamePlan::split(path.filename().string()).first;
            // The test is made on the new name: "f10-x" ends in "0-x", and a dated name of f10
            // ends in "0". Requiring an "f" leaves out the file named after the date.
            return stem.find('f') != std::string::npos && (stem.ends_with("0-x") || stem.ends_with("0"));
        };
        const auto rows = RenamePreview::rows(files, planOf(c.pattern), std::nullopt, date, exists);
        EXPECT_EQ(dates, c.dates);
        // No new name belongs to another file of the batch, so each of the 1001 targets is looked
        // up once.
        EXPECT_EQ(asked, 1001);
        ASSERT_EQ(rows.size(), files.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string stem = RenamePlan::split(files[i].filename().string()).first;
            EXPECT_EQ(rows[i].url, files[i]);
            // Comparing by position shows that work split over threads is put together in the
            // original order.
            EXPECT_EQ(rows[i].new_, c.expected(stem));
            // File numbers equal positions, so every tenth row is one whose stem ends in 0.
            const bool taken = i < 1000 && i % 10 == 0;
            EXPECT_EQ(rows[i].conflict, taken ? std::optional<std::string>("같은 이름의 파일이 이미 있어요") : std::nullopt)
                << rows[i].new_;
        }
    }
}

TEST(RenamePreview, ReasonsAndDates) {
    // EIO and EXDEV have no text of their own and fall through to the general message.
    const std::vector<std::pair<int, std::string>> reasons = {
        {EEXIST, "같은 이름의 파일이 있어요"}, {ENOTEMPTY, "같은 이름의 파일이 있어요"}, {EACCES, "권한이 없어요"},
        {EPERM, "권한이 없어요"},            {EROFS, "읽기 전용 위치예요"},          {ENOENT, "파일을 찾을 수 없어요"},
        {EIO, "바꾸지 못했어요"},            {EXDEV, "바꾸지 못했어요"},
    };
    for (const auto& [error, text] : reasons) EXPECT_EQ(RenamePreview::reason(error), text) << error;

    KestTest::TempFolder folder;
    const fs::path file = folder.write("dated.txt", "x");
    // UTIME_OMIT leaves the access time alone. The 250,000,000 nanoseconds are 250 ms, so a result
    // cut to whole seconds would fail.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 250'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(RenamePreview::modificationDate(file),
              std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000) + std::chrono::milliseconds(250)));
    const auto before = std::chrono::system_clock::now();
    // A missing file gives the current time and no error. The reference moment is taken before the
    // call, so the result cannot be earlier.
    EXPECT_GE(RenamePreview::modificationDate(folder / "missing"), before);
}
