#pragma once
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/ToolKit/Dialogs/PageRange.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// The state of the page dialog: which pages, and how they become files.
// Main thread only; always held by a shared_ptr, because the readers on
// their worker thread see it only through a weak_ptr and drop what they
// find once it is gone.
class PageAsker : public std::enable_shared_from_this<PageAsker>, public Observable {
public:
    using Opener = std::function<std::unique_ptr<PdfModule::PdfPreview>(const fs::path& file)>;
    static constexpr int thumbnailLimit = 60;
    static constexpr int thumbnailWidth = 90, thumbnailHeight = 120;

    static std::shared_ptr<PageAsker> make(std::shared_ptr<MainQueue> queue = MainQueue::main(),
                                           Opener opener = [](const fs::path& file) {
                                               return PdfModule::openPreview(file);
                                           });
    ~PageAsker();
    PageAsker(const PageAsker&) = delete;
    PageAsker& operator=(const PageAsker&) = delete;

    const std::string& text() const { return text_; }
    PageSplitMode mode() const { return mode_; }
    int n() const { return n_; }
    int pageCount() const { return pageCount_; }
    const std::map<int, PdfModule::PdfThumbnail>& thumbs() const { return thumbs_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    int fileCount() const { return fileCount_; }

    void setText(std::string text);
    void setMode(PageSplitMode mode);
    // At least 1; the stepper keeps it within the page count.
    void setN(int n);

    // Subscribers hear of any property changed; onThumb of a thumbnail that
    // arrived or went (its 1-based page).
    std::function<void(int page)> onThumb;

    // Read afresh every time: the typed list against the shortest file,
    // empty meaning all; no pages when it does not parse.
    PageRangeParser::Result parsed() const;
    std::vector<int> pages() const;
    std::vector<std::vector<int>> plan() const;

    // Seeds from the preset's PDF record and reads the files on a worker:
    // the first, then the others; thumbnails of the first follow one page
    // at a time. Once.
    void load(const fs::path& url, const std::vector<fs::path>& others, const std::optional<PDFOptions>& initial);
    // The window went: the thumbnail loop ends after the page it is on.
    void stop();

    // Texts of the dialog, in the current language.
    std::string headerDetail() const;
    // `none` (no line at all) while the first file's own failure is shown.
    struct Status {
        enum class Kind { error, info, none } kind = Kind::info;
        std::string text;
    };
    Status status() const;
    std::string footer() const;
    // The plan group (from 0) of a page, if it is selected.
    std::optional<int> groupOf(int page, const std::vector<std::vector<int>>& plan) const;
    std::string cellName(int page, std::optional<int> group) const;

    // The preset's options with the answer written into their PDF record.
    PresetOptions answer(const std::optional<PresetOptions>& initial) const;

    // The view's first showing: registers as the context's editor and reads
    // the context's current file with the others; nothing without a current file.
    void showIn(ToolContext& context);

private:
    PageAsker(std::shared_ptr<MainQueue> queue, Opener opener);
    struct Reading {
        PdfModule::PdfPreview::State first = PdfModule::PdfPreview::State::unreadable;
        int firstCount = 0;
        std::vector<int> others;
    };
    void apply(const Reading& reading);
    void setThumb(int page, std::optional<PdfModule::PdfThumbnail> thumb);
    void changed();

    std::shared_ptr<MainQueue> queue_;
    Opener opener_;
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
    bool loaded_ = false;

    std::string text_;
    PageSplitMode mode_ = PageSplitMode::single;
    int n_ = 2;
    int pageCount_ = 0;
    std::map<int, PdfModule::PdfThumbnail> thumbs_;
    std::optional<std::string> loadError_;
    int fileCount_ = 1;
    std::vector<fs::path> files_; // the first file, then the others, as loaded
    std::string shortestName_;    // the name of the file with the fewest pages
};

} // namespace KestCore
