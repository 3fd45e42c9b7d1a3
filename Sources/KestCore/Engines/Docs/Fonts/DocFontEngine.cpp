/*
 * Changes a font's container by bringing the input to SFNT bytes first and writing the target from
 * those, so a format needs a reader and a writer rather than a codec for each pair. load picks the
 * reader by the edge's source; convert parses the result, checks the outline kind where the target
 * limits it and calls the writer. Reading and writing WOFF2 can both fall back on an external
 * program run in the request's work folder. The result is written in that folder and only then
 * placed at the output.
 */
#include "KestCore/Engines/Docs/Fonts/DocFontEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocDeflate.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Engines/Docs/Fonts/DocEOT.hpp"
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"
#include "KestCore/Engines/Docs/Fonts/DocWOFF.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

namespace KestCore {

namespace {

const char* const unsupported = "지원하지 않는 글꼴 형식이에요.";

} // namespace

DocFontEngine::Hooks DocFontEngine::standardHooks() {
    return {DocDeflate::brotliEncodeAvailable, [](const std::string& name) { return DocTool::find(name); }};
}

const std::vector<ConversionEdge>& DocFontEngine::edgeList() {
    static const std::vector<ConversionEdge> list = [] {
        // A collection (ttc) is taken only to be refused by the font reader with its own reason.
        static constexpr std::pair<const char*, const char*> pairs[] = {
            {"ttf", "woff"}, {"ttf", "woff2"}, {"otf", "woff"},  {"otf", "woff2"},  {"woff", "ttf"},
            {"woff", "otf"}, {"woff2", "ttf"}, {"woff2", "otf"}, {"woff", "woff2"}, {"woff2", "woff"},
            {"ttf", "eot"},  {"eot", "ttf"},   {"ttc", "ttf"},   {"ttc", "otf"},
        };
        std::vector<ConversionEdge> out;
        for (const auto& [from, to] : pairs) {
            ConversionEdge edge;
            edge.from = FormatID(from);
            edge.to = FormatID(to);
            edge.cost = 10;
            out.push_back(std::move(edge));
        }
        return out;
    }();
    return list;
}

// The program gets just the input path and has to leave its result beside it, so outName must be
// the name it derives from inName: font.ttf gives font.woff2, and the reverse.
std::string DocFontEngine::runWoff2Tool(const char* program, const char* missing, const ConvertRequest& request,
                                        const std::string& bytes, const char* inName, const char* outName,
                                        CancelToken& cancel) const {
    const auto path = hooks_.findProgram(program);
    if (!path) throw DocError(missing);
    // The child runs with work as its current folder, so a relative path would be resolved twice:
    // tmp/w/font.ttf would be sought at tmp/w/tmp/w/font.ttf.
    const fs::path work = fs::absolute(request.work);
    const fs::path input = work / inName;
    FileIO::writeAtomically(input, bytes, 0600, 0700, FileIO::Durability::whenPlaced);
    DocProcess::Options options;
    options.cwd = work;
    options.timeout = DocProcess::longTimeout;
    options.label = "woff2";
    DocProcess::run(*path, {input.string()}, options, cancel);
    return DocFiles::read(work / outName, inputCap);
}

std::string DocFontEngine::load(const ConvertRequest& request, CancelToken& cancel) const {
    const std::string bytes = DocFiles::read(request.input, inputCap);
    const std::string& from = request.edge.from.raw;
    if (from == "ttf" || from == "otf" || from == "ttc") return DocSFNT::build(DocSFNT::parse(bytes));
    if (from == "woff") return DocSFNT::build(DocSFNT::unwoff(bytes));
    if (from == "eot") return DocSFNT::uneot(bytes);
    if (from == "woff2") {
        // An empty result sends the original WOFF2 bytes, not an SFNT, to the external program.
        if (auto font = DocSFNT::unwoff2(bytes)) return DocSFNT::build(*font);
        return runWoff2Tool("woff2_decompress", "이 WOFF2는 변형된 글리프 표를 써서 woff2 패키지가 필요해요.", request,
                            bytes, "font.woff2", "font.ttf", cancel);
    }
    throw DocError(unsupported);
}

std::vector<fs::path> DocFontEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                             CancelToken& cancel) const {
    DocRun::check(request, false);
    std::string sfnt = load(request, cancel);
    cancel.check();
    if (progress) progress(0.5);
    // Parsing copies the tables, so font stays whole when sfnt is released below. It also checks
    // what uneot or the external program returned. The outline kind comes from the bytes, not the
    // extension: a .ttf file that starts with OTTO counts as CFF.
    const DocSFNT::Font font = DocSFNT::parse(sfnt);
    const bool cff = font.flavor == DocSFNT::cffFlavor;
    const std::string& to = request.edge.to.raw;
    std::string result;
    if (to == "ttf") {
        if (cff) throw DocError("이 글꼴은 CFF 윤곽선이라 OTF로만 저장할 수 있어요.");
        result = sfnt;
    } else if (to == "otf") {
        result = sfnt;
    } else if (to == "woff") {
        // The font holds the same tables; a large one is not kept twice.
        std::string().swap(sfnt);
        result = DocSFNT::woff(font);
    } else if (to == "woff2") {
        const bool builtIn = hooks_.brotliEncodeAvailable();
        // Only the built-in encoder works from font alone. The external program needs the SFNT
        // bytes, so they must stay when it is the one used.
        if (builtIn) std::string().swap(sfnt);
        result = builtIn ? DocSFNT::woff2(font)
                         : runWoff2Tool("woff2_compress", "WOFF2로 저장하려면 woff2 패키지가 필요해요.", request, sfnt,
                                        "font.ttf", "font.woff2", cancel);
    } else if (to == "eot") {
        if (cff) throw DocError("EOT에는 TrueType 윤곽선 글꼴만 넣을 수 있어요.");
        result = DocSFNT::eot(font, sfnt);
    } else {
        throw DocError(unsupported);
    }
    const fs::path produced = fs::absolute(request.work) / ("result." + to);
    FileIO::writeAtomically(produced, result, 0644, 0755, FileIO::Durability::whenPlaced);
    DocRun::place(produced, request.output);
    if (progress) progress(1.0);
    return {request.output};
}

} // namespace KestCore
