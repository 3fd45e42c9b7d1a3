// test-label: datarecipes
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Recipes/Data/JsonReshape.hpp"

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

std::string reshape(const std::string& id, const std::string& input, std::string* out) {
    TempFolder folder;
    const fs::path in = folder.write("in", input), result = folder / "result";
    const std::string message = outcome([&] { JsonReshape::write(id, in, result); });
    // Callers that need only the message may pass null.
    if (out) *out = fs::exists(result) ? readText(result) : "<none>";
    return message;
}

} // namespace

TEST(JsonReshape, EveryRecipeOnItsCases) {
    struct Case {
        const char* id;
        std::string input, outcome, output;
    };
    // Formatting sorts the keys, keeps 1.0 as 1.0 and escapes the slash. For "lines-json", CR LF
    // and U+2028 end a line as well as LF, and empty lines are skipped, but a line of blanks is an
    // error. An empty outcome stands for a failure whose wording is not fixed.
    const Case cases[] = {
        {"json-format", R"({"b":"x/y","a":[1.0,{}]})", "ok",
         "{\n  \"a\": [\n    1.0,\n    {}\n  ],\n  \"b\": \"x\\/y\"\n}"},
        {"json-format", "5", "ok", "5"},
        {"json-format", "[1,", "", "<none>"},
        {"json-lines", R"([{"b":1,"a":2},"s",[3]])", "ok", "{\"a\":2,\"b\":1}\n\"s\"\n[3]\n"},
        {"json-lines", "[]", "ok", ""},
        {"json-lines", "{\"a\":1}", "JSON 배열을 선택하세요.", "<none>"},
        {"lines-json", "{\"a\":1}\r\n\r\n2\n\n\"x\"\xE2\x80\xA8[]", "ok",
         "[\n  {\n    \"a\": 1\n  },\n  2,\n  \"x\",\n  []\n]"},
        {"lines-json", "", "ok", "[]"},
        {"lines-json", "1\n   \n2", "", "<none>"},
        {"lines-json", "\"\xff\"", "UTF-8 텍스트가 아니에요.", "<none>"},
    };
    for (const Case& c : cases) {
        std::string out;
        const std::string message = reshape(c.id, c.input, &out);
        if (c.outcome.empty()) EXPECT_NE(message, "ok") << c.id << " " << c.input;
        else EXPECT_EQ(message, c.outcome) << c.id << " " << c.input;
        // This is checked after failures too: a refused input must leave no output file.
        EXPECT_EQ(out, c.output) << c.id << " " << c.input;
    }
}

TEST(JsonReshape, SixtyFourMillionBytesIsTheFirstSizeRefused) {
    // The limit itself is already too large; the biggest input accepted is one byte shorter.
    for (std::size_t size : {JsonReshape::inputLimit - 1, JsonReshape::inputLimit}) {
        std::string input(size, ' ');
        // A single digit followed by blanks is valid JSON at any length, so only the size can
        // decide the outcome.
        input[0] = '7';
        std::string out;
        EXPECT_EQ(reshape("json-format", input, &out),
                  size < JsonReshape::inputLimit ? "ok" : "64MB 이하의 데이터를 선택하세요.");
    }
}

TEST(JsonReshape, AgreesWithJq) {
    KEST_REQUIRE_PROGRAM("jq");
    TempFolder folder;
    const fs::path in =
        folder.write("in.json", R"({"b":[{"z":1,"y":"한글"}],"a":123456789012345678901234567890,"c":1.0})");
    JsonReshape::write("json-format", in, folder / "out.json");
    // The 30-digit number fits neither a 64-bit integer nor a double. It is looked for in the text
    // because jq may round it, and would then round both files alike and hide a loss.
    EXPECT_NE(readText(folder / "out.json").find("123456789012345678901234567890"), std::string::npos);
    // -S sorts the keys and -c removes the layout, so the two outputs differ only if the data
    // does.
    const auto ours = runShell("jq -S -c . " + quoted(folder / "out.json"));
    const auto theirs = runShell("jq -S -c . " + quoted(in));
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.out, theirs.out);

    ASSERT_EQ(runShell("jq -n '[{\"b\":[1,2],\"a\":\"x y\"},{\"k\":{\"d\":null,\"c\":false}},3,\"s\"]' > " +
                       quoted(folder / "array.json"))
                  .status,
              0);
    JsonReshape::write("json-lines", folder / "array.json", folder / "lines.jsonl");
    // jq's .[] prints the elements one to a line, which is exactly the form "json-lines" writes,
    // so the bytes can be compared directly.
    EXPECT_EQ(readText(folder / "lines.jsonl"), runShell("jq -c -S '.[]' " + quoted(folder / "array.json")).out);
}
