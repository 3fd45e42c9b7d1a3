/*
 * Carries out the export once the editor has checked it with mayStart(). run() calls the renderer,
 * listing() finds the PDFs it left, place() puts them beside the workbook through placeOne(), and
 * the render folder goes last. The functions share no state and block their caller, so run()
 * belongs on a worker.
 */
#include "KestCore/ToolKit/SheetPrint/SheetPrintExport.hpp"

#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace KestCore::SheetPrintExport {

namespace {

// Changes ASCII letters only, so the result does not hang on the locale and the bytes of other
// UTF-8 characters stay intact.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The copy or move of one PDF under `base` in `folder`: a name taken in
// between moves on to the next counter instead of replacing it.
fs::path placeOne(const fs::path& from, const fs::path& folder, const std::string& base, bool sameFolder) {
    // Each round asks for a fresh free name, and only a name taken meanwhile (EEXIST) leads to
    // another; any other error ends the loop by throwing.
    for (;;) {
        const fs::path target = ToolOutput::unique(folder, base, "pdf", true);
        if (sameFolder) {
            const int failed = SafeMove::rename(from, target);
            if (failed == 0) return target;
            if (failed == EEXIST) continue;
            // EXDEV means the move would cross file systems, so it falls through to the copy
            // below.
            if (failed != EXDEV) throw FileError(std::error_code(failed, std::generic_category()).message(), failed);
        }
        try {
            SafeMove::copy(from, target);
            return target;
        } catch (const FileError& error) {
            if (error.code != EEXIST) throw;
        }
    }
}

} // namespace

std::string detail(const SheetPrintJob& job) {
    return L10n::t("tool.sheetPrint.sheetCount", std::to_string(job.sheets.size()));
}

bool allowed(const SheetPrintJob& job, bool renderer) {
    bool any = false;
    for (const SheetPrintSheet& sheet : job.sheets) {
        if (!sheet.include) continue;
        // Only ticked sheets are checked; a bad range on an unticked one does not block the
        // export.
        if (!sheet.rangeIsValid()) return false;
        any = true;
    }
    return renderer && any;
}

std::vector<fs::path> listing(const fs::path& out, bool onePDFPerSheet) {
    if (!onePDFPerSheet) return {out};
    const std::string stem = out.stem().string();
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(out.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const fs::path& entry = it->path();
        if (lower(entry.extension().string()) != ".pdf") continue;
        // For Book.pdf this takes Book_Sales.pdf but not Bookings.pdf.
        if (entry == out || entry.filename().string().rfind(stem + "_", 0) == 0) found.push_back(entry);
    }
    // A listing that broke off midway counts as none, so a partial set is not exported as if it
    // were complete.
    if (error) found.clear();
    // UTF-8 bytes sort as code points do.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    return found;
}

std::vector<fs::path> place(const std::vector<fs::path>& listed, const fs::path& out, const fs::path& source) {
    const std::string stem = out.stem().string();
    const fs::path folder = source.parent_path();
    std::vector<fs::path> placed;
    for (const fs::path& f : listed) {
        // Relies on listing() having matched the stem. With out Book.pdf and source Budget.xlsx,
        // Book_Sales.pdf gives the suffix "_Sales" and the base "Budget_Sales"; out itself becomes
        // "Budget".
        const std::string suffix = f == out ? std::string() : f.stem().string().substr(stem.size());
        const std::string base = ToolOutput::strip(source.stem().string() + suffix);
        placed.push_back(placeOne(f, folder, base, f.parent_path() == folder));
    }
    return placed;
}

std::vector<fs::path> run(const SheetPrintEditor::Renderer& renderer, SheetPrintJob job, const fs::path& source,
                          const fs::path& renderRoot) {
    // A preview's single sheet must not limit the export; job is a copy, so the caller's stays as
    // it was.
    job.only.reset();
    const fs::path out = renderer(job);
    const std::vector<fs::path> listed = listing(out, job.onePDFPerSheet);
    std::vector<fs::path> placed;
    try {
        if (!listed.empty()) placed = place(listed, out, source);
    } catch (const std::exception&) {
        // The system's words name the hidden copy; the user knows the PDF.
        SheetPrintEditor::removeRenderFolder(out, renderRoot);
        throw UserError(L10n::t("tool.error.pdfSaveFailed"));
    }
    // Only after placing, because the listed PDFs are copied or moved out of this folder.
    SheetPrintEditor::removeRenderFolder(out, renderRoot);
    if (placed.empty()) throw UserError(L10n::t("tool.sheetPrint.noPDF"));
    return placed;
}

bool mayStart(const ToolContext& context, const SheetPrintJob& job, std::string& refusal) {
    const auto source = context.current();
    if (!context.environment.sheetRenderer || !source) return false;
    // A job still read from the file before is never printed under this one's name.
    if (!job.source || job.source->lexically_normal() != source->lexically_normal()) {
        refusal = L10n::t("tool.sheetPrint.noSource");
        return false;
    }
    return true;
}

} // namespace KestCore::SheetPrintExport
