// Tables rebuilt from where a page's characters stand: the text up to the
// first NUL, then one box of four 32-bit floats per code point (not-a-number,
// infinite and huge sides included), then the rows and their CSV.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"

#include <cstring>

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = Fuzz::text(data, size);
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    const auto text = input.substr(0, split);
    std::vector<PdfBox> boxes;
    for (std::size_t at = split + 1; at + 16 <= size; at += 16) {
        float side[4];
        std::memcpy(side, data + at, sizeof side);
        boxes.push_back({side[0], side[1], side[2], side[3]});
    }
    Fuzz::quietly([&] { PdfExtract::csv(PdfExtract::rows(PdfExtract::glyphs(text, boxes))); });
    return 0;
}
