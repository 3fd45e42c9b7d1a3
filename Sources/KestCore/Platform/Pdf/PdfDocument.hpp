#pragma once
// The one PDF layer: reading, drawing and text through poppler (opened at
// the first use, so that a process that reads no PDF never loads it), and
// page assembly through qpdf. Compiled into the PDF module only.
#include "KestCore/Platform/Files/FileIO.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QPDF;

namespace KestCore {

namespace fs = std::filesystem;

// A PDF that could not be read, drawn or written; kinds are told by the call that failed.
class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that could not be read as a PDF at all.
class PdfUnreadable : public PdfError {
public:
    using PdfError::PdfError;
};

// A file that opens only with a password.
class PdfLocked : public PdfUnreadable {
public:
    using PdfUnreadable::PdfUnreadable;
};

// A page's box in points, as stored (before the page's rotation).
struct PdfBox {
    double x = 0, y = 0, width = 0, height = 0;
};

// Pixels, four bytes a pixel in cairo's order (one 32-bit word 0xAARRGGBB,
// colour premultiplied; alpha unused but for transparent renders), `stride`
// bytes a row.
class PdfBitmap {
public:
    PdfBitmap() = default;
    PdfBitmap(PdfBitmap&&) noexcept;
    PdfBitmap& operator=(PdfBitmap&&) noexcept;
    ~PdfBitmap();
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    const unsigned char* data() const { return data_; }
    // The red, green and blue samples of one row, packed.
    void rowRGB(int row, unsigned char* out) const;
    // Red, green, blue and straight alpha of one row, packed.
    void rowRGBA(int row, unsigned char* out) const;
    bool transparent() const { return transparent_; }

private:
    friend class PdfDocument;
    void* surface_ = nullptr;
    const unsigned char* data_ = nullptr;
    int width_ = 0, height_ = 0, stride_ = 0;
    bool transparent_ = false;
};

// One run of text set in one font: characters [start, end) of the page's text.
struct PdfFontRun {
    int start = 0, end = 0;
    double size = 0;
    std::string font;
};

// A point of the upright page's view (points from its top left, y down)
// in the page's own space: from the lower left of its box, y up, before a
// rotation of `turn` degrees clockwise.
std::pair<double, double> unturned(double u, double v, const PdfBox& box, int turn);

class PdfDocument {
public:
    // `damaged`: a page tree that lists a node twice or runs too deep
    // (PdfPageTree); no repair is worth trying on it.
    enum class State { open, locked, unreadable, damaged };

    // Never throws for a bad file: state() tells. Throws PdfError only when
    // the PDF library itself cannot be loaded. The page tree is surveyed
    // before poppler sees the file.
    static PdfDocument open(const fs::path& file);
    // A locked file opened with its password; a wrong one leaves it locked.
    static PdfDocument open(const fs::path& file, const std::string& password);
    // The same of a PDF held in memory, read where it lies: the document
    // shares the bytes, so the file they came from may go at once.
    static PdfDocument open(std::shared_ptr<const std::string> bytes);
    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    State state() const { return state_; }
    // 0 unless open.
    int pageCount() const;
    // Whether the document's permissions let its content be copied.
    bool allowsCopying() const;

    // The crop box, as stored.
    PdfBox cropBox(int index) const;
    // Whether the page's rotation turns it a quarter (90 or 270 degrees).
    bool quarterTurned(int index) const;
    // The crop box's width and height in points with the rotation applied:
    // what the page looks like upright.
    std::pair<double, double> uprightSize(int index) const;

    // The upright page at `scale` pixels a point on white, the rows `top` to
    // `top + rows` (at most cairo's 32,767) of `width` pixels. Throws
    // PdfError when the page or the bitmap cannot be had.
    PdfBitmap render(int index, double scale, int width, int rows, int top = 0) const;
    // As render, a tile of the upright page from (`left`, `top`); on a
    // transparent ground when asked.
    PdfBitmap renderTile(int index, double scale, int left, int top, int width, int rows, bool transparent) const;
    // The largest side of one render or tile.
    static constexpr int tileLimit = 32767;

    // The page's text layer in reading order; empty when it has none.
    std::string text(int index) const;
    // The fonts of that text, in order; character indices count code points.
    std::vector<PdfFontRun> fontRuns(int index) const;
    // The page's rotation: 0, 90, 180 or 270.
    int rotation(int index) const;
    // One box a character of text(index), in the page's own space (points,
    // y up, before the rotation), as the crop box is given.
    std::vector<PdfBox> characterBoxes(int index) const;
    // text(index) and characterBoxes(index) together, the page's text laid
    // out once for both.
    struct Characters {
        std::string text;
        std::vector<PdfBox> boxes;
    };
    Characters characters(int index) const;

private:
    PdfDocument() = default;
    static PdfDocument opened(const fs::path& file, const char* password);
    // poppler's answer (a document or null, and its GError) made this document's state.
    void take(void* opened, void* error);
    // qpdf's reading of the same file or bytes poppler reads.
    void readInto(QPDF& q) const;
    void* page(int index) const; // a new reference, or null
    void* document_ = nullptr;
    State state_ = State::unreadable;
    fs::path file_;
    std::shared_ptr<const std::string> bytes_;
    std::string password_;
    mutable std::vector<int> rotations_;
};

// An entry of a one-level outline: its title and the 0-based page it opens.
struct PdfBookmark {
    std::string title;
    int page = 0;
};

// Pages of several PDFs put into new documents. Only the pages travel: no
// document information, outline or encryption of the sources. A page taken
// twice into one document is a shallow copy of it.
class PdfAssembly {
public:
    PdfAssembly();
    ~PdfAssembly();
    PdfAssembly(const PdfAssembly&) = delete;
    PdfAssembly& operator=(const PdfAssembly&) = delete;

    // The number a source goes by; each file is read once. Throws PdfError:
    // PdfLocked for a file that needs a password.
    int addSource(const fs::path& file);
    int pageCount(int source) const;
    // Appends a page of a source to the document being made. Throws PdfError.
    void append(int source, int index);
    int pagesTaken() const;
    // The outline of the document being made, in order, each entry opening
    // its page at the top left of the crop box; entries past the last page
    // are left out. Throws PdfError.
    void setOutline(const std::vector<PdfBookmark>& bookmarks);
    // Writes the document being made (through PdfOutput) and starts a new,
    // empty one. Throws PdfError, or FileError when the disk takes no more.
    void write(const fs::path& to, FileIO::Durability durability = FileIO::Durability::synced);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace KestCore
