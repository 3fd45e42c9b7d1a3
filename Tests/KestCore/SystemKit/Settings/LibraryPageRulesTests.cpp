// test-label: settings-families
#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/SystemKit/Settings/LibraryPageRules.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

using namespace KestCore;

namespace {

// Only the id and the kind matter to these tests; the other fields keep their defaults.
Preset preset(std::string id, PresetKind kind) {
    Preset p;
    p.id = std::move(id);
    p.kind = kind;
    return p;
}

} // namespace

// Commas and semicolons both separate, spaces and tabs around a piece are trimmed, and empty
// pieces are dropped. "jpg; png,, IMG_*.heic" splits into four pieces, of which the empty one
// between the two commas disappears.
TEST(LibraryPageRules, IncludeTextIsParsedPieceByPiece) {
    struct Case {
        std::string text;
        std::vector<std::string> stored;
        std::string shown;
    };
    const Case cases[] = {
        {"jpg; png,, IMG_*.heic", {"jpg", "png", "IMG_*.heic"}, "jpg, png, IMG_*.heic"},
        {",; ,", {}, ""},
        {"", {}, ""},
        {"  \t ", {}, ""},
        {"\tJPG\t ;jpg;JPG", {"JPG", "jpg", "JPG"}, "JPG, jpg, JPG"}, // case and repeats kept
        {"my photo*.png", {"my photo*.png"}, "my photo*.png"},        // inner spaces kept
        {"a\n, b", {"a\n", "b"}, "a\n, b"},                           // line breaks are not trimmed
        {"\n", {"\n"}, "\n"},
        {"jpg,", {"jpg"}, "jpg"},
        {";png", {"png"}, "png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto stored = parseInclude(c.text);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(includeText(stored), c.shown);
        // What is shown parses back to what was stored.
        EXPECT_EQ(parseInclude(includeText(stored)), stored);
    }
}

// The preset is chosen by kind and list order: with group "g", then convert "one" and "two", the
// rule gets "one". With no convert preset the id stays empty, and the rule is still made.
TEST(LibraryPageRules, NewRuleTakesTheFirstConvertPreset) {
    struct Case {
        const char* what;
        std::vector<Preset> presets;
        std::string presetID;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"no convert preset",
         {preset("g", PresetKind::group), preset("t", PresetKind::tool), preset("c", PresetKind::copyToFolder)},
         ""},
        {"first convert after others",
         {preset("g", PresetKind::group), preset("one", PresetKind::convert), preset("two", PresetKind::convert)},
         "one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto rule = newWatchRule("/home/u/Pictures/in box", c.presets);
        EXPECT_EQ(rule.presetID, c.presetID);
        EXPECT_EQ(rule.folder, "/home/u/Pictures/in box"); // as chosen, not abbreviated
        EXPECT_FALSE(rule.includeSubfolders);
        EXPECT_EQ(rule.outputFolder, "converted");
        EXPECT_TRUE(rule.include.empty());
        EXPECT_EQ(rule.pattern, "{name}");
        EXPECT_TRUE(rule.renameSteps.empty());
        EXPECT_EQ(rule.after, WatchAfter::keep);
        EXPECT_TRUE(rule.enabled);
        // `regex_match` has to cover the whole id, so extra characters or lowercase hex digits
        // fail.
        EXPECT_TRUE(std::regex_match(rule.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
            << rule.id;
    }
    // Two rules never share an id.
    EXPECT_NE(newWatchRule("/a", {}).id, newWatchRule("/a", {}).id);

    // The built-in library offers a convert preset, and the rule survives the stored form.
    auto library = Library::defaults();
    auto rule = newWatchRule("/srv/drop", library.presets);
    // An assertion that stops the test, because the next line dereferences the result of looking
    // this id up.
    ASSERT_FALSE(rule.presetID.empty());
    EXPECT_EQ(library.preset(rule.presetID)->kind, PresetKind::convert);
    // Writes the rule to JSON and reads it back; a field lost or altered on the way would break
    // the equality.
    EXPECT_EQ(WatchRule::fromJson(rule.toJson(), "rule"), rule);
}

// A toggle returns a new set and leaves its argument alone, which is why `none` can still serve as
// the expected value after two flips.
TEST(LibraryPageRules, FamiliesFlipOneAtATime) {
    std::set<FormatFamily> none;
    auto off = toggleFamily(none, FormatFamily::video);
    EXPECT_EQ(off, std::set<FormatFamily>{FormatFamily::video});
    EXPECT_EQ(toggleFamily(off, FormatFamily::video), none);

    std::set<FormatFamily> all;
    // Flips each listed family once, starting from an empty set. A family listed twice would
    // switch itself off again and the size would fall short of 19.
    for (const auto& info : FormatFamilies::all()) all = toggleFamily(all, info.family);
    EXPECT_EQ(all.size(), 19u);
    EXPECT_TRUE(all.count(FormatFamily::folder));
    // Flipping one family in the full set removes just that one: 19 becomes 18.
    auto oneBack = toggleFamily(all, FormatFamily::audio);
    EXPECT_EQ(oneBack.size(), 18u);
    EXPECT_FALSE(oneBack.count(FormatFamily::audio));
}
