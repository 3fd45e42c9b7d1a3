// test-label: docs
#include "KestCore/Engines/Docs/Core/DocNativeEngines.hpp"

#include "KestCore/Engines/Docs/Core/DocRender.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Checks which conversions the two document engines offer and how a conversion runs through their
// hub, where a reader yields a document and a writer turns it into the output file. Offered edges
// are compared, in order, with lists written by hand. For conversions, a stub hub hands out a
// fixed document but renders it for real, which exposes the effect of options, progress reports,
// cancels and failures. Each conversion case works in a fresh temporary folder.
struct EdgeRow {
    std::string from, to;
    int cost;
    bool operator==(const EdgeRow&) const = default;
};

// Reduces edges to the three values the lists below spell out and keeps their order. Mode and the
// optional fields are lost here, so the first test checks them on the edges themselves.
std::vector<EdgeRow> rows(const std::vector<ConversionEdge>& edges) {
    std::vector<EdgeRow> out;
    for (const ConversionEdge& e : edges) out.push_back({e.from.raw, e.to.raw, e.cost});
    return out;
}

// The full lists, written out by hand in their order.
const std::vector<EdgeRow> markdownEdges{{"md", "html", 8}, {"md", "txt", 8}};
// Order counts, since the vectors are compared element by element: first the routes into docx,
// then md and txt for each source, and last the routes into html. A new route has to be added at
// its exact place.
const std::vector<EdgeRow> nativeEdges{
    {"md", "docx", 14},   {"txt", "docx", 14}, {"html", "docx", 14}, {"docm", "docx", 14}, {"dotx", "docx", 14},
    {"dotm", "docx", 14}, {"rtf", "docx", 14}, {"odt", "docx", 14},  {"docx", "md", 14},   {"docx", "txt", 14},
    {"docm", "md", 14},   {"docm", "txt", 14}, {"dotx", "md", 14},   {"dotx", "txt", 14},  {"dotm", "md", 14},
    {"dotm", "txt", 14},  {"html", "md", 14},  {"html", "txt", 14},  {"rtf", "md", 14},    {"rtf", "txt", 14},
    {"odt", "md", 14},    {"odt", "txt", 14},  {"docx", "html", 14}, {"docm", "html", 14}, {"dotx", "html", 14},
    {"dotm", "html", 14}, {"rtf", "html", 14}, {"odt", "html", 14},  {"txt", "html", 14},
};
// Every route of the hub runs now.
const std::vector<EdgeRow>& nativeEdgesNow = nativeEdges;

} // namespace

// allEdges() is called on the class, without an engine or a hub, so these lists cannot depend on
// what a hub is able to read or write.
TEST(DocNativeEngines, FullEdgeListsAreFixedData) {
    const auto markdown = DocMarkdownEngine::allEdges();
    const auto native = DocNativeDocumentEngine::allEdges();
    EXPECT_EQ(rows(markdown), markdownEdges);
    EXPECT_EQ(rows(native), nativeEdges);
    std::vector<ConversionEdge> both = markdown;
    both.insert(both.end(), native.begin(), native.end());
    for (const ConversionEdge& edge : both) {
        const std::string name = edge.from.raw + ">" + edge.to.raw;
        EXPECT_NE(edge.from, edge.to) << name;
        EXPECT_EQ(edge.mode, EdgeMode::convert) << name;
        EXPECT_FALSE(edge.directOnly) << name;
        EXPECT_FALSE(edge.imageSources.has_value()) << name;
        EXPECT_FALSE(edge.originals.has_value()) << name;
        // An id outside the registry would make a hop no route can reach.
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.from)) << edge.from.raw;
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.to)) << edge.to.raw;
    }
    // Markdown to HTML or text belongs to the cheaper engine alone.
    for (const ConversionEdge& edge : native)
        EXPECT_FALSE(edge.from == FormatID("md") && edge.to != FormatID("docx")) << edge.to.raw;
}

TEST(DocNativeEngines, OfferOnlyWhatTheHubCanRunAndAreAlwaysReady) {
    const DocMarkdownEngine markdown;
    const DocNativeDocumentEngine native;
    struct Case {
        // Held by reference, so the engines must outlive the loop; both are declared before it.
        const ConversionEngine& engine;
        std::string id, name;
    };
    for (const Case& c : {Case{markdown, "doc.markdown", "Markdown"}, Case{native, "doc.native", "문서 변환(내장)"}}) {
        EXPECT_EQ(c.engine.id(), c.id);
        EXPECT_EQ(c.engine.name(), c.name);
        EXPECT_EQ(c.engine.status(), EngineStatus::ready()) << c.id;
        EXPECT_EQ(c.engine.maxParallel(), 0) << c.id;
    }

    // A hub that handles everything turns every edge on.
    DocHub full = DocHub::standard();
    // The sources and targets of the native list also cover the markdown engine: md is read for
    // docx, and html and txt are written for other sources. One hub can therefore switch on both
    // lists.
    for (const ConversionEdge& edge : DocNativeDocumentEngine::allEdges()) {
        full.reads.insert(edge.from);
        full.writes.insert(edge.to);
    }
    full.reads.insert("md");
    // The edges must come out in the order of the fixed list, whatever order the formats were
    // inserted into the hub.
    EXPECT_EQ(rows(DocNativeDocumentEngine(full).edges()), nativeEdges);
    EXPECT_EQ(rows(DocMarkdownEngine(full).edges()), markdownEdges);

    EXPECT_EQ(rows(markdown.edges()), markdownEdges);
    EXPECT_EQ(rows(native.edges()), nativeEdgesNow);
    EXPECT_EQ(native.edges(), native.edges());
}

namespace {

// The length covers the four bytes 0x89, P, N and G. With the alt text "a", this picture appears
// as [a] in the text output expected below.
const DocImage picture{.data = std::string("\x89PNG", 4), .ext = "png", .src = "a.png", .alt = "a"};

// A hub whose reader hands out a fixed document and whose writer is the real
// text renderer; `duringRead` runs inside the read.
DocHub fixedHub(DocDocument document, std::function<void(CancelToken&)> duringRead = {}) {
    DocHub hub;
    hub.reads = {"md", "rtf"};
    hub.writes = {"html", "txt"};
    // Both values are captured by copy because the function lives on in the returned hub after the
    // parameters are gone. The path and format are ignored, so the content of the input file does
    // not matter.
    hub.read = [document, duringRead](const fs::path&, const FormatID&, CancelToken& cancel) {
        // An empty std::function tests false, and calling it would throw. Whatever the hook throws
        // leaves the read before a document is returned, just as a failing reader would.
        if (duringRead) duringRead(cancel);
        return document;
    };
    hub.write = [](const DocDocument& doc, const fs::path& file, const FormatID& format, CancelToken&) {
        // Any format other than html is rendered as text, which fits the two formats listed in
        // writes.
        FileIO::writeAtomically(file, format == FormatID("html") ? DocRender::htmlPage(doc) : DocRender::text(doc),
                                0644);
    };
    return hub;
}

DocumentOptions withoutPictures() {
    DocumentOptions options;
    options.withoutPictures = true;
    return options;
}

ConvertRequest request(const TempFolder& folder, const std::string& from, const std::string& to) {
    ConvertRequest r;
    // The input holds a single "x": it has to exist for the engine's check, but the stub reader
    // never parses it.
    r.input = folder.write("in." + from, "x");
    r.output = folder / "out" / ("result." + to);
    r.edge.from = from;
    r.edge.to = to;
    r.edge.cost = 14;
    r.original = from;
    r.work = folder / "work";
    return r;
}

} // namespace

TEST(DocNativeEngines, WithoutPicturesDropsOnlyTopLevelPictures) {
    const DocDocument twoPictures{.blocks = {picture, picture}};
    const DocDocument mixed{
        .blocks = {DocParagraph{.runs = {{.text = "before"}}}, picture, DocParagraph{.runs = {{.text = "after"}}}}};
    struct Case {
        std::string name;
        DocDocument document;
        // Three states are told apart: no document options, options with the flag off, and options
        // with it on. Only the last drops pictures, and the text around a dropped picture closes
        // up with the usual single blank line.
        std::optional<DocumentOptions> options;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"only pictures, dropped", twoPictures, withoutPictures(), ""},
        {"only pictures, no document options", twoPictures, std::nullopt, "[a]\n\n[a]\n"},
        {"only pictures, options without the flag", twoPictures, DocumentOptions{}, "[a]\n\n[a]\n"},
        {"text around a picture", mixed, withoutPictures(), "before\n\nafter\n"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        ConvertRequest r = request(folder, "rtf", "txt");
        r.options.document = c.options;
        CancelToken cancel;
        // The empty braces pass no progress callback, so convert has to work without one.
        const auto produced = DocNativeDocumentEngine(fixedHub(c.document)).convert(r, {}, cancel);
        EXPECT_EQ(produced, std::vector<fs::path>{r.output}) << c.name;
        const DocDocument expectedDoc{.blocks = {}};
        // An empty expectation stands for whatever the renderer gives for a document without
        // blocks, so that text is not fixed here.
        const std::string expected = c.expected.empty() ? DocRender::text(expectedDoc) : c.expected;
        EXPECT_EQ(KestTest::readText(r.output), expected) << c.name;
    }
}

TEST(DocNativeEngines, ReportProgressInStepsAndNothingAfterAFailure) {
    const DocDocument doc{.blocks = {DocParagraph{.runs = {{.text = "words"}}}}};
    struct Case {
        std::string name;
        bool markdownEngine;
        std::function<void(CancelToken&)> duringRead;
        bool removeInput;
        // The input check comes before the first report, so a missing file gives an empty list.
        // The native engine reports 0.1 before the read, 0.6 after it and 1 at the end, while the
        // markdown engine has no middle step.
        std::vector<double> progress;
        std::string failure; // "" none, "cancel", "doc", "check"
    };
    const std::vector<Case> cases{
        {"native", false, {}, false, {0.1, 0.6, 1}, ""},
        {"markdown", true, {}, false, {0.1, 1}, ""},
        // A cancel the reader does not notice is caught after the 0.6 step.
        {"native cancelled while reading", false, [](CancelToken& c) { c.cancel(); }, false, {0.1, 0.6}, "cancel"},
        {"reader stops for a cancel",
         false,
         [](CancelToken& c) {
             c.cancel();
             c.check();
         },
         false,
         {0.1},
         "cancel"},
        {"markdown cancelled while reading", true, [](CancelToken& c) { c.cancel(); }, false, {0.1}, "cancel"},
        {"reader fails", false, [](CancelToken&) { throw DocError("읽지 못했어요."); }, false, {0.1}, "doc"},
        {"input gone before the check", false, {}, true, {}, "check"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        ConvertRequest r = request(folder, c.markdownEngine ? "md" : "rtf", "html");
        // Removed only now, because request() has just written it.
        if (c.removeInput) fs::remove(r.input);
        const DocHub hub = fixedHub(doc, c.duringRead);
        const DocMarkdownEngine markdown(hub);
        const DocNativeDocumentEngine native(hub);
        // The cast gives both branches the base type, so the reference binds to the chosen engine
        // without a copy. The two engine classes alone have no common type for the conditional.
        const ConversionEngine& engine = c.markdownEngine ? static_cast<const ConversionEngine&>(markdown) : native;
        std::vector<double> heard;
        CancelToken cancel;
        std::string failure;
        try {
            engine.convert(
                r, [&](double v) { heard.push_back(v); }, cancel);
        } catch (const CancelledError&) {
            failure = "cancel";
        } catch (const DocError& error) {
            // The input check may raise a DocError too, so the message separates the reader's own
            // failure from it. Any other text counts as "check".
            failure = error.message() == "읽지 못했어요." ? "doc" : "check";
        } catch (const std::exception&) {
            failure = "check";
        }
        EXPECT_EQ(failure, c.failure) << c.name;
        // The doubles are compared exactly, so the engine has to report these very values; a sum
        // that lands close to 0.6 would fail.
        EXPECT_EQ(heard, c.progress) << c.name;
        // The output exists exactly when nothing failed, so a cancelled or failed run must leave
        // no file behind.
        EXPECT_EQ(fs::exists(r.output), c.failure.empty()) << c.name;
        if (c.failure.empty()) {
            EXPECT_NE(KestTest::readText(r.output).find("<p>words</p>"), std::string::npos);
        }
    }
}
