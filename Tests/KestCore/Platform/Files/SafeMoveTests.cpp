// test-label: output
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "Support/TestSupport.hpp"

#include <sys/stat.h>
#include <unistd.h>

using namespace KestCore;

namespace {
dev_t deviceOf(const fs::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}
} // namespace

TEST(SafeMove, NeverReplacesATakenName) {
    KestTest::TempFolder temp;
    struct Case {
        const char* what;
        bool folderSource;
        bool folderTarget;
    };
    const Case cases[] = {{"file onto file", false, false},
                          {"file onto folder", false, true},
                          {"folder onto file", true, false},
                          {"folder onto empty folder", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path from = temp / "from", to = temp / "to";
        // Both names are cleared because a case may need a file where the last one left a folder.
        fs::remove_all(from);
        fs::remove_all(to);
        if (c.folderSource) temp.write("from/inside", "source");
        else temp.write("from", "source");
        if (c.folderTarget) fs::create_directory(to);
        else temp.write("to", "user's file");
        using Operation = void (*)(const fs::path&, const fs::path&, const SafeMove::CopyBytes&);
        // Both operations share one setup, which works only because a refused call leaves source
        // and target as they were. The cast gives them one pointer type to loop over.
        for (Operation operation : {Operation(&SafeMove::move), Operation(&SafeMove::copy)}) {
            try {
                // A function pointer carries no default arguments, so the empty copy function is
                // passed outright.
                operation(from, to, {});
                ADD_FAILURE() << "a taken name was replaced";
            } catch (const FileError& error) {
                EXPECT_EQ(error.code, EEXIST);
            }
            EXPECT_TRUE(SafeMove::exists(from));
            // An empty folder is the case a plain rename would replace silently; staying empty
            // also shows that nothing was moved into it.
            if (!c.folderTarget) EXPECT_EQ(KestTest::readText(to), "user's file");
            else EXPECT_TRUE(fs::is_empty(to));
        }
    }
}

TEST(SafeMove, CopiesTreesWithLinksAsLinksAndMovesIntoFreeNames) {
    KestTest::TempFolder temp;
    temp.write("tree/a.txt", "a");
    temp.write("tree/sub/b.txt", "bb");
    // Points outside the tree, so following it would put a regular file in the copy instead of a
    // link.
    fs::create_symlink("/etc/passwd", temp / "tree/link");
    SafeMove::copy(temp / "tree", temp / "copy");
    EXPECT_EQ(KestTest::readText(temp / "copy/sub/b.txt"), "bb");
    EXPECT_TRUE(fs::is_symlink(temp / "copy/link"));
    EXPECT_EQ(fs::read_symlink(temp / "copy/link"), "/etc/passwd");

    SafeMove::move(temp / "copy", temp / "moved");
    EXPECT_FALSE(SafeMove::exists(temp / "copy"));
    EXPECT_EQ(KestTest::readText(temp / "moved/a.txt"), "a");

    // A dangling link still takes its name.
    fs::create_symlink(temp / "nowhere", temp / "dangling");
    // fs::exists follows links and would call this name free; SafeMove::exists has to see the link
    // itself.
    EXPECT_TRUE(SafeMove::exists(temp / "dangling"));
    EXPECT_THROW(SafeMove::move(temp / "moved", temp / "dangling"), FileError);
}

TEST(SafeMove, MovesAcrossFileSystemsByCopying) {
    KestTest::TempFolder temp;
    fs::path shm = "/dev/shm";
    // On one file system no copying would be needed and the test would prove nothing.
    if (!fs::is_directory(shm) || access(shm.c_str(), W_OK) != 0 || deviceOf(shm) == deviceOf(temp.path()))
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    fs::path source = shm / ("kest-safemove-" + std::to_string(getpid()));
    fs::remove_all(source);
    fs::create_directories(source / "sub");
    KestTest::TempFolder helper;
    fs::copy_file(helper.write("x", "payload"), source / "sub/x");
    SafeMove::move(source, temp / "arrived");
    EXPECT_FALSE(SafeMove::exists(source));
    EXPECT_EQ(KestTest::readText(temp / "arrived/sub/x"), "payload");

    // Across devices too, a taken name stops the move and keeps the source.
    fs::create_directories(source);
    temp.write("taken", "user's");
    EXPECT_THROW(SafeMove::move(source, temp / "taken"), FileError);
    EXPECT_TRUE(fs::is_directory(source));
    EXPECT_EQ(KestTest::readText(temp / "taken"), "user's");
    // No TempFolder owns this path, so the test removes it itself.
    fs::remove_all(source);
}
