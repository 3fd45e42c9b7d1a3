// test-label: platform
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "Support/TestSupport.hpp"

#include <optional>
#include <string>

using namespace KestCore;

namespace {

// Checks a record codec that works from a list of fields. sampleFields ties each JSON key to a
// member of Sample and says whether the key is required and how its value is repaired; decoding,
// encoding and hashing take that same list. One test decodes texts under several rules and
// compares the record or the error's wording, the other goes from a record to JSON and back.
enum class Shade { light, dark };

struct Sample {
    int level = 5;
    Shade shade = Shade::light;
    std::optional<std::string> note;
    // Differs from the `fallback` given in sampleFields, so a result shows which of the two
    // supplied the name.
    std::string name = "plain";

    bool operator==(const Sample&) const = default;
};

constexpr auto sampleFields() {
    using R = Sample;
    using namespace Record;
    // The clamp brings 99999999999, too large for an int, down to 10 and raises -4 to 0. The
    // replacement name is expected in lenient mode, for a missing key as well as for a wrong type.
    return std::tuple{
        required("level", &R::level).clamped([](int& v) { v = std::clamp(v, 0, 10); }),
        required("shade", &R::shade),
        optional("note", &R::note),
        required("name", &R::name).orElse([] { return std::string("fallback"); }),
    };
}

} // namespace

// A specialization has to stand in a namespace that encloses its template, so it cannot move into
// the unnamed one above.
template <> struct KestCore::RawEnum<Shade> {
    static constexpr auto cases = rawCases<Shade>({{Shade::light, "light"}, {Shade::dark, "dark"}});
};

TEST(RecordCodec, ModesAndWordings) {
    using Record::Mode;
    using Record::Wording;
    struct Case {
        const char* json;
        Record::Rules rules;
        std::optional<Sample> expected; // none: fails with `message`
        const char* message = "";
    };
    // Strict is the mode when no rules are given. Defaulted mode accepts missing keys but still
    // refuses a wrong type; lenient mode replaces wrong types too, yet refuses anything but an
    // object at the top. The reader wording calls a null a missing key.
    const Case cases[] = {
        {R"({"level": 99999999999, "shade": "dark", "name": "a"})", {}, Sample{10, Shade::dark, {}, "a"}},
        {R"({"level": 3, "shade": "dark"})", {}, std::nullopt, "r.name: missing key"},
        {R"({"level": 3, "shade": null, "name": "a"})", {}, std::nullopt, "r.shade: null value"},
        {R"({"level": 3, "shade": null, "name": "a"})",
         {Mode::strict, Wording::reader},
         std::nullopt,
         "r.shade: missing key"},
        {R"({"level": 3, "shade": "grey", "name": "a"})", {}, std::nullopt, "r.shade: unknown value \"grey\""},
        {R"({"level": 3, "shade": "grey", "name": "a"})",
         {Mode::strict, Wording::reader},
         std::nullopt,
         "r.shade: expected one of the known values"},
        {R"({"level": 3, "shade": "dark", "note": 4, "name": "a"})", {}, std::nullopt, "r.note: expected a string"},
        {R"({"note": null})", {Mode::defaulted}, Sample{}},
        {R"({"shade": 1})", {Mode::defaulted}, std::nullopt, "r.shade: expected a string"},
        {R"({"level": -4, "shade": 1, "note": [], "name": 2})",
         {Mode::lenient},
         Sample{0, Shade::light, {}, "fallback"}},
        {R"({"level": 7.0, "shade": "dark", "note": "n"})", {Mode::lenient}, Sample{7, Shade::dark, "n", "fallback"}},
        {R"([1])", {Mode::lenient}, std::nullopt, "r: expected an object"},
    };
    for (const auto& c : cases) {
        Json json = JsonText::parse(c.json);
        if (c.expected) {
            EXPECT_EQ(Record::decode<Sample>(json, "r", sampleFields(), c.rules), *c.expected) << c.json;
        } else {
            try {
                Record::decode<Sample>(json, "r", sampleFields(), c.rules);
                ADD_FAILURE() << c.json;
            } catch (const JsonError& error) {
                EXPECT_STREQ(error.what(), c.message) << c.json;
            }
        }
    }
}

TEST(RecordCodec, PresenceDecidesWhatIsWritten) {
    Sample sample;
    // An empty optional is left out altogether and not written as null.
    EXPECT_EQ(JsonText::write(Record::encode(sample, sampleFields()), {-1}),
              R"({"level":5,"name":"plain","shade":"light"})");
    sample.note = "x";
    Sample back = Record::decode<Sample>(Record::encode(sample, sampleFields()), "", sampleFields());
    EXPECT_EQ(back, sample);
    EXPECT_NE(Record::hash(back, sampleFields()), Record::hash(Sample{}, sampleFields()));
}
