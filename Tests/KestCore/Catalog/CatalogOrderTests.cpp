// test-label: catalog
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Engines/Docs/DocEngines.hpp"
#include "KestCore/Engines/Media/MediaEngines.hpp"
#include "KestCore/Engines/Visual/CAD/CADEngines.hpp"
#include "KestCore/Engines/Visual/VisualEngines.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "Support/TestSupport.hpp"
#include "Support/VisualEngineOrder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

using namespace KestCore;

namespace {

// Holds the catalogue to a fixed engine order and checks what its engines offer and report. The
// first test reduces engines to ids or batch kinds and compares them family by family, then as the
// joined catalogue, then as the standard registry with recipe engines behind. The second looks up
// the formats at both ends of each registry edge. The third builds listed engines over temporary
// program folders to see their status with and without the programs.
const std::vector<std::string>& visualOrder = KestTest::visualEngineOrder;
const std::vector<std::string> mediaOrder{"ffmpeg", "subtitles", "whisper"};
const std::vector<std::string> docOrder{
    "doc.markdown", "doc.native", "doc.libreoffice", "doc.pandoc",  "doc.ghostscript", "doc.ooxml",
    "doc.sheet",    "doc.email",  "doc.p7m",         "doc.archive", "doc.data",        "doc.sequence",
    "doc.font",     "doc.ebook",  "doc.calibre",     "doc.hwpx",    "doc.rhwp",        "doc.translate",
};

std::vector<std::string> ids(const std::vector<ConversionEngineRef>& engines) {
    std::vector<std::string> out;
    for (const auto& engine : engines) out.push_back(engine->id());
    return out;
}

// The ids in the order of `order`, each at most once; an id outside it fails.
void expectInOrder(const std::vector<std::string>& present, const std::vector<std::string>& order) {
    // Index of the first entry still allowed. With mediaOrder, "ffmpeg" moves it to 1 and
    // "whisper" to 3, so a later "subtitles" is no longer found.
    std::size_t place = 0;
    for (const auto& id : present) {
        auto found = std::find(order.begin() + static_cast<std::ptrdiff_t>(place), order.end(), id);
        // A failed ASSERT leaves only this helper, before place is worked out from end(); the
        // calling test goes on.
        ASSERT_NE(found, order.end()) << id << " is out of place or unknown";
        place = static_cast<std::size_t>(found - order.begin()) + 1;
    }
}

// Keeps order and repeats, because two engines may share a kind, as joinMedia does below.
std::vector<std::string> batchKinds(const std::vector<BatchEngineRef>& engines) {
    std::vector<std::string> out;
    for (const auto& engine : engines) out.emplace_back(BatchKinds::raw(engine->kind()));
    return out;
}

} // namespace

TEST(EngineCatalogOrder, EveryFamilyKeepsItsPlacesAndTheFamiliesJoinVisualMediaDocument) {
    const auto visual = ids(VisualEngines::all());
    const auto media = ids(MediaEngines::all());
    const auto docs = ids(DocEngines::all());
    expectInOrder(visual, visualOrder);
    // Media must match in full, while visual and document engines may be absent as long as the
    // rest keep their order.
    EXPECT_EQ(media, mediaOrder);
    expectInOrder(docs, docOrder);

    // Joined from the lists just returned, not the expected ones, so an engine absent from its
    // family is not demanded of the catalogue.
    std::vector<std::string> joined = visual;
    joined.insert(joined.end(), media.begin(), media.end());
    joined.insert(joined.end(), docs.begin(), docs.end());
    EXPECT_EQ(ids(EngineCatalog::conversion()), joined);
    std::vector<std::string> full = visualOrder;
    full.insert(full.end(), mediaOrder.begin(), mediaOrder.end());
    full.insert(full.end(), docOrder.begin(), docOrder.end());
    expectInOrder(joined, full);

    // The drawing, map and mesh engines are all there, in one run.
    const auto first = std::find(visual.begin(), visual.end(), "visual.cad.dxf");
    // Stops here if the DXF engine is absent, since the range below starts at this iterator.
    ASSERT_NE(first, visual.end());
    // The run is nine ids long and must equal visualOrder from index 14 to its end, so that list
    // needs 23 ids to match.
    EXPECT_EQ(std::vector<std::string>(first, first + 9),
              std::vector<std::string>(visualOrder.begin() + 14, visualOrder.end()));

    // The standard registry: the family engines, then only recipe engines; no id twice.
    const auto registry = EngineCatalog::standard();
    const auto all = ids(registry->all());
    // The prefix taken next needs at least this many ids.
    ASSERT_GE(all.size(), joined.size());
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(joined.size())), joined);
    // A search with rfind from position 0 can match only at the start, so a result of 0 means the
    // id begins with the prefix.
    for (std::size_t i = joined.size(); i < all.size(); ++i) EXPECT_EQ(all[i].rfind("legacy.", 0), 0u) << all[i];
    // A set drops repeats, so equal sizes prove that each id is unique.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());

    const auto batches = batchKinds(registry->allBatch());
    // Two separate engines have the kind joinMedia, so the repeat is expected. The offset 6 used
    // below is the length of this list and must change with it.
    const std::vector<std::string> familyBatches{"mergePDF",  "mergeImages", "multipageTIFF",
                                                 "joinMedia", "joinMedia",   "archive"};
    EXPECT_EQ(batchKinds(EngineCatalog::batch()), familyBatches);
    ASSERT_GE(batches.size(), familyBatches.size());
    EXPECT_EQ(std::vector<std::string>(batches.begin(), batches.begin() + 6), familyBatches);
    // Whatever follows the six family kinds must be exactly the recipe batch engines, in their own
    // order.
    const auto legacyBatches = batchKinds(LegacyEngines::batch(FormatRegistry::shared()));
    EXPECT_EQ(std::vector<std::string>(batches.begin() + 6, batches.end()), legacyBatches);
}

TEST(EngineCatalogOrder, EveryEdgeEndpointIsARegistryFormat) {
    const auto& formats = FormatRegistry::shared();
    // Collects each offender with its engine, so one failure shows them all instead of stopping at
    // the first.
    std::set<std::string> unknown;
    for (const auto& engine : EngineCatalog::standard()->all())
        for (const auto& edge : engine->edges())
            for (const FormatID& id : {edge.from, edge.to})
                if (!formats.isKnown(formats.normalize(id.raw))) unknown.insert(engine->id() + ": " + id.raw);
    EXPECT_EQ(unknown, std::set<std::string>{});
}

TEST(ListedEngines, NamesAndStatusesFollowTheirPrograms) {
    KestTest::TempFolder folder;
    ProgramLocator::Places places;
    // These places all lie in the temporary folder, which keeps the real home folder out of the
    // lookup.
    places.engines = folder / "Engines";
    places.executableFolder = folder / "app";
    places.root = folder / "root";
    places.home = folder / "home";
    const ProgramLocator nothing(places);
    fs::create_directories(places.engines);
    for (const char* program : {"dwg2dxf", "dxf2dwg", "ogr2ogr", "assimp"}) {
        // The temporary stream closes at the end of this statement, so the script is complete
        // before its permissions change. A newly written file has no execute bits, hence the next
        // call.
        std::ofstream(places.engines / program) << "#!/bin/sh\nexit 0\n";
        fs::permissions(places.engines / program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                      fs::perms::others_read | fs::perms::others_exec);
    }
    // Differs from the first set only in its engines folder, which this test never creates.
    ProgramLocator::Places none = places;
    none.engines = folder / "NoEngines";
    const ProgramLocator installed(places), missing(none);

    // The facts let a case build its engine over a chosen locator, while shared is the ready-made
    // engine whose listing is checked.
    struct Case {
        ListedEngine::Facts facts;
        std::shared_ptr<const ListedEngine> shared;
        const char* id;
        const char* name;
        const char* package; // nullptr: built in, always ready
    };
    const std::vector<Case> cases{
        {DXFEngine::facts(), DXFEngine::shared(), "visual.cad.dxf", "도면 (DXF)", nullptr},
        {DWGEngine::facts(), DWGEngine::shared(), "visual.cad.dwg", "도면 (DWG)", "libredwg"},
        {DXFToDWGEngine::facts(), DXFToDWGEngine::shared(), "visual.cad.dxf2dwg", "도면 (DXF → DWG)", "libredwg"},
        {GCodeEngine::facts(), GCodeEngine::shared(), "visual.gcode", "G코드 미리보기", nullptr},
        {GeoEngine::facts(), GeoEngine::shared(), "visual.geo", "지도 (기본)", nullptr},
        {OGREngine::facts(), OGREngine::shared(), "visual.geo.ogr", "지도 (GDAL)", "gdal"},
        {MeshEngine::facts(), MeshEngine::shared(), "visual.mesh", "3D 모델", nullptr},
        {ReliefEngine::facts(), ReliefEngine::shared(), "visual.relief", "이미지 → 3D 부조", nullptr},
        {AssimpMeshEngine::facts(), AssimpMeshEngine::shared(), "visual.mesh.assimp", "3D 모델 (Assimp)", "assimp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.shared->id(), c.id);
        EXPECT_EQ(c.shared->name(), c.name);
        EXPECT_TRUE(c.shared->edges().empty());
        EXPECT_EQ(c.shared->maxParallel(), 0);
        // Built-in engines must be available here too, though no script was written for them.
        EXPECT_TRUE(ListedEngine(c.facts, installed).status().available);
        const EngineStatus status = ListedEngine(c.facts, missing).status();
        if (!c.package) {
            EXPECT_EQ(status, EngineStatus::ready());
            // Without a package there is no reason or install text to check, so the case ends
            // here.
            continue;
        }
        EXPECT_FALSE(status.available);
        EXPECT_EQ(status.package, std::optional<std::string>(c.package));
        // The reason is dereferenced next, so an empty one must end the test first.
        ASSERT_TRUE(status.reason);
        // The reason may say more, but it has to contain the install guide's text for that
        // package.
        EXPECT_NE(status.reason->find(*InstallGuide::how(c.package)), std::string::npos) << *status.reason;
        CancelToken cancel;
        // Checked only for engines with a package: converting through the listing is refused with
        // a UserError, even for an empty request and no progress callback.
        EXPECT_THROW(c.shared->convert({}, nullptr, cancel), UserError);
    }
}
