// test-label: studio-dock
// The card and dock rules held without a display: the run button, the option controls per
// action, option items that keep an odd bound value, hover order, and a profile applied to
// a real desk.
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/StudioDockModel.hpp"
#include "KestCore/Desk/StudioModel.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
namespace SM = KestCore::StudioModel;
namespace fs = std::filesystem;

namespace {

// Feeds tables of inputs to pure StudioModel functions and compares whole results, so most cases
// need no desk. pictures and anyFile are built by hand, one limited to png and jpg and one with an
// empty input set, which keeps the run button cases independent of the real catalogue. Only the
// last test looks up a catalogue recipe, applies a profile to a Desk over a temporary folder and
// hands that desk's state to the same kind of functions.
Recipe pictures() { return Recipe{"webp", "WebP로 압축", "이미지", {"png", "jpg"}, "webp", "cwebp"}; }
Recipe anyFile() { return Recipe{"zip-any", "압축", "보관", {}, "zip", ""}; }

// Drops the labels and the extra flag, so a test can compare the offered numbers and their order
// in one step.
std::vector<std::int64_t> values(const std::vector<SM::OptionChoice>& items) {
    std::vector<std::int64_t> out;
    for (const auto& item : items) out.push_back(item.value);
    return out;
}

} // namespace

TEST(StudioDockModel, RunButtonFollowsAvailabilityAndEveryFile) {
    struct Case {
        const char* what;
        Recipe recipe;
        bool available;
        std::vector<fs::path> files;
        SM::RunButton expected;
    };
    // The second flag is true as long as there are no files; the first follows availability, so
    // the two constants differ only there.
    const SM::RunButton pick{true, true, "plus", "파일 선택…"};
    const SM::RunButton pickOff{false, true, "plus", "파일 선택…"};
    for (const Case& c : {
             Case{"no files, available", pictures(), true, {}, pick},
             Case{"no files, unavailable", pictures(), false, {}, pickOff},
             Case{"all taken", pictures(), true, {"/a/x.png", "/a/y.JPG"}, {true, false, "play.fill", "2개 실행"}},
             Case{"one foreign of three", pictures(), true, {"/a/x.png", "/a/notes.txt", "/a/y.jpg"},
                  {false, false, "play.fill", "3개 실행"}},
             Case{"taken but unavailable", pictures(), false, {"/a/x.png"}, {false, false, "play.fill", "1개 실행"}},
             Case{"no extension", pictures(), true, {"/a/README"}, {false, false, "play.fill", "1개 실행"}},
             Case{"empty inputs take anything", anyFile(), true, {"/a/README", "/a/b.weird", "/a/c.txt"},
                  {true, false, "play.fill", "3개 실행"}},
         })
        EXPECT_EQ(SM::runButton(c.recipe, c.available, c.files), c.expected) << c.what;
}

// The flags are independent: pdf-jpg turns on both the one resize has and the one webp has. Ids
// match exactly, so PDF-JPG in capitals gets no controls, just like the empty id.
TEST(StudioDockModel, OptionControlsDependOnTheActionIDOnly) {
    struct Case {
        const char* id;
        SM::OptionControls expected;
    };
    for (const Case& c : {
             Case{"pdf-jpg", {false, true, true}},
             Case{"pdf-range", {true, false, false}},
             Case{"resize", {false, true, false}},
             Case{"pdf-render", {false, true, false}},
             Case{"pdf-long", {false, true, false}},
             Case{"webp", {false, false, true}},
             Case{"image-jpg", {false, false, true}},
             Case{"image-heic", {false, false, true}},
             Case{"image-png", {false, false, false}},
             Case{"PDF-JPG", {false, false, false}},
             Case{"", {false, false, false}},
         })
        EXPECT_EQ(SM::optionControls(c.id), c.expected) << c.id;
}

// A bound value outside the fixed choices is inserted at its sorted place: 80 lands between 75 and
// 90, 1 goes first and 8192 last. A value already offered, such as 100, is not repeated.
TEST(StudioDockModel, OptionItemsKeepABoundValueThatIsNotOffered) {
    struct Case {
        bool quality;
        std::int64_t bound;
        std::vector<std::int64_t> shown;
    };
    for (const Case& c : {
             Case{true, 90, {60, 75, 90, 100}},
             Case{true, 33, {33, 60, 75, 90, 100}},
             Case{true, 80, {60, 75, 80, 90, 100}},
             Case{true, 100, {60, 75, 90, 100}},
             Case{false, 1600, {640, 1024, 1600, 2048, 4096}},
             Case{false, 8192, {640, 1024, 1600, 2048, 4096, 8192}},
             Case{false, 1, {1, 640, 1024, 1600, 2048, 4096}},
         }) {
        const auto items = c.quality ? SM::qualityChoices(c.bound) : SM::pixelChoices(c.bound);
        EXPECT_EQ(values(items), c.shown) << c.bound;
        const auto bound = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.value == c.bound; });
        // The check below dereferences this iterator, so the test has to stop here if the bound
        // value got lost.
        ASSERT_NE(bound, items.end());
        // Only the bound item may carry the extra flag: the count has to be 1 if it does and 0 if
        // it does not, so a flag on another item fails.
        EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const auto& i) { return i.extra; }),
                  bound->extra ? 1 : 0);
    }
    // 33 sorts below 60, so the inserted item is the front one, and it is labelled like the
    // regular choices.
    EXPECT_EQ(SM::qualityChoices(33).front().label, "품질 33%");
    EXPECT_EQ(SM::pixelChoices(1600)[2].label, "1600 px");
}

// hoverEntered replaces whatever was hovered, while hoverLeft clears the state only when the id it
// gets is the current one.
TEST(StudioDockModel, LeavingACardClearsOnlyItsOwnHover) {
    // Moving from A to B: both orders of the two reports end on B.
    auto hovered = SM::hoverEntered("a");
    hovered = SM::hoverEntered("b");
    // b is already current, so the late report from a changes nothing. Clearing without comparing
    // ids would leave b unlit under the pointer.
    hovered = SM::hoverLeft(hovered, "a");
    EXPECT_EQ(hovered, std::optional<std::string>("b"));
    hovered = SM::hoverLeft(SM::hoverEntered("a"), "a");
    hovered = SM::hoverEntered("b");
    EXPECT_EQ(hovered, std::optional<std::string>("b"));
    EXPECT_EQ(SM::hoverLeft(std::string("b"), "b"), std::nullopt);
    EXPECT_EQ(SM::hoverLeft(std::nullopt, "b"), std::nullopt);
}

// path::filename() is empty for a path with a trailing slash and for the root, so both need their
// own handling: /home/u/out/ still gives out, and / shows itself.
TEST(StudioDockModel, DestinationLabelIsTheFolderName) {
    struct Case {
        std::optional<fs::path> destination;
        const char* label;
    };
    for (const Case& c : {
             Case{std::nullopt, "원본 폴더"},
             Case{fs::path("/home/u/내 결과"), "내 결과"},
             Case{fs::path("/home/u/out/"), "out"},
             Case{fs::path("/"), "/"},
         })
        EXPECT_EQ(SM::destinationLabel(c.destination), c.label);
}

TEST(StudioDockModel, AnAppliedProfileNamesTheDockAndKeepsItsRecipesCardSelected) {
    RecipeSetup::install();
    KestTest::TempFolder folder;
    // Keeping defaults.json in the temporary folder separates the test's settings from the user's.
    Desk desk({std::make_shared<ManualMainQueue>(), folder / "defaults.json", {}, {}});
    const Recipe* webp = Recipe::find("webp");
    ASSERT_TRUE(webp);
    // 33 is not among the offered quality steps, which gives the pop-up check below an odd value
    // to keep. The closing nullopt makes this a plain profile without a step list.
    desk.apply(Profile{"0F0E0D0C-0B0A-4908-8706-050403020100", "보관용 사진", "webp", 33, 1600, "1", std::nullopt});
    ASSERT_TRUE(desk.activeProfile());
    EXPECT_TRUE(SM::cardSelected(desk.recipe(), *webp));
    // The active profile's name wins over the recipe's; the last line of the test shows the recipe
    // name when there is no profile.
    EXPECT_EQ(SM::dockTitle(desk.recipe(), desk.activeProfile()), "보관용 사진");
    EXPECT_EQ(SM::dockDetail(desk.recipe(), "WEBP", false), "이미지 · WEBP");
    // With the flag set, the text stands alone, without the group in front of it.
    EXPECT_EQ(SM::dockDetail(desk.recipe(), "cwebp 필요", true), "cwebp 필요");
    // The quality pop-up shows 33 as its own item; the desk keeps 33.
    const auto items = SM::qualityChoices(desk.quality());
    EXPECT_EQ(values(items), (std::vector<std::int64_t>{33, 60, 75, 90, 100}));
    EXPECT_EQ(desk.quality(), 33);
    // A card of another recipe is not selected, and the profile's recipe differs from a
    // recipe with another field changed.
    Recipe changed = *webp;
    // The id is still webp and only the tool differs, so the selection has to compare more than
    // ids.
    changed.tool = "other";
    EXPECT_FALSE(SM::cardSelected(desk.recipe(), changed));
    EXPECT_EQ(SM::dockTitle(*webp, std::nullopt), "WebP로 압축");
}
