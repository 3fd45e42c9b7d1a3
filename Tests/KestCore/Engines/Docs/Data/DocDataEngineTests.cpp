// test-label: dataengine
#include "KestCore/Engines/Docs/Data/DocDataEngine.hpp"

#include "DataPeers.hpp"
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "KestCore/Engines/Docs/Data/DocPropertyList.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

using Rows = DocDataEngine::Rows;

// Expected at the start of CSV output, and also put before a TOML input to see that it is dropped.
const std::string bom = "\xEF\xBB\xBF";

// Fills in a request as for a job with a single step: the original format equals the edge's
// source. The work folder is only named here, beside the output, and not created.
ConvertRequest request(const fs::path& input, const fs::path& output, const std::string& from, const std::string& to) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = from;
    r.edge.to = to;
    r.edge.cost = 10;
    r.original = from;
    r.work = output.parent_path() / "work";
    return r;
}

// Runs one file through the engine and returns the text it wrote. The source format comes from the
// name's extension and the output takes its stem, so "Info.plist" to csv is read back from
// out/Info.csv. The progress function is empty and the token is never cancelled, so convert has to
// cope without a listener.
std::string convertText(const KestTest::TempFolder& temp, const std::string& name, const std::string& bytes,
                        const std::string& to) {
    const fs::path input = temp.write(name, bytes);
    const fs::path output = temp / ("out/" + fs::path(name).stem().string() + "." + to);
    CancelToken cancel;
    DocDataEngine().convert(request(input, output, fs::path(name).extension().string().substr(1), to), {}, cancel);
    return KestTest::readText(output);
}

// Each call with the same format overwrites the same "in." file, so only the returned tree may be
// used afterwards. Unlike the KestTest function of the same name, it parses the text.
DocValue readText(const KestTest::TempFolder& temp, const std::string& bytes, const std::string& format) {
    return DocDataEngine::read(temp.write("in." + format, bytes), format);
}

} // namespace

// Pins the list down by position, so reordering the edges fails as surely as dropping one: six
// formats into five others make 30, and the 11 in rest bring it to 41.
TEST(DocDataEngine, OffersItsFortyOneEdgesInOrder) {
    const auto edges = DocDataEngine().edges();
    ASSERT_EQ(edges.size(), 41u);
    const std::vector<std::string> six{"json", "jsonl", "yaml", "toml", "xml", "csv"};
    // Carries on through both loops and the list after them. The size assertion above keeps it
    // within range.
    std::size_t at = 0;
    for (const auto& from : six)
        for (const auto& to : six) {
            if (from == to) continue;
            EXPECT_EQ(edges[at].from.raw + ">" + edges[at].to.raw, from + ">" + to) << at;
            EXPECT_EQ(edges[at].cost, 10);
            EXPECT_FALSE(edges[at].directOnly);
            ++at;
        }
    // A trailing "!" stands for directOnly, so the flag is compared in the same string as the two
    // formats.
    const std::vector<std::string> rest{"vcf>csv",    "csv>vcf!",  "ics>csv",   "csv>ics!",   "har>json", "har>csv",
                                        "plist>json", "plist>csv", "plist>txt", "json>plist", "txt>csv!"};
    for (const auto& expected : rest) {
        const ConversionEdge& edge = edges[at++];
        EXPECT_EQ(edge.from.raw + ">" + edge.to.raw + (edge.directOnly ? "!" : ""), expected);
        // Only json>plist costs more than the rest.
        EXPECT_EQ(edge.cost, expected == "json>plist" ? 12 : 10) << expected;
        EXPECT_EQ(edge.mode, EdgeMode::convert);
        EXPECT_FALSE(edge.imageSources.has_value());
        EXPECT_FALSE(edge.originals.has_value());
    }
    // Every format is one the registry knows; HAR is read, never written.
    std::set<std::string> unknown;
    // Gathers the unknown names in a set, so a format used by many edges is reported once.
    for (const auto& edge : edges)
        for (const FormatID& id : {edge.from, edge.to})
            if (!FormatRegistry::shared().isKnown(id)) unknown.insert(id.raw);
    // The streamed part is evaluated only when the expectation fails, that is when the set has an
    // element, so begin() is never dereferenced on an empty set.
    EXPECT_TRUE(unknown.empty()) << *unknown.begin();
    EXPECT_TRUE(FormatRegistry::shared().isReadOnly(FormatID("har")));
    EXPECT_TRUE(DocDataEngine().status().available);
    EXPECT_EQ(DocDataEngine().id(), "doc.data");
    EXPECT_EQ(DocDataEngine().name(), "데이터 변환");
}

// A value and an error message share one expected string, which lets a single table cover both
// outcomes.
TEST(DocDataEngine, ReadsJSONLinesAtEveryLineBreak) {
    KestTest::TempFolder temp;
    struct Case {
        std::string text;
        std::string expected; // JSON of the result, or the message
    };
    // The literals with byte escapes are split before each digit because a hex escape takes in
    // every hex digit that follows: "\x85" directly before "2" would be read as one longer escape.
    const std::vector<Case> cases = {
        {"{\"a\":1}\n{\"a\":2}\n", R"([{"a":1},{"a":2}])"},
        {"1\r\n2\r3\v4\f5", "[1,2,3,4,5]"},
        {"1\xC2\x85"
         "2\xE2\x80\xA8"
         "3\xE2\x80\xA9"
         "4",
         "[1,2,3,4]"},
        // Blank pieces are left out, spaces of other scripts included.
        {"\n \t\n\xE3\x80\x80\n\"x\"\n\n", R"(["x"])"},
        {"", "[]"},
        // The count is of the pieces that hold something, not of the lines.
        {"1\n\n2\r\n3\n{bad\n5\n", "JSON Lines 4번째 줄을 읽지 못했어요."},
        {"[1,\n2]\n", "JSON Lines 1번째 줄을 읽지 못했어요."},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            // Written in the compact form, so the expected text needs no spaces or line breaks.
            got = DocJSON::write(readText(temp, c.text, "jsonl"), false);
        } catch (const DocError& error) {
            got = error.message();
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

// Checks the static read and write functions alone, with no request, progress or output file
// involved.
TEST(DocDataEngine, ReadsAndWritesByFormatText) {
    KestTest::TempFolder temp;
    // A byte-order mark before TOML is not part of the document.
    EXPECT_EQ(readText(temp, bom + "a = 1\n", "toml"), DocJSON::parse(R"({"a":1})"));
    // XML keeps the root's name; broken XML and unknown formats say so.
    EXPECT_EQ(readText(temp, "<p:cfg xmlns:p=\"u\" v=\"1\"><n>x</n></p:cfg>", "xml"),
              DocJSON::parse(R"({"p:cfg":{"@xmlns:p":"u","@v":"1","n":"x"}})"));
    EXPECT_EQ(KestTest::errorMessage([&] { readText(temp, "<a><b></a>", "xml"); }), "XML 구조를 읽지 못했어요.");
    // An empty file has no root element and so gets the same message as a broken one, not an empty
    // tree.
    EXPECT_EQ(KestTest::errorMessage([&] { readText(temp, "", "xml"); }), "XML 구조를 읽지 못했어요.");
    EXPECT_EQ(KestTest::errorMessage([&] { readText(temp, "x", "txt"); }), "데이터로 읽을 수 없는 형식이에요.");
    EXPECT_EQ(KestTest::errorMessage([&] { DocDataEngine::write(DocValue(1), "har"); }),
              "이 형식으로는 저장할 수 없어요.");
    // CSV reads as typed records.
    EXPECT_EQ(readText(temp, "a;b.c\n1;TRUE\n", "csv"), DocJSON::parse(R"([{"a":1,"b":{"c":true}}])"));

    struct Case {
        std::string json;
        std::string format;
        std::string expected;
    };
    // For JSON Lines an array gives one line per element, and an object holding just an items
    // array is unwrapped the same way. CSV columns are the union of the keys in first-seen order,
    // a, b.c, d, with empty cells where a record lacks one. In plain text an empty array or object
    // leaves only its label.
    const std::vector<Case> cases = {
        {R"({"a":[1,{"b":null}]})", "json", "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ]\n}\n"},
        {R"([{"a":1},2])", "jsonl", "{\"a\":1}\n2\n"},
        {R"({"items":[{"a":1},{"a":2}]})", "jsonl", "{\"a\":1}\n{\"a\":2}\n"},
        {"[]", "jsonl", "\n"},
        {R"([{"a":1,"b":{"c":"x,y"}},{"d":2}])", "csv", bom + "a,b.c,d\r\n1,\"x,y\",\r\n,,2\r\n"},
        {R"({"name":"앱","list":[1,[],{"k":null}],"o":{}})", "txt",
         "name: 앱\nlist:\n  [0] 1\n  [1]\n  [2]\n    k: \no:\n"},
        {R"([[true],2.5])", "txt", "[0]\n  [0] true\n[1] 2.5\n"},
        {"\"top\"", "txt", "top\n"},
        {"{}", "txt", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DocDataEngine::write(DocJSON::parse(c.json), c.format), c.expected) << c.json << " " << c.format;

    // A property list: the document type first, keys sorted, null as an empty string.
    const std::string plist = DocDataEngine::write(DocJSON::parse(R"({"b":null,"a":1})"), "plist");
    EXPECT_NE(plist.find("<!DOCTYPE plist PUBLIC"), std::string::npos);
    EXPECT_NE(
        plist.find("<dict>\n\t<key>a</key>\n\t<integer>1</integer>\n\t<key>b</key>\n\t<string></string>\n</dict>"),
        std::string::npos)
        << plist;
}

// Follows nodes that bypass the JSON tree, where a date or data would lose its kind.
TEST(DocDataEngine, PropertyListNodesWriteBackAsTheyRead) {
    // JSON has no dates or data, but nodes read from a list keep both.
    const DocPlist list =
        DocPropertyList::read("<plist><dict><key>d</key><date>2025-01-31T09:30:00Z</date>"
                              "<key>b</key><data>AAFr</data><key>n</key><real>2.5</real></dict></plist>");
    // The list was read in the order d, b, n and is written as b, d, n, so the writer does the
    // sorting.
    const std::string xml = DocPropertyList::write(list);
    EXPECT_NE(xml.find("\t<key>b</key>\n\t<data>AAFr</data>\n\t<key>d</key>\n\t<date>2025-01-31T09:30:00Z</date>\n"),
              std::string::npos)
        << xml;
    // Holds although the members of the two lists stand in a different order.
    EXPECT_EQ(DocValue::from(DocPropertyList::read(xml)), DocValue::from(list));
    // From a tree: null is the empty string, numbers keep their kinds.
    const DocPlist made = DocDataEngine::foundation(DocJSON::parse(R"({"z":null,"i":2,"r":2.5,"t":true})"));
    // The dictionary is a sequence of pairs, so a wrong node kind gives a null pointer here, which
    // the assertion catches before it is used.
    const auto* members = std::get_if<DocPlist::Dictionary>(&made.node);
    ASSERT_NE(members, nullptr);
    // Members keep the order of the JSON, z, i, r, t, and the indexes below rely on that. std::get
    // throws on another kind, so those lines check the type as well as the value: 2 is an integer
    // and 2.5 a double.
    ASSERT_EQ(members->size(), 4u);
    EXPECT_EQ(std::get<std::string>((*members)[0].second.node), "");
    EXPECT_EQ(std::get<std::int64_t>((*members)[1].second.node), 2);
    EXPECT_EQ(std::get<double>((*members)[2].second.node), 2.5);
    EXPECT_EQ(std::get<bool>((*members)[3].second.node), true);
}

// Shows how missing and mistyped parts of an entry are filled in.
TEST(DocDataEngine, HarLogsGiveTheEightColumns) {
    const Rows header{
        {"startedDateTime", "method", "url", "status", "mimeType", "bodySize", "time", "serverIPAddress"}};
    // The bodySize column prefers the content's size: the first entry has 12 there and 9 as its
    // bodySize, and 12 is used. The second has no content size and falls back to -1. In the third
    // the size is null and nothing else is given, so the cell is empty.
    const Rows rows = DocDataEngine::harTable(DocJSON::parse(R"({"log":{"entries":[
        {"startedDateTime":"t1","request":{"method":"GET","url":"u"},"time":1.5,"serverIPAddress":"::1",
         "response":{"status":200,"bodySize":9,"content":{"size":12,"mimeType":"text/html"}}},
        {"response":{"bodySize":-1,"content":{"mimeType":"x"}}},
        {"response":{"content":{"size":null}}},
        "not an entry",
        {"request":"not an object","response":[]}]}})"));
    // Even an entry that is no object gives a row, of eight empty cells, so the table always has
    // one row more than the log has entries.
    const Rows expected{header[0],
                        {"t1", "GET", "u", "200", "text/html", "12", "1.5", "::1"},
                        {"", "", "", "", "x", "-1", "", ""},
                        {"", "", "", "", "", "", "", ""},
                        {"", "", "", "", "", "", "", ""}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(DocDataEngine::harTable(DocJSON::parse(R"({"log":{"entries":[]}})")), header);
    // A missing list, a list of the wrong type and a wrong root all fail alike, whereas an empty
    // list just above is valid and gives the header alone.
    for (const char* bad : {R"({"log":{}})", R"({"log":{"entries":{}}})", R"([1])", R"({"log":[]})"})
        EXPECT_EQ(KestTest::errorMessage([&] { DocDataEngine::harTable(DocJSON::parse(bad)); }),
                  "HAR 파일의 log.entries를 찾지 못했어요.")
            << bad;
}

// Tries the ways columns are found: a delimiter that enough lines agree on, then runs of spaces,
// then one cell a line.
TEST(DocDataEngine, TextTablesFindTheirColumns) {
    struct Case {
        std::string text;
        Rows expected;
    };
    // Kim's line has two commas when quotes are ignored and the other four have one, so four of
    // five agree, exactly 80 %, and the comma is still chosen. Outer pipes give empty first and
    // last cells, and the dashes stay as a row. In the aligned table "text file" holds together
    // because a single space does not separate.
    const std::vector<Case> cases = {
        {"a\tb\r\n1\t2\n", {{"a", "b"}, {"1", "2"}}},
        // Quotes are honoured once a delimiter is chosen...
        {"name,note\nKim,\"a, b\"\nLee,c\nPark,d\nChoi,e\n",
         {{"name", "note"}, {"Kim", "a, b"}, {"Lee", "c"}, {"Park", "d"}, {"Choi", "e"}}},
        // ... and an unpaired one falls back to plain splitting.
        {"a;b\n\"x;y\n", {{"a", "b"}, {"\"x", "y"}}},
        {"| id | name |\n|---|---|\n| 1 | Lee |\n",
         {{"", " id ", " name ", ""}, {"", "---", "---", ""}, {"", " 1 ", " Lee ", ""}}},
        // Four of five lines agree: enough.
        {"a,b\n1,2\n3,4\n5,6\n7\n", {{"a", "b"}, {"1", "2"}, {"3", "4"}, {"5", "6"}, {"7"}}},
        // Aligned columns, separated by two spaces or more.
        {"  NAME    SIZE  KIND\n  a.txt   12    text file\n\n  b.png   3     image\n",
         {{"NAME", "SIZE", "KIND"}, {"a.txt", "12", "text file"}, {"b.png", "3", "image"}}},
        // Neither: one cell a line, untrimmed.
        {"one line\n  two words \n", {{"one line"}, {"  two words "}}},
        {"  \n\t\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(DocDataEngine::textTable(c.text), c.expected) << c.text;

    // Two of three lines agree: below 80 %, so the comma is not the delimiter.
    EXPECT_EQ(DocDataEngine::textTable("a,b\n1,2\nx\n"), (Rows{{"a,b"}, {"1,2"}, {"x"}}));
}

// Runs whole conversions through files, then checks progress, cancelling and the guard on the
// input.
TEST(DocDataEngine, ConvertsFilesWithProgressAndCancel) {
    KestTest::TempFolder temp;
    // A property list of one record lists its leaves; of several, a table.
    const std::string one = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
                            "<string>앱</string><key>LSMinimumSystemVersion</key><string>10.13</string>"
                            "<key>Icons</key><dict><key>Primary</key><string>a.icns</string></dict>"
                            "<key>Types</key><array><string>x</string></array></dict></plist>";
    // Dictionary keys come out sorted, so Icons precedes LSMinimumSystemVersion although it was
    // written after it. A nested dictionary becomes a dotted key, while the array is put in one
    // cell as JSON text, ["x"], whose quotes CSV doubles.
    EXPECT_EQ(convertText(temp, "Info.plist", one, "csv"),
              bom + "key,value\r\nCFBundleName,앱\r\nIcons.Primary,a.icns\r\nLSMinimumSystemVersion,10.13\r\n"
                    "Types,\"[\"\"x\"\"]\"\r\n");
    const std::string many = "<plist><array><dict><key>a</key><integer>1</integer></dict>"
                             "<dict><key>a</key><integer>2</integer></dict></array></plist>";
    EXPECT_EQ(convertText(temp, "many.plist", many, "csv"), bom + "a\r\n1\r\n2\r\n");
    EXPECT_EQ(convertText(temp, "one.plist", one, "txt"),
              "CFBundleName: 앱\nIcons:\n  Primary: a.icns\nLSMinimumSystemVersion: 10.13\nTypes:\n  [0] x\n");
    EXPECT_EQ(convertText(temp, "pasted.txt", "a  b\n1  2\n", "csv"), bom + "a,b\r\n1,2\r\n");

    // Progress rises to 1; a cancelled tree conversion writes nothing.
    const fs::path input = temp.write("d.json", R"({"a":1})");
    std::vector<double> heard;
    CancelToken cancel;
    const auto written = DocDataEngine().convert(
        request(input, temp / "p/d.yaml", "json", "yaml"), [&](double v) { heard.push_back(v); }, cancel);
    EXPECT_EQ(written, std::vector<fs::path>{temp / "p/d.yaml"});
    // The three steps are compared exactly, so any added or changed progress report shows up here.
    EXPECT_EQ(heard, (std::vector<double>{0.1, 0.6, 1.0}));
    EXPECT_EQ(KestTest::readText(temp / "p/d.yaml"), "a: 1\n");
    // The token is already cancelled when the next call starts, so convert must notice it before
    // it writes.
    cancel.cancel();
    EXPECT_THROW(DocDataEngine().convert(request(input, temp / "c/d.toml", "json", "toml"), {}, cancel),
                 CancelledError);
    EXPECT_FALSE(fs::exists(temp / "c/d.toml"));
    // The input is never its own output.
    CancelToken fresh;
    // Needs a token of its own: the earlier one is cancelled for good and would raise
    // CancelledError in place of the DocError expected here.
    EXPECT_THROW(DocDataEngine().convert(request(input, input, "json", "json"), {}, fresh), DocError);
    // The refusal has to come before the output is opened, or the input would already be cut
    // short.
    EXPECT_EQ(KestTest::readText(input), R"({"a":1})");
}
