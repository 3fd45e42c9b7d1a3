#include "KestCore/Engines/Docs/Tools/GhostscriptEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FolderListing.hpp"
#include "KestCore/Platform/Records/UUID.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"

#include <algorithm>

namespace KestCore {

namespace Ghostscript {

std::vector<std::string> head() { return {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"}; }

std::string outputName(const fs::path& path) {
    std::string out;
    for (char c : fs::absolute(path).string()) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string outputName(const fs::path& folder, std::string_view pattern) {
    return outputName(folder / "") + std::string(pattern);
}

std::string postscriptString(std::string_view text) {
    std::string doubled;
    for (char c : text) {
        doubled += c;
        if (c == '\\') doubled += '\\';
    }
    std::string out;
    for (char c : doubled) {
        if (c == '(' || c == ')') out += '\\';
        out += c;
    }
    return out;
}

namespace {

std::optional<fs::path> firstFile(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
        fs::path real = fs::canonical(candidate, error);
        if (!error) return real;
    }
    return std::nullopt;
}

} // namespace

std::optional<fs::path> findSRGB(const fs::path& program, const std::vector<fs::path>& fallbacks) {
    std::error_code error;
    fs::path real = fs::canonical(program, error);
    if (error) real = program;
    const fs::path share = real.parent_path().parent_path() / "share" / "ghostscript";
    std::vector<fs::path> candidates{share / "iccprofiles" / "srgb.icc", share / "iccprofiles" / "default_rgb.icc"};
    // Distributions keep the profiles under the version's own folder.
    std::vector<std::string> versions;
    for (fs::directory_iterator it(share, error), end; !error && it != end; it.increment(error))
        if (fs::is_directory(it->path() / "iccprofiles")) versions.push_back(it->path().filename().string());
    std::sort(versions.begin(), versions.end(),
              [](const std::string& a, const std::string& b) { return NaturalOrder::compare(a, b) > 0; });
    for (const std::string& version : versions) {
        candidates.push_back(share / version / "iccprofiles" / "srgb.icc");
        candidates.push_back(share / version / "iccprofiles" / "default_rgb.icc");
    }
    for (const fs::path& fallback : fallbacks) candidates.push_back(fallback);
    return firstFile(candidates);
}

std::optional<fs::path> findSRGB(const fs::path& program) {
    return findSRGB(program,
                    {"/usr/share/color/icc/ghostscript/srgb.icc", "/usr/share/color/icc/ghostscript/default_rgb.icc"});
}

const DefinitionLayout pdfaOutputIntent{{
    "%!",
    "/ICCProfile ({profile}) def",
    "[/_objdef {icc_PDFA} /type /stream /OBJ pdfmark",
    "[{icc_PDFA} << /N 3 >> /PUT pdfmark",
    "[{icc_PDFA} ICCProfile (r) file /PUT pdfmark",
    "[/_objdef {OutputIntent_PDFA} /type /dict /OBJ pdfmark",
    "[{OutputIntent_PDFA} << /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile {icc_PDFA} "
    "/OutputConditionIdentifier (sRGB) >> /PUT pdfmark",
    "[{Catalog} << /OutputIntents [ {OutputIntent_PDFA} ] >> /PUT pdfmark",
}};

std::string definition(const DefinitionLayout& layout, const fs::path& profile) {
    static constexpr std::string_view slot = "{profile}";
    const std::string escaped = postscriptString(profile.string());
    std::string out;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        if (i) out += '\n';
        std::string line(layout.lines[i]);
        if (auto at = line.find(slot); at != std::string::npos) line.replace(at, slot.size(), escaped);
        out += line;
    }
    return out;
}

std::string permitRead(const fs::path& profile) { return "--permit-file-read=" + profile.string(); }

} // namespace Ghostscript

namespace {

constexpr Seconds pdfaTimeout{900};

DocProcess::Options runOptions(const fs::path& work, Seconds timeout) {
    DocProcess::Options options;
    options.cwd = work;
    options.timeout = timeout;
    options.label = "Ghostscript";
    return options;
}

} // namespace

std::vector<ConversionEdge> GhostscriptEngine::edges() const {
    return ConversionEdge::matrix({"pdf"}, {"eps", "ps"}, 15);
}

EngineStatus GhostscriptEngine::status() const { return DocTool::status(DocTool::ghostscript); }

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
    const fs::path input = fs::absolute(request.input);
    const auto options = runOptions(request.work, DocProcess::longTimeout);
    std::vector<std::string> arguments = Ghostscript::head();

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

    for (std::string piece : {std::string("-sDEVICE=eps2write"), std::string("-o"),
                              Ghostscript::outputName(request.work, "page-%04d.eps"), input.string()})
        arguments.push_back(std::move(piece));
    DocProcess::run(*program, arguments, options, cancel);

    std::vector<fs::path> pages;
    for (const ListedFile& file : listFiles(request.work, false, {})) {
        const std::string name = file.url.filename().string();
        if (name.rfind("page-", 0) == 0 && file.url.extension() == ".eps") pages.push_back(file.url);
    }
    std::sort(pages.begin(), pages.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    if (pages.empty()) throw DocError("Ghostscript가 페이지를 만들지 못했어요.");
    std::vector<fs::path> placed;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const fs::path destination = pagePath(request.output, i + 1);
        DocRun::place(pages[i], destination);
        placed.push_back(destination);
    }
    if (progress) progress(1.0);
    return placed;
}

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
    const fs::path result = work / ("pdfa-" + makeUUID().substr(0, 6) + ".pdf");
    const int clamped = std::clamp(level, 1, 3);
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
