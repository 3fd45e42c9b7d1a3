// test-label: sheetprint
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintJob.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// The other fields keep their defaults, so a test states only what it is about.
SheetPrintSheet named(const std::string& name) {
    SheetPrintSheet sheet;
    sheet.name = name;
    return sheet;
}

// Holds every required key of a sheet. The failing cases below cut exact pieces out of this text,
// so a change to its spacing, key order or values has to be made there too.
const char* const fullSheet = R"({"name": "Data", "include": false, "range": "A1:F40", "paper": "legal",
    "landscape": true, "fit": true, "scale": 80, "fitWide": 2, "fitTall": 3, "order": "overThenDown",
    "margins": {"top": 1.5, "bottom": 2, "left": 3, "right": 4}, "includeHiddenRows": true, "rowBreaks": [5, 9]})";

// Passing another rest replaces the onePDFPerSheet key as well, which is how a job without it is
// made.
std::string jobWith(const std::string& sheet, const std::string& rest = R"("onePDFPerSheet": true)") {
    return R"({"sheets": [)" + sheet + "], " + rest + "}";
}

// `text` with the first occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    // Without this check a piece that is no longer found would leave the JSON whole, and a failing
    // case would then test a valid job. It is not an ASSERT because those cannot be used in a
    // function that returns a value.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(SheetPrintJob, RangesAreOneCellOrTwoJoinedUntrimmed) {
    struct Case {
        std::string range;
        bool valid;
    };
    // An empty range is valid. Otherwise each end needs both a column and a row: three letters
    // pass and four do not, seven digits pass and eight do not. Sheet names, spaces, line breaks
    // and a third part are refused.
    const Case cases[] = {
        {"", true},           {"A1:F40", true},    {"$A$1:$F$40", true}, {"a1", true},
        {"XFD1048576", true}, {"AB12", true},      {"A\u0661", true}, // an Arabic-Indic one is a digit too
        {"A1:B", false},      {"A:A", false},      {"1:10", false},      {"AAAA1", false},
        {"A12345678", false}, {"Sheet1!A1", false}, {" A1", false},      {"A1 ", false},
        {"A1:F40:G2", false}, {"A1\nB2", false},
    };
    for (const Case& c : cases) {
        SheetPrintSheet sheet;
        sheet.range = c.range;
        EXPECT_EQ(sheet.rangeIsValid(), c.valid) << '"' << c.range << '"';
    }
}

TEST(SheetPrintJob, DecodesStrictlyAndRoundTrips) {
    // The source is a file URL in percent-encoded UTF-8: %EB%A7%A4%EC%B6%9C is 매출 and %20 a space.
    // Writing the job must give the same text again. The key "unknown" is there to show that extra
    // keys are ignored.
    const SheetPrintJob full = SheetPrintJob::fromJson(JsonText::parse(
        jobWith(fullSheet, R"("onePDFPerSheet": true, "source": "file:///data/%EB%A7%A4%EC%B6%9C%20Q1.xlsx", "only": "Data", "unknown": 1)")));
    ASSERT_EQ(full.sheets.size(), 1u);
    const SheetPrintSheet& s = full.sheets[0];
    EXPECT_EQ(full.source, std::filesystem::path("/data/매출 Q1.xlsx"));
    EXPECT_EQ(full.only, "Data");
    EXPECT_TRUE(full.onePDFPerSheet);
    EXPECT_EQ(s.paper, SheetPaper::legal);
    EXPECT_EQ(s.order, SheetPageOrder::overThenDown);
    EXPECT_EQ(s.margins, (SheetMargins{1.5, 2, 3, 4}));
    EXPECT_EQ(s.rowBreaks, (std::vector<std::int64_t>{5, 9}));
    EXPECT_EQ(SheetPrintJob::fromJson(full.toJson()), full);
    EXPECT_EQ(full.toJson()["source"], "file:///data/%EB%A7%A4%EC%B6%9C%20Q1.xlsx");

    // Neither source nor only: just the two required keys, and back.
    SheetPrintJob bare;
    // An absent source or only must be left out of the JSON altogether, not written as null, which
    // the count of two keys checks.
    bare.sheets = {named("A"), named("B")};
    const Json bareJson = bare.toJson();
    EXPECT_EQ(bareJson.size(), 2u) << JsonText::write(bareJson);
    EXPECT_TRUE(bareJson.contains("sheets") && bareJson.contains("onePDFPerSheet"));
    const SheetPrintJob back = SheetPrintJob::fromJson(bareJson);
    EXPECT_EQ(back, bare);
    EXPECT_FALSE(back.source);
    EXPECT_FALSE(back.only);

    struct Case {
        std::string what, json;
    };
    const std::string sheet = fullSheet;
    // Each entry breaks one thing in an otherwise valid job, so the error can come only from that.
    // A missing key, a null, a wrong type or an unknown word throws; none of them falls back to a
    // default.
    const Case failing[] = {
        {"no onePDFPerSheet", jobWith(sheet, R"("only": "Data")")},
        {"no sheets", R"({"onePDFPerSheet": false})"},
        {"a sheet without rowBreaks", jobWith(replaced(sheet, R"(, "rowBreaks": [5, 9])", ""))},
        {"a sheet without name", jobWith(replaced(sheet, R"("name": "Data", )", ""))},
        {"margins without left", jobWith(replaced(sheet, R"("left": 3, )", ""))},
        {"paper a5", jobWith(replaced(sheet, R"("legal")", R"("a5")"))},
        {"paper in capitals", jobWith(replaced(sheet, R"("legal")", R"("Legal")"))},
        {"order leftToRight", jobWith(replaced(sheet, R"("overThenDown")", R"("leftToRight")"))},
        {"a null include", jobWith(replaced(sheet, R"("include": false)", R"("include": null)"))},
        {"a scale in text", jobWith(replaced(sheet, R"("scale": 80)", R"("scale": "80")"))},
        {"a fractional row break", jobWith(replaced(sheet, R"([5, 9])", R"([5.5])"))},
        {"a source that is a path", jobWith(sheet, R"("onePDFPerSheet": true, "source": "/data/Book.xlsx")")},
    };
    for (const Case& c : failing)
        EXPECT_THROW(SheetPrintJob::fromJson(JsonText::parse(c.json)), JsonError) << c.what;
}

TEST(SheetPrintJob, FirstSheetOfANameCountsAndPapersHaveTitles) {
    SheetPrintJob job;
    job.sheets = {named("A"), named("B"), named("A")};
    // Makes the two sheets named A differ, so taking the later one would matter to a caller.
    job.sheets[2].landscape = true;
    ASSERT_NE(job.sheet("A"), nullptr);
    // The result points into job.sheets itself, so it holds only as long as that vector is not
    // changed.
    EXPECT_EQ(job.sheet("A"), &job.sheets[0]);
    EXPECT_EQ(job.sheet("C"), nullptr);
    EXPECT_EQ(job.sheet("a"), nullptr) << "names are matched exactly";
    // The order is checked too, since it is the order in which allCases lists the papers.
    const std::vector<std::string> titles{"A4", "Letter", "A3", "Legal"};
    std::vector<std::string> got;
    for (SheetPaper paper : allCases<SheetPaper>()) got.emplace_back(title(paper));
    EXPECT_EQ(got, titles);
}

TEST(SheetPrintJob, PrintSettingsMapEveryFieldAndTheRangesTheOfficeSuiteWouldDrop) {
    // Has both a scale and fit values. With fit on, the scale of 55 must be dropped and the fit
    // values passed on, including the 0 for the height, which is a value and not the same as none.
    SheetPrintSheet fitted = named("Fit");
    fitted.fit = true;
    fitted.fitWide = 2;
    fitted.fitTall = 0;
    fitted.scale = 55;
    fitted.paper = SheetPaper::a3;
    fitted.order = SheetPageOrder::overThenDown;
    fitted.margins = {1, 2, 3, 4};
    // The opposite case: fit stays off, so the scale of 70 is passed and the 9 pages of width are
    // not.
    SheetPrintSheet scaled = named("Scaled");
    scaled.include = false;
    scaled.scale = 70;
    scaled.fitWide = 9;
    scaled.paper = SheetPaper::letter;

    SheetPrintJob job;
    job.source = "/data/Book.xlsx";
    job.sheets = {fitted, scaled};
    auto settings = job.printSettings();
    ASSERT_EQ(settings.size(), 2u) << "two sheets, no entry for every sheet";
    EXPECT_EQ(settings[0].sheet, "Fit");
    EXPECT_EQ(settings[0].paper, SheetPrintSettings::Paper::a3);
    EXPECT_EQ(settings[0].scalePercent, std::nullopt);
    EXPECT_EQ(settings[0].fitWidth, 2);
    EXPECT_EQ(settings[0].fitHeight, 0);
    // The two sides name the same orders differently: overThenDown becomes leftToRight, and
    // downThenOver becomes topToBottom.
    EXPECT_EQ(settings[0].pageOrder, SheetPrintSettings::PageOrder::leftToRight);
    EXPECT_EQ((std::vector<std::optional<double>>{settings[0].marginTop, settings[0].marginBottom,
                                                  settings[0].marginLeft, settings[0].marginRight}),
              (std::vector<std::optional<double>>{1, 2, 3, 4}));
    EXPECT_FALSE(settings[1].include);
    EXPECT_EQ(settings[1].scalePercent, 70);
    EXPECT_EQ(settings[1].fitWidth, std::nullopt);
    EXPECT_EQ(settings[1].fitHeight, std::nullopt);
    EXPECT_EQ(settings[1].pageOrder, SheetPrintSettings::PageOrder::topToBottom);
    EXPECT_FALSE(settings[0].gridlines || settings[0].centerHorizontally);

    // Only overrides every tick, both ways.
    job.only = "Scaled";
    settings = job.printSettings();
    EXPECT_FALSE(settings[0].include);
    EXPECT_TRUE(settings[1].include);
    EXPECT_FALSE(job.perSheet());

    struct Case {
        std::string range;
        std::optional<std::string> passed;
    };
    // A single cell is written twice to make a range, with its dollar signs and letter case kept.
    // Digits of other scripts become ASCII, so a row of Arabic-Indic 3 and 0 comes out as 30. An
    // empty range gives no range at all.
    const Case ranges[] = {
        {"", std::nullopt},
        {"A1", "A1:A1"},
        {"$b$2", "$b$2:$b$2"},
        {"B2:F40", "B2:F40"},
        {"A\u0661:B\u0663\u0660", "A1:B30"}, // Arabic-Indic digits
        {"A\uFF11", "A1:A1"},                 // a full-width digit
        {"Sheet1!A1", "Sheet1!A1"},           // not valid: left for the office suite to refuse
    };
    for (const Case& c : ranges) {
        SheetPrintSheet sheet = named("R");
        sheet.range = c.range;
        SheetPrintJob one;
        one.sheets = {sheet, named("Other")};
        EXPECT_EQ(one.printSettings()[0].range, c.passed) << c.range;
    }
}

TEST(SheetPrintJob, AJobOfOneSheetGivesItsSettingsToEverySheet) {
    // A binary workbook's one entry goes by the file's name, which no sheet of it has.
    SheetPrintSheet only = named("report");
    only.landscape = true;
    only.paper = SheetPaper::legal;
    SheetPrintJob job;
    job.sheets = {only};
    job.only = "report";
    const auto settings = job.printSettings();
    // One sheet yields two entries: the first carries its name, and the second has the same
    // settings but no name, so it applies to every sheet. A job of two sheets gets no such entry.
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].sheet, "report");
    EXPECT_EQ(settings[1].sheet, std::nullopt);
    // Only is set to the entry's own name, and the nameless entry must still be included, or the
    // real sheets would be left out.
    EXPECT_TRUE(settings[1].include);
    EXPECT_TRUE(settings[1].landscape);
    EXPECT_EQ(settings[1].paper, SheetPrintSettings::Paper::legal);
}
