// test-label: palette
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/CommandMenuModel.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;
using Model = CommandMenuModel;

namespace {

// Sets just the three texts that the query cases search; every other field keeps its default
// value.
Recipe made(std::string id, std::string name, std::string group) {
    Recipe recipe;
    recipe.id = std::move(id);
    recipe.name = std::move(name);
    recipe.group = std::move(group);
    return recipe;
}

// An empty profile marks a plain catalogue action. The order of the recipes is kept, so the index
// of an action equals the index of its recipe.
std::vector<DropAction> plain(const std::vector<Recipe>& recipes) {
    std::vector<DropAction> actions;
    for (const Recipe& recipe : recipes) actions.push_back({recipe, std::nullopt});
    return actions;
}

// Three actions whose names, ids and groups differ in what they hold.
std::vector<DropAction> three() {
    return plain({made("pdf-merge", "PDF 합치기", "PDF"), made("image-jpg", "JPG로 바꾸기", "이미지"),
                  made("zip-pack", "압축하기", "Archive Straße")});
}

// The values in matches() are indexes into actions(), not row numbers. Going through them gives
// the ids in the order of the rows shown.
std::vector<std::string> shownIDs(const Model& model) {
    std::vector<std::string> ids;
    for (std::size_t i : model.matches()) ids.push_back(model.actions()[i].recipe.id);
    return ids;
}

// Without steps the profile stands for the single recipe in action; with steps it is a chain.
// Quality, pixels and pages keep their defaults, as these tests do not look at them.
Profile profile(std::string id, std::string name, std::string action, std::optional<std::vector<std::string>> steps) {
    Profile p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.action = std::move(action);
    p.steps = std::move(steps);
    return p;
}

} // namespace

TEST(CommandMenuModel, FiltersOnNameIdAndGroupWithoutTrimmingOrScoring) {
    using Ids = std::vector<std::string>;
    // A query has to occur as one piece in an action's search text, after case folding. "STRASSE"
    // finds "Archive Straße" because folding turns ß into ss, which lowering alone would not do.
    // "e" finds all three through different fields: "merge" and "image" in the ids, "Archive" in
    // the group.
    struct Case {
        const char* query;
        Ids shown;
    } cases[] = {
        {"", {"pdf-merge", "image-jpg", "zip-pack"}},
        {" ", {"pdf-merge", "image-jpg", "zip-pack"}}, // every search text holds spaces
        {"   ", {}},                         // not trimmed
        {"pdf", {"pdf-merge"}},
        {"PDF", {"pdf-merge"}},
        {"jpg", {"image-jpg"}},
        {"merge", {"pdf-merge"}},            // the id only
        {"이미지", {"image-jpg"}},            // the group only
        {"STRASSE", {"zip-pack"}},           // folded, not only lowered
        {"e", {"pdf-merge", "image-jpg", "zip-pack"}}, // kept in list order
        {" pdf", {"pdf-merge"}},             // "… pdf-merge": the space before the id counts
        {"pdf ", {"pdf-merge"}},
        {"jpg  ", {}},                       // two spaces are in no search text
        {"webp", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // A new model for each case keeps the query and selection of the case before out of the
        // result.
        Model model(three());
        model.setQuery(c.query);
        EXPECT_EQ(shownIDs(model), c.shown);
    }
}

TEST(CommandMenuModel, KeysMoveTheSelectionRunTheSelectedRowAndClose) {
    using namespace KeyCode;
    // The expected selection is the one after all the keys, while chosen and cancelled describe
    // the last key alone. With three rows the indexes run from 0 to 2, so four downs stop at 2,
    // and with no rows the selection stays 0.
    struct Case {
        const char* name;
        const char* query;
        std::vector<std::uint16_t> keys;
        std::size_t selection;
        std::optional<std::string> chosen; // by the last key
        bool cancelled;
    } cases[] = {
        {"up on the first row", "", {up}, 0, {}, false},
        {"down twice", "", {down, down}, 2, {}, false},
        {"down on the last row", "", {down, down, down, down}, 2, {}, false},
        {"down with no rows", "webp", {down}, 0, {}, false},
        {"return on the first", "", {returnKey}, 0, "pdf-merge", false},
        {"keypad enter on the second", "", {down, enter}, 1, "image-jpg", false},
        {"return among the matches", "e", {down, down, returnKey}, 2, "zip-pack", false},
        {"return on an empty list", "webp", {returnKey}, 0, {}, false},
        {"escape", "", {down, escape}, 1, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model(three());
        model.setQuery(c.query);
        Model::Outcome last;
        // Each key overwrites the outcome, so the checks below see the last one. It must be
        // handled even where it changes nothing, as with up on the first row or return on an empty
        // list.
        for (std::uint16_t key : c.keys) last = model.key(key);
        EXPECT_TRUE(last.handled);
        EXPECT_EQ(model.selection(), c.selection);
        // Both sides are optionals, so a key that chooses nothing compares equal to an empty
        // expectation and choose is not read when it is empty.
        EXPECT_EQ(last.choose ? std::optional(last.choose->recipe.id) : std::nullopt, c.chosen);
        EXPECT_EQ(last.cancel, c.cancelled);
    }
}

// Two downs bring the selection to 2. Changing the query from empty to "e" puts it back to 0
// although the same three rows remain, but setting "e" once more is no change and leaves the
// selection at 1.
TEST(CommandMenuModel, TypingSelectsTheFirstRowAgainEvenWhenTheListStaysTheSame) {
    Model model(three());
    model.key(KeyCode::down);
    model.key(KeyCode::down);
    model.setQuery("e"); // all three still match
    EXPECT_EQ(model.matches().size(), 3u);
    EXPECT_EQ(model.selection(), 0u);
    model.key(KeyCode::down);
    model.setQuery("e"); // no change of the query
    EXPECT_EQ(model.selection(), 1u);
}

TEST(CommandMenuModel, WhileComposingEveryKeyGoesToTheInputMethod) {
    for (std::uint16_t key : {KeyCode::up, KeyCode::down, KeyCode::returnKey, KeyCode::enter, KeyCode::escape}) {
        SCOPED_TRACE(key);
        Model model(three());
        // Starting on the middle row makes a wrongly handled up or down visible: the selection
        // would become 0 or 2 instead of staying at 1.
        model.key(KeyCode::down);
        model.setComposing(true);
        const Model::Outcome outcome = model.key(key);
        EXPECT_FALSE(outcome.handled);
        EXPECT_FALSE(outcome.choose);
        EXPECT_FALSE(outcome.cancel);
        EXPECT_EQ(model.selection(), 1u);
        // The same key goes to the same model again, which shows that the composing state, and not
        // the key, caused the refusal.
        model.setComposing(false);
        EXPECT_TRUE(model.key(key).handled) << "the composition ended";
    }
    Model model(three());
    EXPECT_FALSE(model.key(KeyCode::tab).handled) << "a key outside the table goes on";
}

// The argument of click is a row among the matches. Three rows match "e", so 2 is the last one and
// 3, one past the end, gives an empty result. The selection stays at 0 because a click does not
// move it.
TEST(CommandMenuModel, AClickRunsItsRowAndLeavesTheSelection) {
    Model model(three());
    model.setQuery("e");
    EXPECT_EQ(model.click(2)->recipe.id, "zip-pack");
    EXPECT_EQ(model.selection(), 0u);
    EXPECT_FALSE(model.click(3));
}

TEST(CommandMenuModel, SavedProfilesComeFirstAndOnceAndOnlyWhenTheirWholeChainCanRun) {
    // Comes before the catalogue and the availability of its recipes are read below.
    RecipeSetup::install();
    // Becomes the first recipe that takes input but cannot run on this machine. It stays null
    // where all such recipes can run, and the chain case is then left out.
    const Recipe* missing = nullptr;
    for (const Recipe& r : Recipe::catalog())
        if (!r.available() && !r.inputs.empty()) {
            missing = &r;
            break;
        }
    const Recipe* webp = Recipe::find("webp");
    ASSERT_TRUE(webp);
    // The expectations below need webp both as a profile and as a plain action, so they mean
    // nothing where it cannot run.
    if (!webp->available()) GTEST_SKIP() << "webp cannot run on this machine";
    using Steps = std::vector<std::string>;
    // A profile without steps, which needs only webp itself and so must be listed.
    std::vector<Profile> profiles = {profile("11111111-1111-4111-8111-111111111111", "내 웹", "webp", std::nullopt)};
    if (missing)
        profiles.push_back(profile("22222222-2222-4222-8222-222222222222", "이어서", "webp", Steps{"webp", missing->id}));

    // The test creates neither picture. The second has its extension in capitals, and webp must
    // still be offered for the pair.
    struct Case {
        const char* name;
        std::vector<fs::path> files;
    } cases[] = {{"no files", {}}, {"two pictures", {"/p/a.png", "/p/b.PNG"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DropAction> actions = Model::actionsFor(c.files, profiles);
        // Stops the test here if the list is empty, before its first entry is read.
        ASSERT_FALSE(actions.empty());
        ASSERT_TRUE(actions[0].profile);
        EXPECT_EQ(actions[0].profile->id, "11111111-1111-4111-8111-111111111111");
        EXPECT_EQ(Model::name(actions[0]), "내 웹");
        EXPECT_EQ(Model::group(actions[0]), "프리셋");
        // Adding has_value() counts one for each action with a profile. The plain ones are counted
        // for webp alone, which must not vanish because a profile uses it, nor come twice.
        std::size_t withProfile = 0, plainWebp = 0;
        for (const DropAction& a : actions) {
            withProfile += a.profile.has_value();
            if (!a.profile && a.recipe.id == "webp") ++plainWebp;
            if (!a.profile) EXPECT_TRUE(a.recipe.available()) << a.recipe.id;
        }
        EXPECT_EQ(withProfile, 1u) << "the chain with a step that cannot run is not listed";
        EXPECT_EQ(plainWebp, 1u) << "the profile's recipe stays a plain action too";
    }
}

// The catalogue and the availability check are passed in, so the result does not depend on this
// machine. The check refuses "a", which leaves "b" and "c" of the three.
TEST(CommandMenuModel, WithoutFilesEveryAvailableActionInCatalogueOrder) {
    const std::vector<Recipe> catalogue = {made("b", "B", "g"), made("a", "A", "g"), made("c", "C", "g")};
    const auto actions =
        Model::actionsFor({}, {}, catalogue, [](const Recipe& recipe) { return recipe.id != "a"; });
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].recipe.id, "b");
    EXPECT_EQ(actions[1].recipe.id, "c");
}

TEST(CommandMenuModel, HeaderNamesTheFirstFileAndCountsTheOthers) {
    // The number in the header is the count of files less one: three files give "2". Only the file
    // name is shown, without its folder, and an empty list gives no header at all.
    struct Case {
        const char* language;
        std::vector<fs::path> files;
        std::optional<std::string> header;
    } cases[] = {
        {"ko", {}, std::nullopt},
        {"ko", {"/in/보고서.pdf"}, "보고서.pdf"},
        {"ko", {"/in/a.pdf", "/x/b.pdf", "/y/c.pdf"}, "a.pdf 외 2개"},
        {"en", {"/in/a.pdf", "/x/b.pdf", "/y/c.pdf"}, "a.pdf and 2 more"},
        {"ja", {"/in/a.pdf", "/x/b.pdf"}, "a.pdf 他1件"},
    };
    for (const Case& c : cases) {
        // Has to exist before header() is called, since the wording follows the interface
        // language. It lives until the end of this pass.
        KestTest::InterfaceLanguage language(c.language);
        EXPECT_EQ(Model::header(c.files), c.header);
    }
}
