/*
 * Reads page text through three functions looked up in a separately loaded module. Opening surveys
 * the page tree first, then hands the file to the module and keeps the handle it returns. That
 * handle has one owner: moving passes it on, and destruction or being assigned over closes it.
 */
#include "KestCore/Platform/Pdf/PdfText.hpp"

#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Pdf/PdfPageTree.hpp"
#include "KestCore/Platform/Pdf/PdfTextModule.hpp"
#include "KestCore/Platform/Processes/ModuleLoader.hpp"
#include "KestCore/Platform/Base/UserError.hpp"

#include <cstdlib>
#include <utility>

namespace KestCore {

namespace {

struct Front {
    PdfTextModule::Open open = nullptr;
    PdfTextModule::Page page = nullptr;
    PdfTextModule::Close close = nullptr;
};

// Nothing bound when the module cannot be opened: the full layer reads the text then.
const Front& front() {
    static const Front bound = [] {
        Front f;
        try {
            f.open = reinterpret_cast<PdfTextModule::Open>(
                ModuleLoader::symbol(PdfTextModule::fileName, PdfTextModule::openName));
            f.page = reinterpret_cast<PdfTextModule::Page>(
                ModuleLoader::symbol(PdfTextModule::fileName, PdfTextModule::pageName));
            f.close = reinterpret_cast<PdfTextModule::Close>(
                ModuleLoader::symbol(PdfTextModule::fileName, PdfTextModule::closeName));
        } catch (const UserError&) {
            // The three entries are bound together or not at all: a failed lookup clears those
            // already found, so testing open alone is enough to know that page and close are there
            // too.
            f = Front{};
        }
        return f;
    }();
    return bound;
}

} // namespace

std::optional<PdfText> PdfText::open(const std::filesystem::path& file, const std::optional<std::string>& password) {
    const Front& f = front();
    if (!f.open) return std::nullopt;
    // The tree is surveyed before poppler walks it, as for the full layer.
    const std::optional<PdfPageTree::Survey> tree = PdfPageTree::survey(file, password ? password->c_str() : nullptr);
    if (!tree || tree->damaged) return std::nullopt;
    PdfText out;
    out.document_ = f.open(file.c_str(), password ? password->c_str() : nullptr, &out.pages_);
    // A handle that came back with no pages is closed by the destructor of out on this return.
    if (!out.document_ || out.pages_ < 1) return std::nullopt;
    return out;
}

// The members start as null and 0, so the assignment finds no handle to close.
PdfText::PdfText(PdfText&& other) noexcept { *this = std::move(other); }

PdfText& PdfText::operator=(PdfText&& other) noexcept {
    if (this != &other) {
        if (document_) front().close(document_);
        // The source is left with null and 0 pages, so its destructor closes nothing and text() on
        // it throws for every index.
        document_ = std::exchange(other.document_, nullptr);
        pages_ = std::exchange(other.pages_, 0);
    }
    return *this;
}

PdfText::~PdfText() {
    if (document_) front().close(document_);
}

std::string PdfText::text(int index) const {
    if (index < 0 || index >= pages_) throw PdfError("no such page");
    std::size_t length = 0;
    char* bytes = front().page(document_, index, &length);
    if (!bytes) throw PdfError("the page cannot be read");
    std::string out(bytes, length);
    // The module allocates with malloc, so the buffer goes back through free once copied.
    std::free(bytes);
    // Each page's text closes with a page break and line breaks.
    while (!out.empty() && (out.back() == '\f' || out.back() == '\n')) out.pop_back();
    return out;
}

} // namespace KestCore
