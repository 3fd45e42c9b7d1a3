// test-label: datarecipes
#include "KestCore/Formats/Sheets/CellBudget.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Recipes/Data/Structured.hpp"

#include "DataTestSupport.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::outcome;
using KestTest::quoted;
using KestTest::readText;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// The outcome and the output of one conversion of `input`.
std::pair<std::string, std::string> convert(const std::string& id, const std::string& input,
                                            const std::string& inputName = "in") {
    TempFolder folder;
    const fs::path in = folder.write(inputName, input), out = folder / "result";
    const std::string message = outcome([&] { Structured::run(id, in, out, folder.path(), {}); });
    return {message, fs::exists(out) ? readText(out) : "<none>"};
}

} // namespace

TEST(StructuredTable, QuotesBreaksAndCharacters) {
    using Table = Structured::Table;
    struct Case {
        const char* label;
        std::string text, separator;
        Table rows;
    };
    // Text is walked by visible characters, so a quote or comma with U+0301 after it is ordinary
    // text. In `ab"c,d"e,f` the quote opens in mid-cell, its comma is text, and the cell goes on
    // after the closing quote: `abc,de`. Some literals are split because a hex escape takes in the
    // hex digits that follow it: `\xA8` joined to `d` would be one escape.
    const std::vector<Case> cases = {
        {"quoted comma, doubled quote", "\"a,b\",\"say \"\"hi\"\"\"\n", ",", {{"a,b", "say \"hi\""}}},
        {"a quote mid-field starts quoting there", "ab\"c,d\"e,f", ",", {{"abc,de", "f"}}},
        {"a quoted line break stays in the cell", "\"two\r\nlines\",x", ",", {{"two\r\nlines", "x"}}},
        {"CR LF, CR and the Unicode breaks end rows",
         "a\r\nb\rc\xE2\x80\xA8"
         "d\xC2\x85"
         "e\vf\fg",
         ",",
         {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}, {"g"}}},
        {"a final break adds no row, an empty line is one empty cell", "a\n\nb\n", ",", {{"a"}, {""}, {"b"}}},
        {"a trailing separator is an empty last cell", "a,\n", ",", {{"a", ""}}},
        {"tabs only for TSV", "a,b\tc", "\t", {{"a,b", "c"}}},
        {"a quote carrying a combining mark is no quote", "\"\xCC\x81,x\n", ",", {{"\"\xCC\x81", "x"}}},
        {"a separator carrying a combining mark is no separator",
         "a,\xCC\x81"
         "b",
         ",",
         {{"a,\xCC\x81"
           "b"}}},
        {"Korean text stays whole", "가,나다\n라", ",", {{"가", "나다"}, {"라"}}},
        {"empty text has no rows", "", ",", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Structured::table(c.text, c.separator), c.rows) << c.label;
    EXPECT_EQ(outcome([] { Structured::table("a,\"b\n", ","); }), "닫지 않은 따옴표가 있어요.");
}

TEST(StructuredTable, LongCellsOfManyPiecesAgreeWithTheWholeWalk) {
    // A quoted cell far longer than one piece of the walk, with characters
    // beyond ASCII on both sides of the cuts.
    std::string cell;
    // Each step with `i % 7 == 0`, 4,286 of the 30,000, adds an accented letter with a further
    // combining mark, so a cut may fall inside a character that has to stay whole.
    for (int i = 0; i < 30000; ++i) cell += i % 7 ? "ab" : "é\xCC\x81";
    // The same cell comes once quoted and once bare, so both ways through the walk are held to one
    // result; the second row also ends without a line break.
    const std::string text = "\"" + cell + "\",x\n" + cell + ",y";
    const Structured::Table rows = Structured::table(text, ",");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Structured::Row{cell, "x"}));
    EXPECT_EQ(rows[1], (Structured::Row{cell, "y"}));
}

TEST(StructuredCSV, RowsEqualPythonsReader) {
    KEST_REQUIRE_PROGRAM("/usr/bin/python3");
    TempFolder folder;
    // Python writes the CSV and then reads it back, so its reader is the yardstick. `newline=""`
    // stops Python from translating line ends, which could change the CR LF between rows or the
    // break inside the quoted cell.
    const fs::path script = folder.write("make.py", R"(import csv, json, sys
rows = [["name", "note"], ["a,b", 'say "hi"'], ["multi\nline", ""], ["가나", "x"]]
with open(sys.argv[1], "w", newline="") as f:
    csv.writer(f, lineterminator="\r\n").writerows(rows)
with open(sys.argv[1], newline="") as f:
    print(json.dumps(list(csv.reader(f))))
)");
    const auto made = runShell("/usr/bin/python3 " + quoted(script) + " " + quoted(folder / "t.csv"));
    ASSERT_EQ(made.status, 0);
    Structured::run("csv-json", folder / "t.csv", folder / "t.json", folder.path(), {});
    EXPECT_EQ(JsonText::parse(readText(folder / "t.json")), JsonText::parse(made.out));
}

TEST(StructuredCSV, JsonToCSV) {
    struct Case {
        const char* label;
        std::string input, outcome, output;
    };
    // Objects get a header of all their keys, sorted with upper case first, and a missing or null
    // value becomes an empty cell. The nested value is first written as `{"a":"\"","z":"\/"}` and
    // then has each quote doubled for CSV. Arrays get no header and no padding. An array of
    // numbers, or one that mixes objects and arrays, is refused and leaves no file.
    const std::vector<Case> cases = {
        {"objects: sorted key union", R"([{"b":1,"a":"x"},{"c":null}])", "ok",
         "\"a\",\"b\",\"c\"\r\n\"x\",\"1\",\"\"\r\n\"\",\"\",\"\""},
        {"arrays: no header, own lengths", R"([[1,"two",[3]],[true]])", "ok", "\"1\",\"two\",\"[3]\"\r\n\"true\""},
        {"nested values compact, keys sorted, quotes doubled", R"([{"k":{"z":"/","a":"\""}}])", "ok",
         "\"k\"\r\n\"{\"\"a\"\":\"\"\\\"\"\"\",\"\"z\"\":\"\"\\/\"\"}\""},
        {"big numbers as written", R"([[123456789012345678901234567890]])", "ok", "\"123456789012345678901234567890\""},
        {"upper case keys first", R"([{"b":1,"B":2}])", "ok", "\"B\",\"b\"\r\n\"2\",\"1\""},
        {"empty array", "[]", "ok", ""},
        {"object", R"({"a":1})", "JSON 배열을 선택하세요.", "<none>"},
        {"numbers", "[1,2]", "JSON 배열을 선택하세요.", "<none>"},
        {"mixed", R"([{},[]])", "JSON 배열을 선택하세요.", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(convert("json-csv", c.input), std::make_pair(c.outcome, c.output)) << c.label;
}

TEST(StructuredCSV, KeysTimesRowsPastTheBudgetAreRefused) {
    // 7,072 objects with a key each would pad to 50,022,656 cells.
    std::string input = "[";
    // No two objects share a key, so the header is as long as the array and the table grows with
    // the square of a rather small input.
    for (int i = 0; i < 7072; ++i) input += (i ? ",{\"k" : "{\"k") + std::to_string(i) + "\":1}";
    input += "]";
    EXPECT_EQ(convert("json-csv", input).first, tableTooLargeText);
}

TEST(StructuredGeo, GpxPointsAsOgrReadsThem) {
    KEST_REQUIRE_PROGRAM("ogr2ogr");
    KEST_REQUIRE_PROGRAM("ogrinfo");
    TempFolder folder;
    folder.write("points.csv", "name,lon,lat\n광화문,126.9769,37.5759\nTower,-0.0754,51.5081\n");
    ASSERT_EQ(runShell("cd " + quoted(folder.path()) +
                       " && ogr2ogr -f GPX track.gpx points.csv -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat "
                       "-lco GPX_USE_EXTENSIONS=YES 2>/dev/null")
                  .status,
              0);
    Structured::run("geo-points", folder / "track.gpx", folder / "track.geojson", folder.path(), {});
    // Only the geometry text is kept from ogrinfo's report, so a GPX and a GeoJSON file can be
    // compared although their other details differ.
    const auto listed = [&](const fs::path& file) {
        return runShell("ogrinfo -ro -al -q " + quoted(file) + " | grep -o 'POINT ([^)]*)'").out;
    };
    const std::string ours = listed(folder / "track.geojson");
    // The fixed text also rules out that both listings are empty, which the comparison after it
    // would accept.
    EXPECT_EQ(ours, "POINT (126.9769 37.5759)\nPOINT (-0.0754 51.5081)\n");
    EXPECT_EQ(ours, listed(folder / "track.gpx"));
    const Json written = JsonText::parse(readText(folder / "track.geojson"));
    EXPECT_EQ(written["features"][0]["properties"]["name"], "광화문");
}

TEST(StructuredGeo, PointsAndTheirFaults) {
    // Of the seven points, the waypoint and the last track point survive. `nan`, `inf`, the hex
    // number, the leading blank and the missing `lat` each drop their own point without failing
    // the run.
    const std::string gpx =
        R"(<gpx xmlns="http://www.topografix.com/GPX/1/1"><wpt lat="1.5" lon="2"><name>a</name><ele>9</ele></wpt>
<trk><trkseg><trkpt lat="nan" lon="1"/><trkpt lat="3" lon="inf"/><trkpt lat="0x10" lon="1"/><trkpt lat=" 3" lon="1"/>
<trkpt lon="1"/><trkpt lat="-3" lon="4"/></trkseg></trk></gpx>)";
    const auto [message, out] = convert("geo-points", gpx);
    ASSERT_EQ(message, "ok");
    const Json written = JsonText::parse(out);
    ASSERT_EQ(written["features"].size(), 2u);
    // GeoJSON puts longitude first, so `lat` 1.5 and `lon` 2 come out as [2.0, 1.5].
    EXPECT_EQ(written["features"][0]["geometry"]["coordinates"], Json::array({2.0, 1.5}));
    EXPECT_EQ(written["features"][1]["properties"]["name"], "");
    EXPECT_EQ(written["features"][1]["geometry"]["coordinates"], Json::array({4.0, -3.0}));
    EXPECT_EQ(out.find("\"type\": \"FeatureCollection\""), out.rfind("\"type\": \"FeatureCollection\""));
    EXPECT_EQ(convert("geo-points", "<gpx><wpt lat=\"1\"/></gpx>").first, "좌표를 찾지 못했어요.");
}

TEST(StructuredGeo, CoordinatesTable) {
    // `name` goes in as raw JSON, so a case can pass a number, such as 5, where a string is usual;
    // that gives an empty name cell.
    const auto point = [](const std::string& name, const std::string& coordinates) {
        return R"({"type":"Feature","properties":{"name":)" + name + R"(},"geometry":{"type":"Point","coordinates":)" +
               coordinates + "}}";
    };
    struct Case {
        const char* label;
        std::string input, outcome, output;
    };
    // A third coordinate is dropped, and one feature that is not a usable point refuses the whole
    // input. 127 becomes `127.0`, 126.9780 loses its last zero, and 0.00001 and 1e20 take the
    // exponent form.
    const std::vector<Case> cases = {
        {"whole numbers keep a point, short decimals stay short",
         R"({"features":[)" + point("\"서울\"", "[127,126.9780,12]") + "," + point("5", "[0.00001,1e20]") + "]}", "ok",
         "\"name\",\"longitude\",\"latitude\"\r\n\"서울\",\"127.0\",\"126.978\"\r\n\"\",\"1e-05\",\"1e+20\""},
        {"a line among points",
         R"({"features":[)" + point("\"a\"", "[1,2]") +
             R"(,{"geometry":{"type":"LineString","coordinates":[[1,2],[3,4]]}}]})",
         "Point 피처 컬렉션을 선택하세요.", "<none>"},
        {"one coordinate", R"({"features":[)" + point("\"a\"", "[1]") + "]}", "Point 피처 컬렉션을 선택하세요.",
         "<none>"},
        {"no features", R"({"features":[]})", "점 피처가 없어요.", "<none>"},
        {"not a collection", "[1]", "점 피처가 없어요.", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert("geo-coordinates", c.input), std::make_pair(c.outcome, c.output)) << c.label;
}

TEST(StructuredRead, ThirtyTwoMillionBytesIsTheLastSizeRead) {
    // The limit itself must pass and one byte more must fail, which pins the comparison as
    // inclusive. The text is one long cell without a separator or break.
    for (std::size_t size : {Structured::textLimit, Structured::textLimit + 1}) {
        const auto [message, out] = convert("tsv-json", std::string(size, 'a'));
        EXPECT_EQ(message, size == Structured::textLimit ? "ok" : "32MB 이하의 텍스트를 선택하세요.");
    }
    // The byte 0xFF occurs nowhere in valid UTF-8.
    EXPECT_EQ(convert("csv-json", "a,\xff\n").first, "UTF-8 텍스트가 아니에요.");
}
