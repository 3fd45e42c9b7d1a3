// test-label: tools
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"
#include "KestCore/Recipes/Unpack.hpp"

#include "Support/ArchiveFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <sys/stat.h>

using namespace KestCore;
using KestTest::makeTar;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// The message of the WorkError that the unpack gives, or nothing when it succeeds.
std::optional<std::string> unpack(const fs::path& destination, const fs::path& archive) {
    // Only a WorkError becomes a value. Any other exception, such as a file system error, leaves
    // the helper and fails the test.
    try {
        Unpack::into(destination, archive, {});
    } catch (const WorkError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// Every path below the folder, relative, sorted, folders with a trailing "/".
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).generic_string();
        // is_directory() follows links, so a link to a folder is excluded by hand and listed
        // without the slash. The iterator does not descend into such links either.
        out.push_back(entry.is_directory() && !entry.is_symlink() ? name + "/" : name);
    }
    // Folders are read in no fixed order, so the comparison with a written list needs the sort.
    std::sort(out.begin(), out.end());
    return out;
}

// The shared refusal for parent steps, absolute paths, links and too many entries, so the message
// alone does not tell which rule was broken.
constexpr const char* unsafe = "안전하게 풀 수 없는 압축 항목이 있어요.";
// Given when an entry's name already exists, whether from the same archive or in the destination
// before the run.
constexpr const char* taken = "파일 이름이 중복되거나 저장 권한이 없어요.";

} // namespace

TEST(Unpack, EntriesAreCheckedAndNamesCleaned) {
    KEST_REQUIRE_PROGRAM("python3");
    // The entries are a small script for makeTar, one line each: a kind, a name and the content or
    // link target, split by "|". The kinds here are d for a folder, f for a file, l for a symbolic
    // link, h for a hard link and p for a pipe. "written" shows that entries finished before the
    // refused one stay: into() does not undo them, so a caller that wants all or nothing must
    // clean up itself.
    struct Case {
        const char* label;
        const char* entries;
        std::optional<std::string> message;
        std::vector<std::string> written; // below the destination, after the run
    };
    const std::vector<Case> cases = {
        {"dot pieces and empty pieces",
         "d|./|\nf|a//b|1\nf|docs/./readme.txt|2\n",
         std::nullopt,
         {"a/", "a/b", "docs/", "docs/readme.txt"}},
        {"a folder listed after its files", "f|d/x|1\nd|d|\n", std::nullopt, {"d/", "d/x"}},
        {"parent step", "f|ok.txt|1\nf|docs/../readme.txt|2\n", unsafe, {"ok.txt"}},
        {"leading parent step", "f|../x|1\n", unsafe, {}},
        {"absolute path", "f|/abs|1\n", unsafe, {}},
        {"symbolic link inside", "f|t.txt|1\nl|link|t.txt\n", unsafe, {"t.txt"}},
        {"hard link", "f|t.txt|1\nh|copy|t.txt\n", unsafe, {"t.txt"}},
        {"pipe", "p|fifo|\n", "특수 파일을 포함한 압축이에요.", {}},
        {"duplicate name", "f|same|1\nf|same|2\n", taken, {"same"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        auto archive = makeTar(folder, c.entries);
        fs::create_directory(folder / "out");
        EXPECT_EQ(unpack(folder / "out", archive), c.message);
        EXPECT_EQ(tree(folder / "out"), c.written);
        // Looks beside the destination as well: "../x" would land here. The other names belong to
        // makeTar and the test itself.
        EXPECT_EQ(KestTest::fileNames(folder.path()),
                  (std::vector<std::string>{"entries.txt", "in.tar", "maketar.py", "out"}));
    }
}

TEST(Unpack, FilesAreOwnerOnlyWhateverTheArchiveSays) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto archive = makeTar(folder, "f|run.sh|#!/bin/sh\nd|sub|\nf|sub/b|x\n");
    fs::create_directory(folder / "out");
    ASSERT_EQ(unpack(folder / "out", archive), std::nullopt);
    for (const char* name : {"run.sh", "sub/b"}) {
        // The mask 07777 drops the file type but keeps the set-id and sticky bits, so a leftover
        // one of those would fail as well.
        struct stat info {};
        ASSERT_EQ(::stat((folder / "out" / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
    }
    EXPECT_EQ(KestTest::readText(folder / "out/sub/b"), "x");
}

// A program bundle keeps only whether each file runs: 0755 or 0644, never set-id bits or group writes.
TEST(Unpack, ProgramBundlesKeepTheOwnersExecuteBitOnly) {
    KEST_REQUIRE_PROGRAM("zip");
    // Only the owner's execute bit, 0100, decides. 0654 lacks it although the group may run the
    // file, so it gives 0644; 0700 has it, so it gives 0755 and everyone may run the file. The
    // 04000 of 04755 is dropped.
    struct Case {
        const char* name;
        unsigned packed, unpacked;
    } const cases[] = {
        {"run", 0755, 0755}, {"owner-only-run", 0700, 0755}, {"setuid-run", 04755, 0755},
        {"group-run-only", 0654, 0644}, {"plain", 0644, 0644}, {"private", 0600, 0644},
        {"everyone-writes", 0666, 0644}, {"sub/deep run", 0744, 0755},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const auto written = folder.write(std::string("in/") + c.name, c.name);
        // chmod sets the exact mode, whereas a mode given at creation would be narrowed by the
        // umask.
        ASSERT_EQ(::chmod(written.c_str(), c.packed), 0);
    }
    // zip is started inside "in" so that the entry names are relative to it and match the names in
    // the cases.
    ASSERT_EQ(runShell("cd " + KestTest::quoted(folder / "in") + " && zip -qr ../bundle.zip .").status, 0);
    fs::create_directory(folder / "out");
    Unpack::into(folder / "out", folder / "bundle.zip", {}, Unpack::Options{.keepOwnerExec = true});
    for (const Case& c : cases) {
        struct stat info {};
        // lstat looks at the entry itself, so a link in a file's place could not show the mode of
        // its target.
        ASSERT_EQ(::lstat((folder / "out" / c.name).c_str(), &info), 0) << c.name;
        EXPECT_EQ(info.st_mode & 07777, c.unpacked) << c.name;
        // Each file holds its own name, so contents swapped between entries would be noticed.
        EXPECT_EQ(KestTest::readText(folder / "out" / c.name), c.name);
    }
    // Without the option the same archive unpacks owner-only.
    fs::create_directory(folder / "private");
    Unpack::into(folder / "private", folder / "bundle.zip", {});
    struct stat info {};
    ASSERT_EQ(::lstat((folder / "private/run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A link already in the destination must not carry an entry out of it.
TEST(Unpack, LinksAlreadyInTheDestinationAreNotFollowed) {
    KEST_REQUIRE_PROGRAM("python3");
    struct Case {
        const char* entries;
        const char* message;
    };
    // The first two entries would pass through the link and are refused as unsafe. The third has
    // the link's own name, so it counts as a name already taken and the link is not written
    // through.
    for (const Case& c : {Case{"f|a/x|1\n", unsafe}, Case{"d|a/deeper|\n", unsafe}, Case{"f|a|1\n", taken}}) {
        SCOPED_TRACE(c.entries);
        TempFolder folder;
        auto archive = makeTar(folder, c.entries);
        fs::create_directories(folder / "out");
        // The link's target is a real folder, so an entry that followed the link would succeed and
        // be seen below.
        fs::create_directories(folder / "elsewhere");
        fs::create_directory_symlink(folder / "elsewhere", folder / "out/a");
        EXPECT_EQ(unpack(folder / "out", archive), std::optional<std::string>(c.message));
        EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
    }
}

// Every row is stored as in.zip, so the bytes and not the name make the difference between the
// outcomes.
TEST(Unpack, FilesThatAreNoArchiveOrBrokenOnes) {
    struct Case {
        const char* label;
        const char* bytes;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"a text named .zip", "these are only a few words of text\n", "지원하지 않는 압축 파일이에요."},
        // The library takes it for an archive without entries.
        {"an empty file", "", std::nullopt},
        // A local file header that ends in the middle of its name.
        {"a cut ZIP header",
         "PK\x03\x04\x14\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
         "\x00\x00\x30\x00\x00\x00ab",
         "압축 항목을 읽지 못했어요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        auto archive = folder.write("in.zip", std::string(c.bytes, std::char_traits<char>::length(c.bytes)));
        fs::create_directory(folder / "out");
        EXPECT_EQ(unpack(folder / "out", archive), c.message);
        EXPECT_TRUE(fs::is_empty(folder / "out"));
    }
}

TEST(Unpack, CorruptDataStopsAndLeavesNoPart) {
    KEST_REQUIRE_PROGRAM("gzip");
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto archive = makeTar(folder, "f|big|" + std::string(200000, 'q') + "\n");
    // gzip replaces in.tar with in.tar.gz, which is then cut to half its size so that the stream
    // ends inside the data.
    ASSERT_EQ(runShell("gzip -9 '" + archive.string() + "'").status, 0);
    auto gz = folder / "in.tar.gz";
    auto size = fs::file_size(gz);
    fs::resize_file(gz, size / 2);
    fs::create_directory(folder / "out");
    EXPECT_EQ(unpack(folder / "out", gz), std::optional<std::string>("압축 데이터 오류 또는 해제 크기 초과(2GB)"));
    // Unlike entries already finished, the file being written when the error comes is removed.
    EXPECT_TRUE(fs::is_empty(folder / "out"));
}

// Exactly 50,000 entries are accepted and one more is refused. The second folder still holds
// 50,000 files, because entries are counted as they are written and not in advance.
TEST(Unpack, EntryCountLimit) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    // Both archives lie in the same folder, so each needs its own name in place of the default
    // in.tar.
    auto full = makeTar(folder, "n|f|50000\n", "full.tar");
    auto over = makeTar(folder, "n|f|50001\n", "over.tar");
    fs::create_directory(folder / "full");
    fs::create_directory(folder / "over");
    EXPECT_EQ(unpack(folder / "full", full), std::nullopt);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "full"), fs::directory_iterator()), 50000);
    EXPECT_EQ(unpack(folder / "over", over), std::optional<std::string>(unsafe));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "over"), fs::directory_iterator()), 50000);
}

TEST(Unpack, WrittenTotalLimit) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    // 2,000,000,001 zero bytes deflate to about 2 MB.
    auto py = folder.write("bomb.py", R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
with z.open('zeros', 'w', force_zip64=True) as f:
    block = bytes(1 << 24)
    left = 2000000001
    while left:
        n = min(left, len(block))
        f.write(block[:n])
        left -= n
z.close()
)");
    auto archive = folder / "bomb.zip";
    ASSERT_EQ(runShell("python3 '" + py.string() + "' '" + archive.string() + "'").status, 0);
    // The archive itself is tiny, so the refusal can only come from the amount unpacked:
    // 2,000,000,001 bytes, one more than 2,000,000,000.
    EXPECT_LT(fs::file_size(archive), 4'000'000u);
    fs::create_directory(folder / "out");
    EXPECT_EQ(unpack(folder / "out", archive), std::optional<std::string>("압축 데이터 오류 또는 해제 크기 초과(2GB)"));
    // The one entry was under way when the total ran over, so its part file must be gone.
    EXPECT_TRUE(fs::is_empty(folder / "out"));
}

TEST(Unpack, CancelStopsBetweenBlocks) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto archive = makeTar(folder, "f|a|1\nf|b|" + std::string(300000, 'z') + "\n");
    fs::create_directory(folder / "out");
    int asked = 0;
    // The query answers no to the first two asks and yes from the third on. By then "a" is
    // complete and stays, while the unfinished "b" of 300,000 bytes is removed.
    EXPECT_THROW(Unpack::into(folder / "out", archive, [&] { return ++asked > 2; }), CancelledError);
    EXPECT_EQ(tree(folder / "out"), (std::vector<std::string>{"a"}));
}

// Korean names come out whole even in the plain C character type, and the
// result is the one the reference extractor gives.
TEST(Unpack, MatchesTheReferenceExtractorUnderTheCLocale) {
    KEST_REQUIRE_PROGRAM("bsdtar");
    KEST_REQUIRE_PROGRAM("zip");
    TempFolder folder;
    folder.write("src/보고서.txt", "본문\n");
    folder.write("src/폴더/사진 목록.md", "# 목록\n");
    folder.write("src/empty/.keep", "");
    ASSERT_EQ(runShell("cd '" + (folder / "src").string() + "' && zip -qr ../in.zip .").status, 0);
    fs::create_directory(folder / "ours");
    fs::create_directory(folder / "theirs");
    // A null locale only asks for the current one. The answer is copied into a string because a
    // later setlocale may overwrite the text it points to.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    std::optional<std::string> result = unpack(folder / "ours", folder / "in.zip");
    // Put back before the assertion, which leaves the test on failure and would otherwise leave
    // the C type set for the tests that follow.
    std::setlocale(LC_CTYPE, saved.c_str());
    ASSERT_EQ(result, std::nullopt);
    ASSERT_EQ(runShell("cd '" + (folder / "theirs").string() + "' && bsdtar -xf ../in.zip").status, 0);
    EXPECT_EQ(runShell("diff -r '" + (folder / "ours").string() + "' '" + (folder / "theirs").string() + "'").status,
              0);
    // diff would also pass if both extractors garbled a name in the same way, so one Korean path
    // is checked directly.
    EXPECT_TRUE(fs::exists(folder / "ours/폴더/사진 목록.md"));
}

// Through the runner: a refused archive leaves neither a result nor its staging folder.
TEST(Unpack, RunnerLeavesNothingAfterAFailure) {
    KEST_REQUIRE_PROGRAM("python3");
    RecipeWorkers workers;
    // The runner hands over the folder to fill as the output, and this worker passes on the run's
    // cancel query.
    workers.unpack = [](const WorkerCall& call) { Unpack::into(call.output, call.inputs.at(0), call.cancelled); };
    RecipeWorkers::Scope scope(workers);
    const Recipe* recipe = Recipe::find("unpack");
    ASSERT_NE(recipe, nullptr);
    TempFolder folder;
    // "ok" comes first, so it is already unpacked when "../x" is refused. into() would leave it,
    // so the empty destination below is the runner's work.
    auto bad = makeTar(folder, "f|ok|1\nf|../x|1\n", "bad.tar");
    auto good = makeTar(folder, "f|ok|1\n", "good.tar");
    fs::create_directory(folder / "dest");
    RunOptions options;
    options.destination = folder / "dest";
    try {
        recipe->run({bad}, options);
        ADD_FAILURE() << "the unsafe archive was unpacked";
    } catch (const WorkError& error) {
        EXPECT_STREQ(error.what(), unsafe);
    }
    // is_empty counts hidden names too, so a staging folder left here would fail the check.
    EXPECT_TRUE(fs::is_empty(folder / "dest"));
    EXPECT_FALSE(fs::exists(folder / "x"));
    // The runner chooses the name of the result, so the test takes it from the returned path and
    // expects nothing else beside it.
    fs::path placed = recipe->run({good}, options);
    EXPECT_EQ(KestTest::fileNames(folder / "dest"), (std::vector<std::string>{placed.filename().string()}));
    EXPECT_EQ(KestTest::readText(placed / "ok"), "1");
}
