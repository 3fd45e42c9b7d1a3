// test-label: library
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Kernel/Library/LibraryText.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>

using namespace KestCore;

namespace {

// Covers the stored preset library: how an empty or damaged one is migrated, which JSON it
// refuses, how ids are looked up and when a preset is hidden. The helpers build small user presets
// and reduce lists to their ids, so a test can compare content and order without spelling out
// whole records. The migration tests fill a library by hand, call migrate once and then read
// positions in the lists, so the order in which presets are pushed matters. The last test keeps
// one text writer alive across a chain of edits.
Preset userPreset(const std::string& id, PresetKind kind = PresetKind::convert) {
    Preset p;
    p.id = id;
    p.name = id;
    p.shortName = id;
    p.kind = kind;
    if (kind == PresetKind::convert) p.target = FormatID("png");
    return p;
}

std::vector<std::string> ids(const std::vector<Preset>& presets) {
    std::vector<std::string> out;
    for (const auto& p : presets) out.push_back(p.id);
    return out;
}

std::vector<std::string> ids(const std::vector<MenuProfile>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles) out.push_back(p.id);
    return out;
}

} // namespace

TEST(Library, EmptyObjectMigratesToTheBuiltInsAndSchemaOne) {
    Library library = Library::fromJson(Json::object());
    EXPECT_EQ(library, Library());
    // A freshly read library reports schema 0 until migrate runs, which is how an unmigrated
    // library differs from Library::defaults().
    EXPECT_EQ(library.schemaVersion, 0);

    library.migrate();
    EXPECT_EQ(library.schemaVersion, 1);
    EXPECT_EQ(ids(library.presets), ids(BuiltInPresets::all()));
    EXPECT_EQ(ids(library.profiles), ids(BuiltInProfiles::all()));
    EXPECT_TRUE(library.watchRules.empty());
    EXPECT_TRUE(library.disabledFamilies.empty());

    // A second migration must change nothing; in particular it must not append the built-ins
    // again.
    Library again = library;
    again.migrate();
    EXPECT_EQ(again, library);
    EXPECT_EQ(Library::defaults().schemaVersion, 1);
    EXPECT_EQ(ids(Library::defaults().presets), ids(BuiltInPresets::all()));
}

TEST(Library, MigrationKeepsStoredPresetsAndRepairsRingsAndGroups) {
    Library library;
    Preset mine = userPreset("to-png"); // a built-in id, stored by the user
    mine.name = "my png";
    Preset group = userPreset("grp-mine", PresetKind::group);
    // Migration drops inner-group and grp-mine because they are groups, and gone because no preset
    // has that id. Eight entries shrink to a, b, c, d, e.
    group.children = {"a", "inner-group", "gone", "grp-mine", "b", "c", "d", "e"};
    Preset nine = userPreset("grp-nine", PresetKind::group);
    // All nine children are valid, so only the limit of six applies and g, h and i are cut from
    // the end.
    nine.children = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    library.presets = {userPreset("first"), mine, group, nine, userPreset("inner-group", PresetKind::group)};
    // The children named above must exist as presets, or migration would drop them as unknown.
    // These nine bring the stored count to 14: five listed on the line before, plus nine.
    for (std::string id : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) library.presets.push_back(userPreset(id));

    MenuProfile profile;
    profile.id = "mine";
    profile.front = {"gone", "a", "b"};
    // Gives a to i and then a to f, 15 entries with repeats. Since 12 remain after migration and
    // only nine ids are distinct, repeats are kept and only the length is cut.
    for (int i = 0; i < 15; ++i) profile.back.push_back(std::string(1, static_cast<char>('a' + i % 9)));
    profile.labelScale = 2.0;
    MenuProfile small = profile;
    small.id = "small";
    small.labelScale = 0.5;
    library.profiles = {profile, small};

    library.migrate();
    // The user's to-png must survive whole, renamed as it is. The built-in with the same id is
    // left out instead of replacing it or standing beside it.
    ASSERT_EQ(library.presets[1], mine);
    EXPECT_EQ(std::count_if(library.presets.begin(), library.presets.end(), [](auto& p) { return p.id == "to-png"; }),
              1);
    EXPECT_EQ(library.presets[0].id, "first");
    // Built-ins other than to-png follow the stored presets, in table order.
    auto builtIns = BuiltInPresets::all();
    // One built-in is already covered by the stored to-png, hence the minus one.
    EXPECT_EQ(library.presets.size(), 14 + builtIns.size() - 1);
    // Index 14 is the first place after the stored presets. If to-png heads the built-in table it
    // is skipped, and the second built-in stands there.
    EXPECT_EQ(library.presets[14].id, builtIns[0].id == "to-png" ? builtIns[1].id : builtIns[0].id);

    EXPECT_EQ(library.presets[2].children, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(library.presets[3].children, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));

    ASSERT_EQ(library.profiles[0].id, "mine");
    EXPECT_EQ(library.profiles[0].front, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(library.profiles[0].back.size(), 12u);
    // The scale is clamped to the range 0.8 to 1.6, so 2.0 becomes 1.6 here and 0.5 becomes 0.8 in
    // the other profile.
    EXPECT_DOUBLE_EQ(library.profiles[0].labelScale, 1.6);
    EXPECT_DOUBLE_EQ(library.profiles[1].labelScale, 0.8);
    // Neither stored profile shares an id with a built-in one, so the whole built-in list is added
    // after the two.
    EXPECT_EQ(library.profiles.size(), 2 + BuiltInProfiles::all().size());
}

TEST(Library, JsonFormAndWhatFailsTheWholeFile) {
    Library library;
    library.schemaVersion = 1;
    // Listed out of order on purpose: the written array must come out as audio, image, video
    // whatever order the families were given in.
    library.disabledFamilies = {FormatFamily::video, FormatFamily::audio, FormatFamily::image};
    WatchRule rule;
    rule.id = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    rule.folder = "/w/in";
    rule.presetID = "to-png";
    library.watchRules = {rule};
    library.presets = {userPreset("x")};
    Json json = library.toJson();
    EXPECT_EQ(json["disabledFamilies"], Json::parse(R"(["audio","image","video"])"));
    for (const char* key : {"schemaVersion", "presets", "profiles", "watchRules", "disabledFamilies"})
        EXPECT_TRUE(json.contains(key)) << key;
    EXPECT_EQ(Library::fromJson(json), library);
    // An empty list is still written as an array, not as null.
    EXPECT_TRUE(Library().toJson()["profiles"].is_array());

    // Reading is lenient here: an unknown key is ignored, a null list does not throw, and a
    // repeated family collapses into one set entry.
    Json repeated = Json::parse(R"({"disabledFamilies": ["video", "audio", "video"], "unknown": 3, "presets": null})");
    EXPECT_EQ(Library::fromJson(repeated).disabledFamilies,
              (std::set<FormatFamily>{FormatFamily::audio, FormatFamily::video}));

    // One bad part fails the whole read; a preset without an id or an unknown family name is not
    // skipped to save the rest.
    const char* broken[] = {
        R"([])",
        R"({"presets": "x"})",
        R"({"presets": [{"name": "no id"}]})",
        R"({"disabledFamilies": ["video", "pictures"]})",
        R"({"schemaVersion": "1"})",
        R"({"watchRules": [{"folder": "/w"}]})",
    };
    for (const char* text : broken) EXPECT_THROW(Library::fromJson(Json::parse(text)), JsonError) << text;
}

TEST(Library, LookupsTakeTheFirstOfAnIdAndVisibilityFollowsFamilies) {
    Library library;
    Preset first = userPreset("dup");
    first.name = "first";
    Preset second = userPreset("dup");
    second.name = "second";
    // Ids are case-sensitive, so three presets give two keys, dup and Dup, and the earlier of the
    // two dup entries wins in both lookups.
    library.presets = {first, second, userPreset("Dup")};
    EXPECT_EQ(library.preset("dup")->name, "first");
    EXPECT_EQ(library.presetsByID().at("dup").name, "first");
    EXPECT_EQ(library.presetsByID().size(), 2u);
    EXPECT_FALSE(library.preset("DUP"));

    Preset video = userPreset("v");
    video.target = FormatID("mp4");
    Preset media = userPreset("m");
    media.target.reset();
    // With no target, the input families decide. The preset is hidden only when both are disabled,
    // so disabling video alone leaves it visible.
    media.inputFamilies = std::set<FormatFamily>{FormatFamily::video, FormatFamily::audio};
    Preset none = userPreset("n");
    none.target.reset();
    Preset emptyFamilies = none;
    // A set that is present but empty differs from no set at all: it is hidden as soon as a family
    // is disabled, while the preset without a set stays visible.
    emptyFamilies.inputFamilies = std::set<FormatFamily>{};
    Preset unknownTarget = userPreset("u");
    // No family is known for this target, so disabling one cannot hide the preset.
    unknownTarget.target = FormatID("zzzz");
    struct Case {
        std::set<FormatFamily> disabled;
        // A reference, so the presets above must outlive the case table.
        const Preset& preset;
        bool visible;
    } cases[] = {
        {{}, video, true},
        {{}, emptyFamilies, true},
        {{FormatFamily::video}, video, false},
        {{FormatFamily::video}, media, true},
        {{FormatFamily::video, FormatFamily::audio}, media, false},
        {{FormatFamily::video}, none, true},
        {{FormatFamily::video}, emptyFamilies, false},
        {{FormatFamily::video}, unknownTarget, true},
    };
    for (const auto& c : cases) {
        library.disabledFamilies = c.disabled;
        EXPECT_EQ(library.isVisible(c.preset), c.visible) << c.preset.id << " with " << c.disabled.size();
    }
}

// The text kept between writes is the text the codec gives, whichever part changed last.
TEST(LibraryText, EachWriteIsTheCodecsTextWhicheverPartChanged) {
    // The steps build on each other: the second adds the rule that the third edits through
    // front(), and the edits of the first preset and profile come before the step that clears both
    // lists.
    const std::function<void(Library&)> steps[] = {
        [](Library&) {},
        [](Library& l) {
            WatchRule rule;
            rule.id = "rule-1";
            // Quotes, slashes and Hangul in the path put the escaping rules to work, including the
            // optional slash escaping.
            rule.folder = "/home/u/In \"box\"/사진";
            rule.outputFolder = "converted/x";
            l.watchRules.push_back(rule);
        },
        [](Library& l) { l.watchRules.front().outputFolder += "y"; },
        [](Library& l) { l.presets.front().name = "Renamed / 이름"; },
        [](Library& l) { l.presets.push_back(userPreset("user-1")); },
        [](Library& l) { l.disabledFamilies = {FormatFamily::video, FormatFamily::audio}; },
        [](Library& l) { l.profiles.front().front.clear(); },
        [](Library& l) { l.presets.clear(), l.profiles.clear(); },
        [](Library& l) { l.presets = Library::defaults().presets; },
        [](Library& l) { l = Library(); },
    };
    // Runs the whole chain twice, once indented by 2 with slashes escaped and once with indent -1
    // and slashes left alone.
    for (const int indent : {2, -1}) {
        JsonText::WriteOptions options;
        options.indent = indent;
        options.escapeSlash = indent > 0;
        // The writer lives outside the step loop, so each write meets the text kept from the step
        // before. A new writer per step would test nothing about reuse.
        LibraryText text(options);
        Library library = Library::defaults();
        int step = 0;
        for (const auto& change : steps) {
            change(library);
            EXPECT_EQ(text.write(library), JsonText::write(library.toJson(), options)) << "step " << step << " indent " << indent;
            ++step;
        }
    }
}
