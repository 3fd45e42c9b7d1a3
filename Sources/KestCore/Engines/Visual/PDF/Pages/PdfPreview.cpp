/*
 * Gives read access to a PDF for previews, as thumbnails, crop boxes and rotations, and writes
 * changed copies of PDF files. Preview keeps one document open and answers a PdfError on a page
 * with an empty or zero result, so one bad page does not end the preview. The writing functions
 * work from paths and need no Preview. Their exported C entries turn exceptions into a number and
 * a message, while the preview entries hand over a raw pointer.
 */
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Pdf/PdfPages.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace {

class Preview final : public PdfModule::PdfPreview {
public:
    explicit Preview(const fs::path& file) : document_(PdfDocument::open(file)) {}
    explicit Preview(std::shared_ptr<const std::string> bytes) : document_(PdfDocument::open(std::move(bytes))) {}

    State state() const override {
        switch (document_.state()) {
        case PdfDocument::State::open: return State::open;
        case PdfDocument::State::locked: return State::locked;
        case PdfDocument::State::unreadable:
        // Damaged files are reported as unreadable too.
        case PdfDocument::State::damaged: break;
        }
        return State::unreadable;
    }

    int pageCount() const override { return document_.pageCount(); }

    std::optional<PdfModule::PdfThumbnail> thumbnail(int index, int width, int height) const override {
        if (index < 0 || index >= document_.pageCount() || width < 1 || height < 1) return std::nullopt;
        try {
            const auto [w, h] = document_.uprightSize(index);
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // sizes, before the divisions below.
            if (!(w > 0) || !(h > 0)) return std::nullopt;
            // The smaller ratio fits the page inside both limits. A 600 by 800 page in a 150 by
            // 100 box gets min(0.25, 0.125) = 0.125, giving 75 by 100 pixels.
            const double scale = std::min(width / w, height / h);
            // A very thin page could round to nothing: 1000 by 2 at scale 0.1 is 0.2 pixels high,
            // which the clamp raises to 1.
            const int across = std::clamp(int(std::lround(w * scale)), 1, width);
            const int down = std::clamp(int(std::lround(h * scale)), 1, height);
            const PdfBitmap bitmap = document_.render(index, scale, across, down);
            PdfModule::PdfThumbnail out{across, down, std::vector<std::uint32_t>(std::size_t(across) * down)};
            for (int row = 0; row < down; ++row) {
                // Bitmap rows may be padded, so each row is found by its stride in bytes. The
                // output is packed with exactly across pixels a row.
                const auto* words =
                    reinterpret_cast<const std::uint32_t*>(bitmap.data() + std::ptrdiff_t(row) * bitmap.stride());
                // cairo leaves the unused byte of an opaque surface undefined.
                for (int x = 0; x < across; ++x) out.pixels[std::size_t(row) * across + x] = words[x] | 0xFF000000u;
            }
            return out;
        } catch (const PdfError&) {
            return std::nullopt;
        }
    }

    std::optional<PdfBox> pageBox(int index) const override {
        if (index < 0 || index >= document_.pageCount()) return std::nullopt;
        try {
            return document_.cropBox(index);
        } catch (const PdfError&) {
            return std::nullopt;
        }
    }

    // Zero also stands for a bad index or a failing page, so callers cannot tell those from an
    // unrotated page.
    int rotation(int index) const override {
        if (index < 0 || index >= document_.pageCount()) return 0;
        try {
            return document_.rotation(index);
        } catch (const PdfError&) {
            return 0;
        }
    }

private:
    PdfDocument document_;
};

} // namespace

namespace {

// The module's entries call these, never the public names: the executable defines those as its road
// into the module, and the module's calls would bind to them and come back here without end.
std::unique_ptr<PdfModule::PdfPreview> openPreviewHere(const fs::path& file) { return std::make_unique<Preview>(file); }

std::unique_ptr<PdfModule::PdfPreview> openPreviewBytesHere(std::shared_ptr<const std::string> bytes) {
    return std::make_unique<Preview>(std::move(bytes));
}

// Copies all pages first, so that an index in the source names the same page in the copy when its
// box is set. Entries with an index outside the document are skipped without an error, and pages
// not listed get no new box.
void writeCropBoxesHere(const fs::path& source, const fs::path& to, const std::vector<PdfModule::PageCropBox>& boxes) {
    PdfEdit edit(source);
    edit.appendAll();
    const int pages = edit.sourcePages();
    for (const PdfModule::PageCropBox& page : boxes)
        if (page.index >= 0 && page.index < pages) edit.setCropBox(page.index, page.box);
    edit.carryInfo();
    edit.write(to);
}

} // namespace

std::unique_ptr<PdfModule::PdfPreview> PdfModule::openPreview(const fs::path& file) { return openPreviewHere(file); }

std::unique_ptr<PdfModule::PdfPreview> PdfModule::openPreview(std::shared_ptr<const std::string> bytes) {
    return openPreviewBytesHere(std::move(bytes));
}

// PdfRewrite is not one of the module's public names, so it can be called directly here and in the
// exported entry without the loop described above.
void PdfModule::rewritePdf(const fs::path& from, const fs::path& to) { PdfRewrite::rewrite(from, to); }

void PdfModule::writeCropBoxes(const fs::path& source, const fs::path& to, const std::vector<PageCropBox>& boxes) {
    writeCropBoxesHere(source, to, boxes);
}

} // namespace KestCore

// Returns 1 on success, the negated error code for a file error, and 0 for any other exception.
// Code 28 comes back as -28; a code below 1 becomes -1, so a file error is never mistaken for the
// other two. The message is written only on failure, and failure must not be null.
extern "C" __attribute__((visibility("default"))) int
kestrand_pdf_cropboxes(const std::filesystem::path* source, const std::filesystem::path* to,
                       const std::vector<KestCore::PdfModule::PageCropBox>* boxes, std::string* failure) {
    try {
        KestCore::writeCropBoxesHere(*source, *to, *boxes);
        return 1;
    } catch (const KestCore::FileError& error) {
        *failure = error.what();
        return -std::max(error.code, 1);
    } catch (const std::exception& error) {
        *failure = error.what();
        return 0;
    }
}

// Uses the same return values as kestrand_pdf_cropboxes.
extern "C" __attribute__((visibility("default"))) int
kestrand_pdf_rewrite(const std::filesystem::path* from, const std::filesystem::path* to, std::string* failure) {
    try {
        KestCore::PdfRewrite::rewrite(*from, *to);
        return 1;
    } catch (const KestCore::FileError& error) {
        *failure = error.what();
        return -std::max(error.code, 1);
    } catch (const std::exception& error) {
        *failure = error.what();
        return 0;
    }
}

// The caller takes ownership of the returned preview.
extern "C" __attribute__((visibility("default"))) KestCore::PdfModule::PdfPreview*
kestrand_pdf_preview(const char* file) {
    return KestCore::openPreviewHere(file).release();
}

// Copies the shared pointer, so the caller may drop its own once this returns.
extern "C" __attribute__((visibility("default"))) KestCore::PdfModule::PdfPreview*
kestrand_pdf_preview_bytes(const std::shared_ptr<const std::string>* bytes) {
    return KestCore::openPreviewBytesHere(*bytes).release();
}
