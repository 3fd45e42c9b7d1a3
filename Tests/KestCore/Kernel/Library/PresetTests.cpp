// test-label: presets
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Library/MenuProfile.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/TestSupport.hpp"

#include <map>
#include <set>
#include <thread>

using namespace KestCore;

// Pins down the built-in presets and menu profiles, their JSON form and the messages of preset
// validation. The first test walks the preset table once and checks both the rules that hold for
// each entry and a few exact positions, so inserting or reordering entries shows up here. Later
// tests send every built-in through JSON and back, then try sparse and malformed records to fix
// the defaults and the refusals. The profile test covers choosing a profile for a selection,
// reordering the list and the limits applied on reading.
TEST(BuiltInPresets, LibraryInvariants) {
    const auto& lib = BuiltInPresets::library();
    ASSERT_EQ(lib.size(), 150u);
    // Positions count from 1, hence the minus one in the lookup. They mark the ends of blocks in
    // the table, such as the 70 conversions at the front.
    const std::map<size_t, std::string> positions{
        {1, "to-png"},        {70, "to-jsonl"},          {71, "img-half"},   {97, "tool-rename"},
        {98, "pdf-trim"},     {118, "tool-sheet-print"}, {119, "vid-email"}, {146, "grp-crop-video"},
        {147, "arc-extract"}, {150, "move-to-folder"}};
    for (const auto& [pos, id] : positions) EXPECT_EQ(lib[pos - 1].id, id) << pos;

    // Names must be unique as well as ids, since insert reports a repeat in either set.
    std::set<std::string> ids, names;
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < lib.size(); ++i) {
        const auto& p = lib[i];
        EXPECT_TRUE(ids.insert(p.id).second) << p.id;
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_TRUE(p.builtIn);
        EXPECT_EQ(p.show, LabelShow::auto_);
        EXPECT_FALSE(p.inputFormats);
        EXPECT_TRUE(p.output.renameSteps.empty());
        EXPECT_TRUE(p.validate({}).empty()) << p.id;
        // Filled during the walk, so a group can find only those children that stand earlier in
        // the table.
        index[p.id] = i;
        if (p.kind == PresetKind::group) {
            EXPECT_GE(p.children.size(), 2u);
            EXPECT_LE(p.children.size(), 6u);
            for (const auto& child : p.children) {
                // Must stop the test on failure: the next line uses operator[], which would insert
                // a missing child with index 0 and inspect the wrong preset.
                ASSERT_TRUE(index.count(child)) << p.id << " -> " << child; // stands before the group
                EXPECT_NE(lib[index[child]].kind, PresetKind::group);
            }
        }
    }
    const auto& targets = BuiltInPresets::conversionTargets();
    ASSERT_EQ(targets.size(), 70u);
    // The first 70 entries follow the target table one for one and carry default options and
    // output, so they are pure format changes.
    for (size_t i = 0; i < 70; ++i) {
        EXPECT_EQ(lib[i].target, targets[i].first);
        EXPECT_EQ(lib[i].options, PresetOptions{});
        EXPECT_EQ(lib[i].output, OutputRule{});
    }

    // Uses at(), so a mistyped id throws instead of quietly giving the first preset.
    auto get = [&](const std::string& id) { return lib[index.at(id)]; };
    EXPECT_EQ(get("to-7z").name, "7Z로");
    EXPECT_EQ(get("to-7z").shortName, "7Z");
    EXPECT_EQ(get("to-woff2").shortName, "WOFF2");
    // A left turn is stored as 270, not as -90.
    EXPECT_EQ(get("rot-left").options.image->rotate, 270);
    EXPECT_EQ(get("rot-180").shortName, "180\u00B0");
    EXPECT_EQ(get("grp-nup").children,
              (std::vector<std::string>{"pdf-nup-2", "pdf-nup-4", "pdf-nup-6", "pdf-nup-8", "pdf-nup-9"}));
    EXPECT_EQ(get("pdf-nup-6").name, "한 장에 6쪽");
    EXPECT_EQ(get("vid-crop-auto").name, "검은 띠 자르기");
    EXPECT_EQ(get("vid-crop-r16x9").name, "16:9로 자르기");
    EXPECT_EQ(get("arc-extract").target, FormatID::folder);
    EXPECT_TRUE(get("move-to-folder").output.moveInsteadOfCopy);
    // The merge options are present with default values, which is not the same as having none.
    EXPECT_EQ(get("pdf-merge").options.merge, MergeOptions{});
    EXPECT_FALSE(get("pdf-merge").inputFamilies);
    EXPECT_EQ(get("doc-translate").inputFamilies->size(), 7u);
}

TEST(BuiltInPresets, LookupAndThreads) {
    EXPECT_EQ(BuiltInPresets::preset("to-pdf")->target, FormatID("pdf"));
    EXPECT_FALSE(BuiltInPresets::preset("TO-PDF"));
    EXPECT_FALSE(BuiltInPresets::preset(""));
    // The recipe presets are not part of library(); all() is the two together.
    EXPECT_EQ(BuiltInPresets::all().size(), BuiltInPresets::library().size() + BuiltInPresets::recipePresets().size());
    std::vector<const Preset*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own slot of a vector sized beforehand, so no lock is needed, and the
    // slots are read only after all joins.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &BuiltInPresets::library().front(); });
    for (auto& t : threads) t.join();
    // Equal addresses show that every caller gets the same table and not a copy.
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(PresetJson, RoundTripsEveryBuiltInAndDefaults) {
    for (const auto& p : BuiltInPresets::library()) {
        Json json = p.toJson();
        // Goes through written text and not just the Json value, so escaping and parsing are
        // covered too.
        EXPECT_EQ(Preset::fromJson(JsonText::parse(JsonText::write(json)), "p"), p) << p.id;
    }
    // Only the id is required. The name falls back to the id, and the short name to the name.
    Preset onlyID = Preset::fromJson(Json{{"id", "x"}}, "p");
    EXPECT_EQ(onlyID.name, "x");
    EXPECT_EQ(onlyID.shortName, "x");
    EXPECT_EQ(onlyID.icon, "questionmark.square");
    EXPECT_FALSE(onlyID.builtIn);
    Json written = onlyID.toJson();
    // Thirteen keys are written; optional fields without a value are left out, not written as
    // null.
    EXPECT_EQ(written.size(), 13u);
    for (const char* key : {"target", "batch", "tool", "toolArgument", "recipe", "inputFormats", "inputFamilies"})
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_EQ(Preset::fromJson(Json{{"id", "x"}, {"name", "N"}}, "p").shortName, "N");
    // An empty name that is present is kept; the fallback applies only when the key is absent.
    EXPECT_EQ(Preset::fromJson(Json{{"id", "x"}, {"name", ""}}, "p").name, "");

    // Besides a missing id and wrong types, a target holding path separators is refused. A leading
    // dot and capitals are merely normalised, as the .PNG case below shows.
    const Json bad[] = {
        Json{{"name", "no id"}},
        Json{{"id", "x"}, {"kind", "folder"}},
        Json{{"id", "x"}, {"children", "a"}},
        Json{{"id", "x"}, {"inputFamilies", {"images"}}},
        Json{{"id", "x"}, {"target", "../../evil"}},
        Json{{"id", "x"}, {"target", "a/b"}},
    };
    for (const auto& json : bad) EXPECT_THROW(Preset::fromJson(json, "p"), JsonError) << json.dump();
    EXPECT_EQ(Preset::fromJson(Json{{"id", "x"}, {"target", ".PNG"}}, "p").target, FormatID("png"));
}

TEST(PresetValidation, MessagesInOrder) {
    auto make = [](PresetKind kind) {
        Preset p;
        p.id = "p";
        p.name = "이름";
        p.kind = kind;
        return p;
    };
    Preset group = make(PresetKind::group);
    Preset childGroup = make(PresetKind::group);
    childGroup.id = "g";
    // The second key maps to the same group, so a child is resolved by map key and not by the id
    // inside the preset.
    std::unordered_map<std::string, Preset> lib{{"g", childGroup}, {"g2", childGroup}};

    // Seven children break the limit of six. Only that is reported: children missing from the
    // library give no message of their own.
    group.children = {"a", "b", "c", "d", "e", "f", "g7"};
    EXPECT_EQ(group.validate({}), std::vector<std::string>{"그룹에는 칸을 6개까지 넣을 수 있어요."});
    group.children.pop_back();
    EXPECT_TRUE(group.validate({}).empty());
    // A group that contains itself counts as a nested group, even with an empty library to look
    // in.
    group.children = {"p"};
    EXPECT_EQ(group.validate({}), std::vector<std::string>{"그룹 안에 그룹을 넣을 수 없어요."});
    // Two nested groups still give a single message, and the unknown child adds none.
    group.children = {"g", "g2", "missing"};
    EXPECT_EQ(group.validate(lib), std::vector<std::string>{"그룹 안에 그룹을 넣을 수 없어요."});
    group.children = {};
    EXPECT_EQ(group.validate({}), std::vector<std::string>{"그룹에 칸을 하나 이상 넣으세요."});

    Preset tool = make(PresetKind::tool);
    // A space, an ideographic space and a tab count as blank, so the name message comes first and
    // the missing tool second.
    tool.name = " \u3000\t";
    EXPECT_EQ(tool.validate({}), (std::vector<std::string>{"이름을 입력하세요.", "도구를 고르세요."}));
    tool.name = "\n";
    EXPECT_EQ(tool.validate({}).size(), 1u); // a line break is a name

    Preset convert = make(PresetKind::convert);
    EXPECT_EQ(convert.validate({}), std::vector<std::string>{"대상 형식이나 옵션을 정하세요."});
    // A convert preset needs a target, a special mode or some options; any one will do, and even
    // default image options count.
    convert.mode = EdgeMode::upscale;
    EXPECT_TRUE(convert.validate({}).empty());
    convert.mode = EdgeMode::convert;
    convert.options.image = ImageOptions{};
    EXPECT_TRUE(convert.validate({}).empty());
    EXPECT_TRUE(make(PresetKind::copyToFolder).validate({}).empty());

    // Some batch kinds have no fixed output or no natural input, and callers must expect an empty
    // result.
    EXPECT_FALSE(batchDefaultOutput(BatchKind::joinMedia));
    EXPECT_FALSE(batchNaturalInput(BatchKind::archive));
    EXPECT_EQ(batchDefaultOutput(BatchKind::archive), FormatID("zip"));
    EXPECT_FALSE(toolFamilies(ToolKind::rename));
    EXPECT_EQ(toolFamilies(ToolKind::metadata)->size(), 8u);
}

TEST(MenuProfiles, SelectClampMoveAndJson) {
    const auto& builtIn = BuiltInProfiles::all();
    ASSERT_EQ(builtIn.size(), 20u);
    EXPECT_EQ(builtIn.back().kind, ProfileKind::mixed);
    // Turns an empty result into "none", so a selection without a profile can be compared like the
    // others.
    auto pick = [&](std::vector<FormatID> formats, const std::vector<MenuProfile>& list) {
        auto p = ProfileSelector::select(formats, list);
        return p ? p->id : std::string("none");
    };
    EXPECT_EQ(pick({"png", "jpg"}, builtIn), "images");
    EXPECT_EQ(pick({"png", "png"}, builtIn), "images");
    EXPECT_EQ(pick({"png", "pdf"}, builtIn), "mixed");
    // No files means no profile, not the mixed one.
    EXPECT_EQ(pick({}, builtIn), "none");
    EXPECT_EQ(pick({FormatID::folder}, builtIn), "folders");
    auto list = builtIn;
    MenuProfile both;
    both.id = "png-pdf";
    both.kind = ProfileKind::mixed;
    both.formats = {"png", "pdf"};
    // Added after the built-in mixed profile and still chosen: an exact list of formats beats a
    // general profile, whatever the order.
    list.push_back(both);
    EXPECT_EQ(pick({"png", "pdf"}, list), "png-pdf");

    KestTest::TempFolder temp;
    // The files are never created; the choice rests on the extensions alone. An unknown type
    // beside a picture gives mixed, and the capital JPEG below is still an image.
    auto chosen = ProfileSelector::select({temp / "a.xyz", temp / "b.png"}, builtIn, FormatRegistry::shared());
    EXPECT_EQ(chosen->id, "mixed");
    EXPECT_EQ(ProfileSelector::select({temp / "a.JPEG"}, builtIn, FormatRegistry::shared())->id, "images");

    auto moved = builtIn;
    MenuProfile::move("text", 5, moved);
    EXPECT_EQ(moved[6].id, "ebooks");
    EXPECT_EQ(moved[7].id, "text");
    // Refused moves leave the list exactly as it was. Mixed is last in the table and does not move
    // up, folders does not move down, and images does not move up.
    for (const char* id : {"folders", "mixed", "images"}) {
        auto copy = builtIn;
        MenuProfile::move(id, std::string(id) == "folders" ? 1 : -1, copy);
        EXPECT_EQ(copy, builtIn) << id;
    }

    MenuProfile decoded = MenuProfile::fromJson(Json{{"id", "p"}}, "p");
    EXPECT_EQ(decoded.name, "p");
    EXPECT_EQ(decoded.icon, "square.grid.2x2");
    EXPECT_EQ(decoded.labelScale, 1.0);
    EXPECT_EQ(decoded.toJson().size(), 10u);
    std::vector<std::string> thirteen(13, "to-png");
    // Reading applies the limits at once: 13 entries are cut to 12 without removing repeats, and a
    // scale of 0.5 is raised to 0.8.
    auto clamped = MenuProfile::fromJson(Json{{"id", "p"}, {"front", thirteen}, {"labelScale", 0.5}}, "p");
    EXPECT_EQ(clamped.front.size(), 12u);
    EXPECT_EQ(clamped.labelScale, 0.8);
    EXPECT_EQ(MenuProfile::fromJson(Json{{"id", "p"}, {"labelScale", 2.0}}, "p").labelScale, 1.6);
    EXPECT_THROW(MenuProfile::fromJson(Json{{"name", "p"}}, "p"), JsonError);
    // An unknown kind throws, unlike an out-of-range scale, which is only clamped.
    EXPECT_THROW(MenuProfile::fromJson(Json{{"id", "p"}, {"kind", "other"}}, "p"), JsonError);
    for (const auto& p : builtIn) EXPECT_EQ(MenuProfile::fromJson(p.toJson(), "p"), p);
}
