// test-label: fixed-start
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveEngine.hpp"
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"
#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"
#include "KestCore/Engines/Media/Video/MediaTestSupport.hpp"
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace KestCore;

namespace {

// Order matters: a swapped pair of edges changes the digest as a lost one does.
std::uint64_t digest(const std::vector<ConversionEdge>& edges) {
    // FNV-1a over 64 bits: xor a byte in, then multiply. Unsigned overflow wraps by definition, so
    // the sum is the same on every platform.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto add = [&](std::string_view text) {
        for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ULL;
        // Closes each text with a byte that UTF-8 never contains, so moving a letter across a
        // field border shows: "ab" then "c" hashes differently from "a" then "bc".
        hash = (hash ^ 0xff) * 0x100000001b3ULL;
    };
    for (const ConversionEdge& edge : edges) {
        add(edge.from.raw);
        add(edge.to.raw);
        add(std::to_string(edge.cost));
        add(EdgeModes::raw(edge.mode));
        add(edge.directOnly ? "direct" : "");
        // An optional flag has three states: the outer test asks whether it is set, the inner one
        // reads its value.
        add(edge.imageSources ? (*edge.imageSources ? "images" : "others") : "");
        // The marker goes in before the ids, so a list that is present but empty still differs
        // from no list at all.
        if (edge.originals) {
            add("originals");
            for (const FormatID& id : *edge.originals) add(id.raw);
        }
    }
    return hash;
}

RecipeWorkers everyWorker() {
    RecipeWorkers workers;
    const auto none = [](const WorkerCall&) {};
    workers.drawings = workers.unpack = workers.photosPDF = workers.renderImage = workers.renderPDF =
        workers.structured = workers.writeJSON = none;
    workers.runTool = [](const WorkerCall&) { return std::filesystem::path(); };
    return workers;
}

} // namespace

// The tables that do not depend on the machine, each whole and in order:
// making a table cheaper must not drop, add or reorder one edge.
TEST(EdgeTableDigests, FixedTablesKeepEveryEdgeInOrder) {
    // Must be in force before the first table is asked for, and last through the final loop, where
    // the edges are fetched.
    RecipeWorkers::Scope scope(everyWorker());
    const MediaTest::Places noPrograms;
    const FFmpegEngine ffmpeg(noPrograms.locator());
    struct Case {
        std::string table;
        std::function<const std::vector<ConversionEdge>&()> edges;
        std::size_t count;
        std::uint64_t digest;
    };
    // The explicit reference return matters: a plain lambda would return a copy of the vector, and
    // the reference handed on by std::function would dangle.
    std::vector<Case> cases = {{"doc.archive", []() -> const auto& {return DocArchiveEngine::edgeList();
}
, 294, 0xda2e9b1af3f99eedULL
}
, {"doc.libreoffice", []() -> const auto& {return LibreOfficeEngine::edgeList();
}
, 358, 0x47ad8c5faf6c8d26ULL
}
, {"visual.image", []() -> const auto& {return ImageEngine::edgeList();
}
, 763, 0x9277bcfd514c1c7aULL
}
, {"visual.pdf", []() -> const auto& {return PdfEngine::edgeList();
}
, 14, 0x552da4073a15f8ULL
}
, {"ffmpeg without ffmpeg", [&]() -> const auto& {return ffmpeg.edges();
}
, 2063, 0x27dca7774d2df808ULL
}
,
}
;
// The recipe tools' tables, in the catalogue's order.
const std::vector<std::tuple<std::string, std::size_t, std::uint64_t>> toolTables = {
    {"legacy.native", 88, 0x48885555383241b0ULL},        {"legacy.cwebp", 24, 0xcb025cd2c4243a17ULL},
    {"legacy.soffice", 111, 0x5cd486a0a8dacb27ULL},      {"legacy.ebook-convert", 121, 0x2658564e3e21df56ULL},
    {"legacy.bsdtar", 1, 0xbb08afe6a8b32b45ULL},         {"legacy.rhwp", 5, 0xba0d3c081ae09b1bULL},
    {"legacy.pandoc", 44, 0x7d6bd5fbefdf135ULL},         {"legacy.ffmpeg", 805, 0x7501386a10d3618aULL},
    {"legacy.rsvg-convert", 1, 0x8fe89e6ec0128ff7ULL},   {"legacy.gzip", 2, 0x70ad2bf0301465bfULL},
    {"legacy.woff2_compress", 2, 0xb583bc398e9ca068ULL}, {"legacy.woff2_decompress", 1, 0x1f7b79cf771211c0ULL},
    {"legacy.ogr2ogr", 28, 0xd62b24b00dfe69ebULL},       {"legacy.assimp", 28, 0x1cf09207d63164dbULL},
    {"legacy.dwg2dxf", 1, 0xccd8496f491ad14eULL},
};
const auto tools = LegacyEngines::toolEngines(FormatRegistry::shared());
// Stops the test here on a mismatch, since the loop below indexes toolTables by the position in
// tools.
ASSERT_EQ(tools.size(), toolTables.size());
for (std::size_t i = 0; i < tools.size(); ++i) {
    const auto& [id, count, sum] = toolTables[i];
    EXPECT_EQ(tools[i]->id(), id);
        // Captures the element itself, not the index: the closure runs after this loop has ended.
        cases.push_back({id, [tool = tools[i]]() -> const auto& { return tool->edges();
}
, count, sum
});
}
// A right count with a wrong digest points to an edge changed, swapped or replaced; a wrong count
// to one added or lost. Neither check ends the loop, so one run reports every table that differs.
for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const auto& edges = c.edges();
    EXPECT_EQ(edges.size(), c.count);
    EXPECT_EQ(digest(edges), c.digest);
}
}
