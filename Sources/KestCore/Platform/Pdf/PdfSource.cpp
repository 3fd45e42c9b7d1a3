/*
 * Turns PDF bytes into a qpdf document and answers questions about its pages and text entries. A
 * file is read whole, then parsed from memory and its page tree surveyed before the page list is
 * taken. Failures on that path leave a source without a document, whose state tells why, and the
 * queries then give empty or zero answers. The source keeps the bytes beside the document, so both
 * can be used later without going back to the file.
 */
#include "KestCore/Platform/Pdf/PdfSource.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Pdf/PdfPageTree.hpp"
#include "KestCore/Platform/Pdf/PdfQuiet.hpp"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace KestCore {

struct PdfSource::Opened {
    // Declared first: the document reads from these bytes for as long as it lives.
    std::shared_ptr<const std::string> bytes;
    std::unique_ptr<QPDF> document;
    std::vector<QPDFPageObjectHelper> pages;
};

PdfSource::~PdfSource() = default;

std::unique_ptr<PdfSource> PdfSource::open(const fs::path& file, int number) {
    // A failed read yields a source with its number set and the state still at its default,
    // unreadable, so the caller gets an object and not an exception.
    FileIO::ReadResult read = FileIO::read(file);
    if (read.status != FileIO::ReadStatus::ok) {
        std::unique_ptr<PdfSource> source(new PdfSource);
        source->number_ = number;
        return source;
    }
    return fromBytes(std::move(read.bytes), number);
}

std::unique_ptr<PdfSource> PdfSource::fromBytes(std::string bytes, int number) {
    std::unique_ptr<PdfSource> source(new PdfSource);
    source->number_ = number;
    auto opened = std::make_unique<Opened>();
    opened->bytes = std::make_shared<const std::string>(std::move(bytes));
    opened->document = PdfQuiet::document();
    try {
        opened->document->processMemoryFile("source", opened->bytes->data(), opened->bytes->size());
    } catch (const QPDFExc& e) {
        // Only a password error counts as locked; other parse errors leave the source unreadable.
        source->state_ = e.getErrorCode() == qpdf_e_password ? State::locked : State::unreadable;
        return source;
    } catch (const std::exception&) {
        return source;
    }
    try {
        // Surveyed before qpdf's own page walk, which a looping or repeating tree keeps busy.
        if (PdfPageTree::survey(*opened->document).damaged) return source;
        opened->pages = QPDFPageDocumentHelper(*opened->document).getAllPages();
    } catch (const std::exception&) {
        return source;
    }
    // A document without pages is still kept: pageCount() gives 0, yet info() and bytes() work
    // because they test opened_ and not the state.
    source->state_ = opened->pages.empty() ? State::empty : State::open;
    source->opened_ = std::move(opened);
    return source;
}

int PdfSource::pageCount() const { return state_ == State::open ? static_cast<int>(opened_->pages.size()) : 0; }

std::optional<PdfPageRef> PdfSource::page(int index) const {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    const QPDFObjGen og = opened_->pages[static_cast<std::size_t>(index)].getObjectHandle().getObjGen();
    return PdfPageRef{number_, og.getObj(), og.getGen()};
}

int PdfSource::rotation(int index) const {
    // pageCount() is 0 unless the state is open, so this check also keeps opened_ from being used
    // while null.
    if (index < 0 || index >= pageCount()) return 0;
    try {
        return PdfQuiet::turnOf(opened_->pages[static_cast<std::size_t>(index)]);
    } catch (const std::exception&) {
        return 0;
    }
}

PdfInfo PdfSource::info() const {
    PdfInfo out;
    if (!opened_) return out;
    try {
        QPDFObjectHandle info = opened_->document->getTrailer().getKey("/Info");
        if (!info.isDictionary()) return out;
        for (const std::string& key : info.getKeys()) {
            QPDFObjectHandle value = info.getKey(key);
            // Entries that are not strings are passed over. The key loses its first character, so
            // /Title becomes Title.
            if (value.isString()) out.emplace_back(key.substr(1), value.getUTF8Value());
        }
    } catch (const std::exception&) {
        // An unreadable dictionary tells nothing.
    }
    return out;
}

const std::string& PdfSource::bytes() const {
    static const std::string none;
    return opened_ ? *opened_->bytes : none;
}

std::shared_ptr<const std::string> PdfSource::sharedBytes() const {
    return opened_ ? opened_->bytes : std::make_shared<const std::string>();
}

} // namespace KestCore
