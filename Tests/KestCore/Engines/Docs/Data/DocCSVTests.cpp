// test-label: sheets
#include "KestCore/Formats/Sheets/DocCSV.hpp"

#include "DataPeers.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Returns the message of the DocError that parsing throws. Text that parses gives "(parsed)",
// which matches no expected message, so a missing refusal fails the comparison. Exceptions of
// other types are not caught and fail the test by themselves.
std::string failure(std::string_view text, std::optional<char> delimiter = std::nullopt) {
    try {
        DocCSV::parse(text, delimiter);
    } catch (const DocError& error) {
        return error.message();
    }
    return "(parsed)";
}

// What python's csv.reader makes of the file with the delimiter given.
Rows pythonRows(const std::string& python, const std::filesystem::path& file, char delimiter) {
    // Opening with utf-8-sig drops a byte order mark, as DocCSV::parse does. The empty newline
    // setting stops Python from translating line ends, so a CR LF inside a quoted field reaches
    // the csv module unchanged.
    const std::string script = "import csv,json,sys\n"
                               "f=open(sys.argv[1],encoding='utf-8-sig',newline='')\n"
                               "print(json.dumps(list(csv.reader(f,delimiter=sys.argv[2]))))\n";
    // The delimiter is quoted for the shell as well, since an unquoted semicolon would end the
    // command and a tab would vanish between arguments.
    const auto result = KestTest::runShell(python + " -c " + KestTest::quoted(script) + " " + KestTest::quoted(file) +
                                           " " + KestTest::quoted(std::string(1, delimiter)));
    EXPECT_EQ(result.status, 0);
    return JsonText::parse(result.out).get<Rows>();
}

// Ten lines where the comma agrees, then twenty where the semicolon would.
std::string tenLinesThenMore() {
    // The first line has one comma and two semicolons, and the next nine have one comma each. The
    // twenty after them have two semicolons each, so a sniffer that read past line ten would have
    // far more evidence for the semicolon.
    std::string text = "a,b;c;d\n";
    for (int i = 0; i < 9; ++i) text += "x,y\n";
    for (int i = 0; i < 20; ++i) text += "p;q;r\n";
    return text;
}

} // namespace

TEST(DocCSV, SniffsTheDelimiterOfTheFirstLines) {
    struct Case {
        std::string text;
        char expected;
    };
    const std::vector<Case> cases = {
        {"a;b;c\n1;2;3\n4;5;6\n", ';'},
        // Both score 1 + 200: the earlier candidate keeps the tie.
        {"x,y;z\nq,r;s\n", ','},
        {"a\tb\n1\t2\n", '\t'},
        {"a|b|c\n1|2|3\n", '|'},
        // CR LF lines are one line: the most frequent candidate wins.
        {"a;b;c,d\r\n1;2;3,4\r\n", ';'},
        {"plain words\n", ','},
        {"", ','},
        // Lines past the tenth do not count.
        {tenLinesThenMore(), ','},
    };
    for (const Case& c : cases) EXPECT_EQ(DocCSV::sniff(c.text), c.expected) << c.text;

    // Only the first 8,192 characters are looked at, multi-byte ones counting once.
    const std::string longLine = std::string(8190, 'a') + "한,;;;;";
    // The 8,190 letters and the Korean one make 8,191 characters, so the comma is the last one
    // inside the limit and the four semicolons lie beyond it and must not count.
    EXPECT_EQ(DocCSV::sniff(longLine), ',');
}

TEST(DocCSV, ParsesFieldsQuotesAndLineEnds) {
    struct Case {
        std::string text;
        Rows rows;
    };
    // A line break ends a row and does not open another, so two line breaks give two rows of one
    // empty field, while empty text or a lone byte order mark gives none. A delimiter at the very
    // end still adds an empty field. CR, LF and CR LF each end one row.
    const std::vector<Case> cases = {
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a,\n", {{"a", ""}}},
        {"\n\n", {{""}, {""}}},
        {"", {}},
        {"\xEF\xBB\xBF", {}},
        {"\"\"", {{""}}},
        {"\"a,b\"\",\r\nc\",d\n", {{"a,b\",\r\nc", "d"}}},
        // A quote inside a field, or after a leading space, is an ordinary character.
        {"ab\"c, \"x\"\n", {{"ab\"c", " \"x\""}}},
        // Text after a closing quote joins the field.
        {"\"ab\"cd,e\n", {{"abcd", "e"}}},
        {"a\rb\r\nc", {{"a"}, {"b"}, {"c"}}},
        {"\xEF\xBB\xBF" "k;v\n1;2", {{"k", "v"}, {"1", "2"}}},
        {"a,b,", {{"a", "b", ""}}},
    };
    for (const Case& c : cases) EXPECT_EQ(DocCSV::parse(c.text), c.rows) << c.text;
    // A delimiter that is passed in replaces sniffing, so the semicolon stays inside the single
    // field.
    EXPECT_EQ(DocCSV::parse("a;b\n", ','), (Rows{{"a;b"}}));
}

TEST(DocCSV, RefusesUnclosedQuotesAndTooMuchInput) {
    EXPECT_EQ(failure("\""), "닫히지 않은 따옴표가 있어요.");
    EXPECT_EQ(failure("a,\"open\nand never closed"), "닫히지 않은 따옴표가 있어요.");
    // The two quotes after x stand for one quote character, so the field is still open when the
    // text ends.
    EXPECT_EQ(failure("\"x\"\"\n"), "닫히지 않은 따옴표가 있어요.");

    // 5,000,000 rows pass, one more completed by a line break does not.
    std::string rows(5'000'000, '\n');
    // Each line break completes a row with one empty field, so the length of the string is the
    // number of rows.
    EXPECT_EQ(DocCSV::parse(rows).size(), 5'000'000u);
    rows.push_back('\n');
    EXPECT_EQ(failure(rows), "행이 너무 많아요.");

    // One line of commas would make more fields than any table holds.
    const std::string commas(50'000'001, ',');
    // There is no line break, so the row limit cannot be what stops this. The field count must be
    // checked while the row is still being read: 50,000,001 commas would make 50,000,002 fields.
    EXPECT_EQ(failure(commas, ','), "표가 너무 커요.");
}

TEST(DocCSV, WritesMinimalQuotingWithCRLFAndBOM) {
    const Rows rows = {{"a b", " x", "q\"q", "1,2", "t\tab "}, {}, {"last"}};
    // A space inside a field needs no quotes, but one at its start gets them, as do a quote
    // character and the delimiter. A row without fields is written as a bare line end.
    EXPECT_EQ(DocCSV::write(rows, ',', false), "a b,\" x\",\"q\"\"q\",\"1,2\",\"t\tab \"\r\n\r\nlast\r\n");
    EXPECT_EQ(DocCSV::write(Rows{{"a\tb", "c"}}, '\t', true), "\xEF\xBB\xBF\"a\tb\"\tc\r\n");
    EXPECT_EQ(DocCSV::write(Rows{}, ',', true), "\xEF\xBB\xBF");
    EXPECT_EQ(DocCSV::write(Rows{}, ',', false), "");

    // Whatever is written reads back as it was.
    const Rows awkward = {{"", "\"", "\r\n", "a,b;c"}, {"x"}};
    // The delimiter is not passed to the reader, so sniffing has to find the comma again despite
    // the semicolon in a field. A row without fields is left out of the sample because it would
    // read back as a row with one empty field.
    EXPECT_EQ(DocCSV::parse(DocCSV::write(awkward, ',', true)), awkward);
}

TEST(DocSheet, TypesCellsAndTrimsTheEnds) {
    struct Case {
        std::string text;
        DocCell::Kind kind;
    };
    // A number may have at most 15 digits here, which a double can hold exactly; the 16 digits of
    // 1234567890123456 stay text. Leading zeros and a plus sign also keep a cell as text, because
    // a number would lose them, and only the upper-case TRUE is a boolean.
    const std::vector<Case> cases = {
        {"0", DocCell::Kind::number},
        {"-0.5", DocCell::Kind::number},
        {"1e10", DocCell::Kind::number},
        {"1E+3", DocCell::Kind::number},
        {"123456789012345", DocCell::Kind::number},
        {"1234567890123456", DocCell::Kind::string},
        {"00", DocCell::Kind::string},
        {"007", DocCell::Kind::string},
        {"+5", DocCell::Kind::string},
        {"1.", DocCell::Kind::string},
        {".5", DocCell::Kind::string},
        {"true", DocCell::Kind::string},
        {"", DocCell::Kind::string},
        {"TRUE", DocCell::Kind::boolean},
        {"2024-01-01", DocCell::Kind::string},
    };
    for (const Case& c : cases) EXPECT_EQ(DocCell::sheetKind(c.text), c.kind) << c.text;

    DocSheet sheet = DocSheet::fromStrings("s", {{"a", ""}, {"", ""}, {""}}, true);
    // Trimming removes empty cells from the end of each row and empty rows from the end of the
    // sheet.
    sheet.trim();
    EXPECT_EQ(sheet.strings(), (Rows{{"a"}}));
    DocSheet inner = DocSheet::fromStrings("s", {{"a"}, {}, {"", "b", ""}}, false);
    inner.trim();
    // The empty row in the middle and the empty cell before "b" stay, since removing them would
    // move the cells behind them to other positions.
    EXPECT_EQ(inner.strings(), (Rows{{"a"}, {}, {"", "b"}}));
    EXPECT_EQ(inner.rows[2][1].kind, DocCell::Kind::string);
}

TEST(DocCSV, ReadsWhatOtherProgramsWriteAsPythonDoes) {
    KEST_REQUIRE_PYTHON(python, "csv json");
    KestTest::TempFolder temp;
    struct Case {
        std::string name;
        std::string make; // a shell command writing the named file in the folder
        char delimiter;
    };
    std::vector<Case> cases;
    // The source packs the hard cases together: doubled quotes, a comma, a line break and a
    // semicolon inside quoted fields, and empty fields at the end of a row.
    const std::string source = "name,note,amount\nKim,\"says \"\"hi\"\", twice\",12.5\n"
                               "Lee,\"two\nlines\",-3\n\"Park; Jr\",,\n";
    temp.write("source.csv", source);
    if (KestTest::findProgram("soffice")) {
        // A profile inside the temporary folder keeps the run apart from an office instance that
        // may already be open under the user's own profile.
        const std::string soffice = "soffice -env:UserInstallation=file://" + (temp / "profile").string() +
                                    " --headless --infilter=CSV:44,34,76 --convert-to ";
        // The converted file takes the name of its source, so each conversion writes to its own
        // folder and is then renamed. 44 and 59 in the filter options are the character codes of
        // the comma and the semicolon and must match the delimiter given in the case.
        cases.push_back({"comma.csv",
                         "cd " + KestTest::quoted(temp.path()) + " && mkdir -p lo1 && " + soffice +
                             "'csv:Text - txt - csv (StarCalc):44,34,76' --outdir lo1 source.csv >/dev/null 2>&1 && "
                             "mv lo1/source.csv comma.csv",
                         ','});
        cases.push_back({"semicolon.csv",
                         "cd " + KestTest::quoted(temp.path()) + " && mkdir -p lo2 && " + soffice +
                             "'csv:Text - txt - csv (StarCalc):59,34,76' --outdir lo2 source.csv >/dev/null 2>&1 && "
                             "mv lo2/source.csv semicolon.csv",
                         ';'});
    }
    // The octal bytes are the UTF-8 byte order mark. sed adds a CR to each line, the one inside
    // the quoted field too, so that field holds a CR LF which must survive parsing.
    cases.push_back({"bom.csv",
                     "cd " + KestTest::quoted(temp.path()) +
                         " && printf '\\357\\273\\277' > bom.csv && sed 's/$/\\r/' source.csv >> bom.csv",
                     ','});
    if (KestTest::findProgram("mlr"))
        cases.push_back({"mlr.tsv",
                         "cd " + KestTest::quoted(temp.path()) + " && mlr --icsv --otsv cat source.csv > mlr.tsv",
                         '\t'});
    for (const Case& c : cases) {
        ASSERT_EQ(KestTest::runShell(c.make).status, 0) << c.name;
        const std::string text = KestTest::readText(temp / c.name);
        // sniff is given the text without the byte order mark, while parse below gets it whole and
        // has to drop the mark itself.
        EXPECT_EQ(DocCSV::sniff(text.substr(text.starts_with("\xEF\xBB\xBF") ? 3 : 0)), c.delimiter) << c.name;
        // Python is told the delimiter and parse has to find it, so equal rows confirm both the
        // sniffing and the splitting.
        EXPECT_EQ(DocCSV::parse(text), pythonRows(python, temp / c.name, c.delimiter)) << c.name;
    }
}
