/*
 * Converts office documents, spreadsheets, presentations, drawings and PDFs by running LibreOffice
 * without a window. A table of families drives both the list of possible conversions and the
 * choice of family for a source format, and the family then selects the export filter. The convert
 * method picks the filters and hands over to run, which checks the content, stages a cleaned copy
 * in a fresh folder, waits for a profile slot and starts the program. The file found in the fresh
 * output folder is then placed at the requested path.
 */
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocMarkupClean.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Engines/Docs/Tools/DocOfficeSlots.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/DocumentSniffer.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <array>
#include <set>
#include <system_error>

namespace KestCore {

namespace {

// One LibreOffice application with the formats it reads and writes, as space-separated lists that
// DocEdges::f splits. Each source in a row is paired with each target in it.
struct FamilyRow {
    LibreOfficeEngine::Family family;
    const char* sources;
    const char* targets;
};

// A format added here becomes a conversion at once. If its target needs a particular export
// filter, the table in filter needs a row too, and a source that is a ZIP or compound file belongs
// in fitsItsFormat.
constexpr std::array<FamilyRow, 5> families{{
    {LibreOfficeEngine::Family::writer,
     "doc docx docm dotx dotm odt ott fodt rtf txt html wps wpd lwp abw pages sdw cwk 602 dot",
     "docx doc odt rtf txt html pdf fodt"},
    {LibreOfficeEngine::Family::calc, "xls xlsx xlsm xltx xlt xlsb ods ots fods csv tsv et numbers sdc dif slk",
     "xlsx xls ods csv html pdf fods"},
    {LibreOfficeEngine::Family::impress, "ppt pptx pptm potx potm ppsx pps odp otp fodp key dps sdd",
     "pptx ppt odp pdf fodp"},
    {LibreOfficeEngine::Family::draw, "pub cdr vsd vsdx odg fodg emf wmf cgm", "pdf odg svg png"},
    {LibreOfficeEngine::Family::pdf, "pdf", "odg svg"},
}};

// New folders for each run keep leftovers from an earlier conversion in the same work folder from
// being taken for the new result.
fs::path freshFolder(const fs::path& work, const char* prefix) {
    fs::path folder = work / (prefix + makeUUID().substr(0, 6));
    DocFiles::ensureFolder(folder);
    return folder;
}

// soffice may name its result after something else than the staged file.
fs::path result(const fs::path& outFolder, const std::string& to) {
    const fs::path expected = outFolder / ("source." + to);
    std::error_code error;
    // The expected name comes from the staged file, "source.docx" giving "source.pdf". Failing
    // that, any entry with the wanted extension will do, which works because the folder belongs to
    // this run alone.
    if (fs::exists(fs::symlink_status(expected, error))) return expected;
    fs::directory_iterator it(outFolder, error);
    if (error) throw FileError(FileIO::describe(outFolder, error.value()), error.value());
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (Paths::lowerExtension(it->path()) == to) return it->path();
    }
    // An error while advancing turns the iterator into the end iterator, so the loop just stops.
    // Testing the error here keeps a failed listing from being reported as a missing result.
    if (error) throw FileError(FileIO::describe(outFolder, error.value()), error.value());
    throw DocError("LibreOffice가 결과 파일을 만들지 못했어요. 문서가 손상됐거나 암호가 걸려 있을 수 있어요.");
}

// soffice detects the type by content, so a text file named .xlsx would be
// converted as text and reported as done. Package formats are ZIP files, or
// compound files when encrypted; the old binary formats are compound files.
bool fitsItsFormat(const fs::path& file, const std::string& format) {
    static const std::set<std::string> packages{"docx", "docm", "dotx", "dotm", "odt", "ott",  "xlsx",
                                                "xlsm", "xltx", "xlsb", "ods",  "ots", "pptx", "pptm",
                                                "potx", "potm", "ppsx", "odp",  "otp", "odg",  "vsdx"};
    static const std::set<std::string> compound{"doc", "dot", "xls", "xlt", "ppt", "pps"};
    const bool package = packages.count(format) != 0;
    // Formats in neither set, such as txt, csv or html, have no container to test and pass.
    if (!package && compound.count(format) == 0) return true;
    const DocumentSniffer::Container kind = DocumentSniffer::sniffFile(file);
    // A .docx may be a ZIP or a compound file, but a .doc must be a compound file. A plain text
    // file named .xlsx is neither and is refused.
    return kind == DocumentSniffer::Container::compoundFile || (package && kind == DocumentSniffer::Container::zip);
}

// Builds the edges of all families at one base cost. Those from PDF cost 5 more, so a base of 25
// gives 30 for them and a base of 10 gives 15.
std::vector<ConversionEdge> edgesAt(int cost) {
    std::vector<ConversionEdge> all;
    for (const FamilyRow& row : families) {
        const int rowCost = row.family == LibreOfficeEngine::Family::pdf ? cost + 5 : cost;
        auto edges = ConversionEdge::matrix(DocEdges::f(row.sources), DocEdges::f(row.targets), rowCost);
        all.insert(all.end(), edges.begin(), edges.end());
    }
    return DocEdges::unique(all);
}

} // namespace

const std::vector<ConversionEdge>& LibreOfficeEngine::edgeList() {
    static const std::vector<ConversionEdge> list = edgesAt(25);
    return list;
}

// The same conversions as edgeList at a lower base cost, 10 in place of 25. The list is built
// once, on first use.
const std::vector<ConversionEdge>& LibreOfficeEngine::preferredEdges() {
    static const std::vector<ConversionEdge> list = edgesAt(10);
    return list;
}

EngineStatus LibreOfficeEngine::status() const { return DocTool::status(DocTool::office); }

// Finds the family by source format alone, so a format that is only a target, such as png, gives
// none. PDF is answered up front and its row is skipped in the loop.
std::optional<LibreOfficeEngine::Family> LibreOfficeEngine::family(const FormatID& format) {
    if (format == FormatID("pdf")) return Family::pdf;
    for (const FamilyRow& row : families) {
        if (row.family == Family::pdf) continue;
        for (const FormatID& source : DocEdges::f(row.sources))
            if (source == format) return row.family;
    }
    return std::nullopt;
}

// Builds the value for --convert-to, in the form extension, filter name and options separated by
// colons. A pair without a row falls back to the bare extension, so writer to odt gives "odt" and
// LibreOffice picks its default filter.
std::string LibreOfficeEngine::filter(Family family, const std::string& to, bool pdfA,
                                      std::optional<std::int64_t> sheet) {
    struct Row {
        Family family;
        const char* to;
        const char* text;
    };
    static constexpr Row rows[] = {
        {Family::writer, "pdf", "pdf:writer_pdf_Export"},
        {Family::writer, "docx", "docx:MS Word 2007 XML"},
        {Family::writer, "doc", "doc:MS Word 97"},
        {Family::writer, "rtf", "rtf:Rich Text Format"},
        {Family::writer, "txt", "txt:Text (encoded):UTF8"},
        {Family::writer, "html", "html:XHTML Writer File:UTF8"},
        {Family::calc, "pdf", "pdf:calc_pdf_Export"},
        {Family::calc, "xlsx", "xlsx:Calc MS Excel 2007 XML"},
        {Family::calc, "xls", "xls:MS Excel 97"},
        {Family::calc, "csv", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false"},
        {Family::calc, "html", "html:XHTML Calc File:UTF8"},
        {Family::impress, "pdf", "pdf:impress_pdf_Export"},
        {Family::impress, "pptx", "pptx:Impress MS PowerPoint 2007 XML"},
        {Family::impress, "ppt", "ppt:MS PowerPoint 97"},
        {Family::draw, "pdf", "pdf:draw_pdf_Export"},
        {Family::draw, "svg", "svg:draw_svg_Export"},
        {Family::draw, "png", "png:draw_png_Export"},
        {Family::pdf, "pdf", "pdf:draw_pdf_Export"},
        {Family::pdf, "svg", "svg:draw_svg_Export"},
    };
    std::string text = to;
    for (const Row& row : rows)
        if (row.family == family && to == row.to) text = row.text;
    // The sheet number is one more comma-separated token after the fixed CSV options, so sheet 2
    // makes the text end in "false,false,false,2". Without a number the table text is used
    // unchanged.
    if (family == Family::calc && to == "csv" && sheet) {
        text += ',';
        text.append(Numbers::decimal(*sheet));
    }
    // Added after the table lookup so that it extends the PDF filter of whichever family was
    // chosen. For other targets the flag has no effect.
    if (pdfA && to == "pdf") text += pdfAOption;
    return text;
}

std::optional<std::int64_t> LibreOfficeEngine::sheetNumber(const std::optional<std::string>& sheet) {
    if (!sheet) return std::nullopt;
    return Numbers::parseInteger(*sheet);
}

// Returns a path inside a new folder under work, so the caller must place the file before that
// folder is removed. The type check and the staged name both go by the input's extension, which
// must therefore match the real format.
fs::path LibreOfficeEngine::run(const fs::path& input, const std::string& to, const std::string& filter,
                                const std::optional<std::string>& inFilter, const fs::path& work, CancelToken& cancel,
                                Seconds timeout) {
    const std::optional<fs::path> soffice = DocTool::find(DocTool::office.name);
    if (!soffice) throw DocError("LibreOffice 엔진이 필요해요.");
    // Every caller (the engine, the quick actions, the Word 97 import) gets the check.
    if (!fitsItsFormat(input, Paths::lowerExtension(input))) throw DocError("파일 내용이 이 형식과 맞지 않아요.");
    const fs::path inFolder = freshFolder(work, "lo-in-");
    const fs::path outFolder = freshFolder(work, "lo-out-");
    // A fixed base name keeps odd characters of the user's file name out of the command line and
    // makes the result name predictable.
    const fs::path staged = inFolder / ("source." + Paths::lowerExtension(input));
    // LibreOffice loads whatever a page, drawing or style sheet points at.
    DocMarkupClean::stageAny(input, staged);

    // LibreOffice locks its user profile, and a second instance on the same one would not run
    // independently. The slot supplies the profile folder for the duration of this call, and
    // waiting for it takes the cancel token.
    return DocOfficeSlots::shared().with(cancel, [&](const fs::path& profile) {
        // The profile is passed as a file URL, the form that UserInstallation expects, so it is
        // encoded and not given as a plain path.
        std::vector<std::string> arguments{"-env:UserInstallation=" + FileURL::encode(profile, true),
                                           "--headless",
                                           "--invisible",
                                           "--nologo",
                                           "--nodefault",
                                           "--norestore",
                                           "--nolockcheck"};
        if (inFilter) arguments.push_back("--infilter=" + *inFilter);
        for (std::string argument :
             {std::string("--convert-to"), filter, std::string("--outdir"), outFolder.string(), staged.string()})
            arguments.push_back(std::move(argument));
        DocProcess::Options options;
        options.cwd = work;
        options.environment["HOME"] = Paths::home().string();
        options.timeout = timeout;
        options.check = true;
        options.label = DocTool::office.label;
        DocProcess::run(*soffice, arguments, options, cancel);
        // Looked up by the target extension, so that argument must agree with the extension named
        // in the filter text.
        return result(outFolder, to);
    });
}

std::vector<fs::path> LibreOfficeEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                 CancelToken& cancel) const {
    DocRun::check(request, false);
    const std::optional<Family> which = family(request.edge.from);
    if (!which) throw DocError("LibreOffice가 읽을 수 없는 형식이에요.");
    if (progress) progress(0.05);

    const auto& options = request.options;
    // The PDF/A wish can come from the document options or the PDF options, and either is enough.
    const bool pdfA = (options.document && options.document->pdfA) || (options.pdf && options.pdf->pdfA);
    const std::string& to = request.edge.to.raw;
    std::optional<std::int64_t> sheet;
    // The sheet choice is read only for a spreadsheet going to CSV, the one case in which filter
    // uses it.
    if (*which == Family::calc && to == "csv" && options.document) sheet = sheetNumber(options.document->sheet);

    // Left empty, this lets LibreOffice detect the type itself. The cases below name the import
    // filter because plain text, CSV, HTML and PDF could otherwise be opened by a different
    // application or with other settings.
    std::optional<std::string> inFilter;
    fs::path input = request.input;
    const std::string& from = request.edge.from.raw;
    if (*which == Family::calc && from == "csv") {
        inFilter = "Text - txt - csv (StarCalc):44,34,76,1";
    } else if (*which == Family::calc && from == "tsv") {
        // Same as the CSV filter but for the first number, the separator's character code: 9 is a
        // tab and 44 a comma.
        inFilter = "Text - txt - csv (StarCalc):9,34,76,1";
        // The copy is named .csv because run stages its input under the extension it finds, so
        // LibreOffice sees source.csv. The user's own file is left alone.
        input = request.work / "table.csv";
        SafeMove::copy(request.input, input);
    } else if (*which == Family::writer && from == "html") {
        inFilter = "HTML (StarWriter)";
    } else if (*which == Family::writer && from == "txt") {
        inFilter = "Text (encoded):UTF8";
    } else if (*which == Family::pdf) {
        // Opens the PDF in Draw, which matches the draw export filters that the table lists for
        // this family.
        inFilter = "draw_pdf_import";
    }

    const fs::path produced = run(input, to, filter(*which, to, pdfA, sheet), inFilter, request.work, cancel);
    DocRun::place(produced, request.output);
    if (progress) progress(1.0);
    return {request.output};
}

} // namespace KestCore
