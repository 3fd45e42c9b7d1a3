// test-label: archives
#include "KestCore/Engines/Docs/Tools/DocArchiveBatchEngine.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveEngine.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "Support/ArchiveFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>

using namespace KestCore;
using KestTest::fileNames;
using KestTest::readText;
using KestTest::runShell;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Drives DocArchiveEngine in its three roles: unpacking an archive or single compressed stream
// into a folder, repacking from one format to another, and packing a folder. Some tests go through
// the program with runProgram, others call convert on a request and read the DocError message
// through convertFailure. Inputs come from makeTree, makeZip or outside tools, and results are
// judged by the tools that read the format. A recurring rule is that a failed conversion leaves
// the output as it was. Paths are put between single quotes for the shell, so they must not
// contain one.
std::string q(const fs::path& path) { return "'" + path.string() + "'"; }

// A small tree with a nested folder, a Korean name and a binary file.
void makeTree(const fs::path& root) {
    fs::create_directories(root / "sub" / "깊은");
    std::ofstream(root / "a.txt") << "alpha\n";
    std::ofstream(root / "sub" / "b.txt") << "beta\n";
    std::ofstream(root / "sub" / "깊은" / "한글 이름.txt") << "가나다\n";
    // Noise differs from run to run, so tests compare with the source or a reference unpacking,
    // never with fixed bytes. A failing ASSERT leaves only this helper, not the test that called
    // it.
    ASSERT_EQ(runShell("head -c 100000 /dev/urandom > " + q(root / "sub" / "noise.bin")).status, 0);
}

// The defaults describe unpacking a ZIP. Options stay unset, so a test that needs a password or a
// volume label creates options.archive itself.
ConvertRequest request(const fs::path& input, const fs::path& output, const fs::path& work, const char* from = "zip",
                       const char* to = "folder") {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = FormatID(from);
    r.edge.to = FormatID(to);
    r.original = r.edge.from;
    r.work = work;
    return r;
}

// Returns the message of a DocError, or an empty string when the conversion succeeds. Other
// exceptions pass through and fail the test. No progress callback is given.
std::string convertFailure(const ConvertRequest& r, const DocArchiveEngine& engine = DocArchiveEngine()) {
    CancelToken cancel;
    try {
        engine.convert(r, {}, cancel);
    } catch (const DocError& error) {
        return error.message();
    }
    return "";
}

} // namespace

// Through the program, each archive unpacks to what the reference tool gives.
TEST(DocArchiveEngine, UnpacksLikeTheReferenceTool) {
    KEST_REQUIRE_PROGRAM("bsdtar");
    // Every command runs in the source folder. The reference command unpacks the same archive with
    // an outside tool into ../ref, which is what the engine's result is compared with.
    struct Case {
        const char* name;
        const char* program; // the maker, which the case needs
        std::string make;    // run in the source folder; writes ../NAME
        std::string reference = "bsdtar -xf ../NAME -C ../ref";
    };
    // Single streams unpack to a file named without the last extension: notes.txt.gz gives
    // notes.txt and y.zst gives y, so they bring their own reference command. For the package,
    // bsdtar reads the outer ar archive, so its members are expected and not the files the package
    // would install.
    const Case cases[] = {
        {"x.zip", "zip", "zip -qr ../x.zip ."},
        {"x.7z", "7z", "7z a -bd -bso0 ../x.7z ."},
        {"x.tar.zst", "zstd", "tar --zstd -cf ../x.tar.zst ."},
        {"x.txz", "bsdtar", "bsdtar -cJf ../x.txz ."},
        {"x.cpio", "cpio", "find . | cpio --quiet -o -H newc > ../x.cpio"},
        {"x.iso", "genisoimage", "genisoimage -quiet -J -r -o ../x.iso ."},
        {"notes.txt.gz", "gzip", "cp a.txt notes.txt && gzip notes.txt && mv notes.txt.gz ..",
         "gzip -dc ../notes.txt.gz > ../ref/notes.txt"},
        {"y.zst", "zstd", "zstd -q -c sub/b.txt > ../y.zst", "zstd -q -dc ../y.zst > ../ref/y"},
        {"x.deb", "dpkg-deb",
         "mkdir -p ../pkg/DEBIAN ../pkg/usr/share && cp -r sub ../pkg/usr/share/ && printf 'Package: x\\nVersion: "
         "1\\nArchitecture: all\\nMaintainer: t <t@t>\\nDescription: t\\n' > ../pkg/DEBIAN/control && dpkg-deb "
         "--root-owner-group -Zxz --build ../pkg ../x.deb >/dev/null"},
    };
    for (const auto& c : cases) {
        if (!KestTest::findProgram(c.program)) {
            // The missing maker is a failure, but the remaining formats are still tried.
            ADD_FAILURE() << "needs the program " << c.program << " for " << c.name;
            continue;
        }
        // Home and folder are new for each case, so the count of results below cannot include an
        // earlier one.
        KestTest::IsolatedHome home;
        TempFolder folder;
        makeTree(folder / "src");
        fs::create_directories(folder / "ref");
        auto replace = [&](std::string text) {
            for (std::size_t at; (at = text.find("NAME")) != std::string::npos;) text.replace(at, 4, c.name);
            return text;
        };
        ASSERT_EQ(runShell("cd " + q(folder / "src") + " && " + c.make + " && " + replace(c.reference)).status, 0)
            << c.name;
        auto result = KestTest::runProgram(
            {"convert", (folder / c.name).string(), "--preset", "arc-extract", "-o", (folder / "out").string()});
        EXPECT_EQ(result.exit, 0) << c.name << ": " << result.err;
        auto made = fileNames(folder / "out");
        ASSERT_EQ(made.size(), 1u) << c.name;
        // The name of the result folder is left to the program; only its contents must equal the
        // reference, including names and nesting.
        auto diff = runShell("diff -r " + q(folder / "ref") + " " + q(folder / "out" / made[0]) + " 2>&1");
        EXPECT_EQ(diff.status, 0) << c.name << "\n" << diff.out;
    }
}

TEST(DocArchiveEngine, KoreanNamesFromPythonSurvive) {
    KEST_REQUIRE_PROGRAM("python3");
    KestTest::IsolatedHome home;
    TempFolder folder;
    // The folder's own entry comes after the file inside it, so unpacking must cope with a folder
    // that already exists by then.
    auto zip = KestTest::makeZip(folder, "사진.zip", {{"여행/첫날.txt", "바다"}, {"여행/", ""}});
    auto result =
        KestTest::runProgram({"convert", zip.string(), "--preset", "arc-extract", "-o", (folder / "out").string()});
    EXPECT_EQ(result.exit, 0) << result.err;
    // The new folder takes its name from the archive without the extension.
    EXPECT_EQ(readText(folder / "out" / "사진" / "여행" / "첫날.txt"), "바다");
}

// Each bad input: exit 1, a message naming the fault, no folder left behind.
TEST(DocArchiveEngine, BadInputsFailCleanly) {
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("zip");
    struct Case {
        const char* name;
        const char* message;
    };
    TempFolder folder;
    // A harmless entry comes before the bad one, so a failure met partway must still leave nothing
    // of fine.txt behind.
    KestTest::makeZip(folder, "up.zip", {{"fine.txt", "ok"}, {"../x", "escaped"}});
    KestTest::makeZip(folder, "root.zip", {{"/etc/x", "escaped"}});
    KestTest::makeZip(folder, "drive.zip", {{"C:\\x", "escaped"}});
    folder.write("text.zip", "no archive here\n");
    auto whole = KestTest::makeZip(folder, "whole.zip", {{"a.bin", std::string(300000, 'z')}, {"b.txt", "b"}});
    const std::string bytes = readText(whole);
    // A ZIP keeps its directory at the end, so half the file has entries at the front but has lost
    // the directory.
    folder.write("cut.zip", bytes.substr(0, bytes.size() / 2));
    // Each message is searched for as a part of the error output. The three path cases name the
    // entry at fault, the drive case only as far as "C:", and the cut file is held only to the
    // first word.
    const Case cases[] = {
        {"up.zip", "경로가 압축 폴더 밖을 가리키는 위험한 항목이 있어요: ../x"},
        {"root.zip", "경로가 압축 폴더 밖을 가리키는 위험한 항목이 있어요: /etc/x"},
        {"drive.zip", "경로가 압축 폴더 밖을 가리키는 위험한 항목이 있어요: C:"},
        {"text.zip", "지원하지 않거나 손상된 압축 파일이에요."},
        {"cut.zip", "압축 "},
    };
    for (const auto& c : cases) {
        KestTest::IsolatedHome home;
        auto out = folder / (std::string(c.name) + ".out");
        auto result = KestTest::runProgram(
            {"convert", (folder / c.name).string(), "--preset", "arc-extract", "-o", out.string()});
        EXPECT_EQ(result.exit, 1) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        EXPECT_TRUE(fileNames(out).empty()) << c.name;
        // This is where "../x" would land if it were resolved against the output folder itself.
        // One landing inside that folder is caught by the check before.
        EXPECT_FALSE(fs::exists(folder / "x"));
    }
}

TEST(DocArchiveEngine, SymlinkEntryIsSkipped) {
    KEST_REQUIRE_PROGRAM("zip");
    KestTest::IsolatedHome home;
    TempFolder folder;
    folder.write("src/real.txt", "real");
    // The option -y stores the link as a link. Without it zip would follow the link and pack the
    // file it points to, and the test would not meet a link entry.
    ASSERT_EQ(runShell("cd " + q(folder / "src") + " && ln -s /etc/passwd pw && zip -q -y ../l.zip real.txt pw").status,
              0);
    auto result = KestTest::runProgram(
        {"convert", (folder / "l.zip").string(), "--preset", "arc-extract", "-o", (folder / "out").string()});
    EXPECT_EQ(result.exit, 0) << result.err;
    // A link is passed over without failing the run: the exit code is 0 and the ordinary file is
    // there.
    EXPECT_EQ(fileNames(folder / "out" / "l"), std::vector<std::string>{"real.txt"});
}

// The refusal must come before the clean-up that removes the folder of a failed unpacking, or the
// user's own file would go with it.
TEST(DocArchiveEngine, NonEmptyTargetIsLeftAsItIs) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto zip = KestTest::makeZip(folder, "a.zip", {{"a.txt", "new"}});
    folder.write("out/keep.txt", "mine");
    EXPECT_EQ(convertFailure(request(zip, folder / "out", folder / "work")), "같은 이름의 폴더가 이미 있어요.");
    EXPECT_EQ(fileNames(folder / "out"), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(readText(folder / "out" / "keep.txt"), "mine");
}

TEST(DocArchiveEngine, PasswordOpensAESZipOnlyWhenRight) {
    KEST_REQUIRE_PROGRAM("bsdtar");
    TempFolder folder;
    folder.write("src/s.txt", "secret");
    ASSERT_EQ(
        runShell("cd " + q(folder / "src") +
                 " && bsdtar --format zip --options zip:encryption=aes256 --passphrase 'k3y' -cf ../aes.zip s.txt")
            .status,
        0);
    struct Case {
        std::optional<std::string> password;
        bool opens;
    };
    // The right password, a wrong one and none. The last two must give the same opening words, so
    // the message does not have to tell them apart.
    const Case cases[] = {{"k3y", true}, {"wrong", false}, {std::nullopt, false}};
    int round = 0;
    for (const auto& c : cases) {
        // Each round gets its own output folder, because a folder that already has files in it is
        // refused.
        auto out = folder / ("out" + std::to_string(round++));
        auto r = request(folder / "aes.zip", out, folder / "work");
        r.options.archive = ArchiveOptions{};
        r.options.archive->password = c.password;
        std::string message = convertFailure(r);
        if (c.opens) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(readText(out / "s.txt"), "secret");
        } else {
            // A rfind from position 0 that returns 0 means the message starts with this text; the
            // detail after it is left open.
            EXPECT_EQ(message.rfind("압축 데이터가 손상됐거나 암호가 맞지 않아요. ", 0), 0u) << message;
            // The password never shows up in what the user reads.
            if (c.password) {
                EXPECT_EQ(message.find(*c.password), std::string::npos);
            }
            EXPECT_FALSE(fs::exists(out)) << "a failed unpack removes its folder";
        }
    }
}

// Edges must use the registry's normal form of a format. An alias would be an id that requests no
// longer carry once they are normalised.
TEST(DocArchiveEngine, EdgesUseRegistryIds) {
    const auto& registry = FormatRegistry::shared();
    auto edges = DocArchiveEngine().edges();
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& edge : edges) {
        EXPECT_TRUE(registry.isKnown(edge.from)) << edge.from.raw;
        EXPECT_EQ(registry.normalize(edge.from.raw), edge.from) << edge.from.raw;
        // The insertion reports false for a pair already seen, which catches two aliases merging
        // into the same edge twice.
        EXPECT_TRUE(seen.insert({edge.from.raw, edge.to.raw}).second) << edge.from.raw << " twice";
    }
    for (const char* id : {"tbz2", "lzh", "warc", "msix", "vsix", "aar", "zst", "deb", "iso"})
        EXPECT_TRUE(seen.count({id, "folder"})) << id;
    // These are aliases: their edges appear under "tbz2" and "lzh" instead, as the list above
    // expects.
    EXPECT_FALSE(seen.count({"tbz", "folder"}));
    EXPECT_FALSE(seen.count({"lha", "folder"}));
}

TEST(DocArchiveEngine, DecompressStreamBoundsAndMessages) {
    KEST_REQUIRE_PROGRAM("gzip");
    KEST_REQUIRE_PROGRAM("xz");
    TempFolder folder;
    folder.write("n.txt", "line one\nline two\n");
    // Three inputs are made here. Noise hardly shrinks, so the xz stream is about 200 KB and
    // cutting it at 100000 bytes leaves a good start without an end. The 300 million zeros shrink
    // to well under a megabyte, so a tiny file asks for a huge output.
    ASSERT_EQ(runShell("cd " + q(folder.path()) +
                       " && gzip -k n.txt && head -c 200000 /dev/urandom | xz -c | head -c 100000 > cut.xz" +
                       " && head -c 300000000 /dev/zero | gzip -c > zeros.gz")
                  .status,
              0);
    CancelToken cancel;
    DocArchiveEngine::decompressStream(folder / "n.txt.gz", folder / "n.out", cancel);
    EXPECT_EQ(readText(folder / "n.out"), "line one\nline two\n");
    struct Case {
        const char* input;
        const char* message;
    };
    // The first was never compressed, the second stops partway, and the third is valid but grows
    // too large. Each has its own message, so the stage at which decoding stopped can be told.
    const Case cases[] = {
        {"n.txt", "손상된 압축 파일이에요."},
        {"cut.xz", "압축 데이터가 손상됐어요."},
        {"zeros.gz", "압축 해제 크기가 비정상적으로 커요 (압축 폭탄 의심)."},
    };
    for (const auto& c : cases) {
        try {
            DocArchiveEngine::decompressStream(folder / c.input, folder / "x.out", cancel);
            // Reached only when decoding wrongly succeeds, since a failure leaves through the
            // exception.
            ADD_FAILURE() << c.input << " decoded";
        } catch (const DocError& error) {
            EXPECT_EQ(error.message(), c.message) << c.input;
        }
    }
}

// Link entries are counted but never written, so the limit is reached cheaply.
TEST(DocArchiveEngine, TwoHundredThousandAndOneEntriesAreTooMany) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    // Writes an archive of symbolic links only, with the number given on the command line. Low
    // compression keeps the making of so many entries quick.
    auto script = folder.write("make.py", "import sys, tarfile\n"
                                          "with tarfile.open(sys.argv[1], 'w:gz', compresslevel=1) as t:\n"
                                          "    for i in range(int(sys.argv[2])):\n"
                                          "        e = tarfile.TarInfo('l%d' % i)\n"
                                          "        e.type = tarfile.SYMTYPE\n"
                                          "        e.linkname = 'x'\n"
                                          "        t.addfile(e)\n");
    // One more than the 200000 allowed, so the limit is tested right at its edge.
    ASSERT_EQ(runShell("python3 " + q(script) + " " + q(folder / "many.tgz") + " 200001").status, 0);
    auto r = request(folder / "many.tgz", folder / "out", folder / "work");
    // The helper assumes a ZIP unless told otherwise, so the source format of this request is set
    // here.
    r.edge.from = FormatID("tgz");
    EXPECT_EQ(convertFailure(r), "항목이 너무 많은 압축 파일이에요 (최대 200000개).");
    EXPECT_FALSE(fs::exists(folder / "out"));
}

// Every result of the write side, checked by the program that reads it.
TEST(DocArchiveEngine, WritesWhatTheReadersAccept) {
    struct Case {
        const char* name;
        std::vector<const char*> programs;
        std::string make;                   // in the source folder; writes ../NAME
        std::vector<std::string> arguments; // after "convert ../NAME"
        std::string check;                  // in the output folder, on the one result
        std::string expected;               // in the check's output
    };
    // A .tar.gz counts as an archive and is repacked entry by entry, while notes.txt.gz is a
    // single stream that is only compressed anew. The image of site.zip takes the label SITE from
    // the file name; that archive has two rows because a row can look for only one piece of text.
    // In the verbose tar listing the name follows a space, so " a.txt" matches only an entry at
    // the top level, not "./a.txt" or "x/a.txt".
    const Case cases[] = {
        {"backup.tar.gz",
         {"tar", "7z"},
         "tar -czf ../backup.tar.gz .",
         {"--to", "7z"},
         "7z t RESULT && 7z l -ba RESULT",
         "sub/b.txt"},
        {"notes.txt.gz",
         {"gzip", "xz"},
         "cp a.txt notes.txt && gzip notes.txt && mv notes.txt.gz ..",
         {"--to", "xz"},
         "xz -t RESULT && xz -dc RESULT",
         "alpha"},
        {"notes.txt.bz2",
         {"bzip2", "gzip"},
         "cp a.txt notes.txt && bzip2 notes.txt && mv notes.txt.bz2 ..",
         {"--to", "gz"},
         "gzip -t RESULT && gzip -dc RESULT",
         "alpha"},
        {"site.zip",
         {"zip", "isoinfo"},
         "zip -qr ../site.zip .",
         {"--to", "iso"},
         "isoinfo -d -i RESULT && isoinfo -J -f -i RESULT",
         "Volume id: SITE"},
        {"site.zip",
         {"zip", "isoinfo"},
         "zip -qr ../site.zip .",
         {"--to", "iso"},
         "isoinfo -J -f -i RESULT",
         "/sub/b.txt"},
        // A repacked archive keeps its former top level.
        {"x.zip",
         {"zip", "tar"},
         "zip -qr ../x.zip .",
         {"--to", "tgz"},
         "gzip -t RESULT && tar -tvzf RESULT",
         " a.txt"},
        {"x.7z",
         {"7z", "bzip2"},
         "7z a -bd -bso0 ../x.7z .",
         {"--to", "tbz2"},
         "bzip2 -t RESULT && tar -tjf RESULT",
         "sub/b.txt"},
    };
    for (const auto& c : cases) {
        bool missing = false;
        for (const char* program : c.programs) {
            if (!KestTest::findProgram(program)) {
                // Every missing program is reported before the row is skipped, not just the first.
                ADD_FAILURE() << "needs the program " << program << " for " << c.name;
                missing = true;
            }
        }
        if (missing) continue;
        KestTest::IsolatedHome home;
        TempFolder folder;
        makeTree(folder / "src");
        ASSERT_EQ(runShell("cd " + q(folder / "src") + " && " + c.make).status, 0) << c.name;
        std::vector<std::string> arguments{"convert", (folder / c.name).string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The output folder is the test's own, so the one file found there must be the result,
        // whatever name the program gave it.
        arguments.insert(arguments.end(), {"-o", (folder / "out").string()});
        auto result = KestTest::runProgram(arguments);
        EXPECT_EQ(result.exit, 0) << c.name << ": " << result.err;
        auto made = fileNames(folder / "out");
        ASSERT_EQ(made.size(), 1u) << c.name;
        std::string check = c.check;
        // Replaces every RESULT, as the checks first test the file and then read it.
        for (std::size_t at; (at = check.find("RESULT")) != std::string::npos;)
            check.replace(at, 6, q(folder / "out" / made[0]));
        auto checked = runShell(check + " 2>&1");
        EXPECT_EQ(checked.status, 0) << c.name << ": " << check << "\n" << checked.out;
        EXPECT_NE(checked.out.find(c.expected), std::string::npos) << c.name << ": " << checked.out;
    }
}

// Recompression decodes into the work folder, is half done there, and only a
// whole stream is placed on the output.
TEST(DocArchiveEngine, RecompressionGoesThroughTheWorkFolder) {
    KEST_REQUIRE_PROGRAM("gzip");
    KEST_REQUIRE_PROGRAM("xz");
    TempFolder folder;
    folder.write("notes.txt", "some notes\n");
    ASSERT_EQ(runShell("cd " + q(folder.path()) + " && gzip -k notes.txt").status, 0);
    std::mutex lock;
    std::vector<double> seen;
    // The folder "out" is not created here, so the engine has to make it.
    auto r = request(folder / "notes.txt.gz", folder / "out" / "notes.txt.xz", folder / "work", "gz", "xz");
    CancelToken cancel;
    DocArchiveEngine().convert(
        r,
        [&](double x) {
            // The lock lets the callback be called from another thread than the test's.
            std::lock_guard guard(lock);
            seen.push_back(x);
        },
        cancel);
    // Exactly two reports: one half once the stream is decoded and 1 once the new file is in
    // place. Both values are exact in binary, so comparing them for equality is sound.
    EXPECT_EQ(seen, (std::vector<double>{0.5, 1}));
    // The decoded stream is still in the work folder afterwards, under the input's name without
    // its compression extension.
    EXPECT_EQ(readText(folder / "work" / "stream" / "notes.txt"), "some notes\n");
    auto decoded = runShell("xz -dc " + q(r.output));
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.out, "some notes\n");
}

// A write that fails at its end leaves the output as it was: absent, or the
// earlier file, never a part.
TEST(DocArchiveEngine, FailedWritesLeaveTheOutputAlone) {
    KEST_REQUIRE_PROGRAM("gzip");
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    folder.write("notes.txt", std::string(200000, 'n'));
    ASSERT_EQ(runShell("cd " + q(folder.path()) + " && gzip -k notes.txt").status, 0);
    auto whole = KestTest::makeZip(folder, "whole.zip", {{"a.bin", std::string(300000, 'z')}, {"b.txt", "b"}});
    const auto bytes = readText(whole);
    folder.write("cut.zip", bytes.substr(0, bytes.size() / 2));
    auto zip = KestTest::makeZip(folder, "x.zip", {{"a.txt", "alpha"}});
    folder.write("src/a.txt", "alpha");
    DocLibArchive unfinished = DocLibArchive::linked();
    // With no function to close an archive, writing goes well until the very end. That is the
    // latest moment at which a part could be mistaken for a whole file.
    unfinished.writeClose = nullptr;
    struct Case {
        const char* input;
        const char* from;
        const char* to;
        bool earlier; // an earlier file lies at the output
        bool brokenLibrary;
        const char* message;
    };
    // The first four rows fail on the write side, for recompressing, repacking and packing a
    // folder. The last two fail while reading, one from a cut archive and one from a file that was
    // never compressed. With an earlier file at the output, the old contents must survive.
    const Case cases[] = {
        {"notes.txt.gz", "gz", "xz", false, true, "압축 파일을 마무리하지 못했어요."},
        {"notes.txt.gz", "gz", "bz2", true, true, "압축 파일을 마무리하지 못했어요."},
        {"x.zip", "zip", "7z", true, true, "압축 파일을 마무리하지 못했어요."},
        {"src", "folder", "txz", false, true, "압축 파일을 마무리하지 못했어요."},
        {"cut.zip", "zip", "7z", false, false, "압축"},
        {"notes.txt", "gz", "xz", true, false, "손상된 압축 파일이에요."},
    };
    int round = 0;
    for (const auto& c : cases) {
        const fs::path out = folder / ("out" + std::to_string(round)) / ("result." + std::string(c.to));
        // The round goes up only here, after the output has used it, so both folders of a case
        // carry the same number.
        const fs::path work = folder / ("work" + std::to_string(round++));
        fs::create_directories(out.parent_path());
        if (c.earlier) folder.write(out.lexically_relative(folder.path()).string(), "earlier");
        const DocArchiveEngine engine(c.brokenLibrary ? unfinished : DocLibArchive::linked());
        const std::string message = convertFailure(request(folder / c.input, out, work, c.from, c.to), engine);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.input << " to " << c.to << ": " << message;
        // The folder may hold the earlier file or nothing, so a temporary file left beside the
        // output would also fail the test.
        EXPECT_EQ(fileNames(out.parent_path()),
                  c.earlier ? std::vector<std::string>{out.filename().string()} : std::vector<std::string>{})
            << c.input << " to " << c.to;
        if (c.earlier) {
            // The name alone would not show that the earlier file had been replaced.
            EXPECT_EQ(readText(out), "earlier") << c.input << " to " << c.to;
        }
    }
}

// Without the write side both engines say what to install; unpacking still works.
TEST(DocArchiveEngine, StatusFollowsTheWriteSide) {
    KEST_REQUIRE_PROGRAM("python3");
    EXPECT_EQ(DocArchiveEngine().status(), EngineStatus::ready());
    EXPECT_EQ(DocArchiveBatchEngine().status(), EngineStatus::ready());
    DocLibArchive no7z = DocLibArchive::linked();
    // One missing function is enough for both engines to report that writing is unavailable, even
    // though the other formats could still be written.
    no7z.setFormat7zip = nullptr;
    for (const EngineStatus& status : {DocArchiveEngine(no7z).status(), DocArchiveBatchEngine(no7z).status()}) {
        EXPECT_FALSE(status.available);
        EXPECT_EQ(status.package, std::optional<std::string>("libarchive"));
        ASSERT_TRUE(status.reason);
        EXPECT_EQ(status.reason->rfind("이 컴퓨터의 libarchive에서 압축 쓰기 기능을 찾지 못했어요.", 0), 0u)
            << *status.reason;
        // The reason must be longer than its fixed first sentence, without this test fixing the
        // words of the hint.
        EXPECT_GT(status.reason->size(),
                  std::string("이 컴퓨터의 libarchive에서 압축 쓰기 기능을 찾지 못했어요.").size())
            << "the install hint follows";
    }
    TempFolder folder;
    auto zip = KestTest::makeZip(folder, "a.zip", {{"a.txt", "alpha"}});
    // The same incomplete library still unpacks, so an engine that is not ready must not refuse
    // this direction.
    EXPECT_EQ(convertFailure(request(zip, folder / "out", folder / "work"), DocArchiveEngine(no7z)), "");
    EXPECT_EQ(readText(folder / "out" / "a.txt"), "alpha");
}

TEST(DocArchiveEngine, OffersEveryFamily) {
    std::map<std::pair<std::string, std::string>, int> cost;
    // Keyed by the pair of formats, so a pair listed twice would count once here;
    // EdgesUseRegistryIds is the test that rules out doubles.
    for (const auto& edge : DocArchiveEngine().edges()) cost[{edge.from.raw, edge.to.raw}] = edge.cost;
    struct Case {
        const char* from;
        const char* to;
        int cost; // 0: no edge
    };
    // Unpacking and repacking cost 12. Changing the compression of a single stream, or packing a
    // folder, costs 8. A format never leads to itself, and the streams "lzma" and "zst" lack the
    // targets given with 0.
    const Case cases[] = {
        {"zip", "7z", 12},    {"zip", "iso", 12},   {"rar", "folder", 12}, {"deb", "tgz", 12},      {"gz", "zip", 12},
        {"gz", "xz", 8},      {"xz", "bz2", 8},     {"bz2", "gz", 8},      {"zst", "folder", 12},   {"lzma", "tar", 12},
        {"folder", "zip", 8}, {"folder", "iso", 8}, {"tbz2", "zip", 12},   {"zip", "zip", 0},       {"gz", "gz", 0},
        {"tbz2", "tbz2", 0},  {"lzma", "tgz", 0},   {"zst", "iso", 0},     {"folder", "folder", 0}, {"iso", "iso", 0},
    };
    for (const auto& c : cases) {
        auto found = cost.find({c.from, c.to});
        // A missing edge is turned into 0, so one comparison checks both the cost and the absence.
        EXPECT_EQ(found == cost.end() ? 0 : found->second, c.cost) << c.from << " to " << c.to;
    }
    // 310 pairs as written, less the 8 of "tbz" and the 8 of "lha" that merge
    // into "tbz2" and "lzh" ("tbz" to "tbz2" becoming no conversion at all).
    EXPECT_EQ(cost.size(), 294u);
}

// Which folder packing starts from, and what it is called inside the result.
TEST(DocArchiveEngine, PackingKeepsItsLayoutAndLabels) {
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("unzip");
    KEST_REQUIRE_PROGRAM("isoinfo");
    TempFolder folder;
    folder.write("Photos/a.jpg", "a");
    folder.write("Photos/sub/b.jpg", "b");
    auto zip = KestTest::makeZip(folder, "x.zip", {{"a.txt", "alpha"}});
    struct Case {
        fs::path input;
        const char* from;
        const char* to;
        std::string output; // file name in its own folder
        std::optional<std::string> label;
        std::string check; // RESULT is the output
        std::string expected;
    };
    // A packed folder becomes the top entry of its archive. A disk image without options takes its
    // label from the output's name, so report.iso gives REPORT. A given label is put in capitals
    // and loses what does not fit: "My Backup 2024!" becomes MYBACKUP2024. An empty label falls
    // back on the name of the folder being packed, which is PHOTOS for a folder and UNPACKED for
    // an archive that was unpacked first.
    const Case cases[] = {
        {folder / "Photos", "folder", "zip", "p.zip", std::nullopt, "unzip -Z1 RESULT | LC_ALL=C sort",
         "Photos/\nPhotos/a.jpg\nPhotos/sub/\nPhotos/sub/b.jpg\n"},
        {zip, "zip", "iso", "report.iso", std::nullopt, "isoinfo -d -i RESULT | grep 'Volume id'",
         "Volume id: REPORT\n"},
        {zip, "zip", "iso", "report.iso", "My Backup 2024!", "isoinfo -d -i RESULT | grep 'Volume id'",
         "Volume id: MYBACKUP2024\n"},
        {zip, "zip", "iso", "report.iso", "", "isoinfo -d -i RESULT | grep 'Volume id'", "Volume id: UNPACKED\n"},
        {folder / "Photos", "folder", "iso", "p.iso", "", "isoinfo -d -i RESULT | grep 'Volume id'",
         "Volume id: PHOTOS\n"},
    };
    int round = 0;
    for (const auto& c : cases) {
        const fs::path out = folder / ("out" + std::to_string(round)) / c.output;
        // The round goes up here, after the output path has used it, so each case has an output
        // and a work folder with the same number.
        auto r = request(c.input, out, folder / ("work" + std::to_string(round++)), c.from, c.to);
        if (c.label) {
            r.options.archive = ArchiveOptions{};
            r.options.archive->volumeLabel = c.label;
            // A disk image takes no password, yet one given here is not refused, unlike for the 7z
            // and tgz outputs in PackingRefusals.
            r.options.archive->password = "ignored by disk images";
        }
        fs::create_directories(out.parent_path());
        ASSERT_EQ(convertFailure(r), "") << c.output;
        std::string check = c.check;
        // One replacement is enough, since each check names RESULT once.
        check.replace(check.find("RESULT"), 6, q(out));
        EXPECT_EQ(runShell(check).out, c.expected) << c.from << " to " << c.output;
    }
}

TEST(DocArchiveEngine, PackingRefusals) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    folder.write("Photos/a.jpg", "a");
    auto zip = KestTest::makeZip(folder, "x.zip", {{"a.txt", "alpha"}});
    struct Case {
        fs::path input;
        const char* from;
        const char* to;
        fs::path output;
        std::optional<std::string> password;
        const char* message;
    };
    // The first output lies inside the folder being packed, so the archive could take in itself.
    // The others ask for a password in a format that is not offered one, once from a folder and
    // once when repacking.
    const Case cases[] = {
        {folder / "Photos", "folder", "zip", folder / "Photos" / "in.zip", std::nullopt,
         "압축할 폴더 밖에 저장하세요."},
        {folder / "Photos", "folder", "7z", folder / "o1" / "p.7z", "pw", "암호는 ZIP 형식에서만 지원해요."},
        {zip, "zip", "tgz", folder / "o2" / "x.tgz", "pw", "암호는 ZIP 형식에서만 지원해요."},
    };
    for (const auto& c : cases) {
        fs::create_directories(c.output.parent_path());
        auto r = request(c.input, c.output, folder / "work", c.from, c.to);
        // The options are created only for rows with a password, so the first row is refused for
        // its place alone.
        if (c.password) {
            r.options.archive = ArchiveOptions{};
            r.options.archive->password = c.password;
        }
        EXPECT_EQ(convertFailure(r), c.message) << c.output;
        EXPECT_FALSE(fs::exists(c.output)) << c.output;
    }
    // The first row's output folder is the source itself, so this also catches a temporary file
    // left there.
    EXPECT_EQ(fileNames(folder / "Photos"), std::vector<std::string>{"a.jpg"});
}

TEST(DocArchiveEngine, PasswordMakesAnAESZip) {
    KEST_REQUIRE_PROGRAM("7z");
    TempFolder folder;
    folder.write("Photos/a.jpg", "a");
    auto r = request(folder / "Photos", folder / "out" / "p.zip", folder / "work", "folder", "zip");
    r.options.archive = ArchiveOptions{};
    r.options.archive->password = "s3cret pw";
    fs::create_directories(folder / "out");
    ASSERT_EQ(convertFailure(r), "");
    // The password contains a space, so the whole option is quoted for the shell.
    EXPECT_EQ(runShell("7z t '-ps3cret pw' " + q(r.output) + " >/dev/null 2>&1").status, 0);
    // A wrong password has to fail; otherwise the check above would also pass for an archive that
    // is not encrypted.
    EXPECT_NE(runShell("7z t -pwrong " + q(r.output) + " >/dev/null 2>&1").status, 0);
    // The entry list of an encrypted ZIP can be read without the password, so the method can be
    // checked without giving it.
    auto technical = runShell("7z l -slt " + q(r.output));
    EXPECT_NE(technical.out.find("AES-256"), std::string::npos) << technical.out;
}

// Unpacking into a folder runs up to 0.95 and then 1; repacking gives the
// first half to unpacking and the second to packing; the relay never falls.
TEST(DocArchiveEngine, ProgressRisesThroughTheHalves) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    std::vector<std::pair<std::string, std::string>> members;
    // Incompressible, so the written share of the archive grows entry by entry.
    std::mt19937 random(7);
    // A hundred entries of 1000 bytes give progress many steps to report. The fixed seed makes the
    // same archive in every run.
    for (int i = 0; i < 100; ++i) {
        std::string bytes(1000, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        members.push_back({"f" + std::to_string(i) + ".bin", bytes});
    }
    auto zip = KestTest::makeZip(folder, "x.zip", members);
    struct Case {
        const char* to;
        fs::path output;
        double lastBeforeOne;
        double least, most; // bounds of everything before the final 1
    };
    // Unpacking may report no more than 0.95 before its final 1, while repacking to tar has no
    // such gap to keep.
    const Case cases[] = {
        {"folder", folder / "unpacked", 0.95, 0, 0.95},
        {"tar", folder / "o" / "x.tar", 1.0, 0, 1.0},
    };
    fs::create_directories(folder / "o");
    for (const auto& c : cases) {
        std::mutex lock;
        std::vector<double> seen;
        CancelToken cancel;
        DocArchiveEngine().convert(
            request(zip, c.output, folder / (std::string("w") + c.to), "zip", c.to),
            [&](double x) {
                // Guards the list in case the engine reports from another thread.
                std::lock_guard guard(lock);
                seen.push_back(x);
            },
            cancel);
        // Stops here when there are too few reports, because the check below reads the one before
        // the last.
        ASSERT_GE(seen.size(), 3u) << c.to;
        EXPECT_EQ(seen.back(), 1.0) << c.to;
        // Equal neighbours are allowed; a step back is not, not even where unpacking hands over to
        // packing.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << c.to;
        EXPECT_LE(seen[seen.size() - 2], c.lastBeforeOne) << c.to;
        if (std::string(c.to) == "tar") {
            // Both halves show: something at or under 0.5, something above it.
            EXPECT_LE(seen.front(), 0.5);
            // A value strictly between one half and 1 can only come from the packing half, so this
            // fails if packing reports nothing until it is done.
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double x) { return x > 0.5 && x < 1; }));
        }
    }
}
