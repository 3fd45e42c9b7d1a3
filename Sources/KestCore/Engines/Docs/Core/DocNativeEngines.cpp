/*
 * Runs document conversions in two steps: the hub reads a file into a DocDocument, then writes
 * that document in the target format. The static edge tables list what an engine could offer, and
 * runnable cuts them to pairs whose two ends the hub handles, so widening the hub's sets can open
 * more edges. Both convert methods check the request first, report progress before reading and
 * after writing, and consult the cancel token between the two steps, ahead of any output.
 */
#include "KestCore/Engines/Docs/Core/DocNativeEngines.hpp"

#include "KestCore/Engines/Docs/Core/DocIO.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"

#include <algorithm>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

} // namespace

DocHub DocHub::standard() {
    DocHub hub;
    // docm, dotx and dotm can be read but not written, so they serve as sources alone.
    hub.reads = {"rtf", "odt", "txt", "md", "html", "docx", "docm", "dotx", "dotm"};
    hub.writes = {"html", "md", "txt", "docx"};
    hub.read = [](const fs::path& file, const FormatID& format, CancelToken& cancel) {
        return DocIO::read(file, format, &cancel);
    };
    hub.write = [](const DocDocument& document, const fs::path& file, const FormatID& format, CancelToken& cancel) {
        DocIO::write(document, file, format, &cancel);
    };
    return hub;
}

std::vector<ConversionEdge> DocHubEngine::runnable(const std::vector<ConversionEdge>& all) const {
    std::vector<ConversionEdge> out;
    for (const ConversionEdge& edge : all)
        if (hub_.reads.contains(edge.from) && hub_.writes.contains(edge.to)) out.push_back(edge);
    return out;
}

std::vector<ConversionEdge> DocMarkdownEngine::allEdges() {
    return ConversionEdge::matrix({"md"}, DocEdges::f("html txt"), 8);
}

std::vector<fs::path> DocMarkdownEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                 CancelToken& cancel) const {
    DocRun::check(request, false);
    report(progress, 0.1);
    // The source format is fixed rather than taken from the edge, which holds because allEdges has
    // md as its one source.
    DocDocument document = hub_.read(request.input, "md", cancel);
    cancel.check();
    hub_.write(document, request.output, request.edge.to, cancel);
    report(progress, 1);
    return {request.output};
}

std::vector<ConversionEdge> DocNativeDocumentEngine::allEdges() {
    auto edges = ConversionEdge::matrix(DocEdges::f("md txt html docx docm dotx dotm rtf odt"), {"docx"}, 14);
    auto more = ConversionEdge::matrix(DocEdges::f("docx docm dotx dotm html rtf odt"), DocEdges::f("md txt"), 14);
    edges.insert(edges.end(), more.begin(), more.end());
    // md is missing among these sources because Markdown to HTML is an edge of DocMarkdownEngine.
    more = ConversionEdge::matrix(DocEdges::f("docx docm dotx dotm rtf odt txt"), {"html"}, 14);
    edges.insert(edges.end(), more.begin(), more.end());
    return DocEdges::unique(edges);
}

std::vector<fs::path> DocNativeDocumentEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                       CancelToken& cancel) const {
    DocRun::check(request, false);
    report(progress, 0.1);
    DocDocument document = hub_.read(request.input, request.edge.from, cancel);
    // Without document options the pictures stay. They are removed from the model before the
    // write, so the choice works alike for any target format.
    if (request.options.document && request.options.document->withoutPictures)
        std::erase_if(document.blocks, [](const DocBlock& block) { return std::holds_alternative<DocImage>(block); });
    report(progress, 0.6);
    cancel.check();
    hub_.write(document, request.output, request.edge.to, cancel);
    report(progress, 1);
    return {request.output};
}

} // namespace KestCore
