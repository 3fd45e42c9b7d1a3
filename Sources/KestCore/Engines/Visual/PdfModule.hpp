#pragma once
#include "KestCore/Engines/Visual/ModuleRoad.hpp"

#include <filesystem>
#include <memory>

// The PDF work that needs no image layer: the PDF layer (qpdf, poppler,
// cairo) and the page tools on it, without vips. The test programs link it;
// the application opens it as a module of its own, so that a page job maps
// none of the libraries the image module brings. The image module uses it
// too: it is one of that module's libraries.
namespace KestCore::VisualKit {
struct PixelBuffer;
}

namespace KestCore::PdfModule {

// The module's file, beside the executable.
inline constexpr const char* fileName = "kestrand-pdf.so";

// A PDF engine call whose target is PDF, text, Markdown, CSV or XLSX, done;
// nothing for a target that takes pictures (the image module's). Fails as
// PdfEngine::convert does, and with UserError when the module cannot be opened.
ModuleRoad::Made convert(const ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel);
// Its entry, a ModuleRoad::Entry.
inline constexpr const char* entryName = "kestrand_pdf_convert";

// Whether the PDF's page tree lists a node twice, loops or runs too deep
// (PdfPageTree): a file that would keep any reader of it busy for minutes.
// Fails with UserError when the module cannot be opened.
bool damagedPdf(const std::filesystem::path& file);
// Its entry: int (const char* path), 1 for such a file.
inline constexpr const char* pdfTreeEntryName = "kestrand_pdf_damaged";

// The first page, upright on white, fitted inside `side` × `side` pixels;
// null for a file that does not open, a locked one or one without pages.
// Never throws.
std::shared_ptr<const VisualKit::PixelBuffer> firstPage(const std::filesystem::path& file, int side);
// Its entry: void (const path*, int, shared_ptr<const PixelBuffer>*).
inline constexpr const char* firstPageEntryName = "kestrand_pdf_first_page";

} // namespace KestCore::PdfModule
