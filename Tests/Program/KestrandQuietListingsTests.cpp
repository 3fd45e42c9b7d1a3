// test-label: speed2
// Listing formats and engines sends no request to the translation server,
// even when it runs and its engine is the only reader of some format.
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Engines/Docs/Tools/DocTranslateEngine.hpp"
#include "KestCore/Kernel/Model/EngineRegistry.hpp"
#include "Kestrand/Kernel/KernelCLIBackend.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/OllamaStub.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>

using namespace KestCore;
using Kestrand::KernelCLIBackend;

namespace {

DocOllama::Link stubLink(int port) {
    DocOllama::Link link = DocOllama::Link::onPort(port);
    link.installed = [] { return true; };
    return link;
}

const CLIEngineInfo* engineInfo(const std::vector<CLIEngineInfo>& list, const std::string& id) {
    auto found = std::find_if(list.begin(), list.end(), [&](const CLIEngineInfo& info) { return info.id == id; });
    return found == list.end() ? nullptr : &*found;
}

const CLIFormatInfo* formatInfo(const std::vector<CLIFormatInfo>& list, const std::string& id) {
    auto found = std::find_if(list.begin(), list.end(), [&](const CLIFormatInfo& info) { return info.id == id; });
    return found == list.end() ? nullptr : &*found;
}

} // namespace

// The whole catalogue, where the subtitle engine is always missing, so
// that only the translation engine could make subtitles readable early on.
TEST(QuietListings, TheCatalogueListsWithoutAskingTheServer) {
    KestTest::IsolatedHome home;
    KestTest::OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    auto registry = EngineCatalog::standard();
    registry->register_(std::make_shared<DocTranslateEngine>(std::nullopt, stubLink(stub.port())));
    KernelCLIBackend backend(registry, home.path() / "library.json");

    const auto formats = backend.formats();
    const auto engines = backend.engines();
    EXPECT_EQ(stub.log()["paths"].size(), 0u);
    const CLIEngineInfo* translate = engineInfo(engines, "doc.translate");
    ASSERT_NE(translate, nullptr);
    EXPECT_TRUE(translate->installed);
    ASSERT_NE(formatInfo(formats, "srt"), nullptr);
    EXPECT_TRUE(formatInfo(formats, "srt")->readable);
}

// A translator is the only engine of "a": the listing counts it from what
// the port shows, and still asks nothing.
TEST(QuietListings, AFormatOnlyTheTranslatorReadsIsListedFromThePort) {
    KestTest::IsolatedHome home;
    KestTest::OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    auto registry = std::make_shared<EngineRegistry>(std::vector<std::string>{});
    registry->register_(KestTest::fakeEngine("plain", "b>c 1"));
    registry->register_(std::make_shared<DocTranslateEngine>(std::nullopt, stubLink(stub.port())));
    const RoutePlanner planner = registry->planner();
    const auto [readable, writable] = planner.ends(registry->listing().lookup());
    EXPECT_EQ(stub.log()["paths"].size(), 0u);
    EXPECT_TRUE(readable.count(FormatID("srt")));
    EXPECT_TRUE(readable.count(FormatID("b")));
    EXPECT_TRUE(writable.count(FormatID("c")));
}

// What the listing tells of the server without sending it anything.
TEST(QuietListings, TheListedTranslationStatusComesFromThePortAndTheProgram) {
    struct Case {
        const char* name;
        bool listening;
        bool installed;
        EngineStatus expected;
    };
    const std::vector<Case> cases{
        {"running", true, false, EngineStatus::ready()},
        {"installed, stopped", false, true, {false, std::string(DocOllama::notRunningMessage), std::string("ollama")}},
        {"absent", false, false, EngineStatus::missing("ollama", DocOllama::installMessage)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Port 9 (discard): a request to it would fail, never answer ready.
        DocOllama::Link link = DocOllama::Link::onPort(9);
        link.installed = [&c] { return c.installed; };
        link.listenerOwners = [&c](int) { return c.listening ? std::vector<unsigned>{4242} : std::vector<unsigned>{}; };
        EXPECT_EQ(DocOllama::listedStatus(link), c.expected);
        EXPECT_EQ(DocTranslateEngine(std::nullopt, link).listedStatus(), c.expected);
    }
}

// A status already asked for within its lifetime is what the listing shows:
// a server without models stays unready.
TEST(QuietListings, AFreshStatusOutranksThePort) {
    KestTest::OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    stub.control({{"tags", "empty"}});
    const DocOllama::Link link = stubLink(stub.port());
    EXPECT_EQ(DocOllama::status(link).reason, std::string(DocOllama::noModelStatusMessage));
    EXPECT_EQ(DocOllama::listedStatus(link).reason, std::string(DocOllama::noModelStatusMessage));
    EXPECT_EQ(stub.asked("api/tags"), 1u);
}
