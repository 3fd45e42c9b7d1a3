// test-label: hwpx
// HWPX documents through the built program: the planner's own routes, and
// packages that must fail alone with a message and leave nothing behind.
#include "Support/ArchiveFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using KestTest::runProgram;
using KestTest::TempFolder;

// Runs conversions to and from HWPX and checks the exit status, the message and the files left in
// the output folder. The packages are built in a temporary folder, from Markdown by the program
// itself or as small ZIP files written by the test. This helper wraps paragraph markup in a
// section root that declares both namespace prefixes, so the result is a complete section
// document.
std::string section(const std::string& body) {
    return R"(<hs:sec xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section" )"
           R"(xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph">)" +
           body + "</hs:sec>";
}

} // namespace

TEST(KestrandHwpx, MarkdownGoesToHWPXAndBackToText) {
    TempFolder folder;
    // Holds one heading, one list and one table, so that each of the three is followed through
    // both conversions.
    const fs::path md = folder.write("notes.md", "# 제목\n\n- 하나\n- 둘\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    const auto there = runProgram({"convert", md.string(), "--to", "hwpx", "-o", (folder / "out").string()});
    ASSERT_EQ(there.exit, 0) << there.err;
    const fs::path hwpx = folder / "out" / "notes.hwpx";
    // A second run reads the file from disk, so nothing but the package itself carries the content
    // over.
    const auto back = runProgram({"convert", hwpx.string(), "--to", "txt", "-o", (folder / "back").string()});
    ASSERT_EQ(back.exit, 0) << back.err;
    // The text keeps the structure without the Markdown signs: list items begin with a bullet, and
    // the cells of a table row are separated by tabs.
    EXPECT_EQ(KestTest::readText(folder / "back" / "notes.txt"), "제목\n\n• 하나\n• 둘\n\na\tb\n1\t2\n");
}

TEST(KestrandHwpx, BadPackagesFailAloneWithTheirMessage) {
    TempFolder folder;
    struct Case {
        const char* name;
        fs::path file;
        const char* message;
    };
    // The table has a single cell, but its column address is 2000000000. Filling up the columns
    // before it would take two billion empty cells.
    const std::string wide = R"(<hp:p><hp:run><hp:tbl><hp:tr><hp:tc><hp:cellAddr colAddr="2000000000"/>)"
                             R"(<hp:subList><hp:p><hp:run><hp:t>far</hp:t></hp:run></hp:p></hp:subList></hp:tc>)"
                             R"(</hp:tr></hp:tbl></hp:run></hp:p>)";
    // The three inputs fail at successive stages: the first is no ZIP at all, the second is a ZIP
    // without a section, and the third has a section whose XML is cut off.
    const std::vector<Case> cases{
        {"text", folder.write("in/text.hwpx", "plain words, no package\n"), "ZIP"},
        {"no section", KestTest::makeZip(folder, "in/nosection.hwpx", {{"Contents/header.xml", "<head/>"}}),
         "HWPX 본문(section)을 찾지 못했어요."},
        {"broken section", KestTest::makeZip(folder, "in/broken.hwpx", {{"Contents/section0.xml", "<hs:sec><hp:p>"}}),
         "XML 구조를 읽지 못했어요."},
    };
    for (const Case& c : cases) {
        // Each case has its own output folder, so a leftover file can be blamed on the right one.
        const fs::path out = folder / ("out-" + std::string(c.name));
        const auto result = runProgram({"convert", c.file.string(), "--to", "md", "-o", out.string()});
        EXPECT_EQ(result.exit, 1) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        // A failed conversion must not leave a partial or empty document behind.
        EXPECT_TRUE(KestTest::fileNames(out).empty()) << c.name;
    }
    // A far cell address is ignored rather than padded out.
    const fs::path far = KestTest::makeZip(folder, "in/far.hwpx", {{"Contents/section0.xml", section(wide)}});
    const auto result = runProgram({"convert", far.string(), "--to", "txt", "-o", (folder / "far").string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    // The text is the cell's word and a line end, with no tabs in front of it.
    EXPECT_EQ(KestTest::readText(folder / "far" / "far.txt"), "far\n");
}
