// test-label: no-loss
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/ToolKit/Rename/RenameEditor.hpp"
#include "KestCore/ToolKit/Rename/RenamePreview.hpp"
#include "KestCore/ToolKit/Rename/RenameWindow.hpp"
#include "Support/TestSupport.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KestCore;
using Files = std::map<std::string, std::string>;

namespace {

void put(const fs::path& folder, const Files& files) {
    fs::create_directories(folder);
    for (const auto& [name, bytes] : files) {
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
}

Files onDisk(const fs::path& folder) {
    Files out;
    for (const auto& entry : fs::directory_iterator(folder))
        out[entry.path().filename().string()] = KestTest::readText(entry.path());
    return out;
}

RenamePreviewRow row(const fs::path& folder, const std::string& old, const std::string& new_) {
    return {folder / old, old, new_, std::nullopt};
}

// What `work` answers when run as nobody (root writes into any folder), in a child.
std::string asNobody(const std::function<std::string()>& work) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const std::string answer = work();
        ::_exit(::write(pipe[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 3);
    }
    ::close(pipe[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    return answer;
}

// Renames the rows and is killed between the phases, as a crash would end it.
void killedBetweenThePhases(const std::vector<RenamePreviewRow>& rows, const fs::path& journal) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RenameMover dying;
        dying.journal = journal;
        dying.betweenPhases = [] { ::raise(SIGKILL); };
        RenamePreview::perform(rows, dying);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

} // namespace

// Whatever stands at the journal's name, opening the window answers at once,
// sets it aside and renames with a fresh journal.
TEST(RenameJournal, AJournalThatIsNoStoredFileIsSetAsideAtOnce) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& journal)> make;
    };
    const std::vector<Case> cases = {
        {"fifo", [](const fs::path& j) { ASSERT_EQ(::mkfifo(j.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const fs::path& j) { fs::create_symlink("/dev/zero", j); }},
        {"folder", [](const fs::path& j) { fs::create_directory(j); }},
        {"cut short", [](const fs::path& j) { std::ofstream(j) << "{\"entries\": [{\"folder\": 3"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder home;
        const fs::path journal = home / "rename-journal.json";
        c.make(journal);
        put(home / "photos", {{"a.txt", "A"}});
        const int status = KestTest::inChildWithin(10, [&] {
            if (RenamePreview::recover(journal) != 0) return false;
            RenameMover mover;
            mover.journal = journal;
            const RenameResult result = RenamePreview::perform({row(home / "photos", "a.txt", "b.txt")}, mover);
            return result.refused.empty() && result.done.size() == 1;
        });
        EXPECT_EQ(status, 0) << "-1: killed by the alarm, the read hung or ran on";
        EXPECT_EQ(onDisk(home / "photos"), (Files{{"b.txt", "A"}}));
        // Set aside beside it, never read through: the link and the FIFO are kept as they were.
        std::size_t aside = 0;
        for (const auto& entry : fs::directory_iterator(home.path()))
            if (entry.path().filename().string().starts_with("rename-journal.broken-")) ++aside;
        EXPECT_EQ(aside, 1u);
    }
}

TEST(RenameJournal, NothingMovesWhenTheJournalCannotBeWritten) {
    KestTest::TempFolder home;
    put(home / "photos", {{"a.txt", "A"}, {"b.txt", "B"}});
    // Its folder is a file: the journal can be neither read nor written there.
    const fs::path blocked = home.write("data", "not a folder") / "rename-journal.json";
    RenameMover mover;
    mover.journal = blocked;
    const RenameResult result =
        RenamePreview::perform({row(home / "photos", "a.txt", "b.txt"), row(home / "photos", "b.txt", "c.txt")}, mover);
    EXPECT_TRUE(result.done.empty());
    EXPECT_TRUE(result.failed.empty());
    EXPECT_TRUE(result.undo.empty());
    EXPECT_NE(result.refused.find((home / "data").string()), std::string::npos) << result.refused;
    EXPECT_EQ(onDisk(home / "photos"), (Files{{"a.txt", "A"}, {"b.txt", "B"}}));

    // A data folder that takes no new file (read-only, immutable) refuses the same way.
    fs::permissions(home.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(home / "photos", fs::perms::all);
    fs::create_directory(home / "closed");
    fs::permissions(home / "closed", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const std::string refused = asNobody([&] {
        RenameMover closed;
        closed.journal = home / "closed" / "rename-journal.json";
        return RenamePreview::perform({row(home / "photos", "a.txt", "c.txt")}, closed).refused;
    });
    EXPECT_NE(refused.find((home / "closed").string()), std::string::npos) << refused;
    EXPECT_EQ(onDisk(home / "photos"), (Files{{"a.txt", "A"}, {"b.txt", "B"}}));

    // The window says why, and the earlier rename's undo stays.
    RenameEditor editor;
    editor.files = {home / "photos" / "a.txt"};
    RenamePlan plan;
    plan.pattern = "{name}-x";
    editor.setPlan(plan);
    RenameMover working;
    working.journal = home / "rename-journal.json";
    RenameWindow::renameNow(editor, working);
    ASSERT_EQ(editor.lastUndo().size(), 1u);
    const auto undo = editor.lastUndo();
    editor.setPlan(plan);
    RenameWindow::renameNow(editor, mover);
    EXPECT_EQ(editor.message(), result.refused);
    EXPECT_EQ(editor.failures(), std::vector<std::string>{result.refused});
    EXPECT_EQ(editor.lastUndo(), undo);
    EXPECT_EQ(onDisk(home / "photos"), (Files{{"a-x.txt", "A"}, {"b.txt", "B"}}));

    // An undo that cannot be written down moves nothing back and can be tried again.
    RenameWindow::undoRename(editor, mover);
    EXPECT_EQ(editor.lastUndo(), undo);
    EXPECT_EQ(onDisk(home / "photos"), (Files{{"a-x.txt", "A"}, {"b.txt", "B"}}));
    RenameWindow::undoRename(editor, working);
    EXPECT_TRUE(editor.lastUndo().empty());
    EXPECT_EQ(onDisk(home / "photos"), (Files{{"a.txt", "A"}, {"b.txt", "B"}}));
}

// A crash between the phases while the folder is away (a drive unplugged):
// its entries wait in the journal and come back with the folder.
TEST(RenameJournal, AnEntryWhoseFolderIsAwayIsRecoveredWhenItIsBack) {
    KestTest::TempFolder home;
    const fs::path journal = home / "rename-journal.json";
    const fs::path drive = home / "drive", here = home / "here";
    put(drive, {{"a.txt", "A"}, {"b.txt", "B"}});
    put(here, {{"c.txt", "C"}});
    killedBetweenThePhases({row(drive, "a.txt", "b.txt"), row(drive, "b.txt", "a.txt"), row(here, "c.txt", "d.txt")},
                           journal);
    fs::rename(drive, home / "unplugged");

    RenameEditor editor;
    EXPECT_EQ(editor.recover(journal), 1u);
    EXPECT_EQ(onDisk(here), (Files{{"c.txt", "C"}}));
    ASSERT_TRUE(fs::exists(journal));
    EXPECT_EQ(editor.recover(journal), 0u);

    fs::rename(home / "unplugged", drive);
    EXPECT_EQ(editor.recover(journal), 2u);
    EXPECT_EQ(onDisk(drive), (Files{{"a.txt", "A"}, {"b.txt", "B"}}));
    EXPECT_FALSE(fs::exists(journal));
}
