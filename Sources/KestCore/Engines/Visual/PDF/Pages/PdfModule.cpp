/*
 * Turns one PDF into another PDF, plain text, Markdown, CSV or XLSX, tells whether a PDF is
 * damaged, and joins several into one. The convert path passes by kind of result: a PDF goes whole
 * to PdfOps::process, text is collected page by page, and tables are gathered from the selected
 * pages before they are written. The C++ functions and the C entries at the end share the same
 * inner functions, so a call gets the same work whichever way it comes in. No state is kept
 * between calls; a repair is told through the request's notes.
 */
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"

#include "KestCore/Engines/Visual/Modules/ModuleRoad.hpp"
#include "KestCore/Engines/Visual/OOXMLWriter.hpp"
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Pdf/PdfPageTree.hpp"
#include "KestCore/Platform/Pdf/PdfText.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <new>

namespace KestCore {

namespace {

// Text and tables reach this with all their bytes ready, so a failure while extracting leaves the
// output path untouched.
void write(const fs::path& output, const std::string& bytes) {
    FileIO::writeAtomically(output, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
}

void tablesTo(const std::string& to, const PdfDocument& document, const PDFOptions& options, const fs::path& output,
              const ProgressAction& progress, CancelToken& cancel) {
    std::vector<PdfExtract::Table> tables = PdfExtract::tables(document, options.pages, progress, cancel);
    // Empty tables go before the test, so a document that yields nothing but empty ones fails as
    // one without tables. It also keeps the CSV branch from putting two blank rows in succession
    // between tables.
    std::erase_if(tables, [](const PdfExtract::Table& t) { return t.rows.empty(); });
    if (tables.empty()) throw VisualError(PdfEngine::noTableText);
    if (to == "csv") {
        PdfExtract::Rows rows;
        for (PdfExtract::Table& table : tables) {
            // CSV has no sheets, so one empty row parts the tables and their names are dropped:
            // tables of 3 and 2 rows give 3 + 1 + 2 = 6 rows. No blank row comes before the first
            // table.
            if (!rows.empty()) rows.emplace_back();
            std::move(table.rows.begin(), table.rows.end(), std::back_inserter(rows));
        }
        write(output, PdfExtract::csv(rows));
    } else {
        std::vector<OOXMLWriter::Sheet> sheets;
        // Name and rows are moved out, so `tables` holds only emptied shells from here on.
        for (PdfExtract::Table& table : tables) sheets.push_back({std::move(table.name), std::move(table.rows)});
        write(output, OOXMLWriter::xlsx(std::move(sheets)));
    }
}

// The pages' text joined, `page(index)` giving each selected page's.
std::vector<fs::path> textTo(const std::string& to, int pages, const std::function<std::string(int)>& page,
                             const PDFOptions& options, const fs::path& output, const ProgressAction& progress,
                             CancelToken& cancel) {
    // `page` gets indices of the document, not positions in the selection; `k` serves the
    // separators and the progress alone.
    const std::vector<int> indices = VisualKit::pageIndices(options.pages, pages);
    const int count = static_cast<int>(indices.size());
    std::string joined;
    for (int k = 0; k < count; ++k) {
        cancel.check();
        // The separator goes before every page but the first, so the text neither starts nor ends
        // with one. Markdown gets a rule between pages, plain text a blank line.
        if (k) joined += to == "md" ? "\n\n---\n\n" : "\n\n";
        joined += page(indices[std::size_t(k)]);
        if (progress) progress(static_cast<double>(k + 1) / count);
    }
    joined += "\n";
    // Tested once over the joined text rather than page by page: pages without text are accepted
    // as long as the whole is not blank. It comes before the write, so a refused document leaves
    // no file.
    if (Unicode::trimWhitespace(joined).empty()) throw VisualError(PdfEngine::noTextLayerText);
    write(output, joined);
    if (progress) progress(1);
    return {output};
}

// The formats convertHere can make. Any other is answered with nothing before a file is checked or
// a folder made.
bool takes(const std::string& to) { return to == "pdf" || to == "txt" || to == "md" || to == "csv" || to == "xlsx"; }

// Internal, so that the application's own PdfModule::convert (which opens
// this module) never stands in for it here.
ModuleRoad::Made convertHere(const ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel) {
    const std::string& to = request.edge.to.raw;
    if (!takes(to)) return std::nullopt;
    VisualKit::guardFiles(request.input, request.output);
    VisualKit::ensureFolder(request.work);
    const PDFOptions options = request.options.pdf.value_or(PDFOptions{});
    if (progress) progress(0.02);
    // A rebuilt file may have lost text or pages: the result says so.
    if (to == "pdf") {
        // Set by process when it had to read a rebuilt copy. The note is added after process
        // returns, so a failed conversion reports its error without it.
        bool repaired = false;
        std::vector<fs::path> made =
            PdfOps::process(request.input, request.output, options, request.work, progress, cancel, &repaired);
        if (repaired && request.notes) request.notes->push_back(L10n::t(PdfEngine::repairedNote));
        return made;
    }
    if (to == "txt") {
        // Plain text needs no drawing library: poppler's small front reads
        // it, unless the file needs the full layer's repair or messages.
        if (std::optional<PdfText> text = PdfText::open(request.input, options.password)) {
            // The lambda refers to `text` inside the optional, which lives until textTo returns.
            // This road has no repair, so it adds no note.
            return textTo(
                to, text->pageCount(), [&](int index) { return text->text(index); }, options, request.output, progress,
                cancel);
        }
    }
    // Reached by md, csv and xlsx, and by txt when PdfText gave nothing. Here the options'
    // password opens the input, unlike the pdf result, where process uses it to protect the
    // output.
    const PdfOps::Opened opened = PdfOps::open(request.input, request.work, options.password, cancel);
    if (opened.repaired && request.notes) request.notes->push_back(L10n::t(PdfEngine::repairedNote));
    // A reference into `opened`, which owns the document; `opened` must outlive every use of it
    // below.
    const PdfDocument& document = *opened.document;
    if (to == "txt" || to == "md") {
        return textTo(
            to, document.pageCount(),
            [&](int index) { return to == "md" ? PdfExtract::markdown(document, index) : document.text(index); },
            options, request.output, progress, cancel);
    }
    // Tables of all selected pages are held in memory together, so running out of memory is turned
    // into the error text meant for it.
    try {
        tablesTo(to, document, options, request.output, progress, cancel);
    } catch (const std::bad_alloc&) {
        throw VisualError(VisualKit::noMemoryText);
    }
    if (progress) progress(1);
    return std::vector<fs::path>{request.output};
}

// 1 only when the survey gives a page tree and marks it damaged. A null name, or a file the survey
// gives no tree for, counts as 0: not known to be damaged, which does not mean readable.
int damagedHere(const char* file) {
    if (!file) return 0;
    const auto tree = PdfPageTree::survey(file, nullptr);
    return tree && tree->damaged ? 1 : 0;
}

} // namespace

ModuleRoad::Made PdfModule::convert(const ConvertRequest& request, const ProgressAction& progress,
                                    CancelToken& cancel) {
    return convertHere(request, progress, cancel);
}

// Goes through the same int answer as the C entry, so both agree on what counts as damaged.
bool PdfModule::damagedPdf(const fs::path& file) { return damagedHere(file.c_str()) == 1; }

std::vector<fs::path> PdfModule::merge(const std::vector<fs::path>& inputs, const fs::path& output,
                                       const PresetOptions& options, const fs::path& work,
                                       const ProgressAction& progress, CancelToken& cancel) {
    return PdfOps::mergeFiles(inputs, output, options, work, progress, cancel);
}

} // namespace KestCore

// Passes convertHere as a template argument, so the entry binds to this module's own function and
// not to a PdfModule::convert found elsewhere.
extern "C" __attribute__((visibility("default"))) int kestrand_pdf_convert(const KestCore::ConvertRequest* request,
                                                                           const KestCore::ProgressAction* progress,
                                                                           KestCore::CancelToken* cancel,
                                                                           std::vector<std::filesystem::path>* made) {
    return KestCore::ModuleRoad::enter<KestCore::convertHere>(request, progress, cancel, made);
}

extern "C" __attribute__((visibility("default"))) int kestrand_pdf_damaged(const char* file) {
    return KestCore::damagedHere(file);
}

// All seven pointers are read without a test, so the caller must pass every one. 1 is the only
// value returned; a failure leaves as mergeFiles's exception, with `made` not yet assigned.
extern "C" __attribute__((visibility("default"))) int
kestrand_pdf_merge(const std::vector<std::filesystem::path>* inputs, const std::filesystem::path* output,
                   const KestCore::PresetOptions* options, const std::filesystem::path* work,
                   const KestCore::ProgressAction* progress, KestCore::CancelToken* cancel,
                   std::vector<std::filesystem::path>* made) {
    *made = KestCore::PdfOps::mergeFiles(*inputs, *output, *options, *work, *progress, *cancel);
    return 1;
}
