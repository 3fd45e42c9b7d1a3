// test-label: studio
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/StudioModel.hpp"
#include "KestCore/SystemKit/Settings/InterfaceConfig.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <set>

using namespace KestCore;
namespace SM = KestCore::StudioModel;
using SM::Section;

namespace {

// Runs the rules behind the studio window over tables of inputs: what a section title shows, what
// the header, drawer and queue button look like, and which recipes are listed. Most of these are
// plain functions of their arguments. Catalogue is the exception: it is built from a recipe list
// and an availability predicate, and then answers for groups, shown recipes and availability. Its
// tests mostly use the six recipes of fakeCatalogue, whose positions matter, because results keep
// the list order and available takes an index.
Recipe recipe(std::string id, std::string name, std::string group, std::string inputs) {
    Recipe r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.group = std::move(group);
    r.inputs = Recipe::inputSet(inputs);
    r.ext = "png";
    return r;
}

// Groups out of order on purpose: "PDF" comes back after "문서".
const std::vector<Recipe>& fakeCatalogue() {
    // A function-local static is built on first use and lives until the program ends, so a
    // reference or pointer to one of its recipes stays valid through each test.
    static const std::vector<Recipe> catalogue{
        recipe("image-png", "PNG 변환", "이미지", "png jpg"),
        recipe("doc-pdf", "문서 PDF", "PDF", "docx"),
        recipe("street", "Straße Karte", "문서", "txt"),
        recipe("image-jpg", "JPG 변환", "이미지", "png jpg heic"),
        recipe("pdf-merge", "PDF 합치기", "PDF", "pdf"),
        recipe("pack-zip", "ZIP 압축", "압축", ""),
    };
    return catalogue;
}

// Keeps the order of the recipes, so an expectation on ids also checks the order.
std::vector<std::string> ids(const std::vector<const Recipe*>& recipes) {
    std::vector<std::string> out;
    for (const Recipe* r : recipes) out.push_back(r->id);
    return out;
}

// The availability predicate for tests in which availability plays no part.
bool always(const Recipe&) { return true; }

} // namespace

// The lookup neither trims nor normalises: 변환 with a blank at its end and 최근결과 without its inner
// blank both miss. A miss still shows the engines page, so only selectedRow tells the title 엔진
// from an unknown one.
TEST(StudioModel, SectionsAreLookedUpByExactTitleAndAnythingElseShowsTheEngines) {
    struct Case {
        std::string section;
        Section shown;
        std::optional<std::string_view> row;
    };
    const Case cases[] = {
        {"변환", Section::convert, "변환"},
        {"최근 결과", Section::recent, "최근 결과"},
        {"프리셋", Section::presets, "프리셋"},
        {"워크플로", Section::workflows, "워크플로"},
        {"폴더 감시", Section::watchFolder, "폴더 감시"},
        {"드래그 모드", Section::dragMode, "드래그 모드"},
        {"인터페이스", Section::interface, "인터페이스"},
        {"엔진", Section::engines, "엔진"},
        // No row for these: nothing is highlighted, and the engines show.
        {"", Section::engines, std::nullopt},
        {"설정", Section::engines, std::nullopt},
        {"변환 ", Section::engines, std::nullopt},
        {"최근결과", Section::engines, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SM::sectionShown(c.section), c.shown) << "[" << c.section << "]";
        const auto row = SM::selectedRow(c.section);
        // The row is dereferenced only when there is one; otherwise nullopt is compared with
        // nullopt.
        EXPECT_EQ(row ? std::optional<std::string_view>(row->title) : std::nullopt, c.row) << "[" << c.section << "]";
    }
    // Every sidebar row names a section the desk knows, once.
    std::set<std::string_view> titles;
    for (const auto& item : SM::workSections) titles.insert(item.title);
    for (const auto& item : SM::configSections) titles.insert(item.title);
    // Set equality works both ways: a desk section without a row fails just like a row the desk
    // does not know.
    EXPECT_EQ(titles, std::set<std::string_view>(DeskSections::all.begin(), DeskSections::all.end()));
}

// 이미지 and PDF both return later in the fake list but keep the place of their first recipe, so six
// recipes give four groups.
TEST(StudioModel, GroupsKeepTheFirstAppearanceInCatalogueOrder) {
    const SM::Catalogue catalogue(fakeCatalogue(), always);
    EXPECT_EQ(catalogue.groups(), (std::vector<std::string>{"이미지", "PDF", "문서", "압축"}));

    RecipeSetup::install();
    const SM::Catalogue real(Recipe::catalog());
    const std::vector<std::string>& groups = real.groups();
    ASSERT_FALSE(groups.empty());
    // A set drops repeats, so equal sizes mean there were none.
    EXPECT_EQ(std::set<std::string>(groups.begin(), groups.end()).size(), groups.size()) << "each group once";
    EXPECT_EQ(groups.front(), Recipe::catalog().front().group);
    // With an empty search, recipes are listed by group, so a recipe whose group is missing here
    // could be reached only by searching.
    for (const Recipe& r : Recipe::catalog())
        EXPECT_NE(std::find(groups.begin(), groups.end(), r.group), groups.end()) << r.id;
}

// An empty search selects by exact group. Any other search ignores the group and looks in name,
// group and id joined with nothing between them: "PNG 변환" and "이미지" together contain 변환이미, and
// "이미지" and "image-jpg" contain 지image-j. Files then narrow either result.
TEST(StudioModel, ShownFiltersBySearchAcrossTheJoinedTextOrElseByGroupThenByEveryFile) {
    using Ids = std::vector<std::string>;
    struct Case {
        const char* what;
        std::string group, search;
        // An empty list filters nothing out.
        std::vector<fs::path> files;
        Ids expected;
    };
    // STRASSE finds Straße because full case folding turns ß into ss, one letter into two. In the
    // last case 변환 matches both image recipes, and x.heic then leaves only image-jpg, whose inputs
    // include heic.
    const Case cases[] = {
        {"the group alone", "이미지", "", {}, {"image-png", "image-jpg"}},
        {"a group is matched exactly", "이미", "", {}, {}},
        {"a search leaves the group aside", "이미지", "PDF", {}, {"doc-pdf", "pdf-merge"}},
        {"the end of a name and the start of its group", "압축", "변환이미", {}, {"image-png", "image-jpg"}},
        {"the end of a group and the start of its id", "압축", "지image-j", {}, {"image-jpg"}},
        {"case does not count", "압축", "zip 압축", {}, {"pack-zip"}},
        {"full case folding, not letter by letter", "압축", "STRASSE", {}, {"street"}},
        {"a blank is searched as it is", "압축", " ", {}, {"image-png", "doc-pdf", "street", "image-jpg", "pdf-merge",
                                                          "pack-zip"}},
        {"every file must be taken", "이미지", "", {"/p/a.png", "/p/b.heic"}, {"image-jpg"}},
        {"one refused file refuses the recipe", "이미지", "", {"/p/a.png", "/p/c.gif"}, {}},
        {"extensions in upper case", "이미지", "", {"/p/A.PNG"}, {"image-png", "image-jpg"}},
        {"an any-file recipe takes everything", "압축", "", {"/p/a.png", "/p/README", "/p/c.gif"}, {"pack-zip"}},
        {"search and files together", "PDF", "변환", {"/p/x.heic"}, {"image-jpg"}},
    };
    // One const catalogue answers every case, so an earlier search must not narrow a later one.
    const SM::Catalogue catalogue(fakeCatalogue(), always);
    for (const Case& c : cases) EXPECT_EQ(ids(catalogue.shown(c.group, c.search, c.files)), c.expected) << c.what;
}

// The predicate counts its own calls. After four searches the count has to be six, one for each
// recipe, so typing in the search field does not ask again.
TEST(StudioModel, AvailabilityIsAskedOncePerRecipeAndRebuild) {
    int asked = 0;
    const SM::Catalogue catalogue(fakeCatalogue(), [&](const Recipe& r) {
        ++asked;
        return r.id != "pdf-merge";
    });
    for (const char* search : {"", "p", "pd", "pdf"}) (void)catalogue.shown("PDF", search, {});
    EXPECT_EQ(asked, static_cast<int>(fakeCatalogue().size()));
    EXPECT_TRUE(catalogue.available(0));
    // Index 4 is pdf-merge, the one recipe the predicate refuses; indexes follow the list the
    // catalogue was built from.
    EXPECT_FALSE(catalogue.available(4));
}

// showQueue decides on each page except 인터페이스, where the drawer stays hidden even if the flag is
// set. A title that is no section, such as 아무거나, behaves like an ordinary page.
TEST(StudioModel, TheDrawerOpensOnJobsAndHidesOnlyOnTheInterfacePage) {
    struct Case {
        bool showQueue;
        std::string section;
        bool shown;
    };
    const Case cases[] = {
        {true, "변환", true},     {true, "엔진", true},         {true, "아무거나", true},
        {true, "인터페이스", false}, {false, "변환", false},       {false, "인터페이스", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SM::drawerShown(c.showQueue, c.section), c.shown) << c.section;

    EXPECT_TRUE(SM::drawerOpenAtStart(1));
    EXPECT_FALSE(SM::drawerOpenAtStart(0));
    // A count of one or more opens a closed drawer, also when it fell there; nothing closes it.
    EXPECT_TRUE(SM::opensDrawer(false, 1));
    EXPECT_TRUE(SM::opensDrawer(false, 3));
    EXPECT_FALSE(SM::opensDrawer(false, 0));
    // The drawer is already open, so there is nothing to do: false means no change here, not a
    // request to close.
    EXPECT_FALSE(SM::opensDrawer(true, 5));
}

// 변환 has a title of its own and all three controls, and 인터페이스 has none. The others use the section
// name as it is, even an unknown one, and keep only the third control.
TEST(StudioModel, TheHeaderFollowsTheSection) {
    struct Case {
        std::string section, title;
        SM::HeaderControls controls;
    };
    const Case cases[] = {
        {"변환", "파일 작업실", {true, true, true}},
        {"인터페이스", "인터페이스", {false, false, false}},
        {"프리셋", "프리셋", {false, false, true}},
        {"엔진", "엔진", {false, false, true}},
        {"아무 이름", "아무 이름", {false, false, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SM::headerTitle(c.section), c.title);
        EXPECT_EQ(SM::headerControls(c.section), c.controls) << c.section;
    }
}

// Pending jobs win over the total: 2 pending of 5 shows 2, while none pending of 3 falls back to
// 3. Without jobs the badge is absent rather than 0.
TEST(StudioModel, TheQueueBadgeCountsPendingJobsElseAllOfThem) {
    struct Case {
        const char* what;
        int pending;
        std::size_t jobs;
        bool showQueue;
        std::optional<int> badge;
        std::string_view symbol;
        // True when the drawer is open or at least one job is pending.
        bool accented;
    };
    const Case cases[] = {
        {"2 running, 3 finished", 2, 5, false, 2, "arrow.triangle.2.circlepath", true},
        {"none running, 3 finished", 0, 3, false, 3, "tray", false},
        {"none running, drawer open", 0, 3, true, 3, "tray", true},
        {"no jobs", 0, 0, false, std::nullopt, "tray", false},
        {"no jobs, drawer open", 0, 0, true, std::nullopt, "tray", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SM::queueBadge(c.pending, c.jobs), c.badge) << c.what;
        EXPECT_EQ(SM::queueSymbol(c.pending), c.symbol) << c.what;
        EXPECT_EQ(SM::queueSymbolAccented(c.showQueue, c.pending), c.accented) << c.what;
    }
}

// The island name needs notchPrimary to be set and true, and the layout then has no say: grid and
// radial give the same label. An unset value counts as false.
TEST(StudioModel, TheDragModeButtonNamesTheIslandOrTheLayout) {
    struct Case {
        std::optional<bool> notchPrimary;
        MenuKit::CursorLayout layout;
        std::string label;
    };
    const Case cases[] = {
        {true, MenuKit::CursorLayout::grid, "다이나믹 아일랜드"},
        {true, MenuKit::CursorLayout::radial, "다이나믹 아일랜드"},
        {false, MenuKit::CursorLayout::grid, std::string(MenuKit::caption(MenuKit::CursorLayout::grid))},
        {std::nullopt, MenuKit::CursorLayout::fan, std::string(MenuKit::caption(MenuKit::CursorLayout::fan))},
    };
    for (const Case& c : cases) {
        InterfaceConfig config;
        config.notchPrimary = c.notchPrimary;
        config.layout = c.layout;
        EXPECT_EQ(SM::dragModeLabel(config), c.label);
    }
    // If the two captions were equal, the cases above could not show that the label follows the
    // layout.
    EXPECT_NE(MenuKit::caption(MenuKit::CursorLayout::grid), MenuKit::caption(MenuKit::CursorLayout::fan));
}

// 방사형 reads as 격자, the same as no stored value, while a name the model does not offer, such as 별,
// comes back unchanged. theme fills in 라이트 for a missing value and returns 시스템 as stored.
TEST(StudioModel, StoredLayoutAndThemeReadWithTheirDefaults) {
    struct Case {
        std::optional<std::string> stored;
        std::string layout;
    };
    const Case cases[] = {{std::nullopt, "격자"}, {"방사형", "격자"}, {"목록", "목록"}, {"격자", "격자"}, {"별", "별"}};
    for (const Case& c : cases) EXPECT_EQ(SM::shownLayout(c.stored), c.layout) << c.stored.value_or("(none)");
    EXPECT_EQ(SM::theme(std::nullopt), "라이트");
    EXPECT_EQ(SM::theme("시스템"), "시스템");
}
