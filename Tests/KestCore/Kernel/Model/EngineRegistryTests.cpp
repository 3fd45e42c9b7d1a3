// test-label: engines
#include "KestCore/Kernel/Model/EngineRegistry.hpp"
#include "Support/FakeEngines.hpp"

#include <thread>

using namespace KestCore;
using KestTest::fakeBatch;
using KestTest::fakeEngine;
using KestTest::unavailable;

// Checks how a shared registry stores conversion and batch engines and answers from them.
// Registration fills two ordered lists, and the priority order is set separately. Snapshots, batch
// choices and planners are then computed from that state, so registration order decides several of
// the results below. Fake engines with fixed statuses and edges stand in for real programs. The
// last test runs readers and writers together on one registry.
TEST(EngineRegistry, ReplaceByIdKeepsTheIndexAndBatchEnginesAppend) {
    EngineRegistry registry({});
    auto first = fakeEngine("doc.pandoc", "md>docx 1");
    auto second = fakeEngine("doc.pandoc", "md>html 1");
    registry.register_(first);
    // The list is registered in order: doc.other is appended at index 1, then second takes over
    // index 0 because its id is already there.
    registry.register_(std::vector<ConversionEngineRef>{fakeEngine("doc.other", "md>pdf 1"), second});
    auto all = registry.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], second);
    EXPECT_EQ(all[1]->id(), "doc.other");
    EXPECT_EQ(registry.engine("doc.pandoc"), second);
    EXPECT_EQ(registry.engine("DOC.PANDOC"), nullptr);

    // Batch engines are not matched by id, so the same object registered twice is listed twice.
    auto batch = fakeBatch(BatchKind::archive);
    registry.register_(batch);
    registry.register_(batch);
    EXPECT_EQ(registry.allBatch(), (std::vector<BatchEngineRef>{batch, batch}));
}

// Priority is the position in the order, and lower is better. Positions from nine on and ids that
// are not listed both give 9, so doc.sheet, ffmpeg and an unknown id come out equal.
TEST(EngineRegistry, PriorityFollowsTheOrderCappedAtNine) {
    EngineRegistry registry(EngineRegistry::defaultPriorityOrder());
    ASSERT_EQ(EngineRegistry::defaultPriorityOrder().size(), 13u);
    const std::pair<const char*, int> cases[] = {
        {"visual.image", 0}, {"visual.pdf", 1}, {"visual.webp", 2}, {"visual.metadata.imageio", 3},
        {"subtitles", 4},    {"doc.rhwp", 5},   {"doc.hwpx", 6},    {"doc.markdown", 7},
        {"doc.native", 8},   {"doc.sheet", 9},  {"doc.ooxml", 9},   {"doc.data", 9},
        {"ffmpeg", 9},       {"unknown", 9},
    };
    for (auto [id, expected] : cases) EXPECT_EQ(registry.priority(id), expected) << id;
    registry.setPriorityOrder({});
    EXPECT_EQ(registry.priority("visual.image"), 9);
    EXPECT_TRUE(registry.priorityOrder().empty());
}

TEST(EngineRegistry, SnapshotTakesFirstAvailableElseLastStatusPerKind) {
    struct Case {
        EngineStatus first, second;
        EngineStatus expected;
        bool available;
    };
    const EngineStatus ready = EngineStatus::ready();
    // Per kind, a ready engine wins wherever it stands. When none is ready, the last status
    // remains, so "a" followed by "b" reports "b".
    const Case cases[] = {
        {unavailable("a"), ready, ready, true},
        {unavailable("a"), unavailable("b"), unavailable("b"), false},
        {ready, unavailable("b"), ready, true},
    };
    for (const auto& c : cases) {
        EngineRegistry registry({});
        registry.register_(fakeBatch(BatchKind::joinMedia, {}, c.first));
        registry.register_(fakeBatch(BatchKind::joinMedia, {}, c.second));
        auto snapshot = registry.snapshot();
        EXPECT_EQ(snapshot.batch.at(BatchKind::joinMedia), c.expected);
        EXPECT_EQ(snapshot.isAvailable(BatchKind::joinMedia), c.available);
        // A kind without engines has no entry in the map, and asking for it answers false.
        EXPECT_FALSE(snapshot.isAvailable(BatchKind::archive));
        EXPECT_EQ(snapshot.batch.size(), 1u);
    }

    EngineRegistry registry({});
    // Kept as the concrete type so that displayName can be set before the engine is handed over as
    // a ConversionEngineRef.
    auto named = std::make_shared<KestTest::FakeEngine>("visual.ocr", KestTest::edges("png>txt 1 ocr"));
    named->displayName = "문자 인식";
    registry.register_(ConversionEngineRef(named));
    registry.register_(fakeEngine("ffmpeg", "mp4>mp3 1", unavailable("ffmpeg")));
    auto snapshot = registry.snapshot();
    EXPECT_EQ(snapshot.names.at("visual.ocr"), "문자 인식");
    EXPECT_EQ(snapshot.conversion.at("ffmpeg"), unavailable("ffmpeg"));
    EXPECT_EQ(snapshot.availableIDs(), (std::set<std::string>{"visual.ocr"}));
    EXPECT_TRUE(snapshot.isAvailable("visual.ocr"));
    EXPECT_FALSE(snapshot.isAvailable("ffmpeg"));
    EXPECT_FALSE(snapshot.isAvailable("nothing"));
    EXPECT_EQ(snapshot, registry.snapshot());

    auto empty = EngineRegistry({}).snapshot();
    EXPECT_EQ(empty, EngineSnapshot{});
    EXPECT_TRUE(empty.availableIDs().empty());
}

TEST(EngineRegistry, BatchEngineChoiceAndAcceptedFormats) {
    EngineRegistry registry({});
    auto off = fakeBatch(BatchKind::mergeImages, {}, unavailable());
    auto pngOnly = fakeBatch(BatchKind::mergeImages, {"png"});
    auto images = fakeBatch(BatchKind::mergeImages, {"png", "jpg"});
    auto any = fakeBatch(BatchKind::mergeImages);
    auto pdf = fakeBatch(BatchKind::mergePDF, {"pdf"});
    for (const auto& engine : {off, pngOnly, images, any, pdf}) registry.register_(BatchEngineRef(engine));

    struct Case {
        BatchKind kind;
        std::vector<FormatID> formats;
        BatchEngineRef expected;
    };
    // The first available engine that accepts every requested format wins. An empty request
    // therefore gives pngOnly, since off is unavailable. With png and gif, pngOnly and images both
    // lack gif, so the choice falls to the engine without a format list.
    const Case cases[] = {
        {BatchKind::mergeImages, {}, pngOnly},
        {BatchKind::mergeImages, {"png"}, pngOnly},
        {BatchKind::mergeImages, {"png", "jpg"}, images},
        {BatchKind::mergeImages, {"png", "gif"}, any},
        {BatchKind::mergePDF, {"pdf"}, pdf},
        {BatchKind::mergePDF, {"pdf", "png"}, nullptr},
        {BatchKind::archive, {}, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(registry.batchEngine(c.kind, c.formats), c.expected);

    // An empty set means no restriction, because an engine without a list is registered for the
    // kind. No engine at all gives nullopt instead, so callers must keep the two apart.
    EXPECT_EQ(registry.batchAccepts(BatchKind::mergeImages), std::set<FormatID>{});
    EXPECT_EQ(registry.batchAccepts(BatchKind::mergePDF), std::set<FormatID>{"pdf"});
    EXPECT_EQ(registry.batchAccepts(BatchKind::archive), std::nullopt);
    // Accepted formats are a union that ignores availability: this unavailable engine still adds
    // png.
    registry.register_(fakeBatch(BatchKind::mergePDF, {"pdf", "png"}, unavailable()));
    EXPECT_EQ(registry.batchAccepts(BatchKind::mergePDF), (std::set<FormatID>{"pdf", "png"}));
}

TEST(EngineRegistry, PlannerUsesTheOrderReadWhenBuilt) {
    EngineRegistry registry({"b"});
    registry.register_(fakeEngine("a", "heic>png 1"));
    registry.register_(fakeEngine("b", "heic>png 1"));
    // Under this order b costs 1 + 0 and a costs 1 + 9. The later change affects only planners
    // built after it.
    auto planner = registry.planner();
    registry.setPriorityOrder({"a"});
    // Equal edges: the lower priority number wins over the lower engine index.
    EXPECT_EQ(planner.plan("heic", "png", EdgeMode::convert)->engineIDs(), std::vector<std::string>{"b"});
    EXPECT_EQ(registry.planner().plan("heic", "png", EdgeMode::convert)->engineIDs(), std::vector<std::string>{"a"});
}

TEST(EngineRegistry, ConcurrentReadersAndWriters) {
    EngineRegistry registry({});
    const std::vector<std::string> ids{"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9"};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // t is captured by copy because the outer loop goes on changing it while the threads
            // run.
            for (int i = 0; i < 50; ++i) {
                registry.register_(fakeEngine(ids[i % 10], "png>jpg 1"));
                registry.register_(fakeBatch(BatchKind::archive));
                registry.setPriorityOrder({ids[t]});
                (void)registry.snapshot();
                (void)registry.planner();
                (void)registry.batchEngine(BatchKind::archive, {"png"});
            }
        });
    for (auto& thread : threads) thread.join();
    // The ten ids keep replacing each other, so ten engines remain, while batch engines append: 4
    // threads × 50 rounds = 200.
    EXPECT_EQ(registry.all().size(), 10u);
    EXPECT_EQ(registry.allBatch().size(), 200u);
}
