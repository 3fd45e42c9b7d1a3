// test-label: interfacelook
// The write rules of the interface page's item limits, surfaces, favourites, look and per-type
// menus over a real store in a temporary defaults file, counting the store's writes.
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/InterfaceChoices.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"
#include "Support/RecipeGroups.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace KestCore;
using MenuKit::CursorLayout;
namespace fs = std::filesystem;

namespace {

using KestTest::recipeGroups;

// Members are destroyed in reverse order, and the code relies on it: the observation ends before
// the list its callback fills, the model goes before the store it was built on, and the temporary
// folder goes last, once nothing uses the file in it. Keep the declarations in this order.
struct Page {
    KestTest::TempFolder folder;
    fs::path file = folder / "defaults.json";
    std::unique_ptr<InterfaceSettings> settings;
    std::unique_ptr<InterfacePageModel> model;
    std::vector<InterfaceConfig> heard;
    InterfaceSettings::Observation observation;

    // Without a change no file is written, so the store opens with no record and shows the
    // defaults. With one, a complete default record is edited and saved first, because the store
    // is given the file when it is built. The observer is added last, so heard holds only what the
    // case itself causes.
    explicit Page(const std::function<void(Json&)>& change = {}) {
        RecipeSetup::install();
        if (change) {
            Json record = InterfaceConfig{}.toJson();
            change(record);
            folder.write("defaults.json", Json{{"interface.v1", record}}.dump());
        }
        settings = std::make_unique<InterfaceSettings>(file, recipeGroups());
        model = std::make_unique<InterfacePageModel>(*settings);
        // The callback keeps this, so a Page has to stay where it was built; a moved one would
        // still append to the old object's list. Each entry is the whole configuration after one
        // write, which lets a case look at the states in between.
        observation = settings->observe([this](const InterfaceConfig&, const InterfaceConfig& after) { heard.push_back(after); });
    }
    // Reads the file anew on each call, so a check sees what reached the disk and not what the
    // store holds in memory. It needs a record to be there: at fails on a missing key.
    Json stored() const { return JsonText::parse(KestTest::readText(file)).at("interface.v1"); }
    const InterfaceConfig& config() const { return settings->config(); }
};

} // namespace

TEST(InterfaceLimits, GridSidesAreWrittenInOrderAndAutoClearsAllThree) {
    Page page;
    // Neither side is stored yet, and 3 by 3 is what the page shows for that, so there is nothing
    // for auto to clear.
    EXPECT_EQ(InterfacePageModel::gridShown(page.config()), (InterfacePageModel::GridShown{3, 3}));
    EXPECT_FALSE(InterfacePageModel::gridAutoEnabled(page.config()));

    page.model->chooseGridColumns(2);
    ASSERT_EQ(page.heard.size(), 2u) << "the columns, then the rows fixed at what they showed";
    EXPECT_EQ(page.heard[0].gridCols, 2);
    EXPECT_EQ(page.heard[0].gridRows, std::nullopt);
    EXPECT_EQ(page.stored().at("gridCols"), 2);
    EXPECT_EQ(page.stored().at("gridRows"), 3);
    // Two columns times the three rows just fixed give six places.
    EXPECT_EQ(page.config().capacity(CursorLayout::grid), 6);
    EXPECT_TRUE(InterfacePageModel::gridAutoEnabled(page.config()));

    // With both stored, a side is one write.
    page.model->chooseGridRows(4);
    EXPECT_EQ(page.heard.size(), 3u);

    page.heard.clear();
    InterfaceConfig withCount = page.config();
    // The Radial entry is there to survive: auto on the grid may remove the Grid count only.
    withCount.counts = std::map<std::string, std::int64_t>{{"Grid", 5}, {"Radial", 9}};
    page.settings->setConfig(withCount);
    // Drops whatever setConfig reported, so the three entries expected below all come from
    // gridAuto.
    page.heard.clear();
    page.model->gridAuto();
    // Auto clears one value per write, in the order columns, rows, count. The first state
    // therefore still has rows at 4, and the second still has the Grid count.
    ASSERT_EQ(page.heard.size(), 3u);
    EXPECT_EQ(page.heard[0].gridCols, std::nullopt);
    EXPECT_EQ(page.heard[0].gridRows, 4);
    EXPECT_EQ(page.heard[1].gridRows, std::nullopt);
    EXPECT_EQ(page.heard[1].counts->count("Grid"), 1u);
    EXPECT_EQ(page.heard[2].counts, (std::map<std::string, std::int64_t>{{"Radial", 9}}));
    EXPECT_EQ(InterfacePageModel::gridShown(page.config()), (InterfacePageModel::GridShown{3, 3}));
    EXPECT_FALSE(InterfacePageModel::gridAutoEnabled(page.config()));
}

TEST(InterfaceLimits, ShownValuesAreClampedWhileTheRecordKeepsThem) {
    struct Case {
        const char* key;
        Json value;
        InterfacePageModel::GridShown shown;
    };
    // One side is stored out of range and the other is left unset, which shows 3. A stored 7 is
    // shown as 4, while 0 and -2 are both shown as 1.
    const Case cases[] = {
        {"gridCols", Json(7), {4, 3}},
        {"gridCols", Json(0), {1, 3}},
        {"gridRows", Json(-2), {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + std::string(" ") + c.value.dump());
        Page page([&](Json& r) { r[c.key] = c.value; });
        EXPECT_EQ(InterfacePageModel::gridShown(page.config()), c.shown);
        // Auto depends on a side being stored at all, not on its value being usable, so an
        // out-of-range side can still be cleared.
        EXPECT_TRUE(InterfacePageModel::gridAutoEnabled(page.config()));
        EXPECT_EQ(page.stored().at(c.key), c.value);
    }
    // Only a grid count enables "자동".
    Page counted([](Json& r) { r["counts"] = {{"Grid", 4}}; });
    EXPECT_TRUE(InterfacePageModel::gridAutoEnabled(counted.config()));
    counted.model->gridAuto();
    // Only the Grid key goes. The counts object itself has to remain in the record, or at would
    // fail here.
    EXPECT_FALSE(counted.stored().at("counts").contains("Grid"));
}

TEST(InterfaceLimits, CountsShowTheSuggestionUntilAStepStoresOne) {
    struct Case {
        CursorLayout layout;
        std::int64_t shown;
    };
    // The suggestion differs by layout and is not a stored value, so auto stays disabled while it
    // is shown. Every layout gets a new Page, so no count carries over.
    const Case cases[] = {{CursorLayout::radial, 8}, {CursorLayout::dock, 5},      {CursorLayout::honeycomb, 6},
                          {CursorLayout::wings, 8},  {CursorLayout::stack, 7},     {CursorLayout::fan, 5},
                          {CursorLayout::cross, 4}};
    for (const Case& c : cases) {
        Page page;
        SCOPED_TRACE(std::string(rawValue(c.layout)));
        EXPECT_EQ(InterfacePageModel::countShown(page.config(), c.layout), c.shown);
        EXPECT_FALSE(InterfacePageModel::countAutoEnabled(page.config(), c.layout));
    }
    Page page;
    ASSERT_FALSE(page.config().counts);
    // A step starts from the number on show: the suggested 4 plus 1 stores 5. The record had no
    // counts at all before, so this creates the map with Cross as its single entry.
    page.model->setCount(CursorLayout::cross, InterfacePageModel::countShown(page.config(), CursorLayout::cross) + 1);
    EXPECT_EQ(page.stored().at("counts"), Json({{"Cross", 5}}));
    EXPECT_TRUE(InterfacePageModel::countAutoEnabled(page.config(), CursorLayout::cross));

    // Unlike the grid sides, a count already in the record is shown as it stands: 40 is read as
    // 40, and reading it does not rewrite it.
    Page stored([](Json& r) { r["counts"] = {{"Radial", 40}}; });
    EXPECT_EQ(InterfacePageModel::countLabel(InterfacePageModel::countShown(stored.config(), CursorLayout::radial)),
              "한 번에 최대 40개");
    EXPECT_EQ(stored.stored().at("counts").at("Radial"), 40);
}

TEST(InterfaceLimits, SurfacesAndTheSidebarSide) {
    // The island is forced on by notchPrimary while enabled lists nothing, and the stored side is
    // a text that matches neither choice, hence the index of -1 below.
    Page page([](Json& r) {
        r["notchPrimary"] = true;
        r["enabled"] = Json::array();
        r["edgeSide"] = "위";
    });
    EXPECT_TRUE(page.config().shows(FixedSurface::island)) << "the drag mode's island shows whatever enabled says";
    EXPECT_FALSE(InterfacePageModel::surfaceSwitchEnabled(page.config(), FixedSurface::island));
    EXPECT_TRUE(InterfacePageModel::surfaceSwitchEnabled(page.config(), FixedSurface::edge));
    EXPECT_EQ(InterfacePageModel::edgeSideIndex(page.config()), -1);
    // The side is hidden because the edge surface is off, not because its value is unknown: once
    // the surface is on, it is shown with the same stored text.
    EXPECT_FALSE(InterfacePageModel::edgeSideShown(page.config()));

    page.model->setSurface(FixedSurface::edge, true);
    EXPECT_EQ(page.heard.size(), 1u);
    EXPECT_TRUE(InterfacePageModel::edgeSideShown(page.config()));
    EXPECT_EQ(page.stored().at("edgeSide"), "위") << "showing the side writes nothing";
    page.model->setEdgeSide("왼쪽");
    EXPECT_EQ(InterfacePageModel::edgeSideIndex(page.config()), 0);
    // Switching the surface off hides the side but keeps the stored choice, so it is still there
    // when the surface comes back.
    page.model->setSurface(FixedSurface::edge, false);
    EXPECT_FALSE(InterfacePageModel::edgeSideShown(page.config()));
    EXPECT_EQ(page.stored().at("edgeSide"), "왼쪽");
    EXPECT_EQ(page.stored().at("enabled"), Json::array());
}

TEST(InterfaceLimits, FavouritesOfferWhatIsMissingAndMoveForwardPastHiddenIds) {
    Page page([](Json& r) { r["favorites"] = {"webp", "gone-away", "resize", "webp"}; });
    const auto& catalogue = Recipe::catalog();
    const auto offers = InterfaceChoices::favouriteOffers(page.config(), catalogue);
    // Four entries, but only two ids the catalogue knows. The repeated webp and the unknown id
    // take nothing more off the offers.
    EXPECT_EQ(offers.size(), catalogue.size() - 2);
    for (const auto& offer : offers) {
        EXPECT_NE(offer.id, "webp");
        EXPECT_NE(offer.id, "resize");
    }
    const Recipe& first = catalogue.front();
    // The next check expects the first recipe to be the first offer, which holds only while that
    // recipe is not a favourite.
    ASSERT_NE(first.id, "webp");
    EXPECT_EQ(offers.front(), (InterfaceChoices::Offer{first.id, first.group + " · " + first.name}));

    // Shown rows skip the unknown id; the first shown row after it can still move forward.
    const auto shown = InterfaceChoices::shown(page.config().favorites, catalogue);
    // webp, resize and webp again: the unknown id is left out, the repeat is kept.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FALSE(InterfacePageModel::favouriteForwardEnabled(page.config(), "webp"));
    EXPECT_TRUE(InterfacePageModel::favouriteForwardEnabled(page.config(), "resize"));
    // The move is one place in the stored list, not in the shown rows. Here resize changes places
    // with the hidden id, so the rows look the same afterwards although the record has changed.
    page.model->moveFavouriteForward("resize");
    EXPECT_EQ(page.stored().at("favorites"), Json({"webp", "resize", "gone-away", "webp"}));
    page.heard.clear();
    page.model->moveFavouriteForward("webp"); // the first place: nothing
    EXPECT_TRUE(page.heard.empty());
    page.settings->togglePin("webp");
    EXPECT_EQ(page.stored().at("favorites"), Json({"resize", "gone-away"})) << "every occurrence goes";

    Page all([&](Json& r) {
        Json ids = Json::array();
        for (const Recipe& recipe : catalogue) ids.push_back(recipe.id);
        r["favorites"] = ids;
    });
    EXPECT_TRUE(InterfaceChoices::favouriteOffers(all.config(), catalogue).empty());
}

TEST(InterfaceLimits, LookValuesComeFromWholePercents) {
    Page page;
    struct Case {
        int percent;
        double scale;
    };
    // The comparison is exact on purpose: 95 must give the same double as the literal 0.95, in
    // memory and after a trip through the file. A percent above the range is held at the top, so
    // 200 stores 1.35.
    for (const Case& c : {Case{100, 1.0}, Case{95, 0.95}, Case{75, 0.75}, Case{135, 1.35}, Case{200, 1.35}}) {
        page.model->setScalePercent(c.percent);
        EXPECT_EQ(page.config().scale, c.scale) << c.percent;
        EXPECT_EQ(page.stored().at("scale").get<double>(), c.scale) << c.percent;
    }
    // Sixty steps up and down, as a drag goes: each lands on its percent exactly.
    for (int step = 0; step < 60; ++step) {
        // The remainder runs from 0 to 12, so the percent climbs from 75 to 135 and then drops
        // back to 75, four full sweeps and part of a fifth.
        const int percent = 75 + 5 * (step % 13);
        page.model->setScalePercent(percent);
        EXPECT_EQ(page.config().scale, percent / 100.0);
    }
    page.model->setOpacityPercent(55);
    EXPECT_EQ(page.config().opacity, 0.55);

    struct Shown {
        double value;
        std::int64_t percent;
    };
    // Halves round away from zero: 0.125 is 12.5 percent and shows 13, its negative shows -13.
    // Values too large to show stop at a billion either way, infinity included, and a NaN shows 0.
    const Shown shown[] = {
        {1.0, 100}, {0.95, 95}, {0.125, 13}, {-0.125, -13}, {1e300, 1000000000}, {-1e300, -1000000000},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 1000000000},
    };
    for (const Shown& s : shown) EXPECT_EQ(InterfacePageModel::percentShown(s.value), s.percent) << s.value;
    EXPECT_EQ(InterfacePageModel::scaleLabel(0.75), "메뉴 크기 75%");
    EXPECT_EQ(InterfacePageModel::opacityLabel(0.95), "불투명도 95%");
}

TEST(InterfaceLimits, PerTypeLayoutsAndPins) {
    Page page;
    EXPECT_EQ(page.model->fileGroup(), "이미지");
    EXPECT_EQ(page.model->groupLayoutChoice(), "기본 설정");
    page.model->chooseGroupLayout("Fan");
    EXPECT_EQ(page.stored().at("byType"), Json({{"이미지", "Fan"}}));
    EXPECT_EQ(page.model->groupLayoutChoice(), "Fan");
    // The default's title is a choice in the menu but is never stored as a layout: picking it
    // removes the group's entry and leaves an empty object.
    page.model->chooseGroupLayout("기본 설정");
    EXPECT_EQ(page.stored().at("byType"), Json::object());

    const auto groups = InterfaceChoices::fileGroups(Recipe::catalog());
    ASSERT_FALSE(groups.empty());
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
    // Finds neighbours that are equal, which proves there are no duplicates only because the list
    // was just checked to be sorted.
    EXPECT_EQ(std::adjacent_find(groups.begin(), groups.end()), groups.end());
    auto at = [&](const std::string& g) { return std::find(groups.begin(), groups.end(), g) - groups.begin(); };
    // A missing group would get the position one past the end, so its presence is checked before
    // positions are compared. Plain byte order puts the digit 3 ahead of Hangul.
    ASSERT_NE(at("3D"), std::ptrdiff_t(groups.size()));
    EXPECT_LT(at("3D"), at("이미지"));

    // The pin menu: the group's recipes and those taking any file, never one already pinned.
    const auto offers = InterfaceChoices::pinOffers({"resize"}, "이미지", Recipe::catalog());
    ASSERT_FALSE(offers.empty());
    for (const auto& offer : offers) {
        const Recipe* recipe = Recipe::find(offer.id);
        ASSERT_TRUE(recipe);
        EXPECT_TRUE(recipe->group == "이미지" || recipe->inputs.empty()) << offer.id;
        EXPECT_NE(offer.id, "resize");
        EXPECT_EQ(offer.title, recipe->name);
    }
    page.model->pin("resize");
    page.model->pin("webp");
    // Pins are added at the end, giving resize then webp; one step up then puts webp first.
    page.model->pinUp("webp");
    EXPECT_EQ(page.stored().at("pinnedByGroup"), Json({{"이미지", {"webp", "resize"}}}));
    page.model->unpin("webp");
    page.model->unpin("resize");
    EXPECT_EQ(page.stored().at("pinnedByGroup"), Json({{"이미지", Json::array()}})) << "an emptied list stays";
    page.model->setFileGroup("문서");
    EXPECT_TRUE(page.model->pins().empty());
    EXPECT_EQ(page.stored().at("pinnedByGroup").count("문서"), 0u) << "a group never edited has no entry";
}
