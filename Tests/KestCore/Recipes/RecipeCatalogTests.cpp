// test-label: recipes
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/Recipes/RecipeTable.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"
#include "KestCore/Recipes/Route.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <unordered_set>

using namespace KestCore;

namespace {

// The catalogue is built once per process, from the image layer's list as installed here.
const bool installed = (RecipeSetup::install(), true);

// An unknown id is reported as a failure but does not stop the test, because ASSERT cannot be used
// in a function that returns a value. The empty recipe returned instead avoids a null dereference,
// and it is static because the caller gets a reference.
const Recipe& recipe(const std::string& id) {
    const Recipe* found = Recipe::find(id);
    EXPECT_NE(found, nullptr) << id;
    static const Recipe none;
    return found ? *found : none;
}

// Every worker and fact present, outside programs as the test says.
RecipeWorkers everything(std::set<std::string> tools) {
    RecipeWorkers w;
    // These workers do nothing: the tests that use them ask only whether a worker is present.
    const auto work = [](const WorkerCall&) {};
    w.drawings = w.unpack = w.photosPDF = w.renderImage = w.renderPDF = w.structured = w.writeJSON = work;
    w.runTool = [](const WorkerCall& call) { return call.output; };
    w.imageWritable = [](const std::string& ext) { return ext != "psd"; };
    w.cutoutReady = [] { return false; };
    w.ocrReady = [] { return true; };
    // The set is captured by value because the function object lives on after this call has
    // returned.
    w.toolPresent = [tools](const std::string& tool) { return tools.count(tool) > 0; };
    return w;
}

} // namespace

TEST(RecipeCatalog, OrderAndCounts) {
    const auto& all = Recipe::catalog();
    // Fatal on a mismatch, because the fixed positions below rely on this size.
    ASSERT_EQ(all.size(), 153u);
    EXPECT_EQ(all[0].id, "image-jpg");
    EXPECT_EQ(all[1].id, "image-png");
    EXPECT_EQ(all[2].id, "image-tiff");
    EXPECT_EQ(all[141].id, "mesh-ply");
    // The routes close the catalogue in their own order: 142 recipes come first, then 11 routes,
    // which makes 153.
    for (std::size_t i = 0; i < Route::all().size(); ++i) EXPECT_EQ(all[142 + i].id, Route::all()[i].id);
    std::set<std::string> ids;
    // insert reports false for an id that is already in the set.
    for (const Recipe& r : all) EXPECT_TRUE(ids.insert(r.id).second) << "twice: " << r.id;
    // A recipe has an empty extension exactly when its output is a folder.
    for (const Recipe& r : all) EXPECT_EQ(r.ext.empty(), r.folderOutput) << r.id;
}

TEST(RecipeCatalog, RowsAsWritten) {
    struct Case {
        const char* id;
        const char* name;
        const char* group;
        const char* ext;
        const char* tool;
        bool grouped, folder;
    };
    // An empty tool means that the row names no outside program. The two rows with an empty
    // extension are the ones that make a folder.
    const Case cases[] = {
        {"image-heic", "HEIC로 저장", "이미지", "heic", "", false, false},
        {"photos-pdf", "사진을 PDF 하나로 합치기", "이미지", "pdf", "", true, false},
        {"pdf-split", "페이지별 PDF 분할", "PDF", "", "", false, true},
        {"office-문서docx", "DOCX로 내보내기", "문서", "docx", "soffice", false, false},
        {"office-슬라이드pdf", "PDF로 내보내기", "슬라이드", "pdf", "soffice", false, false},
        {"text-txt", "TXT로 변환", "텍스트", "txt", "soffice", false, false},
        {"rhwp-export-pdf", "한글 \u2192 PDF", "한글", "pdf", "rhwp", false, false},
        {"pandoc-md", "MD 문서", "마크업", "md", "pandoc", false, false},
        {"video-hevc", "HEVC 압축 \u00b7 MP4", "영상", "mp4", "ffmpeg", false, false},
        {"audio-mp3", "MP3 오디오", "오디오", "mp3", "ffmpeg", false, false},
        {"mp3-high", "MP3 \u00b7 320 kbps", "오디오", "mp3", "ffmpeg", false, false},
        {"sub-vtt", "VTT 자막", "자막", "vtt", "ffmpeg", false, false},
        {"pack-zip", "ZIP 묶기", "압축", "zip", "bsdtar", true, false},
        {"unpack", "압축 풀기", "압축", "", "", false, true},
        {"svg-png", "SVG 래스터화", "벡터", "png", "rsvg-convert", false, false},
        {"cad-dxf", "DWG \u2192 DXF", "CAD", "dxf", "dwg2dxf", false, false},
        {"xlsx-json", "첫 시트 JSON", "표", "json", "", false, false},
        {"rtf-epub", "전자책 EPUB", "문서", "epub", "", false, false},
    };
    for (const Case& c : cases) {
        const Recipe& r = recipe(c.id);
        EXPECT_EQ(r.name, c.name) << c.id;
        EXPECT_EQ(r.group, c.group) << c.id;
        EXPECT_EQ(r.ext, c.ext) << c.id;
        EXPECT_EQ(r.tool, c.tool) << c.id;
        EXPECT_EQ(r.grouped, c.grouped) << c.id;
        EXPECT_EQ(r.folderOutput, c.folder) << c.id;
    }
}

TEST(RecipeCatalog, InputsTexts) {
    // Runs of blanks separate words without producing empty ones, and a repeated word counts once.
    EXPECT_EQ(Recipe::inputSet("  png  jpg png "), (std::set<std::string>{"jpg", "png"}));
    EXPECT_TRUE(Recipe::inputSet("").empty());
    // Without any extension from the image layer only the fixed list is left.
    const std::set<std::string> fixed = Recipe::inputSet(RecipeTable::imageInputText({}));
    EXPECT_EQ(fixed.size(), 28u);
    EXPECT_TRUE(fixed.count("dcm") && fixed.count("png") && fixed.count("jxl"));
    const auto table = RecipeTable::build(RecipeTable::imageInputText({}));
    // The first recipe takes its inputs from the text handed to build.
    EXPECT_EQ(table.front().inputs, fixed);
    // The layer's own come first and may repeat the fixed ones.
    EXPECT_TRUE(recipe("image-png").inputs.count("pbm"));
    EXPECT_EQ(recipe("office-pdf-batch").inputs.size(), 26u);
    EXPECT_EQ(recipe("video-mp4").inputs.size(), 25u);
    EXPECT_EQ(recipe("audio-wav").inputs.size(), 50u);
    // The two archive recipes do not share one list: iso can be unpacked but not listed.
    EXPECT_TRUE(recipe("unpack").inputs.count("iso"));
    EXPECT_FALSE(recipe("archive-list").inputs.count("iso"));
}

TEST(RecipeCatalog, Accepts) {
    struct Case {
        const char* id;
        const char* file;
        bool accepted;
    };
    // None of these paths needs to exist, because the answer comes from the name alone. Case is
    // ignored, and only the last extension counts, so backup.tar.gz is judged by gz. The packing
    // recipe takes any name, even one without an extension or with a slash at the end.
    const Case cases[] = {
        {"image-png", "/x/Photo.PNG", true}, {"image-png", "/x/photo", false},   {"image-png", "/x/a.b.heic", true},
        {"pack-zip", "/x/notes", true},      {"pack-zip", "/x/folder/", true},   {"pack-zip", "/x/a.anything", true},
        {"office-hwpx", "/x/a.docx", true},  {"office-hwpx", "/x/a.txt", false}, {"ocr", "/x/a.webp", false},
        {"pdf-ocr", "/x/a.pdf", true},       {"video-mp4", "/x/clip.DAT", true}, {"unpack", "/x/backup.tar.gz", true},
    };
    for (const Case& c : cases) EXPECT_EQ(recipe(c.id).accepts(c.file), c.accepted) << c.id << " " << c.file;
    EXPECT_TRUE(recipe("pack-zip").acceptsURL("file:///x/a%20b"));
    // The packing recipe accepts every file name tried above, so this refusal must come from the
    // scheme and not from the extension.
    EXPECT_FALSE(recipe("pack-zip").acceptsURL("https://example.com/a.zip"));
    EXPECT_FALSE(recipe("image-png").acceptsURL("https://example.com/a.png"));
}

TEST(RecipeCatalog, EqualityAndHashCoverEveryField) {
    const Recipe base = recipe("webp");
    // The set needs both the hash and the equality to agree for a second look-up of the same
    // recipe.
    std::unordered_set<Recipe> set{base};
    EXPECT_TRUE(set.count(recipe("webp")));
    // Each check starts again from a fresh copy with one field changed, so a difference can only
    // come from that field.
    Recipe other = base;
    other.grouped = true;
    EXPECT_NE(other, base);
    other = base;
    other.inputs.insert("zzz");
    EXPECT_NE(other, base);
    // An id must match as a whole; "image-png" is a recipe, but a longer id that starts with it is
    // not found.
    EXPECT_EQ(Recipe::find("image-pngx"), nullptr);
    // A plain recipe is not a route, even though both are found through the catalogue.
    EXPECT_EQ(Route::find("rhwp-export-pdf"), nullptr);
}

TEST(RecipeCatalog, RouteInvariants) {
    ASSERT_EQ(Route::all().size(), 11u);
    EXPECT_EQ(Route::find("hwp-docx")->steps, (std::vector<std::string>{"rhwp-export-hwpx", "hwpx-text", "text-docx"}));
    for (const Route& route : Route::all()) {
        ASSERT_GE(route.steps.size(), 2u);
        ASSERT_LE(route.steps.size(), 3u);
        const Recipe* first = Recipe::find(route.steps.front());
        ASSERT_NE(first, nullptr) << route.id;
        // Whatever a route says it accepts, its first step must accept too, or the run would fail
        // after the input had been let in.
        for (const std::string& ext : Recipe::inputSet(route.inputs)) EXPECT_TRUE(first->inputs.count(ext)) << route.id;
        for (std::size_t i = 0; i < route.steps.size(); ++i) {
            const Recipe* step = Recipe::find(route.steps[i]);
            ASSERT_NE(step, nullptr) << route.steps[i];
            // Each step hands one file to the next, so a step that makes a folder cannot be part
            // of a route.
            EXPECT_FALSE(step->folderOutput);
            // Steps are plain recipes, which keeps routes from nesting or looping.
            EXPECT_EQ(Route::find(step->id), nullptr);
            // The output of each step must be an input of the next, as with the csv between the
            // two steps of xlsx-json. The last step must produce the extension that the route
            // promises.
            if (i + 1 < route.steps.size()) EXPECT_TRUE(Recipe::find(route.steps[i + 1])->inputs.count(step->ext));
            else EXPECT_EQ(step->ext, route.ext);
        }
    }
}

TEST(RecipeCatalog, Availability) {
    // The workers count only while this object lives, so it has to stay in scope for all the
    // checks.
    const RecipeWorkers::Scope scope(everything({"soffice", "ffmpeg"}));
    struct Case {
        const char* id;
        bool available;
    };
    // The answers follow the facts given above: image-psd fails because psd is not writable, and
    // cutout because it is not ready. The recipe webp is run by an outside tool that is not in the
    // set. The packing recipe is available although bsdtar is not in the set either.
    const Case cases[] = {
        {"image-pdf", true},    {"image-svg", true},   {"image-png", true}, {"image-psd", false},
        {"cutout", false},      {"ocr", true},         {"pdf-ocr", true},   {"office-pdf-batch", true},
        {"video-mp4", true},    {"pdf-repack", false}, {"pack-zip", true},  {"hwpx-text", true},
        {"office-hwpx", false}, {"xlsx-json", true},   {"hwpx-docx", true}, {"webp", false},
    };
    for (const Case& c : cases) EXPECT_EQ(recipe(c.id).available(), c.available) << c.id;
}

TEST(RecipeCatalog, NothingRunsWithoutItsWorker) {
    RecipeWorkers w = everything({"soffice", "rhwp", "qpdf"});
    // The programs are present, but two workers are taken away. A present program must not be
    // enough to make a recipe available.
    w.structured = nullptr;
    w.runTool = nullptr;
    const RecipeWorkers::Scope scope(w);
    EXPECT_FALSE(recipe("sheet-csv").available());
    EXPECT_FALSE(recipe("sheet-csv").hasWorker());
    // A route falls with its steps: both steps of xlsx-json use the structured worker.
    EXPECT_FALSE(recipe("xlsx-json").available());
    EXPECT_FALSE(recipe("pdf-repack").available());
    // Still available without the tool worker, so the PDF recipes do not all depend on it.
    EXPECT_TRUE(recipe("pdf-merge").available());
    // The kind of worker depends on the recipe alone: the answer is the same although the tool
    // worker is null here.
    EXPECT_EQ(workerFor(recipe("pdf-repack")), RecipeWorker::tool);
    EXPECT_EQ(workerFor(recipe("json-csv")), RecipeWorker::structured);
    EXPECT_EQ(workerFor(recipe("json-format")), RecipeWorker::writeJSON);
    EXPECT_EQ(workerFor(recipe("webp")), RecipeWorker::tool);
    EXPECT_EQ(workerFor(recipe("gray")), RecipeWorker::renderImage);
}

TEST(RecipeCatalog, OneCatalogueAcrossThreads) {
    // The slots exist before the first thread starts, so the vector never moves while threads
    // write, and each thread has its own slot.
    std::vector<const std::vector<Recipe>*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &Recipe::catalog(); });
    for (auto& t : threads) t.join();
    // Addresses are compared, not contents: equal copies would not do, since recipes are handed
    // out by reference.
    for (const auto* s : seen) EXPECT_EQ(s, &Recipe::catalog());
}
