// test-label: speed2
// Engine statuses asked one engine at a time: the answers must be the ones a
// full snapshot gives, and an engine no route comes near is never asked.
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Engines/Docs/Tools/DocTranslateEngine.hpp"
#include "KestCore/Kernel/Library/PresetAvailability.hpp"
#include "KestCore/Kernel/Model/EngineRegistry.hpp"
#include "Kestrand/Kernel/KernelCLIBackend.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/OllamaStub.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>

using namespace KestCore;
using Kestrand::KernelCLIBackend;

namespace {

// A fake engine that counts how often its status is asked.
class CountingEngine : public KestTest::FakeEngine {
public:
    using FakeEngine::FakeEngine;
    EngineStatus status() const override {
        ++asked;
        return FakeEngine::status();
    }
    mutable std::atomic<int> asked{0};
};

std::shared_ptr<CountingEngine> counting(std::string id, std::string_view edges,
                                         EngineStatus status = EngineStatus::ready()) {
    return std::make_shared<CountingEngine>(std::move(id), KestTest::edges(edges), std::move(status));
}

std::string described(const std::optional<ConversionRoute>& route) {
    if (!route) return "none";
    std::string text = route->description();
    for (const auto& id : route->engineIDs()) text += " " + id;
    return text;
}

std::string described(const std::optional<AssumedRoute>& assumed) {
    if (!assumed) return "none";
    std::string text = described(std::optional<ConversionRoute>(assumed->route));
    for (const auto& package : assumed->packages) text += " +" + package;
    return text;
}

} // namespace

// Over the real catalogue, with what this machine has and lacks, planning
// on demand finds the very route (ties included) and the same missing
// packages as planning over a full snapshot.
TEST(EngineProbes, PlanningOnDemandMatchesTheFullSnapshot) {
    KestTest::IsolatedHome home;
    auto registry = EngineCatalog::standard();
    const RoutePlanner planner = registry->planner();
    const EngineSnapshot full = registry->snapshot();
    const EngineSnapshot onDemand = registry->onDemand();
    const std::set<std::string> available = full.availableIDs();
    EXPECT_EQ(onDemand.availableIDs(), available);

    const std::vector<std::string> formats{"svg",  "png", "jpg",  "heic", "webp", "gif", "pdf", "docx", "md",
                                           "txt",  "hwp", "html", "epub", "mp4",  "mp3", "srt", "vtt",  "dwg",
                                           "xlsx", "csv", "zip",  "tiff", "eps",  "stl", "gpx", "m4a"};
    for (EdgeMode mode : {EdgeMode::convert, EdgeMode::ocr, EdgeMode::translate, EdgeMode::upscale}) {
        for (const auto& from : formats) {
            for (const auto& to : formats) {
                SCOPED_TRACE(from + " > " + to + " mode " + std::to_string(static_cast<int>(mode)));
                EXPECT_EQ(described(planner.planByStatus(FormatID(from), FormatID(to), mode, onDemand.lookup())),
                          described(planner.plan(FormatID(from), FormatID(to), mode, available)));
                EXPECT_EQ(
                    described(
                        planner.planAssumingInstalledByStatus(FormatID(from), FormatID(to), mode, onDemand.lookup())),
                    described(planner.planAssumingInstalled(FormatID(from), FormatID(to), mode, full.conversion)));
            }
        }
    }
}

// Only the engines whose edges a route could take are asked, each once; a
// cheaper engine that cannot run gives way to the next, and a route that
// needs a missing engine still names its reason and package.
TEST(EngineProbes, OnlyEnginesARouteComesNearAreAsked) {
    auto direct = counting("direct", "a>b 5");
    auto cheaperMissing = counting("cheap", "a>b 1", EngineStatus{false, std::string("설치 필요: cheap"), "cheap"});
    auto elsewhere = counting("elsewhere", "x>y 1");
    auto translator = counting("translator", "a>a 1 translate");
    auto farther = counting("farther", "b>c 1");
    EngineRegistry registry({});
    registry.register_(std::vector<ConversionEngineRef>{direct, cheaperMissing, elsewhere, translator, farther});
    const RoutePlanner planner = registry.planner();
    const EngineSnapshot snapshot = registry.onDemand();

    struct Case {
        const char* from;
        const char* to;
        EdgeMode mode;
        const char* route;
    };
    const std::vector<Case> cases{
        {"a", "b", EdgeMode::convert, "a \u2192 b (14) direct"},
        {"a", "b", EdgeMode::convert, "a \u2192 b (14) direct"}, // asked again: answers kept
        {"a", "c", EdgeMode::convert, "a \u2192 b \u2192 c (24) direct farther"},
        {"b", "a", EdgeMode::convert, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " > " + c.to);
        EXPECT_EQ(described(planner.planByStatus(FormatID(c.from), FormatID(c.to), c.mode, snapshot.lookup())),
                  c.route);
    }
    EXPECT_EQ(direct->asked, 1);
    EXPECT_EQ(cheaperMissing->asked, 1);
    EXPECT_EQ(farther->asked, 1);
    EXPECT_EQ(elsewhere->asked, 0);
    EXPECT_EQ(translator->asked, 0);

    EXPECT_EQ(described(planner.planByStatus(FormatID("a"), FormatID("a"), EdgeMode::translate, snapshot.lookup())),
              "a \u2192 a (10) translator");
    EXPECT_EQ(translator->asked, 1);

    // Without the runnable engine the missing one is the route, with its words.
    EngineRegistry lacking({});
    lacking.register_(std::vector<ConversionEngineRef>{cheaperMissing, elsewhere});
    const std::vector<Preset> noPresets;
    AvailabilityContext context(lacking, noPresets);
    PresetPlan planned = plan(KernelCLIBackend::formatPreset(FormatID("b")), FormatID("a"), context);
    const auto* refused = std::get_if<PresetAvailability>(&planned);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->reasonText, "설치 필요: cheap");
    EXPECT_EQ(refused->package, std::optional<std::string>("cheap"));
    EXPECT_EQ(elsewhere->asked, 0);
}

// The planner kept by the registry follows a later registration and a new
// priority order.
TEST(EngineProbes, TheKeptPlannerFollowsRegistrationAndOrder) {
    EngineRegistry registry({"first", "second"});
    registry.register_(KestTest::fakeEngine("first", "a>b 10"));
    EXPECT_EQ(described(registry.planner().plan(FormatID("a"), FormatID("b"), EdgeMode::convert)),
              "a \u2192 b (10) first");
    registry.register_(KestTest::fakeEngine("second", "a>b 10"));
    EXPECT_EQ(described(registry.planner().plan(FormatID("a"), FormatID("b"), EdgeMode::convert)),
              "a \u2192 b (10) first");
    registry.setPriorityOrder({"second", "first"});
    EXPECT_EQ(described(registry.planner().plan(FormatID("a"), FormatID("b"), EdgeMode::convert)),
              "a \u2192 b (10) second");
    registry.register_(KestTest::fakeEngine("first", "a>b 1"));
    EXPECT_EQ(described(registry.planner().plan(FormatID("a"), FormatID("b"), EdgeMode::convert)),
              "a \u2192 b (2) first");
}

// The command line's own conversions against a stand-in translation server:
// a picture never reaches it, a translation does.
TEST(EngineProbes, OnlyATranslationAsksTheTranslationServer) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::IsolatedHome home;
    KestTest::OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    DocOllama::Link link = DocOllama::Link::onPort(stub.port());
    link.installed = [] { return true; };
    auto registry = EngineCatalog::standard();
    registry->register_(std::make_shared<DocTranslateEngine>(std::nullopt, link));
    KernelCLIBackend backend(registry, home.path() / "library.json");

    KestTest::TempFolder folder;
    const fs::path icon =
        folder.write("icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" "
                                 "height=\"16\"><rect width=\"16\" height=\"16\" fill=\"red\"/></svg>");
    CLIConvertOptions options;
    options.output = folder / "out";
    auto results = backend.convert({icon}, CLITarget::format("png"), options, {}, nullptr);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].error) << *results[0].error;
    EXPECT_TRUE(fs::exists(folder / "out/icon.png"));
    EXPECT_EQ(stub.log()["paths"].size(), 0u);

    const fs::path notes = folder.write("notes.md", "# Plan\n\nfirst item\n");
    results = backend.convert({notes}, CLITarget::preset("doc-translate"), options, {}, nullptr);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].error) << *results[0].error;
    EXPECT_GE(stub.asked("api/tags"), 1u);
    EXPECT_GE(stub.asked("api/chat"), 1u);
}

// Listing loads neither the text recognition library nor the HTTP client
// that asks the translation server.
TEST(EngineProbes, ListingsLoadNoLibraryTheyDoNotUse) {
    KestTest::TempFolder folder;
    for (const auto& command : std::vector<std::vector<std::string>>{{"--list"}, {"formats"}, {"engines"}}) {
        SCOPED_TRACE(command.front());
        const auto run = KestTest::runProgram(command, folder.path(), {{"LD_DEBUG", "libs"}});
        EXPECT_EQ(run.exit, 0) << run.err;
        const std::string log = run.err + run.out;
        EXPECT_EQ(log.find("libtesseract.so"), std::string::npos);
        EXPECT_EQ(log.find("libcurl"), std::string::npos);
    }
}
