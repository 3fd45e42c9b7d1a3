// test-label: data
#include "KestCore/Engines/Docs/Data/DocValue.hpp"

#include "DataPeers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Lists the keys in stored order, so one comparison checks both which keys exist and where they
// stand.
std::vector<std::string> keys(const DocObject& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.pairs()) out.push_back(key);
    return out;
}

} // namespace

TEST(DocValue, RepeatedKeyKeepsFirstPlaceAndLastValue) {
    // The third pair finds "a" already present and replaces its value in place, so "a" stays ahead
    // of "b".
    DocObject object({{"a", 1}, {"b", 2}, {"a", 3}});
    EXPECT_EQ(keys(object), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*object.find("a"), DocValue(3));
    object.remove("a");
    EXPECT_EQ(keys(object), (std::vector<std::string>{"b"}));
    // Removing a key that is not there changes nothing. A key that was removed and set again
    // counts as new and goes to the end.
    object.remove("zzz");
    object.set("a", true);
    EXPECT_EQ(keys(object), (std::vector<std::string>{"b", "a"}));
}

TEST(DocValue, LargeObjectsFindKeysThroughTheirIndexAfterRemovals) {
    DocObject object;
    for (int i = 0; i < 500; ++i) object.set("k" + std::to_string(i), i);
    // Takes out k0, k3, k6 and so on up to k498. Each removal moves the pairs behind it forward,
    // so a lookup that remembered old positions would miss the remaining keys or find the wrong
    // ones.
    for (int i = 0; i < 500; i += 3) object.remove("k" + std::to_string(i));
    for (int i = 0; i < 500; ++i) {
        const DocValue* found = object.find("k" + std::to_string(i));
        if (i % 3 == 0) EXPECT_EQ(found, nullptr) << i;
        else ASSERT_NE(found, nullptr) << i;
    }
    // k0 is gone, so k1 is now first. Setting it again must change the value where it stands and
    // not append a second pair.
    object.set("k1", "again");
    EXPECT_EQ(object.pairs().front().first, "k1");
    EXPECT_EQ(*object.find("k1"), DocValue("again"));
}

TEST(DocValue, CanonicallyEquivalentKeysAreOneKey) {
    const std::string composed = "caf\xC3\xA9";    // é as one scalar
    const std::string decomposed = "cafe\xCC\x81"; // e and a combining acute
    const std::string kelvin = "\xE2\x84\xAA";     // U+212A, canonically K
    // Runs with few and with many keys, because the rule has to hold however the object looks its
    // keys up. The four keys set below form two pairs of equivalent spellings, so the size grows
    // by two: 40 becomes 42.
    for (int size : {1, 40}) {
        DocObject object;
        for (int i = 0; i < size; ++i) object.set("pad" + std::to_string(i), i);
        object.set(composed, 1);
        object.set(decomposed, 2);
        object.set(kelvin, 3);
        object.set("K", 4);
        EXPECT_EQ(object.size(), static_cast<std::size_t>(size) + 2) << size;
        EXPECT_EQ(*object.find(composed), DocValue(2)) << size;
        EXPECT_EQ(*object.find("K"), DocValue(4)) << size;
        // The spelling first read stays.
        EXPECT_EQ(object.pairs()[static_cast<std::size_t>(size)].first, composed);
    }
}

TEST(DocValue, FromPropertyListNodes) {
    DocPlist::Dictionary members = {
        {"b", DocPlist{true}},
        {"a", DocPlist{1.5}},
        {"c", DocPlist{std::int64_t(7)}},
        {"\xC3\xA9", DocPlist{DocPlist::Date{0}}},
        {"Z", DocPlist{DocPlist::Data{"hi!?"}}},
        {"d", DocPlist{std::vector<DocPlist>{DocPlist{DocPlist::Date{1700000000}}, DocPlist{}}}},
    };
    DocValue tree = DocValue::from(DocPlist{members});
    ASSERT_NE(tree.object(), nullptr);
    // Keys come out in byte order, not in the order listed above: "Z" (0x5A) comes before the
    // small letters, and "é", whose first byte is 0xC3, comes last.
    EXPECT_EQ(keys(*tree.object()), (std::vector<std::string>{"Z", "a", "b", "c", "d", "\xC3\xA9"}));
    const DocObject& o = *tree.object();
    EXPECT_EQ(*o.find("a"), DocValue(1.5));
    EXPECT_EQ(*o.find("b"), DocValue(true));
    EXPECT_EQ(*o.find("c"), DocValue(7));
    // Types that JSON lacks become text: a date counts seconds from 1970 and is written in UTC,
    // and the four bytes of data become base64. An empty node becomes null.
    EXPECT_EQ(*o.find("\xC3\xA9"), DocValue("1970-01-01T00:00:00Z"));
    EXPECT_EQ(*o.find("Z"), DocValue("aGkhPw=="));
    EXPECT_EQ(*o.find("d"), DocValue(DocArray{"2023-11-14T22:13:20Z", nullptr}));
}

TEST(DocValue, ScalarText) {
    struct Case {
        DocValue value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Finite reals show a point or an exponent, so 2.0 is not mistaken for the integer 2. Infinity
    // and NaN give "null", unless the real carries its source text, which then wins. A null is
    // empty text on its own but "null" inside an array or object.
    const std::vector<Case> cases = {
        {true, "true"},
        {-12, "-12"},
        {2.0, "2.0"},
        {-0.0, "-0.0"},
        {0.5, "0.5"},
        {1e15, "1e+15"},
        {2.5e-7, "2.5e-07"},
        {inf, "null"},
        {std::nan(""), "null"},
        {DocReal{inf, "1e999"}, "1e999"},
        {"x y", "x y"},
        {nullptr, ""},
        {DocArray{1, "a", DocObject({{"k", nullptr}})}, "[1,\"a\",{\"k\":null}]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.scalarText(), c.text) << c.text;
}

TEST(DocValue, InferTypesBareCells) {
    struct Case {
        const char* text;
        DocValue value;
    };
    // Eighteen digits stay an integer; nineteen become a real even where they would fit 64 bits.
    // Forms that a number could not be written back to, such as "007", "+1", ".5" or " 1", stay
    // text, and so does "True" with mixed case.
    const std::vector<Case> cases = {
        {"42", 42},
        {"-7", -7},
        {"-0", 0},
        {"999999999999999999", std::int64_t(999999999999999999)},
        {"1234567890123456789", 1234567890123456789.0},
        {"3.25", 3.25},
        {"1e3", 1000.0},
        {"TRUE", true},
        {"false", false},
        {"True", "True"},
        {"", ""},
        {"0x10", "0x10"},
        {"007", "007"},
        {"+1", "+1"},
        {".5", ".5"},
        {"1.", "1."},
        {" 1", " 1"},
        {"null", "null"},
    };
    for (const auto& c : cases) {
        DocValue got = DocValue::infer(c.text);
        EXPECT_EQ(got, c.value) << c.text;
    }
    // Too many digits for a double: the text survives for the writers.
    EXPECT_EQ(DocValue::infer("12345678901234567890").scalarText(), "12345678901234567890");
}

TEST(DocValue, EqualityIsStrictAboutKindAndOrder) {
    // Integer and real are different kinds, so the tests that compare whole trees also notice a
    // 2.0 that came back as 2.
    EXPECT_NE(DocValue(1), DocValue(1.0));
    // Reals compare as in IEEE arithmetic: the two zeros are equal and NaN differs even from
    // itself. A tree holding NaN therefore never equals its copy.
    EXPECT_EQ(DocValue(0.0), DocValue(-0.0));
    EXPECT_NE(DocValue(std::nan("")), DocValue(std::nan("")));
    // The source text kept with a real takes no part in the comparison, only its value.
    EXPECT_EQ(DocValue(DocReal{1e19, "10000000000000000000"}), DocValue(1e19));
    // Objects with the same pairs in another order are different, which lets round-trip tests
    // check key order as well.
    EXPECT_NE(DocValue(DocObject({{"a", 1}, {"b", 2}})), DocValue(DocObject({{"b", 2}, {"a", 1}})));
    EXPECT_EQ(DocValue(DocObject({{"a", DocArray{1}}})), DocValue(DocObject({{"a", DocArray{1}}})));
    EXPECT_NE(DocValue(DocArray{1, 2}), DocValue(DocArray{1}));
    EXPECT_NE(DocValue("1"), DocValue(1));
    EXPECT_EQ(DocValue(nullptr), DocValue());
}
