// test-label: phone-folder
#include "KestCore/Platform/Files/BeneathRoot.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace {

using namespace KestCore;
using Way = BeneathRoot::Way;

// The first bytes of what `relative` opens to, or the errno that refused it.
std::string outcome(const BeneathRoot& root, const std::string& relative, int flags = O_RDONLY) {
    // A refusal becomes text as well, so one string comparison covers both success and failure;
    // exceptions other than FileError pass through and fail the test.
    try {
        const int fd = root.open(relative, flags);
        char bytes[64];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        ::close(fd);
        // A read that fails after a successful open gets its own words, so it can never match an
        // expected errno.
        return n < 0 ? std::string("opened, unreadable") : std::string(bytes, static_cast<std::size_t>(n));
    } catch (const FileError& error) {
        return std::string("errno ") + std::to_string(error.code);
    }
}

std::string err(int code) { return "errno " + std::to_string(code); }

// The root is share, and outside lies next to it with a real file. A walk that escaped would
// therefore return "secret" instead of failing with an ENOENT that might look like a refusal.
struct Tree {
    KestTest::TempFolder folder;
    // Declared after folder because members are initialised in that order and this one is built
    // from it.
    fs::path root = folder / "share";
    Tree() {
        // Comes before the links, which need share to exist.
        folder.write("share/a/b.txt", "inside");
        folder.write("outside/secret.txt", "secret");
        fs::create_directory_symlink("a", root / "inner");
        fs::create_symlink("a/b.txt", root / "innerFile");
        // The target is resolved from share, where the link lies, so it leads to the sibling
        // folder outside.
        fs::create_directory_symlink("../outside", root / "out");
        fs::create_directory_symlink(root / "a", root / "absolute");
        // The link names itself, so following it never ends and has to stop with ELOOP.
        fs::create_symlink("loop", root / "loop");
        fs::create_symlink("a/new.txt", root / "dangling");
    }
};

TEST(BeneathRoot, KernelAndComponentWalksGiveTheSameAnswers) {
    Tree tree;
    struct Case {
        std::string path;
        int flags;
        std::string expected;
    } cases[] = {
        {"a/b.txt", O_RDONLY, "inside"},
        {"a//b.txt", O_RDONLY, "inside"},
        {"./a/./b.txt", O_RDONLY, "inside"},
        {"a/../a/b.txt", O_RDONLY, "inside"}, // ".." that stays inside
        {"inner/b.txt", O_RDONLY, "inside"},  // a relative link inside is followed
        {"innerFile", O_RDONLY, "inside"},
        {"innerFile", O_RDONLY | O_NOFOLLOW, err(ELOOP)},
        {"../outside/secret.txt", O_RDONLY, err(EXDEV)},
        {"a/../../outside/secret.txt", O_RDONLY, err(EXDEV)},
        {"out/secret.txt", O_RDONLY, err(EXDEV)}, // a relative link that leads out
        {"absolute/b.txt", O_RDONLY, err(EXDEV)}, // absolute links are refused, even pointing inside
        {tree.folder.path().string() + "/outside/secret.txt", O_RDONLY, err(EXDEV)},
        {"loop", O_RDONLY, err(ELOOP)},
        {"missing.txt", O_RDONLY, err(ENOENT)},
        {"a/b.txt/c", O_RDONLY, err(ENOTDIR)},
    };
    for (Way way : {Way::kernel, Way::components}) {
        // Without openat2 the kernel round is skipped with a note, and the component walk alone
        // decides the result.
        if (way == Way::kernel && BeneathRoot::preferredWay() != Way::kernel) {
            std::cout << "[ NOTE     ] this kernel has no openat2: only the component walk was tried\n";
            continue;
        }
        // One tree serves both rounds because the cases only read.
        const BeneathRoot root(tree.root, way);
        for (const Case& c : cases) {
            SCOPED_TRACE((way == Way::kernel ? "kernel: " : "components: ") + c.path);
            EXPECT_EQ(outcome(root, c.path, c.flags), c.expected);
        }
    }
}

TEST(BeneathRoot, CreatesMakesFoldersAndRenamesOnlyInside) {
    for (Way way : {BeneathRoot::preferredWay(), Way::components}) {
        SCOPED_TRACE(way == Way::kernel ? "kernel" : "components");
        // Each round needs a new tree, since it creates and renames files that the next one
        // expects to be absent.
        Tree tree;
        const BeneathRoot root(tree.root, way);

        // Creating through a dangling inner link makes its target, as the kernel does.
        try {
            ::close(root.open("dangling", O_WRONLY | O_CREAT | O_EXCL, 0600));
            ADD_FAILURE() << "O_EXCL followed the link";
        } catch (const FileError& error) {
            // With O_CREAT and O_EXCL a link in the last place counts as an existing name, even
            // when its target is missing.
            EXPECT_EQ(error.code, EEXIST);
        }
        // Also makes the next open meaningful: the target must not exist before it.
        EXPECT_FALSE(fs::exists(tree.root / "a/new.txt"));
        ::close(root.open("dangling", O_WRONLY | O_CREAT, 0600));
        EXPECT_TRUE(fs::exists(tree.root / "a/new.txt"));

        root.makeFolders("x/y/z");
        EXPECT_TRUE(fs::is_directory(tree.root / "x/y/z"));
        // Here inner is a link to a, so the new folder has to appear as a/deeper.
        root.makeFolders("inner/deeper");
        EXPECT_TRUE(fs::is_directory(tree.root / "a/deeper"));
        try {
            root.makeFolders("out/planted");
            ADD_FAILURE() << "made a folder outside";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code, EXDEV);
        }
        // The error alone would not show that nothing had been created before the refusal.
        EXPECT_FALSE(fs::exists(tree.folder / "outside/planted"));

        tree.folder.write("share/x/part", "data");
        tree.folder.write("share/x/taken", "old");
        try {
            // A plain POSIX rename would silently replace x/taken; this one must refuse and leave
            // both files alone, as the next rename still needs x/part.
            root.rename("x/part", "x/taken");
            ADD_FAILURE() << "replaced a file";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code, EEXIST);
        }
        EXPECT_EQ(KestTest::readText(tree.root / "x/taken"), "old");
        // The target folder x/y was made by makeFolders above.
        root.rename("x/part", "x/y/final");
        EXPECT_EQ(KestTest::readText(tree.root / "x/y/final"), "data");
        try {
            root.rename("x/y/final", "out/stolen");
            ADD_FAILURE() << "moved a file outside";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code, EXDEV);
        }
        EXPECT_FALSE(fs::exists(tree.folder / "outside/stolen"));
        // The status describes the link itself, not the folder it points to; an empty path means
        // the root.
        EXPECT_TRUE(S_ISLNK(root.status("inner").st_mode));
        EXPECT_TRUE(S_ISDIR(root.status("").st_mode));
    }
}

// A folder checked as a folder and then swapped for a link to outside: the
// open that follows still cannot leave the root.
TEST(BeneathRoot, AFolderSwappedForALinkAfterTheCheckLeadsNowhere) {
    for (Way way : {BeneathRoot::preferredWay(), Way::components}) {
        SCOPED_TRACE(way == Way::kernel ? "kernel" : "components");
        Tree tree;
        tree.folder.write("share/photos/secret.txt", "mine");
        const BeneathRoot root(tree.root, way);
        // Shows that the path works before the swap. The same root object is used afterwards, so
        // the later refusals come from the changed tree and not from a wrong path.
        EXPECT_EQ(outcome(root, "photos/secret.txt"), "mine");
        fs::remove_all(tree.root / "photos");
        fs::create_directory_symlink(tree.folder / "outside", tree.root / "photos");
        EXPECT_EQ(outcome(root, "photos/secret.txt"), err(EXDEV));
        // Removes only the link, not the folder behind it, so outside/secret.txt is still there to
        // be found by the relative link tried next.
        fs::remove(tree.root / "photos");
        fs::create_directory_symlink("../outside", tree.root / "photos");
        EXPECT_EQ(outcome(root, "photos/secret.txt"), err(EXDEV));
    }
}

} // namespace
