// test-label: recipes
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Library/PresetAvailability.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"
#include "KestCore/Recipes/Route.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

using namespace KestCore;
using namespace KestCore::LegacyEngines;

namespace {

// Checks how the recipe catalogue is turned into engines, batch engines, presets and recipe
// checks, with fake workers so that no real program is started. Most tests first install a
// RecipeWorkers::Scope and only then ask for engines, because statuses and offered edges depend on
// the workers in scope. The engine list comes from toolEngines, from which engineOf picks one
// engine and edgeOf one of its edges. Expected user-facing texts are compared literally, so a
// changed wording has to be changed here too.
const FormatRegistry& formats() { return FormatRegistry::shared(); }

// Every image format writable, every program present, unless a test says otherwise.
RecipeWorkers fakeWorkers(
    std::function<bool(const std::string&)> present = [](const std::string&) { return true; },
    std::function<bool(const std::string&)> writable = [](const std::string&) { return true; }) {
    RecipeWorkers workers;
    // Leaves the id of the recipe that ran as the content of the output, which stands in for a
    // real conversion.
    auto write = [](const WorkerCall& call) { std::ofstream(call.output, std::ios::binary) << call.recipe.id; };
    workers.renderImage = write;
    workers.renderPDF = write;
    workers.photosPDF = write;
    workers.writeJSON = write;
    workers.structured = write;
    workers.drawings = write;
    // Writes nothing. The tests here look at the unpack edge but do not run it.
    workers.unpack = [](const WorkerCall&) {};
    // Unlike the other workers this one reports the path it produced. The copy of write keeps the
    // lambda usable after this function has returned.
    workers.runTool = [write](const WorkerCall& call) {
        write(call);
        return call.output;
    };
    workers.imageWritable = std::move(writable);
    workers.toolPresent = std::move(present);
    // Cutout is off while OCR is on: the OCR edges are then offered, and the cutout recipe shows a
    // status that no missing program explains.
    workers.cutoutReady = [] { return false; };
    workers.ocrReady = [] { return true; };
    return workers;
}

// Asks for the engine list anew on each call, so the result belongs to the workers in scope at
// that moment. The shared pointer keeps the engine alive after the list is gone. An unknown id
// gives null, which callers assert against before use.
std::shared_ptr<const ToolEngine> engineOf(const std::string& id) {
    for (const auto& engine : toolEngines(formats()))
        if (engine->id() == id) return engine;
    return nullptr;
}

// The mode is part of the match: png to txt is found with EdgeMode::ocr but not with the default
// convert. The edge is returned as a copy, so it does not depend on the engine's list.
std::optional<ConversionEdge> edgeOf(const ToolEngine& engine, const FormatID& from, const FormatID& to,
                                     EdgeMode mode = EdgeMode::convert) {
    for (const auto& edge : engine.edges())
        if (edge.from == from && edge.to == to && edge.mode == mode) return edge;
    return std::nullopt;
}

// Sets only these five fields and leaves the others at the defaults of ConversionEdge. The default
// cost of 20 is also what the catalogue's jpg to png edge has.
ConversionEdge edge(FormatID from, FormatID to, EdgeMode mode = EdgeMode::convert, int cost = 20,
                    bool directOnly = false) {
    ConversionEdge e;
    e.from = std::move(from);
    e.to = std::move(to);
    e.mode = mode;
    e.cost = cost;
    e.directOnly = directOnly;
    return e;
}

// Only the id and the two flags vary, since these are what the role test plays with. A folder
// result has no extension, so ext is empty in that case.
Recipe synthetic(std::string id, bool grouped = false, bool folderOutput = false) {
    return Recipe{std::move(id), "시험", "기타", {"png"}, folderOutput ? "" : "png", "", grouped, folderOutput};
}

} // namespace

TEST(LegacyEngines, RolesFollowTheFirstMatchingRule) {
    ASSERT_FALSE(Route::all().empty());
    // Taken from the route table itself, so the test does not depend on which route comes first
    // there.
    const std::string routeID = Route::all().front().id;
    struct Case {
        Recipe recipe;
        Role role;
    };
    // The order of the rules shows in the rows with several traits. The route id has both flags
    // set and is still composite, so routes are matched before the flags count. The id unpack is a
    // conversion when it is not grouped, but grouped it becomes a preset, like any grouped recipe
    // without a rule of its own.
    const Case cases[] = {
        {synthetic(routeID, true, true), {RoleKind::composite, std::nullopt}},
        {synthetic("photos-pdf", true), {RoleKind::batch, BatchKind::mergePDF}},
        {synthetic("pdf-merge", true), {RoleKind::batch, BatchKind::mergePDF}},
        {synthetic("pack-tgz", true), {RoleKind::batch, BatchKind::archive}},
        {synthetic("rotate-left"), {RoleKind::preset, std::nullopt}},
        {synthetic("unpack", false, true), {RoleKind::conversion, std::nullopt}},
        {synthetic("unpack", true, true), {RoleKind::preset, std::nullopt}},
        {synthetic("pdf-split", false, true), {RoleKind::preset, std::nullopt}},
        {synthetic("anything", true), {RoleKind::preset, std::nullopt}},
        {synthetic("image-png"), {RoleKind::conversion, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(role(c.recipe), c.role) << c.recipe.id;
}

TEST(LegacyEngines, ToolNamesInstallKeysAndStatus) {
    struct Case {
        std::string tool, name, key;
    };
    // The shown name and the install key are separate: cwebp is shown as WebP and installed as
    // webp, and both woff2 programs share one key. A tool without an entry, like unheard-of, uses
    // its own name for both.
    const Case cases[] = {
        {"", "기본 제공", ""},
        {"ebook-convert", "Calibre", "ebook-convert"},
        {"cwebp", "WebP", "webp"},
        {"ogr2ogr", "GDAL", "gdal"},
        {"dwg2dxf", "LibreDWG", "libredwg"},
        {"woff2_compress", "WOFF2", "woff2"},
        {"woff2_decompress", "WOFF2", "woff2"},
        {"rsvg-convert", "rsvg-convert", "librsvg2-bin"},
        {"qpdf", "qpdf", "qpdf"},
        {"unheard-of", "unheard-of", "unheard-of"},
    };
    RecipeWorkers::Scope scope(fakeWorkers([](const std::string&) { return false; }));
    // The empty tool name means built in, so it is ready even though the fake reports every
    // program as absent.
    EXPECT_EQ(status(""), EngineStatus::ready());
    for (const auto& c : cases) {
        EXPECT_EQ(toolName(c.tool), c.name) << c.tool;
        EXPECT_EQ(installKey(c.tool), c.key) << c.tool;
        // The built-in row has no missing status to check, as it was found ready above.
        if (c.tool.empty()) continue;
        EngineStatus s = status(c.tool);
        EXPECT_FALSE(s.available) << c.tool;
        EXPECT_EQ(s.package, c.key) << c.tool;
        ASSERT_TRUE(s.reason) << c.tool;
        // Finding the text at position 0 is a prefix check. The reason may go on with an install
        // hint, which is checked separately below.
        EXPECT_EQ(s.reason->rfind(c.name + " 설치 필요", 0), 0u) << *s.reason;
    }
    // The keys that an installer knows also carry its hint.
    for (const char* tool : {"cwebp", "ogr2ogr", "woff2_compress", "rsvg-convert", "qpdf", "pandoc", "dwg2dxf"})
        EXPECT_NE(status(tool).reason->find("설치 방법"), std::string::npos) << tool;
    EXPECT_EQ(*status("pandoc").reason, "Pandoc 설치 필요. 설치 방법: 터미널에서 sudo apt install pandoc");

    // This scope is opened while the first is still alive and takes over from here, so the same
    // tool now reads as ready.
    RecipeWorkers::Scope present(fakeWorkers());
    EXPECT_EQ(status("pandoc"), EngineStatus::ready());
    // The built-in tool reports 0, the same value the legacy.native engine gives, while outside
    // programs have small fixed numbers.
    EXPECT_EQ(maxParallel(""), 0);
    EXPECT_EQ(maxParallel("ebook-convert"), 1);
    EXPECT_EQ(maxParallel("ffmpeg"), 2);
}

TEST(LegacyEngines, ToolEnginesCarryTheEdgesOfTheirConversionRecipes) {
    // JPEG cannot be written here, PNG can.
    RecipeWorkers::Scope scope(fakeWorkers([](const std::string&) { return true; },
                                           [](const std::string& ext) { return ext != "jpg" && ext != "jpeg"; }));
    auto engines = toolEngines(formats());
    ASSERT_FALSE(engines.empty());
    // The position matters as well as the presence: the built-in engine has to lead the list.
    EXPECT_EQ(engines.front()->id(), "legacy.native");
    std::set<std::string> ids;
    for (const auto& engine : engines) {
        // insert reports false in second for an id seen before, so this fails on a duplicate
        // engine id.
        EXPECT_TRUE(ids.insert(engine->id()).second) << engine->id();
        for (const auto& edge : engine->edges()) {
            EXPECT_FALSE(edge.from == edge.to) << engine->id() << " " << edge.from.raw;
            EXPECT_TRUE(formats().isKnown(edge.from)) << edge.from.raw;
            // Rebuilds the key under which recipeFor stores the recipe, for example
            // jpg>png>convert. The separator and the order from, to, mode must stay the same as in
            // the engine.
            const std::string key = edge.from.raw + ">" + edge.to.raw + ">" + std::string(EdgeModes::raw(edge.mode));
            // Asserted before the lookup, because at() throws on an absent key and would hide
            // which one it was.
            ASSERT_TRUE(engine->recipeFor().count(key)) << key;
            const Recipe* recipe = Recipe::find(engine->recipeFor().at(key));
            ASSERT_NE(recipe, nullptr) << key;
            // Grouped recipes, routes and presets must not show up as edges; they are reached
            // through batch(), presets() and the like.
            EXPECT_EQ(role(*recipe).kind, RoleKind::conversion) << recipe->id;
            EXPECT_EQ(recipe->tool, engine->tool()) << recipe->id;
        }
    }
    for (const char* id : {"legacy.native", "legacy.ffmpeg", "legacy.soffice", "legacy.pandoc", "legacy.cwebp"})
        EXPECT_TRUE(ids.count(id)) << id;

    auto native = engineOf("legacy.native");
    ASSERT_TRUE(native);
    EXPECT_EQ(native->name(), "기본 제공");
    EXPECT_EQ(native->maxParallel(), 0);
    EXPECT_FALSE(edgeOf(*native, "png", "jpg")) << "image-jpg is dropped when JPEG cannot be written";
    ASSERT_TRUE(edgeOf(*native, "jpg", "png"));
    EXPECT_EQ(native->recipeFor().at("jpg>png>convert"), "image-png");
    EXPECT_EQ(edgeOf(*native, "jpg", "png")->cost, 20);
    ASSERT_TRUE(edgeOf(*native, "png", "svg"));
    // Tracing to svg costs twice the 20 of a plain image conversion.
    EXPECT_EQ(edgeOf(*native, "png", "svg")->cost, 40);
    EXPECT_EQ(edgeOf(*native, "png", "svg")->imageSources, true);

    // Modes, folders and the original-format conditions.
    ASSERT_TRUE(edgeOf(*native, "png", "txt", EdgeMode::ocr));
    // The same pair of formats exists only as an OCR edge, so a plain conversion request must not
    // find it.
    EXPECT_FALSE(edgeOf(*native, "png", "txt", EdgeMode::convert));
    EXPECT_EQ(native->recipeFor().at("pdf>txt>ocr"), "pdf-ocr");
    ASSERT_TRUE(edgeOf(*native, "pdf", "txt"));
    // The condition names the edge's own source format, and it is kept apart from the pdf>txt>ocr
    // recipe above.
    EXPECT_EQ(edgeOf(*native, "pdf", "txt")->originals, (std::set<FormatID>{"pdf"}));
    ASSERT_TRUE(edgeOf(*native, "zip", FormatID::folder));
    EXPECT_TRUE(edgeOf(*native, "zip", FormatID::folder)->directOnly);
    // The edge itself is not demanded here. If it is offered, it must carry no condition on the
    // original format.
    if (auto toPNG = edgeOf(*native, "pdf", "png")) {
        EXPECT_FALSE(toPNG->originals);
    }

    auto ffmpeg = engineOf("legacy.ffmpeg");
    ASSERT_TRUE(ffmpeg);
    EXPECT_EQ(ffmpeg->name(), "FFmpeg");
    EXPECT_EQ(ffmpeg->maxParallel(), 2);
    EXPECT_EQ(ffmpeg->recipeFor().at("mov>mp3>convert"), "audio-mp3");
    ASSERT_TRUE(edgeOf(*ffmpeg, "mp4", "mp3"));
    // Taking the sound out of an mp4 carries a condition on the original, while mp4 to mov in the
    // next check carries none.
    EXPECT_EQ(edgeOf(*ffmpeg, "mp4", "mp3")->originals, (std::set<FormatID>{"mp4"}));
    EXPECT_FALSE(edgeOf(*ffmpeg, "mp4", "mov")->originals);
}

TEST(LegacyEngines, OnlyTheDatExtensionIsUnknownToTheFormatRegistry) {
    // The image rows take the image layer's own list; the rest are fixed texts.
    std::set<std::string> unknown;
    for (const auto& recipe : Recipe::catalog()) {
        if (recipe.group == "이미지") continue;
        // The test normalizes the extension before the lookup but records it as the recipe spells
        // it, so a failure shows the catalogue's own text.
        for (const auto& ext : recipe.inputs)
            if (!formats().isKnown(formats().normalize(ext))) unknown.insert(ext);
        // Recipes with a folder result are skipped, as they have no result extension to look up.
        if (!recipe.folderOutput && !formats().isKnown(formats().normalize(recipe.ext))) unknown.insert(recipe.ext);
    }
    EXPECT_EQ(unknown, (std::set<std::string>{"dat"}));
    auto ffmpeg = engineOf("legacy.ffmpeg");
    ASSERT_TRUE(ffmpeg);
    // An extension the registry does not know must not become the start of an edge.
    for (const auto& edge : ffmpeg->edges()) EXPECT_NE(edge.from.raw, "dat");
}

TEST(LegacyEngines, AnEdgeIsOfferedExactlyWhenItsOwnRecipeHasItsWorker) {
    // JPEG cannot be written, so image-jpg has no worker while its neighbours have.
    RecipeWorkers::Scope scope(fakeWorkers([](const std::string&) { return true; },
                                           [](const std::string& ext) { return ext != "jpg" && ext != "jpeg"; }));
    for (const auto& engine : toolEngines(formats())) {
        SCOPED_TRACE(engine->id());
        // Counts by hand the keys whose recipe exists and has a worker in this scope. The engine
        // must offer exactly that many edges.
        std::size_t working = 0;
        for (const auto& [key, id] : engine->recipeFor())
            if (const Recipe* recipe = Recipe::find(id); recipe && recipe->hasWorker()) ++working;
        EXPECT_EQ(engine->edges().size(), working);
    }
    // Built from keys alone, each edge still finds its own recipe; one the catalogue lacks is never offered.
    ToolEngine keyed("", {edge("tiff", "png"), edge("png", "jpg"), edge("jpg", "png")},
                     {{"tiff>png>convert", "image-png"}, {"png>jpg>convert", "no-such-recipe"},
                      {"jpg>png>convert", "image-png"}});
    const auto offered = keyed.edges();
    // Three edges go in. png to jpg names a recipe that cannot be found and is dropped, and the
    // other two keep their order.
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].from.raw, "tiff");
    EXPECT_EQ(offered[1].from.raw, "jpg");
}

TEST(LegacyEngines, ASameFormatRequestTakesTheSmallestMatchingKey) {
    KestTest::TempFolder folder;
    std::ofstream(folder / "a.png") << "png";
    std::vector<std::string> ran;
    std::mutex lock;
    RecipeWorkers workers = fakeWorkers();
    workers.renderImage = [&](const WorkerCall& call) {
        // Guards the list in case the worker is called from another thread.
        std::lock_guard hold(lock);
        ran.push_back(call.recipe.id);
        std::ofstream(call.output) << "out";
    };
    RecipeWorkers::Scope scope(workers);
    // No edge is given, only keys. Both end in png, and jpg>png>convert sorts before
    // tiff>png>convert although it is listed second, so image-png must run and not image-tiff.
    ToolEngine engine("", {}, {{"tiff>png>convert", "image-tiff"}, {"jpg>png>convert", "image-png"}});
    ConvertRequest request;
    request.input = folder / "a.png";
    // The test does not create the out folder, so the result only arrives if convert provides it.
    request.output = folder / "out/a.png";
    request.edge = edge("png", "png");
    request.work = folder / "work";
    CancelToken token;
    EXPECT_EQ(engine.convert(request, {}, token), std::vector<fs::path>{folder / "out/a.png"});
    EXPECT_EQ(ran, std::vector<std::string>{"image-png"});

    // The formats differ now and no key png>jpg>convert exists, so the same-format fallback does
    // not apply and the request is refused.
    request.edge = edge("png", "jpg");
    try {
        engine.convert(request, {}, token);
        ADD_FAILURE() << "no error";
    } catch (const WorkError& error) {
        EXPECT_STREQ(error.what(), "이 엔진은 PNG → JPG 변환을 할 수 없어요.");
    }
    // Same formats again, but both keys end in convert, so none matches the OCR mode.
    request.edge = edge("png", "png", EdgeMode::ocr);
    EXPECT_THROW(engine.convert(request, {}, token), WorkError);
}

TEST(LegacyEngines, TheEngineOfOneRecipe) {
    // No program is present, yet engines are still made. A missing tool shows in the status, not
    // in whether make returns an engine.
    RecipeWorkers::Scope scope(fakeWorkers([](const std::string&) { return false; }));
    EXPECT_FALSE(RecipeEngine::make("no-such-recipe"));

    auto repack = RecipeEngine::make("pdf-repack");
    ASSERT_TRUE(repack);
    EXPECT_EQ(repack->id(), "legacy.recipe.pdf-repack");
    EXPECT_EQ(repack->maxParallel(), 2);
    ASSERT_EQ(repack->edges().size(), 1u);
    // From and to are both pdf, which the tool engines above never offer. The single-recipe engine
    // does, marked direct only and with a cost of 10.
    EXPECT_EQ(repack->edges().front(), edge("pdf", "pdf", EdgeMode::convert, 10, true));
    auto route = repack->route("pdf");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->cost, 10);
    EXPECT_EQ(route->engineIDs(), std::vector<std::string>{"legacy.recipe.pdf-repack"});
    // A known recipe still has no route from a format it does not take.
    EXPECT_FALSE(repack->route("png"));
    EXPECT_EQ(repack->status(), EngineStatus::missing("qpdf", "qpdf 설치 필요"));

    auto pack = RecipeEngine::make("pack-zip");
    ASSERT_TRUE(pack);
    // Packing is batch work, so the engine exists but offers no edge and no route.
    EXPECT_TRUE(pack->edges().empty());
    EXPECT_FALSE(pack->route("png"));

    auto cutout = RecipeEngine::make("cutout");
    ASSERT_TRUE(cutout);
    // The fake cutoutReady is false. The status has a reason but no package, as there is no
    // program to install.
    EXPECT_EQ(cutout->status(), (EngineStatus{false, std::string("이 컴퓨터에서 쓸 수 없어요"), std::nullopt}));
}

TEST(LegacyEngines, BatchEnginesAndPresets) {
    RecipeWorkers::Scope scope(fakeWorkers());
    std::vector<std::pair<BatchKind, std::string>> batches;
    for (const auto& engine : batch(formats())) {
        // The kind can be read from the base type, but the recipe only from RecipeBatchEngine,
        // hence the cast.
        auto recipeBatch = std::dynamic_pointer_cast<const RecipeBatchEngine>(engine);
        ASSERT_TRUE(recipeBatch);
        batches.emplace_back(engine->kind(), recipeBatch->recipe().id);
        if (recipeBatch->recipe().id == "pack-zip") {
            EXPECT_TRUE(engine->accepts().empty());
        }
        if (recipeBatch->recipe().id == "pdf-merge") {
            EXPECT_EQ(engine->accepts(), std::set<FormatID>{"pdf"});
        }
    }
    // Compared as a vector, so the order counts too: the PDF merges come before the archives.
    EXPECT_EQ(batches, (std::vector<std::pair<BatchKind, std::string>>{{BatchKind::mergePDF, "photos-pdf"},
                                                                       {BatchKind::mergePDF, "pdf-merge"},
                                                                       {BatchKind::archive, "pack-zip"},
                                                                       {BatchKind::archive, "pack-tar"},
                                                                       {BatchKind::archive, "pack-tgz"}}));

    auto list = presets(formats());
    // The number follows the catalogue. A recipe added or removed there as a preset changes it
    // here and in the library test below.
    ASSERT_EQ(list.size(), 31u);
    std::size_t at = 0;
    for (const auto& recipe : Recipe::catalog())
        if (role(recipe).kind == RoleKind::preset) {
            // Stops before the index runs past the list. The loop walks the catalogue, so the
            // presets must come in catalogue order.
            ASSERT_LT(at, list.size());
            EXPECT_EQ(list[at++].id, "legacy." + recipe.id);
        }
    // Points into list, which must stay unchanged as long as split is used.
    const Preset* split = nullptr;
    for (const auto& p : list)
        if (p.id == "legacy.pdf-split") split = &p;
    ASSERT_TRUE(split);
    EXPECT_EQ(split->name, "페이지별 PDF 분할");
    EXPECT_EQ(split->shortName, split->name);
    EXPECT_EQ(split->icon, "clock.arrow.circlepath");
    EXPECT_EQ(split->target, FormatID::folder);
    EXPECT_EQ(split->recipe, "pdf-split");
    EXPECT_EQ(split->inputFormats, std::set<FormatID>{"pdf"});
    EXPECT_EQ(split->options, PresetOptions{});
    EXPECT_EQ(split->output, OutputRule{});
    // Not marked built in at this stage; the same presets carry the mark once they come out of
    // BuiltInPresets::all().
    EXPECT_FALSE(split->builtIn);
    EXPECT_FALSE(split->batch);
    EXPECT_TRUE(split->validate({}).empty());
}

TEST(LegacyEngines, TheLibraryLayerSeesRecipePresetsAndChecks) {
    // Only qpdf is missing, so pdf-repack is held back while pdf-split stays usable for
    // comparison.
    RecipeWorkers::Scope scope(fakeWorkers([](const std::string& tool) { return tool != "qpdf"; }));
    // Called before the library is read, because all() is expected to contain the recipe presets
    // as well.
    connect();
    auto all = BuiltInPresets::all();
    ASSERT_EQ(all.size(), BuiltInPresets::library().size() + 31);
    // The library's own presets come first, so the recipe presets start at the index equal to
    // their number.
    for (std::size_t i = BuiltInPresets::library().size(); i < all.size(); ++i) {
        EXPECT_EQ(all[i].id.rfind("legacy.", 0), 0u) << all[i].id;
        EXPECT_TRUE(all[i].builtIn) << all[i].id;
    }
    ASSERT_TRUE(BuiltInPresets::preset("legacy.pdf-repack"));

    auto check = checkRecipe("pdf-split", "pdf");
    ASSERT_TRUE(check);
    ASSERT_TRUE(check->route);
    EXPECT_EQ(check->route->engineIDs(), std::vector<std::string>{"legacy.recipe.pdf-split"});
    EXPECT_FALSE(check->toolStatus);
    // A known recipe with the wrong input still gives a check, only without a route. An unknown
    // recipe gives no check at all.
    EXPECT_FALSE(checkRecipe("pdf-split", "png")->route);
    EXPECT_FALSE(checkRecipe("no-such-recipe", "pdf"));
    auto repack = checkRecipe("pdf-repack", "pdf");
    ASSERT_TRUE(repack && repack->toolStatus);
    EXPECT_FALSE(repack->usable);
    EXPECT_EQ(repack->toolStatus->package, "qpdf");
}
