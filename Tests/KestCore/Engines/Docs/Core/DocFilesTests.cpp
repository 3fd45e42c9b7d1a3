// test-label: doccore
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Checks the file helpers of DocFiles on real files in a temporary folder: reading under a size
// cap, decoding Korean text, turning a foreign name into one usable file name, finding a free
// name, and making folders. Refusals meant for the user arrive as DocError and are compared by
// message, while file system failures must come through as FileError. The name tests build on each
// other's rules: safeName yields one component short enough to create, and unique then only
// proposes a name beside what is already there.
std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// The message a call fails with, "" when it does not fail with a DocError.
template <class Call> std::string docMessage(Call call) {
    // Any exception other than a DocError becomes a text that no case expects, so the row fails
    // and the remaining rows still run.
    try {
        call();
    } catch (const DocError& error) {
        return error.message();
    } catch (...) {
        return "another error";
    }
    return "";
}

} // namespace

TEST(DocFilesRead, RefusesWhatIsNotASmallRegularFile) {
    KestTest::TempFolder folder;
    const auto exact = folder.write("exact.txt", std::string(1000, 'x'));
    const auto over = folder.write("over.txt", std::string(1001, 'x'));
    const auto pipe = folder / "pipe";
    // Opening a pipe for reading normally blocks until a writer comes, and none comes here, so a
    // reader that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        fs::path file;
        std::int64_t max;
        std::string message;
    };
    // The cap is inclusive: 1000 bytes pass a cap of 1000 and 1001 do not. The message gives whole
    // megabytes, so a cap of 1000 bytes shows as 0. A cap of -1 refuses the file too and doesn't
    // mean "no limit".
    const std::vector<Case> cases = {
        {exact, 1000, ""},
        {over, 1000, "파일이 너무 커요 (최대 0MB)."},
        {over, DocFiles::documentCap, ""},
        {exact, -1, "파일이 너무 커요 (최대 0MB)."},
        {folder.path(), DocFiles::documentCap, "일반 파일을 선택하세요."},
        {pipe, DocFiles::documentCap, "일반 파일을 선택하세요."}, // refused, never waited on
    };
    for (const auto& c : cases)
        EXPECT_EQ(docMessage([&] { DocFiles::read(c.file, c.max); }), c.message) << c.file << " " << c.max;
    EXPECT_EQ(DocFiles::read(exact, 1000), std::string(1000, 'x'));
}

TEST(DocFilesRead, NamesTheCapInMegabytes) {
    KestTest::TempFolder folder;
    // A sparse file one byte over the cap costs no disk space.
    const auto big = folder / "big.bin";
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, DocFiles::documentCap + 1), 0);
    ::close(fd);
    EXPECT_EQ(docMessage([&] { DocFiles::read(big, DocFiles::documentCap); }), "파일이 너무 커요 (최대 256MB).");
}

TEST(DocFilesRead, PassesFileErrorsOn) {
    KestTest::TempFolder folder;
    try {
        DocFiles::read(folder / "missing.txt", DocFiles::documentCap);
        FAIL() << "a missing file was read";
    } catch (const FileError& error) {
        // The system's error number must survive, so that callers can tell a missing file from
        // other failures.
        EXPECT_EQ(error.code, ENOENT);
    }
}

TEST(DocFilesDecode, ReadsKoreanMadeByIconv) {
    KEST_REQUIRE_PROGRAM("iconv");
    KestTest::TempFolder folder;
    const auto file = folder / "cp949.txt";
    // "똠" exists only in the extended Korean set, not in plain EUC-KR.
    const std::string text = "똠방각하 보고서\n둘째 줄";
    // printf '%s' adds no line feed and leaves the text uninterpreted, so the file holds just the
    // converted characters.
    ASSERT_EQ(
        KestTest::runShell("printf '%s' '" + text + "' | iconv -f UTF-8 -t CP949 > '" + file.string() + "'").status, 0);
    const std::string bytes = DocFiles::read(file, DocFiles::documentCap);
    // Proves that iconv converted something: a Hangul syllable takes two bytes in CP949 and three
    // in UTF-8. With equal bytes the decode check below would pass without any Korean decoding.
    ASSERT_NE(bytes, text);
    EXPECT_EQ(DocFiles::decode(bytes), text);
}

TEST(DocFilesSafeName, MakesOneComponent) {
    struct Case {
        std::string name, fallback, result;
    };
    // Both slashes separate folders, so the first name shrinks to "report:v2.docx" and then loses
    // its colon. Outer white space goes before leading dots do, which is why ". hidden" keeps the
    // space behind its dot. Control characters and line separators vanish, but the joiner U+200D
    // stays, as it holds an emoji together. The fallback steps in when nothing is left, and its
    // spaces are not trimmed.
    const std::vector<Case> cases = {
        {"C:\\Users\\kim\\report:v2.docx", "f", "reportv2.docx"},
        {"dir\\sub\\a:b.txt", "f", "ab.txt"},
        {"folder/name/", "f", "name"},
        {"///", "f", "f"},
        {"...", "f", "f"},
        {"", "fallback.txt", "fallback.txt"},
        {". hidden", "f", " hidden"},
        {"..name.txt", "f", "name.txt"},
        {"  \t a\u3000 ", "f", "a"},
        {"line\r\nbreak\u2028\u0085.txt", "f", "linebreak.txt"},
        {"tab\there\x01", "f", "tabhere"},
        {"cafe\u0301 \U0001F469\u200D\U0001F4BB", "f", "cafe\u0301 \U0001F469\u200D\U0001F4BB"},
        {"\n\r", "  kept as is  ", "  kept as is  "},
    };
    for (const auto& c : cases) EXPECT_EQ(DocFiles::safeName(c.name, c.fallback), c.result) << c.name;
}

TEST(DocFilesSafeName, KeepsLongNamesWithinTheFileSystemLimit) {
    struct Case {
        std::string name, result;
    };
    // Two limits show here. More than 200 characters are cut to 120, so 200 stay and 201 do not; a
    // name too long in bytes is cut to fit 240, which is 80 characters of three bytes. The last
    // row has 20 characters of 11 bytes, 220 in all, and stays whole.
    const std::vector<Case> cases = {
        {repeated("가", 70), repeated("가", 70)},  // 210 bytes, 70 characters
        {repeated("가", 150), repeated("가", 80)}, // 120 characters would be 360 bytes
        {std::string(201, 'a'), std::string(120, 'a')},
        {std::string(200, 'a'), std::string(200, 'a')},
        // A character of several code points is never split.
        {repeated("e\u0301", 100), repeated("e\u0301", 80)},
        {repeated("\U0001F469\u200D\U0001F4BB", 20), repeated("\U0001F469\u200D\U0001F4BB", 20)},
    };
    KestTest::TempFolder folder;
    for (const auto& c : cases) {
        const std::string name = DocFiles::safeName(c.name, "f");
        EXPECT_EQ(name, c.result) << c.name.size();
        // Creating the file tests the length against the real file system, not just against the
        // table.
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << "cannot create a file of " << name.size() << " bytes";
        if (fd >= 0) ::close(fd);
    }
    // The fallback goes through the same cut: 450 bytes become 240.
    EXPECT_EQ(DocFiles::safeName("", repeated("가", 150)), repeated("가", 80));
}

TEST(DocFilesUnique, CountsPastTakenNames) {
    KestTest::TempFolder folder;
    folder.write("report.pdf", "");
    folder.write("report (2).pdf", "");
    folder.write("README", "");
    folder.write("archive.tar.gz", "");
    folder.write(".profile", "");
    fs::create_directory(folder / "photos");
    // A link to nothing still occupies its name, although fs::exists, which follows links, would
    // call it absent.
    fs::create_symlink(folder / "nowhere", folder / "dangling.txt");
    struct Case {
        std::string name, result;
    };
    // The count starts at 2 and goes before the last extension only, hence "archive.tar (2).gz". A
    // leading dot starts no extension, so ".profile" gets its number at the end.
    const std::vector<Case> cases = {
        {"report.pdf", "report (3).pdf"}, {"README", "README (2)"}, {"archive.tar.gz", "archive.tar (2).gz"},
        {".profile", ".profile (2)"},     {"photos", "photos (2)"}, {"dangling.txt", "dangling (2).txt"},
        {"free.txt", "free.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocFiles::unique(folder.path(), c.name), folder / c.result) << c.name;
    // Five files, one folder and one link were made above; unique must propose a name without
    // creating it.
    EXPECT_EQ(KestTest::fileNames(folder.path()).size(), 7u) << "unique made something";
}

TEST(DocFilesFolders, MakeFoldersAndTellSizes) {
    KestTest::TempFolder folder;
    const auto deep = folder / "a" / "b" / "c";
    DocFiles::ensureFolder(deep);
    EXPECT_TRUE(fs::is_directory(deep));
    const auto inside = folder.write("a/b/c/keep.txt", "12345");
    // A second call on an existing folder must succeed and leave its contents alone.
    DocFiles::ensureFolder(deep);
    EXPECT_EQ(KestTest::readText(inside), "12345");
    EXPECT_EQ(DocFiles::size(inside), 5);
    // A missing file counts as 0 bytes, so size alone can't tell it from an empty one.
    EXPECT_EQ(DocFiles::size(folder / "missing"), 0);
    // A regular file stands in the way in both calls: here as a parent, below as the target
    // itself.
    EXPECT_THROW(DocFiles::ensureFolder(inside / "below"), FileError);
    EXPECT_THROW(DocFiles::ensureFolder(inside), FileError);
}
