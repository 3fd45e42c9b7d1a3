/*
 * Declares which book and comic conversions two engines offer and carries them out. One engine
 * picks a reader and writer among the document modules by the edge's formats; the other hands a
 * staged copy to calibre as a separate process. Each edge table is built on first use and then
 * shared. Both convert methods check the request, write the result inside the request's work
 * folder and place it at the output as the last step, so an exception on the way means nothing is
 * placed.
 */
#include "KestCore/Engines/Docs/Books/DocEbookEngine.hpp"

#include "KestCore/Engines/Docs/Books/DocComics.hpp"
#include "KestCore/Engines/Docs/Books/DocEpub.hpp"
#include "KestCore/Engines/Docs/Books/DocFB2.hpp"
#include "KestCore/Engines/Docs/Books/DocZipBook.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocIO.hpp"
#include "KestCore/Engines/Docs/Core/DocMarkupClean.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Fronts/CalibreEnvironment.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>

namespace KestCore {

namespace {

// Every pair of the two lists but a format with itself and `skip`.
std::vector<ConversionEdge> pairs(std::string_view from, std::string_view to, int cost,
                                  std::pair<std::string_view, std::string_view> skip = {}) {
    // The skip drops an edge only when both ends match: {"kepub", "epub"} removes that one pair,
    // while epub stays a target for the other sources.
    std::vector<ConversionEdge> out;
    for (const ConversionEdge& edge : ConversionEdge::matrix(DocEdges::f(from), DocEdges::f(to), cost))
        if (edge.from.raw != skip.first || edge.to.raw != skip.second) out.push_back(edge);
    return out;
}

void append(std::vector<ConversionEdge>& to, const std::vector<ConversionEdge>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

} // namespace

const std::vector<ConversionEdge>& DocEbookEngine::edgeList() {
    static const std::vector<ConversionEdge> list = [] {
        std::vector<ConversionEdge> out;
        // kepub to epub is left out here because it is listed below at cost 5; keeping it would
        // give the same pair a second entry at 12.
        append(out, pairs("epub kepub fb2 htmlz txtz", "txt html md epub fb2 htmlz txtz docx", 12, {"kepub", "epub"}));
        append(out, pairs("epub", "kepub", 5));
        append(out, pairs("kepub", "epub", 5));
        append(out, pairs("html md txt docx", "epub fb2 htmlz txtz", 14));
        append(out, pairs("cbz cbr cb7 cbt", "pdf epub cbz", 10));
        // A comic's letters are pixels: its text is recognised, page by page.
        append(out, ConversionEdge::matrix(DocEdges::f("cbz cbr cb7 cbt"), DocEdges::f("txt"), 30, EdgeMode::ocr));
        append(out, pairs("pdf", "cbz", 15));
        return DocEdges::unique(out);
    }();
    return list;
}

// Book formats are compared exactly as given and go to their own readers. Any other name is
// lowercased and stripped of outer dots first, so ".DOCX" reaches DocIO as "docx".
DocDocument DocEbookEngine::read(const std::filesystem::path& file, const std::string& format, CancelToken& cancel) {
    if (format == "epub" || format == "kepub") return DocEpub::read(file, &cancel);
    if (format == "fb2") return DocFB2::read(file);
    if (format == "htmlz") return DocZipBook::read(file, false);
    if (format == "txtz") return DocZipBook::read(file, true);
    std::string key = Unicode::lowercase(format);
    while (!key.empty() && key.front() == '.') key.erase(key.begin());
    while (!key.empty() && key.back() == '.') key.pop_back();
    return DocIO::read(file, FormatID(key), &cancel);
}

std::vector<std::filesystem::path> DocEbookEngine::convert(const ConvertRequest& request,
                                                           const ProgressAction& progress, CancelToken& cancel) const {
    DocRun::check(request, false);
    // The caller's progress may be an empty function, and calling one throws, so it is tested
    // inside the relay and the branches can report freely.
    DocProgress relay([&](double value) {
        if (progress) progress(value);
    });
    const std::string from = request.edge.from.raw, to = request.edge.to.raw;
    const std::filesystem::path temp = request.work / ("book." + to);

    // The direct pairs come before the general branch. There an epub would be read into a
    // DocDocument and written anew, and a PDF headed for CBZ would be read as a document instead
    // of drawn page by page.
    if (from == "epub" && to == "kepub") {
        DocEpub::kobo(request.input, temp, true, &cancel);
    } else if (from == "kepub" && to == "epub") {
        DocEpub::kobo(request.input, temp, false, &cancel);
    } else if (from == "pdf" && to == "cbz") {
        const std::optional<PDFOptions>& pdf = request.options.pdf;
        // 150 applies both when there are no PDF options and when they leave the resolution unset.
        const int dpi = pdf && pdf->renderDPI ? *pdf->renderDPI : 150;
        DocComics::pdfToCBZ(request.input, temp, dpi, cancel, [&](double value) { relay.report(value); });
    } else if (FormatRegistry::isComicBook(request.edge.from)) {
        const std::vector<DocComics::Page> pages = DocComics::pages(request.input, request.work, &cancel);
        relay.report(0.2);
        if (to == "pdf") DocComics::pdf(pages, temp, cancel, [&](double value) { relay.report(value); });
        else if (to == "txt")
            DocComics::text(pages, temp, request.options, cancel, [&](double value) { relay.report(value); });
        else if (to == "epub") DocComics::epub(pages, request.input.stem().string(), temp);
        else DocComics::cbz(pages, temp);
    } else {
        DocDocument document = read(request.input, from, cancel);
        relay.report(0.5);
        // The FB2, HTMLZ and TXTZ readers take no cancel token, so a cancellation during their
        // read is noticed here, before any writing starts.
        cancel.check();
        // A title found by the reader wins; otherwise "novel.txt" gives "novel".
        if (!document.title) document.title = request.input.stem().string();
        if (to == "epub") DocEpub::write(document, temp);
        else if (to == "kepub") {
            // The kobo step works from an EPUB file, not from a document, so a plain EPUB is
            // written to the work folder first.
            const std::filesystem::path plain = request.work / "plain.epub";
            DocEpub::write(document, plain);
            DocEpub::kobo(plain, temp, true, &cancel);
        } else if (to == "fb2") {
            // This writer returns the content instead of taking a path, so the file is written
            // here.
            FileIO::writeAtomically(temp, DocFB2::write(document), 0644, 0700, FileIO::Durability::whenPlaced);
        } else if (to == "htmlz") DocZipBook::writeHTMLZ(document, temp);
        else if (to == "txtz") DocZipBook::writeTXTZ(document, temp);
        else DocIO::write(document, temp, FormatID(to), &cancel);
    }
    // Reached only when the chosen branch returned without throwing; until then the result exists
    // only under its work name.
    DocRun::place(temp, request.output);
    relay.report(1.0);
    return {request.output};
}

namespace {

// Both the reads() answer and the sources of the edge table come from this list, so a format added
// here is at once accepted and given edges to the calibre targets.
const std::vector<FormatID>& calibreSources() {
    static const std::vector<FormatID> list = DocEdges::f(
        "epub kepub mobi azw azw3 azw4 prc fb2 lit lrf pdb pml rb snb tcr chm djvu docx odt rtf htmlz "
        "txtz cbz cbr cbc cb7 html txt md");
    return list;
}

} // namespace

bool CalibreEngine::reads(const FormatID& format) {
    const auto& sources = calibreSources();
    return std::find(sources.begin(), sources.end(), format) != sources.end();
}

const std::vector<ConversionEdge>& CalibreEngine::edgeList() {
    static const std::vector<ConversionEdge> list = [] {
        std::vector<ConversionEdge> out = ConversionEdge::matrix(
            calibreSources(),
            // calibre reads PML but writes it only zipped (PMLZ), which is not ours.
            DocEdges::f("epub mobi azw3 fb2 lit lrf pdb rb snb tcr txt txtz htmlz docx pdf rtf"), 20);
        // Plain documents keep their own engines (the office suite costs 25);
        // calibre is their last resort, for the e-book targets only it writes.
        const std::vector<FormatID> plain = DocEdges::f("docx odt rtf html txt md");
        // Only the source decides, and the edge is changed in place: txt to epub rises to 30,
        // while epub to txt stays at 20.
        for (ConversionEdge& edge : out)
            if (std::find(plain.begin(), plain.end(), edge.from) != plain.end()) edge.cost = 30;
        return out;
    }();
    return list;
}

EngineStatus CalibreEngine::status() const { return DocTool::status(DocTool::calibre); }

std::vector<std::filesystem::path> CalibreEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                          CancelToken& cancel) const {
    DocRun::check(request, false);
    // Looked up on each conversion, before anything is staged, so a missing program fails without
    // leaving files behind.
    const std::optional<std::filesystem::path> tool = DocTool::find(DocTool::calibre.name);
    if (!tool) throw DocError("이 변환에는 Calibre 엔진이 필요해요.");
    // The staged names come from the edge alone, never from the input's own
    // name, so calibre cannot be steered into a reader such as its recipes.
    std::string ext = request.edge.from.raw;
    // calibre tells formats by file extension, so a kepub is presented as the EPUB it is built on.
    // Markdown becomes "source.txt", which also sends it through the markdown staging below, as
    // plain text is.
    if (ext == "kepub") ext = "epub";
    else if (ext == "md") ext = "txt";
    // A folder of its own: calibre follows a page's links and pictures.
    const std::filesystem::path staging = request.work / ("calibre-in-" + makeUUID().substr(0, 6));
    DocFiles::ensureFolder(staging);
    const std::filesystem::path source = staging / ("source." + ext);
    // The extension of this name is what tells calibre which format to write, so it has to come
    // from the edge's target.
    const std::filesystem::path result = request.work / ("result." + request.edge.to.raw);
    if (ext == "txt") DocMarkupClean::stage(request.input, source, DocMarkupClean::Kind::markdown);
    else DocMarkupClean::stageAny(request.input, source);
    if (progress) progress(0.05);
    DocProcess::Options options;
    options.cwd = request.work;
    // Copied last into the options, so these values replace entries of the same name already
    // there.
    for (auto& [key, value] : calibreEnvironment(request.work)) options.environment[key] = value;
    options.timeout = DocProcess::longTimeout;
    options.label = "Calibre";
    // The order of the arguments matters: input first, then output. The run gets no progress
    // callback, so the caller sees 0.05 and then nothing until 1.0.
    DocProcess::run(*tool, {source.string(), result.string()}, options, cancel);
    // The run's return alone is not taken as success: a missing result, or a folder under that
    // name, throws here before the output is touched.
    if (!std::filesystem::is_regular_file(result)) throw DocError("Calibre가 결과 파일을 만들지 못했어요.");
    DocRun::place(result, request.output);
    if (progress) progress(1.0);
    return {request.output};
}

} // namespace KestCore
