// test-label: tools
// Unpacking through the built program, in the plain C locale of a bare shell.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

namespace {

namespace fs = std::filesystem;
using KestTest::runProgram;
using KestTest::TempFolder;

} // namespace

// Unpacks a zip with Korean names under LC_ALL=C, where a program relying on the locale could
// garble them, then offers a text file with a zip ending, which must be refused without leaving
// anything behind.
TEST(KestrandArchives, UnpackKeepsKoreanNamesAndRefusesNonArchives) {
    KEST_REQUIRE_PROGRAM("zip");
    TempFolder folder;
    folder.write("src/폴더/보고서.txt", "본문\n");
    ASSERT_EQ(KestTest::runShell("cd '" + (folder / "src").string() + "' && zip -qr ../백업.zip .").status, 0);
    folder.write("notes.zip", "only a line of text under an archive's name\n");
    // With the source gone, the text read back later can only come from the archive.
    fs::remove_all(folder / "src");

    const std::vector<std::pair<std::string, std::string>> plainC = {{"LC_ALL", "C"}};
    auto good = runProgram({"--convert", "unpack", "--", "백업.zip"}, folder.path(), plainC);
    EXPECT_EQ(good.exit, 0) << good.err;
    EXPECT_EQ(KestTest::readText(folder / "백업-files/폴더/보고서.txt"), "본문\n");

    auto bad = runProgram({"--convert", "unpack", "--", "notes.zip"}, folder.path(), plainC);
    EXPECT_EQ(bad.exit, 1);
    EXPECT_NE(bad.err.find("지원하지 않는 압축 파일이에요."), std::string::npos) << bad.err;
    // The exact listing shows that the refused notes.zip got no "-files" folder.
    EXPECT_EQ(KestTest::fileNames(folder.path()), (std::vector<std::string>{"notes.zip", "백업-files", "백업.zip"}));
}
