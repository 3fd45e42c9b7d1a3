// test-label: sheets
#include "KestCore/Engines/Docs/Data/DocTreeTable.hpp"

#include "DataPeers.hpp"
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

using Table = DocTreeTable::Table;

// Builds a header with the given number of parts: dotted(3) is "k0.k1.k2".
std::string dotted(int parts) {
    std::string out;
    for (int i = 0; i < parts; ++i) out += (i ? ".k" : "k") + std::to_string(i);
    return out;
}

} // namespace

TEST(DocTreeTable, FlattensRecordsIntoColumnsOfFirstAppearance) {
    struct Case {
        std::string json;
        Table table;
    };
    // Which part becomes the rows depends on the shape. A list under "items" is used and its
    // neighbours dropped, and one nested in "response" is used with two records but stays a JSON
    // cell with one. Null gives an empty cell, and when "a.b" and a nested b meet in one column,
    // the later value wins.
    const std::vector<Case> cases = {
        {"5", {{"value"}, {"5"}}},
        {"null", {{"value"}, {""}}},
        {"[]", {}},
        {R"({"items": []})", {}},
        {"{}", {{"value"}, {"{}"}}},
        {"[[1, 2], [3]]", {{"1", "2"}, {"3"}}},
        {R"([{"a": 1}, {"b": {"c": true}}])", {{"a", "b.c"}, {"1", ""}, {"", "true"}}},
        {R"({"a": 1, "b": [1, 2], "c": null})", {{"a", "b", "c"}, {"1", "[1,2]", ""}}},
        {R"({"a": 1, "b": [1, 2]})", {{"value"}, {"1"}, {"2"}}},
        {R"({"meta": {"n": 2}, "items": [{"x": 1}, {"y": 2}]})", {{"x", "y"}, {"1", ""}, {"", "2"}}},
        {R"({"response": {"items": [{"x": 1}, {"x": 2}]}})", {{"x"}, {"1"}, {"2"}}},
        {R"({"response": {"items": [{"x": 1}]}})", {{"response.items"}, {R"([{"x":1}])"}}},
        {R"({"a.b": 1, "a": {"b": 2}})", {{"a.b"}, {"2"}}},
        {R"([{"a": 1}, [7, 8]])", {{"a", "value"}, {"1", ""}, {"", "[7,8]"}}},
        {R"([{"a": {"": 1}}])", {{"a."}, {"1"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(DocTreeTable::table(DocJSON::parse(c.json)), c.table) << c.json;
}

TEST(DocTreeTable, NestsDottedHeadersBackIntoTrees) {
    struct Case {
        Table table;
        std::string json;
    };
    // Missing cells become "", surplus ones are dropped, and an empty header is named by its
    // position. If a already holds a value, "a.b" stays a flat key; in the other order the later a
    // replaces the object.
    const std::vector<Case> cases = {
        {{{"a.b", "a.c", "d"}, {"1", "x"}}, R"([{"a":{"b":1,"c":"x"},"d":""}])"},
        {{{"a", "b", ""}, {"1", "2", "3"}}, R"([{"a":1,"b":2,"column3":3}])"},
        {{{"a", "b"}}, "[]"},
        {{}, "[]"},
        {{{"a", "a.b"}, {"1", "2"}}, R"([{"a":1,"a.b":2}])"},
        {{{"a.b", "a"}, {"1", "2"}}, R"([{"a":2}])"},
        {{{"a..b", ".c", "items.0.name"}, {"1", "2", "n"}}, R"([{"a":{"b":1},".c":2,"items":{"0":{"name":"n"}}}])"},
        {{{"v"}, {"[1,2]"}, {"TRUE"}}, R"([{"v":"[1,2]"},{"v":true}])"},
        {{{"a"}, {"1", "extra"}}, R"([{"a":1}])"},
    };
    for (const Case& c : cases) EXPECT_EQ(DocJSON::write(DocTreeTable::tree(c.table), false), c.json) << c.json;

    // 31 parts nest, 32 stay one key.
    const DocValue nested = DocTreeTable::tree({{dotted(31)}, {"1"}});
    // Steps into the first member until a value is no object. The record itself counts as the
    // first level, so 31 parts give a depth of 31.
    const DocValue* at = &nested.array()->front();
    int depth = 0;
    while (at->object()) {
        at = &at->object()->pairs().front().second;
        ++depth;
    }
    EXPECT_EQ(depth, 31);
    const DocValue flat = DocTreeTable::tree({{dotted(32)}, {"1"}});
    EXPECT_EQ(flat.array()->front().object()->pairs().front().first, dotted(32));
}

TEST(DocTreeTable, ATableOfATreeReadsBackAsTheTree) {
    const DocValue tree =
        DocJSON::parse(R"([{"id":1,"user":{"name":"Kim","city":"Seoul"}},{"id":2,"user":{"name":"Lee","city":""}}])");
    // This holds because the ids read back as numbers and the empty city stays an empty string.
    EXPECT_EQ(DocTreeTable::tree(DocTreeTable::table(tree)), tree);
}
