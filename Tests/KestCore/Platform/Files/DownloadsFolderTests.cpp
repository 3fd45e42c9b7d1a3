// test-label: fixed-start
// The download folder is read from user-dirs.dirs once while the file, the home and the config
// folder stay as they are, and again as soon as one of them changes; only a regular file is read.
#include "KestCore/Platform/Files/Paths.hpp"
#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

void writeUserDirs(const fs::path& file, const std::string& folder) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "XDG_DOWNLOAD_DIR=\"$HOME/" << folder << "\"\n";
}

// Writes new bytes of the same length into the same file and gives it back its modification
// time: to a reader that trusts the file unchanged, nothing happened.
void overwriteUnseen(const fs::path& file, const std::string& folder) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const std::string text = "XDG_DOWNLOAD_DIR=\"$HOME/" + folder + "\"\n";
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

} // namespace

TEST(DownloadsFolder, IsReadOnceWhileTheFileStaysAsItWas) {
    KestTest::IsolatedHome home;
    const fs::path file = home.path() / ".config/user-dirs.dirs";
    writeUserDirs(file, "Bajadas");
    EXPECT_EQ(Paths::downloadsFolder(), home.path() / "Bajadas");
    overwriteUnseen(file, "Hentinn");
    EXPECT_EQ(Paths::downloadsFolder(), home.path() / "Bajadas") << "the file was read again";
}

TEST(DownloadsFolder, FollowsEveryChangeOfTheFileOrTheFolders) {
    struct Case {
        const char* what;
        // Changes something after the first answer; gives the folder expected next.
        std::function<fs::path(const fs::path& home, const fs::path& file)> change;
    };
    const Case cases[] = {
        {"the file edited", [](const fs::path& home, const fs::path& file) {
             writeUserDirs(file, "Longer name here");
             return home / "Longer name here";
         }},
        {"the file replaced by a new one", [](const fs::path& home, const fs::path& file) {
             writeUserDirs(file.string() + ".new", "Ny mappe");
             fs::rename(file.string() + ".new", file);
             return home / "Ny mappe";
         }},
        {"the file removed", [](const fs::path& home, const fs::path& file) {
             fs::remove(file);
             return home / "Downloads";
         }},
        {"another config folder", [](const fs::path& home, const fs::path&) {
             writeUserDirs(home / "other/user-dirs.dirs", "Elsewhere");
             setenv("XDG_CONFIG_HOME", (home / "other").c_str(), 1);
             return home / "Elsewhere";
         }},
    };
    for (const Case& c : cases) {
        KestTest::IsolatedHome home;
        const fs::path file = home.path() / ".config/user-dirs.dirs";
        writeUserDirs(file, "Bajadas");
        EXPECT_EQ(Paths::downloadsFolder(), home.path() / "Bajadas") << c.what;
        const fs::path expected = c.change(home.path(), file);
        EXPECT_EQ(Paths::downloadsFolder(), expected) << c.what;
    }
    // A pipe in the file's place is not opened: nothing would ever be written into it.
    {
        KestTest::IsolatedHome home;
        ASSERT_EQ(::mkfifo((home.path() / ".config/user-dirs.dirs").c_str(), 0600), 0);
        EXPECT_EQ(Paths::downloadsFolder(), home.path() / "Downloads");
    }
    // A new home with no file after one that had it.
    KestTest::IsolatedHome bare;
    EXPECT_EQ(Paths::downloadsFolder(), bare.path() / "Downloads");
}
