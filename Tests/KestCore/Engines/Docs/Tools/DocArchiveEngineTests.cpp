// test-label: archives
#include "KestCore/Engines/Docs/Core/DocError.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveEngine.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "Support/ArchiveFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace KestCore;
using KestTest::fileNames;
using KestTest::readText;
using KestTest::runShell;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

std::string q(const fs::path& path) { return "'" + path.string() + "'"; }

// A small tree with a nested folder, a Korean name and a binary file.
void makeTree(const fs::path& root) {
    fs::create_directories(root / "sub" / "깊은");
    std::ofstream(root / "a.txt") << "alpha\n";
    std::ofstream(root / "sub" / "b.txt") << "beta\n";
    std::ofstream(root / "sub" / "깊은" / "한글 이름.txt") << "가나다\n";
    ASSERT_EQ(runShell("head -c 100000 /dev/urandom > " + q(root / "sub" / "noise.bin")).status, 0);
}

ConvertRequest request(const fs::path& input, const fs::path& output, const fs::path& work) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = FormatID("zip");
    r.edge.to = FormatID::folder;
    r.original = r.edge.from;
    r.work = work;
    return r;
}

std::string convertFailure(const ConvertRequest& r) {
    CancelToken cancel;
    try {
        DocArchiveEngine().convert(r, {}, cancel);
    } catch (const DocError& error) {
        return error.message();
    }
    return "";
}

} // namespace

// Through the program, each archive unpacks to what the reference tool gives.
TEST(DocArchiveEngine, UnpacksLikeTheReferenceTool) {
    KEST_REQUIRE_PROGRAM("bsdtar");
    struct Case {
        const char* name;
        const char* program; // the maker, which the case needs
        std::string make;    // run in the source folder; writes ../NAME
        std::string reference = "bsdtar -xf ../NAME -C ../ref";
    };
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
            ADD_FAILURE() << "needs the program " << c.program << " for " << c.name;
            continue;
        }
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
        auto diff = runShell("diff -r " + q(folder / "ref") + " " + q(folder / "out" / made[0]) + " 2>&1");
        EXPECT_EQ(diff.status, 0) << c.name << "\n" << diff.out;
    }
}

TEST(DocArchiveEngine, KoreanNamesFromPythonSurvive) {
    KEST_REQUIRE_PROGRAM("python3");
    KestTest::IsolatedHome home;
    TempFolder folder;
    auto zip = KestTest::makeZip(folder, "사진.zip", {{"여행/첫날.txt", "바다"}, {"여행/", ""}});
    auto result =
        KestTest::runProgram({"convert", zip.string(), "--preset", "arc-extract", "-o", (folder / "out").string()});
    EXPECT_EQ(result.exit, 0) << result.err;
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
    KestTest::makeZip(folder, "up.zip", {{"fine.txt", "ok"}, {"../x", "escaped"}});
    KestTest::makeZip(folder, "root.zip", {{"/etc/x", "escaped"}});
    KestTest::makeZip(folder, "drive.zip", {{"C:\\x", "escaped"}});
    folder.write("text.zip", "no archive here\n");
    auto whole = KestTest::makeZip(folder, "whole.zip", {{"a.bin", std::string(300000, 'z')}, {"b.txt", "b"}});
    const std::string bytes = readText(whole);
    folder.write("cut.zip", bytes.substr(0, bytes.size() / 2));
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
        EXPECT_FALSE(fs::exists(folder / "x"));
    }
}

TEST(DocArchiveEngine, SymlinkEntryIsSkipped) {
    KEST_REQUIRE_PROGRAM("zip");
    KestTest::IsolatedHome home;
    TempFolder folder;
    folder.write("src/real.txt", "real");
    ASSERT_EQ(runShell("cd " + q(folder / "src") + " && ln -s /etc/passwd pw && zip -q -y ../l.zip real.txt pw").status,
              0);
    auto result = KestTest::runProgram(
        {"convert", (folder / "l.zip").string(), "--preset", "arc-extract", "-o", (folder / "out").string()});
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(fileNames(folder / "out" / "l"), std::vector<std::string>{"real.txt"});
}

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
    const Case cases[] = {{"k3y", true}, {"wrong", false}, {std::nullopt, false}};
    int round = 0;
    for (const auto& c : cases) {
        auto out = folder / ("out" + std::to_string(round++));
        auto r = request(folder / "aes.zip", out, folder / "work");
        r.options.archive = ArchiveOptions{};
        r.options.archive->password = c.password;
        std::string message = convertFailure(r);
        if (c.opens) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(readText(out / "s.txt"), "secret");
        } else {
            EXPECT_EQ(message.rfind("압축 데이터가 손상됐거나 암호가 맞지 않아요. ", 0), 0u) << message;
            // The password never shows up in what the user reads.
            if (c.password) {
                EXPECT_EQ(message.find(*c.password), std::string::npos);
            }
            EXPECT_FALSE(fs::exists(out)) << "a failed unpack removes its folder";
        }
    }
}

TEST(DocArchiveEngine, EdgesUseRegistryIds) {
    const auto& registry = FormatRegistry::shared();
    auto edges = DocArchiveEngine().edges();
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& edge : edges) {
        EXPECT_TRUE(registry.isKnown(edge.from)) << edge.from.raw;
        EXPECT_EQ(registry.normalize(edge.from.raw), edge.from) << edge.from.raw;
        EXPECT_TRUE(seen.insert({edge.from.raw, edge.to.raw}).second) << edge.from.raw << " twice";
    }
    for (const char* id : {"tbz2", "lzh", "warc", "msix", "vsix", "aar", "zst", "deb", "iso"})
        EXPECT_TRUE(seen.count({id, "folder"})) << id;
    EXPECT_FALSE(seen.count({"tbz", "folder"}));
    EXPECT_FALSE(seen.count({"lha", "folder"}));
}

TEST(DocArchiveEngine, DecompressStreamBoundsAndMessages) {
    KEST_REQUIRE_PROGRAM("gzip");
    KEST_REQUIRE_PROGRAM("xz");
    TempFolder folder;
    folder.write("n.txt", "line one\nline two\n");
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
    const Case cases[] = {
        {"n.txt", "손상된 압축 파일이에요."},
        {"cut.xz", "압축 데이터가 손상됐어요."},
        {"zeros.gz", "압축 해제 크기가 비정상적으로 커요 (압축 폭탄 의심)."},
    };
    for (const auto& c : cases) {
        try {
            DocArchiveEngine::decompressStream(folder / c.input, folder / "x.out", cancel);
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
    auto script = folder.write("make.py", "import sys, tarfile\n"
                                          "with tarfile.open(sys.argv[1], 'w:gz', compresslevel=1) as t:\n"
                                          "    for i in range(int(sys.argv[2])):\n"
                                          "        e = tarfile.TarInfo('l%d' % i)\n"
                                          "        e.type = tarfile.SYMTYPE\n"
                                          "        e.linkname = 'x'\n"
                                          "        t.addfile(e)\n");
    ASSERT_EQ(runShell("python3 " + q(script) + " " + q(folder / "many.tgz") + " 200001").status, 0);
    auto r = request(folder / "many.tgz", folder / "out", folder / "work");
    r.edge.from = FormatID("tgz");
    EXPECT_EQ(convertFailure(r), "항목이 너무 많은 압축 파일이에요 (최대 200000개).");
    EXPECT_FALSE(fs::exists(folder / "out"));
}
