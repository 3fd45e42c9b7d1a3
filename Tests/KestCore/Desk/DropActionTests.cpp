// test-label: quick-rules
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/Desk/IslandActivity.hpp"
#include "KestCore/Desk/QuickMenu.hpp"
#include "Support/TestSupport.hpp"

#include <mutex>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Installs the recipes on each call, so a table that calls it in its initialisers needs no other
// setup. An unknown id throws, which fails the test with that id in the message instead of
// dereferencing null.
const Recipe& recipe(std::string_view id) {
    RecipeSetup::install();
    const Recipe* found = Recipe::find(id);
    if (!found) throw std::runtime_error("no recipe " + std::string(id));
    return *found;
}

Profile profile(std::string action, std::optional<std::vector<std::string>> steps, std::int64_t quality = 90,
                std::int64_t pixels = 1600, std::string pages = "1") {
    Profile p;
    // The lower-case letters matter: the id test expects the same id back from DropAction::id() in
    // capitals.
    p.id = "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f";
    p.name = "내 설정";
    p.action = std::move(action);
    p.quality = quality;
    p.pixels = pixels;
    p.pages = std::move(pages);
    p.steps = std::move(steps);
    return p;
}

// These values differ from the profile helper's defaults of 90, 1600 and "1", so a result tells
// which side it came from.
RunOptions deskOptions() {
    RunOptions o;
    o.quality = 70;
    o.pixels = 900;
    o.pages = "2-3";
    return o;
}

} // namespace

TEST(DropAction, IdsDetailsAndSymbolsTellPlainOffersFromSavedOnes) {
    struct Case {
        DropAction action;
        std::string id, detail, symbol;
    };
    // The last two rows separate a profile without a steps value, shown as a preset, from one
    // whose steps are present but empty, shown as a workflow. Without a profile the detail follows
    // the recipe, and gray shows just its own name.
    const Case cases[] = {
        {{recipe("webp"), std::nullopt}, "webp", "품질 75%", "arrow.down.right.and.arrow.up.left"},
        {{recipe("image-jpg"), std::nullopt}, "image-jpg", "품질 75%", "photo"},
        {{recipe("image-heic"), std::nullopt}, "image-heic", "품질 75%", "photo"},
        {{recipe("office-pdf-batch"), std::nullopt}, "office-pdf-batch", "각각 저장", "doc.richtext"},
        {{recipe("photos-pdf"), std::nullopt}, "photos-pdf", "한 파일로 병합", "doc.on.doc"},
        {{recipe("gray"), std::nullopt}, "gray", recipe("gray").name, "circle.lefthalf.filled"},
        {{recipe("webp"), profile("webp", std::nullopt)}, "6F1C2D3E-4A5B-4C6D-8E7F-0A1B2C3D4E5F", "프리셋",
         "point.3.connected.trianglepath.dotted"},
        {{recipe("resize"), profile("resize", std::vector<std::string>{})}, "6F1C2D3E-4A5B-4C6D-8E7F-0A1B2C3D4E5F",
         "워크플로", "point.3.connected.trianglepath.dotted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.action.id(), c.id) << c.action.recipe.id;
        EXPECT_EQ(c.action.menuDetail(75), c.detail) << c.action.recipe.id;
        EXPECT_EQ(QuickMenu::symbol(c.action), c.symbol) << c.action.recipe.id;
    }
    // The percentage comes from the argument, not from a stored value: 75 in the loop, 90 here.
    EXPECT_EQ((DropAction{recipe("webp"), std::nullopt}.menuDetail(90)), "품질 90%");
}

TEST(DropAction, AResolvingProfileBringsItsClampedValuesAndChain) {
    struct Case {
        const char* what;
        DropAction action;
        std::int64_t quality, pixels;
        std::string pages;
        std::optional<std::vector<std::string>> chain;
    };
    // Quality is held to 1 to 100 and pixels to 1 to 8192, so 0 and 20000 become 1 and 8192, while
    // 300 and -4 become 100 and 1. Pages pass through untouched, even when empty. In the last row
    // the unknown step discards the profile's values as well, which leaves the desk's 70, 900 and
    // "2-3".
    const Case cases[] = {
        {"plain offer: the desk's options, one step", {recipe("image-png"), std::nullopt}, 70, 900, "2-3", std::nullopt},
        {"preset clamped up and down", {recipe("image-png"), profile("image-png", std::nullopt, 0, 20000, "5")}, 1, 8192,
         "5", std::vector<std::string>{"image-png"}},
        {"preset clamped the other way", {recipe("image-png"), profile("image-png", std::nullopt, 300, -4, "")}, 100, 1,
         "", std::vector<std::string>{"image-png"}},
        {"a chain that does not resolve runs the recipe alone",
         {recipe("image-png"), profile("image-png", std::vector<std::string>{"no-such-step"}, 0, 20000, "9")}, 70, 900,
         "2-3", std::nullopt},
    };
    for (const auto& c : cases) {
        auto submission = c.action.submission(deskOptions());
        EXPECT_EQ(submission.options.quality, c.quality) << c.what;
        EXPECT_EQ(submission.options.pixels, c.pixels) << c.what;
        EXPECT_EQ(submission.options.pages, c.pages) << c.what;
        // This has to be fatal, because the block below dereferences steps whenever a chain is
        // expected.
        ASSERT_EQ(submission.steps.has_value(), c.chain.has_value()) << c.what;
        if (c.chain) {
            std::vector<std::string> ids;
            for (const auto& step : *submission.steps) ids.push_back(step.id);
            EXPECT_EQ(ids, *c.chain) << c.what;
        }
    }
}

TEST(DropAction, RunningSubmitsToTheDeskAndTheIslandReadsTheJob) {
    TempFolder folder;
    fs::path input = folder.write("사진.png", "not really a picture");
    // Declared before the desk, so it is destroyed after it and the callback's reference stays
    // valid for the desk's whole life. The mutex allows for a callback that runs on another thread
    // than the test.
    struct Seen {
        std::mutex lock;
        std::vector<std::string> steps;
        std::int64_t quality = 0, pixels = 0;
    } seen;
    auto main = std::make_shared<ManualMainQueue>();
    Desk desk({main, folder / "defaults.json",
               [&](const std::vector<Recipe>& steps, const std::vector<fs::path>& files, const RunOptions& options,
                   const CancelQuery&, const ProgressSink&) {
                   std::lock_guard hold(seen.lock);
                   for (const auto& step : steps) seen.steps.push_back(step.id);
                   seen.quality = options.quality;
                   seen.pixels = options.pixels;
                   // Hands the input back as the output, so the run succeeds without converting
                   // anything and the plain text in the .png is never decoded.
                   return files.front();
               },
               {}});
    // The desk's 70 must lose to the profile's 0, which arrives in the callback clamped to 1.
    desk.setQuality(70);
    DropAction action{recipe("image-png"), profile("image-png", std::nullopt, 0, 20000)};
    action.run({input}, desk);
    // The job is listed as soon as run() returns, before the main queue has had a turn, so the
    // island can name the file from the start.
    ASSERT_EQ(desk.jobs().size(), 1u);
    EXPECT_EQ(IslandActivity::of(desk.jobs()[0]).filename, "사진.png");
    main->runPending();
    while (desk.pending() && main->waitForPending(1, Seconds(120))) main->runPending();
    {
        std::lock_guard hold(seen.lock);
        EXPECT_EQ(seen.steps, std::vector<std::string>{"image-png"});
        EXPECT_EQ(seen.quality, 1);
        EXPECT_EQ(seen.pixels, 8192);
    }
    auto activity = IslandActivity::of(desk.jobs()[0]);
    EXPECT_TRUE(activity.finished);
    EXPECT_EQ(activity.filename, "사진.png");
}
