// kestrand-pdftext.so: poppler's C++ front, which maps poppler alone (no
// cairo, no GIO), for jobs that read a PDF's text and draw nothing.
#include "KestCore/Platform/Pdf/PdfTextModule.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// poppler reports every damaged object on standard error, which would
// break a machine-read output; the caller reports the file once.
void quiet(const std::string&, void*) {}

} // namespace

extern "C" __attribute__((visibility("default"))) void* kestrand_pdftext_open(const char* path, const char* password,
                                                                              int* pages) {
    try {
        poppler::set_debug_error_function(quiet, nullptr);
        const std::string secret = password ? password : "";
        std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path, secret, secret));
        if (!doc || doc->is_locked()) return nullptr;
        *pages = doc->pages();
        return doc.release();
    } catch (...) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) char* kestrand_pdftext_page(void* document, int index,
                                                                              std::size_t* length) {
    try {
        const auto* doc = static_cast<poppler::document*>(document);
        std::unique_ptr<poppler::page> page(doc->create_page(index));
        if (!page) return nullptr;
        // Reading order, as a text extractor lays it out.
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        char* out = static_cast<char*>(std::malloc(utf8.size() + 1));
        if (!out) return nullptr;
        if (!utf8.empty()) std::memcpy(out, utf8.data(), utf8.size());
        out[utf8.size()] = '\0';
        *length = utf8.size();
        return out;
    } catch (...) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) void kestrand_pdftext_close(void* document) {
    delete static_cast<poppler::document*>(document);
}
