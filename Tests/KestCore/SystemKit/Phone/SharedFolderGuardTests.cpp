// test-label: phone-folder
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"

#include "KestCore/Platform/Files/BeneathRoot.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace KestCore;
using Kind = SharedFolderError::Kind;

// Runs the call and turns its outcome into a value: the kind of the SharedFolderError it threw, or
// nullopt when it returned normally. Table rows can then compare success and refusal with one
// EXPECT_EQ. Another exception type is not caught here and fails the test by itself.
std::optional<Kind> refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const SharedFolderError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// The count is in units, not bytes, so a multi-byte character stays whole: repeat("가", 85) gives
// 85 × 3 = 255 bytes.
std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// The tree that the path tests share: the root, a sibling and an outside folder beside it, and
// links that lead to both sides of the border. root is initialised from folder, so folder has to
// stay declared before it.
struct Share {
    KestTest::TempFolder folder;
    fs::path root = folder / "Shared";
    Share() {
        folder.write("Shared/a/b.txt", "inside");
        // "Shared2" begins with the text "Shared", so a check by plain string prefix would take
        // this file for one inside the root.
        folder.write("Shared2/x", "sibling");
        folder.write("outside/secret.txt", "secret");
        // A relative link target is read from the folder that holds the link: "a" means Shared/a,
        // and "../outside" means the folder next to Shared. The absolute link reaches that same
        // folder by the other spelling.
        fs::create_directory_symlink("a", root / "inner");
        fs::create_directory_symlink("../outside", root / "out");
        fs::create_directory_symlink(folder / "outside", root / "outAbsolute");
    }
};

TEST(SharedFolderGuard, ResolveKeepsEveryPathInsideTheRoot) {
    Share share;
    // The policy is made through a link to the folder: the root is its real path.
    fs::create_directory_symlink(share.root, share.folder / "via");
    const SharedFolderPolicy policy(share.folder / "via");
    // An ASSERT, because the expected paths below are built on this root and would mean nothing if
    // it were wrong.
    ASSERT_EQ(policy.root(), fs::canonical(share.root));
    const fs::path root = policy.root();

    // Accepted paths need not exist: Share makes no Photos folder, yet "/Photos/2024/" resolves.
    // The row with a NUL gives its length of 3, since the literal would otherwise end at the NUL.
    // The two spellings of café must come back as they were given, so a resolve that normalised
    // names would fail one of them.
    struct Case {
        std::string path;
        std::optional<fs::path> expected; // none: refused as outsideRoot
    } cases[] = {
        {"", root},
        {"/", root},
        {"///", root},
        {"/Photos/2024/", root / "Photos/2024"},
        {"Photos//2024", root / "Photos/2024"},
        {"inner/b.txt", root / "inner/b.txt"}, // a link that stays inside keeps its name
        {"../x", std::nullopt},
        {"a/./b", std::nullopt},
        {".hidden", std::nullopt},
        {"a/.git/config", std::nullopt},
        {"a\\b", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"out", std::nullopt},
        {"out/secret.txt", std::nullopt},
        {"out/new/deeper", std::nullopt},
        {"outAbsolute/secret.txt", std::nullopt},
        {std::string(255, 'n'), root / std::string(255, 'n')},
        {std::string(256, 'n'), std::nullopt},
        {repeat("가", 85), root / repeat("가", 85)}, // 255 bytes
        {repeat("가", 86), std::nullopt},            // 86 characters, but 258 bytes
        {"x\r\nSet-Cookie: a=b", std::nullopt},
        {"a\nb", std::nullopt},
        {"zero\u200Bwidth", std::nullopt},
        {"rtl\u202Etxt.exe", std::nullopt},
        // Look-alike dots and either normal form are names like any other.
        {"\uFF0E\uFF0E/x", root / "\uFF0E\uFF0E/x"},
        {"caf\u00E9", root / "caf\u00E9"},
        {"cafe\u0301", root / "cafe\u0301"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Stays empty when resolve throws, because the assignment is then not reached.
        std::optional<fs::path> got;
        const auto refused = refusal([&] { got = policy.resolve(c.path); });
        if (c.expected) {
            EXPECT_FALSE(refused);
            // Paths compare by component, so a doubled slash would go unnoticed here, but a
            // trailing one would not: it adds an empty last component.
            EXPECT_EQ(got, c.expected);
        } else {
            EXPECT_EQ(refused, Kind::outsideRoot);
        }
    }
}

TEST(SharedFolderGuard, ContainsComparesWholeComponents) {
    Share share;
    const SharedFolderPolicy policy(share.root);
    const fs::path root = policy.root();
    // The root counts as inside itself, while its parent below does not.
    EXPECT_TRUE(policy.contains(root));
    EXPECT_TRUE(policy.contains(root / "a/b.txt"));
    EXPECT_FALSE(policy.contains(root.parent_path() / "Shared2/x"));
    EXPECT_FALSE(policy.contains(root.parent_path()));
    EXPECT_EQ(policy.relative(root / "a/b.txt"), fs::path("a/b.txt"));
    // The root relative to itself is the empty path, not the "." that lexically_relative would
    // give.
    EXPECT_EQ(policy.relative(root), fs::path());
}

// What resolve lets through is opened beneath the root, where a link
// planted after the check leads nowhere.
TEST(SharedFolderGuard, AResolvedPathOpensOnlyBeneathTheRoot) {
    Share share;
    const SharedFolderPolicy policy(share.root);
    // Share has no "photos" entry, so at this moment resolve finds no link to refuse and lets the
    // path through.
    const fs::path target = policy.resolve("photos/secret.txt");
    // Frees the name so that the link can be made; remove_all does not treat a missing path as an
    // error.
    fs::remove_all(share.root / "photos");
    // From here on the same path leads to the real outside/secret.txt. A plain open would succeed,
    // so only the open beneath the root can stop it.
    fs::create_directory_symlink("../outside", share.root / "photos");
    const BeneathRoot beneath(policy.root());
    try {
        ::close(beneath.open(policy.relative(target), O_RDONLY));
        ADD_FAILURE() << "opened a file outside the shared folder";
    } catch (const FileError& error) {
        // EXDEV is what Linux reports when a lookup confined beneath a folder would leave it.
        // Checking the code tells this refusal apart from a file that is merely missing.
        EXPECT_EQ(error.code, EXDEV);
    }
}

TEST(SharedFolderGuard, SanitizeKeepsNamesWithinWhatLinuxHolds) {
    // The long rows show the cut: a stem keeps 190 characters and an extension 9, so 230 + 1 + 12
    // characters become 190 + 1 + 9 = 200. The shorter ".jpeg" does not give its spare room to the
    // stem, which still stops at 190.
    struct Case {
        std::string proposed, expected;
    } cases[] = {
        {"../../etc/passwd", "passwd"},
        {"  .env  ", "env"},
        {"a:b\\c", "abc"},
        {"report.pdf/", "report.pdf"},
        {std::string(245, 'x') + ".jpeg", std::string(190, 'x') + ".jpeg"},
        {std::string(230, 'x') + ".abcdefghijkl", std::string(190, 'x') + ".abcdefghi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        EXPECT_EQ(SharedFolderPolicy::sanitize(c.proposed), c.expected);
    }

    // 300 Hangul letters: cut on a character boundary to at most 240 bytes.
    const std::string hangul = SharedFolderPolicy::sanitize(repeat("한", 300) + ".txt");
    EXPECT_LE(hangul.size(), 240u);
    // 78 × 3 + 4 = 238 bytes; a 79th letter would make 241.
    EXPECT_EQ(hangul, repeat("한", 78) + ".txt");
    // The room keeps a counter inside NAME_MAX.
    EXPECT_LE(hangul.size() + std::string(" (10000)").size(), 255u);
    // An extension of wide characters stops at 36 bytes.
    const std::string emoji = SharedFolderPolicy::sanitize(repeat("a", 250) + "." + repeat("\U0001F600", 12));
    // Each of these characters takes 4 bytes, so 9 of the 12 fit: 9 × 4 = 36.
    EXPECT_EQ(emoji.substr(emoji.find('.') + 1), repeat("\U0001F600", 9));
    EXPECT_LE(emoji.size(), 240u);
    // A single character too large for the room is no name at all.
    EXPECT_EQ(refusal([] { SharedFolderPolicy::sanitize("e" + repeat("\u0301", 150) + ".txt"); }), Kind::invalidName);
    // Each cut name can really be made here.
    KestTest::TempFolder folder;
    for (const std::string& name : {hangul, emoji}) {
        // Puts the counter before the last dot, where uniqueURL puts it. It adds 8 bytes, so a
        // name of 240 bytes grows to 248.
        const fs::path made = folder / (name.substr(0, name.rfind('.')) + " (10000)" + name.substr(name.rfind('.')));
        EXPECT_NO_THROW(folder.write(made.filename().string(), "x")) << made;
        EXPECT_TRUE(fs::exists(made));
    }
}

TEST(SharedFolderGuard, RiskyFilesAreKnownByExtensionOrExecuteBit) {
    KestTest::TempFolder folder;
    const fs::path plain = folder.write("notes", "text");
    const fs::path tool = folder.write("tool", "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
    // Mode 0610 gives the owner read and write but no execute, and the group execute alone.
    const fs::path groupOnly = folder.write("groupOnly", "x");
    ::chmod(groupOnly.c_str(), 0610);
    fs::create_directory(folder / "dir");
    ::chmod((folder / "dir").c_str(), 0755);
    // With checkExecutable false the name alone decides, so tool is risky only in its second row.
    // Case is ignored, the last extension counts (".gz" in "archive.tar.gz"), and ".sh" is a bare
    // name without an extension. A folder is not risky for its execute bits, nor is a path that
    // does not exist.
    struct Case {
        fs::path path;
        bool checkExecutable, risky;
    } cases[] = {
        {"x.desktop", false, true},
        {"a.AppImage", false, true},
        {"Setup.EXE", false, true},
        {"x.Command", false, true},
        {"install.sh", false, true},
        {"libx.so", false, true},
        {"pkg.deb", false, true},
        {"archive.tar.gz", false, false},
        {"photo.jpg", true, false},
        {".sh", false, false},
        {plain, true, false},
        {tool, false, false},
        {tool, true, true},
        {folder / "dir", true, false},
        {folder / "missing", true, false},
        // Any execute bit counts for root; for others the owner's bit decides.
        {groupOnly, true, ::geteuid() == 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(SharedFolderPolicy::isRisky(c.path, c.checkExecutable), c.risky);
    }
}

TEST(SharedFolderGuard, UsageCountsRegularFilesAndNeverFollowsLinks) {
    KestTest::TempFolder folder;
    // A folder that does not exist can still be given to the policy and counts as empty.
    EXPECT_EQ(SharedFolderPolicy(folder / "missing").usage(), (SharedFolderPolicy::Usage{0, 0}));
    fs::create_directory(folder / "share");
    EXPECT_EQ(SharedFolderPolicy(folder / "share").usage(), (SharedFolderPolicy::Usage{0, 0}));
    folder.write("share/a.txt", "12345");
    folder.write("share/.hidden", "123");
    folder.write("share/sub/deep/b.bin", std::string(1000, 'b'));
    folder.write("big/outside.bin", std::string(4096, 'o'));
    fs::create_directory_symlink(folder / "big", folder / "share/linkedFolder");
    fs::create_symlink(folder / "big/outside.bin", folder / "share/linkedFile");
    // Three files, the hidden one included: 5 + 3 + 1000 = 1008 bytes. Following either link would
    // add 4096.
    EXPECT_EQ(SharedFolderPolicy(folder / "share").usage(), (SharedFolderPolicy::Usage{3, 1008}));
}

TEST(SharedFolderGuard, AdmitChecksSizeThenCountThenTotal) {
    using Usage = SharedFolderPolicy::Usage;
    const std::int64_t file = SharedFolderPolicy::maxFileBytes, total = SharedFolderPolicy::maxTotalBytes;
    // Rows that break several limits at once fix the order: one byte over the file limit is
    // tooLarge even with the count and the total full. The limits themselves are allowed: total -
    // file plus file is exactly total and passes, one byte more is quotaExceeded. A count of 4999
    // still admits one file, 5000 does not.
    struct Case {
        std::int64_t size;
        Usage current;
        std::optional<Kind> expected;
    } cases[] = {
        {file, {0, 0}, std::nullopt},
        {file + 1, {5000, total}, Kind::tooLarge},
        {0, {4999, 0}, std::nullopt},
        {0, {5000, 0}, Kind::tooManyFiles},
        {1, {5000, total}, Kind::tooManyFiles},
        {file, {10, total - file}, std::nullopt},
        {file, {10, total - file + 1}, Kind::quotaExceeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(refusal([&] { SharedFolderPolicy::admit(c.size, c.current); }), c.expected);
    }
}

TEST(SharedFolderGuard, EveryRefusalCarriesAMessage) {
    // The list is written by hand, so a new kind is covered only once it is added here.
    for (Kind kind : {Kind::outsideRoot, Kind::invalidName, Kind::notFound, Kind::tooLarge, Kind::quotaExceeded,
                      Kind::tooManyFiles, Kind::blockedType, Kind::exists}) {
        const SharedFolderError error(kind);
        EXPECT_EQ(error.kind(), kind);
        EXPECT_FALSE(std::string(error.what()).empty());
    }
}

TEST(SharedFolderGuard, QuarantineMarksAReceivedFileAndNeverFails) {
    KestTest::TempFolder folder;
    const fs::path file = folder.write("received.jpg", "x");
    // Needs no expectation: an exception on the missing file would fail the test.
    SharedFolderPolicy::quarantine(folder / "missing", "Kestrand", std::chrono::system_clock::now());
    // A fixed time, so that the hexadecimal seconds in the stored value are known.
    SharedFolderPolicy::quarantine(file, "Kestrand",
                                   std::chrono::system_clock::time_point(std::chrono::seconds(0x65f4a3b2)));
    char value[64] = {};
    const ssize_t n = ::getxattr(file.c_str(), "user.kestrand.quarantine", value, sizeof value);
    // Only a file system without such attributes skips the test. Another error, such as an
    // attribute that was not set, goes on to the ASSERT and fails.
    if (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) GTEST_SKIP() << "this file system keeps no user attributes";
    ASSERT_GT(n, 0);
    // getxattr gives a byte count and no closing NUL, so the string is built from n. The second
    // field is the time in hexadecimal seconds, the third the name passed in.
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(n)), "0083;65f4a3b2;Kestrand;");
}

} // namespace
