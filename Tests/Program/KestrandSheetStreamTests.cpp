// test-label: speed3
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::runProgram;
using KestTest::runShell;
using KestTest::TempFolder;

// Delimited text goes to a workbook row by row with its texts shared: the
// rows read back the same (by us, and by another reader when it is there),
// repeated texts stand once in the table.
TEST(KestrandSheetStream, DelimitedTextToAWorkbookAndBack) {
    KEST_REQUIRE_PROGRAM("unzip");
    KestTest::IsolatedHome home;
    TempFolder t;
    std::string csv = "id,name,amount,flag,note\r\n";
    for (int i = 0; i < 3000; ++i)
        csv += std::to_string(i) + ",name " + std::to_string(i % 7) + "," + std::to_string(i) + ".25," +
               (i % 2 ? "TRUE" : "FALSE") + ",\"say \"\"hi\"\", <" + std::to_string(i) + "> & more\"\r\n";
    csv += "last,,,,\r\n";
    t.write("table.csv", csv);
    const auto to = runProgram({"convert", "table.csv", "--to", "xlsx", "-o", "out"}, t.path());
    ASSERT_EQ(to.exit, 0) << to.err;
    const fs::path xlsx = t / "out/table.xlsx";
    EXPECT_EQ(runShell("unzip -tq " + quoted(xlsx)).status, 0);
    const std::string strings = runShell("unzip -p " + quoted(xlsx) + " xl/sharedStrings.xml").out;
    EXPECT_NE(strings.find("<si><t xml:space=\"preserve\">name 3</t></si>"), std::string::npos);
    EXPECT_EQ(strings.find("name 3", strings.find("name 3") + 1), std::string::npos) << "each text once";
    EXPECT_NE(strings.find("say \"hi\", &lt;17&gt; &amp; more"), std::string::npos);
    EXPECT_NE(runShell("unzip -p " + quoted(xlsx) + " xl/workbook.xml").out.find("name=\"table\""), std::string::npos);

    const auto back = runProgram({"convert", "out/table.xlsx", "--to", "csv", "-o", "back"}, t.path());
    ASSERT_EQ(back.exit, 0) << back.err;
    // Trailing empty cells are trimmed on reading, as for every workbook.
    std::string expected = "\xEF\xBB\xBF" + csv;
    expected.replace(expected.rfind("last,,,,"), 8, "last");
    EXPECT_TRUE(KestTest::readText(t / "back/table.csv") == expected);

    if (KestTest::findProgram("python3") &&
        runShell("python3 -c 'import openpyxl' 2>/dev/null").status == 0) {
        const auto other = runShell("python3 -c \"import openpyxl; ws = openpyxl.load_workbook('" + xlsx.string() +
                                    "', read_only=True).active; rows = list(ws.iter_rows(values_only=True)); "
                                    "print(len(rows), rows[18][1], rows[18][2], rows[18][3], rows[18][4])\"");
        EXPECT_EQ(other.out, "3002 name 3 17.25 True say \"hi\", <17> & more\n");
    }
}

// Past the last row a workbook is refused as before, midway through the
// rows, and nothing is left under the result's name or beside it.
TEST(KestrandSheetStream, RowsPastTheLimitLeaveNothing) {
    KestTest::IsolatedHome home;
    TempFolder t;
    std::string csv;
    csv.reserve(2'200'000);
    for (int i = 0; i < 1'048'577; ++i) csv += "x\n";
    t.write("tall.csv", csv);
    fs::create_directories(t / "out");
    const auto result = runProgram({"convert", "tall.csv", "--to", "xlsx", "-o", "out"}, t.path());
    EXPECT_NE(result.exit, 0);
    EXPECT_NE(result.err.find("1,048,576"), std::string::npos) << result.err;
    EXPECT_TRUE(KestTest::fileNames(t / "out").empty());
}
