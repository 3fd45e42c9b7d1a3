#pragma once
#include "KestCore/Engines/Visual/Modules/ModuleRoad.hpp"
#include "KestCore/Platform/Pdf/PdfArrangement.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The PDF work that needs no image layer: the PDF layer (qpdf, poppler,
// cairo) and the page tools on it, without vips. The test programs link it;
// the application opens it as a module of its own, so that a page job maps
// none of the libraries the image module brings. The image module uses it
// too: it is one of that module's libraries.
namespace KestCore::PdfModule {

// A PDF engine call whose target is PDF, text, Markdown, CSV or XLSX, done;
// nothing for a target that takes pictures (the image module's). Fails as
// PdfEngine::convert does, and with UserError when the module cannot be opened.
ModuleRoad::Made convert(const ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel);
// Its entry (ModuleEntries::pdfConvert), a ModuleRoad::Entry.

// PDF files alone merged into one in the merge order, each read once, as
// the merge batch does (PdfOps::mergeFiles). Fails as that batch does, and
// with UserError when the module cannot be opened.
std::vector<std::filesystem::path> merge(const std::vector<std::filesystem::path>& inputs,
                                         const std::filesystem::path& output, const PresetOptions& options,
                                         const std::filesystem::path& work, const ProgressAction& progress,
                                         CancelToken& cancel);
// Its entry (ModuleEntries::pdfMerge): int (inputs, output, options, work, progress, cancel, made), 1 when made.
using MergeEntry = int (*)(const std::vector<std::filesystem::path>*, const std::filesystem::path*,
                           const PresetOptions*, const std::filesystem::path*, const ProgressAction*, CancelToken*,
                           std::vector<std::filesystem::path>*);

// Whether the PDF's page tree lists a node twice, loops or runs too deep
// (PdfPageTree): a file that would keep any reader of it busy for minutes.
// Fails with UserError when the module cannot be opened.
bool damagedPdf(const std::filesystem::path& file);
// Its entry (ModuleEntries::pdfDamaged): int (const char* path), 1 for such a file.

// A small upright picture of a page on white: one 0xFFRRGGBB word a pixel,
// rows packed.
struct PdfThumbnail {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// A PDF opened for a look at its pages. One thread at a time.
class PdfPreview {
public:
    enum class State { open, locked, unreadable };
    virtual ~PdfPreview() = default;
    virtual State state() const = 0;
    // 0 unless open.
    virtual int pageCount() const = 0;
    // The page's crop box, upright, fitted into width × height pixels with
    // its shape kept; nothing when the page cannot be drawn.
    virtual std::optional<PdfThumbnail> thumbnail(int index, int width, int height) const = 0;
    // The box the page is shown by: its crop box within its media box,
    // inherited entries resolved; y up, before the rotation.
    virtual std::optional<PdfBox> pageBox(int index) const = 0;
    // 0, 90, 180 or 270.
    virtual int rotation(int index) const = 0;
};

// Never null, never throws for a bad file (state() tells); fails with
// UserError when the module cannot be opened.
std::unique_ptr<PdfPreview> openPreview(const std::filesystem::path& file);
// Its entry (ModuleEntries::pdfPreview): PdfPreview* (const char* path), owned by the caller.
// The same of a PDF held in memory, read where it lies: the preview shares
// the bytes, so the file they came from may go at once.
// Shared rather than a plain string, so a path held in a string never passes for bytes.
std::unique_ptr<PdfPreview> openPreview(std::shared_ptr<const std::string> bytes);
// Its entry (ModuleEntries::pdfPreviewBytes): PdfPreview* (const std::shared_ptr<const std::string>*), owned by the caller.

// A copy of `source` written to `to` whose listed pages (0-based) show only
// their new crop box; content, media boxes and rotations stay. Indices
// outside the document are passed over. Fails with PdfError, or UserError
// when the module cannot be opened.
struct PageCropBox {
    int index = 0;
    PdfBox box;
};
void writeCropBoxes(const std::filesystem::path& source, const std::filesystem::path& to,
                    const std::vector<PageCropBox>& boxes);
// Its entry (ModuleEntries::pdfCropBoxes): int (source, to, boxes, failure), 1 when written; else
// the failure's text is put into the string, and the result is -errno for a FileError.
// A PDF written anew in one pass (PdfRewrite::rewrite), so that nothing an
// incremental update replaced stays in the file. Fails with PdfError, with
// FileError when it cannot be written (a full disk), and with UserError when
// the module cannot be opened.
void rewritePdf(const std::filesystem::path& from, const std::filesystem::path& to);
// Its entry (ModuleEntries::pdfRewrite): int (from, to, failure), 1 when written; else the failure's
// text, and -errno for a FileError.
using RewriteEntry = int (*)(const std::filesystem::path*, const std::filesystem::path*, std::string*);

using CropBoxesEntry = int (*)(const std::filesystem::path*, const std::filesystem::path*,
                               const std::vector<PageCropBox>*, std::string*);

// One opening of a PDF whose pages are being arranged (PdfSource): its bytes
// are read once and its pages named by PdfPageRef. Each opening is its own,
// so a file opened twice is two. One thread at a time.
class PdfPagesSource {
public:
    enum class State { open, locked, unreadable, empty };
    virtual ~PdfPagesSource() = default;
    virtual State state() const = 0;
    // The number its page identities carry.
    virtual int number() const = 0;
    // 0 unless open.
    virtual int pageCount() const = 0;
    // Nothing for an index outside the document.
    virtual std::optional<PdfPageRef> page(int index) const = 0;
    // 0, 90, 180 or 270.
    virtual int rotation(int index) const = 0;
    // The information dictionary's text entries.
    virtual PdfInfo info() const = 0;
    // The file's bytes as read, shared: a worker opens its own preview of
    // them, so no PDF object crosses threads.
    virtual std::shared_ptr<const std::string> bytes() const = 0;
};

// Never null, never throws for a bad file (state() tells); fails with
// UserError when the module cannot be opened.
std::unique_ptr<PdfPagesSource> openPages(const std::filesystem::path& file, int number);
// Its entry (ModuleEntries::pdfPagesOpen): PdfPagesSource* (const char* path, int number), owned by the caller.

// A new PDF made in memory by arrangePages. It keeps what it reads from, so
// it outlives its sources.
class PdfPagesBuilt {
public:
    enum class Placed { placed, nameTaken, noSpace, failed };
    virtual ~PdfPagesBuilt() = default;
    // Written under a hidden name in `target`'s folder and renamed to it
    // without replacing (`nameTaken` when the name is in use, for the caller
    // to take the next free one, `noSpace` when the disk or quota is full);
    // nothing stays behind on any failure, whose text goes into `failure`.
    // Never throws.
    virtual Placed place(const std::filesystem::path& target, std::string* failure = nullptr) const = 0;
};

// One page of the new document: a page of an opening made by openPages, and its turn in degrees.
struct PdfPagesChosen {
    const PdfPagesSource* source = nullptr;
    int sourceIndex = 0;
    int rotation = 0;
};
using PdfPagesMade = std::variant<std::unique_ptr<PdfPagesBuilt>, PdfBuildError>;

// The chosen pages, in order, made into a new document from `first`'s own
// bytes as PdfArrangement::build does; `attributes`, when given, become its
// information. Fails with UserError when the module cannot be opened.
PdfPagesMade arrangePages(const PdfPagesSource& first, const std::vector<PdfPagesChosen>& chosen,
                          const std::optional<PdfInfo>& attributes);
// Its entry (ModuleEntries::pdfArrange): the same, the result put into `made`.
using ArrangeEntry = void (*)(const PdfPagesSource*, const std::vector<PdfPagesChosen>*,
                              const std::optional<PdfInfo>*, PdfPagesMade*);

} // namespace KestCore::PdfModule
