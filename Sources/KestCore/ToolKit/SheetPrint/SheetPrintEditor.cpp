/*
 * Turns the user's sheet choices into previews and exported PDFs, with the slow parts handed to
 * work() or saveFile() and the outcome coming back through loaded() and rendered(). Loading builds
 * a fresh job in settings_, the setters and applyToAll() change it, and render() and exportPDFs()
 * each take a copy, so edits made meanwhile do not reach a job already running. loads_ and
 * generation_ number the requests, and a result whose number is no longer the newest is dropped.
 */
#include "KestCore/ToolKit/SheetPrint/SheetPrintEditor.hpp"

#include "KestCore/Formats/Sheets/SheetNames.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintExport.hpp"

#include <system_error>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

SheetPrintEditor::Preview standardOpen(std::string bytes) {
    // Wraps the moved bytes in shared ownership, the form openPreview takes.
    std::shared_ptr<const PdfModule::PdfPreview> preview =
        PdfModule::openPreview(std::make_shared<const std::string>(std::move(bytes)));
    return preview;
}

} // namespace

// A renderer that answered a file of the user's must never cost the user a folder.
void SheetPrintEditor::removeRenderFolder(const fs::path& pdf, const fs::path& root) {
    // Works on the path text alone. With root /c/sheet-print, a PDF at /c/sheet-print/<UUID>/a.pdf
    // passes, while one lying directly in the root or a level deeper fails the parent test and
    // nothing is deleted.
    const fs::path folder = pdf.lexically_normal().parent_path();
    if (root.empty() || folder.parent_path() != root.lexically_normal() || !isUUID(folder.filename().string()))
        return;
    // A folder that cannot be removed is left behind without a word; the caller's result does not
    // depend on it.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Fills only the services left empty, so a caller can replace one and keep the rest. Uses new
// because the constructor is private and std::make_shared cannot reach it.
std::shared_ptr<SheetPrintEditor> SheetPrintEditor::make(Services services, std::shared_ptr<MainQueue> queue) {
    if (!services.readNames) services.readNames = SheetNames::read;
    if (!services.openPreview) services.openPreview = standardOpen;
    if (services.renderRoot.empty()) services.renderRoot = Paths::cacheFolder() / sheetPrintFolder;
    return std::shared_ptr<SheetPrintEditor>(new SheetPrintEditor(std::move(services), std::move(queue)));
}

// The base class is initialised before services_, so background is copied out before services is
// moved from.
SheetPrintEditor::SheetPrintEditor(Services services, std::shared_ptr<MainQueue> queue)
    : ToolEditor(std::move(queue), services.background), services_(std::move(services)) {}

// Looked up by name on each call, so a selection matching no sheet gives null. The pointer leads
// into settings_ and does not outlive the job that loaded() replaces.
const SheetPrintSheet* SheetPrintEditor::current() const {
    return selected_ ? settings_.sheet(*selected_) : nullptr;
}

void SheetPrintEditor::setSelected(std::optional<std::string> name) {
    selected_ = std::move(name);
    changed();
}

void SheetPrintEditor::clearPreview() {
    preview_.reset();
    changed();
}

void SheetPrintEditor::setOnePDFPerSheet(bool on) {
    settings_.onePDFPerSheet = on;
    changed();
}

void SheetPrintEditor::setInclude(const std::string& name, bool include) {
    SheetPrintSheet* sheet = settings_.sheet(name);
    if (!sheet) return;
    sheet->include = include;
    changed();
}

void SheetPrintEditor::load(const fs::path& file) {
    // The window moves on to another file before an earlier reading is back:
    // only the newest load may fill the job, or the export would print the
    // old file under the new one's name.
    const std::uint64_t ticket = ++loads_;
    // The worker's function captures copies of the reader and the path, not the editor. The ticket
    // travels with the reply: if file A loads as 1 and file B as 2, A's names arrive with 1 and
    // loaded() ignores them.
    work([read = services_.readNames, file] { return read(file); }, std::vector<std::string>{},
         [ticket, file](SheetPrintEditor& self, std::vector<std::string> names) {
             self.loaded(ticket, file, std::move(names));
         });
}

void SheetPrintEditor::loaded(std::uint64_t ticket, const fs::path& file, std::vector<std::string> names) {
    if (ticket != loads_) return;
    // Keeps the job from ever being without sheets, which front() below relies on: Q1.xlsx without
    // names gets one sheet called "Q1".
    if (names.empty()) names.push_back(file.stem().string());
    SheetPrintJob job;
    job.source = file;
    for (std::string& name : names) {
        SheetPrintSheet sheet;
        sheet.name = std::move(name);
        job.sheets.push_back(std::move(sheet));
    }
    settings_ = std::move(job);
    selected_ = settings_.sheets.front().name;
    changed();
}

void SheetPrintEditor::applyToAll() {
    const SheetPrintSheet* chosen = current();
    if (!chosen) return;
    // A copy, because chosen points into the very list the loop writes to.
    const SheetPrintSheet model = *chosen;
    for (SheetPrintSheet& sheet : settings_.sheets) {
        if (sheet.name == model.name) continue;
        // Starts from the whole model and puts back what belongs to the sheet, so a field added to
        // SheetPrintSheet spreads to all sheets unless it is restored here too. Row breaks and the
        // hidden rows flag spread this way.
        SheetPrintSheet copy = model;
        copy.name = sheet.name;
        copy.include = sheet.include;
        copy.range = sheet.range;
        sheet = std::move(copy);
        changed();
    }
}

void SheetPrintEditor::render(const Renderer& renderer) {
    if (!renderer) return;
    const std::int64_t ticket = ++generation_;
    SheetPrintJob job = settings_;
    // Set on the copy only; settings_ never carries a single-sheet restriction from here.
    job.only = selected_;
    rendering_ = true;
    error_.reset();
    changed();
    // Everything the worker needs is captured by value, so it reads no member while the window
    // goes on changing them.
    auto making = [renderer, job = std::move(job), open = services_.openPreview, root = services_.renderRoot] {
        Rendered out;
        fs::path pdf;
        try {
            pdf = renderer(job);
        } catch (const std::exception& failure) {
            out.failure = failure.what();
            return out;
        } catch (...) {
            out.failure = L10n::t("tool.sheetPrint.noPDF");
            return out;
        }
        // The preview lives in memory; the renderer's folder would otherwise stay until the next start.
        FileIO::ReadResult read = FileIO::read(pdf);
        // Must follow the read, since the PDF lies inside the folder being removed, and comes
        // before the status check so that a failed read cleans up as well.
        removeRenderFolder(pdf, root);
        if (read.status != FileIO::ReadStatus::ok) return out;
        try {
            Preview preview = open(std::move(read.bytes));
            // Any state but open, like an exception from open, leaves both preview and failure
            // empty; rendered() then clears the old preview without an error.
            if (preview && preview->state() == PdfModule::PdfPreview::State::open) out.preview = std::move(preview);
        } catch (...) {
        }
        return out;
    };
    work(std::move(making), Rendered{nullptr, L10n::t("tool.sheetPrint.noPDF")},
         [ticket](SheetPrintEditor& self, Rendered result) { self.rendered(ticket, std::move(result)); });
}

void SheetPrintEditor::rendered(std::int64_t ticket, Rendered result) {
    // A newer request owns rendering, error and preview now.
    if (ticket != generation_) return;
    rendering_ = false;
    if (result.failure) error_ = std::move(result.failure);
    else preview_ = std::move(result.preview);
    changed();
}

void SheetPrintEditor::exportPDFs(const std::shared_ptr<ToolContext>& context, Road road) {
    if (!context || saving_) return;
    std::string refusal;
    // An empty refusal means there is no renderer or no file, and the export then ends silently.
    if (!SheetPrintExport::mayStart(*context, settings_, refusal)) {
        if (!refusal.empty()) setError(refusal);
        return;
    }
    // Safe to dereference only after mayStart(), which returns false when the context has no
    // current file.
    const fs::path source = *context->current();
    road.otherFailure = "tool.sheetPrint.noPDF";
    saveFile(source, context,
             [renderer = context->environment.sheetRenderer, job = settings_, source, root = services_.renderRoot] {
                 return SheetPrintExport::run(renderer, job, source, root);
             },
             std::move(road));
}

} // namespace KestCore
