/*
 * Opens PDFs as page sources and builds a new PDF from pages picked out of them. Opening hides a
 * PdfSource behind the module's interface, and arrangePagesHere casts back to Opening to reach it
 * before handing the list to PdfArrangement. The outcome is either a PdfBuildError or a Built
 * object, which puts the finished file at a target path on request. The class's static functions
 * and the exported C entries share the same helpers.
 */
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Pdf/PdfArrangement.hpp"
#include "KestCore/Platform/Pdf/PdfSource.hpp"

#include <cerrno>

namespace KestCore {

namespace {

class Opening final : public PdfModule::PdfPagesSource {
public:
    Opening(const fs::path& file, int number) : source_(PdfSource::open(file, number)) {}

    State state() const override {
        switch (source_->state()) {
        case PdfSource::State::open: return State::open;
        case PdfSource::State::locked: return State::locked;
        case PdfSource::State::empty: return State::empty;
        // Leaves the switch for the final return, so a value outside the listed states also reads
        // as unreadable.
        case PdfSource::State::unreadable: break;
        }
        return State::unreadable;
    }
    int number() const override { return source_->number(); }
    int pageCount() const override { return source_->pageCount(); }
    std::optional<PdfPageRef> page(int index) const override { return source_->page(index); }
    int rotation(int index) const override { return source_->rotation(index); }
    PdfInfo info() const override { return source_->info(); }
    std::shared_ptr<const std::string> bytes() const override { return source_->sharedBytes(); }

    // Borrowed: the reference is valid only while this Opening lives.
    const PdfSource& source() const { return *source_; }

private:
    std::unique_ptr<PdfSource> source_;
};

class Built final : public PdfModule::PdfPagesBuilt {
public:
    explicit Built(PdfBuilt built) : built_(std::move(built)) {}

    // Reports failures as a result value instead of throwing. The message is optional, so failure
    // may be null.
    Placed place(const fs::path& target, std::string* failure) const override {
        try {
            built_.place(target);
            return Placed::placed;
        } catch (const FileError& e) {
            if (failure) *failure = e.what();
            // A taken name is kept apart from other errors so the caller can react to it. A full
            // disk and an exhausted quota both count as noSpace.
            if (e.code == EEXIST) return Placed::nameTaken;
            return e.code == ENOSPC || e.code == EDQUOT ? Placed::noSpace : Placed::failed;
        } catch (const std::exception& e) {
            if (failure) *failure = e.what();
            return Placed::failed;
        }
    }

private:
    PdfBuilt built_;
};

// The module's entries call these, never the public names: the executable defines those as its road
// into the module, and the module's calls would bind to them and come back here without end.
std::unique_ptr<PdfModule::PdfPagesSource> openPagesHere(const fs::path& file, int number) {
    return std::make_unique<Opening>(file, number);
}

PdfModule::PdfPagesMade arrangePagesHere(const PdfModule::PdfPagesSource& first,
                                         const std::vector<PdfModule::PdfPagesChosen>& chosen,
                                         const std::optional<PdfInfo>& attributes) {
    // Only openings made here can be read: any other is a source that does not open.
    const auto* opening = dynamic_cast<const Opening*>(&first);
    if (!opening) return PdfBuildError::read;
    std::vector<PdfChosenPage> pages;
    pages.reserve(chosen.size());
    for (const PdfModule::PdfPagesChosen& page : chosen) {
        // The cast also gives null for a null source, so such an entry ends in a read error like a
        // foreign one.
        const auto* from = dynamic_cast<const Opening*>(page.source);
        if (!from) return PdfBuildError::read;
        // Stores the address of the source, not a copy, so every chosen opening must stay alive
        // until build returns. Order and repeats in the chosen list are passed on unchanged.
        pages.push_back({&from->source(), page.sourceIndex, page.rotation});
    }
    auto built = PdfArrangement::build(opening->source(), pages, attributes);
    if (auto* error = std::get_if<PdfBuildError>(&built)) return *error;
    return std::make_unique<Built>(std::move(std::get<PdfBuilt>(built)));
}

} // namespace

std::unique_ptr<PdfModule::PdfPagesSource> PdfModule::openPages(const fs::path& file, int number) {
    return openPagesHere(file, number);
}

PdfModule::PdfPagesMade PdfModule::arrangePages(const PdfPagesSource& first, const std::vector<PdfPagesChosen>& chosen,
                                                const std::optional<PdfInfo>& attributes) {
    return arrangePagesHere(first, chosen, attributes);
}

} // namespace KestCore

// Ownership passes to the caller through the raw pointer, which must be deleted or put back into a
// unique_ptr.
extern "C" __attribute__((visibility("default"))) KestCore::PdfModule::PdfPagesSource*
kestrand_pdf_pages_open(const char* file, int number) {
    return KestCore::openPagesHere(file, number).release();
}

// The result is assigned through made, which must already point to a constructed object, since its
// old value is replaced. The other pointers are dereferenced too, so none may be null; absent
// attributes are passed as an empty optional.
extern "C" __attribute__((visibility("default"))) void
kestrand_pdf_arrange(const KestCore::PdfModule::PdfPagesSource* first,
                     const std::vector<KestCore::PdfModule::PdfPagesChosen>* chosen,
                     const std::optional<KestCore::PdfInfo>* attributes, KestCore::PdfModule::PdfPagesMade* made) {
    *made = KestCore::arrangePagesHere(*first, *chosen, *attributes);
}
