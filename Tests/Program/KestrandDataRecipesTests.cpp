// test-label: datarecipes
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using KestTest::quoted;
using KestTest::readText;
using KestTest::runProgram;
using KestTest::runShell;
using KestTest::TempFolder;

namespace fs = std::filesystem;

namespace {
// Each program run in this file gets this locale, so results do not hang on the one set on the
// machine; the tests compare Korean text, hence a UTF-8 one.
const std::vector<std::pair<std::string, std::string>> plainC = {{"LC_ALL", "C.UTF-8"}};
}

// Results land beside the input under its stem. The name data.json is already taken by the input,
// so the formatted copy goes to "data (2).json" and the input stays as it was.
TEST(KestrandDataRecipes, QuickActionsFromTheCommandLine) {
    TempFolder folder;
    folder.write("data.json", R"({"b":[1,2],"a":"x/y"})");
    // The quoted comma must not split a cell, and the closing CRLF must add neither a stray \r nor
    // an empty third row.
    folder.write("table.csv", "a,b\r\n1,\"2,3\"\r\n");
    // DXF alternates group codes and values: 10/20 give the start point and 11/21 the end, so this
    // is one line from (0,0) to (10,5).
    folder.write("plan.dxf", "0\nLINE\n10\n0\n20\n0\n11\n10\n21\n5\n0\nEOF\n");
    const auto format = runProgram({"--convert", "json-format", "--", "data.json"}, folder.path(), plainC);
    EXPECT_EQ(format.exit, 0) << format.err;
    // The comparison is exact: sorted keys, two-space indents, the slash escaped as \/, and no
    // line feed at the end.
    EXPECT_EQ(readText(folder / "data (2).json"), "{\n  \"a\": \"x\\/y\",\n  \"b\": [\n    1,\n    2\n  ]\n}");
    const auto csv = runProgram({"--convert", "csv-json", "--", "table.csv"}, folder.path(), plainC);
    EXPECT_EQ(csv.exit, 0) << csv.err;
    EXPECT_EQ(readText(folder / "table.json"),
              "[\n  [\n    \"a\",\n    \"b\"\n  ],\n  [\n    \"1\",\n    \"2,3\"\n  ]\n]");
    const auto dxf = runProgram({"--convert", "dxf-svg", "--", "plan.dxf"}, folder.path(), plainC);
    EXPECT_EQ(dxf.exit, 0) << dxf.err;
    // DXF's y axis points up and SVG's down, so y is flipped within the height of 5: (0,0) becomes
    // 0,5 and (10,5) becomes 10,0.
    EXPECT_NE(readText(folder / "plan.svg").find("d=\"M0.0,5.0L10.0,0.0\""), std::string::npos);
}

TEST(KestrandDataRecipes, FirstSheetAsJsonRowsThroughTheRoute) {
    KEST_REQUIRE_PROGRAM("/usr/bin/python3");
    // Python can be there without the module, so the import itself is tried.
    if (runShell("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null").status != 0) GTEST_SKIP() << "needs openpyxl";
    TempFolder folder;
    const fs::path script = folder.write("book.py", R"(import sys, openpyxl
book = openpyxl.Workbook()
book.active.append(["품목", "수량"])
book.active.append(["사과", 3])
book.save(sys.argv[1])
)");
    ASSERT_EQ(runShell("/usr/bin/python3 " + quoted(script) + " " + quoted(folder / "book.xlsx")).status, 0);
    const auto run = runProgram({"--convert", "xlsx-json", "--", "book.xlsx"}, folder.path(), plainC);
    EXPECT_EQ(run.exit, 0) << run.err;
    // The 3 was stored as a number but comes out as the string "3", and the heading row is a row
    // like the other.
    EXPECT_EQ(readText(folder / "book.json"),
              "[\n  [\n    \"품목\",\n    \"수량\"\n  ],\n  [\n    \"사과\",\n    \"3\"\n  ]\n]");
}

TEST(KestrandDataRecipes, BadInputsFailAloneAndLeaveNothing) {
    KEST_REQUIRE_PROGRAM("/usr/bin/python3");
    TempFolder folder;
    // One byte over 32,000,000. That is still below 32 MiB (33,554,432), so the case fixes the
    // limit as decimal megabytes.
    folder.write("big.csv", std::string(32'000'001, 'a'));
    // The bytes FF and FE occur nowhere in valid UTF-8.
    folder.write("broken.csv", "a,\xff\xfe\n");
    folder.write("text.xlsx", "only a line of text\n");
    folder.write("good.csv", "a\n");
    const fs::path md = folder.write("book.md", "# 장\n\n본문\n");
    // A ZIP package keeps its directory at the end, so the first half of a real book starts like a
    // package but has no directory. Without pandoc, the bare four-byte entry signature stands in
    // for it.
    if (KestTest::findProgram("pandoc")) {
        ASSERT_EQ(runShell("cd " + quoted(folder.path()) + " && pandoc book.md -t epub3 -o whole.epub").status, 0);
        const std::string whole = readText(folder / "whole.epub");
        folder.write("cut.epub", whole.substr(0, whole.size() / 2));
    } else {
        folder.write("cut.epub", "PK\x03\x04");
    }
    fs::remove(md);
    struct Case {
        const char* recipe;
        const char* file;
        const char* message; // empty: any message
    };
    const Case cases[] = {
        {"csv-json", "big.csv", "32MB 이하의 텍스트를 선택하세요."},
        {"csv-json", "broken.csv", "UTF-8 텍스트가 아니에요."},
        {"sheet-csv", "text.xlsx", ""},
        {"epub-text", "cut.epub", ""},
    };
    for (const Case& c : cases) {
        // Listed anew before each run, so a partial result left by this run shows up as an extra
        // name.
        const auto before = KestTest::fileNames(folder.path());
        const auto run = runProgram({"--convert", c.recipe, "--", c.file}, folder.path(), plainC);
        EXPECT_EQ(run.exit, 1) << c.file;
        EXPECT_FALSE(run.err.empty()) << c.file;
        if (*c.message) {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
        EXPECT_EQ(KestTest::fileNames(folder.path()), before) << c.file;
    }
    // One bad file among good ones fails alone.
    const auto mixed = runProgram({"--convert", "csv-json", "--", "broken.csv", "good.csv"}, folder.path(), plainC);
    // The good file is still converted, yet one failure is enough to make the exit status 1.
    EXPECT_EQ(mixed.exit, 1);
    EXPECT_NE(mixed.err.find("UTF-8 텍스트가 아니에요."), std::string::npos) << mixed.err;
    EXPECT_EQ(readText(folder / "good.json"), "[\n  [\n    \"a\"\n  ]\n]");
}
