/*
 * Keeps the answer to "which pages, split how" for one or several PDFs. load starts a worker that
 * opens the files and posts first a Reading, then one thumbnail after another, to the queue, where
 * apply and setThumb store them. Pages, plan, status and footer are worked out on demand from the
 * text, mode, number and page count, so a change to one of these cannot leave a stale result
 * behind. answer finally writes the choice into a copy of the preset's options.
 */
#include "KestCore/ToolKit/Dialogs/PageAsker.hpp"

#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>

namespace KestCore {

namespace {

using State = PdfModule::PdfPreview::State;

std::unique_ptr<PdfModule::PdfPreview> opened(const PageAsker::Opener& opener, const fs::path& file) {
    try {
        return opener(file);
    } catch (...) {
        // A module that cannot be had reads as a file that cannot be read.
        return nullptr;
    }
}

} // namespace

// The constructor is private, so std::make_shared cannot reach it. load needs a shared_ptr owner,
// since weak_from_this would otherwise give an empty pointer.
std::shared_ptr<PageAsker> PageAsker::make(std::shared_ptr<MainQueue> queue, Opener opener) {
    return std::shared_ptr<PageAsker>(new PageAsker(std::move(queue), std::move(opener)));
}

PageAsker::PageAsker(std::shared_ptr<MainQueue> queue, Opener opener)
    : queue_(std::move(queue)), opener_(std::move(opener)) {}

// The flag is a shared atomic that the worker holds too, so it can still be read after this object
// is gone.
PageAsker::~PageAsker() { stop(); }

void PageAsker::changed() { notifyChanged(); }

void PageAsker::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    changed();
}

void PageAsker::setMode(PageSplitMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    changed();
}

void PageAsker::setN(int n) {
    // Clamped before the comparison, so setN(0) while n_ is 1 notifies nobody.
    n = std::max(n, 1);
    if (n == n_) return;
    n_ = n;
    changed();
}

// Until a page count is known it is 0, and even an empty text then gives a failure and no pages.
PageRangeParser::Result PageAsker::parsed() const { return PageRangeParser::parse(text_, pageCount_, true); }

std::vector<int> PageAsker::pages() const { return parsed().pages; }

std::vector<std::vector<int>> PageAsker::plan() const { return PageSplitPlan::plan(pages(), mode_, n_); }

void PageAsker::load(const fs::path& url, const std::vector<fs::path>& others,
                     const std::optional<PDFOptions>& initial) {
    if (loaded_) return;
    loaded_ = true;
    // The fields are written directly, so the single changed() below announces them together with
    // the file count.
    if (initial) {
        text_ = initial->pages.value_or("");
        mode_ = PageSplitModes::fromSplit(initial->split);
        n_ = initial->splitN.value_or(2);
    }
    fileCount_ = static_cast<int>(others.size()) + 1;
    // The first file sits at 0 and others[i] at i + 1; apply relies on this to find the name of
    // the shortest file.
    files_ = {url};
    files_.insert(files_.end(), others.begin(), others.end());
    changed();

    // A strong pointer here would keep the dialog's state alive until the last file was read, and
    // could run its destructor on the worker.
    std::weak_ptr<PageAsker> weak = weak_from_this();
    startThread([weak, queue = queue_, opener = opener_, stopped = stopped_, url, others] {
        auto gone = [&] { return stopped->load() || weak.expired(); };
        // Held open past the loop over the others, because the thumbnails are drawn from it
        // afterwards.
        const std::unique_ptr<PdfModule::PdfPreview> first = opened(opener, url);
        Reading reading;
        if (first) {
            reading.first = first->state();
            reading.firstCount = first->pageCount();
        }
        for (const fs::path& other : others) {
            if (gone()) return;
            const auto document = opened(opener, other);
            // A file that is locked or does not open still gets an entry, 0, so the positions keep
            // matching files_.
            reading.others.push_back(document && document->state() == State::open ? document->pageCount() : 0);
        }
        if (!queue) return;
        // Posted ahead of the thumbnails, so the page count need not wait for any drawing.
        queue->post([weak, reading] {
            if (auto self = weak.lock()) self->apply(reading);
        });
        if (!first || reading.first != State::open) return;
        // A document of 200 pages gets 60 thumbnails, one of 12 pages gets 12.
        const int limit = std::min(reading.firstCount, thumbnailLimit);
        for (int index = 0; index < limit && !gone(); ++index) {
            auto thumb = first->thumbnail(index, thumbnailWidth, thumbnailHeight);
            queue->post([weak, index, thumb = std::move(thumb)]() mutable {
                if (auto self = weak.lock()) self->setThumb(index + 1, std::move(thumb));
            });
        }
    });
}

// Posts already in the queue still land as long as the object lives.
void PageAsker::stop() { stopped_->store(true); }

void PageAsker::apply(const Reading& reading) {
    // Page count 0 together with an error is what status takes as the sign of a failed first file.
    if (reading.first != State::open) {
        loadError_ =
            L10n::t(reading.first == State::locked ? "tool.askPages.error.locked" : "tool.askPages.error.unreadable");
        pageCount_ = 0;
        changed();
        return;
    }
    // The typed pages must exist in every file that could be read, so the smallest count wins.
    // With 12 pages in the first and {8, 0, 8} in the others, shortest becomes 8 and at 1: the 0
    // only sets someUnread, and the second 8 is not smaller, so the earlier file is named.
    int shortest = reading.firstCount;
    std::size_t at = 0;
    bool someUnread = false;
    for (std::size_t i = 0; i < reading.others.size(); ++i) {
        const int count = reading.others[i];
        if (count <= 0) someUnread = true;
        else if (count < shortest) {
            shortest = count;
            at = i + 1;
        }
    }
    if (someUnread) loadError_ = L10n::t("tool.askPages.error.others");
    pageCount_ = shortest;
    shortestName_ = at < files_.size() ? files_[at].filename().string() : std::string();
    changed();
}

// An empty thumbnail removes the page's entry. onThumb is called either way, changed() is not.
void PageAsker::setThumb(int page, std::optional<PdfModule::PdfThumbnail> thumb) {
    if (thumb) thumbs_.insert_or_assign(page, std::move(*thumb));
    else thumbs_.erase(page);
    if (onThumb) onThumb(page);
}

std::string PageAsker::headerDetail() const {
    if (pageCount_ == 0) return {};
    if (fileCount_ < 2) return L10n::t("tool.askPages.detail.one", pageCount_);
    return L10n::t("tool.askPages.detail.many", fileCount_, pageCount_);
}

PageAsker::Status PageAsker::status() const {
    // A first file that could not be read has its own message; no page of it exists to be wrong about.
    if (pageCount_ == 0 && loadError_) return {Status::Kind::none, {}};
    const PageRangeParser::Result result = parsed();
    // Page 0 is out of range as well but missing from every file, hence the test against
    // pageCount_. Asking for page 5 of files with 10 and 4 pages names the second file.
    if (const auto& failure = result.failure) {
        // Over several files the page is missing from the shortest one, which the header may not name.
        if (failure->kind == PageRangeParser::Failure::Kind::outOfRange && failure->number > pageCount_ &&
            fileCount_ > 1 && !shortestName_.empty())
            return {Status::Kind::error, L10n::t("tool.askPages.failure.outOfRangeIn", shortestName_, failure->number)};
        return {Status::Kind::error, failure->message()};
    }
    const int count = static_cast<int>(result.pages.size());
    if (text_.empty()) return {Status::Kind::info, L10n::t("tool.askPages.status.all", count)};
    return {Status::Kind::info, L10n::t("tool.askPages.status.selected", count, PageSplitPlan::summary(result.pages))};
}

std::string PageAsker::footer() const {
    const std::size_t groups = plan().size();
    return groups ? L10n::t("tool.askPages.footer.files", groups) : std::string();
}

// parse lists each page once, so a page is in one group at most. Taking the plan as an argument
// lets a caller compute it once for many cells.
std::optional<int> PageAsker::groupOf(int page, const std::vector<std::vector<int>>& plan) const {
    for (std::size_t g = 0; g < plan.size(); ++g)
        if (std::find(plan[g].begin(), plan[g].end(), page) != plan[g].end()) return static_cast<int>(g);
    return std::nullopt;
}

std::string PageAsker::cellName(int page, std::optional<int> group) const {
    return group ? L10n::t("tool.askPages.cell.selected", page, *group + 1)
                 : L10n::t("tool.askPages.cell.excluded", page);
}

PresetOptions PageAsker::answer(const std::optional<PresetOptions>& initial) const {
    PresetOptions options = initial.value_or(PresetOptions{});
    PDFOptions pdf = options.pdf.value_or(PDFOptions{});
    // Blank text leaves the record without pages, which load reads back as empty text, meaning
    // all. Otherwise the resolved pages are stored: "8-" against 10 pages becomes "8-10".
    if (Unicode::trimSpaces(text_).empty()) pdf.pages.reset();
    else pdf.pages = PageSplitPlan::engineSpec(pages());
    pdf.split = PageSplitModes::split(mode_);
    // Reset for the other modes, so a number from the initial preset does not linger.
    if (mode_ == PageSplitMode::everyN || mode_ == PageSplitMode::nParts) pdf.splitN = n_;
    else pdf.splitN.reset();
    pdf.askPages = false;
    options.pdf = std::move(pdf);
    return options;
}

void PageAsker::showIn(ToolContext& context) {
    context.editor = shared_from_this();
    const std::optional<fs::path> current = context.current();
    if (!current) return;
    std::vector<fs::path> others;
    // Compared by path, so a second listing of the current file is left out too: {a, b, a} with a
    // current gives the others {b} and a file count of 2.
    for (const fs::path& file : context.files)
        if (file != *current) others.push_back(file);
    std::optional<PDFOptions> initial;
    if (context.initial) initial = context.initial->pdf;
    load(*current, others, initial);
}

} // namespace KestCore
