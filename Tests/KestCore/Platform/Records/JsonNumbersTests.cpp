// test-label: datarecipes
#include "KestCore/Platform/Records/Json.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

// Checks how JSON numbers and text survive reading and writing. Numbers that a double or a 64-bit
// integer holds are written anew, and others keep the text they were read with; the writer's
// layout is compared with the library's own dump.
TEST(JsonNumbers, NumbersTheDoubleCannotHoldKeepTheirText) {
    struct Case {
        const char* in;
        const char* out;
    };
    // `1E2` becomes `100.0` and `2.50` becomes `2.5`, as their values are held exactly. Keys come
    // out sorted, and the last of two equal keys wins.
    const Case cases[] = {
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"-123456789012345678901234567890", "-123456789012345678901234567890"},
        {"0.10000000000000000000000001", "0.10000000000000000000000001"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1.0", "1.0"},
        {"0.5", "0.5"},
        {"1E2", "100.0"},
        {"[1, 2.50, {\"b\": 1, \"a\": 2, \"a\": 3}]", "[1,2.5,{\"a\":3,\"b\":1}]"},
    };
    for (const Case& c : cases) {
        const Json value = JsonText::parseKeepingNumbers(c.in);
        EXPECT_EQ(JsonText::write(value, {-1, false}), c.out) << c.in;
    }
    // `12` fits, so no text is kept; `1e-999` would turn into zero, so its text is.
    EXPECT_FALSE(JsonText::keptNumber(JsonText::parseKeepingNumbers("12")));
    EXPECT_EQ(JsonText::keptNumber(JsonText::parseKeepingNumbers("1e-999")).value_or(""), "1e-999");
    // Past the double's range the reader refuses rather than write an infinity.
    EXPECT_THROW(JsonText::parseKeepingNumbers("1e400"), JsonError);
}

TEST(JsonNumbers, WriterMatchesTheLibraryLayout) {
    const Json value = JsonText::parse(R"({"z":[],"y":{},"x":[1,-2.5,true,null,"a\u0001\"\\\n/é"],"w":{"k":1e-7}})");
    EXPECT_EQ(JsonText::write(value), value.dump(2));
    EXPECT_EQ(JsonText::write(value, {-1, false}), value.dump());
    // The second option escapes the slash, which the dump leaves bare.
    EXPECT_EQ(JsonText::write(Json("a/b"), {-1, true}), "\"a\\/b\"");
    // Bytes that are no UTF-8 are replaced, not thrown.
    EXPECT_EQ(JsonText::write(Json(std::string("a\xff/")), {-1, true}), "\"a\xEF\xBF\xBD\\/\"");
}
