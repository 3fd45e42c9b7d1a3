// test-label: rename
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/Rename/RenameEditor.hpp"
#include "KestCore/ToolKit/Rename/RenamePlan.hpp"
#include "Support/TestSupport.hpp"
#include "Support/TimeZone.hpp"

#include <chrono>

using namespace KestCore;
using Kind = RenameRule::Kind;

namespace {

// Checks how rename rules and plans turn a file name into a new one, and how the editor holds a
// plan and announces changes. Small builders make rules and plans, and applied() runs a plan at
// one fixed moment in UTC, so that date and time tokens give constant text. The tables go from
// single rules on bare stems to whole plans on file names, then to the length limit, the
// ready-made recipes and strict JSON. The last test drives the editor through adding and moving
// rules.
RenameRule rule(Kind kind, std::string find = {}, std::string text = {}, bool caseSensitive = false) {
    RenameRule out = RenameRule::make(kind);
    out.find = std::move(find);
    out.text = std::move(text);
    out.caseSensitive = caseSensitive;
    return out;
}

RenameRule disabled(RenameRule r) {
    r.enabled = false;
    return r;
}

// Fields not set here keep their defaults, and the tables below depend on them: numbering starts
// at 1 and pads to two digits, so position 2 gives "03".
RenamePlan planOf(std::string pattern, std::vector<RenameRule> rules = {}) {
    RenamePlan plan;
    plan.pattern = std::move(pattern);
    plan.rules = std::move(rules);
    return plan;
}

// The clock part is 03:04:05, so {time} must come out as 030405, with each single digit padded by
// a zero.
const auto noon = KestTest::utc(2026, 11, 27, 3, 4, 5);

// The index is the zero-based position of the file in its batch. No preset is passed, which is why
// {preset} turns into nothing in the table below.
std::string applied(const RenamePlan& plan, const std::string& file, int index = 0) {
    std::string out;
    KestTest::inZone("UTC", [&] { out = plan.apply(fs::path("/d") / file, index, noon, std::nullopt); });
    return out;
}

// "한" composed (U+D55C) and as its jamo (U+1112 U+1161 U+11AB).
const std::string hanNFC = "\xED\x95\x9C";
// Both spellings are byte escapes, so an editor that normalises the source text cannot merge them
// into one.
const std::string hanNFD = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";

} // namespace

// Entries are compared by position, so reordering renameRuleKinds fails here as well as changing a
// text. The second column is the string written to JSON; changing one would stop plans already
// written with it from loading.
TEST(RenameRule, KindsCarryTheirTitlesAndSymbolsInMenuOrder) {
    const std::vector<std::tuple<Kind, std::string, std::string, std::string>> expected = {
        {Kind::replace, "replace", "바꾸기", "arrow.left.arrow.right"},
        {Kind::remove, "remove", "글자 지우기", "delete.left"},
        {Kind::prefix, "prefix", "앞에 붙이기", "text.insert"},
        {Kind::suffix, "suffix", "뒤에 붙이기", "text.append"},
        {Kind::spacesToUnderscore, "spacesToUnderscore", "공백 → _", "underline"},
        {Kind::removeCopyNumber, "removeCopyNumber", "사본 번호 지우기", "doc.on.doc"},
        {Kind::removeBrackets, "removeBrackets", "괄호 내용 지우기", "parentheses"},
        {Kind::removeLeadingNumber, "removeLeadingNumber", "앞 번호 지우기", "number"},
        {Kind::removeSymbols, "removeSymbols", "기호 지우기", "at"},
        {Kind::lowercase, "lowercase", "소문자로", "textformat.abc"},
        {Kind::uppercase, "uppercase", "대문자로", "textformat"},
        {Kind::regex, "regex", "정규식", "chevron.left.forwardslash.chevron.right"},
    };
    // Stops the test on a length mismatch, before the loop could index past the end of
    // renameRuleKinds.
    ASSERT_EQ(expected.size(), renameRuleKinds.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& [kind, raw, korean, symbol] = expected[i];
        EXPECT_EQ(renameRuleKinds[i].kind, kind);
        EXPECT_EQ(RenameRule::make(kind).toJson()["kind"], raw);
        EXPECT_EQ(title(kind), korean);
        EXPECT_EQ(kindInfo(kind).symbol, symbol);
    }
}

// Rules work on the stem alone and may return an empty string: "copy" loses everything here. It is
// the plan that then falls back to the old name, as "copy.txt" shows further down.
TEST(RenameRule, EachKindOnItsEdgeCases) {
    struct Case {
        RenameRule rule;
        std::string in, out;
    };
    // Copy marks go repeatedly, so "Photo (1) (2)" becomes "Photo", but "notacopy" stays because
    // the word does not stand apart. Only the first number and its separator are dropped:
    // "2026-11-27_x" becomes "11-27_x". In the regex "$2.$1" the groups 12 and 34 trade places,
    // giving "34.12". An empty search text or a pattern that does not compile leaves the input as
    // it was.
    const Case cases[] = {
        {rule(Kind::removeCopyNumber), "IMG_2041 (2)", "IMG_2041"},
        {rule(Kind::removeCopyNumber), "회의록 사본", "회의록"},
        {rule(Kind::removeCopyNumber), "회의록 복사본 3", "회의록"},
        {rule(Kind::removeCopyNumber), "Report - Copy", "Report"},
        {rule(Kind::removeCopyNumber), "Report copy 2", "Report"},
        {rule(Kind::removeCopyNumber), "Report COPY", "Report"},
        {rule(Kind::removeCopyNumber), "Photo (1) (2)", "Photo"},
        {rule(Kind::removeCopyNumber), "notacopy", "notacopy"},
        {rule(Kind::removeCopyNumber), "copy", ""},
        {rule(Kind::removeBrackets), "Vacation Photo [final]", "Vacation Photo"},
        {rule(Kind::removeBrackets), "a (1) b", "a b"},
        {rule(Kind::removeBrackets), "【초안】보고서", "보고서"},
        {rule(Kind::removeBrackets), "x（주）{y}", "x"},
        {rule(Kind::removeLeadingNumber), "03 스크린샷 2026-11-27 오후 3.12", "스크린샷 2026-11-27 오후 3.12"},
        {rule(Kind::removeLeadingNumber), "2026-11-27_x", "11-27_x"},
        {rule(Kind::removeLeadingNumber), "x 03", "x 03"},
        {rule(Kind::spacesToUnderscore), " a  \t b ", "_a_b_"},
        {rule(Kind::removeSymbols), "a@b#c 한-글_1.2!", "abc 한-글_1.2"},
        {rule(Kind::lowercase), "ÄBC \u0130", "äbc i\u0307"},
        {rule(Kind::uppercase), "straße", "STRASSE"},
        {rule(Kind::replace, "photo", "img"), "Photo photo PHOTO", "img img img"},
        {rule(Kind::replace, "photo", "img", true), "Photo photo", "Photo img"},
        {rule(Kind::replace, hanNFC, "x"), hanNFD + "글", "x글"},
        {rule(Kind::replace, "", "x"), "same", "same"},
        {rule(Kind::remove, "COPY"), "a copy b", "a  b"},
        {rule(Kind::remove, "COPY", "", true), "a copy b", "a copy b"},
        {rule(Kind::remove, ""), "same", "same"},
        {rule(Kind::prefix, "", "pre_"), "x", "pre_x"},
        {rule(Kind::suffix, "", "_suf"), "x", "x_suf"},
        {rule(Kind::regex, R"((\d+)-(\d+))", "$2.$1"), "a 12-34", "a 34.12"},
        {rule(Kind::regex, R"(\p{L}+)", "L"), "ab12한글", "L12L"},
        {rule(Kind::regex, "img", "pic"), "IMG_1", "pic_1"},
        {rule(Kind::regex, "img", "pic", true), "IMG_1", "IMG_1"},
        {rule(Kind::regex, "", "x"), "same", "same"},
        {rule(Kind::regex, "(broken", "x"), "a (broken", "a (broken"},
        {rule(Kind::regex, "a", R"(\$1)"), "a", "$1"},
        {disabled(rule(Kind::uppercase)), "abc", "abc"},
        {disabled(rule(Kind::prefix, "", "x")), "abc", "abc"},
    };
    // The title and the input go into the message, since all cases share this one line.
    for (const auto& c : cases) EXPECT_EQ(c.rule.apply(c.in), c.out) << title(c.rule.kind) << " on " << c.in;
}

// The final "!" keeps $ from matching after the letters, and the nested quantifiers allow
// exponentially many ways to split 40 of them. Unchanged text is also what a plain non-match
// gives, so it is the time check that shows the search was cut short.
TEST(RenameRule, ABacktrackingPatternTripsItsLimitAndChangesNothing) {
    const auto start = std::chrono::steady_clock::now();
    const std::string text(40, 'a');
    EXPECT_EQ(rule(Kind::regex, "(a+)+$", "x").apply(text + "!"), text + "!");
    // The bound is wide so that a slow machine passes, yet far below what an unlimited
    // backtracking search would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// A pattern describes the stem only; the original extension is added afterwards.
TEST(RenamePlan, NamesFromPatternsTokensAndNumbers) {
    // Lowercasing reaches both the {ext} token and the extension added at the end, so "A.JPG"
    // becomes "A.jpg.jpg".
    RenamePlan lower = planOf("{name}.{ext}");
    lower.lowercaseExtension = true;
    RenamePlan padded3 = planOf("{index}");
    padded3.indexPadding = 3;
    RenamePlan fromZero = planOf("{name}_{index}");
    // With a start of 0 and a padding of 1, the first file gets a bare "0".
    fromZero.indexStart = 0;
    fromZero.indexPadding = 1;
    struct Case {
        RenamePlan plan;
        std::string file;
        int index;
        std::string out;
    };
    // The number is position plus start, and the padding is a minimum: 99 + 1 gives "100", not a
    // cut number. Slashes and colons become hyphens, so a pattern cannot create a path, and
    // leading dots are dropped. A blank pattern, or rules that leave nothing, keep the old name. A
    // {date} inside the file's own name is filled in too, while a {name} added by a rule stays as
    // plain text.
    const Case cases[] = {
        {planOf("{name}"), "photo.JPG", 0, "photo.JPG"},
        {planOf("{index}"), "a.txt", 2, "03.txt"},
        {padded3, "a.txt", 2, "003.txt"},
        {planOf("{index}"), "a.txt", 99, "100.txt"},
        {fromZero, "a.txt", 0, "a_0.txt"},
        {planOf("{date}_{time}_{ext}"), "a.png", 0, "2026-11-27_030405_png.png"},
        {planOf("{name}/{date}"), "a.txt", 0, "a-2026-11-27.txt"},
        {planOf("a:b"), "x.txt", 0, "a-b.txt"},
        {planOf(".cfg"), "x.txt", 0, "cfg.txt"},
        {planOf("..x"), "x.txt", 0, "x.txt"},
        {planOf("   "), "keep me.txt", 0, "keep me.txt"},
        {planOf("  {name}\n"), "a.txt", 0, "a.txt"},
        {planOf("{name}_{ext}"), "README", 0, "README_"},
        {planOf("{name}"), "archive.tar.gz", 0, "archive.tar.gz"},
        {planOf("{name}"), ".hidden", 0, "hidden"},
        {planOf("{name}"), "trailing.", 0, "trailing."},
        {planOf("[{preset}]"), "a.txt", 0, "[].txt"},
        {lower, "A.JPG", 0, "A.jpg.jpg"},
        {planOf("{name}"), "x {date}.txt", 0, "x 2026-11-27.txt"},
        {planOf("{name}"), hanNFD + ".txt", 0, hanNFC + ".txt"},
        {planOf("{name}", {rule(Kind::removeCopyNumber)}), "copy.txt", 0, "copy.txt"},
        {planOf("{name} {index}", {rule(Kind::removeLeadingNumber)}), "7 a.txt", 0, "a 01.txt"},
        {planOf("{name}", {rule(Kind::suffix, "", "/{name}")}), "a.txt", 0, "a-{name}.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(applied(c.plan, c.file, c.index), c.out) << c.plan.pattern << " on " << c.file;
    std::string withPreset;
    KestTest::inZone("UTC", [&] { withPreset = planOf("{preset}-{name}").apply("/d/a.txt", 0, noon, "웹"); });
    EXPECT_EQ(withPreset, "웹-a.txt");
}

// The limit counts UTF-8 bytes of the whole name, including the dot and the extension. With "txt"
// the stem gets 255 - 1 - 3 = 251 bytes.
TEST(RenamePlan, FitCutsTheStemOnACharacterBoundary) {
    const std::string ascii(300, 'a');
    std::string hangul;
    // Each syllable takes three bytes, so 251 bytes hold 83 whole ones, which is the 249 expected
    // below; cutting at 251 would split the 84th.
    for (int i = 0; i < 100; ++i) hangul += "가";
    // At 254 bytes the extension and its dot use up the limit exactly. With no room left for a
    // stem, fit() returns it uncut.
    const std::string longExt(254, 'e');
    struct Case {
        std::string stem, ext;
        std::string out;
    };
    // The case with inner spaces is cut to 250 letters and one space, and the space is then
    // trimmed. An empty extension needs no dot, so all 255 bytes go to the stem.
    const Case cases[] = {
        {ascii, "txt", std::string(251, 'a')},
        {hangul, "txt", hangul.substr(0, 249)},
        {ascii, longExt, ascii},
        {ascii, longExt + "e", ascii},
        {ascii, "", std::string(255, 'a')},
        {std::string(250, 'a') + "   b", "txt", std::string(250, 'a')},
        {"short", "txt", "short"},
    };
    for (const auto& c : cases) EXPECT_EQ(RenamePlan::fit(c.stem, c.ext, 255), c.out) << c.stem.size() << "+" << c.ext;
    // Shows that apply() shortens by itself: 251 letters plus ".txt" make 255.
    EXPECT_EQ(applied(planOf("{name}"), ascii + ".txt").size(), 255u);
}

TEST(RenamePlan, RecipesAndTokensAreTheReadyMadeOnes) {
    const auto recipes = RenamePlan::recipes();
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"웹용 정리", "소문자 \u00B7 공백은 _ \u00B7 기호 제거"},
        {"날짜 붙이기", "2026-11-27_이름"},
        {"번호 매기기", "이름_01, 이름_02\u2026"},
        {"사본 표시 정리", "\"(2)\", \"사본\", \"copy\" 제거"},
        {"괄호 정리", "(\u2026) [ \u2026 ] 내용 제거"},
        {"순번으로 바꾸기", "사진_001, 사진_002\u2026"},
    };
    ASSERT_EQ(recipes.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(recipes[i].title, texts[i].first);
        EXPECT_EQ(recipes[i].detail, texts[i].second);
        // A recipe has to work at once, so its rules may not wait for a search text or an insert
        // from the user.
        for (const auto& r : recipes[i].plan.rules) {
            EXPECT_TRUE(r.enabled && r.find.empty() && r.text.empty() && !r.caseSensitive);
            // fromJson refuses an id that is not a UUID, so a recipe without one could not be read
            // back.
            EXPECT_TRUE(isUUID(r.id));
        }
    }
    EXPECT_EQ(recipes[5].plan.pattern, "사진_{index}");
    EXPECT_EQ(recipes[5].plan.indexPadding, 3);

    // Each recipe on the four samples.
    const auto samples = RenameEditor::sampleFiles();
    // The outer index is the recipe, the inner one the sample. In the first row "IMG_2041
    // (2).HEIC" is lowercased, its space becomes an underscore and its brackets go, giving
    // "img_2041_2.heic".
    const std::vector<std::vector<std::string>> expected = {
        {"img_2041_2.heic", "회의록_사본.docx", "03_스크린샷_2026-11-27_오후_3.12.png", "vacation_photo_final.jpg"},
        {"2026-11-27_IMG_2041 (2).HEIC", "2026-11-27_회의록 사본.docx", "2026-11-27_03 스크린샷 2026-11-27 오후 3.12.png",
         "2026-11-27_Vacation Photo [final].JPG"},
        {"IMG_2041 (2)_01.HEIC", "회의록 사본_02.docx", "03 스크린샷 2026-11-27 오후 3.12_03.png",
         "Vacation Photo [final]_04.JPG"},
        {"IMG_2041.HEIC", "회의록.docx", "03 스크린샷 2026-11-27 오후 3.12.png", "Vacation Photo [final].JPG"},
        {"IMG_2041.HEIC", "회의록 사본.docx", "03 스크린샷 2026-11-27 오후 3.12.png", "Vacation Photo.JPG"},
        {"사진_001.HEIC", "사진_002.docx", "사진_003.png", "사진_004.JPG"},
    };
    for (size_t r = 0; r < recipes.size(); ++r)
        for (size_t i = 0; i < samples.size(); ++i)
            KestTest::inZone("UTC", [&] {
                EXPECT_EQ(recipes[r].plan.apply(samples[i], static_cast<int>(i), noon, std::nullopt), expected[r][i])
                    << recipes[r].title;
            });

    // Flattened to pairs so that one comparison covers texts, count and order.
    std::vector<std::pair<std::string, std::string>> tokens;
    for (const auto& t : RenamePlan::tokens()) tokens.emplace_back(t.token, t.label);
    EXPECT_EQ(tokens, (std::vector<std::pair<std::string, std::string>>{{"{name}", "원래 이름"},
                                                                         {"{ext}", "확장자"},
                                                                         {"{preset}", "프리셋"},
                                                                         {"{date}", "날짜"},
                                                                         {"{time}", "시간"},
                                                                         {"{index}", "번호"}}));
}

TEST(RenamePlan, JsonIsStrict) {
    // The values differ from the defaults, so a field lost on the way through JSON breaks the
    // equality.
    RenamePlan plan = planOf("{name}_{index}", {rule(Kind::regex, "a(b)", "$1", true), disabled(rule(Kind::lowercase))});
    plan.indexStart = 7;
    plan.indexPadding = 4;
    plan.lowercaseExtension = true;
    const Json json = plan.toJson();
    EXPECT_EQ(RenamePlan::fromJson(json, "plan"), plan);
    EXPECT_EQ(json["rules"][0]["kind"], "regex");

    auto without = [&](const std::string& key) {
        Json j = json;
        j.erase(key);
        return j;
    };
    // A discarded value means "erase the key". Null cannot play that part, because a null "find"
    // is itself one of the broken inputs.
    auto ruleWith = [&](const std::string& key, const Json& value) {
        Json j = json;
        if (value.is_discarded()) j["rules"][0].erase(key);
        else j["rules"][0][key] = value;
        return j;
    };
    // Each entry differs from the valid JSON in one place, so the exception can only come from
    // that defect.
    const Json broken[] = {
        without("pattern"),
        without("rules"),
        without("indexStart"),
        without("indexPadding"),
        without("lowercaseExtension"),
        ruleWith("id", Json(Json::value_t::discarded)),
        ruleWith("caseSensitive", Json(Json::value_t::discarded)),
        ruleWith("kind", "rename"),
        ruleWith("id", "not-a-uuid"),
        ruleWith("enabled", "yes"),
        ruleWith("find", nullptr),
    };
    for (const auto& j : broken) EXPECT_THROW(RenamePlan::fromJson(j, "plan"), JsonError) << j.dump();
}

TEST(RenameEditor, StartsFromTheDefaultPlanOverTheSamples) {
    RenameEditor editor;
    EXPECT_EQ(editor.plan(), RenamePlan{});
    EXPECT_EQ(editor.plan().pattern, "{name}");
    const auto rows = editor.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].url, fs::path("/예시/IMG_2041 (2).HEIC"));
    EXPECT_EQ(rows[3].old, "Vacation Photo [final].JPG");
    for (const auto& row : rows) {
        EXPECT_EQ(row.new_, row.old);
        EXPECT_FALSE(row.conflict);
    }

    // Counts notifications: three added rules and one move that has an effect make the 4 checked
    // at the end.
    int changes = 0;
    editor.subscribe([&] { ++changes; });
    editor.addRule(Kind::prefix);
    editor.addRule(Kind::lowercase);
    editor.addRule(Kind::regex);
    ASSERT_EQ(editor.plan().rules.size(), 3u);
    // A copy, because the moves below reorder the vector and a reference would then show another
    // rule.
    const RenameRule added = editor.plan().rules[0];
    EXPECT_TRUE(added.enabled && added.find.empty() && added.text.empty() && !added.caseSensitive && isUUID(added.id));
    auto order = [&] {
        std::vector<Kind> kinds;
        for (const auto& r : editor.plan().rules) kinds.push_back(r.kind);
        return kinds;
    };
    // The rule is already first, so this changes nothing and must not notify.
    editor.move(added.id, -1);
    EXPECT_EQ(order(), (std::vector<Kind>{Kind::prefix, Kind::lowercase, Kind::regex}));
    editor.move(added.id, +1);
    EXPECT_EQ(order(), (std::vector<Kind>{Kind::lowercase, Kind::prefix, Kind::regex}));
    // The same at the other end; the next call uses an id that no rule has.
    editor.move(editor.plan().rules[2].id, +1);
    editor.move("00000000-0000-0000-0000-000000000000", -1);
    EXPECT_EQ(order(), (std::vector<Kind>{Kind::lowercase, Kind::prefix, Kind::regex}));
    EXPECT_EQ(changes, 4);
}
