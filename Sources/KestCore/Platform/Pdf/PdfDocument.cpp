/*
 * Opens PDFs through poppler for drawing, text and geometry, and gathers pages of several PDFs
 * into new ones through qpdf. Opening surveys the page tree first, then hands the file or bytes to
 * poppler, whose answer settles the document's state; page methods take a fresh page reference for
 * each call and drop it on return. Rotation is the one page property poppler does not give
 * directly, so qpdf reads the same input a second time and the result is kept. The assembly works
 * in a cycle: add sources, append their pages, set an outline if wanted, write, after which an
 * empty output stands ready while the sources stay loaded.
 */
#include "KestCore/Platform/Pdf/PdfDocument.hpp"

#include "KestCore/Platform/Pdf/PdfCairo.hpp"
#include "KestCore/Platform/Pdf/PdfFileInput.hpp"
#include "KestCore/Platform/Pdf/PdfOutline.hpp"
#include "KestCore/Platform/Pdf/PdfOutput.hpp"
#include "KestCore/Platform/Pdf/PdfPageTree.hpp"
#include "KestCore/Platform/Pdf/PdfQuiet.hpp"

#include "KestCore/Platform/Processes/BufferPool.hpp"
#include "KestCore/Platform/Processes/LibraryMessages.hpp"
#include "KestCore/Platform/Base/SharedLibrary.hpp"

#include <glib-object.h>
#include <poppler.h>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace KestCore {

namespace {

// poppler and the libraries under it (GObject, cairo) are opened at the first
// PDF it reads, so that no image conversion or page job loads them.
struct Poppler {
    // The required entries start here; if one of them cannot be bound, the library as a whole
    // counts as not loaded.
    decltype(&poppler_document_new_from_file) openFile = nullptr;
    // Bound apart: a poppler without it still reads files.
    decltype(&poppler_document_new_from_bytes) openBytes = nullptr;
    decltype(&poppler_document_get_n_pages) pageCount = nullptr;
    decltype(&poppler_document_get_page) page = nullptr;
    decltype(&poppler_document_get_permissions) permissions = nullptr;
    decltype(&poppler_page_get_size) size = nullptr;
    decltype(&poppler_page_get_crop_box) cropBox = nullptr;
    decltype(&poppler_page_render) render = nullptr;
    decltype(&poppler_page_get_text) text = nullptr;
    decltype(&poppler_page_get_text_attributes) attributes = nullptr;
    decltype(&poppler_page_free_text_attributes) freeAttributes = nullptr;
    decltype(&poppler_page_get_text_layout) layout = nullptr;
    // Needed with the error code to tell a locked file from other failures, since GLib error codes
    // mean something only within their own domain.
    decltype(&poppler_error_quark) errorQuark = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    // GLib's own, bound through poppler too: a page job that reads no
    // pixels and no text never maps GLib.
    decltype(&g_filename_to_uri) filenameToUri = nullptr;
    decltype(&g_clear_error) clearError = nullptr;
    decltype(&g_free) free = nullptr;
    // This and bytesUnref serve only the opening from memory, so they are bound together with
    // openBytes and are not required.
    decltype(&g_bytes_new_static) bytesNewStatic = nullptr;
    decltype(&g_bytes_unref) bytesUnref = nullptr;
    // True only when the library opened and each required function was bound; poppler() hands out
    // no table without it.
    bool loaded = false;
};

using SharedLibrary::bind;

// The table is built once, on the first call, and a failure is remembered too: later calls throw
// again without another attempt to load. Callers may therefore use the required pointers without
// checking them, but must test openBytes.
const Poppler& poppler() {
    static const Poppler lib = [] {
        Poppler l;
        // The ABI the headers were written for; another one is never bound.
        void* handle = SharedLibrary::open("libpoppler-glib.so.8");
        if (!handle) return l;
        // It reports every damaged object it meets; the caller reports the file once.
        LibraryMessages::silence("Poppler");
        // The chain stops at the first function not found, which leaves loaded false even though
        // some pointers are already set.
        l.loaded = bind(handle, "poppler_document_new_from_file", l.openFile) &&
                   bind(handle, "poppler_document_get_n_pages", l.pageCount) &&
                   bind(handle, "poppler_document_get_page", l.page) &&
                   bind(handle, "poppler_document_get_permissions", l.permissions) &&
                   bind(handle, "poppler_page_get_size", l.size) &&
                   bind(handle, "poppler_page_get_crop_box", l.cropBox) &&
                   bind(handle, "poppler_page_render", l.render) && bind(handle, "poppler_page_get_text", l.text) &&
                   bind(handle, "poppler_page_get_text_attributes", l.attributes) &&
                   bind(handle, "poppler_page_free_text_attributes", l.freeAttributes) &&
                   bind(handle, "poppler_page_get_text_layout", l.layout) &&
                   bind(handle, "poppler_error_quark", l.errorQuark) && bind(handle, "g_object_unref", l.unref) &&
                   bind(handle, "g_filename_to_uri", l.filenameToUri) && bind(handle, "g_clear_error", l.clearError) &&
                   bind(handle, "g_free", l.free);
        // Opening from memory needs all three functions. If one is absent openBytes is cleared, so
        // a caller has a single pointer to test.
        if (!bind(handle, "poppler_document_new_from_bytes", l.openBytes) ||
            !bind(handle, "g_bytes_new_static", l.bytesNewStatic) || !bind(handle, "g_bytes_unref", l.bytesUnref))
            l.openBytes = nullptr;
        return l;
    }();
    if (!lib.loaded) throw PdfError("the PDF library cannot be loaded");
    return lib;
}

// Owns one page reference for a scope, so the page is released on an exception as well as on a
// normal return.
struct PageRef {
    PopplerPage* page;
    explicit PageRef(void* p) : page(static_cast<PopplerPage*>(p)) {
        // A null page becomes an exception here, which is how an index out of range or a document
        // that is not open is reported by the page methods. The destructor does not run for a
        // constructor that throws, so null is never unreferenced.
        if (!page) throw PdfError("no such page");
    }
    ~PageRef() { poppler().unref(page); }
    PageRef(const PageRef&) = delete;
    PageRef& operator=(const PageRef&) = delete;
};

// The largest side cairo accepts for an image surface; renderTile holds both width and rows to it.
constexpr int surfaceRowLimit = 32767;

} // namespace

// ---- PdfBitmap ----

PdfBitmap::PdfBitmap(PdfBitmap&& other) noexcept { *this = std::move(other); }

// Destroys the surface held so far, then takes over the other's fields and leaves it empty. The
// pixel pointer moves together with the surface because the pixels live only as long as the
// surface does. The move constructor relies on this too, starting from default members.
PdfBitmap& PdfBitmap::operator=(PdfBitmap&& other) noexcept {
    if (this != &other) {
        if (surface_) PdfCairo::functions().surfaceDestroy(static_cast<cairo_surface_t*>(surface_));
        surface_ = std::exchange(other.surface_, nullptr);
        data_ = std::exchange(other.data_, nullptr);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        stride_ = std::exchange(other.stride_, 0);
        transparent_ = std::exchange(other.transparent_, false);
    }
    return *this;
}

PdfBitmap::~PdfBitmap() {
    if (surface_) PdfCairo::functions().surfaceDestroy(static_cast<cairo_surface_t*>(surface_));
}

// Writes 3 * width() bytes to `out`; the row is not checked against the height. Shifting whole
// words makes the result independent of the machine's byte order: 0xFF112233 gives 11, 22, 33 in
// hexadecimal.
void PdfBitmap::rowRGB(int row, unsigned char* out) const {
    const auto* words = reinterpret_cast<const std::uint32_t*>(data_ + std::size_t(row) * std::size_t(stride_));
    for (int x = 0; x < width_; ++x) {
        const std::uint32_t w = words[x];
        *out++ = static_cast<unsigned char>(w >> 16);
        *out++ = static_cast<unsigned char>(w >> 8);
        *out++ = static_cast<unsigned char>(w);
    }
}

// Writes 4 * width() bytes to `out`, with the row again unchecked.
void PdfBitmap::rowRGBA(int row, unsigned char* out) const {
    const auto* words = reinterpret_cast<const std::uint32_t*>(data_ + std::size_t(row) * std::size_t(stride_));
    for (int x = 0; x < width_; ++x) {
        const std::uint32_t w = words[x];
        // An opaque render leaves the top byte of each word undefined, so it is ignored and full
        // alpha is reported.
        const unsigned a = transparent_ ? w >> 24 : 255;
        // Undoes the premultiplication, rounding to nearest: a sample of 64 at alpha 128 gives (64
        // * 255 + 64) / 128 = 128. Alpha 0 has no colour to recover and would divide by zero, so
        // it gives 0; the cap at 255 covers a sample greater than its alpha.
        const auto straight = [a](unsigned c) {
            return static_cast<unsigned char>(a == 0 ? 0 : a == 255 ? c : std::min(255u, (c * 255 + a / 2) / a));
        };
        *out++ = straight((w >> 16) & 0xFF);
        *out++ = straight((w >> 8) & 0xFF);
        *out++ = straight(w & 0xFF);
        *out++ = static_cast<unsigned char>(a);
    }
}

std::pair<double, double> unturned(double u, double v, const PdfBox& box, int turn) {
    switch (turn) {
    case 90: return {v, u};
    case 180: return {box.width - u, v};
    case 270: return {box.width - v, box.height - u};
    default: return {u, box.height - v};
    }
}

// ---- PdfDocument ----

PdfDocument PdfDocument::open(const fs::path& file) { return opened(file, nullptr); }

// An empty password is still passed on as a password here, unlike the null of the other overload.
PdfDocument PdfDocument::open(const fs::path& file, const std::string& password) {
    return opened(file, password.c_str());
}

// Each early return leaves the default state, unreadable, unless another was set. The library
// table is fetched first, so a missing library throws before the file is touched.
PdfDocument PdfDocument::opened(const fs::path& file, const char* password) {
    const Poppler& lib = poppler();
    PdfDocument doc;
    std::error_code ec;
    // g_filename_to_uri accepts only absolute paths. The absolute form is also what is stored, so
    // a later change of working directory does not affect the second reading in rotation().
    const fs::path absolute = fs::absolute(file, ec);
    if (ec) return doc;
    // Without a survey result there is no verdict on the tree, and poppler decides alone whether
    // the file opens.
    if (const auto tree = PdfPageTree::survey(absolute, password); tree && tree->damaged) {
        doc.state_ = State::damaged;
        return doc;
    }
    GError* error = nullptr;
    gchar* uri = lib.filenameToUri(absolute.c_str(), nullptr, &error);
    if (!uri) {
        lib.clearError(&error);
        return doc;
    }
    PopplerDocument* opened = lib.openFile(uri, password, &error);
    lib.free(uri);
    doc.take(opened, error);
    if (doc.state_ != State::open) return doc;
    // The path and password are kept because readInto opens the file again when the rotations are
    // first asked for.
    doc.file_ = absolute;
    if (password) doc.password_ = password;
    return doc;
}

// Takes ownership of both arguments: the document is released by the destructor or a move, and the
// error is freed here. Clearing an error that was never set does nothing.
void PdfDocument::take(void* opened, void* failure) {
    const Poppler& lib = poppler();
    auto* error = static_cast<GError*>(failure);
    if (opened) {
        document_ = opened;
        state_ = State::open;
    } else {
        const bool locked = error && error->domain == lib.errorQuark() && error->code == POPPLER_ERROR_ENCRYPTED;
        state_ = locked ? State::locked : State::unreadable;
    }
    lib.clearError(&error);
}

// No password is tried here, so encrypted bytes that need one end as locked. Null bytes, or a
// poppler that cannot open from memory, give an unreadable document rather than an exception.
PdfDocument PdfDocument::open(std::shared_ptr<const std::string> bytes) {
    const Poppler& lib = poppler();
    PdfDocument doc;
    if (!bytes || !lib.openBytes) return doc;
    try {
        std::unique_ptr<QPDF> q = PdfQuiet::document();
        // qpdf reads the buffer in place as well; it is gone before this function returns, and
        // `bytes` outlives it.
        q->processMemoryFile("bytes", bytes->data(), bytes->size());
        if (PdfPageTree::survey(*q).damaged) {
            doc.state_ = State::damaged;
            return doc;
        }
    } catch (const std::exception&) {
        // As for a file: poppler decides whether the bytes are a PDF at all.
    }
    // Read where they lie: the document holds the bytes as long as poppler does.
    GBytes* view = lib.bytesNewStatic(bytes->data(), bytes->size());
    GError* error = nullptr;
    PopplerDocument* opened = lib.openBytes(view, nullptr, &error);
    // Drops only this function's reference; poppler holds its own on the view for as long as it
    // needs it.
    lib.bytesUnref(view);
    doc.take(opened, error);
    // The view neither copies nor owns the bytes, so the shared pointer must stay with the
    // document for as long as poppler may read from them.
    if (doc.state_ == State::open) doc.bytes_ = std::move(bytes);
    return doc;
}

// `q` may go on reading from bytes_ after this returns, so it must not outlive this document's
// hold on them. An empty stored password is passed as none.
void PdfDocument::readInto(QPDF& q) const {
    if (bytes_) q.processMemoryFile("bytes", bytes_->data(), bytes_->size());
    else PdfFileInput::process(q, file_, password_.empty() ? nullptr : password_.c_str());
}

PdfDocument::PdfDocument(PdfDocument&& other) noexcept { *this = std::move(other); }

// The old poppler document is released before bytes_ is replaced, since it may be reading from
// those bytes. The source is left without a document and unreadable, so its pageCount() is 0 and
// its destructor releases nothing.
PdfDocument& PdfDocument::operator=(PdfDocument&& other) noexcept {
    if (this != &other) {
        if (document_) poppler().unref(document_);
        document_ = std::exchange(other.document_, nullptr);
        state_ = std::exchange(other.state_, State::unreadable);
        file_ = std::move(other.file_);
        bytes_ = std::move(other.bytes_);
        password_ = std::move(other.password_);
        rotations_ = std::move(other.rotations_);
    }
    return *this;
}

// This body runs before the members are destroyed, so bytes_ is still alive while poppler lets go
// of its document.
PdfDocument::~PdfDocument() {
    if (document_) poppler().unref(document_);
}

int PdfDocument::pageCount() const {
    if (!document_) return 0;
    return poppler().pageCount(static_cast<PopplerDocument*>(document_));
}

// Answers false for a document that is not open, so no permission is inferred from a failed
// opening.
bool PdfDocument::allowsCopying() const {
    if (!document_) return false;
    return (poppler().permissions(static_cast<PopplerDocument*>(document_)) & POPPLER_PERMISSIONS_OK_TO_COPY) != 0;
}

// The caller owns the reference returned; within this code it always goes straight into a PageRef,
// which also turns null into "no such page". The range is checked here, before poppler is asked.
void* PdfDocument::page(int index) const {
    if (!document_ || index < 0 || index >= pageCount()) return nullptr;
    return poppler().page(static_cast<PopplerDocument*>(document_), index);
}

// The corners may come in either order, so the smaller coordinates become the origin and the
// differences are made positive: x1 = 600 and x2 = 0 give x 0 and width 600.
PdfBox PdfDocument::cropBox(int index) const {
    PageRef p(page(index));
    PopplerRectangle r{};
    poppler().cropBox(p.page, &r);
    return {std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::abs(r.x2 - r.x1), std::abs(r.y2 - r.y1)};
}

// poppler's page size already has the rotation applied, whereas cropBox gives the stored sides.
std::pair<double, double> PdfDocument::uprightSize(int index) const {
    PageRef p(page(index));
    double w = 0, h = 0;
    poppler().size(p.page, &w, &h);
    return {w, h};
}

bool PdfDocument::quarterTurned(int index) const {
    // poppler tells the rotation only through the upright size: a turned
    // page has its box's sides swapped (a square page looks the same either way).
    const PdfBox box = cropBox(index);
    const auto [w, h] = uprightSize(index);
    // Compares by nearness rather than equality, so small rounding differences do not matter. A
    // box of 595 by 842 with an upright size of 842 by 595 is 0 from the swapped sides and 247
    // from the plain ones, hence turned. A half turn swaps nothing and answers false.
    return box.width != box.height && std::abs(w - box.height) < std::abs(w - box.width) &&
           std::abs(h - box.width) < std::abs(h - box.height);
}

// The argument order differs from renderTile's: `rows` comes before `top` here and after it there.
PdfBitmap PdfDocument::render(int index, double scale, int width, int rows, int top) const {
    return renderTile(index, scale, 0, top, width, rows, false);
}

PdfBitmap PdfDocument::renderTile(int index, double scale, int left, int top, int width, int rows,
                                  bool transparent) const {
    // Taken before the size check, so a bad index is reported ahead of a bad size.
    PageRef p(page(index));
    if (width < 1 || rows < 1 || rows > surfaceRowLimit || width > surfaceRowLimit)
        throw PdfError("bitmap size out of range");
    const PdfCairo::Functions& cairo = PdfCairo::functions();
    // The pixels live in a pooled buffer, so that the next page drawn takes
    // the same memory back; the surface returns it when destroyed.
    const cairo_format_t format = transparent ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    const int stride = cairo.strideForWidth(format, width);
    // cairo answers -1 for a width it cannot lay out; this must be caught before the value is
    // converted to an unsigned size.
    if (stride <= 0) throw PdfError("bitmap size out of range");
    const std::size_t bytes = std::size_t(stride) * std::size_t(rows);
    void* pixels = BufferPool::take(bytes);
    if (!pixels) throw PdfError("no bitmap");
    // A transparent ground starts clear; an opaque one is painted white below.
    if (transparent) std::memset(pixels, 0, bytes);
    cairo_surface_t* surface =
        cairo.imageSurfaceForData(static_cast<unsigned char*>(pixels), format, width, rows, stride);
    // cairo identifies user data by the key's address, not its content, so the key is static and
    // lives as long as the surfaces that use it.
    static const cairo_user_data_key_t pooled{};
    if (cairo.surfaceStatus(surface) != CAIRO_STATUS_SUCCESS ||
        cairo.surfaceSetUserData(surface, &pooled, pixels, BufferPool::give) != CAIRO_STATUS_SUCCESS) {
        // The pool's release function was not attached, so destroying the surface does not return
        // the buffer and it is given back by hand. Doing that once attaching had succeeded would
        // return it twice.
        cairo.surfaceDestroy(surface);
        BufferPool::give(pixels);
        throw PdfError("no bitmap");
    }
    // From here the bitmap owns the surface, so a later throw frees both the surface and its
    // pooled pixels.
    PdfBitmap bitmap;
    bitmap.surface_ = surface;
    bitmap.transparent_ = transparent;
    cairo_t* cr = cairo.create(surface);
    if (!transparent) {
        cairo.setSourceRGB(cr, 1, 1, 1);
        cairo.paint(cr);
    }
    // Translating before scaling keeps `left` and `top` in pixels. At scale 2 with left 100, a
    // point 60 points across lands on pixel 60 * 2 - 100 = 20.
    cairo.translate(cr, -static_cast<double>(left), -static_cast<double>(top));
    cairo.scale(cr, scale, scale);
    poppler().render(p.page, cr);
    // Drawing errors collect in the context, so the status has to be read before the context is
    // destroyed.
    const cairo_status_t status = cairo.status(cr);
    cairo.destroy(cr);
    // cairo requires a flush before the pixels are read directly, so that pending drawing has
    // reached the buffer.
    cairo.surfaceFlush(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw PdfError("page not drawn");
    bitmap.data_ = cairo.imageSurfaceData(surface);
    bitmap.width_ = width;
    bitmap.height_ = rows;
    bitmap.stride_ = cairo.imageSurfaceStride(surface);
    return bitmap;
}

// A null answer becomes an empty string; g_free accepts null, so the release needs no test.
std::string PdfDocument::text(int index) const {
    PageRef p(page(index));
    gchar* text = poppler().text(p.page);
    std::string out = text ? text : "";
    poppler().free(text);
    return out;
}

// The font name is copied into each run because the list and its strings are freed before
// returning. With the end made exclusive, a run poppler gives as 0 to 4 is stored as [0, 5).
std::vector<PdfFontRun> PdfDocument::fontRuns(int index) const {
    PageRef p(page(index));
    const Poppler& lib = poppler();
    GList* runs = lib.attributes(p.page);
    std::vector<PdfFontRun> out;
    for (GList* at = runs; at; at = at->next) {
        const auto* a = static_cast<const PopplerTextAttributes*>(at->data);
        // poppler's end index is the run's last character.
        out.push_back({a->start_index, a->end_index + 1, a->font_size, a->font_name ? a->font_name : ""});
    }
    if (runs) lib.freeAttributes(runs);
    return out;
}

// The first call fills rotations_ for the whole document, so later calls are a lookup. For a
// document that is not open nothing is read and the range check throws.
int PdfDocument::rotation(int index) const {
    // poppler keeps the rotation to itself; qpdf reads it, once for all pages.
    if (rotations_.empty() && document_) {
        try {
            std::unique_ptr<QPDF> q = PdfQuiet::document();
            readInto(*q);
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*q).getAllPages()) {
                // getAttribute also finds a value inherited from the page tree's parent nodes; a
                // missing or non-integer one counts as 0.
                QPDFObjectHandle r = page.getAttribute("/Rotate", false);
                long long turn = r.isInteger() ? r.getIntValue() % 360 : 0;
                // The remainder keeps the sign of the value, so -90 is lifted to 270, while 450
                // has already become 90.
                if (turn < 0) turn += 360;
                // Rounds down to a quarter turn, so that 100 is stored as 90 and unturned() sees
                // only its four cases.
                rotations_.push_back(static_cast<int>(turn - turn % 90));
            }
        } catch (const std::exception& e) {
            // A failure part way would leave a partial list, which the empty() test above would
            // take for a complete one on the next call.
            rotations_.clear();
            throw PdfError(e.what());
        }
    }
    if (index < 0 || index >= static_cast<int>(rotations_.size())) throw PdfError("no such page");
    return rotations_[std::size_t(index)];
}

std::vector<PdfBox> PdfDocument::characterBoxes(int index) const { return characters(index).boxes; }

// Box and rotation are fetched first because both are needed to map poppler's upright rectangles
// back to stored page space. The first rotation() of a document reads it through qpdf and may
// throw.
PdfDocument::Characters PdfDocument::characters(int index) const {
    const PdfBox box = cropBox(index);
    const int turn = rotation(index);
    PageRef p(page(index));
    Characters out;
    // One page object for both: poppler keeps the page's laid-out text with it.
    gchar* text = poppler().text(p.page);
    out.text = text ? text : "";
    poppler().free(text);
    PopplerRectangle* rects = nullptr;
    guint count = 0;
    // Without a layout the text is still returned, with no boxes, so callers cannot assume one box
    // for each character.
    if (!poppler().layout(p.page, &rects, &count)) return out;
    // poppler gives the upright page's view.
    out.boxes.reserve(count);
    for (guint i = 0; i < count; ++i) {
        const auto [a0, b0] = unturned(rects[i].x1, rects[i].y1, box, turn);
        const auto [a1, b1] = unturned(rects[i].x2, rects[i].y2, box, turn);
        // Turning can swap which corner is lower left, so the box is rebuilt from both corners.
        // With a 600 by 800 box at the origin and a turn of 90, the rectangle (10, 20) to (15, 32)
        // maps to (20, 10) and (32, 15), giving x 20, y 10, width 12, height 5.
        out.boxes.push_back({box.x + std::min(a0, a1), box.y + std::min(b0, b1), std::abs(a1 - a0), std::abs(b1 - b0)});
    }
    poppler().free(rects);
    return out;
}

// ---- PdfAssembly ----

// One a document, so that documents on different threads share nothing.
std::shared_ptr<QPDFLogger> PdfQuiet::logger() {
    auto quiet = QPDFLogger::create();
    auto discard = std::make_shared<Pl_Discard>();
    quiet->setInfo(discard);
    quiet->setWarn(discard);
    quiet->setError(discard);
    return quiet;
}

// Each qpdf document in this code is made here, so none writes messages to the process's standard
// streams.
std::unique_ptr<QPDF> PdfQuiet::document() {
    auto q = std::make_unique<QPDF>();
    q->setLogger(PdfQuiet::logger());
    q->setSuppressWarnings(true);
    return q;
}

// Returns a document whose pages can be listed, or throws. The survey runs outside the try block,
// so its verdict is not wrapped a second time.
std::unique_ptr<QPDF> PdfQuiet::read(const fs::path& file) {
    std::unique_ptr<QPDF> q = PdfQuiet::document();
    try {
        PdfFileInput::process(*q, file);
    } catch (const QPDFExc& e) {
        // Only the password error becomes PdfLocked, which lets a caller ask for a password
        // instead of rejecting the file. This handler must precede the general one, because
        // QPDFExc is itself a standard exception.
        if (e.getErrorCode() == qpdf_e_password) throw PdfLocked(e.what());
        throw PdfUnreadable(e.what());
    } catch (const std::exception& e) {
        throw PdfUnreadable(e.what());
    }
    if (PdfPageTree::survey(*q).damaged) throw PdfUnreadable("damaged page tree");
    return q;
}

// `sources` and `pages` run in parallel, indexed by the number addSource returns. Pages copied
// into `out` may still draw their stream data from their source when written, so the sources are
// kept throughout and, being declared before `out`, are destroyed after it.
struct PdfAssembly::State {
    std::vector<std::unique_ptr<QPDF>> sources;
    std::vector<std::vector<QPDFPageObjectHelper>> pages;
    std::unique_ptr<QPDF> out;
    // Pairs of source number and page index already in `out`, which tell append when a page is a
    // repeat.
    std::set<std::pair<int, int>> taken;

    State() { fresh(); }
    std::unique_ptr<QPDF> made() const { return PdfQuiet::document(); }
    // Replaces only the output and its record of taken pages; source numbers stay valid, and a
    // page used in the last document counts as new in the next.
    void fresh() {
        out = made();
        out->emptyPDF();
        taken.clear();
    }
};

PdfAssembly::PdfAssembly() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State type.
PdfAssembly::~PdfAssembly() = default;

// Both lists grow only after reading and page listing have succeeded, so a rejected file uses up
// no number. The first source is 0.
int PdfAssembly::addSource(const fs::path& file) {
    try {
        std::unique_ptr<QPDF> q = PdfQuiet::read(file);
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*q).getAllPages();
        state_->sources.push_back(std::move(q));
        state_->pages.push_back(std::move(pages));
    } catch (const PdfError&) {
        // Passed on untouched so that PdfLocked and PdfUnreadable keep their type; the next
        // handler would reduce them to a plain PdfError.
        throw;
    } catch (const std::exception& e) {
        throw PdfError(e.what());
    }
    return static_cast<int>(state_->sources.size()) - 1;
}

// An unknown source number, negative ones included, throws std::out_of_range from at(), not
// PdfError.
int PdfAssembly::pageCount(int source) const { return static_cast<int>(state_->pages.at(std::size_t(source)).size()); }

void PdfAssembly::append(int source, int index) {
    try {
        const auto& pages = state_->pages.at(std::size_t(source));
        if (index < 0 || index >= static_cast<int>(pages.size())) throw PdfError("no such page");
        // A copy of the helper, so replacing it for a repeat leaves the source's list as it was.
        QPDFPageObjectHelper page = pages[std::size_t(index)];
        // One page object may appear once in a document; a repeat is a new page sharing its content.
        if (!state_->taken.insert({source, index}).second) page = page.shallowCopyPage();
        // The false argument adds the page at the end, so the order of append calls is the page
        // order.
        QPDFPageDocumentHelper(*state_->out).addPage(page, false);
    } catch (const PdfError&) {
        throw;
    } catch (const std::exception& e) {
        throw PdfError(e.what());
    }
}

int PdfAssembly::pagesTaken() const {
    return static_cast<int>(QPDFPageDocumentHelper(*state_->out).getAllPages().size());
}

// Page numbers refer to the pages appended so far, so this belongs after the last append and
// before write, which starts a new document.
void PdfAssembly::setOutline(const std::vector<PdfBookmark>& bookmarks) {
    try {
        QPDF& q = *state_->out;
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
        std::vector<PdfOutlineItem> items;
        for (const PdfBookmark& bookmark : bookmarks) {
            if (bookmark.page < 0 || bookmark.page >= static_cast<int>(pages.size())) continue;
            QPDFPageObjectHelper page = pages[std::size_t(bookmark.page)];
            const QPDFObjectHandle::Rectangle crop = page.getCropBox(false, false).getArrayAsRectangle();
            QPDFObjectHandle destination = QPDFObjectHandle::newArray();
            destination.appendItem(page.getObjectHandle());
            destination.appendItem(QPDFObjectHandle::newName("/XYZ"));
            destination.appendItem(QPDFObjectHandle::newInteger(0));
            // Taking the larger of the two copes with a box whose corners are stored in reverse.
            // The value is written with at most four decimals and trailing zeros trimmed.
            destination.appendItem(QPDFObjectHandle::newReal(std::max(crop.lly, crop.ury), 4, true));
            // A null zoom in an /XYZ destination leaves the reader's current zoom unchanged.
            destination.appendItem(QPDFObjectHandle::newNull());
            PdfOutlineItem item;
            item.title = QPDFObjectHandle::newUnicodeString(bookmark.title);
            item.dest = destination;
            items.push_back(std::move(item));
        }
        // With no usable entry, PdfOutline is not called at all.
        if (!items.empty()) PdfOutline::set(q, items);
    } catch (const std::exception& e) {
        throw PdfError(e.what());
    }
}

// The output is replaced on success and failure alike, so a failed write cannot simply be
// repeated: the pages must be appended again.
void PdfAssembly::write(const fs::path& to, FileIO::Durability durability) {
    try {
        // FileError is caught ahead of the general handler to keep its type, which lets callers
        // tell a disk failure from a PDF one.
        PdfOutput::write(*state_->out, to, {}, durability);
    } catch (const FileError&) {
        state_->fresh();
        throw;
    } catch (const std::exception& e) {
        state_->fresh();
        throw PdfError(e.what());
    }
    state_->fresh();
}

} // namespace KestCore
