#pragma once
// A PDF's text layer alone, through poppler's small front (the module
// kestrand-pdftext.so, opened at the first use): no drawing library is
// mapped for a job that only reads text.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace KestCore {

class PdfText {
public:
    // An open document with at least one page and a sound page tree, or
    // nothing (unreadable, locked without the right password, damaged, or
    // the module missing): the caller then takes the full PDF layer, which
    // tells which.
    static std::optional<PdfText> open(const std::filesystem::path& file, const std::optional<std::string>& password);
    PdfText(PdfText&&) noexcept;
    PdfText& operator=(PdfText&&) noexcept;
    ~PdfText();

    int pageCount() const { return pages_; }
    // The page's text in reading order, without the page's closing line
    // breaks; empty when it has none. Throws PdfError for a page that cannot be read.
    std::string text(int index) const;

private:
    PdfText() = default;
    void* document_ = nullptr;
    int pages_ = 0;
};

} // namespace KestCore
