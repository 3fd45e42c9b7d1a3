// HWPX documents: the document reader and the plain-text reader.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Word/DocHWPX.hpp"
#include "KestCore/Recipes/HwpxText.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = Fuzz::asFile(data, size, "input.hwpx");
    Fuzz::quietly([&] { DocHWPX::read(file); });
    Fuzz::quietly([&] { HwpxText::text(file); });
    return 0;
}
