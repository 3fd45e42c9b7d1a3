// test-label: interfacepage
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/InterfaceSample.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"
#include "Support/RecipeGroups.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using MenuKit::CursorLayout;
namespace fs = std::filesystem;

namespace {

using KestTest::recipeGroups;

// A real store over a defaults file in a temporary folder, counting its writes.
struct Page {
    KestTest::TempFolder folder;
    // Built from folder, so folder has to stay declared above it; members are initialised in the
    // order they are declared.
    fs::path file = folder / "defaults.json";
    std::unique_ptr<InterfaceSettings> settings;
    std::unique_ptr<InterfacePageModel> model;
    int writes = 0;
    // Declared last and so destroyed first: the observation ends while the counter its callback
    // raises, and the store it came from, still exist.
    InterfaceSettings::Observation heard;

    // A given record is written under the store's key before the store is built on the file. With
    // none there is no file and the store starts from defaults. The observer comes last, so writes
    // starts at zero for the case's own actions.
    explicit Page(std::optional<Json> record = std::nullopt) {
        RecipeSetup::install();
        if (record) folder.write("defaults.json", Json{{"interface.v1", *record}}.dump());
        settings = std::make_unique<InterfaceSettings>(file, recipeGroups());
        model = std::make_unique<InterfacePageModel>(*settings);
        heard = settings->observe([this](const InterfaceConfig&, const InterfaceConfig&) { ++writes; });
    }
    // Reads the file again on each call, so a check covers what was saved. It needs a saved
    // record, since at fails on a missing key.
    Json stored() const { return JsonText::parse(KestTest::readText(file)).at("interface.v1"); }
};

// Builds on a complete default record and alters one key. No value means the key is removed, which
// is how a case gets a record that lacks a field, as opposed to one holding false.
Json recordWith(const std::string& key, std::optional<Json> value) {
    Json record = InterfaceConfig{}.toJson();
    if (value) record[key] = *value;
    else record.erase(key);
    return record;
}

Profile profile(std::string name, std::string action, std::optional<std::vector<std::string>> steps) {
    Profile p;
    // The last digit is the name's length in bytes modulo ten, so 16 bytes end the id in 6 and
    // names of equal length share an id. The length has to be read here, before the next line
    // moves the name away.
    p.id = "6F1C2D3E-4A5B-4C6D-8E7F-0A1B2C3D4E5" + std::to_string(name.size() % 10);
    p.name = std::move(name);
    p.action = std::move(action);
    p.steps = std::move(steps);
    return p;
}

} // namespace

TEST(InterfacePage, ChoosingAModeTouchesOnlyItsFields) {
    // A mode without a value stands for the island, and one with a value for that layout.
    struct Case {
        std::optional<bool> primary;
        CursorLayout layout;
        DragMode mode;
        std::optional<bool> primaryAfter;
        CursorLayout layoutAfter;
    };
    // A layout choice stores an explicit false for notchPrimary even where it was unset; the
    // island stores true and leaves the layout as it was.
    const Case cases[] = {
        {true, CursorLayout::fan, CursorLayout::grid, false, CursorLayout::grid},
        {std::nullopt, CursorLayout::fan, CursorLayout::cross, false, CursorLayout::cross},
        {false, CursorLayout::stack, std::nullopt, true, CursorLayout::stack}, // the island keeps the layout
        {std::nullopt, CursorLayout::dock, std::nullopt, true, CursorLayout::dock},
    };
    for (const Case& c : cases) {
        InterfaceConfig before;
        before.notchPrimary = c.primary;
        before.layout = c.layout;
        before.accent = "주황";
        InterfaceConfig after = chooseMode(before, c.mode);
        EXPECT_EQ(after.notchPrimary, c.primaryAfter);
        EXPECT_EQ(after.layout, c.layoutAfter);
        // Putting the two permitted fields back makes the whole records comparable, so a change to
        // a further field shows up without naming each one here.
        after.notchPrimary = before.notchPrimary;
        after.layout = before.layout;
        EXPECT_EQ(after, before) << "a mode choice changed another field";
    }
}

TEST(InterfacePage, AModeRowStoresOnceAndClearsTheSelection) {
    Page page;
    page.model->setSelection("JPG로 변환");
    page.model->choose(CursorLayout::grid);
    // The mode and the layout are two fields but one write, so an observer never sees the new
    // layout while the island is still primary.
    EXPECT_EQ(page.writes, 1);
    EXPECT_EQ(page.stored().at("layout"), "Grid");
    EXPECT_EQ(page.stored().at("notchPrimary"), false);
    EXPECT_EQ(page.model->selection(), "");
    EXPECT_TRUE(page.model->selected(CursorLayout::grid));
    EXPECT_FALSE(page.model->selected(std::nullopt));
    EXPECT_EQ(page.model->title(), "카드 그리드");

    page.model->setSelection("WEBP");
    page.model->choose(std::nullopt);
    EXPECT_EQ(page.writes, 2);
    EXPECT_EQ(page.stored().at("notchPrimary"), true);
    // Going to the island keeps Grid in the record. Which row is selected therefore depends on
    // notchPrimary first and on the layout only after that.
    EXPECT_EQ(page.stored().at("layout"), "Grid");
    EXPECT_EQ(page.model->selection(), "");
    EXPECT_TRUE(page.model->selected(std::nullopt));
    EXPECT_FALSE(page.model->selected(CursorLayout::grid)) << "the island hides the layout's selection";
    EXPECT_EQ(page.model->title(), "다이나믹 아일랜드");
}

TEST(InterfacePage, AStoredRecordDecidesWhichRowIsSelected) {
    struct Case {
        std::optional<Json> primary;
        bool island;
    };
    // A record without the key behaves like one with false: the layout's row is selected and its
    // title is shown.
    const Case cases[] = {{Json(true), true}, {Json(false), false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        Json record = recordWith("notchPrimary", c.primary);
        // A fixed layout in each record lets the two checks below be opposites: either the
        // island's row is selected or the Wings row.
        record["layout"] = "Wings";
        Page page(record);
        EXPECT_EQ(page.model->selected(std::nullopt), c.island) << record.dump();
        EXPECT_EQ(page.model->selected(CursorLayout::wings), !c.island) << record.dump();
        EXPECT_EQ(page.model->title(), c.island ? "다이나믹 아일랜드" : "좌우 날개");
        EXPECT_EQ(page.writes, 0) << "reading the page wrote the record";
    }
}

TEST(InterfacePage, TabsSamplesAndNames) {
    using Tab = InterfacePageModel::Tab;
    // Names have to match exactly. Empty text, a trailing space or an English name all end up on
    // the personal tab instead of failing.
    const std::pair<std::string, Tab> tabs[] = {
        {"드래그 메뉴", Tab::dragMenu}, {"화면 고정", Tab::surfaces}, {"개인화", Tab::personal},
        {"", Tab::personal},          {"드래그 메뉴 ", Tab::personal}, {"Surfaces", Tab::personal},
    };
    for (const auto& [name, tab] : tabs) EXPECT_EQ(InterfacePageModel::tabOf(name), tab) << name;

    // A single-type sample becomes one file whose extension is the sample's name in lower case, so
    // HWPX gives 예시.hwpx. The document sample stands for three files of different types.
    const std::pair<std::string, std::vector<fs::path>> samples[] = {
        {"PNG", {"/예시.png"}},
        {"HWPX", {"/예시.hwpx"}},
        {"문서 3개", {"/보고서.docx", "/매출.xlsx", "/발표.pptx"}},
    };
    for (const auto& [sample, files] : samples) EXPECT_EQ(InterfacePageModel::sampleFiles(sample), files) << sample;

    EXPECT_EQ(InterfacePageModel::accessName(std::nullopt), "Dynamic Island · 다이나믹 아일랜드");
    EXPECT_EQ(InterfacePageModel::accessName(CursorLayout::radial), "Radial · 원형 메뉴");
    EXPECT_EQ(InterfacePageModel::accessName(CursorLayout::cross), "Cross · 십자형 메뉴");
}

TEST(InterfacePage, ASampleChangeClearsTheSelectionAndAListChoiceClosesTheList) {
    Page page;
    EXPECT_EQ(page.model->selectionLine(), "작업 칸을 클릭해 보세요.");
    page.model->setSelection("PDF");
    EXPECT_EQ(page.model->selectionLine(), "선택한 작업 · PDF");
    // PNG is the sample a new page starts with, so this call changes nothing. The result says
    // whether the sample changed, and the selection is cleared only when it did.
    EXPECT_FALSE(page.model->setSample("PNG"));
    EXPECT_EQ(page.model->selection(), "PDF") << "the same sample is no change";
    EXPECT_TRUE(page.model->setSample("MOV"));
    EXPECT_EQ(page.model->selection(), "");
    // Opened first, so that the false checked below can only come from choosing in the list.
    page.model->setShowChoices(true);
    page.model->chooseFromList("WEBP");
    EXPECT_EQ(page.model->selection(), "WEBP");
    EXPECT_FALSE(page.model->showChoices());
    EXPECT_EQ(page.writes, 0) << "view state is never stored";
}

TEST(InterfacePage, ThePreviewIdentityFollowsWhatThePreviewIsMadeOf) {
    // Each change is applied to a fresh record: the identity differs from the start's exactly
    // when the change reaches the preview.
    struct Case {
        // Names the case in a failure message, since the change itself is a function and cannot be
        // printed.
        const char* what;
        std::function<void(InterfaceConfig&)> change;
        bool changes;
    };
    // Each change is tried with Stack as the layout. A count for Stack matters and one for Fan
    // does not; the grid columns matter only under Grid, which is checked after the loop. Opacity
    // is not part of the identity at all.
    const Case cases[] = {
        {"accent", [](InterfaceConfig& c) { c.accent = "파랑"; }, true},
        {"layout", [](InterfaceConfig& c) { c.layout = CursorLayout::dock; }, true},
        {"slots", [](InterfaceConfig& c) { c.counts = std::map<std::string, std::int64_t>{{"Stack", 5}}; }, true},
        {"another layout's slots",
         [](InterfaceConfig& c) { c.counts = std::map<std::string, std::int64_t>{{"Fan", 5}}; }, false},
        {"grid columns outside Grid", [](InterfaceConfig& c) { c.gridCols = 4; }, false},
        {"opacity", [](InterfaceConfig& c) { c.opacity = 0.5; }, false},
    };
    for (const Case& c : cases) {
        Page page;
        // Going through chooseMode also turns the island off, so the layout is what the preview is
        // about.
        InterfaceConfig start = chooseMode(page.settings->config(), CursorLayout::stack);
        page.settings->setConfig(start);
        // Taken after the start is stored, so the comparison below sees the one change and not the
        // switch to Stack.
        const auto before = page.model->previewIdentity({"webp"});
        InterfaceConfig changed = start;
        c.change(changed);
        page.settings->setConfig(changed);
        EXPECT_EQ(page.model->previewIdentity({"webp"}) != before, c.changes) << c.what;
    }

    Page page;
    page.settings->setConfig(chooseMode(page.settings->config(), CursorLayout::grid));
    const auto grid = page.model->previewIdentity({"webp", "image-jpg"});
    // The seventh part holds the offered ids, joined by commas in the order given. Adding or
    // removing a part ahead of it shifts this index.
    EXPECT_EQ(grid[6], "webp,image-jpg");
    InterfaceConfig cols = page.settings->config();
    // The same field that left the identity alone under Stack must change it here.
    cols.gridCols = 4;
    page.settings->setConfig(cols);
    EXPECT_NE(page.model->previewIdentity({"webp", "image-jpg"}), grid) << "Grid reads its columns";
    EXPECT_NE(page.model->previewIdentity({"webp"}), page.model->previewIdentity({"webp", "image-jpg"}));
    const auto beforeChoice = page.model->previewIdentity({"webp"});
    page.model->setSelection("WEBP");
    EXPECT_EQ(page.model->previewIdentity({"webp"}), beforeChoice) << "a choice must not rebuild the preview";
    // The ids passed in stay the same, so the difference has to come from the sample itself.
    page.model->setSample("PDF");
    EXPECT_NE(page.model->previewIdentity({"webp"}), beforeChoice);
}

TEST(InterfacePage, ItemLimitsAreClampedToTheLayoutAndAutoDropsThem) {
    Page page;
    // Both ends are tested from outside the range: 99 is stored as the layout's maximum and -4 as
    // its minimum. The limits are asked of MenuKit, so this holds if they are changed there.
    page.model->setCount(CursorLayout::radial, 99);
    EXPECT_EQ(page.stored().at("counts").at("Radial"), MenuKit::maxCount(CursorLayout::radial));
    page.model->setCount(CursorLayout::radial, -4);
    EXPECT_EQ(page.stored().at("counts").at("Radial"), MenuKit::minCount(CursorLayout::radial));
    page.model->setCount(CursorLayout::fan, 5);
    // Removes one layout's entry; the Fan count stored just before has to stay.
    page.model->clearCount(CursorLayout::radial);
    EXPECT_FALSE(page.stored().at("counts").contains("Radial"));
    EXPECT_EQ(page.stored().at("counts").at("Fan"), 5);
    // Three counts set and one cleared, each a single write.
    EXPECT_EQ(page.writes, 4);
}

TEST(InterfaceSample, OffersOnlyActionsThatTakeEverySampleFile) {
    Page page;
    // The first profile has a list of steps that is empty, and it is not offered for either
    // sample. The other two have no list, so they are offered wherever their action fits the
    // files.
    const std::vector<Profile> profiles{
        profile("빈 워크플로", "image-pdf", std::vector<std::string>{}),
        profile("그림 프리셋", "webp", std::nullopt),
        profile("문서 프리셋", "office-pdf-batch", std::nullopt),
    };
    struct Case {
        std::string sample;
        std::vector<std::string> profilesOffered;
    };
    const Case cases[] = {{"문서 3개", {"문서 프리셋"}}, {"PNG", {"그림 프리셋"}}};
    for (const Case& c : cases) {
        const auto files = InterfacePageModel::sampleFiles(c.sample);
        const auto actions = sampleActions(*page.settings, files, profiles);
        ASSERT_FALSE(actions.empty()) << c.sample;
        std::vector<std::string> offered;
        for (const DropAction& a : actions) {
            // Checked against each file, not just the first: with three documents, an action that
            // takes only one of their types must not be offered.
            for (const fs::path& f : files) EXPECT_TRUE(a.recipe.accepts(f)) << c.sample << " " << a.recipe.id;
            if (a.profile) offered.push_back(a.profile->name);
        }
        // An exact comparison, so an extra profile fails the case as well as a missing one.
        EXPECT_EQ(offered, c.profilesOffered) << c.sample;
        EXPECT_FALSE(actions.front().profile == std::nullopt) << "profile actions come first";
    }
}

TEST(InterfaceSample, TheGroupPinsOfTheFirstSampleFileLeadTheRecipes) {
    Page page;
    const std::string group = InterfacePageModel::sampleGroup(*page.settings, InterfacePageModel::sampleFiles("PNG"));
    // The pin below is stored under this group, so it must be a real one for the case to mean
    // something.
    ASSERT_FALSE(group.empty());
    InterfaceConfig config = page.settings->config();
    config.pinnedByGroup = std::map<std::string, std::vector<std::string>>{{group, {"gray"}}};
    page.settings->setConfig(config);
    // No profiles are passed because their actions would come before the recipes; this way the
    // pinned recipe is the very first action.
    const auto actions = sampleActions(*page.settings, InterfacePageModel::sampleFiles("PNG"), {});
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front().recipe.id, "gray");
    // With no files there is no first file to take a group from, and the result is empty text.
    EXPECT_EQ(InterfacePageModel::sampleGroup(*page.settings, {}), "");
}

TEST(InterfaceSample, TheIslandPreviewStates) {
    Page page;
    struct Case {
        std::string sample;
        int state;
        bool more;
        std::string filename;
    };
    // Of the three states only 1 opens the expanded part. The document sample shows that the
    // filename is the first file's alone, without a count of the others.
    const Case cases[] = {
        {"PNG", 0, false, "예시.png"},
        {"PNG", 1, true, "예시.png"},
        {"문서 3개", 2, false, "보고서.docx"},
    };
    for (const Case& c : cases) {
        DragContext context;
        // Leaves a target behind on purpose, so the check below proves that the update clears it.
        context.setTargetID("webp");
        const auto files = InterfacePageModel::sampleFiles(c.sample);
        updateNotchSample(context, *page.settings, files, {}, c.state);
        EXPECT_EQ(context.files(), files);
        EXPECT_EQ(context.islandExpandedMore(), c.more) << c.state;
        EXPECT_FALSE(context.targetID()) << "the sample starts a fresh drag";
        EXPECT_EQ(context.actions(), sampleActions(*page.settings, files, {}));
        ASSERT_TRUE(context.activity());
        EXPECT_EQ(context.activity()->label, "변환 중");
        EXPECT_EQ(context.activity()->filename, c.filename);
        EXPECT_DOUBLE_EQ(context.activity()->progress, 0.72);
        EXPECT_FALSE(context.activity()->finished);
        EXPECT_FALSE(context.activity()->warning);
    }
    DragContext empty;
    // Without files the activity is still filled in, with a fixed filename standing in for the
    // missing first file.
    updateNotchSample(empty, *page.settings, {}, {}, 0);
    ASSERT_TRUE(empty.activity());
    EXPECT_EQ(empty.activity()->filename, "IMG_2487.jpg");
}
