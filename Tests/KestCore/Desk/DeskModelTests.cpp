// test-label: desk
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"
#include "KestCore/Recipes/Workflow.hpp"
#include "KestCore/Platform/Files/FileURL.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Keeps a desk with its own folder and a main queue played by hand. The folder and the queue are
// declared before the desk and so outlive it.
struct Model {
    TempFolder folder;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Desk> desk;

    explicit Model(const std::optional<std::string>& defaults = std::nullopt) {
        // Has to come before the desk is made, because the desk begins with the first recipe of
        // the catalogue.
        RecipeSetup::install();
        // The desk reads its stored values when it is made, so the file must be there by then.
        // Without this text the desk starts from its fixed values.
        if (defaults) folder.write("defaults.json", *defaults);
        desk = std::make_unique<Desk>(Desk::Setup{main, folder / "defaults.json", {}, {}});
    }
    // Loads the file anew at each call, so it shows what was written and not what the desk holds
    // in memory.
    Json stored() { return UserDefaults::load(folder / "defaults.json"); }
};

// True for an empty list, so callers pass at least one file.
bool takesAll(const Recipe& recipe, const std::vector<fs::path>& files) {
    return std::all_of(files.begin(), files.end(), [&](const fs::path& f) { return recipe.accepts(f); });
}

// Quality 70, pixels 800 and pages "2-3" all differ from a new desk's 90, 1600 and "1", so an
// applied preset shows in each of them.
Profile preset(const std::string& action, std::int64_t quality = 70, std::int64_t pixels = 800) {
    return Profile{"0F0E0D0C-0B0A-4908-8706-050403020100", "보관용", action, quality, pixels, "2-3", std::nullopt};
}

} // namespace

TEST(DeskModel, StartsWithTheFixedValues) {
    Model model;
    const Desk& desk = *model.desk;
    EXPECT_EQ(desk.section(), "변환");
    EXPECT_EQ(desk.section(), DeskSections::all.front());
    EXPECT_EQ(desk.status(), "원본 폴더에 저장해요.");
    EXPECT_EQ(desk.recipe(), Recipe::catalog().front());
    EXPECT_EQ(desk.quality(), 90);
    EXPECT_EQ(desk.pixels(), 1600);
    EXPECT_EQ(desk.pages(), "1");
    EXPECT_FALSE(desk.destination());
    EXPECT_TRUE(desk.files().empty() && desk.jobs().empty() && desk.profiles().empty() && desk.history().empty());
}

TEST(DeskModel, StoredNumbersAreReadWithinBounds) {
    struct Case {
        const char* json;
        std::int64_t quality;
        std::int64_t pixels;
    };
    // Quality is kept within 1 to 100 and pixels within 1 to 8192, so 400 becomes 100 and -3
    // becomes 1. A value that is no whole number is not clamped or rounded but replaced by the
    // starting value: text, null and 1.5 give 90 or 1600, as does a missing key.
    for (const Case& c : {
             Case{R"({"quality": 55, "pixels": 2400})", 55, 2400},
             Case{R"({"quality": "high", "pixels": 1.5})", 90, 1600},
             Case{R"({"quality": 0, "pixels": 1000000})", 1, 8192},
             Case{R"({"quality": 400, "pixels": -3})", 100, 1},
             Case{R"({"quality": null})", 90, 1600},
         }) {
        Model model(c.json);
        EXPECT_EQ(model.desk->quality(), c.quality) << c.json;
        EXPECT_EQ(model.desk->pixels(), c.pixels) << c.json;
    }
}

TEST(DeskModel, CollectKeepsFileURLsOnceInOrder) {
    Model model;
    // The space in the name makes the encoded URL differ from the bare path, so the URL has to be
    // decoded to match the path given later.
    fs::path a = model.folder / "a b.json";
    fs::path b = model.folder / "b.json";
    // Two files come out of the seven entries. The others are a web address, a file on another
    // host, text that is no URL, and entries that add nothing new to a.
    model.desk->collectURLs({FileURL::encode(a), "https://example.org/x.json", FileURL::encode(b), FileURL::encode(a),
                             "file://otherhost/c.json", "file://" + a.string(), "not a url"});
    // Paths and URLs share one list, so b and a are known already, and the relative path is not
    // taken.
    model.desk->collect({b, "relative.json", a});
    EXPECT_EQ(model.desk->files(), (std::vector<fs::path>{a, b}));
}

TEST(DeskModel, ReorderedFilesStillRefuseTheirDuplicates) {
    Model model;
    const fs::path a = model.folder / "a.json", b = model.folder / "b.json", c = model.folder / "c.json";
    model.desk->collect({a, b, c});
    // Counts the notices to subscribers, starting after the first collect. The first setFiles
    // changes the order and is heard; the second gives the same list and is not.
    int heard = 0;
    model.desk->subscribe([&] { ++heard; });
    model.desk->setFiles({c, a, b});
    model.desk->setFiles({c, a, b});
    EXPECT_EQ(heard, 1) << "an unchanged list is no change";
    // The set of known paths follows the new places: none of them comes in twice.
    model.desk->collect({a, b, c});
    EXPECT_EQ(model.desk->files(), (std::vector<fs::path>{c, a, b}));
    // setFiles drops repeats too, so this leaves b alone. The collect after it then adds only a,
    // which lands at the end.
    model.desk->setFiles({b, b});
    model.desk->collect({a, b});
    EXPECT_EQ(model.desk->files(), (std::vector<fs::path>{b, a}));
    // Emptying the list must also forget the known paths, or c could not be collected again.
    model.desk->setFiles({});
    model.desk->collect({c});
    EXPECT_EQ(model.desk->files(), (std::vector<fs::path>{c}));
}

TEST(DeskModel, QualityAndPixelsAreStoredOnlyWhenAsked) {
    Model model;
    // The setters change the desk in memory. Each store call writes its own key and leaves the
    // other alone, so a value that is still changing need not reach the file.
    model.desk->setQuality(42);
    model.desk->setPixels(640);
    EXPECT_FALSE(model.stored().contains("quality"));
    model.desk->storeQuality();
    EXPECT_EQ(model.stored()["quality"], 42);
    EXPECT_FALSE(model.stored().contains("pixels"));
    model.desk->storePixels();
    EXPECT_EQ(model.stored()["pixels"], 640);
    // A second desk on the same file stands for a restart of the program.
    Desk again({model.main, model.folder / "defaults.json", {}, {}});
    EXPECT_EQ(again.quality(), 42);
    EXPECT_EQ(again.pixels(), 640);
}

TEST(DeskModel, CollectSwitchesToTheFirstRecipeTakingEveryFile) {
    Model model;
    // Without the tool worker the packing recipes, which take any file, are not available.
    RecipeWorkers builtIn = *RecipeWorkers::current();
    builtIn.runTool = nullptr;
    RecipeWorkers::Scope scope(builtIn);
    // Makes a profile active on the current recipe, so that the later switch of recipe can be seen
    // to drop it.
    model.desk->apply(preset(model.desk->recipe().id));
    ASSERT_TRUE(model.desk->activeProfile());
    std::vector<fs::path> files{model.folder / "data.json"};
    // If the starting recipe took json, the desk would have no reason to switch and the test would
    // show nothing.
    ASSERT_FALSE(takesAll(model.desk->recipe(), files)) << "the first recipe takes json: pick another input";
    model.desk->collect(files);
    const Recipe* expected = nullptr;
    // Works out the expected recipe by the same rule: the first in catalogue order that is
    // available and takes all the files.
    for (const Recipe& recipe : Recipe::catalog())
        if (recipe.available() && takesAll(recipe, files)) {
            expected = &recipe;
            break;
        }
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(model.desk->recipe(), *expected);
    EXPECT_FALSE(model.desk->activeProfile());

    // Nothing built in takes a json and a file of no known kind together: the choice stays,
    // both stay collected.
    Recipe before = model.desk->recipe();
    model.desk->collect({model.folder / "odd.zz9"});
    EXPECT_EQ(model.desk->recipe(), before);
    EXPECT_EQ(model.desk->files().size(), 2u);
    // Nor do they run.
    model.desk->runCollected();
    // A run that started would have made jobs. Here the files stay where they are, so the user can
    // still choose or remove some.
    EXPECT_EQ(model.desk->files().size(), 2u);
    EXPECT_TRUE(model.desk->jobs().empty());
}

TEST(DeskModel, ApplyClampsAndRefusesChainsThatDoNotBeginWithTheAction) {
    Model model;
    struct Case {
        std::int64_t quality, pixels, wantQuality, wantPixels;
    };
    // A quality of 0 rises to 1 and 101 falls to 100; 20000 pixels fall to 8192 and 0 rises to 1.
    // Values within the bounds pass unchanged. In all three cases the profile becomes active.
    for (const Case& c : {Case{0, 20000, 1, 8192}, Case{101, 0, 100, 1}, Case{64, 1024, 64, 1024}}) {
        model.desk->apply(preset("json-format", c.quality, c.pixels));
        EXPECT_EQ(model.desk->quality(), c.wantQuality);
        EXPECT_EQ(model.desk->pixels(), c.wantPixels);
        EXPECT_EQ(model.desk->pages(), "2-3");
        EXPECT_EQ(model.desk->recipe().id, "json-format");
        ASSERT_TRUE(model.desk->activeProfile());
    }
    // Choosing a recipe by hand ends the active profile. This also gives the refusals below a
    // known state to leave untouched.
    model.desk->setRecipe(Recipe::catalog().front());
    EXPECT_FALSE(model.desk->activeProfile());
    // The refused profiles carry a quality of 10, so a profile that was applied in part would show
    // as something other than 50.
    model.desk->setQuality(50);

    struct Refused {
        const char* what;
        std::optional<std::vector<std::string>> steps;
        std::string action;
    };
    // An empty list of steps is refused, unlike no list at all, which means a single recipe. The
    // second chain begins with csv-json although its action is json-format, and the third names a
    // recipe that does not exist.
    for (const Refused& r : {Refused{"empty steps", std::vector<std::string>{}, "json-format"},
                             Refused{"first step differs", std::vector<std::string>{"csv-json", "json-format"},
                                     "json-format"},
                             Refused{"unknown recipe", std::nullopt, "no-such-recipe"}}) {
        Profile chain = preset(r.action, 10, 10);
        chain.steps = r.steps;
        model.desk->apply(chain);
        EXPECT_EQ(model.desk->recipe(), Recipe::catalog().front()) << r.what;
        EXPECT_EQ(model.desk->quality(), 50) << r.what;
        EXPECT_FALSE(model.desk->activeProfile()) << r.what;
        // The profile itself gives the same answer as the desk: it does not resolve to recipes
        // that can be run.
        EXPECT_FALSE(chain.resolved()) << r.what;
    }
}

TEST(DeskModel, SavedNamesAreTrimmedAndBlankOnesSaveNothing) {
    Model model;
    struct Case {
        const char* name;
        const char* saved; // null: nothing saved
    };
    // Rises only with the cases that save, so a blank name must leave the number of profiles as it
    // was.
    std::size_t count = 0;
    for (const Case& c : {Case{"  야간 압축 \n", "야간 압축"}, Case{" \t\n ", nullptr}, Case{"", nullptr},
                          Case{"같은 이름", "같은 이름"}, Case{"같은 이름", "같은 이름"}}) {
        model.desk->saveProfile(c.name);
        if (!c.saved) {
            EXPECT_EQ(model.desk->profiles().size(), count) << c.name;
            continue;
        }
        ASSERT_EQ(model.desk->profiles().size(), ++count);
        const Profile& saved = model.desk->profiles().back();
        EXPECT_EQ(saved.name, c.saved);
        EXPECT_EQ(saved.action, model.desk->recipe().id);
        EXPECT_FALSE(saved.steps);
        EXPECT_TRUE(isUUID(saved.id));
    }
    // Entries 1 and 2 are the two with the same name. A repeated name is not refused and replaces
    // nothing; the ids tell the two apart.
    EXPECT_NE(model.desk->profiles()[1].id, model.desk->profiles()[2].id);
    // They survive a restart.
    Desk again({model.main, model.folder / "defaults.json", {}, {}});
    EXPECT_EQ(again.profiles(), model.desk->profiles());
    EXPECT_TRUE(model.stored()["profiles"].is_array());
}

TEST(DeskModel, RecordsAreWrittenCompactInFieldOrder) {
    Profile plain{"0f0e0d0c-0b0a-4908-8706-050403020100", "a\"b", "json-format", 80, 1200, "1-3,5", std::nullopt};
    Profile chain = plain;
    chain.steps = std::vector<std::string>{"json-format", "json-lines"};
    // The first record has its fields out of order, its id in small letters and steps as null. The
    // second is in the written order but has the same small letters.
    std::string lower = R"([{"pages":"1-3,5","pixels":1200,"quality":80,"action":"json-format","name":"a\"b",)"
                        R"("id":"0f0e0d0c-0b0a-4908-8706-050403020100","steps":null},)"
                        R"({"id":"0f0e0d0c-0b0a-4908-8706-050403020100","name":"a\"b","action":"json-format",)"
                        R"("quality":80,"pixels":1200,"pages":"1-3,5","steps":["json-format","json-lines"]}])";
    auto read = ProfileCodec::read(std::string_view(lower));
    ASSERT_EQ(read.size(), 2u);
    // Reading turns the id into capitals, so two spellings of one id become equal.
    EXPECT_EQ(read[0].id, "0F0E0D0C-0B0A-4908-8706-050403020100");
    EXPECT_FALSE(read[0].steps);
    EXPECT_EQ(read[1].steps, chain.steps);
    // Writing does not follow the order that was read: the fields come out in one fixed order,
    // without spaces, and a profile without steps has no steps key instead of a null.
    EXPECT_EQ(ProfileCodec::write(read),
              R"([{"id":"0F0E0D0C-0B0A-4908-8706-050403020100","name":"a\"b","action":"json-format",)"
              R"("quality":80,"pixels":1200,"pages":"1-3,5"},)"
              R"({"id":"0F0E0D0C-0B0A-4908-8706-050403020100","name":"a\"b","action":"json-format",)"
              R"("quality":80,"pixels":1200,"pages":"1-3,5","steps":["json-format","json-lines"]}])");
}

TEST(DeskModel, OneBadRecordRefusesTheArray) {
    // Left without its closing brace, so that a case can add one more field to an otherwise
    // complete record.
    const std::string good = R"({"id":"0F0E0D0C-0B0A-4908-8706-050403020100","name":"n","action":"json-format",)"
                             R"("quality":80,"pixels":1200,"pages":"1")";
    struct Case {
        const char* what;
        std::string second;
    };
    for (const Case& c : {Case{"no pages", R"({"id":"0F0E0D0C-0B0A-4908-8706-050403020100","name":"n",)"
                                            R"("action":"a","quality":1,"pixels":1})"},
                          Case{"quality as text", good + R"(,"quality":"80"})"},
                          Case{"id not a UUID", R"({"id":"12","name":"n","action":"a","quality":1,"pixels":1,)"
                                                R"("pages":"1"})"},
                          Case{"steps not strings", good + R"(,"steps":[1]})"}, Case{"not an object", "3"}}) {
        // The first record is closed here and is correct, so the exception must come from the
        // second.
        std::string text = "[" + good + "}," + c.second + "]";
        EXPECT_THROW(ProfileCodec::read(std::string_view(text)), JsonError) << c.what;
    }
    // An object where the array should be is refused in the same way.
    EXPECT_THROW(ProfileCodec::read(std::string_view(R"({"id":1})")), JsonError);
}

TEST(DeskModel, StoredProfilesThatDoNotDecodeAreKeptAsideBeforeStartingEmpty) {
    // The record has no pages, so it does not decode, while the quality beside it is correct.
    const std::string stored = R"({"profiles":[{"id":"0F0E0D0C-0B0A-4908-8706-050403020100","name":"keep me",)"
                               R"("action":"json-format","quality":80,"pixels":1200}], "quality": 70})";
    Model model(stored);
    EXPECT_TRUE(model.desk->profiles().empty());
    // The refused profiles do not affect the other stored values.
    EXPECT_EQ(model.desk->quality(), 70);
    Json defaults = model.stored();
    std::optional<Json> aside;
    // Only the beginning of the key is fixed, so the entries are searched. rfind with position 0
    // looks at the start alone and gives 0 just when the key begins with this text.
    for (auto& [key, value] : defaults.items())
        if (key.rfind("profiles.broken-", 0) == 0) aside = value;
    ASSERT_TRUE(aside) << defaults.dump();
    // The value is kept as it was stored, so the record can still be read by its name.
    EXPECT_EQ((*aside)[0]["name"], "keep me");

    // A second start finds nothing to keep aside again.
    Desk again({model.main, model.folder / "defaults.json", {}, {}});
    EXPECT_TRUE(again.profiles().empty());
    int kept = 0;
    const Json afterRestart = model.stored();
    // Each start that finds undecodable profiles would add another such key. One after two starts
    // shows that the first start also took them out of their usual place.
    for (auto& [key, value] : afterRestart.items()) kept += key.rfind("profiles.broken-", 0) == 0;
    EXPECT_EQ(kept, 1);

    model.desk->saveProfile("새것");
    defaults = model.stored();
    // The new list is written under the usual key and holds only the new profile; the old record
    // is not mixed into it.
    ASSERT_EQ(defaults["profiles"].size(), 1u);
    EXPECT_EQ(defaults["profiles"][0]["name"], "새것");
    bool stillAside = false;
    for (auto& [key, value] : defaults.items())
        if (key.rfind("profiles.broken-", 0) == 0) stillAside = value[0]["name"] == "keep me";
    EXPECT_TRUE(stillAside);
}

TEST(DeskModel, QuickRunsTheActiveChainUntilAnotherRecipeIsChosen) {
    Model model;
    // The runner is called on the desk's own threads, so the map is guarded. Both are declared
    // before the desk that refers to them and therefore outlive it.
    std::mutex lock;
    std::map<std::string, std::vector<std::string>> ran; // by input name
    auto main = model.main;
    // A separate desk is needed to pass in a runner. It has its own defaults file but shares the
    // queue, and its runner only notes the steps and hands back the input as the output.
    Desk desk({main, model.folder / "d2.json",
               [&](const std::vector<Recipe>& steps, const std::vector<fs::path>& files, const RunOptions&,
                   const CancelQuery&, const ProgressSink&) {
                   std::vector<std::string> ids;
                   for (const auto& step : steps) ids.push_back(step.id);
                   std::lock_guard guard(lock);
                   ran[files.front().filename().string()] = ids;
                   return files.front();
               },
               {}});
    // If this chain were not allowed, apply would refuse it and the later checks would fail for a
    // reason hard to see.
    ASSERT_TRUE(Workflow::resolve({"json-format", "json-lines"})) << "the chain below must be allowed";
    Profile chain = preset("json-format");
    chain.steps = std::vector<std::string>{"json-format", "json-lines"};
    desk.apply(chain);
    desk.quick({model.folder / "a.json"});
    // Comes before the queue is played, so a.json must have taken its chain when quick was called.
    // Only b.json runs with the newly chosen recipe.
    desk.setRecipe(*Recipe::find("json-lines"));
    desk.quick({model.folder / "b.json"});
    while (desk.pending() && main->waitForPending(1, Seconds(20))) main->runPending();
    std::lock_guard guard(lock);
    // Both runs must have been noted. This stops the test first, since reading a missing name from
    // the map would add an empty entry.
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran["a.json"], (std::vector<std::string>{"json-format", "json-lines"}));
    EXPECT_EQ(ran["b.json"], std::vector<std::string>{"json-lines"});
}
