#pragma once
// Editing PDF files through qpdf: pages chosen, turned and cropped, sheets
// that place pages as form drawings (vectors and fonts kept), document
// information, re-saving smaller and protecting with a password.
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Pdf/PdfOutput.hpp"

#include <optional>
#include <utility>

namespace KestCore {

// Text entries of a document's information dictionary, such as ("Title", "…").
using PdfInfo = std::vector<std::pair<std::string, std::string>>;

// A document made from the pages of one source. Every call throws PdfError.
class PdfEdit {
public:
    explicit PdfEdit(const fs::path& source);
    ~PdfEdit();
    PdfEdit(const PdfEdit&) = delete;
    PdfEdit& operator=(const PdfEdit&) = delete;

    int sourcePages() const;
    // The source page's rotation, 0, 90, 180 or 270.
    int rotation(int index) const;
    // Appends a copy of a source page (a repeat shares its content) and
    // returns its position in the document being made.
    int append(int index);
    // Every source page once, in order, into an empty document: the
    // source's own pages, written without copying them one by one.
    void appendAll();
    void setRotation(int position, int degrees);
    void setCropBox(int position, const PdfBox& box);
    // The source's whole information dictionary, when it has one.
    void carryInfo();
    // Exactly these entries.
    void setInfo(const PdfInfo& info);
    // The source's text entries of these keys, in that order.
    PdfInfo sourceInfo(const std::vector<std::string>& keys) const;
    // Through PdfOutput: FileError when the disk takes no more, nothing at `to` then.
    void write(const fs::path& to, FileIO::Durability durability = FileIO::Durability::synced,
               PdfOutput::Arrival arrival = PdfOutput::Arrival::replacing);
    // An empty document again, from the same source (read once for many).
    void startOver();
    // When pages of the source share resources, each page's own lose what
    // its content never names, so that a part copies only what it draws.
    void keepOnlyUsedResources();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// New sheets on which pages of sources are drawn. Every call throws PdfError.
class PdfSheets {
public:
    PdfSheets();
    ~PdfSheets();
    PdfSheets(const PdfSheets&) = delete;
    PdfSheets& operator=(const PdfSheets&) = delete;

    int addSource(const fs::path& file);
    int pageCount(int source) const;
    // The crop box's sides with the page's rotation applied.
    std::pair<double, double> uprightSize(int source, int index) const;
    void beginSheet(double width, double height);
    // Draws the page upright, fitted and centred into `rect` and clipped to
    // it; returns where it lies. With a frame, a 0.5 pt line in grey 0.8 around it.
    PdfBox place(int source, int index, const PdfBox& rect, bool frame);
    // Draws width × height 8-bit RGB pixels over `rect`; they are read from
    // `rgbFile` only when the document is written, so a long document never
    // holds more than one page's pixels.
    void image(const fs::path& rgbFile, int width, int height, const PdfBox& rect);
    // Text that shows nothing but is found and copied: each line in an
    // invisible, glyph-less TrueType `font`, stretched across its box with its
    // baseline 15 % of the box's height above the bottom. Boxes of 1 pt or
    // less get none.
    void invisibleText(const std::vector<std::pair<std::string, PdfBox>>& lines, const fs::path& font);
    void setInfo(const PdfInfo& info);
    // Through PdfOutput, as PdfEdit::write.
    void write(const fs::path& to, FileIO::Durability durability = FileIO::Durability::synced);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Each writes through PdfOutput: FileError when the disk takes no more,
// PdfError for a file that cannot be read or written, nothing at `to` then.
namespace PdfRewrite {

// Re-saved with object streams, flate at level 9 and images re-encoded where that is smaller.
void compact(const fs::path& from, const fs::path& to, FileIO::Durability durability = FileIO::Durability::synced);
// Written anew in one pass: only the last revision's objects remain, so an
// incremental update's earlier states cannot be recovered from the result.
void rewrite(const fs::path& from, const fs::path& to, FileIO::Durability durability = FileIO::Durability::synced);
// AES-256 (revision 6), the same password for opening and for changes; the
// password never leaves this process's memory.
void protect(const fs::path& from, const fs::path& to, const std::string& password,
             FileIO::Durability durability = FileIO::Durability::synced);

} // namespace PdfRewrite

} // namespace KestCore
