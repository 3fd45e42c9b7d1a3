#pragma once
// Which page of which opened PDF: the number the opening goes by and the
// page object's number and generation. Thumbnails and the page map of a
// rearranged document are keyed by it, so no page is compared by content.
// Plain values, so the page model above the PDF layer holds no PDF object.
#include <cstddef>
#include <functional>

namespace KestCore {

struct PdfPageRef {
    int source = 0;
    int object = 0;
    int generation = 0;
    // Spelled out: the PDF layer also builds as C++17 (the fuzz build).
    bool operator==(const PdfPageRef& other) const {
        return source == other.source && object == other.object && generation == other.generation;
    }
};

} // namespace KestCore

template <> struct std::hash<KestCore::PdfPageRef> {
    std::size_t operator()(const KestCore::PdfPageRef& ref) const noexcept {
        std::size_t seed = std::hash<int>{}(ref.source);
        for (int part : {ref.object, ref.generation})
            seed ^= std::hash<int>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
