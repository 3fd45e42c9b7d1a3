// test-label: no-loss
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "Support/TestSupport.hpp"

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KestCore;

namespace {

// Runs the settings and library stores on real files in a temporary folder, with a symbolic link
// at the store's path or a broken file behind it. A test prepares the target and the link, lets a
// store or a load work through the link, and then judges link, target and set-aside files from
// outside. The helpers look at links with symlink_status, so a link is judged by itself and not by
// what it leads to. The legacy source given to the settings code is an empty object, so no older
// settings can mix into the results.
Json noLegacy() { return Json::object(); }

// Compares the path stored in the link without resolving it, so the target must be spelled as it
// was when the link was made. If the link cannot be read, the error code overload returns an empty
// path instead of throwing, and the comparison fails.
bool isLinkTo(const fs::path& link, const fs::path& target) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(link)) && fs::read_symlink(link, error) == target;
}

// Counts regular files by the start of their name. A link that was itself set aside is not
// counted, because symlink_status does not follow it.
std::size_t setAsideIn(const fs::path& folder, const std::string& stem) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(stem) && fs::is_regular_file(fs::symlink_status(entry)))
            ++count;
    return count;
}

} // namespace

// Settings kept in a dotfile folder behind a link: read, changed and written
// through the link, which stays.
TEST(SettingsLink, ALinkToTheUsersOwnFileIsFollowedAndWrittenThrough) {
    KestTest::TempFolder home;
    const fs::path dotfiles = home / "dotfiles" / "settings.json";
    AppSettings mine;
    mine.defaultQuality = 42;
    fs::create_directories(dotfiles.parent_path());
    AppSettingsFile::save(mine, dotfiles);
    // The inode is taken after the first save and before the store opens. A different inode later
    // proves that a new file was renamed into place.
    struct stat before {};
    ASSERT_EQ(::stat(dotfiles.c_str(), &before), 0);
    const fs::path link = home / "settings.json";
    fs::create_symlink(dotfiles, link);
    {
        SettingsStore store(link, noLegacy, true);
        EXPECT_EQ(store.settings().defaultQuality, 42);
        EXPECT_EQ(store.loadSource(), AppSettingsFile::LoadSource::file);
        store.update([](AppSettings& s) { s.defaultQuality = 77; });
        EXPECT_FALSE(store.saveError());
    }
    EXPECT_TRUE(isLinkTo(link, dotfiles));
    struct stat after {};
    ASSERT_EQ(::stat(dotfiles.c_str(), &after), 0);
    // Replaced whole, never rewritten where a reader could see half.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(AppSettingsFile::load(dotfiles, noLegacy).settings.defaultQuality, 77);
    // No set-aside copy means that the linked file was accepted and not treated as broken.
    EXPECT_EQ(setAsideIn(home.path(), "settings.broken-"), 0u);
}

// A link that leads to no file of the user's stays refused: it is set aside
// (the link itself, never what it points at) and the defaults are used.
TEST(SettingsLink, ALinkToAnythingElseIsSetAside) {
    struct Case {
        const char* name;
        // A function and not a path, because the target has to be built inside the temporary
        // folder that the loop makes afresh for its case.
        std::function<fs::path(const KestTest::TempFolder& home)> target;
    };
    const std::vector<Case> cases = {
        {"fifo",
         [](const KestTest::TempFolder& home) {
             const fs::path fifo = home / "fifo";
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             return fifo;
         }},
        {"endless device", [](const KestTest::TempFolder&) { return fs::path("/dev/zero"); }},
        {"folder",
         [](const KestTest::TempFolder& home) {
             fs::create_directory(home / "folder");
             return home / "folder";
         }},
        {"nothing", [](const KestTest::TempFolder& home) { return home / "missing.json"; }},
        {"another user's file",
         [](const KestTest::TempFolder& home) {
             const fs::path theirs = home.write("theirs.json", "{}");
             if (::geteuid() == 0) EXPECT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
             return theirs;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder home;
        // Giving a file away needs root. Without it the file would stay the user's own and be
        // followed, so the case is left out before anything is built.
        if (std::string(c.name) == "another user's file" && ::geteuid() != 0) continue;
        const fs::path target = c.target(home);
        const fs::path link = home / "settings.json";
        fs::create_symlink(target, link);
        StoredFile::takeNotices();
        // Opening a fifo without a writer can block and /dev/zero has no end, so the load runs in
        // a child with a time limit. A hang then fails this case instead of stopping the whole
        // run. The child's true result arrives here as status 0.
        const int status = KestTest::inChildWithin(10, [&] {
            const auto loaded = AppSettingsFile::load(link, noLegacy);
            return loaded.source == AppSettingsFile::LoadSource::recoveredFromCorrupt && loaded.setAsideTo;
        });
        EXPECT_EQ(status, 0) << "-1: killed by the alarm";
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
        // The "nothing" case has no target to keep. For the others symlink_status asks about the
        // entry itself without opening it.
        if (std::string(c.name) != "nothing") EXPECT_TRUE(fs::exists(fs::symlink_status(target)));
    }
}

// A broken file behind the link is kept as a copy beside the link; the link
// stays and its target gets the defaults.
TEST(SettingsLink, ABrokenFileBehindALinkIsCopiedAsideAndTheLinkStays) {
    KestTest::TempFolder home;
    const fs::path dotfiles = home.write("dotfiles/settings.json", "{\"broken");
    const fs::path link = home / "settings.json";
    fs::create_symlink(dotfiles, link);
    {
        SettingsStore store(link, noLegacy, true);
        EXPECT_EQ(store.loadSource(), AppSettingsFile::LoadSource::recoveredFromCorrupt);
    }
    EXPECT_TRUE(isLinkTo(link, dotfiles));
    // Counted in the link's folder: the copy must lie beside the link, not in the dotfiles folder
    // beside the target.
    EXPECT_EQ(setAsideIn(home.path(), "settings.broken-"), 1u);
    for (const auto& entry : fs::directory_iterator(home.path()))
        if (entry.path().filename().string().starts_with("settings.broken-"))
            EXPECT_EQ(KestTest::readText(entry.path()), "{\"broken");
    // Read by its real path, the target now loads as an ordinary file, so the next start has
    // nothing left to recover.
    EXPECT_EQ(AppSettingsFile::load(dotfiles, noLegacy).source, AppSettingsFile::LoadSource::file);
}

TEST(SettingsLink, TheLibraryIsReadAndWrittenThroughItsLink) {
    KestTest::TempFolder home;
    const fs::path dotfiles = home / "dotfiles" / "library.json";
    fs::create_directories(dotfiles.parent_path());
    // A temporary store creates the file at its real path. front() relies on a new library already
    // having a preset.
    LibraryStore(dotfiles).update([](Library& library) { library.presets.front().name = "mine"; });
    const fs::path link = home / "library.json";
    fs::create_symlink(dotfiles, link);
    {
        LibraryStore store(link);
        EXPECT_EQ(store.library().presets.front().name, "mine");
        store.update([](Library& library) { library.presets.front().name = "mine again"; });
    }
    EXPECT_TRUE(isLinkTo(link, dotfiles));
    // Opened by the real path, so the check would fail if the link had been replaced by a file and
    // the target left as it was.
    EXPECT_EQ(LibraryStore(dotfiles).library().presets.front().name, "mine again");
    EXPECT_EQ(setAsideIn(home.path(), "library.broken-"), 0u);
}

// A broken settings file is told once per start: in the start's notice of
// stores set aside, not a second time by the settings store.
TEST(SettingsLink, ABrokenSettingsFileIsReportedOnce) {
    KestTest::TempFolder home;
    const fs::path file = home.write("settings.json", "{\"broken");
    // Notices gather for the whole process. Taking them here drops what earlier tests left, so the
    // count at the end belongs to this store.
    StoredFile::takeNotices();
    testing::internal::CaptureStderr();
    { SettingsStore store(file, noLegacy, true); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(StoredFile::takeNotices().size(), 1u);
}
