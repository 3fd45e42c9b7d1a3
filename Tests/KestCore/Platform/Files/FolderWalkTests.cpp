// test-label: platform
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FolderWalk.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// b.txt, .hidden, a/z.txt, a/.dot/in.txt, a/pack.app/inner.txt, c/, and links
// to a file and to a folder outside the tree.
struct Tree {
    KestTest::TempFolder temp;
    // Built from temp, so temp must stay declared before it: members are initialised in that
    // order.
    fs::path root = temp / "root";
    Tree() {
        temp.write("root/b.txt", "bb");
        temp.write("root/.hidden", "h");
        temp.write("root/a/z.txt", "zzz");
        temp.write("root/a/.dot/in.txt", "i");
        temp.write("root/a/pack.app/inner.txt", "p");
        fs::create_directories(root / "c");
        // Lies beside root, not below it, so it can turn up in a walk only if a link were
        // followed.
        temp.write("outside/secret.txt", "s");
        fs::create_symlink(temp / "outside", root / "folder-link");
        fs::create_symlink(temp / "outside/secret.txt", root / "a/file-link");
    }
};

char letter(FolderEntry::Kind kind) {
    switch (kind) {
    case FolderEntry::Kind::file: return 'f';
    case FolderEntry::Kind::folder: return 'd';
    case FolderEntry::Kind::link: return 'l';
    default: return '?';
    }
}

// Turns a walk into strings of kind letter, path relative to root and depth, so z.txt in folder a
// reads "f a/z.txt 1"; items directly in root have depth 0.
std::vector<std::string> seen(const fs::path& root, const FolderWalkOptions& options) {
    std::vector<std::string> out;
    walkFolder(root, options, [&](const FolderEntry& entry) {
        out.push_back(std::string(1, letter(entry.kind)) + " " + entry.relative.string() + " " +
                      std::to_string(entry.depth));
    });
    return out;
}

} // namespace

TEST(FolderWalk, OptionsDecideWhatIsVisited) {
    Tree tree;
    struct Case {
        const char* what;
        FolderWalkOptions options;
        std::vector<std::string> seen;
    };
    FolderWalkOptions sorted;
    sorted.sorted = true;
    // Each set starts as a copy of an earlier one: flat and noPackages both build on visible, so
    // they sort and skip hidden items too.
    FolderWalkOptions visible = sorted;
    visible.skipHidden = true;
    FolderWalkOptions flat = visible;
    flat.recursive = false;
    FolderWalkOptions noPackages = visible;
    // A false answer only stops the descent; the folder itself is still reported, so a/pack.app is
    // expected and its inner.txt is not.
    noPackages.enter = [](const FolderEntry& entry) { return entry.path.extension() != ".app"; };
    const std::vector<Case> cases = {
        {"everything, links as links",
         sorted,
         {"f .hidden 0", "d a 0", "d a/.dot 1", "f a/.dot/in.txt 2", "l a/file-link 1", "d a/pack.app 1",
          "f a/pack.app/inner.txt 2", "f a/z.txt 1", "f b.txt 0", "d c 0", "l folder-link 0"}},
        {"hidden items neither visited nor entered",
         visible,
         {"d a 0", "l a/file-link 1", "d a/pack.app 1", "f a/pack.app/inner.txt 2", "f a/z.txt 1", "f b.txt 0", "d c 0",
          "l folder-link 0"}},
        {"one level", flat, {"d a 0", "f b.txt 0", "d c 0", "l folder-link 0"}},
        {"packages visited, not entered",
         noPackages,
         {"d a 0", "l a/file-link 1", "d a/pack.app 1", "f a/z.txt 1", "f b.txt 0", "d c 0", "l folder-link 0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(seen(tree.root, c.options), c.seen) << c.what;

    // Unsorted walks see the same items, each folder before its contents.
    std::vector<std::string> any = seen(tree.root, {});
    // A missing item gets the position any.size(); a missing z.txt would pass the order check but
    // fail the full comparison below.
    auto position = [&](const std::string& item) { return std::find(any.begin(), any.end(), item) - any.begin(); };
    EXPECT_LT(position("d a 0"), position("f a/z.txt 1"));
    // Order between siblings is up to the file system here, so both lists are sorted before they
    // are compared.
    std::sort(any.begin(), any.end());
    std::vector<std::string> all = cases[0].seen;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(any, all);
}

TEST(FolderWalk, LeavesFoldersAfterTheirContents) {
    Tree tree;
    std::vector<std::string> order;
    FolderWalkOptions options;
    options.sorted = true;
    options.skipHidden = true;
    options.leave = [&](const FolderEntry& entry) { order.push_back("leave " + entry.relative.string()); };
    walkFolder(tree.root, options, [&](const FolderEntry& entry) {
        if (entry.kind != FolderEntry::Kind::link) order.push_back(entry.relative.string());
    });
    // Folder c is empty and still left, while folder-link gets no leave call because links are not
    // entered.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a/pack.app", "a/pack.app/inner.txt", "leave a/pack.app", "a/z.txt",
                                               "leave a", "b.txt", "c", "leave c"}));
}

TEST(FolderWalk, DepthIsBoundedAndErrorsAreOptional) {
    KestTest::TempFolder temp;
    fs::path deep = temp / "deep";
    // Makes maxTreeDepth + 2 nested folders; the first counts as depth 0, so the last lies at
    // maxTreeDepth + 1, one past the limit.
    for (int level = 0; level <= maxTreeDepth + 1; ++level) deep /= "d";
    fs::create_directories(deep);
    int deepest = -1;
    walkFolder(temp / "deep", {}, [&](const FolderEntry& entry) { deepest = std::max(deepest, entry.depth); });
    EXPECT_EQ(deepest, maxTreeDepth);

    FolderWalkOptions strict;
    strict.failOnError = true;
    // The same tree that was cut short quietly now throws, since going past the limit counts as an
    // error.
    EXPECT_THROW(walkFolder(temp / "deep", strict, [](const FolderEntry&) {}), FileError);
    EXPECT_THROW(walkFolder(temp / "missing", strict, [](const FolderEntry&) {}), FileError);
    // Without failOnError a missing root is an empty walk, and the visitor must not run at all.
    EXPECT_NO_THROW(walkFolder(temp / "missing", {}, [](const FolderEntry&) { FAIL(); }));
}
