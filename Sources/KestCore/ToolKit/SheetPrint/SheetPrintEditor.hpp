#pragma once
// The state of one sheet print window on the shared batch (ToolBatch.hpp): the print job of
// the spreadsheet in hand, the selected sheet, the last preview and whether one is being
// made. Sheet names are read and previews rendered on workers; a load or a render that a
// newer one overtook is dropped when it comes back.
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/ToolKit/Framework/ToolBatch.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintJob.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

class SheetPrintEditor : public ToolEditor<SheetPrintEditor> {
public:
    // The tool environment's sheet renderer: blocks, may run on any thread,
    // returns the PDF it wrote or throws UserError.
    using Renderer = std::function<std::filesystem::path(const SheetPrintJob& job)>;
    using Preview = std::shared_ptr<const PdfModule::PdfPreview>;

    struct Services {
        // The sheet names of a file (SheetNames::read); on a worker.
        std::function<std::vector<std::string>(const std::filesystem::path& file)> readNames;
        // A PDF held in memory opened for a look (PdfModule::openPreview); on a worker.
        std::function<Preview(std::string bytes)> openPreview;
        ToolWork::Background background;
        // Where the renderer leaves each rendering in a folder of its own,
        // which the editor removes once it holds the PDF; empty: the cache
        // folder's sheet-print folder.
        std::filesystem::path renderRoot;
    };

    static std::shared_ptr<SheetPrintEditor> make(Services services = {},
                                                  std::shared_ptr<MainQueue> queue = MainQueue::main());

    // Published.
    const SheetPrintJob& settings() const { return settings_; }
    const std::optional<std::string>& selected() const { return selected_; }
    const Preview& preview() const { return preview_; }
    bool rendering() const { return rendering_; }
    // Plain: the newest render request's number.
    std::int64_t generation() const { return generation_; }

    // The first sheet named as selected; none without a selection or such a sheet.
    const SheetPrintSheet* current() const;

    // The window's own writes: its sheet list, a change of file, the export
    // switch and each sheet's tick (the first sheet of that name).
    void setSelected(std::optional<std::string> name);
    void clearPreview();
    void setOnePDFPerSheet(bool on);
    void setInclude(const std::string& name, bool include);
    // Where the renderer's folders lie, and the removal of one of them: a
    // UUID-named folder right under `root` holding `pdf`, nothing else.
    const std::filesystem::path& renderRoot() const { return services_.renderRoot; }
    static void removeRenderFolder(const std::filesystem::path& pdf, const std::filesystem::path& root);

    // One field of the selected sheet: reading gives `fallback` without one,
    // writing sets the field of the first sheet so named, or does nothing.
    template <class T> struct Binding {
        std::function<T()> get;
        std::function<void(const T& value)> set;
    };
    template <class T> Binding<T> binding(T SheetPrintSheet::*field, T fallback);
    // The window's controls with their defaults when nothing is selected.
    Binding<std::string> range() { return binding(&SheetPrintSheet::range, std::string()); }
    Binding<SheetPaper> paper() { return binding(&SheetPrintSheet::paper, SheetPaper::a4); }
    Binding<bool> landscape() { return binding(&SheetPrintSheet::landscape, false); }
    Binding<bool> fit() { return binding(&SheetPrintSheet::fit, false); }
    Binding<std::int64_t> scale() { return binding(&SheetPrintSheet::scale, std::int64_t(100)); }
    Binding<std::int64_t> fitWide() { return binding(&SheetPrintSheet::fitWide, std::int64_t(1)); }
    Binding<std::int64_t> fitTall() { return binding(&SheetPrintSheet::fitTall, std::int64_t(0)); }
    Binding<SheetPageOrder> order() { return binding(&SheetPrintSheet::order, SheetPageOrder::downThenOver); }
    Binding<SheetMargins> margins() { return binding(&SheetPrintSheet::margins, SheetMargins{}); }

    // Reads the file's sheets on a worker and then replaces the job with one
    // of new sheets for them (one named after the file when none can be
    // read), selecting the first. Only the newest load takes effect.
    void load(const std::filesystem::path& file);
    // The selected sheet's settings onto every other sheet, each keeping its
    // own name, tick and range.
    void applyToAll();
    // A preview of the selected sheet alone (of the job as it stands when
    // nothing is selected), made by `renderer` on a worker; without one,
    // nothing happens. The newest request decides the outcome: a failure
    // keeps the last preview with the message as the error, a file that is
    // no PDF leaves no preview and no message.
    void render(const Renderer& renderer);
    // The context's current file printed with the job as it stands, each printed PDF placed
    // beside it, on the batch: the PDFs count and the batch moves on; a failure, or a job that
    // may not start (SheetPrintExport::mayStart), stays on the file with its message.
    void exportPDFs(const std::shared_ptr<ToolContext>& context, Road road = {});

private:
    SheetPrintEditor(Services services, std::shared_ptr<MainQueue> queue);
    struct Rendered {
        Preview preview;
        std::optional<std::string> failure;
    };
    void loaded(std::uint64_t ticket, const std::filesystem::path& file, std::vector<std::string> names);
    void rendered(std::int64_t ticket, Rendered result);

    Services services_;
    std::uint64_t loads_ = 0;

    SheetPrintJob settings_;
    std::optional<std::string> selected_;
    Preview preview_;
    bool rendering_ = false;
    std::int64_t generation_ = 0;
};

template <class T>
SheetPrintEditor::Binding<T> SheetPrintEditor::binding(T SheetPrintSheet::*field, T fallback) {
    std::weak_ptr<SheetPrintEditor> weak = weak_from_this();
    Binding<T> out;
    out.get = [weak, field, fallback] {
        const auto self = weak.lock();
        const SheetPrintSheet* sheet = self ? self->current() : nullptr;
        return sheet ? sheet->*field : fallback;
    };
    out.set = [weak, field](const T& value) {
        const auto self = weak.lock();
        if (!self || !self->selected_) return;
        SheetPrintSheet* sheet = self->settings_.sheet(*self->selected_);
        if (!sheet) return;
        sheet->*field = value;
        self->changed();
    };
    return out;
}

} // namespace KestCore
