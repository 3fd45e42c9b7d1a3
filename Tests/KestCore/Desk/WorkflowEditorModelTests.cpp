// test-label: studio-presets
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/WorkflowEditorModel.hpp"
#include "KestCore/Recipes/Workflow.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Builds chains of recipes in a WorkflowEditorModel, checks which steps it offers next, and saves
// chains as profiles through a Desk. Recipes come from the real catalogue, so a test often
// searches it for one with the property it needs instead of naming it. Fixture gives the first
// desk and each reopened one the same settings file, which is how a test sees that a change was
// stored. The folder is declared first, so it outlives the desk that writes there.
struct Fixture {
    TempFolder folder;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Desk> desk;
    Fixture() {
        RecipeSetup::install();
        desk = std::make_unique<Desk>(Desk::Setup{main, folder / "defaults.json", {}, {}});
    }
    // Builds a second desk over the same file, so it knows only what the first one has written
    // there.
    std::unique_ptr<Desk> reopened() { return std::make_unique<Desk>(Desk::Setup{main, folder / "defaults.json", {}, {}}); }
};

// find returns null for an unknown id. Throwing stops the test with that id in the message, where
// dereferencing null would be undefined.
const Recipe& recipe(const std::string& id) {
    const Recipe* found = Recipe::find(id);
    if (!found) throw std::runtime_error("no recipe " + id);
    return *found;
}

std::vector<std::string> idsOf(const std::vector<const Recipe*>& recipes) {
    std::vector<std::string> out;
    for (const Recipe* r : recipes) out.push_back(r->id);
    return out;
}

// Appends the steps in the given order; an empty list leaves a fresh model, which stands for a
// chain without steps.
WorkflowEditorModel chainOf(const std::vector<std::string>& ids) {
    WorkflowEditorModel model;
    for (const std::string& id : ids) model.append(recipe(id));
    return model;
}

} // namespace

// The editor's menu and the runner judge chains by the same predicate; a pair
// one accepts and the other refuses would let the editor build chains that never run.
TEST(WorkflowEditorModel, CanFollowAndResolveAgreeOnEveryCataloguePair) {
    RecipeSetup::install();
    const auto& catalogue = Recipe::catalog();
    // With a nearly empty catalogue the loops below would pass after comparing hardly anything.
    ASSERT_GT(catalogue.size(), 20u);
    std::size_t accepted = 0;
    for (const Recipe& a : catalogue)
        for (const Recipe& b : catalogue) {
            // Each ordered pair is tried, a recipe with itself included. canFollow has to match
            // what resolve says about the two-step chain, and the lines below also fix the answer
            // for some pairs, so the two cannot pass by being wrong together there.
            const bool follows = Workflow::canFollow(a, b);
            ASSERT_EQ(follows, Workflow::resolve({a.id, b.id}).has_value()) << a.id << " -> " << b.id;
            // Nothing follows a step that puts out a folder, and crop-region follows nothing.
            if (a.folderOutput || b.id == "crop-region") ASSERT_FALSE(follows) << a.id << " -> " << b.id;
            // Empty inputs mean any file, so such a recipe fits after each step that puts out a
            // file.
            if (!a.folderOutput && b.id != "crop-region" && b.inputs.empty()) ASSERT_TRUE(follows) << a.id << " -> " << b.id;
            accepted += follows;
        }
    // Together with the next line this rejects a predicate that accepts no pair or accepts them
    // all.
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, catalogue.size() * catalogue.size());
}

TEST(WorkflowEditorModel, StepMenuOffersWhatMayFollowTheLastStep) {
    RecipeSetup::install();
    const auto& catalogue = Recipe::catalog();
    // Found by its flag rather than by id, since any recipe that puts out a folder will do.
    auto folder = std::find_if(catalogue.begin(), catalogue.end(), [](const Recipe& r) { return r.folderOutput; });
    ASSERT_NE(folder, catalogue.end());

    WorkflowEditorModel empty;
    EXPECT_EQ(empty.menuTitle(), "첫 작업 선택…");
    EXPECT_TRUE(empty.menuEnabled());
    // A first step has nothing to follow, so the whole catalogue is offered. That includes
    // crop-region, which can only come first, and the folder recipe, after which the chain ends.
    EXPECT_EQ(empty.candidates().size(), catalogue.size());
    const auto first = idsOf(empty.candidates());
    EXPECT_NE(std::find(first.begin(), first.end(), "crop-region"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), folder->id), first.end());

    struct Case {
        std::vector<std::string> steps;
        bool enabled;
    };
    // Sixteen steps are the limit: fifteen leave room for one more, sixteen disable the menu. A
    // folder step disables it after a single step.
    const std::vector<Case> cases{
        {{"resize"}, true},
        {{"crop-region"}, true},
        {{folder->id}, false},
        {std::vector<std::string>(15, "resize"), true},
        {std::vector<std::string>(16, "resize"), false},
    };
    for (const Case& c : cases) {
        WorkflowEditorModel model = chainOf(c.steps);
        SCOPED_TRACE(c.steps.front() + " x" + std::to_string(c.steps.size()));
        EXPECT_EQ(model.menuTitle(), "연결할 작업 추가…");
        EXPECT_EQ(model.menuEnabled(), c.enabled);
        for (const Recipe* r : model.candidates()) {
            EXPECT_NE(r->id, "crop-region");
            // Only the last step matters for what comes next, not the ones before it.
            EXPECT_TRUE(Workflow::canFollow(model.nodes().back(), *r));
        }
    }
    EXPECT_TRUE(chainOf({folder->id}).candidates().empty());
    // The menu can be disabled for two separate reasons: after a folder step there are no
    // candidates, while a full chain still has some. An empty candidate list alone therefore does
    // not tell whether the menu is enabled.
    EXPECT_FALSE(chainOf(std::vector<std::string>(16, "resize")).candidates().empty());
}

// Recipe pointers are compared with < to check their order, which stands for catalogue order only
// because they point into the one contiguous catalogue.
TEST(WorkflowEditorModel, GroupsAreInByteOrderAndRecipesInCatalogueOrder) {
    RecipeSetup::install();
    // The empty chain gives the unfiltered menu and the resize chain a filtered one; the same
    // order rules hold for both.
    for (const std::vector<std::string>& steps : {std::vector<std::string>{}, std::vector<std::string>{"resize"}}) {
        WorkflowEditorModel model = chainOf(steps);
        const auto groups = model.menu();
        ASSERT_GT(groups.size(), 1u);
        std::vector<const Recipe*> flat;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (i) EXPECT_LT(groups[i - 1].name, groups[i].name); // distinct and ascending
            for (const Recipe* r : groups[i].recipes) EXPECT_EQ(r->group, groups[i].name);
            // Inside a group, the catalogue's order.
            for (std::size_t k = 1; k < groups[i].recipes.size(); ++k)
                EXPECT_LT(groups[i].recipes[k - 1], groups[i].recipes[k]);
            flat.insert(flat.end(), groups[i].recipes.begin(), groups[i].recipes.end());
        }
        // The groups together hold as many recipes as there are candidates, so grouping neither
        // drops nor repeats one.
        EXPECT_EQ(flat.size(), model.candidates().size());
    }
    // Byte order puts Latin group names ("PDF") before Hangul ones.
    const auto groups = WorkflowEditorModel().menu();
    auto pdf = std::find_if(groups.begin(), groups.end(), [](const auto& g) { return g.name == "PDF"; });
    auto images = std::find_if(groups.begin(), groups.end(), [](const auto& g) { return g.name == "이미지"; });
    ASSERT_TRUE(pdf != groups.end() && images != groups.end());
    // Iterators into one vector compare by position. In UTF-8 the P of PDF is the byte 0x50, while
    // 이 starts with 0xEC.
    EXPECT_LT(pdf, images);
}

TEST(WorkflowEditorModel, SaveNeedsATrimmedNameAndAResolvingChain) {
    RecipeSetup::install();
    // Three steps whose third takes the second's output but not the first's.
    const auto& catalogue = Recipe::catalog();
    // Searched for instead of written down, so the test does not depend on particular ids. Taking
    // out the middle step must leave two steps that do not fit together.
    std::vector<std::string> triple;
    for (const Recipe& a : catalogue) {
        for (const Recipe& b : catalogue) {
            if (!Workflow::canFollow(a, b)) continue;
            for (const Recipe& c : catalogue)
                if (Workflow::canFollow(b, c) && !Workflow::canFollow(a, c)) {
                    triple = {a.id, b.id, c.id};
                    break;
                }
            // A break leaves only one loop, so both outer loops look at triple again to stop at
            // the first match.
            if (!triple.empty()) break;
        }
        if (!triple.empty()) break;
    }
    ASSERT_EQ(triple.size(), 3u);

    struct Case {
        std::vector<std::string> steps;
        std::string name;
        // Index of the step to take out once the chain is built; nullopt keeps all of them.
        std::optional<std::size_t> removed;
        bool canSave;
    };
    // Removing index 1 from the triple leaves its first and third steps, which do not fit, so
    // saving is off. Removing index 2 leaves the first two, which do. Taking resize out of the
    // pair leaves webp alone, and a single step is enough. Blanks, tabs and newlines count as no
    // name.
    const std::vector<Case> cases{
        {{"resize", "webp"}, "웹용", std::nullopt, true},
        {{"resize", "webp"}, "   ", std::nullopt, false},
        {{"resize", "webp"}, " \n\t", std::nullopt, false},
        {{"resize", "webp"}, "", std::nullopt, false},
        {{}, "웹용", std::nullopt, false},
        {triple, "셋", std::nullopt, true},
        {triple, "셋", 1, false},
        {triple, "셋", 2, true},
        {{"resize", "webp"}, "웹용", 0, true},
    };
    for (const Case& c : cases) {
        WorkflowEditorModel model = chainOf(c.steps);
        model.setName(c.name);
        if (c.removed) model.remove(*c.removed);
        SCOPED_TRACE("'" + c.name + "' steps " + std::to_string(model.nodes().size()));
        EXPECT_EQ(model.canSave(), c.canSave);
    }
}

TEST(WorkflowEditorModel, SavingAppendsOrReplacesInPlaceWithTheDesksOptions) {
    Fixture f;
    Desk& desk = *f.desk;
    // One plain profile is saved before the chain and one after it, so an edit that moved the
    // chain from index 1 would show.
    desk.saveProfile("앞 프리셋");
    // The options come from the desk, not from the editor; these three values have to turn up in
    // the saved profile.
    desk.setQuality(70);
    desk.setPixels(800);
    desk.setPages("2-3");

    WorkflowEditorModel model = chainOf({"resize", "webp"});
    // The blanks and the newline around the name are cut off when it is saved.
    model.setName("  웹용\n");
    EXPECT_EQ(model.saveTitle(), "워크플로 저장");
    EXPECT_FALSE(model.offersNewChain());
    ASSERT_TRUE(model.save(desk));
    // A successful save empties the editor, so the next chain starts without leftovers.
    EXPECT_TRUE(model.nodes().empty() && model.name().empty() && !model.editing());
    desk.saveProfile("뒤 프리셋");
    ASSERT_EQ(desk.profiles().size(), 3u);
    // Held by value: the second save changes the list, and the old id and content are still needed
    // afterwards.
    const Profile saved = desk.profiles()[1];
    EXPECT_EQ(saved.name, "웹용");
    EXPECT_EQ(saved.action, "resize");
    EXPECT_EQ(saved.steps, (std::vector<std::string>{"resize", "webp"}));
    EXPECT_EQ(saved.quality, 70);
    EXPECT_EQ(saved.pixels, 800);
    EXPECT_EQ(saved.pages, "2-3");

    // Editing: loaded back, renamed, one step dropped; the desk's quality moved on.
    model.edit(saved);
    EXPECT_EQ(model.editing(), saved.id);
    EXPECT_EQ(model.name(), "웹용");
    ASSERT_EQ(model.nodes().size(), 2u);
    EXPECT_EQ(model.saveTitle(), "변경 저장");
    EXPECT_TRUE(model.offersNewChain());
    model.remove(1);
    model.setName("축소만");
    // Changed between loading and saving to show that the save takes the desk's current quality,
    // 55, and not the 70 stored in the profile.
    desk.setQuality(55);
    ASSERT_TRUE(model.save(desk));
    ASSERT_EQ(desk.profiles().size(), 3u);
    const Profile edited = desk.profiles()[1];
    // The id stays the same although name, steps and quality change, so this is still the same
    // profile.
    EXPECT_EQ(edited.id, saved.id);
    EXPECT_EQ(edited.name, "축소만");
    EXPECT_EQ(edited.steps, (std::vector<std::string>{"resize"}));
    EXPECT_EQ(edited.quality, 55);
    EXPECT_EQ(desk.profiles()[0].name, "앞 프리셋");
    EXPECT_EQ(desk.profiles()[2].name, "뒤 프리셋");

    // Stored: a new desk reads the same list.
    EXPECT_EQ(f.reopened()->profiles(), desk.profiles());

    // "새 워크플로" leaves without saving.
    model.edit(edited);
    model.reset();
    EXPECT_FALSE(model.editing());
    // After reset there is nothing to save: save returns false, and the stored list stays as it
    // was.
    EXPECT_FALSE(model.save(desk));
    EXPECT_EQ(f.reopened()->profiles(), desk.profiles());
}

TEST(WorkflowEditorModel, SavedChainsTheirSummariesAndStepDetails) {
    RecipeSetup::install();
    const std::string id = "0F0E0D0C-0B0A-4908-8706-050403020100";
    // The closing nullopt marks a plain profile, which savedChains leaves out. An empty step list
    // still counts as a chain, so four profiles give three chains.
    const std::vector<Profile> profiles{
        {id, "프리셋", "resize", 90, 1600, "1", std::nullopt},
        {id, "빈 체인", "resize", 90, 1600, "1", std::vector<std::string>{}},
        {id, "웹용", "resize", 90, 1600, "1", std::vector<std::string>{"resize", "webp"}},
        {id, "사라진", "resize", 90, 1600, "1", std::vector<std::string>{"resize", "no-such-recipe"}},
    };
    const auto chains = WorkflowEditorModel::savedChains(profiles);
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[0].name, "빈 체인");
    EXPECT_EQ(WorkflowEditorModel::summary(chains[0]), "");
    EXPECT_EQ(WorkflowEditorModel::summary(chains[1]), "긴 변 축소 → WebP로 압축");
    // One unknown id empties the whole summary; the resize step that does exist is not shown on
    // its own.
    EXPECT_EQ(WorkflowEditorModel::summary(chains[2]), "");

    // A chain that no longer resolves loads with its name and no steps.
    for (const Profile& broken : {chains[0], chains[2]}) {
        WorkflowEditorModel model;
        model.edit(broken);
        EXPECT_TRUE(model.nodes().empty());
        EXPECT_EQ(model.name(), broken.name);
        // The steps are gone, but the editor still treats this as a change to a saved profile, not
        // as a new chain.
        EXPECT_EQ(model.saveTitle(), "변경 저장");
    }

    EXPECT_EQ(WorkflowEditorModel::stepDetail(recipe("webp")), "이미지 · WEBP");
    const auto& catalogue = Recipe::catalog();
    // Chosen by its empty extension, the case in which stepDetail has no extension to show and
    // writes 폴더 instead.
    auto folder = std::find_if(catalogue.begin(), catalogue.end(), [](const Recipe& r) { return r.ext.empty(); });
    ASSERT_NE(folder, catalogue.end());
    EXPECT_EQ(WorkflowEditorModel::stepDetail(*folder), folder->group + " · 폴더");
}
