#include "KestCore/ToolKit/PdfPages/PDFPagesEditor.hpp"

#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

// The default way to open a document, used by make when the caller gives none.
PDFPagesEditor::Opening standardOpen(const fs::path& file, int number) { return PdfModule::openPages(file, number); }

PDFPagesEditor::Preview standardPreview(std::shared_ptr<const std::string> bytes) {
    return PdfModule::openPreview(std::move(bytes));
}

// The preview's white-backed words as the tools' premultiplied RGBA (opaque, so unchanged).
ToolImage imageOf(const PdfModule::PdfThumbnail& thumb) {
    auto buffer = std::make_shared<VisualKit::PixelBuffer>();
    buffer->width = thumb.width;
    buffer->height = thumb.height;
    buffer->data.resize(thumb.pixels.size() * 4);
    for (std::size_t at = 0; at < thumb.pixels.size(); ++at) {
        // The word holds red, green and blue from bit 16 down, and each cast keeps the low eight
        // bits: 0x102030 gives 0x10, 0x20, 0x30. Shifting makes this independent of the machine's
        // byte order.
        const std::uint32_t word = thumb.pixels[at];
        buffer->data[at * 4 + 0] = static_cast<std::uint8_t>(word >> 16);
        buffer->data[at * 4 + 1] = static_cast<std::uint8_t>(word >> 8);
        buffer->data[at * 4 + 2] = static_cast<std::uint8_t>(word);
        buffer->data[at * 4 + 3] = 0xFF;
    }
    return buffer;
}

// A fresh model: no pages, an empty history, no opened document.
PDFPagesModel emptyModel() { return PDFPagesModel{}; }

// How often a free name is looked for again when it was taken before the write.
constexpr int placeAttempts = 64;

// Where a document went: nothing when it failed, and whether a full disk was why.
struct Placing {
    std::optional<fs::path> path;
    bool noSpace = false;
};

// Placed under the first free name `target` gives. The name is checked and then written:
// a file made in between takes it, and the next free one is used.
Placing placed(const PdfModule::PdfPagesBuilt& built, const std::function<fs::path()>& target) {
    using Placed = PdfModule::PdfPagesBuilt::Placed;
    // target is asked again in each round, so it has to look at the folder anew. Just a taken name
    // is worth another round; a full disk or another failure would meet the next name too. When
    // all 64 rounds find the name taken, the result is a plain failure.
    for (int attempt = 0; attempt < placeAttempts; ++attempt) {
        const fs::path to = target();
        const auto outcome = built.place(to);
        if (outcome == Placed::nameTaken) continue;
        if (outcome == Placed::noSpace) return {std::nullopt, true};
        if (outcome == Placed::failed) break;
        return {to};
    }
    return {};
}

} // namespace


// Fills in the services left out, so the methods can call them without a test. Without a picker
// the list of files is empty and replaceSelection changes no pages. The editor has to be owned by
// a shared_ptr, as renderThumbs takes a weak pointer to it.
std::shared_ptr<PDFPagesEditor> PDFPagesEditor::make(Services services, std::shared_ptr<MainQueue> queue) {
    if (!services.openPages) services.openPages = standardOpen;
    if (!services.modifiers) services.modifiers = [] { return Modifiers{}; };
    if (!services.pickPDFs) services.pickPDFs = [] { return std::vector<fs::path>{}; };
    if (!services.openPreview) services.openPreview = standardPreview;
    return std::shared_ptr<PDFPagesEditor>(new PDFPagesEditor(std::move(services), std::move(queue)));
}

// The base class is initialised before the members, so services.background is read before services
// is moved from.
PDFPagesEditor::PDFPagesEditor(Services services, std::shared_ptr<MainQueue> queue)
    : ToolEditor(std::move(queue), services.background), services_(std::move(services)) {}

void PDFPagesEditor::setThumbSize(double size) {
    thumbSize_ = size;
    changed();
}

// Dragging a page of the selection takes the whole selection along; dragging any other page first
// selects it alone and makes it the start of the next shift range.
void PDFPagesEditor::dragBegins(const std::string& id) {
    if (selection_.count(id)) return;
    selection_ = {id};
    anchor_ = id;
    changed();
}

void PDFPagesEditor::setDropIndex(std::optional<int> index) {
    dropIndex_ = index;
    changed();
}

void PDFPagesEditor::setMessage(std::optional<std::string> text) {
    message_ = std::move(text);
    changed();
}

void PDFPagesEditor::rotateSelection(int degrees) {
    model_.rotate(selection_, degrees);
    changed();
}

void PDFPagesEditor::moveSelection(int destination) {
    model_.move(selection_, destination);
    changed();
}

// The history takes the current pages and gives back the earlier ones, or nothing when there is no
// step. The selection is left as it is, so it can hold ids that match no page; matching counts the
// rest. Images in thumbs_ outlast a deletion, so a page that returns can show at once.
void PDFPagesEditor::undo() {
    if (auto pages = model_.history.undo(model_.pages)) model_.pages = std::move(*pages);
    changed();
}

void PDFPagesEditor::redo() {
    if (auto pages = model_.history.redo(model_.pages)) model_.pages = std::move(*pages);
    changed();
}

// Does not signal the change; the callers do so when they are done.
void PDFPagesEditor::clearTexts() {
    error_.reset();
    message_.reset();
}

PDFPagesEditor::Opening PDFPagesEditor::open(const fs::path& file, int number) const {
    // Without the PDF module no file opens; the texts say so as for a file that does not.
    try {
        return services_.openPages(file, number);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void PDFPagesEditor::load(const fs::path& file) {
    // The new number stops thumbnail jobs still running for the old document and makes drawn drop
    // what they have already posted. Pages waiting for those jobs are forgotten with queued_.
    currentLoad_->store(++loads_);
    queued_.clear();
    source_ = file;
    clearTexts();
    selection_.clear();
    anchor_.reset();
    thumbs_.clear();

    // Taken even when the file does not open, and not given out again, so pages of two openings
    // cannot be mixed up.
    const int number = nextOpening_++;
    Opening opening = open(file, number);
    using State = PdfModule::PdfPagesSource::State;
    const State state = opening ? opening->state() : State::unreadable;
    // An empty document counts as opened: it becomes the model's source and pages can be inserted
    // into it, though the message says it has none.
    const bool opened = state == State::open || state == State::empty;
    // Kept for extract and saveCopy. They come from the loaded document; inserted files do not
    // change them.
    attributes_.reset();
    if (opened) {
        PdfInfo info = opening->info();
        if (!info.empty()) attributes_ = std::move(info);
    }
    // The old pages and history go even when the new file did not open, so the list does not show
    // pages of a document other than source_.
    model_ = emptyModel();
    if (state == State::locked) {
        error_ = L10n::t("tool.pdfPages.locked");
        changed();
        return;
    }
    if (opened) {
        model_.pages = PDFPagesModel::entries(*opening, std::nullopt);
        model_.source = number;
        // Moved last, as entries above still reads the opening.
        model_.openings[number] = std::move(opening);
    }
    if (opened && model_.pages.empty()) error_ = L10n::t("tool.pdfPages.noPages");
    if (!opened) error_ = L10n::t("tool.pdfPages.unreadable");
    changed();
    renderThumbs();
}

// Asks for the images not yet there, with one background job for each opening, so a file's preview
// is opened once for all its missing pages.
void PDFPagesEditor::renderThumbs() {
    // The missing pages of each opening, in the order they stand.
    std::map<int, std::vector<Job>> missing;
    for (const PDFPageEntry& entry : model_.pages) {
        // Skips pages that are drawn or on their way. Since a page is marked as soon as it is met,
        // one that stands twice in the list is asked for once.
        if (thumbs_.contains(entry.page) || queued_.contains(entry.page)) continue;
        queued_.insert(entry.page);
        missing[entry.source].push_back({entry.page, entry.sourceIndex});
    }
    // A ratio of 1.5 draws at one and a half times thumbBox, rounded; 3 is held to 2, and anything
    // below 1 is raised to 1.
    const double ratio = std::clamp(services_.pixelRatio, 1.0, 2.0);
    const int pixels = static_cast<int>(std::lround(thumbBox * ratio));
    for (auto& [number, opening] : missing) {
        // A structured binding cannot be captured in C++17: the lambda takes a copy by name.
        const std::vector<Job>& jobs = opening;
        const auto found = model_.openings.find(number);
        // Fetched here, so the job holds the shared bytes and does not touch the model from
        // another thread. Without an opening they are null and the pages get empty images.
        std::shared_ptr<const std::string> bytes = found != model_.openings.end() && found->second
                                                       ? found->second->bytes()
                                                       : std::shared_ptr<const std::string>();
        // The weak pointer lets the editor go while a job runs. The queue and the load counter are
        // held by the job itself, so both can still be used then.
        auto work = [weak = weak_from_this(), queue = queue_, open = services_.openPreview, bytes, jobs, pixels,
                     load = loads_, current = currentLoad_] {
            Preview preview;
            // A preview that fails to open stays null and the loop still runs, so its pages are
            // answered and leave queued_.
            try {
                if (bytes) preview = open(bytes);
            } catch (...) {
            }
            for (const Job& job : jobs) {
                // Images of a load that was replaced, or of an editor that is gone, would be dropped.
                if (current->load() != load || weak.expired()) return;
                ToolImage image;
                try {
                    // A damaged file's pages past what the renderer sees keep their placeholder.
                    if (preview && preview->state() == PdfModule::PdfPreview::State::open)
                        if (auto thumb = preview->thumbnail(job.index, pixels, pixels)) image = imageOf(*thumb);
                } catch (...) {
                }
                // The editor is locked and changed just inside the posted call, on the queue's
                // side, not on the worker.
                queue->post([weak, load, page = job.page, image] {
                    if (auto self = weak.lock()) self->drawn(load, page, image);
                });
            }
        };
        try {
            background_(std::move(work));
        } catch (...) {
            // The job was not taken, so its pages are released and the next renderThumbs asks for
            // them again.
            for (const Job& job : jobs) queued_.erase(job.page);
        }
    }
}

void PDFPagesEditor::drawn(std::uint64_t load, PdfPageRef page, ToolImage image) {
    // The job tested this too, but another load may have come while the call waited in the queue.
    if (load != loads_) return;
    queued_.erase(page);
    // An empty image is not stored, and since the page has also left queued_, a later renderThumbs
    // tries it again.
    if (image) thumbs_[page] = std::move(image);
    else thumbs_.erase(page);
    changed();
}

void PDFPagesEditor::click(const std::string& id) {
    const Modifiers held = services_.modifiers();
    const auto position = [&](const std::string& wanted) -> std::optional<std::size_t> {
        for (std::size_t at = 0; at < model_.pages.size(); ++at)
            if (model_.pages[at].id == wanted) return at;
        return std::nullopt;
    };
    // Selects from the anchor to the clicked page in either direction and leaves the anchor: with
    // it at 4, a click at 1 selects 1 to 4, and one at 6 then selects 4 to 6. The anchor is an id,
    // so it follows a page that moved; when its page is gone the click counts as one without
    // shift.
    if (held.shift && anchor_) {
        const auto from = position(*anchor_), to = position(id);
        if (from && to) {
            selection_.clear();
            for (std::size_t at = std::min(*from, *to); at <= std::max(*from, *to); ++at)
                selection_.insert(model_.pages[at].id);
            changed();
            return;
        }
    }
    if (held.command) {
        // Erase answers 0 when the id was not selected, so the click turns the page on or off. The
        // anchor moves to it in both cases.
        if (!selection_.erase(id)) selection_.insert(id);
    } else {
        selection_ = {id};
    }
    anchor_ = id;
    changed();
}

void PDFPagesEditor::selectAll() {
    selection_ = idsOf(model_.pages);
    changed();
}

int PDFPagesEditor::matching() const { return static_cast<int>(model_.indices(selection_).size()); }

PDFPageIds PDFPagesEditor::idsOf(const std::vector<PDFPageEntry>& entries) const {
    PDFPageIds ids;
    for (const PDFPageEntry& entry : entries) ids.insert(entry.id);
    return ids;
}

void PDFPagesEditor::delete_() {
    if (selection_.empty()) return;
    clearTexts();
    // Ids left over from an undo match no page: only those that do count.
    const int count = matching();
    // Selecting 3 of 3 pages is refused, 2 of 3 goes on. With no pages and only leftover ids both
    // counts are 0, and the first test keeps that from passing for deleting everything.
    if (count > 0 && count == static_cast<int>(model_.pages.size())) {
        error_ = L10n::t("tool.pdfPages.deleteAll");
        changed();
        return;
    }
    model_.delete_(selection_);
    selection_.clear();
    changed();
}

// The place after the last selected page, taking the indices as ascending: 1 and 3 selected among
// 6 pages give 4. With no match it is the end, 6.
int PDFPagesEditor::insertionIndex() const {
    const std::vector<int> at = model_.indices(selection_);
    return at.empty() ? static_cast<int>(model_.pages.size()) : at.back() + 1;
}

// Files that do not open, are locked or have no pages are passed over, so the result can cover
// part of the list; the callers report a failure when it is empty.
std::vector<PDFPageEntry> PDFPagesEditor::entries(const std::vector<fs::path>& files) {
    std::vector<PDFPageEntry> made;
    for (const fs::path& file : files) {
        const int number = nextOpening_++;
        Opening opening = open(file, number);
        if (!opening || opening->state() != PdfModule::PdfPagesSource::State::open) continue;
        std::vector<PDFPageEntry> pages = PDFPagesModel::entries(*opening, file.filename().string());
        if (pages.empty()) continue;
        // Kept beside the pages, as thumbnails look up an opening by its number. It stays when the
        // pages are undone, so redo still finds it.
        model_.openings[number] = std::move(opening);
        made.insert(made.end(), pages.begin(), pages.end());
    }
    return made;
}

void PDFPagesEditor::insertFiles(const std::vector<fs::path>& files, int at) {
    // A file that did not open keeps its message; there is no document to add to.
    if (!model_.source) return;
    clearTexts();
    std::vector<PDFPageEntry> made = entries(files);
    if (made.empty()) {
        error_ = L10n::t("tool.pdfPages.readFailed");
        changed();
        return;
    }
    // Recorded after the files gave pages, so a failed insertion leaves no step to undo.
    model_.history.record(model_.pages);
    // A drop place may no longer fit the list: with 5 pages, 9 becomes 5 and -1 becomes 0.
    const int position = std::clamp(at, 0, static_cast<int>(model_.pages.size()));
    model_.pages.insert(model_.pages.begin() + position, made.begin(), made.end());
    selection_ = idsOf(made);
    message_ = L10n::t("tool.pdfPages.inserted", static_cast<int>(made.size()));
    changed();
    renderThumbs();
}

void PDFPagesEditor::replaceSelection() {
    // Only ids that match a page have a place to be replaced at.
    if (selection_.empty() || matching() == 0) return;
    clearTexts();
    // Signalled before the picker is asked, so the old texts are gone while the user chooses. An
    // empty choice then ends with the pages as they were.
    changed();
    const std::vector<fs::path> files = services_.pickPDFs();
    if (files.empty()) return;
    std::vector<PDFPageEntry> made = entries(files);
    if (made.empty()) {
        error_ = L10n::t("tool.pdfPages.readFailed");
        changed();
        return;
    }
    model_.replace(selection_, made);
    selection_ = idsOf(made);
    changed();
    renderThumbs();
}

// Takes the document out of the result, or sets the error text for any kind of failure, a null
// pointer included. Shared ownership lets saveCopy's job carry it to the worker.
std::shared_ptr<const PdfModule::PdfPagesBuilt> PDFPagesEditor::built(PdfModule::PdfPagesMade made) {
    auto* held = std::get_if<std::unique_ptr<PdfModule::PdfPagesBuilt>>(&made);
    if (!held || !*held) {
        error_ = L10n::t("tool.pdfPages.keepFailed");
        changed();
        return nullptr;
    }
    return std::move(*held);
}

std::optional<fs::path> PDFPagesEditor::extract() {
    if (!source_ || selection_.empty()) return std::nullopt;
    clearTexts();
    const int count = matching();
    // Starts as an error, so an exception below ends in built as a failure like any other.
    PdfModule::PdfPagesMade made = PdfBuildError::read;
    try {
        made = model_.document(selection_, attributes_);
    } catch (const std::exception&) {
    }
    const auto document = built(std::move(made));
    if (!document) return std::nullopt;
    const fs::path folder = source_->parent_path();
    const std::string base = source_->stem().string() + " 발췌";
    // For "report.pdf" the base is "report 발췌" in the same folder. The write happens on the
    // calling thread, unlike saveCopy's.
    const Placing target = placed(*document, [&] { return ToolOutput::unique(folder, base, "pdf", true); });
    if (target.path) message_ = L10n::t("tool.pdfPages.extracted", count, target.path->filename().string());
    else error_ = L10n::t(target.noSpace ? "tool.pdfPages.noSpace" : "tool.pdfPages.extractFailed");
    changed();
    return target.path;
}

void PDFPagesEditor::saveCopy(Saved done, const std::shared_ptr<ToolContext>& context) {
    if (saving_ || !source_ || model_.pages.empty()) return;
    PdfModule::PdfPagesMade made = PdfBuildError::read;
    try {
        made = model_.document(std::nullopt, attributes_);
    } catch (const std::exception&) {
    }
    // Built from the openings here; what is built reads only its own bytes, so it is written on the worker.
    auto document = built(std::move(made));
    if (!document) {
        if (done) done(std::nullopt);
        return;
    }
    auto write = [document = std::move(document), source = *source_] {
        Placing target;
        try {
            target = placed(*document, [&] { return ToolOutput::next(source, std::nullopt); });
        } catch (...) {
        }
        if (!target.path) throw ToolError(L10n::t(target.noSpace ? "tool.pdfPages.noSpace" : "tool.pdfPages.saveFailed"));
        return std::vector<fs::path>{*target.path};
    };
    saveFile(*source_, context, std::move(write), {nullptr, nullptr, "tool.pdfPages.saveFailed"},
             [done = std::move(done)](const std::vector<fs::path>& written) {
                 if (done) done(written.empty() ? std::nullopt : std::optional(written.front()));
             });
}

// True means the key was used here. The text is lowered first, as shift turns "z" into "Z" and
// control with shift has to reach redo.
bool PDFPagesEditor::handleKey(const ToolKey& key) {
    const std::string text = Unicode::lowercase(key.characters);
    const bool command = key.has(ToolKey::control), shift = key.has(ToolKey::shift);
    if (text == "z" && command) {
        if (shift) redo();
        else undo();
        return true;
    }
    if (text == "a" && command) {
        selectAll();
        return true;
    }
    // Other control combinations go back to the caller before the plain keys are looked at, so
    // control with delete removes no page.
    if (command) return false;
    if (key.keyCode == KeyCode::deleteBackward || key.keyCode == KeyCode::deleteForward) {
        delete_();
        return true;
    }
    if (text == "[" || text == "]") {
        rotateSelection(text == "[" ? -90 : 90);
        return true;
    }
    // Escape is used up just when there is a selection to clear; otherwise it is left to the
    // caller.
    if (key.keyCode == KeyCode::escape && !selection_.empty()) {
        selection_.clear();
        changed();
        return true;
    }
    return false;
}

} // namespace KestCore
