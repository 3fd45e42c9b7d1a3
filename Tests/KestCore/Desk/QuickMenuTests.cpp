// test-label: quick-rules
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/QuickMenu.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>

using namespace KestCore;
namespace QM = KestCore::QuickMenu;

namespace {

// Checks how the quick menu orders, draws and names actions. recipe() builds an entry whose inputs
// are a space-separated list of extensions, where an empty list means any file, and ids() cuts a
// result down to its order. Most ranking cases pass a small catalogue and an availability function
// to matches(), so they do not depend on the tools a machine has. One test leaves both out and
// ranks the installed catalogue instead.
Recipe recipe(std::string id, std::string inputs, std::string ext = "png", std::string group = "이미지",
              std::string name = "") {
    Recipe r;
    r.id = std::move(id);
    r.name = name.empty() ? r.id + " 이름" : std::move(name);
    r.group = std::move(group);
    r.inputs = Recipe::inputSet(inputs);
    r.ext = std::move(ext);
    return r;
}

// A small catalogue: image actions, two that take any file, one PDF action, one odd format,
// and one that can never run here.
const std::vector<Recipe>& fakeCatalogue() {
    // The order of entries is part of the expected results, since it settles the places of actions
    // that no list ranks. The catalogue is built once and handed out by reference.
    static const std::vector<Recipe> catalogue{
        recipe("image-jpg", "png jpg jpeg heic", "jpg"),
        recipe("image-png", "png jpg jpeg heic"),
        recipe("photos-pdf", "png jpg jpeg", "pdf"),
        recipe("webp", "png jpg jpeg", "webp"),
        recipe("gray", "png jpg jpeg"),
        recipe("pack-zip", "", "zip", "압축"),
        recipe("hash", "", "txt", "텍스트"),
        recipe("pdf-merge", "pdf", "pdf", "PDF"),
        recipe("odd", "xyz", "txt", "텍스트"),
        recipe("gone", "png"),
    };
    return catalogue;
}

std::vector<std::string> ids(const std::vector<Recipe>& recipes) {
    std::vector<std::string> out;
    for (const auto& r : recipes) out.push_back(r.id);
    return out;
}

bool availableHere(const Recipe& r) { return r.id != "gone"; }

} // namespace

TEST(QuickMenu, MatchesRankListedActionsThenSpecificThenAnyFile) {
    using Ids = std::vector<std::string>;
    struct Case {
        const char* what;
        // These paths are only names that no test creates, so the choice rests on the extensions.
        std::vector<fs::path> files;
        Ids pins, preferred, expected;
    };
    // For one PNG the default order supplies image-jpg and webp. The other specific actions follow
    // as the catalogue has them, image-png, photos-pdf and gray, and then the any-file ones,
    // pack-zip and hash. Pins come after the default order and preferred ids before it, so pinning
    // gray puts it third while preferring it puts it first. An action listed twice keeps its
    // earlier place. No list brings in an action that does not take every file, so pinned gray is
    // absent for a PNG with a PDF.
    const Case cases[] = {
        {"no files", {}, {"gray"}, {"gray"}, {}},
        {"one PNG: image-png leaves the default order", {"/p/a.png"}, {}, {},
         {"image-jpg", "webp", "image-png", "photos-pdf", "gray", "pack-zip", "hash"}},
        {"upper-case extension", {"/p/A.PNG"}, {}, {},
         {"image-jpg", "webp", "image-png", "photos-pdf", "gray", "pack-zip", "hash"}},
        {"PNG and JPEG: merge first, nothing removed", {"/p/a.png", "/p/b.jpg"}, {}, {},
         {"photos-pdf", "image-jpg", "image-png", "webp", "gray", "pack-zip", "hash"}},
        {"two .jpeg count as jpg", {"/p/a.jpeg", "/p/b.jpeg"}, {}, {},
         {"photos-pdf", "image-png", "webp", "image-jpg", "gray", "pack-zip", "hash"}},
        {"unknown extension: a pin lifts a specific action, not an any-file one", {"/p/a.xyz"}, {"hash", "odd"}, {},
         {"odd", "pack-zip", "hash"}},
        {"unknown extension with a preferred id: every key counts", {"/p/a.xyz"}, {"odd"}, {"hash"},
         {"hash", "odd", "pack-zip"}},
        {"a pin naming no recipe takes a place and nothing else", {"/p/a.png"}, {"nothing", "gray"}, {},
         {"image-jpg", "webp", "gray", "image-png", "photos-pdf", "pack-zip", "hash"}},
        {"preferred before the default order, the first place decides", {"/p/a.png"}, {"webp"}, {"gray", "webp"},
         {"gray", "webp", "image-jpg", "image-png", "photos-pdf", "pack-zip", "hash"}},
        {"files no specific action takes all of", {"/p/a.png", "/p/b.pdf"}, {"gray"}, {}, {"pack-zip", "hash"}},
        {"a pinned any-file action under a default order", {"/p/a.pdf"}, {"hash"}, {},
         {"pdf-merge", "hash", "pack-zip"}},
        {"no extension", {"/p/README"}, {}, {}, {"pack-zip", "hash"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(QM::matches(c.files, c.pins, c.preferred, fakeCatalogue(), availableHere)), c.expected)
            << c.what;
}

TEST(QuickMenu, MatchesLeaveOutWhatCannotRunAndKeepCatalogueOrderOnEqualRanks) {
    // Availability is asked only of recipes that take the files.
    std::vector<std::string> asked;
    // Writes down each question before answering it, so the test can see which recipes were asked
    // about as well as the result.
    auto onlyImages = [&](const Recipe& r) {
        asked.push_back(r.id);
        return r.id != "image-jpg" && r.id != "gone";
    };
    // image-jpg would lead for a PNG. Without it webp moves up, and the rest keep their order.
    EXPECT_EQ(ids(QM::matches({"/p/a.png"}, {}, {}, fakeCatalogue(), onlyImages)),
              (std::vector<std::string>{"webp", "image-png", "photos-pdf", "gray", "pack-zip", "hash"}));
    // pdf-merge does not take a PNG and so must never be asked about. gone does take one, and is
    // asked about exactly once before being left out.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "pdf-merge"), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "gone"), 1);

    // Two recipes under one id share its rank: the catalogue decides between them.
    std::vector<Recipe> twins{recipe("pack-zip", "png", "zip", "압축", "첫째"), recipe("webp", "png", "webp"),
                              recipe("pack-zip", "png", "zip", "압축", "둘째")};
    auto result = QM::matches({"/p/a.doc"}, {}, {}, twins, availableHere);
    EXPECT_TRUE(result.empty());
    // The default order puts webp ahead of the pinned pack-zip, although a pack-zip comes first in
    // the catalogue. Both twins then hold the same pin rank, and 첫째 stays before 둘째 only if the
    // sort keeps equal entries in their given order.
    result = QM::matches({"/p/a.png"}, {"pack-zip"}, {}, twins, availableHere);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0].id, "webp");
    EXPECT_EQ(result[1].name, "첫째");
    EXPECT_EQ(result[2].name, "둘째");
}

TEST(QuickMenu, MatchesOverTheRealCatalogueOfferOnlyWhatTakesEveryFile) {
    RecipeSetup::install();
    const Recipe* jpg = Recipe::find("image-jpg");
    ASSERT_NE(jpg, nullptr);
    // The real catalogue depends on what is installed. Without image-jpg the expected first place
    // could not hold, so the test is skipped.
    if (!jpg->available()) GTEST_SKIP() << "image-jpg cannot run on this machine";
    auto one = QM::matches({"/p/a.png"}, {}, {});
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.front().id, "image-jpg");
    for (const auto& r : one) EXPECT_TRUE(r.accepts("/p/a.png")) << r.id;

    auto two = QM::matches({"/p/a.png", "/p/b.jpg"}, {}, {});
    ASSERT_FALSE(two.empty());
    EXPECT_EQ(two.front().id, "photos-pdf");
    auto listed = ids(two);
    // Three entries must exist before the second and third are read below.
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(listed[1], "image-jpg");
    EXPECT_EQ(listed[2], "image-png");

    // Both spellings count as jpg, the upper-case one too, so image-jpg would turn the files into
    // what they already are and drops behind image-png.
    auto jpegs = ids(QM::matches({"/p/a.jpeg", "/p/b.JPEG"}, {}, {}));
    auto place = [&](const std::string& id) { return std::find(jpegs.begin(), jpegs.end(), id) - jpegs.begin(); };
    // place() gives the list's length for an id that is absent, so this proves image-png is listed
    // before the two places are compared.
    ASSERT_LT(place("image-png"), static_cast<long>(jpegs.size()));
    EXPECT_GT(place("image-jpg"), place("image-png"));
    // Every specific action before the first that takes any file.
    auto firstAny = std::find_if(one.begin(), one.end(), [](const Recipe& r) { return r.inputs.empty(); });
    // From the first any-file action onwards nothing specific may follow. If there is no such
    // action the range is empty and the check holds.
    EXPECT_TRUE(std::all_of(firstAny, one.end(), [](const Recipe& r) { return r.inputs.empty(); }));
}

TEST(QuickMenu, SymbolsFollowTheFirstRuleThatFits) {
    struct Case {
        Recipe recipe;
        bool profile;
        const char* symbol;
    };
    // Earlier rules win over later ones. The profile flag decides before the recipe is looked at,
    // so image-jpg gets the preset symbol. photos-pdf gets the merge symbol despite its image
    // group, and a GIF made from a video gets photo where an MP4 gets film. pdf-render has a
    // symbol of its own, but pdf-jpg-x falls to the general PDF one. A group that no rule knows
    // ends at square.stack.3d.up.
    const Case cases[] = {
        {recipe("image-jpg", "png", "jpg"), true, "point.3.connected.trianglepath.dotted"},
        {recipe("pdf-merge", "pdf", "pdf", "PDF"), false, "doc.on.doc"},
        {recipe("photos-pdf", "png", "pdf"), false, "doc.on.doc"},
        {recipe("webp", "png", "webp"), false, "arrow.down.right.and.arrow.up.left"},
        {recipe("video-720", "mp4", "mp4", "영상"), false, "arrow.up.left.and.arrow.down.right"},
        {recipe("pack-tar", "", "tar", "압축"), false, "archivebox"},
        {recipe("unpack", "zip", "", "압축"), false, "shippingbox"},
        {recipe("office-표xlsx", "ods", "xlsx", "표"), false, "tablecells"},
        {recipe("sub", "ass", "srt", "자막"), false, "captions.bubble"},
        {recipe("still", "mp4", "gif", "영상"), false, "photo"},
        {recipe("clip", "mov", "mp4", "영상"), false, "film"},
        {recipe("pdf-split", "pdf", "", "PDF"), false, "scissors"},
        {recipe("pdf-render", "pdf", "", "PDF"), false, "photo"},
        {recipe("pdf-jpg-x", "pdf", "jpg", "PDF"), false, "doc.richtext"},
        {recipe("aac", "wav", "m4a", "오디오"), false, "waveform"},
        {recipe("md", "md", "tex", "마크업"), false, "doc.richtext"},
        {recipe("Gray", "png", "png", "other"), false, "square.stack.3d.up"},
    };
    for (const auto& c : cases) EXPECT_EQ(QM::symbol(c.recipe, c.profile), c.symbol) << c.recipe.id;
}

TEST(QuickMenu, LabelsNameTheActionShortly) {
    struct Case {
        Recipe recipe;
        const char* label;
    };
    // The names recipe() makes up end in 이름, so a label such as HEIC or OCR cannot have come from
    // the name. Only pack-tar, which is given a name here, shows it unchanged.
    const Case cases[] = {
        {recipe("office-pdf-batch", "docx", "pdf", "문서"), "PDF"},
        {recipe("photos-pdf", "png", "pdf"), "PDF 병합"},
        {recipe("pdf-range", "pdf", "pdf", "PDF"), "페이지 추출"},
        {recipe("ocr", "png", "txt"), "OCR"},
        {recipe("image-heic", "png", "heic"), "HEIC"},
        {recipe("image-svg", "png", "svg"), "SVG"},
        {recipe("pack-tar", "", "tar", "압축", "TAR로 묶기"), "TAR로 묶기"},
    };
    for (const auto& c : cases) EXPECT_EQ(QM::label(c.recipe), c.label) << c.recipe.id;
    // Over the real catalogue every label is some text.
    for (const auto& r : Recipe::catalog()) EXPECT_FALSE(QM::label(r).empty()) << r.id;
}
