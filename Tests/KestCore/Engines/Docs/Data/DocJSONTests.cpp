// test-label: data
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"

#include "DataPeers.hpp"
#include "KestCore/Formats/DocError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Returns the message of the DocError that parsing throws. A text that parses gives "(read)",
// which matches no expected message, so an input wrongly accepted shows up as a plain mismatch.
std::string failure(std::string_view text) {
    try {
        DocJSON::parse(text);
    } catch (const DocError& error) {
        return error.message();
    }
    return "(read)";
}

// Wraps inner in the given number of array brackets: nested(2, "1") is [[1]]. With an empty inner
// the innermost pair is an empty array, so 512 levels hold no further value.
std::string nested(int levels, const std::string& inner) {
    return std::string(static_cast<std::size_t>(levels), '[') + inner +
           std::string(static_cast<std::size_t>(levels), ']');
}

} // namespace

TEST(DocJSON, ReadsValuesWithItsLeniencies) {
    struct Case {
        std::string text;
        DocValue value;
    };
    const std::vector<Case> cases = {
        {"9223372036854775807", std::int64_t(9223372036854775807)},
        {"9223372036854775808", 9223372036854775808.0},
        {"1e2", 100.0},
        {"1.0", 1.0},
        {"-0", 0},
        {"+5", 5},
        {"007", 7},
        {".5", 0.5},
        {"1.", 1.0},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\ud83d\"", "\xEF\xBF\xBD"},
        {"\"\\ude00\\ud83d x\"", "\xEF\xBF\xBD\xEF\xBF\xBD x"},
        {"\"\\x\\/\\\"\\u00e9\\u0000\"", std::string("x/\"\xC3\xA9\0", 6)},
        {"\"raw\ttab\nline\"", "raw\ttab\nline"},
        {"\"bad \xFF byte\"", "bad \xEF\xBF\xBD byte"},
        {"\xEF\xBB\xBF [ true , false,null ] ", DocArray{true, false, nullptr}},
        {"{\"a\":1,\"b\":{},\"a\":2}", DocObject({{"a", 2}, {"b", DocObject()}})},
        {nested(512, ""),
         [] {
             // Builds the expected tree from the inside out: one empty array, then 511 wrappers,
             // which makes 512 levels.
             DocValue v = DocArray{};
             for (int i = 0; i < 511; ++i) v = DocArray{std::move(v)};
             return v;
         }()},
    };
    for (const auto& c : cases) {
        try {
            DocValue got = DocJSON::parse(c.text);
            EXPECT_EQ(got, c.value) << c.text.substr(0, 60);
            // Kind is compared on its own, so that 1.0 read as an integer, or 1 read as a real,
            // fails whatever equality says about mixed numbers.
            EXPECT_EQ(got.kind(), c.value.kind()) << c.text.substr(0, 60);
        } catch (const DocError& error) {
            // A throw is reported against its own text, and the loop goes on to the remaining
            // cases.
            ADD_FAILURE() << c.text.substr(0, 60) << ": " << error.message();
        }
    }
    // A scalar takes up a level too: 511 arrays and the 1 make 512, which is the deepest that
    // reads. The same 1 inside 512 arrays is refused in the next test.
    EXPECT_NO_THROW(DocJSON::parse(nested(511, "1")));
}

TEST(DocJSON, FailsWithItsMessageAndByteOffset) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The byte order mark counts toward the offset: 3 bytes of mark and 3 spaces put the missing
    // value at 6.
    const std::string bomOnly = "\xEF\xBB\xBF   ";
    // Offsets count bytes from 0 and point to where reading stopped: in [1,2,] that is the bracket
    // at 5, where a value was due. For 1-2 it is 3, past the whole run of number characters. Depth
    // is checked on the way down, so 100000 brackets stop at 512 just as 512 around a 1 do. A run
    // of { fails at 1 instead, because the second brace stands where a key must be.
    const std::vector<Case> cases = {
        {bomOnly, "JSON 형식 오류: 값이 없어요 (위치 6)"},
        {"", "JSON 형식 오류: 값이 없어요 (위치 0)"},
        {"[1,2,]", "JSON 형식 오류: 알 수 없는 값 (위치 5)"},
        {"{\"a\":1,}", "JSON 형식 오류: 키는 문자열이어야 해요 (위치 7)"},
        {"[1 2]", "JSON 형식 오류: , 또는 ] 가 필요해요 (위치 3)"},
        {"[1", "JSON 형식 오류: ] 가 필요해요 (위치 2)"},
        {"{\"a\" 1}", "JSON 형식 오류: : 가 필요해요 (위치 5)"},
        {"{\"a\":1", "JSON 형식 오류: } 가 필요해요 (위치 6)"},
        {"{\"a\":1 ]", "JSON 형식 오류: , 또는 } 가 필요해요 (위치 7)"},
        {"{1:2}", "JSON 형식 오류: 키는 문자열이어야 해요 (위치 1)"},
        {"1-2", "JSON 형식 오류: 숫자 형식 (위치 3)"},
        {"tru", "JSON 형식 오류: 알 수 없는 값 (위치 0)"},
        {"\"\\u12\"", "JSON 형식 오류: \\u 이스케이프 (위치 3)"},
        {"\"abc", "JSON 형식 오류: 닫히지 않은 문자열 (위치 4)"},
        {"\"abc\\", "JSON 형식 오류: 닫히지 않은 문자열 (위치 5)"},
        {"@", "JSON 형식 오류: 알 수 없는 값 (위치 0)"},
        {"nullx", "JSON 뒤에 알 수 없는 내용이 있어요 (위치 4)."},
        {"{} {}", "JSON 뒤에 알 수 없는 내용이 있어요 (위치 3)."},
        {nested(512, "1"), "JSON 형식 오류: 너무 깊은 중첩 (위치 512)"},
        {nested(100000, "1"), "JSON 형식 오류: 너무 깊은 중첩 (위치 512)"},
        {std::string(100000, '{'), "JSON 형식 오류: 키는 문자열이어야 해요 (위치 1)"},
        {[] {
             // Each level adds the 5 bytes {"a": so the value one level too deep starts at 512 * 5
             // = 2560.
             std::string deep;
             for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
             return deep;
         }(),
         "JSON 형식 오류: 너무 깊은 중첩 (위치 2560)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text.substr(0, 40);
}

TEST(DocJSON, WritesCompactAndPretty) {
    // Key b comes before a on purpose: the output must keep the order given and not sort.
    DocValue tree = DocObject({{"b", DocArray{1, 2.5}}, {"a", DocObject()}});
    EXPECT_EQ(DocJSON::write(tree, true), "{\n  \"b\": [\n    1,\n    2.5\n  ],\n  \"a\": {}\n}");
    EXPECT_EQ(DocJSON::write(tree, false), "{\"b\":[1,2.5],\"a\":{}}");
    // The last argument is the level the value already sits at. With 1, the inner line gets 4
    // spaces and the closing bracket 2, while the first line gets none because it continues the
    // caller's line.
    EXPECT_EQ(DocJSON::write(DocArray{DocArray{}}, true, 1), "[\n    []\n  ]");

    struct Case {
        DocValue value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {3.0, "3.0"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
        {1e300, "1e+300"},
        {0.1, "0.1"},
        {DocJSON::parse("12345678901234567890"), "12345678901234567890"},
        {DocJSON::parse("1e999"), "1e999"},
        {DocJSON::parse("1.10"), "1.1"},
        {DocJSON::parse("1e2"), "100.0"},
        {DocJSON::parse("007"), "7"},
        {std::string("tab\t \"q\" \x01 \b\f \\ / \x7F \xC3\xA9"),
         "\"tab\\t \\\"q\\\" \\u0001 \\u0008\\u000c \\\\ / \x7F \xC3\xA9\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(DocJSON::write(c.value, false), c.text) << c.text;
    EXPECT_EQ(DocJSON::parse("3.0").kind(), DocValue::Kind::real);
}

TEST(DocJSON, WrittenTreesReadBackTheSame) {
    std::string everyControl;
    // Pushed byte by byte because the first one is zero, which would end a literal.
    for (int c = 0; c < 0x20; ++c) everyControl.push_back(static_cast<char>(c));
    // The smallest int64 is spelled as a subtraction, since its digits without the sign do not fit
    // the type.
    DocValue tree = DocObject({
        {"controls", everyControl},
        {"numbers", DocArray{0.1, -2.5e-7, 1e20, 123456789012345.0, std::int64_t(-9223372036854775807 - 1), -0.0}},
        {"nested", DocArray{DocObject({{"", nullptr}, {"\xE2\x82\xAC", DocArray{}}})}},
    });
    for (bool pretty : {false, true}) {
        DocValue back = DocJSON::parse(DocJSON::write(tree, pretty));
        EXPECT_EQ(back, tree) << pretty;
    }
}

// Files written by other programs, read by us and written again, must mean
// to python what the original meant.
TEST(DocJSON, AgreesWithPeersOnTheirFiles) {
    KEST_REQUIRE_PYTHON(python, "json");
    KestTest::TempFolder folder;
    const auto source = folder / "made.json";
    // The fixed seed makes the random scores repeatable. The 2**70 values lie far past int64, so
    // they test that large integers keep their digits. An indent argument of 0 becomes None, which
    // puts the whole file on one line.
    const std::string make = R"(import json, sys, random
random.seed(3)
def item(i):
    return {"id": i, "name": "n\u00e9\u00e9 %d \U0001F600" % i, "score": random.random() * 1e6, "tiny": 1e-9 * i,
            "flags": [True, False, None], "big": 2**70 + i, "neg": -i, "text": "line\nbreak\t\"q\" \\ \x01",
            "nested": {"k%d" % j: [j, j / 3] for j in range(5)}}
data = {"items": [item(i) for i in range(200)], "empty": {}, "none": [], "unicode": "\ud7a3 \u00e9"}
with open(sys.argv[1], "w") as f:
    json.dump(data, f, ensure_ascii=(sys.argv[2] == "ascii"), indent=int(sys.argv[3]) or None)
)";
    // Sorting the keys leaves their order out of the comparison, but dumps still tells 1 from 1.0,
    // so a number that changes kind is caught.
    const std::string compare = R"(import json, sys
a = json.load(open(sys.argv[1])); b = json.load(open(sys.argv[2]))
sys.exit(0 if json.dumps(a, sort_keys=True) == json.dumps(b, sort_keys=True) else 1)
)";
    folder.write("make.py", make);
    folder.write("compare.py", compare);
    struct Case {
        const char* ascii;
        const char* indent;
        bool throughJq;
    };
    const std::vector<Case> cases = {{"ascii", "0", false}, {"utf8", "2", false}, {"utf8", "0", true}};
    for (const auto& c : cases) {
        auto made = KestTest::runShell(python + " '" + (folder / "make.py").string() + "' '" + source.string() + "' " +
                                       c.ascii + " " + c.indent);
        ASSERT_EQ(made.status, 0);
        auto file = source;
        if (c.throughJq) {
            if (!KestTest::findProgram("jq")) {
                // Without jq just this case is skipped; the two before it have already run.
                std::cout << "jq is missing: its output is not checked\n";
                continue;
            }
            // From here jq's output is also what ours is compared with, so a number that jq itself
            // rewrites does not count against us.
            file = folder / "jq.json";
            ASSERT_EQ(KestTest::runShell("jq . '" + source.string() + "' > '" + file.string() + "'").status, 0);
        }
        DocValue tree = DocJSON::parse(KestTest::readText(file));
        for (bool pretty : {false, true}) {
            folder.write("ours.json", DocJSON::write(tree, pretty) + "\n");
            auto same = KestTest::runShell(python + " '" + (folder / "compare.py").string() + "' '" + file.string() +
                                           "' '" + (folder / "ours.json").string() + "'");
            EXPECT_EQ(same.status, 0) << c.ascii << c.indent << c.throughJq << pretty;
        }
    }
}
