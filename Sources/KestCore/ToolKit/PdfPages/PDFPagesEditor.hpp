#pragma once
// The state of one PDF page editor window on the shared batch (ToolBatch.hpp): the page
// model of the opened file, the selection and its anchor, the thumbnails and the texts
// shown. Thumbnails are drawn on workers, each with its own preview opened from an
// opening's bytes, and come back through the main queue one page at a time.
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/ToolKit/Framework/ToolBatch.hpp"
#include "KestCore/ToolKit/PdfPages/PDFPagesModel.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KestCore {

class PDFPagesEditor : public ToolEditor<PDFPagesEditor> {
public:
    using Opening = std::shared_ptr<const PdfModule::PdfPagesSource>;
    using Preview = std::shared_ptr<const PdfModule::PdfPreview>;
    // The keys held at a click; Ctrl stands for Command.
    struct Modifiers {
        bool shift = false;
        bool command = false;
    };

    struct Services {
        // A PDF opened for arranging (PdfModule::openPages); main thread.
        std::function<Opening(const std::filesystem::path& file, int number)> openPages;
        // The keys held right now (the view binds the window system's query).
        std::function<Modifiers()> modifiers;
        // The open panel for PDF files; empty when cancelled.
        std::function<std::vector<std::filesystem::path>()> pickPDFs;
        // A PDF held in memory opened for a look (PdfModule::openPreview); on a worker.
        std::function<Preview(std::shared_ptr<const std::string> bytes)> openPreview;
        ToolWork::Background background;
        // The screen's pixels a point for thumbnails; at most 2 is used.
        double pixelRatio = 1;
    };

    static std::shared_ptr<PDFPagesEditor> make(Services services,
                                                std::shared_ptr<MainQueue> queue = MainQueue::main());
    static std::shared_ptr<PDFPagesEditor> make() { return make(Services{}); }

    // The side of the box thumbnails are fitted into, in points.
    static constexpr int thumbBox = 260;
    static constexpr double initialThumbSize = 132;

    // Published.
    const PDFPagesModel& model() const { return model_; }
    const PDFPageIds& selection() const { return selection_; }
    const std::optional<std::string>& anchor() const { return anchor_; }
    const std::unordered_map<PdfPageRef, ToolImage>& thumbs() const { return thumbs_; }
    double thumbSize() const { return thumbSize_; }
    bool busy() const { return saving(); }
    const std::optional<std::string>& message() const { return message_; }
    const std::optional<int>& dropIndex() const { return dropIndex_; }
    // Plain.
    const std::optional<std::filesystem::path>& source() const { return source_; }
    const std::optional<PdfInfo>& attributes() const { return attributes_; }

    // The window's own writes.
    void setThumbSize(double size);
    void setDropIndex(std::optional<int> index);
    void setMessage(std::optional<std::string> text);
    // The window's changes of the model: turns and moves of the selection,
    // undo and redo; none touches the selection or the texts.
    void rotateSelection(int degrees);
    void moveSelection(int destination);
    void undo();
    void redo();

    // Opens the file and replaces the whole state (thumb size, busy and
    // drop index excepted); may set an error.
    void load(const std::filesystem::path& file);
    // Starts drawing the thumbnails of pages neither drawn nor on their way.
    void renderThumbs();
    // The selection rules of a click, reading the keys held now.
    void click(const std::string& id);
    void selectAll();
    // A drag begun on a card: an unselected card becomes the whole selection
    // and the anchor; a selected one leaves the selection as it is.
    void dragBegins(const std::string& id);
    // Deletes the selected pages unless they are every page.
    void delete_();
    // Just after the last selected page, else the end.
    int insertionIndex() const;
    // Every page of the files at `at` (clamped), as one undo step; they become the selection.
    // Nothing while no file is open (unreadable or locked).
    void insertFiles(const std::vector<std::filesystem::path>& files, int at);
    // One opening per file that opens and is not locked, its pages made entries
    // named by the file; its opening kept in the model.
    std::vector<PDFPageEntry> entries(const std::vector<std::filesystem::path>& files);
    // Asks for PDFs and puts their pages where the selected ones stood.
    void replaceSelection();
    // The selected pages as a new PDF beside the opened one; its path, or
    // nothing when nothing was written.
    std::optional<std::filesystem::path> extract();
    // Every page, in order, as a copy beside the opened file ("a (2).pdf"):
    // built here, written on the batch's worker while busy; with the window's
    // context the copy counts and the batch moves on. `done` gets its path, or
    // nothing when nothing was written (the error says why), on the main
    // queue while the editor lives; at once when the build fails.
    using Saved = std::function<void(std::optional<std::filesystem::path> written)>;
    void saveCopy(Saved done, const std::shared_ptr<ToolContext>& context = nullptr);
    // The editor's keyboard commands; whether the key was used.
    bool handleKey(const ToolKey& key);

private:
    PDFPagesEditor(Services services, std::shared_ptr<MainQueue> queue);
    struct Job {
        PdfPageRef page;
        int index = 0;
    };
    Opening open(const std::filesystem::path& file, int number) const;
    void drawn(std::uint64_t load, PdfPageRef page, ToolImage image);
    void clearTexts();
    // The built document, or nothing with the keep-failed text.
    std::shared_ptr<const PdfModule::PdfPagesBuilt> built(PdfModule::PdfPagesMade made);
    int matching() const;
    PDFPageIds idsOf(const std::vector<PDFPageEntry>& entries) const;

    Services services_;
    int nextOpening_ = 1;
    std::uint64_t loads_ = 0;
    // The same, read by the workers.
    std::shared_ptr<std::atomic<std::uint64_t>> currentLoad_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Pages whose thumbnails are on their way, so none is drawn twice.
    std::unordered_set<PdfPageRef> queued_;

    PDFPagesModel model_;
    PDFPageIds selection_;
    std::optional<std::string> anchor_;
    std::unordered_map<PdfPageRef, ToolImage> thumbs_;
    double thumbSize_ = initialThumbSize;
    std::optional<std::string> message_;
    std::optional<int> dropIndex_;
    std::optional<std::filesystem::path> source_;
    std::optional<PdfInfo> attributes_;
};

} // namespace KestCore
