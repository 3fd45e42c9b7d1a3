// test-label: user-mends
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Rename/RenameEditor.hpp"
#include "KestCore/ToolKit/Rename/RenamePreview.hpp"
#include "KestCore/ToolKit/Rename/RenameWindow.hpp"
#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KestCore;

namespace {

// Gives the clock's epoch for whatever path it gets, so the preview rows cannot vary with the time
// the temporary files were written.
auto fixedDate = [](const fs::path&) { return std::chrono::system_clock::time_point{}; };

RenamePlan patternPlan(std::string pattern) {
    RenamePlan plan;
    plan.pattern = std::move(pattern);
    return plan;
}

} // namespace

// Where letter case counts (Linux file systems), a case-only change that
// lands on another existing file is shown as taken, not refused later.
TEST(RenamePreviewCase, ACaseOnlyRenameOntoAnotherFileIsAConflict) {
    struct Case {
        const char* name;
        std::vector<std::string> onDisk;
        std::vector<std::string> batch;
        RenamePlan plan;
        std::vector<std::optional<std::string>> conflicts;
    };
    const std::string taken = L10n::t("tool.rename.conflict.taken");
    // a.txt → A.txt while A.txt → B.txt.
    RenamePlan swapUp = patternPlan("{name}");
    // The order of the rules matters. "a" does not match ^A$ because the rule is case-sensitive,
    // and uppercase then makes it "A"; "A" becomes "B", which uppercase leaves alone. With
    // uppercase first, both names would end as "B".
    RenameRule swap = RenameRule::make(RenameRule::Kind::regex);
    swap.find = "^A$";
    swap.text = "B";
    swap.caseSensitive = true;
    swapUp.rules = {swap, RenameRule::make(RenameRule::Kind::uppercase)};
    // The last list of a case holds one entry for each file of the batch, in batch order, and
    // nullopt means the row has no conflict.
    const std::vector<Case> cases = {
        {"another file has the name", {"a.txt", "A.txt"}, {"a.txt"}, patternPlan("A"), {taken}},
        {"no other file", {"a.txt"}, {"a.txt"}, patternPlan("A"), {std::nullopt}},
        // The other file is in the batch and moves away first.
        {"the other file moves away", {"a.txt", "A.txt"}, {"a.txt", "A.txt"}, swapUp, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder folder;
        for (const auto& name : c.onDisk) folder.write(name, name);
        std::vector<fs::path> files;
        for (const auto& name : c.batch) files.push_back(folder / name);
        // In the first case the batch holds just a.txt, so A.txt can be noticed only by asking the
        // disk, which is why the real SafeMove::exists is passed.
        const auto rows = RenamePreview::rows(files, c.plan, std::nullopt, fixedDate, SafeMove::exists);
        ASSERT_EQ(rows.size(), c.conflicts.size());
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].conflict, c.conflicts[i]) << rows[i].new_;
    }
}

// A folder that takes no new names is named, as the other tools name it.
TEST(RenameWindowSave, AFolderThatCannotBeWrittenIsNamed) {
    KestTest::TempFolder base;
    const fs::path folder = base / "사진";
    fs::create_directory(folder);
    base.write("사진/a.txt", "A");
    // The child may run as another user, who needs the execute bit here to pass through to the
    // inner folder.
    fs::permissions(base.path(), fs::perms::owner_all | fs::perms::others_exec);
    // Write permission is missing for the owner as well as for others: without root the child
    // still owns the folder, and with root it has become one of the others.
    fs::permissions(folder,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    // The child has its own copy of memory after the fork, so the editor's message comes back
    // through this pipe.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // Root writes into any folder: the window's rename runs as nobody, in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        // The group goes first, since a process that has given up root may no longer change it.
        // Exit code 2 means the switch failed, 3 that the message was not fully written.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        RenameEditor editor;
        editor.files = {folder / "a.txt"};
        editor.setPlan(patternPlan("b"));
        RenameMover mover;
        mover.journal = "/dev/shm/kest-rename-unused/rename-journal.json";
        RenameWindow::renameNow(editor, mover);
        const std::string message = editor.message().value_or("");
        ::_exit(::write(pipe[1], message.data(), message.size()) == static_cast<ssize_t>(message.size()) ? 0 : 3);
    }
    ::close(pipe[1]);
    std::string message;
    char buffer[512];
    // Reads until end of file, which comes only because the parent has closed its own copy of the
    // write end.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Removing a.txt needs write permission on its folder, so it is given back before a failed
    // assertion can leave the test.
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(message, "이 폴더에 저장할 권한이 없어요: 사진");
    EXPECT_TRUE(fs::exists(folder / "a.txt"));
}
