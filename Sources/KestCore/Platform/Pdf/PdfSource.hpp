#pragma once
// One opening of a PDF whose pages are being arranged: its bytes, read once,
// and the document made from them. Each opening is its own source, so a file
// inserted twice is two, each with its own page identities.
#include "KestCore/Platform/Pdf/PdfPageRef.hpp"
#include "KestCore/Platform/Pdf/PdfPages.hpp"

#include <memory>
#include <optional>
#include <string>

namespace KestCore {

class PdfSource {
public:
    // `damaged` page trees (PdfPageTree) are unreadable; a file that reads
    // but has no page is `empty`. Only a user password locks: a file with
    // only an owner password opens.
    enum class State { open, locked, unreadable, empty };

    // Never throws for a bad file: state() tells. `number` is what its page
    // identities carry.
    static std::unique_ptr<PdfSource> open(const fs::path& file, int number);
    // The same from bytes already read.
    static std::unique_ptr<PdfSource> fromBytes(std::string bytes, int number);
    ~PdfSource();
    PdfSource(const PdfSource&) = delete;
    PdfSource& operator=(const PdfSource&) = delete;

    State state() const { return state_; }
    int number() const { return number_; }
    // 0 unless open.
    int pageCount() const;
    // Nothing for an index outside the document.
    std::optional<PdfPageRef> page(int index) const;
    // 0, 90, 180 or 270; 0 for an index outside the document.
    int rotation(int index) const;
    // The information dictionary's text entries, keys without their slash.
    PdfInfo info() const;
    // The file's bytes as read, for a fresh document made from them.
    const std::string& bytes() const;
    // The same bytes shared, for a document that reads from them after this source is gone.
    std::shared_ptr<const std::string> sharedBytes() const;

private:
    PdfSource() = default;
    struct Opened;
    std::unique_ptr<Opened> opened_;
    State state_ = State::unreadable;
    int number_ = 0;
};

} // namespace KestCore
