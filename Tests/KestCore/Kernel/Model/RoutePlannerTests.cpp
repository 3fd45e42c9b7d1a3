// test-label: engines
#include "KestCore/Kernel/Model/RoutePlanner.hpp"
#include "Support/FakeEngines.hpp"

#include <map>

using namespace KestCore;
using KestTest::fakeEngine;

namespace {

// Tests route planning on small engine tables written as text. Each row gives an engine's id, its
// priority and its edges; plannerOf turns rows into a planner, and answer turns the planned route
// into one comparable string. The cost of a hop is the edge's cost plus the engine's priority, and
// a route adds up its hops. Around that, the tests cover special modes, edge conditions,
// availability, missing packages, target lists and a large format table.
struct EngineLine {
    std::string id;
    int priority;
    std::string edges;
};

// Row order becomes engine index, which can settle ties, so reordering the rows of a case may
// change its answer.
RoutePlanner plannerOf(const std::vector<EngineLine>& lines) {
    std::vector<ConversionEngineRef> engines;
    // std::less<> lets the lookup below search with a string_view without building a string.
    std::map<std::string, int, std::less<>> priorities;
    for (const auto& line : lines) {
        engines.push_back(fakeEngine(line.id, line.edges));
        priorities[line.id] = line.priority;
    }
    // The map is captured by copy because the local one is gone once this function returns. Ids
    // that are not in it get 9.
    return RoutePlanner(engines, FormatRegistry::shared(), [priorities](std::string_view id) {
        auto it = priorities.find(id);
        return it == priorities.end() ? 9 : it->second;
    });
}

// "P,P: heic → png → webp (3)", or "none".
std::string answer(const std::optional<ConversionRoute>& route) {
    if (!route) return "none";
    std::string ids;
    // One id per step, so an engine used for two hops appears twice, as in "P,P".
    for (const auto& id : route->engineIDs()) ids += (ids.empty() ? "" : ",") + id;
    return ids + ": " + route->description();
}

// From heic to webp, P costs (1 + 0) + (2 + 0) = 3, Q costs (1 + 4) + (1 + 4) = 10 and R costs 1 +
// 9 = 10.
const std::vector<EngineLine> worked = {
    {"P", 0, "heic>png 1; png>webp 2"},
    {"Q", 4, "heic>jpg 1; jpg>webp 1"},
    {"R", 9, "heic>webp 1"},
};

} // namespace

TEST(RoutePlanner, RoutesByCostThenHopsThenPriority) {
    auto withS = worked;
    // S has priority 9, so its ocr step costs 2 + 9 = 11 and its txt>md step 1 + 9 = 10. After P's
    // heic>png at 1 the totals are 12 for txt and 22 for md.
    withS.push_back({"S", 9, "png>txt 2 ocr; txt>md 1"});
    struct Case {
        const char* name;
        std::vector<EngineLine> engines;
        FormatID from, to;
        EdgeMode mode;
        std::string expected;
    };
    // In the case for fewer hops, P is raised to 1 + 9 = 10, level with Q and R, and R wins with
    // its single hop. Converting a format to itself first looks for an edge of its own, so X is
    // chosen at 15. Failing that, an engine that both reads and writes the format re-saves it, at
    // 10 for P. Only then is a round trip tried, such as png → jpg → png. Special modes skip the
    // re-save.
    const Case cases[] = {
        {"worked example", worked, "heic", "webp", EdgeMode::convert, "P,P: heic → png → webp (3)"},
        {"equal cost: fewer hops win",
         {{"P", 0, "heic>png 1; png>webp 9"}, worked[1], worked[2]},
         "heic",
         "webp",
         EdgeMode::convert,
         "R: heic → webp (10)"},
        {"equal cost and hops: priority wins",
         {{"A", 5, "a>b 2"}, {"B", 3, "a>b 4"}},
         "a",
         "b",
         EdgeMode::convert,
         "A: a → b (7)"},
        {"equal triple: lower index",
         {{"A", 5, "a>b 2"}, {"B", 5, "a>b 2"}},
         "a",
         "b",
         EdgeMode::convert,
         "A: a → b (7)"},
        {"re-save by a reader that writes", worked, "png", "png", EdgeMode::convert, "P: png → png (10)"},
        {"ocr after a conversion to png", withS, "heic", "txt", EdgeMode::ocr, "P,S: heic → png → txt (12)"},
        {"conversions may follow ocr", withS, "heic", "md", EdgeMode::ocr, "P,S,S: heic → png → txt → md (22)"},
        {"convert search ignores special edges", withS, "heic", "txt", EdgeMode::convert, "none"},
        {"no four hops", {{"C", 0, "a>b 1; b>c 1; c>d 1; d>e 1"}}, "a", "e", EdgeMode::convert, "none"},
        {"three hops",
         {{"C", 0, "a>b 1; b>c 1; c>d 1; d>e 1"}},
         "a",
         "d",
         EdgeMode::convert,
         "C,C,C: a → b → c → d (3)"},
        {"own same-format edge beats a cheaper re-save",
         {{"X", 0, "png>png 15; png>jpg 1; jpg>png 1"}},
         "png",
         "png",
         EdgeMode::convert,
         "X: png → png (15)"},
        {"round trip when nobody re-saves",
         {{"A", 0, "png>jpg 1"}, {"B", 0, "jpg>png 1"}},
         "png",
         "png",
         EdgeMode::convert,
         "A,B: png → jpg → png (2)"},
        {"no round trip, no answer", {{"A", 0, "png>jpg 1"}}, "png", "png", EdgeMode::convert, "none"},
        {"special same format: own edge",
         {{"M", 2, "jpg>jpg 1 metadata; jpg>png 0"}},
         "jpg",
         "jpg",
         EdgeMode::metadata,
         "M: jpg → jpg (3)"},
        {"special same format: no re-save, search may return",
         {{"O", 0, "pdf>png 1; png>pdf 2 ocr"}},
         "pdf",
         "pdf",
         EdgeMode::ocr,
         "O,O: pdf → png → pdf (3)"},
        {"special same format: no re-save", {{"O", 0, "pdf>png 1; png>pdf 1"}}, "pdf", "pdf", EdgeMode::ocr, "none"},
        {"unknown source", worked, "xyz", "webp", EdgeMode::convert, "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(plannerOf(c.engines).plan(c.from, c.to, c.mode)), c.expected) << c.name;
}

TEST(RoutePlanner, EdgeConditionsAndSpecialModePlaces) {
    // A direct-only edge must be the whole route. It works from pdf to docx, but neither docx>odt
    // after it nor x>pdf before it may be joined on.
    const std::vector<EngineLine> direct = {{"D", 0, "pdf>docx 1 direct; docx>odt 1; x>pdf 1"}};
    // image and notimage look at the format the route started from, not at the one the edge
    // leaves. Both edges start at png, yet a route from pdf may use only the gif one and a route
    // from heic only the webp one.
    const std::vector<EngineLine> images = {{"I", 0, "pdf>png 1; png>webp 1 image; png>gif 1 notimage; heic>png 1"}};
    // from= also tests the start of the route: png>webp is open to a file that began as jpg, but
    // not to one that began as png. An empty list matches no source.
    const std::vector<EngineLine> originals = {
        {"O", 0, "jpg>png 1; heic>png 1; png>webp 1 from=jpg; png>tiff 1 from="}};
    // A caption edge stands alone: no conversion may come before or after it.
    const std::vector<EngineLine> caption = {{"C", 0, "mp4>srt 1 caption; mkv>mp4 1; srt>vtt 1"}};
    // Upscaling may follow a conversion but must come last. From heic to png the plain edge alone
    // would reach the target, yet the mode demands the upscale step as well, so the cost is 1 + 3
    // = 4.
    const std::vector<EngineLine> upscale = {{"U", 0, "heic>png 1; png>png 3 upscale; png>jpg 1; heic>tiff 1"}};
    const std::vector<EngineLine> specialDirect = {{"S", 0, "heic>png 1 direct; heic>jpg 1; jpg>png 1; png>txt 1 ocr"}};
    struct Case {
        const char* name;
        // A reference is enough because the tables above outlive the cases.
        const std::vector<EngineLine>& engines;
        FormatID from, to;
        EdgeMode mode;
        std::string expected;
    };
    const Case cases[] = {
        {"direct-only alone", direct, "pdf", "docx", EdgeMode::convert, "D: pdf → docx (1)"},
        {"nothing after direct-only", direct, "pdf", "odt", EdgeMode::convert, "none"},
        {"direct-only only first", direct, "x", "docx", EdgeMode::convert, "none"},
        {"image-only edge from an image", images, "heic", "webp", EdgeMode::convert, "I,I: heic → png → webp (2)"},
        {"image-only edge never from pdf", images, "pdf", "webp", EdgeMode::convert, "none"},
        {"non-image edge from pdf", images, "pdf", "gif", EdgeMode::convert, "I,I: pdf → png → gif (2)"},
        {"non-image edge never from an image", images, "heic", "gif", EdgeMode::convert, "none"},
        {"originals at the second hop", originals, "jpg", "webp", EdgeMode::convert, "O,O: jpg → png → webp (2)"},
        {"originals refuse other sources", originals, "heic", "webp", EdgeMode::convert, "none"},
        {"originals checked at the first hop too", originals, "png", "webp", EdgeMode::convert, "none"},
        {"empty originals never", originals, "jpg", "tiff", EdgeMode::convert, "none"},
        {"caption alone", caption, "mp4", "srt", EdgeMode::caption, "C: mp4 → srt (1)"},
        {"nothing before caption", caption, "mkv", "srt", EdgeMode::caption, "none"},
        {"nothing after caption", caption, "mp4", "vtt", EdgeMode::caption, "none"},
        {"upscale after a conversion to png", upscale, "heic", "png", EdgeMode::upscale, "U,U: heic → png → png (4)"},
        {"nothing after upscale", upscale, "heic", "jpg", EdgeMode::upscale, "none"},
        {"upscale same format: own edge", upscale, "png", "png", EdgeMode::upscale, "U: png → png (3)"},
        {"special search uses no direct-only conversion", specialDirect, "heic", "txt", EdgeMode::ocr, "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(plannerOf(c.engines).plan(c.from, c.to, c.mode)), c.expected) << c.name;
}

TEST(RoutePlanner, EqualEntriesLeaveInHeapOrder) {
    // s>t by B (open) and by C (closed) tie on cost, hops and priority. With
    // A's cheaper entry taken first, the heap's swap brings C's entry forward.
    const EngineLine b{"B", 9, "s>t 2"}, c{"C", 9, "s>t 2 direct"}, a{"A", 9, "s>a 1"};
    // Both edges cost 2 + 9 = 11. In the second planner A's entry costs 1 + 9 = 10, so it leaves
    // the heap first and disturbs the order of the other two.
    EXPECT_EQ(answer(plannerOf({b, c}).plan("s", "t", EdgeMode::convert)), "B: s → t (11)");
    EXPECT_EQ(answer(plannerOf({a, b, c}).plan("s", "t", EdgeMode::convert)), "C: s → t (11)");
}

TEST(RoutePlanner, AvailableSetBlocksEveryUseIncludingResaves) {
    auto planner = plannerOf(worked);
    struct Case {
        std::set<std::string> available;
        FormatID from, to;
        std::string expected;
    };
    // Taking P away leaves Q and R level at 10, where the single hop wins. An empty set allows no
    // engine, unlike leaving the argument out. The png rows show that the set also covers
    // re-saving, which only P can do here.
    const Case cases[] = {
        {{"P", "Q", "R"}, "heic", "webp", "P,P: heic → png → webp (3)"},
        {{"Q", "R"}, "heic", "webp", "R: heic → webp (10)"},
        {{"Q"}, "heic", "webp", "Q,Q: heic → jpg → webp (10)"},
        {{}, "heic", "webp", "none"},
        {{"Q", "R"}, "png", "png", "none"},
        {{"P"}, "png", "png", "P: png → png (10)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(planner.plan(c.from, c.to, EdgeMode::convert, c.available)), c.expected);
    EXPECT_EQ(planner.targets("heic", EdgeMode::convert, {"R"}), std::vector<FormatID>{"webp"});
}

TEST(RoutePlanner, AssumingInstalledNamesMissingPackagesOnce) {
    std::vector<ConversionEngineRef> engines = {
        fakeEngine("gone", "heic>txt 0 ocr", KestTest::unavailable()),
        fakeEngine("ocr", "heic>png 1; png>txt 1 ocr", KestTest::unavailable("tesseract")),
        fakeEngine("md", "txt>md 1", KestTest::unavailable("pandoc")),
        fakeEngine("html", "md>html 1"),
        fakeEngine("unlisted", "heic>md 0 ocr"),
    };
    // With priority 0 throughout, route costs below are just the sums of the edge costs.
    RoutePlanner planner(engines, FormatRegistry::shared(), [](std::string_view) { return 0; });
    std::map<std::string, EngineStatus> statuses;
    for (const auto& engine : engines)
        if (engine->id() != "unlisted") statuses[engine->id()] = engine->status();

    auto txt = planner.planAssumingInstalled("heic", "txt", EdgeMode::ocr, statuses);
    ASSERT_TRUE(txt);
    // "gone" offers heic>txt at cost 0 but is passed over, since no package could make it
    // available. The route uses "ocr" twice, yet tesseract is listed once.
    EXPECT_EQ(txt->route.engineIDs(), (std::vector<std::string>{"ocr", "ocr"}));
    EXPECT_EQ(txt->packages, std::vector<std::string>{"tesseract"});

    // "unlisted" would be cheaper but has no status, "gone" names no package.
    auto md = planner.planAssumingInstalled("heic", "md", EdgeMode::ocr, statuses);
    ASSERT_TRUE(md);
    EXPECT_EQ(md->route.description(), "heic → png → txt → md (3)");
    // Packages come in the order the route needs them.
    EXPECT_EQ(md->packages, (std::vector<std::string>{"tesseract", "pandoc"}));

    // An engine that is ready adds no package, so only pandoc is left to install.
    statuses["ocr"] = EngineStatus::ready();
    EXPECT_EQ(planner.planAssumingInstalled("heic", "md", EdgeMode::ocr, statuses)->packages,
              std::vector<std::string>{"pandoc"});
    // html would take four hops, heic → png → txt → md → html, one more than a route may have.
    EXPECT_FALSE(planner.planAssumingInstalled("heic", "html", EdgeMode::ocr, statuses));
    // Without statuses no engine may be used, so there is no route.
    EXPECT_FALSE(planner.planAssumingInstalled("heic", "txt", EdgeMode::ocr, {}));
}

TEST(RoutePlanner, TargetsByCostThenIdWithoutTheSource) {
    auto planner = plannerOf({{"A", 0, "png>webp 2; png>jpg 1; png>gif 2; webp>png 1; webp>avif 5; png>txt 1 ocr"}});
    // jpg costs 1, gif and webp both cost 2 and are ordered by id, and avif costs 2 + 5 = 7
    // through webp. png is reachable again through webp but is left out as the source, and txt
    // needs the ocr mode.
    EXPECT_EQ(planner.targets("png", EdgeMode::convert), (std::vector<FormatID>{"jpg", "gif", "webp", "avif"}));
    EXPECT_EQ(planner.targets("png", EdgeMode::ocr), std::vector<FormatID>{"txt"});
    EXPECT_TRUE(planner.targets("avif", EdgeMode::convert).empty());
    EXPECT_TRUE(planner.targets("xyz", EdgeMode::convert).empty());
}

// More formats than the planner's first table of numbers holds: every one
// keeps its number, and its edges, after the table grows.
TEST(RoutePlanner, AChainOfManyFormatsIsFoundAfterTheIndexGrows) {
    const int count = 1500;
    std::string chain;
    // The edge leaving f(i) costs 1 + i % 3, so costs repeat as 1, 2, 3. From f1022 that gives 3 +
    // 1 + 2 = 6, and from f1400 it gives 3 + 1 = 4. The last format is f1499.
    for (int i = 0; i + 1 < count; ++i)
        chain += "f" + std::to_string(i) + ">f" + std::to_string(i + 1) + " " + std::to_string(1 + i % 3) + "; ";
    // A second edge out of f7, added after the whole chain, shows that an early format still
    // accepts edges once the table has grown.
    chain += "f7>png 1";
    auto planner = plannerOf({{"A", 0, chain}});
    struct Case {
        FormatID from, to;
        std::string route;
    };
    const std::vector<Case> cases = {
        {"f0", "f1", "A: f0 \u2192 f1 (1)"},
        {"f0", "f3", "A,A,A: f0 \u2192 f1 \u2192 f2 \u2192 f3 (6)"},
        {"f0", "f4", "none"}, // four hops
        {"f510", "f513", "A,A,A: f510 \u2192 f511 \u2192 f512 \u2192 f513 (6)"},
        {"f1022", "f1025", "A,A,A: f1022 \u2192 f1023 \u2192 f1024 \u2192 f1025 (6)"},
        {"f1400", "f1402", "A,A: f1400 \u2192 f1401 \u2192 f1402 (4)"},
        {"f1498", "f1499", "A: f1498 \u2192 f1499 (2)"},
        {"f1499", "f1498", "none"},
        {"f6", "png", "A,A: f6 \u2192 f7 \u2192 png (2)"},
        {"f1500", "f1499", "none"},
        {"f", "f1", "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(planner.plan(c.from, c.to, EdgeMode::convert)), c.route) << c.from.raw << " > " << c.to.raw;
    // The chain ends two steps on, at costs 1 and 1 + 2 = 3.
    EXPECT_EQ(planner.targets("f1497", EdgeMode::convert), (std::vector<FormatID>{"f1498", "f1499"}));
}

TEST(ConversionRoute, DerivedValues) {
    // The route can be dereferenced directly because this table is known to give P's two hops at
    // cost 3. Its formats number one more than its hops.
    auto route = *plannerOf(worked).plan("heic", "webp", EdgeMode::convert);
    EXPECT_EQ(route.hops(), 2);
    EXPECT_EQ(route.from(), FormatID("heic"));
    EXPECT_EQ(route.to(), FormatID("webp"));
    EXPECT_EQ(route.formats(), (std::vector<FormatID>{"heic", "png", "webp"}));
    EXPECT_EQ(route.steps[1].engineID(), "P");
    EXPECT_EQ(route.steps[1].edge, KestTest::edges("png>webp 2")[0]);
    EXPECT_EQ(route.cost, 3);
}
