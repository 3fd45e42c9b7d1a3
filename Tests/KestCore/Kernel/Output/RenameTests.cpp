// test-label: output
#include "KestCore/Kernel/Output/Rename.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/TestSupport.hpp"

#include <ctime>

using namespace KestCore;
using Kind = RenameStep::Kind;

namespace {
// "한" composed (U+D55C) and as its jamo (U+1112 U+1161 U+11AB).
const std::string hanComposed = "\xED\x95\x9C";
// One visible character in nine bytes, against three for the composed form. The replace cases mix
// both forms to show that matching goes by canonical equivalence, and Sanitize uses this one to
// run over the length limit in the middle of a character.
const std::string hanDecomposed = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
} // namespace

// Each row runs one step by itself on one stem, so a failure points at a single rule. Steps that
// follow each other are covered by ListsApplyInOrder.
TEST(RenameStep, EachStepOnItsEdgeCases) {
    struct Case {
        RenameStep step;
        std::string in, out;
    };
    // These four kinds carry no value of their own, so one instance serves several rows.
    const auto copyNumber = RenameStep::of(Kind::removeCopyNumber);
    const auto brackets = RenameStep::of(Kind::removeBrackets);
    const auto leading = RenameStep::of(Kind::removeLeadingNumber);
    const auto symbols = RenameStep::of(Kind::removeSymbols);
    // Matches are taken from the left without overlap: "aaa" with "aa" replaced by "b" gives "ba".
    // Only one layer goes at a time where marks are nested or repeated, so "a (b (c)) d" keeps
    // "(b)" and "a (1) (2)" keeps "(1)". The leading number is the first run of digits with its
    // separator, which turns "2024-05-01 trip" into "05-01 trip". A step may leave an empty stem,
    // as "12345" shows; the fallback for that belongs to NamePattern::render.
    const Case cases[] = {
        {RenameStep::replace("photo", "img", false), "Photo photo PHOTO", "img img img"},
        {RenameStep::replace("photo", "img", true), "Photo photo", "Photo img"},
        {RenameStep::replace("", "x", true), "same", "same"},
        {RenameStep::replace("aa", "b", true), "aaa", "ba"},
        {RenameStep::replace(hanComposed + "글", "X", true), hanDecomposed + "글 " + hanComposed + "글", "X X"},
        {RenameStep::replace(hanDecomposed, "X", true), "a" + hanComposed, "aX"},
        // "e" is not a whole character of "é" written as e + combining accent.
        {RenameStep::replace("e", "X", true), "e\xCC\x81 e", "e\xCC\x81 X"},
        {RenameStep::remove(" draft"), "plan draft draft", "plan"},
        {RenameStep::remove("Draft"), "plan draft", "plan draft"},
        {RenameStep::prefix("2024 "), "trip", "2024 trip"},
        {RenameStep::suffix("_v2"), "trip", "trip_v2"},
        {RenameStep::regex("(\\d+)x(\\d+)", "$2x$1"), "1920x1080", "1080x1920"},
        {RenameStep::regex("(unclosed", "x"), "keep (unclosed", "keep (unclosed"},
        {RenameStep::regex("\\d", "\\$"), "a1b\xD9\xA3", "a$b$"}, // Arabic-Indic three is a digit too
        {RenameStep::regex("a", "$9"), "abc", "abc"},             // a template naming a missing group
        {RenameStep::of(Kind::spacesToUnderscore), "a b\t\tc \u3000d", "a_b_c_d"},
        {copyNumber, "Report - Copy (2)", "Report"},
        {copyNumber, "Report - Copy", "Report"},
        {copyNumber, "photo (3)", "photo"},
        {copyNumber, "Report copy 2", "Report"},
        {copyNumber, "Report COPY", "Report"},
        {copyNumber, "Report copy (2)", "Report"},
        {copyNumber, "문서 복사본 2", "문서"},
        {copyNumber, "문서 사본", "문서"},
        {copyNumber, "복사본", ""},
        {copyNumber, "Copy of Report", "Copy of Report"},
        {copyNumber, "Reportcopy", "Reportcopy"},
        {copyNumber, "a (1) (2)", "a (1)"},
        {brackets, "Holiday (1) [final] {draft} 【edit】 shot", "Holiday shot"},
        {brackets, "a (b (c)) d", "a (b) d"},
        {leading, "01. Intro", "Intro"},
        {leading, "2024-05-01 trip", "05-01 trip"},
        {leading, "12345", ""},
        {leading, "Intro 01", "Intro 01"},
        {symbols, "Hello, World! #1", "Hello World 1"},
        {symbols, "한글 café_v1.2-b 😀", "한글 café_v1.2-b"},
        {RenameStep::of(Kind::lowercase), "ÀB İ", "àb i\u0307"},
        {RenameStep::of(Kind::uppercase), "straße", "STRASSE"},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the step's JSON and the input identify a failing one.
        SCOPED_TRACE(c.step.toJson().dump() + " on \"" + c.in + "\"");
        // The comparison is byte for byte, so an output in another Unicode form fails even if it
        // looks the same.
        EXPECT_EQ(c.step.apply(c.in), c.out);
    }
}

// Nested quantifiers let a backtracking matcher split forty letters in 2^39 ways before it gives
// up. No match exists, so the unchanged stem is the right answer either way; what counts is that
// the call comes back in reasonable time.
TEST(RenameStep, ARunawayUserPatternLeavesTheStemAlone) {
    std::string stem(40, 'a');
    // The "!" keeps "$" from matching after the letters. Without it the first attempt would
    // succeed and nothing would run away.
    stem += "!";
    EXPECT_EQ(RenameStep::regex("(a+)+$", "x").apply(stem), stem);
}

// "memo copy" becomes "memo", then "MEMO", then "MEMO-final". The suffix stays in lowercase only
// because it is added after the uppercase step, so any other order would show.
TEST(RenameStep, ListsApplyInOrder) {
    std::vector<RenameStep> steps = {RenameStep::of(Kind::removeCopyNumber), RenameStep::of(Kind::uppercase),
                                     RenameStep::suffix("-final")};
    EXPECT_EQ(RenameStep::apply(steps, "memo copy"), "MEMO-final");
    EXPECT_EQ(RenameStep::apply({}, "memo"), "memo");
}

// Checks the encoded form, the way back from it, and the refusals. Each step is an object with one
// key naming the kind, whose value holds the parameters.
TEST(RenameStep, JsonOfEveryKind) {
    std::vector<RenameStep> all = {RenameStep::replace("a", "b", true), RenameStep::remove("x"),
                                   RenameStep::prefix("p"), RenameStep::suffix("s"),
                                   RenameStep::regex("(\\d+)", "[$1]")};
    // Relies on the order of the enumerators: the kinds without parameters stand between suffix
    // and regex. The five kinds that need values are built by hand above, so a new kind must be
    // placed with this range in mind.
    for (const auto& info : renameStepKinds)
        if (info.kind > Kind::suffix && info.kind < Kind::regex) all.push_back(RenameStep::of(info.kind));
    // Five steps with values and seven without. It is an assertion that ends the test because the
    // fixed indexes below depend on this layout.
    ASSERT_EQ(all.size(), 12u);
    Json encoded = Json::array();
    for (const auto& step : all) encoded.push_back(step.toJson());
    EXPECT_EQ(encoded[0], Json::parse(R"({"replace":{"find":"a","with":"b","caseSensitive":true}})"));
    EXPECT_EQ(encoded[1], Json::parse(R"({"remove":{"_0":"x"}})"));
    // The delimiter j is needed because the pattern contains a closing parenthesis followed by a
    // quote, which would end a plain raw string early.
    EXPECT_EQ(encoded[4], Json::parse(R"j({"regex":{"pattern":"(\\d+)","template":"[$1]"}})j"));
    // Index 5 is the first step the loop added, so this also fixes spacesToUnderscore as the first
    // kind without parameters in renameStepKinds.
    EXPECT_EQ(encoded[5], Json::parse(R"({"spacesToUnderscore":{}})"));
    EXPECT_EQ(JsonReader::decode<std::vector<RenameStep>>(encoded, "steps"), all);
    EXPECT_EQ(RenameStep::of(Kind::spacesToUnderscore).koreanName(), "공백 → _");

    struct Bad {
        const char* json;
        const char* message;
    };
    // Two known keys and no known key are refused with the same message. A null value counts as a
    // missing key, not as a value of the wrong type.
    const Bad bad[] = {
        {R"({"lowercase":{},"uppercase":{}})", "Invalid number of keys found, expected one."},
        {R"({"other":{}})", "Invalid number of keys found, expected one."},
        {R"({"lowercase":true})", "expected an object"},
        {R"({"replace":{"find":"a","with":"b"}})", "missing key"},
        {R"({"replace":{"find":"a","with":"b","caseSensitive":"yes"}})", "expected a boolean"},
        {R"({"remove":{"_0":null}})", "missing key"},
        {R"([])", "expected an object"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.json);
        try {
            RenameStep::fromJson(Json::parse(b.json), "");
            // Reached only when decoding wrongly succeeds. It records the failure without leaving
            // the loop, so the remaining rows still run.
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& error) {
            // Looks for the text anywhere in what(), which leaves room for a path or other detail
            // around it.
            EXPECT_NE(std::string(error.what()).find(b.message), std::string::npos) << error.what();
        }
    }
    // Only known kinds count towards the one allowed key: "note" is passed over, and so is the
    // stray "x" inside the value.
    EXPECT_EQ(RenameStep::fromJson(Json::parse(R"({"uppercase":{"x":1},"note":"ignored"})"), ""),
              RenameStep::of(Kind::uppercase));
}

TEST(NamePattern, Render) {
    // The {date} and {time} tokens come out in local time, so the zone is fixed before anything is
    // rendered. tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    auto date = std::chrono::system_clock::from_time_t(1715000000); // 2024-05-06 12:53:20 UTC
    NameTokens report{"Report", "png", "PNG", date, 3, 12};
    struct Case {
        std::string pattern;
        NameTokens tokens;
        std::vector<RenameStep> steps;
        std::string out;
    };
    // Copies the base tokens and changes only the name and the position, so the rows cannot affect
    // each other.
    auto with = [&](std::string name, std::int64_t index = 3, std::int64_t count = 12) {
        NameTokens t = report;
        t.name = std::move(name);
        t.index = index;
        t.count = count;
        return t;
    };
    std::string syllables;
    // 67 syllables of three bytes make 201 bytes, one more than the limit of 200. The cut falls
    // between characters, which leaves 66 syllables or 198 bytes.
    for (int i = 0; i < 67; ++i) syllables += "가";
    // The index is padded to the digits of the count: 3 of 12 gives "03", 7 of 150 gives "007",
    // and 1000 of 12 stays whole. When nothing usable is left, the result falls back to the
    // original name and then to "file". So "복사본", which the copy step empties, keeps its name,
    // while "..." named "..." becomes "file".
    const Case cases[] = {
        {"", report, {}, "Report"},
        {"{name}", report, {}, "Report"},
        {"{preset} {date} {time}", report, {}, "PNG 2024-05-06 12-53-20"},
        {"{name}_{index}.{ext}", report, {}, "Report_03.png"},
        {"{index}", with("a", 7, 150), {}, "007"},
        {"{index}", with("a", 1000, 12), {}, "1000"},
        {"{index}", with("a", 4, 9), {}, "4"},
        {"{Name} {other}", report, {}, "{Name} {other}"},
        {"a/b:c", report, {}, "a_b_c"},
        {"{name}", with("x/y"), {}, "x_y"},
        {"...", report, {}, "Report"},
        {"{name}", with("memo copy"), {RenameStep::of(Kind::removeCopyNumber)}, "memo"},
        {"{name}", with("복사본"), {RenameStep::of(Kind::removeCopyNumber)}, "복사본"},
        {"...", with("..."), {}, "file"},
        {"  ", with(" "), {}, "file"},
        {"..notes", report, {}, "notes"},
        {"{name}", with(syllables), {}, syllables.substr(0, 66 * 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("pattern \"" + c.pattern + "\" name \"" + c.tokens.name + "\"");
        EXPECT_EQ(NamePattern::render(c.pattern, c.tokens, c.steps), c.out);
    }
    // A value holding a later token gets it filled too.
    NameTokens sneaky = report;
    // Tokens are filled one after another in the growing text, with the preset before the date, so
    // a preset called "{date}" ends up as the date itself.
    sneaky.preset = "{date}";
    EXPECT_EQ(NamePattern::render("{preset}", sneaky, {}), "2024-05-06");
    unsetenv("TZ");
    tzset();
}

TEST(NamePattern, Sanitize) {
    // 66 syllables of three bytes and two letters make exactly 200 bytes, the longest name that
    // passes uncut.
    std::string exactly200;
    for (int i = 0; i < 66; ++i) exactly200 += "가";
    exactly200 += "ab";
    // A cut at 200 bytes would keep the first jamo and lose the other two. The whole character is
    // dropped instead, which leaves the 197 letters.
    std::string decomposedTail(197, 'a');
    decomposedTail += hanDecomposed; // 206 bytes, the last character 9 of them
    // Characters that are replaced become one underscore each, and an invalid byte is treated the
    // same way. In the last row the literal is split after \xFF because the "b" of "byte" is a hex
    // digit and would be read as part of the escape.
    const std::pair<std::string, std::string> cases[] = {
        {"a:b/c", "a_b_c"},
        {"tab\there\nnew", "tab_here_new"},
        {"zero\u200Dwidth", "zero_width"},
        {"...hidden", "hidden"},
        {". .x", ".x"}, // dots go first, then blanks: nothing is repeated
        {"\u3000 spaced \u00A0", "spaced"},
        {"", ""},
        {"....", ""},
        {exactly200, exactly200},
        {decomposedTail, std::string(197, 'a')},
        {std::string("bad\xFF") + "byte", "bad_byte"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(NamePattern::sanitize(in), out);
    }
}
