/*
 * Turns workbooks, delimited text and the tables found in documents into spreadsheets or delimited
 * text. The work follows one of three paths: delimited to delimited is built as one string,
 * delimited to xlsx is streamed row by row, and the rest is read in full into a list of DocSheet
 * before the first output is written. Text output goes through writeText, which fills a temporary
 * path that FileIO::writeThrough supplies. Except on the streaming path, cancellation is checked
 * between reading and writing, before the target is touched.
 */
#include "KestCore/Engines/Docs/Data/DocSheetEngine.hpp"

#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocIO.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Data/DocSheetIO.hpp"
#include "KestCore/Engines/Docs/Word/DocHTMLReader.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Sheets/DocCSV.hpp"
#include "KestCore/Kernel/Options/DocumentOptions.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

constexpr const char* noTableText = "문서에서 표를 찾지 못했어요.";
constexpr const char* unsupportedText = "지원하지 않는 표 형식이에요.";

// The callback may be empty, so it is tested before the call.
void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

void writeText(const fs::path& file, const std::string& text) {
    FileIO::writeThrough(file, [&](const fs::path& temporary) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw FileError(FileIO::describe(temporary, errno), errno);
        const int error = FileIO::writeAll(fd, text);
        // The descriptor is closed even after a failed write, so it does not leak. A failed close
        // counts as an error too, because some file systems report a delayed write error there; if
        // both fail, the write error is the one thrown.
        const int closed = ::close(fd) == 0 ? 0 : errno;
        if (error || closed) throw FileError(FileIO::describe(file, error ? error : closed), error ? error : closed);
    });
}

// Requests without document options simply have no selector.
std::optional<std::string> selector(const ConvertRequest& request) {
    return request.options.document ? request.options.document->sheet : std::nullopt;
}

// Delimited text to delimited text row by row, without the sheet between:
// the same rows, checks and messages at a fraction of the memory.
std::string delimitedCopy(const ConvertRequest& request) {
    const std::vector<DocSheet> only{DocSheet{request.input.stem().string(), {}}};
    DocSheetEngine::pick(only, selector(request));
    std::string out;
    {
        const std::string text = DocFiles::decode(DocFiles::read(request.input, DocFiles::documentCap));
        const char delimiter = request.edge.to.raw == "tsv" ? '\t' : ',';
        // An eighth is added for the mark at the start and for growth by quoting, so 8,000 bytes
        // reserve 9,000. It is an estimate; longer output still grows the string.
        out.reserve(text.size() + text.size() / 8);
        out.append(DocCSV::bomText);
        // A tsv source fixes the tab as delimiter, while a csv source passes none and leaves the
        // choice to scan.
        DocCSV::scan(text, request.edge.from.raw == "tsv" ? std::optional<char>('\t') : std::nullopt,
                     [&](std::vector<std::string>&& row) { DocCSV::writeRow(out, row, delimiter); });
    }
    return out;
}

// Delimited text to a workbook row by row: each row is typed and written
// as it is read, so the table is never held.
void delimitedWorkbook(const ConvertRequest& request, CancelToken& cancel) {
    const std::string text = DocFiles::decode(DocFiles::read(request.input, DocFiles::documentCap));
    DocSheetIO::XLSXStream stream(request.output);
    stream.sheet(request.input.stem().string());
    // One buffer serves all rows. It is resized to the current row and both kind and text of its
    // cells are overwritten, so nothing of a longer row before it remains.
    DocCellRow cells;
    std::size_t rows = 0;
    DocCSV::scan(text, request.edge.from.raw == "tsv" ? std::optional<char>('\t') : std::nullopt,
                 [&](std::vector<std::string>&& row) {
                     cells.resize(row.size());
                     for (std::size_t c = 0; c < row.size(); ++c) {
                         // The kind must be found first, because the next line moves the text out
                         // of row[c].
                         cells[c].kind = DocCell::sheetKind(row[c]);
                         cells[c].text = std::move(row[c]);
                     }
                     stream.row(cells);
                     // Cancellation is looked at after rows 65,536, 131,072 and so on, which keeps
                     // the check cheap; a shorter table never reaches it.
                     if (++rows % 65536 == 0) cancel.check();
                 });
    stream.close();
}

} // namespace

// The list is built on the first call and lives as long as the program, so the returned reference
// stays valid. Initialising a local static is thread-safe in C++.
const std::vector<ConversionEdge>& DocSheetEngine::edgeList() {
    static const std::vector<ConversionEdge> list = [] {
        auto edges =
            ConversionEdge::matrix(DocEdges::f("xlsx xlsm xltx ods csv tsv"), DocEdges::f("xlsx ods csv tsv"), 12);
        const auto documents = ConversionEdge::matrix(DocEdges::f("docx html mhtml"), DocEdges::f("xlsx csv ods"), 14);
        edges.insert(edges.end(), documents.begin(), documents.end());
        return DocEdges::unique(edges);
    }();
    return list;
}

// The result refers into sheets, which must outlive it. Access through at() makes an empty list or
// an index past the end throw instead of reading out of bounds.
const DocSheet& DocSheetEngine::pick(const std::vector<DocSheet>& sheets, const std::optional<std::string>& selector) {
    std::vector<std::string> names;
    names.reserve(sheets.size());
    for (const DocSheet& sheet : sheets) names.push_back(sheet.name);
    return sheets.at(DocumentRules::sheetIndex(selector, names));
}

std::vector<fs::path> DocSheetEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                              CancelToken& cancel) const {
    DocRun::check(request, false);
    const std::string& from = request.edge.from.raw;
    const std::string& to = request.edge.to.raw;

    // This test comes before the workbook branches, so a csv or tsv source that reaches the
    // general path below can no longer have csv, tsv or xlsx as its target.
    const bool delimited = (from == "csv" || from == "tsv") && (to == "csv" || to == "tsv");
    if (delimited) {
        const std::string out = delimitedCopy(request);
        report(progress, 0.6);
        cancel.check();
        writeText(request.output, out);
        report(progress, 1);
        return {request.output};
    }

    if ((from == "csv" || from == "tsv") && to == "xlsx") {
        delimitedWorkbook(request, cancel);
        report(progress, 1);
        return {request.output};
    }

    std::vector<DocSheet> sheets;
    const bool fromDocument = from == "docx" || from == "html" || from == "mhtml";
    if (fromDocument) {
        // A saved page is read as its one self-contained page.
        const DocDocument document = from == "mhtml"
                                         ? DocHTMLReader::read(DocXML::parseHTML(DocMIME::mhtmlToHTML(request.input)))
                                         : DocIO::read(request.input, request.edge.from, &cancel);
        std::vector<DocRows> tables = document.tables();
        if (tables.empty()) throw DocError(noTableText);
        // Names count from 1, so the table at k = 0 becomes "표 1". The rows are moved out, and
        // tables must not be read for content afterwards.
        for (std::size_t k = 0; k < tables.size(); ++k)
            sheets.push_back(DocSheet::fromStrings("표 " + Numbers::decimal(static_cast<std::int64_t>(k) + 1),
                                                   std::move(tables[k]), true));
    } else {
        sheets = DocSheetIO::read(request.input, request.edge.from, &cancel);
    }
    report(progress, 0.6);
    cancel.check();

    if (to == "xlsx" || to == "ods") {
        if (to == "xlsx") DocSheetIO::writeXLSX(sheets, request.output);
        else DocSheetIO::writeODS(sheets, request.output);
        report(progress, 1);
        return {request.output};
    }
    // Workbook targets have returned by now, so an unknown target fails here before any file is
    // written.
    if (to != "csv" && to != "tsv") throw DocError(unsupportedText);
    const char delimiter = to == "tsv" ? '\t' : ',';
    if (!fromDocument) {
        writeText(request.output, DocCSV::write(pick(sheets, selector(request)), delimiter, true));
        report(progress, 1);
        return {request.output};
    }
    std::vector<fs::path> written;
    const fs::path folder = request.output.parent_path();
    const std::string base = request.output.stem().string();
    const std::string extension = request.output.extension().string();
    for (std::size_t k = 0; k < sheets.size(); ++k) {
        // The first table takes the requested path and later ones a number from 2: out.csv,
        // out_p2.csv, out_p3.csv. The extension already carries its dot.
        const fs::path file =
            k == 0 ? request.output
                   : folder / (base + "_p" + Numbers::decimal(static_cast<std::int64_t>(k) + 1) + extension);
        writeText(file, DocCSV::write(sheets[k], delimiter, true));
        written.push_back(file);
    }
    report(progress, 1);
    return written;
}

} // namespace KestCore
