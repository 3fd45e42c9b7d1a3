// test-label: archives
#include "KestCore/Engines/Docs/Tools/DocArchiveExtract.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "Support/ArchiveFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace KestCore;
using KestTest::fileNames;
using KestTest::makeZip;
using KestTest::readText;
using KestTest::runShell;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Production-sized limits shared by the tests that don't set their own. The first value caps
// unpacked bytes (17179869184 is 16 GiB) and the second caps entries. Both are far above what the
// fixtures need, so a test using this default fails for its own reason and not for size or count.
const DocArchiveKit::Limits engineLimits{17179869184LL, 200000, 250};

using KestTest::quoted;

// Runs extract with a fresh token that nobody cancels and returns its count. That count covers
// files written: folder entries and skipped links are left out, so an archive of one folder and
// two files gives 2.
std::int64_t unpack(const fs::path& archive, const fs::path& into, const std::optional<std::string>& password = {},
                    const DocArchiveKit::Limits& limits = engineLimits) {
    CancelToken cancel;
    return DocArchiveKit::extract(archive, into, password, cancel, {}, limits);
}

// The message of the DocError that unpacking throws, or "" when it succeeds.
std::string failure(const fs::path& archive, const fs::path& into, const std::optional<std::string>& password = {},
                    const DocArchiveKit::Limits& limits = engineLimits) {
    // Only DocError is turned into text; an exception outside that type escapes and fails the
    // test. Since success gives "", comparing the result with a real message also catches an
    // archive that unpacked when it should have been refused.
    try {
        unpack(archive, into, password, limits);
    } catch (const DocError& error) {
        return error.message();
    }
    return "";
}

// Every path below `folder`, relative, sorted; links are listed, not followed.
std::vector<std::string> tree(const fs::path& folder) {
    // The error_code overloads keep a missing folder from throwing: the iterator starts at the end
    // and the list comes back empty. The "@" suffix keeps a link from comparing equal to a plain
    // file, and sorting removes the dependence on directory order.
    std::vector<std::string> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error))
        out.push_back(fs::relative(it->path(), folder).string() + (it->is_symlink() ? "@" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(DocArchiveExtract, SafeRelativeCleansOrRefuses) {
    struct Case {
        const char* name;
        std::optional<std::string> expected;
    };
    // An empty string and nullopt mean different things: "./" cleans to nothing but is accepted,
    // while nullopt is a refusal. A ".." part is refused rather than resolved, so "a/../b" fails
    // even though it would stay inside. "C:x" counts as a drive path, but "1:x" does not because a
    // digit is no drive letter, and "..." is an ordinary name.
    const Case cases[] = {
        {"a/./b", "a/b"},
        {"./", ""},
        {"a\\b.txt", "a/b.txt"},
        {"a//b/", "a/b"},
        {"/etc/x", std::nullopt},
        {"C:\\x", std::nullopt},
        {"C:x", std::nullopt},
        {"a/../b", std::nullopt},
        {"a/../../x", std::nullopt},
        {"..", std::nullopt},
        {"\\\\server\\x", std::nullopt},
        {"...", "..."},
        {"1:x", "1:x"},
        {"한글/이름.txt", "한글/이름.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocArchiveKit::safeRelative(c.name), c.expected) << c.name;
}

// Hostile names fail the whole archive with the dangerous-entry message, and
// nothing lands outside the destination.
TEST(DocArchiveExtract, EntriesPointingOutsideAreRefused) {
    KEST_REQUIRE_PROGRAM("python3");
    struct Case {
        const char* entry;
        const char* shown; // the library reads a backslash in a ZIP name as a separator
    };
    const Case cases[] = {{"../x", "../x"}, {"/etc/x", "/etc/x"}, {"C:\\x", "C:/x"}, {"a/../../x", "a/../../x"}};
    for (const auto& c : cases) {
        TempFolder folder;
        auto zip = makeZip(folder, "bad.zip", {{"ok.txt", "fine"}, {c.entry, "escaped"}});
        // Two levels deep on purpose: from deep/out both "../x" and "a/../../x" would resolve to
        // deep/x, which is still inside the temporary folder where the checks below can see it.
        auto out = folder / "deep" / "out";
        std::string message = failure(zip, out);
        // The whole message is compared, so the entry name must appear in it as the library
        // reports it, with "C:\x" shown as "C:/x".
        EXPECT_EQ(message, std::string("경로가 압축 폴더 밖을 가리키는 위험한 항목이 있어요: ") + c.shown) << c.entry;
        EXPECT_FALSE(fs::exists(folder / "deep" / "x")) << c.entry;
        EXPECT_FALSE(fs::exists(folder / "x")) << c.entry;
    }
}

TEST(DocArchiveExtract, DangerousNameIsShownCutToEightyCharacters) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    std::string name = "../";
    // Each of these letters takes three bytes in UTF-8, so the name is 103 characters but 303
    // bytes long. That tells a cut by characters apart from a cut by bytes, which could also split
    // a letter.
    for (int i = 0; i < 100; ++i) name += "가";
    auto zip = makeZip(folder, "long.zip", {{name, "x"}});
    std::string shown = "../";
    // 3 characters of "../" plus 77 letters make the 80 that are kept.
    for (int i = 0; i < 77; ++i) shown += "가";
    EXPECT_EQ(failure(zip, folder / "out"), "경로가 압축 폴더 밖을 가리키는 위험한 항목이 있어요: " + shown);
}

// Archives whose bytes are not what their names promise.
TEST(DocArchiveExtract, DamagedOrForeignFilesGiveOneMessage) {
    KEST_REQUIRE_PROGRAM("python3");
    struct Case {
        const char* label;
        std::string prefix;
    };
    TempFolder folder;
    folder.write("text.zip", "just some words, not an archive\n");
    auto whole = makeZip(folder, "whole.zip", {{"a.txt", std::string(200000, 'q')}, {"b.txt", "bee"}});
    std::string bytes = readText(whole);
    // Half of the bytes keeps the start of the ZIP but loses its end, where the central directory
    // is stored, so the file still looks like an archive at first.
    folder.write("truncated.zip", bytes.substr(0, bytes.size() / 2));
    // Plain text has one fixed answer. For the cut ZIP only the first word is checked, because the
    // exact wording depends on where reading fails.
    const Case cases[] = {
        {"text.zip", "지원하지 않거나 손상된 압축 파일이에요."},
        {"truncated.zip", "압축 "},
    };
    for (const auto& c : cases) {
        auto out = folder / (std::string(c.label) + ".out");
        std::string message = failure(folder / c.label, out);
        // rfind with position 0 can match only at the start, so this is a "starts with" test. The
        // same form is used for other messages whose tail varies.
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << c.label << ": " << message;
        // Nothing half-written: a file is there whole or not at all.
        for (const auto& name : fileNames(out))
            EXPECT_EQ(fs::file_size(out / name), name == "a.txt" ? 200000u : 3u) << c.label << " " << name;
    }
}

// A lone compressed stream unpacks under the archive's own name; a raw entry
// "data" in a tar keeps its tar name because only lone streams are renamed by extension.
TEST(DocArchiveExtract, LoneStreamsTakeTheArchiveName) {
    KEST_REQUIRE_PROGRAM("gzip");
    KEST_REQUIRE_PROGRAM("zstd");
    KEST_REQUIRE_PROGRAM("xz");
    TempFolder folder;
    folder.write("src/notes.txt", "첫 줄\nsecond line\n");
    folder.write("src/y", "zstd alone\n");
    folder.write("src/r.bin", std::string(70000, 'r'));
    // The -k flag, and zstd's default, keep the source files, which the loop later compares with
    // the unpacked text. The upper-case .XZ checks that the extension is matched without regard to
    // case.
    ASSERT_EQ(runShell("cd " + quoted(folder / "src") + " && gzip -k notes.txt && zstd -q y -o y.zst && " +
                       "xz -k r.bin && mv r.bin.xz r.bin.XZ")
                  .status,
              0);
    struct Case {
        const char* archive;
        const char* produced;
        const char* original;
    };
    const Case cases[] = {
        {"notes.txt.gz", "notes.txt", "notes.txt"},
        {"y.zst", "y", "y"},
        {"r.bin.XZ", "r.bin", "r.bin"},
    };
    for (const auto& c : cases) {
        auto out = folder / (std::string(c.archive) + ".out");
        EXPECT_EQ(unpack(folder / "src" / c.archive, out), 1) << c.archive;
        EXPECT_EQ(fileNames(out), std::vector<std::string>{c.produced}) << c.archive;
        EXPECT_EQ(readText(out / c.produced), readText(folder / "src" / c.original)) << c.archive;
    }
    // A second run into the same folder keeps the first file and adds "y (2)".
    auto out = folder / "y.zst.out";
    // This is the folder the loop already filled, so "y" is taken. The name has no extension, and
    // the number therefore goes at its very end.
    EXPECT_EQ(unpack(folder / "src" / "y.zst", out), 1);
    EXPECT_EQ(fileNames(out), (std::vector<std::string>{"y", "y (2)"}));
}

TEST(DocArchiveExtract, TarZstdStreamsThroughTheLibrary) {
    KEST_REQUIRE_PROGRAM("tar");
    KEST_REQUIRE_PROGRAM("zstd");
    TempFolder folder;
    folder.write("src/top/a.txt", "alpha");
    folder.write("src/top/sub/b.txt", "beta");
    // The second archive is a byte-for-byte copy, so the two runs differ only in the file name:
    // .tzst must be treated like .tar.zst and not as a lone stream that yields a single tar file.
    ASSERT_EQ(runShell("cd " + quoted(folder / "src") + " && tar --zstd -cf ../x.tar.zst top && cp ../x.tar.zst " +
                       "../x.tzst")
                  .status,
              0);
    for (const char* name : {"x.tar.zst", "x.tzst"}) {
        auto out = folder / (std::string(name) + ".out");
        // Two files are counted, although the tree also holds the folders top and top/sub.
        EXPECT_EQ(unpack(folder / name, out), 2) << name;
        EXPECT_EQ(tree(out), (std::vector<std::string>{"top", "top/a.txt", "top/sub", "top/sub/b.txt"})) << name;
    }
}

// Links are never made; duplicate names both survive; modes are ours.
TEST(DocArchiveExtract, LinksSkippedDuplicatesKeptModesFixed) {
    KEST_REQUIRE_PROGRAM("zip");
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    folder.write("src/real.txt", "real");
    // zip needs -y to store links as links; without it the targets' contents would be packed as
    // plain files and the test would prove nothing. One link points outside and one to a
    // neighbour, and both must be skipped. Mode 4777 puts a setuid bit and write access for
    // everyone into the archive.
    ASSERT_EQ(runShell("cd " + quoted(folder / "src") + " && ln -s /etc/passwd link && ln -s real.txt near && " +
                       "chmod 4777 real.txt && zip -q -y ../links.zip real.txt link near")
                  .status,
              0);
    auto out = folder / "links";
    EXPECT_EQ(unpack(folder / "links.zip", out), 1);
    EXPECT_EQ(tree(out), std::vector<std::string>{"real.txt"});
    // Exact equality with 0644 shows that the setuid, execute and group or other write bits from
    // the archive are all dropped.
    EXPECT_EQ(fs::status(out / "real.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // The "d/" entry comes after the files that already made the folder, so meeting an existing
    // folder must be neither an error nor a reason for a second one. It also adds nothing to the
    // count of 2.
    auto twice = makeZip(folder, "twice.zip", {{"d/same.txt", "one"}, {"d/same.txt", "two"}, {"d/", ""}});
    auto dup = folder / "dup";
    EXPECT_EQ(unpack(twice, dup), 2);
    EXPECT_EQ(readText(dup / "d" / "same.txt"), "one");
    EXPECT_EQ(readText(dup / "d" / "same (2).txt"), "two");
}

// A link that already sits in the destination is never followed, neither as
// a folder on the way nor as the file's own name.
TEST(DocArchiveExtract, ExistingLinksInTheDestinationAreNotFollowed) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto outside = folder / "outside";
    fs::create_directories(outside);
    auto out = folder / "out";
    fs::create_directories(out);
    fs::create_directory_symlink(outside, out / "evil");
    // The target does not exist, so this link dangles. A check that follows links would call
    // leaf.txt free, and writing there would create target.txt outside the destination.
    fs::create_symlink(outside / "target.txt", out / "leaf.txt");

    auto viaFolder = makeZip(folder, "folder.zip", {{"evil/x.txt", "escaped"}});
    EXPECT_EQ(failure(viaFolder, out), "안전하지 않은 압축 경로예요.");
    auto viaLeaf = makeZip(folder, "leaf.zip", {{"leaf.txt", "escaped"}});
    // The link makes the name taken, so the entry is written beside it under the next free name. A
    // link in the middle of a path has no such way out, which is why the first archive is refused.
    EXPECT_EQ(unpack(viaLeaf, out), 1);
    EXPECT_EQ(readText(out / "leaf (2).txt"), "escaped");
    EXPECT_TRUE(fileNames(outside).empty());
}

TEST(DocArchiveExtract, EntryLimitCountsEveryEntry) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto zip = makeZip(folder, "three.zip", {{"d/", ""}, {"d/a.txt", "a"}, {"d/b.txt", "b"}});
    // A count equal to the limit is allowed: the folder and two files make exactly 3 entries,
    // though only 2 files are returned.
    DocArchiveKit::Limits three{1 << 20, 3, 250};
    EXPECT_EQ(unpack(zip, folder / "ok", {}, three), 2);
    DocArchiveKit::Limits two{1 << 20, 2, 250};
    // Here "d/" and "d/a.txt" use up both places and "d/b.txt" is the third entry that trips the
    // limit. The order of entries in the archive decides which files remain.
    EXPECT_EQ(failure(zip, folder / "over", {}, two), "항목이 너무 많은 압축 파일이에요 (최대 2개).");
    // What was finished before the limit stays.
    EXPECT_EQ(fileNames(folder / "over" / "d"), std::vector<std::string>{"a.txt"});
    DocArchiveKit::Limits small{100000, 10, 250};
    auto big = makeZip(folder, "big.zip", {{"big.bin", std::string(150000, 'b')}});
    // 150000 bytes exceed the 100000 allowed. The message gives the limit in whole gigabytes, so
    // such a small one is shown as 0.
    EXPECT_EQ(failure(big, folder / "big", {}, small), "압축 해제 크기가 한도(0GB)를 넘었어요.");
    EXPECT_TRUE(fileNames(folder / "big").empty());
}

// 600 MiB of zeros: the ratio stops it soon after 256 MiB, and the partial file goes.
TEST(DocArchiveExtract, CompressionBombStopsAndLeavesNoPartialFile) {
    KEST_REQUIRE_PROGRAM("gzip");
    TempFolder folder;
    ASSERT_EQ(runShell("head -c 629145600 /dev/zero | gzip -c > " + quoted(folder / "zeros.gz")).status, 0);
    auto out = folder / "out";
    // The 600 MiB of output is well below the 16 GiB size cap in engineLimits, so only the ratio
    // check can produce this failure.
    EXPECT_EQ(failure(folder / "zeros.gz", out), "압축률이 비정상적으로 높아요 (압축 폭탄 의심).");
    EXPECT_TRUE(fileNames(out).empty());
}

TEST(DocArchiveExtract, DataCutShortRemovesOnlyTheFileBeingWritten) {
    KEST_REQUIRE_PROGRAM("tar");
    TempFolder folder;
    folder.write("src/a.txt", "small and whole");
    // Random bytes hardly compress, so the archive stays near 3 MB and a cut at 1500000 bytes
    // falls inside b.bin, long after a.txt. Repetitive data would shrink below the cut and leave
    // the archive whole. Naming a.txt first puts it first in the tar.
    ASSERT_EQ(runShell("cd " + quoted(folder / "src") + " && head -c 3000000 /dev/urandom > b.bin && " +
                       "tar -cf - a.txt b.bin | gzip -1 > ../x.tgz && head -c 1500000 ../x.tgz > ../cut.tgz")
                  .status,
              0);
    auto out = folder / "out";
    std::string message = failure(folder / "cut.tgz", out);
    EXPECT_EQ(message.rfind("압축 데이터가 손상됐거나 암호가 맞지 않아요. ", 0), 0u) << message;
    EXPECT_EQ(fileNames(out), std::vector<std::string>{"a.txt"});
}

TEST(DocArchiveExtract, AESZipNeedsTheRightPassword) {
    KEST_REQUIRE_PROGRAM("bsdtar");
    TempFolder folder;
    folder.write("src/secret.txt", "열려라 참깨");
    ASSERT_EQ(
        runShell(
            "cd " + quoted(folder / "src") +
            " && bsdtar --format zip --options zip:encryption=aes256 --passphrase 'pw-42' -cf ../aes.zip secret.txt")
            .status,
        0);
    EXPECT_EQ(unpack(folder / "aes.zip", folder / "right", std::string("pw-42")), 1);
    EXPECT_EQ(readText(folder / "right" / "secret.txt"), "열려라 참깨");
    // A wrong password and a missing one must give the same message. value_or also gives each case
    // its own folder, "wrongnope" and "wrong", so neither can see files from the other.
    for (const std::optional<std::string>& wrong : {std::optional<std::string>("nope"), std::optional<std::string>()}) {
        auto out = folder / ("wrong" + wrong.value_or(""));
        std::string message = failure(folder / "aes.zip", out, wrong);
        EXPECT_EQ(message.rfind("압축 데이터가 손상됐거나 암호가 맞지 않아요. ", 0), 0u) << message;
        EXPECT_TRUE(fileNames(out).empty());
    }
}

TEST(DocArchiveExtract, CancelledBeforeStartWritesNothing) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto zip = makeZip(folder, "a.zip", {{"a.txt", "a"}});
    CancelToken cancel;
    cancel.cancel();
    // Calls extract directly because unpack makes its own token, which a test cannot cancel.
    // Cancelling ends in CancelledError and not in a normal return with a count of 0.
    EXPECT_THROW(DocArchiveKit::extract(zip, folder / "out", {}, cancel, {}, engineLimits), CancelledError);
    EXPECT_TRUE(fileNames(folder / "out").empty());
}
