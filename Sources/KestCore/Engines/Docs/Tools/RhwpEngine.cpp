/*
 * Runs one outside command per conversion inside the request's work folder and hands the finished
 * file to the output place. convert() copies the input under a fixed name, picks the command from
 * the source and target formats, and checks that a result exists before placing it. For text and
 * Markdown the program fills a folder instead, so pageFiles() collects and orders the pieces and
 * joinPages() makes them one file. The edge list and the branches of convert() must agree.
 */
#include "KestCore/Engines/Docs/Tools/RhwpEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FolderWalk.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"

#include <algorithm>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

constexpr const char* missingText = "한글 변환에는 rhwp 엔진이 필요해요.";
constexpr const char* unsupportedText = "지원하지 않는 한글 변환이에요.";
constexpr const char* noTextText = "rhwp가 본문을 추출하지 못했어요.";
constexpr const char* noResultText = "rhwp가 결과 파일을 만들지 못했어요.";

// The dot stays in front and ASCII letters become small, so "Page1.TXT" gives ".txt".
std::string lowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Spaces and inner line breaks stay: "\n\nA\nB\r\n" gives "A\nB". Text made of nothing but breaks
// gives an empty string.
std::string withoutOuterBreaks(std::string_view text) {
    const std::size_t first = text.find_first_not_of("\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of("\r\n") - first + 1));
}

} // namespace

const std::vector<ConversionEdge>& RhwpEngine::edgeList() {
    // Built on first use and then kept, so the returned reference stays good. A new pair that
    // convert() has no branch for would end in its unsupported error.
    static const std::vector<ConversionEdge> list = [] {
        auto edges = ConversionEdge::matrix(DocEdges::f("hwp hwpx"), {"pdf"}, 10);
        for (auto [from, to] : {std::pair{"hwp", "hwpx"}, std::pair{"hwpx", "hwp"}})
            edges.push_back(ConversionEdge::matrix({from}, {to}, 10).front());
        auto text = ConversionEdge::matrix({"hwp"}, DocEdges::f("txt md"), 12);
        edges.insert(edges.end(), text.begin(), text.end());
        edges.push_back(ConversionEdge::matrix({"pdf"}, {"hwpx"}, 30).front());
        return edges;
    }();
    return list;
}

EngineStatus RhwpEngine::status() const { return DocTool::status(DocTool::hangul); }

std::vector<fs::path> RhwpEngine::pageFiles(const fs::path& pages) {
    std::vector<fs::path> found;
    walkFolder(pages, {}, [&](const FolderEntry& entry) {
        if (entry.kind != FolderEntry::Kind::file) return;
        const std::string ext = lowerExtension(entry.path);
        if (ext == ".txt" || ext == ".md") found.push_back(entry.path);
    });
    // Names are compared without their folders, and the stable sort leaves equal names in the
    // order the walk found them. Natural order puts "page2" before "page10".
    std::stable_sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return NaturalOrder::less(a.filename().string(), b.filename().string());
    });
    return found;
}

std::string RhwpEngine::joinPages(const std::vector<std::string>& pages, bool markdown) {
    std::string out;
    // The pages "A\n" and "\nB" give "A\n\f\nB\n" as text and "A\n\nB\n" as Markdown. An empty
    // page still gets its separator.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i) out += markdown ? "\n\n" : "\n\f\n";
        out += withoutOuterBreaks(pages[i]);
    }
    return out + "\n";
}

std::vector<fs::path> RhwpEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                          CancelToken& cancel) const {
    DocRun::check(request, false);
    const std::optional<fs::path> program = DocTool::find(DocTool::hangul.name);
    if (!program) throw DocError(missingText);
    const std::string from = request.edge.from.raw, to = request.edge.to.raw;
    // The program runs with the work folder as its current folder, so a relative path would be
    // looked up from there and miss the file.
    const fs::path work = fs::absolute(request.work);
    const fs::path source = work / ("source." + from);
    const fs::path result = work / ("result." + to);
    std::error_code error;
    fs::copy_file(request.input, source, fs::copy_options::overwrite_existing, error);
    if (error) throw FileError(FileIO::describe(request.input, error.value()), error.value());
    if (progress) progress(0.1);

    DocProcess::Options options;
    options.cwd = work;
    options.timeout = timeout_;
    options.label = "rhwp";
    const auto run = [&](std::vector<std::string> arguments) { DocProcess::run(*program, arguments, options, cancel); };
    // The target alone decides here, and again for text and Markdown; the branches between them
    // need the exact pair.
    if (to == "pdf") run({"export-pdf", source.string(), "-o", result.string()});
    else if (from == "hwp" && to == "hwpx") run({"export-hwpx", source.string(), result.string()});
    else if (from == "hwpx" && to == "hwp") run({"convert", source.string(), result.string()});
    else if (from == "pdf" && to == "hwpx") run({"import-pdf", source.string(), result.string()});
    else if (to == "txt" || to == "md") {
        const fs::path pages = work / "pages";
        DocFiles::ensureFolder(pages);
        run({to == "md" ? "export-markdown" : "export-text", source.string(), "-o", pages.string()});
        const std::vector<fs::path> files = pageFiles(pages);
        if (files.empty()) throw DocError(noTextText);
        // The size cap goes to each read, so it bounds one page file and not their sum.
        std::vector<std::string> texts;
        for (const fs::path& file : files)
            texts.push_back(DocFiles::decode(DocFiles::read(file, DocFiles::documentCap)));
        // Written to the same result path the other commands use, so the check and the placing
        // below serve every branch.
        FileIO::writeAtomically(result, joinPages(texts, to == "md"), 0600, 0700, FileIO::Durability::whenPlaced);
    } else {
        throw DocError(unsupportedText);
    }
    // A run that returns without an error may still have written nothing; this catches it before
    // placing.
    if (!fs::is_regular_file(result, error)) throw DocError(noResultText);
    DocRun::place(result, request.output);
    if (progress) progress(1.0);
    return {request.output};
}

} // namespace KestCore
