#pragma once
// The entries of kestrand-pdftext.so, poppler's small front for text. The
// module links nothing of ours: plain C types cross.
#include <cstddef>

namespace KestCore::PdfTextModule {

inline constexpr const char* fileName = "kestrand-pdftext.so";

// A document, or null when it cannot be read or stays locked; `pages` its page count.
using Open = void* (*)(const char* path, const char* password, int* pages);
inline constexpr const char* openName = "kestrand_pdftext_open";
// One page's text as UTF-8, malloc'd (the caller frees it), `length` bytes; null on failure.
using Page = char* (*)(void* document, int index, std::size_t* length);
inline constexpr const char* pageName = "kestrand_pdftext_page";
using Close = void (*)(void* document);
inline constexpr const char* closeName = "kestrand_pdftext_close";

} // namespace KestCore::PdfTextModule
