// test-label: menumodel
#include "KestCore/MenuKit/Model/MenuLook.hpp"
#include "KestCore/MenuKit/Model/MenuSlice.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

// Checks how menu settings, slices and faces travel through JSON, and how a look's raw numbers
// become ring sizes. The helpers build sample values and push them through written text, so a
// comparison covers the stored form and not only the in-memory one. Most tests walk a table in
// which each row starts from a fresh valid value and changes one thing, so a failure points at one
// rule. Refused input is expected to surface as JsonError, and two tests also check the path that
// the error carries.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// What the kernel stores is text, so every round trip goes through it.
Json throughText(const Json& value) { return JsonText::parse(JsonText::write(value, {.indent = -1})); }

MenuSlice slice(std::string id, std::string label) {
    MenuSlice s;
    s.id = std::move(id);
    s.label = std::move(label);
    return s;
}

// Ids run from s0 to s(n-1), so the last id shows which end of a list was cut: numbered(15) kept
// to twelve must finish with s11. Zero gives an empty list.
std::vector<MenuSlice> numbered(int n) {
    std::vector<MenuSlice> out;
    for (int i = 0; i < n; ++i) out.push_back(slice("s" + std::to_string(i), "Slice " + std::to_string(i)));
    return out;
}

// Assigns all seventeen stored fields, including the three optional ones that a default look
// leaves out, so a field dropped by the writer or the reader shows up as an inequality. A new
// field needs a line here to be covered.
MenuLook unusualLook() {
    MenuLook look;
    look.outerRadius = 180.5;
    look.holeRatio = 0.3;
    look.opacity = 0.7;
    look.captions = false;
    look.groupRingSize = 80;
    look.groupSpread = 1.4;
    look.labelScale = 1.2;
    // The largest key code the reader accepts; StrictValues shows 65536 refused.
    look.flipKeyCode = 65535;
    look.flipKeyName = "스페이스";
    look.wheelFlip = false;
    look.progressStyle = MenuProgressStyle::ticks;
    look.accentHex = "#0EA597";
    look.tileScale = 0.8;
    look.gridColumns = 4;
    // Zero is a set value and not an absent one, so the key must still be written. Testing the
    // number instead of the optional would lose it and break the count of seventeen.
    look.gridRows = 0;
    look.appearance = "dark";
    // The same rule for a flag: an optional that holds false differs from an empty one.
    look.reduceMotion = false;
    return look;
}

} // namespace

TEST(MenuLookJson, DefaultLookWritesItsFourteenKeys) {
    const Json plain = MenuLook{}.toJson();
    // The exact size catches a key added or lost by accident, which the single lookups below would
    // not notice.
    EXPECT_EQ(plain.size(), 14u);
    EXPECT_EQ(plain.at("accentHex"), "#7764E8");
    EXPECT_EQ(plain.at("flipKeyCode"), 48);
    EXPECT_EQ(plain.at("flipKeyName"), "Tab");
    EXPECT_EQ(plain.at("progressStyle"), "arc");
    // Unset optionals are left out altogether; a key written as null would fail here too.
    EXPECT_FALSE(plain.contains("gridColumns") || plain.contains("gridRows") || plain.contains("reduceMotion"));

    // Setting one optional adds just its own key: 14 + 1 = 15.
    MenuLook withRows;
    withRows.gridRows = 3;
    const Json rows = withRows.toJson();
    EXPECT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows.at("gridRows"), 3);
}

TEST(MenuLookJson, EveryFieldRoundTripsThroughText) {
    const MenuLook look = unusualLook();
    const Json stored = throughText(look.toJson());
    // Fourteen required keys plus the three optionals that unusualLook sets.
    EXPECT_EQ(stored.size(), 17u);
    EXPECT_EQ(MenuLook::fromJson(stored), look);
    // The default look covers the other half: optionals that were never written must come back
    // empty.
    EXPECT_EQ(MenuLook::fromJson(throughText(MenuLook{}.toJson())), MenuLook{});
}

// Damages one key at a time, first by removing it and then by setting it to null. Both must throw,
// so the reader may not fill in a default for a required key.
TEST(MenuLookJson, EachRequiredKeyIsNeeded) {
    const Json whole = MenuLook{}.toJson();
    // Stops the test if the object is short, because the loop would otherwise pass after trying
    // too few keys.
    ASSERT_EQ(whole.size(), 14u);
    for (const auto& [key, value] : whole.items()) {
        for (bool asNull : {false, true}) {
            // A fresh copy for each pass keeps the damage to one key and leaves the object being
            // iterated untouched.
            Json cut = whole;
            if (asNull) cut[key] = nullptr;
            else cut.erase(key);
            EXPECT_THROW(MenuLook::fromJson(cut), JsonError) << key << (asNull ? " null" : " missing");
        }
    }
}

// Pins how strict the reader is about types. A whole number written as 48.0 passes as a key code
// while 48.5 does not, 1 is not a boolean, and digits in quotes are not a number. The progress
// style must match a raw value exactly, whereas appearance takes any string, and an unknown key is
// ignored.
TEST(MenuLookJson, StrictValues) {
    struct Case {
        const char* key;
        Json value;
        bool decodes;
    };
    const Case cases[] = {
        {"flipKeyCode", 70000, false},
        {"flipKeyCode", 65535, true},
        {"flipKeyCode", 65536, false},
        {"flipKeyCode", -1, false},
        {"flipKeyCode", 48.5, false},
        {"flipKeyCode", "48", false},
        {"flipKeyCode", 48.0, true},
        {"progressStyle", "ticks", true},
        {"progressStyle", "Arc", false},
        {"progressStyle", 0, false},
        {"captions", 1, false},
        {"outerRadius", "150", false},
        {"outerRadius", 90, true}, // an integer is a number too
        {"accentHex", 7764, false},
        {"appearance", "anything", true},
        {"gridColumns", nullptr, true}, // null optional is absent
        {"gridColumns", 2.5, false},
        {"gridRows", "3", false},
        {"reduceMotion", "yes", false},
        {"reduceMotion", nullptr, true},
        {"somethingNew", "ignored", true},
    };
    for (const Case& c : cases) {
        Json stored = MenuLook{}.toJson();
        // Indexing replaces a key that exists and adds one that does not, which the rows for
        // optional and unknown keys rely on.
        stored[c.key] = c.value;
        if (c.decodes) EXPECT_NO_THROW(MenuLook::fromJson(stored)) << c.key << " = " << c.value.dump();
        else EXPECT_THROW(MenuLook::fromJson(stored), JsonError) << c.key << " = " << c.value.dump();
    }
    // Valid JSON whose top level is not an object must fail in the same way as a bad field.
    EXPECT_THROW(MenuLook::fromJson(Json::array()), JsonError);

    // The table only shows that null is accepted; this shows that it leaves the optional empty,
    // since the result must equal a default look.
    Json withNulls = MenuLook{}.toJson();
    withNulls["gridColumns"] = nullptr;
    withNulls["reduceMotion"] = nullptr;
    EXPECT_EQ(MenuLook::fromJson(withNulls), MenuLook{});
}

// JSON has no way to write NaN or infinity, so the writer must throw before such a value is
// stored. Seven number fields with three bad values each give 21 attempts, and the error must name
// the field at fault.
TEST(MenuLookJson, NumberThatIsNotFiniteCannotBeEncoded) {
    struct Case {
        const char* key;
        double MenuLook::*member;
    };
    const Case cases[] = {
        {"outerRadius", &MenuLook::outerRadius}, {"holeRatio", &MenuLook::holeRatio},
        {"opacity", &MenuLook::opacity},         {"groupRingSize", &MenuLook::groupRingSize},
        {"groupSpread", &MenuLook::groupSpread}, {"labelScale", &MenuLook::labelScale},
        {"tileScale", &MenuLook::tileScale},
    };
    for (const Case& c : cases) {
        for (double bad : {notANumber, inf, -inf}) {
            // A new look each time keeps a single bad member, so the path in the error can only
            // mean that one.
            MenuLook look;
            look.*c.member = bad;
            try {
                (void)look.toJson();
                // Reached only when toJson returned normally. The failure is recorded without
                // throwing a JsonError, so the handler below does not swallow it.
                ADD_FAILURE() << c.key << " = " << bad << " was encoded";
            } catch (const JsonError& e) {
                EXPECT_EQ(e.path, c.key);
            }
        }
    }
}

// Shows the range each setting is held to: radius 100 to 240, hole 0.24 to 0.55, group thickness
// 44 to 96, spread 0.6 to 1.8. Infinity goes to the end on its own side, so a radius of inf gives
// 240, while NaN goes to the lower end, giving 100.
TEST(MenuLookRing, ClampsAndFixedSizes) {
    struct Case {
        const char* name;
        MenuLook look;
        double outerRadius, holeRatio, groupThickness, groupSpread;
    };
    // Takes a pointer to member, so a row can change one setting and keep the defaults elsewhere.
    auto with = [](auto member, double value) {
        MenuLook look;
        look.*member = value;
        return look;
    };
    const Case cases[] = {
        {"default", {}, 150, 0.36, 64, 1},
        {"radius 500", with(&MenuLook::outerRadius, 500), 240, 0.36, 64, 1},
        {"radius 50", with(&MenuLook::outerRadius, 50), 100, 0.36, 64, 1},
        {"radius NaN", with(&MenuLook::outerRadius, notANumber), 100, 0.36, 64, 1},
        {"radius inf", with(&MenuLook::outerRadius, inf), 240, 0.36, 64, 1},
        {"radius -inf", with(&MenuLook::outerRadius, -inf), 100, 0.36, 64, 1},
        {"hole 0.9", with(&MenuLook::holeRatio, 0.9), 150, 0.55, 64, 1},
        {"hole 0.1", with(&MenuLook::holeRatio, 0.1), 150, 0.24, 64, 1},
        {"hole NaN", with(&MenuLook::holeRatio, notANumber), 150, 0.24, 64, 1},
        {"group ring 10", with(&MenuLook::groupRingSize, 10), 150, 0.36, 44, 1},
        {"group ring 200", with(&MenuLook::groupRingSize, 200), 150, 0.36, 96, 1},
        {"group ring NaN", with(&MenuLook::groupRingSize, notANumber), 150, 0.36, 44, 1},
        {"spread 0.1", with(&MenuLook::groupSpread, 0.1), 150, 0.36, 64, 0.6},
        {"spread 5", with(&MenuLook::groupSpread, 5), 150, 0.36, 64, 1.8},
        {"spread NaN", with(&MenuLook::groupSpread, notANumber), 150, 0.36, 64, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RingMetrics m = c.look.ringMetrics();
        EXPECT_DOUBLE_EQ(m.outerRadius, c.outerRadius);
        EXPECT_DOUBLE_EQ(m.holeRatio, c.holeRatio);
        EXPECT_DOUBLE_EQ(m.groupThickness, c.groupThickness);
        EXPECT_DOUBLE_EQ(m.groupSpread, c.groupSpread);
        // From here on the sizes are the same in each row, so none of the four settings varied
        // above may influence them.
        EXPECT_DOUBLE_EQ(m.gap, 3);
        EXPECT_DOUBLE_EQ(m.cornerRadius, 10);
        EXPECT_DOUBLE_EQ(m.popOut, 7);
        EXPECT_DOUBLE_EQ(m.outerSlack, 18);
        EXPECT_DOUBLE_EQ(m.groupGap, 10);
        EXPECT_DOUBLE_EQ(m.minChildArc, 60);
        EXPECT_DOUBLE_EQ(m.maxGroupSweep, 0.82);
    }
}

// Radial, grid and cross keep the clamped radius and hole whatever the count. The fan scales the
// radius and caps the hole at 0.32: with three entries 150 becomes 150 * 0.92 = 138, and a hole of
// 0.25 stays as it is. Clamping comes first, so a radius of 500 becomes 240 and then 220.8.
TEST(MenuLookRing, OnlyTheFanDependsOnCount) {
    struct Case {
        CursorLayout layout;
        std::size_t count;
        double lookRadius, lookHole;
        double outerRadius, holeRatio;
    };
    const Case cases[] = {
        {CursorLayout::fan, 2, 150, 0.36, 138, 0.32},
        {CursorLayout::fan, 0, 150, 0.36, 138, 0.32}, // counted as three
        {CursorLayout::fan, 12, 150, 0.36, 240, 0.32},
        {CursorLayout::fan, 20, 150, 0.36, 360, 0.32}, // beyond the radius clamp
        {CursorLayout::fan, 3, 240, 0.36, 240 * 0.92, 0.32},
        {CursorLayout::fan, 3, 150, 0.25, 138, 0.25},
        {CursorLayout::fan, 3, 500, 0.9, 240 * 0.92, 0.32}, // clamped first
        {CursorLayout::radial, 12, 150, 0.36, 150, 0.36},
        {CursorLayout::grid, 40, 150, 0.36, 150, 0.36},
        {CursorLayout::cross, 2, 500, 0.9, 240, 0.55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.layout)) + " " + std::to_string(c.count));
        MenuLook look;
        look.outerRadius = c.lookRadius;
        look.holeRatio = c.lookHole;
        const RingMetrics m = look.ringMetrics(c.layout, c.count);
        EXPECT_DOUBLE_EQ(m.outerRadius, c.outerRadius);
        EXPECT_DOUBLE_EQ(m.holeRatio, c.holeRatio);
        // Copies the two values that may differ into the metrics computed without a layout, then
        // compares the whole. Equality proves that layout and count changed nothing else,
        // including fields not named here.
        RingMetrics rest = look.ringMetrics();
        rest.outerRadius = m.outerRadius;
        rest.holeRatio = m.holeRatio;
        EXPECT_EQ(m, rest);
    }
}

TEST(MenuSliceJson, OptionalKeysAndGroups) {
    const MenuSlice plain = slice("to-png", "PNG");
    const Json plainJson = plain.toJson();
    // Without optional values only these four keys are written, and enabled and show appear even
    // at their defaults.
    EXPECT_EQ(plainJson, Json::parse(R"({"id":"to-png","label":"PNG","enabled":true,"show":"auto"})"));

    MenuSlice group = slice("grp-image", "이미지");
    group.enabled = false;
    // Creates a children list that is present but empty. That is still a group, and it must
    // survive as an empty array instead of vanishing like an unset optional.
    group.children.emplace();
    group.show = LabelShow::iconText;
    const Json groupJson = throughText(group.toJson());
    ASSERT_TRUE(groupJson.contains("children"));
    EXPECT_EQ(groupJson.at("children"), Json::array());
    EXPECT_EQ(groupJson.at("enabled"), false);
    const MenuSlice back = MenuSlice::fromJson(groupJson);
    ASSERT_TRUE(back.children.has_value());
    EXPECT_TRUE(back.children->empty());
    EXPECT_EQ(back, group);
    EXPECT_NE(back, MenuSlice(MenuSlice::fromJson(plainJson)));

    // Fills each optional along with nested children, so nothing may be lost on the way through
    // text.
    MenuSlice full = slice("img-resize", "크기 조절");
    full.sourcePresetID = "img-resize-base";
    full.shortLabel = "크기";
    full.caption = "품질 90";
    full.symbol = "arrow.up.left.and.arrow.down.right";
    full.enabled = false;
    full.disabledReason = "이미지가 아닙니다";
    full.children = numbered(2);
    full.show = LabelShow::icon;
    EXPECT_EQ(MenuSlice::fromJson(throughText(full.toJson())), full);
}

// The good object carries a null caption and an unknown key, both of which must be accepted. Each
// row then breaks one thing in a copy of it, and a fault inside a child must fail the parent as
// well.
TEST(MenuSliceJson, StrictReading) {
    const Json good = Json::parse(R"({"id":"a","label":"A","enabled":true,"show":"text",
        "caption":null,"children":[{"id":"b","label":"B","enabled":false,"show":"icon"}],"extra":[1,2]})");
    const MenuSlice slice = MenuSlice::fromJson(good);
    EXPECT_FALSE(slice.caption.has_value());
    ASSERT_TRUE(slice.children.has_value());
    EXPECT_EQ(slice.children->at(0).id, "b");

    struct Case {
        const char* name;
        const char* key;
        Json value; // null here means: remove the key
    };
    const Case cases[] = {
        {"no id", "id", nullptr},
        {"no label", "label", nullptr},
        {"no enabled", "enabled", nullptr},
        {"no show", "show", nullptr},
        {"show in capitals", "show", "Auto"},
        {"show unknown", "show", "both"},
        {"enabled as text", "enabled", "true"},
        {"id as number", "id", 7},
        {"caption as number", "caption", 90},
        {"children as object", "children", Json::object()},
        {"a bad child", "children", Json::parse(R"([{"id":"b","label":"B","enabled":true,"show":"Auto"}])")},
        {"a child without id", "children", Json::parse(R"([{"label":"B","enabled":true,"show":"auto"}])")},
    };
    for (const Case& c : cases) {
        Json broken = good;
        // Null in the table marks a key to erase, so a row cannot use it to store a literal null.
        if (c.value.is_null()) broken.erase(c.key);
        else broken[c.key] = c.value;
        EXPECT_THROW(MenuSlice::fromJson(broken), JsonError) << c.name;
    }
}

// The limit of twelve applies when faces are built or set in code, and the surplus is cut from the
// end. Decoding does not cut, so stored faces with fifteen slices come back whole and survive
// another round trip.
TEST(MenuFaces, ConstructorAndSetKeepTwelveDecodingKeepsAll) {
    const MenuFaces made(numbered(15), numbered(12));
    EXPECT_EQ(made.front.size(), 12u);
    EXPECT_EQ(made.front.back().id, "s11");
    EXPECT_EQ(made.back.size(), 12u);
    // Comparing addresses proves that indexing by face returns the member itself and not a copy.
    EXPECT_EQ(&made[MenuFace::front], &made.front);
    EXPECT_EQ(&made[MenuFace::back], &made.back);

    MenuFaces faces(numbered(3), {});
    faces.set(MenuFace::back, numbered(13));
    EXPECT_EQ(faces[MenuFace::back].size(), 12u);
    EXPECT_EQ(faces[MenuFace::front].size(), 3u);

    Json stored = made.toJson();
    // The long front is put together by hand because the constructor would already have cut it to
    // twelve.
    stored["front"] = Json::array();
    for (const MenuSlice& s : numbered(15)) stored["front"].push_back(s.toJson());
    const MenuFaces decoded = MenuFaces::fromJson(throughText(stored));
    EXPECT_EQ(decoded.front.size(), 15u);
    EXPECT_EQ(decoded.back.size(), 12u);
    EXPECT_EQ(MenuFaces::fromJson(decoded.toJson()), decoded);
}

// Decoding is all or nothing: a missing face or one bad slice rejects both faces, and no partial
// result comes back.
TEST(MenuFaces, OneBadSliceOrMissingFaceFailsTheWhole) {
    Json stored = MenuFaces(numbered(4), numbered(2)).toJson();
    for (const char* face : {"front", "back"}) {
        Json missing = stored;
        missing.erase(face);
        EXPECT_THROW(MenuFaces::fromJson(missing), JsonError) << face;
    }
    Json bad = stored;
    // Capital letters make the raw value unknown. Only the second slice of the back is touched, so
    // the error path must carry index 1.
    bad["back"][1]["show"] = "Icon";
    try {
        (void)MenuFaces::fromJson(bad);
        ADD_FAILURE() << "decoded";
    } catch (const JsonError& e) {
        // The path grows through the nesting: the face key, the index in brackets, then the field.
        EXPECT_EQ(e.path, "back[1].show");
    }
}

TEST(MenuFace, RawValuesInOrder) {
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
    EXPECT_EQ(allCases<MenuFace>(), (std::array{MenuFace::front, MenuFace::back}));
    EXPECT_EQ(rawValue(MenuFace::back), "back");
    // Raw values are case-sensitive, and a text that does not match gives an empty optional
    // instead of an error.
    EXPECT_EQ(fromRawValue<MenuFace>("Front"), std::nullopt);
    EXPECT_EQ(allCases<MenuProgressStyle>(), (std::array{MenuProgressStyle::arc, MenuProgressStyle::ticks}));
}
