/*
 * Runs the Ghostscript program to turn a PDF into PostScript, into one EPS file per page, or into
 * a PDF/A file. In each case the program writes into the work folder first, and the result is
 * moved to its destination after the run, so a failed run does not reach that step. PostScript
 * gives a single file, while EPS gives numbered page files that are collected, sorted and placed
 * under names derived from the requested output. PDF/A additionally needs an sRGB profile and a
 * small definition file written before the run.
 */
#include "KestCore/Engines/Docs/Tools/GhostscriptEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FolderListing.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include <algorithm>

namespace KestCore {

namespace {

constexpr Seconds pdfaTimeout{900};

// Shared by the conversions and makePDFA. The child runs inside the work folder, so relative paths
// in its arguments would be resolved there and not against the caller's folder.
DocProcess::Options runOptions(const fs::path& work, Seconds timeout) {
    DocProcess::Options options;
    options.cwd = work;
    options.timeout = timeout;
    options.label = "Ghostscript";
    return options;
}

} // namespace

const std::vector<ConversionEdge>& GhostscriptEngine::edgeList() {
    static const std::vector<ConversionEdge> list = ConversionEdge::matrix({"pdf"}, {"eps", "ps"}, 15);
    return list;
}

EngineStatus GhostscriptEngine::status() const { return DocTool::status(DocTool::ghostscript); }

// For "a/report.eps" page 3 gives "a/report_p3.eps", while pages 0 and 1 both give the path
// unchanged. An output without an extension just gets the suffix.
fs::path GhostscriptEngine::pagePath(const fs::path& output, std::size_t page) {
    if (page <= 1) return output;
    std::string name = output.stem().string() + "_p" + std::to_string(page);
    if (output.has_extension()) name += output.extension().string();
    return output.parent_path() / name;
}

std::vector<fs::path> GhostscriptEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                 CancelToken& cancel) const {
    DocRun::check(request, false);
    const auto program = DocTool::find(DocTool::ghostscript.name);
    if (!program) throw DocError("Ghostscript 엔진이 필요해요.");
    if (progress) progress(0.05);
    // Made absolute because the child process starts in another folder.
    const fs::path input = fs::absolute(request.input);
    const auto options = runOptions(request.work, DocProcess::longTimeout);
    std::vector<std::string> arguments = Ghostscript::head();

    // PostScript holds all pages in one file, so this branch needs no page collection and returns
    // a single path.
    if (request.edge.to.raw == "ps") {
        const fs::path result = request.work / "out.ps";
        for (std::string piece :
             {std::string("-sDEVICE=ps2write"), std::string("-o"), Ghostscript::outputName(result), input.string()})
            arguments.push_back(std::move(piece));
        DocProcess::run(*program, arguments, options, cancel);
        DocRun::place(result, request.output);
        if (progress) progress(1.0);
        return {request.output};
    }

    // An EPS file describes one page, so the %04d in the output name makes Ghostscript write
    // page-0001.eps, page-0002.eps and so on.
    for (std::string piece : {std::string("-sDEVICE=eps2write"), std::string("-o"),
                              Ghostscript::outputName(request.work, "page-%04d.eps"), input.string()})
        arguments.push_back(std::move(piece));
    DocProcess::run(*program, arguments, options, cancel);

    std::vector<fs::path> pages;
    for (const ListedFile& file : listFiles(request.work, false, {})) {
        const std::string name = file.url.filename().string();
        // The work folder may hold other files, so both the prefix and the extension have to
        // match.
        if (name.rfind("page-", 0) == 0 && file.url.extension() == ".eps") pages.push_back(file.url);
    }
    // The listing order is not relied on. Padding to four digits makes name order equal page order
    // through page 9999.
    std::sort(pages.begin(), pages.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    if (pages.empty()) throw DocError("Ghostscript가 페이지를 만들지 못했어요.");
    std::vector<fs::path> placed;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The index starts at 0 and pages at 1, so the first file lands on the requested output
        // itself.
        const fs::path destination = pagePath(request.output, i + 1);
        DocRun::place(pages[i], destination);
        placed.push_back(destination);
    }
    if (progress) progress(1.0);
    return placed;
}

// Checks for the program and the colour profile before anything is run, and creates the work
// folder if needed. The destination is touched last, after the process has finished.
void GhostscriptEngine::makePDFA(const fs::path& input, const fs::path& destination, const fs::path& work,
                                 CancelToken& cancel, int level) {
    const auto program = DocTool::find(DocTool::ghostscript.name);
    if (!program) throw DocError("PDF/A 변환에는 Ghostscript 엔진이 필요해요.");
    DocFiles::ensureFolder(work);
    const auto profile = Ghostscript::findSRGB(*program);
    if (!profile) throw DocError("Ghostscript의 색 프로필(sRGB)을 찾지 못했어요.");
    const fs::path definitionFile = fs::absolute(work / "pdfa-def.ps");
    FileIO::writeAtomically(definitionFile, Ghostscript::definition(Ghostscript::pdfaOutputIntent, *profile), 0600,
                            0700, FileIO::Durability::whenPlaced);
    // The random part keeps results apart when several runs share a work folder.
    const fs::path result = work / ("pdfa-" + makeUUID().substr(0, 6) + ".pdf");
    // A level of 0 becomes 1 and a level of 5 becomes 3, so the argument below names an existing
    // PDF/A part.
    const int clamped = std::clamp(level, 1, 3);
    // SAFER mode restricts file access, so the profile that the definition file refers to needs
    // its own read permission. Ghostscript handles files in the order given, so the definition
    // comes before the input to set up the output intent ahead of the pages.
    const std::vector<std::string> arguments{"-q",
                                             "-dSAFER",
                                             Ghostscript::permitRead(*profile),
                                             "-dBATCH",
                                             "-dNOPAUSE",
                                             "-dNOOUTERSAVE",
                                             "-dPDFA=" + std::to_string(clamped),
                                             "-dPDFACompatibilityPolicy=1",
                                             "-sColorConversionStrategy=RGB",
                                             "-sProcessColorModel=DeviceRGB",
                                             "-sDEVICE=pdfwrite",
                                             "-o",
                                             Ghostscript::outputName(result),
                                             definitionFile.string(),
                                             fs::absolute(input).string()};
    DocProcess::run(*program, arguments, runOptions(work, pdfaTimeout), cancel);
    DocRun::place(result, destination);
}

} // namespace KestCore
