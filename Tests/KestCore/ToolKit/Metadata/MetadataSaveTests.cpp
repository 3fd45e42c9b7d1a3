// test-label: no-loss
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Metadata/MetadataEditor.hpp"
#include "KestCore/ToolKit/Metadata/MetadataIO.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;

namespace {

// A small JPEG with an artist to edit, made by vips and exiftool.
fs::path taggedPhoto(const KestTest::TempFolder& folder, const std::string& name = "photo.jpg") {
    const fs::path file = folder / name;
    // The two commands are joined with &&, so a failure of either gives a nonzero status. The
    // helper then returns an empty path, which its callers must check before they use the file.
    if (runShell("vips black " + quoted(file) +
                 " 16 16 --bands 3 2>/dev/null && exiftool -m -q -overwrite_original "
                 "-Artist=Kim " +
                 quoted(file))
            .status != 0)
        return {};
    return file;
}

MetadataDocument edited(const fs::path& file) {
    // A failed read becomes a document with no fields, so this helper doesn't report it. Park
    // differs from the Kim that taggedPhoto wrote, which gives a save a real change to make.
    MetadataDocument doc = MetadataDocument::read(MetadataIO::read(file).value_or(std::vector<MetadataField>{}));
    doc.set("TIFF.Artist", "Park", false);
    return doc;
}

std::vector<std::string> hiddenIn(const fs::path& folder) {
    std::vector<std::string> out;
    // The leading dot is the whole test, so a dot file made by the user is listed as well as a
    // save's own copy.
    for (const std::string& name : KestTest::fileNames(folder))
        if (name.front() == '.') out.push_back(name);
    return out;
}

} // namespace

// A photo its owner made read-only is not rewritten in place; its copy still saves.
TEST(MetadataSave, AReadOnlyPhotoIsNotReplacedInPlace) {
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("exiftool");
    struct Case {
        mode_t mode;
        bool inPlace;
    };
    // 0444 and 0400 lack the owner's write bit and must be refused. 0644 has it and is the control
    // case: the same edit goes through, so the refusal comes from the mode.
    for (const Case& c : {Case{0444, false}, Case{0400, false}, Case{0644, true}}) {
        SCOPED_TRACE(c.mode);
        KestTest::TempFolder folder;
        const fs::path file = taggedPhoto(folder);
        ASSERT_FALSE(file.empty());
        // The folder stays writable, so a plain rename over the photo would still succeed. The
        // refusal has to come from the save looking at the photo's own mode.
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const std::string before = KestTest::readText(file);
        const MetadataDocument doc = edited(file);
        if (c.inPlace) {
            EXPECT_EQ(MetadataIO::write(doc, file, file), file);
            EXPECT_NE(KestTest::readText(file), before);
            continue;
        }
        try {
            MetadataIO::write(doc, file, file);
            // This failure doesn't end the test, so the checks below still show what the unwanted
            // save did to the file.
            ADD_FAILURE() << "saved in place";
        } catch (const ToolError& error) {
            EXPECT_EQ(std::string(error.what()), L10n::t(MetadataIO::readOnlyFileText));
        }
        EXPECT_EQ(KestTest::readText(file), before);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask drops the file type bits and keeps the permission bits: 0100444 & 07777 is
        // 0444.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_TRUE(hiddenIn(folder.path()).empty());
        // The same document and the same read-only source now go to a new name, so being refused
        // in place must not stop a save elsewhere.
        const fs::path copy = MetadataIO::write(doc, file, folder / "photo (2).jpg");
        EXPECT_EQ(copy, folder / "photo (2).jpg");
    }
}

// The child half of the test below: the save it watches.
TEST(MetadataSave, DISABLED_SavesInPlaceForTheWatcher) {
    const char* photo = std::getenv("KEST_WATCHED_PHOTO");
    // Someone who runs the disabled tests by hand has no photo to offer, so the test skips instead
    // of failing.
    if (!photo) GTEST_SKIP() << "run by InPlaceSyncsTheCopyBeforeItReplacesThePhoto";
    EXPECT_EQ(MetadataIO::write(edited(photo), photo, photo), fs::path(photo));
}

// The new copy is on disk before it takes the photo's name: fsync of the
// hidden file, then the rename (seen through strace).
TEST(MetadataSave, InPlaceSyncsTheCopyBeforeItReplacesThePhoto) {
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("strace");
    KestTest::TempFolder folder;
    const fs::path file = taggedPhoto(folder);
    ASSERT_FALSE(file.empty());
    const fs::path log = folder / "trace";
    // The test runs its own binary again. The pid is filled in here, before the shell starts,
    // because /proc/self/exe would name whichever process looked it up. With -f, threads and child
    // processes are traced too, and strace passes on the exit status of the program it ran.
    const auto run = runShell("KEST_WATCHED_PHOTO=" + quoted(file) + " strace -f -qq -e trace=openat,fsync,fdatasync," +
                              "rename,renameat,renameat2 -o " + quoted(log) + " /proc/" + std::to_string(::getpid()) +
                              "/exe --gtest_also_run_disabled_tests "
                              "--gtest_filter=MetadataSave.DISABLED_SavesInPlaceForTheWatcher >/dev/null 2>&1");
    ASSERT_EQ(run.status, 0);
    std::istringstream lines(KestTest::readText(log));
    // strace prints paths in double quotes, so searching with the quotes included can't match a
    // longer name that merely contains this one.
    const std::string photo = "\"" + file.string() + "\"";
    std::map<std::string, std::string> openedAs; // descriptor → path, as the trace goes
    std::set<std::string> synced;                // hidden paths synced so far
    bool replaced = false;
    for (std::string line; std::getline(lines, line);) {
        // Gives the text between the first pair of quotes at or after `from`, or an empty string
        // if there is no such pair.
        const auto quotedAt = [&](std::size_t from) {
            const std::size_t open = line.find('"', from), close = line.find('"', open + 1);
            return open == std::string::npos || close == std::string::npos ? std::string()
                                                                           : line.substr(open + 1, close - open - 1);
        };
        if (line.find("openat(") != std::string::npos) {
            // The result follows the last "= " on the line. For `openat(AT_FDCWD, "/t/.x.jpg",
            // O_WRONLY) = 7` descriptor "7" now means /t/.x.jpg, while a result of -1 is a failed
            // open and is passed over. A reused descriptor simply takes its newest path.
            const std::size_t equals = line.rfind("= ");
            if (equals != std::string::npos && line[equals + 2] != '-')
                openedAs[line.substr(equals + 2, line.find(' ', equals + 2) - equals - 2)] = quotedAt(0);
        } else if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) {
            const std::size_t open = line.find('(') + 1;
            const std::string fd = line.substr(open, line.find(')', open) - open);
            // Counts a sync that returned 0, through the path its descriptor had at this point in
            // the trace. That is why the lines must be read in order.
            if (line.find("= 0") != std::string::npos) synced.insert(openedAs[fd]);
        } else if (line.find("rename") != std::string::npos && line.find(photo) != std::string::npos &&
                   line.find("= 0") != std::string::npos) {
            // The first quoted argument is the old name, also for renameat and renameat2, whose
            // directory argument before it is not quoted.
            const std::string from = quotedAt(line.find('('));
            EXPECT_TRUE(synced.contains(from)) << "renamed over the photo unsynced: " << line;
            replaced = true;
        }
    }
    // Without this check a trace with no rename over the photo would pass, for example if the
    // child had skipped its test.
    EXPECT_TRUE(replaced) << KestTest::readText(log);
}

// A save killed midway leaves its full hidden copy beside the photo; opening
// that folder again removes it, and nothing a live save holds or the user made.
TEST(MetadataSave, AKilledSavesHiddenCopyGoesAtTheNextOpen) {
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("exiftool");
    KestTest::TempFolder folder;
    const fs::path file = taggedPhoto(folder);
    ASSERT_FALSE(file.empty());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL can't be caught, so no destructor or cleanup runs in the child and whatever the
        // save has on disk at this point stays there.
        MetadataIO::write(edited(file), file, file, [] { ::raise(SIGKILL); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Had the save never called the hook, the child would have left through _exit and this check
    // would fail.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(hiddenIn(folder.path()).size(), 1u);

    // Three hidden names must survive: a user's file with an ordinary name, a symbolic link whose
    // name looks like a save's copy, and a file whose name a live HiddenName holds.
    const std::string uuidName = "." + makeUUID() + ".jpg";
    folder.write(".mine.jpg", "the user's");
    fs::create_symlink(file, folder / uuidName);
    // This object must stay alive until the folder is listed, since it stands for a save still in
    // progress.
    const MetadataIO::HiddenName live(folder.path(), "jpg");
    folder.write(live.path().filename().string(), "being written");

    auto queue = std::make_shared<ManualMainQueue>();
    MetadataEditor::Services services;
    // Background work runs inside the call that starts it, so after runPending both halves of the
    // load are over and the folder can be checked.
    services.background = [](std::function<void()> work) { work(); };
    const auto editor = MetadataEditor::make(std::move(services), queue);
    editor->load(file);
    queue->runPending();
    std::vector<std::string> left = hiddenIn(folder.path());
    std::sort(left.begin(), left.end());
    // The killed save's copy is left out on purpose. Both lists are sorted because the random
    // names give no fixed order.
    std::vector<std::string> expected = {".mine.jpg", uuidName, live.path().filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}
