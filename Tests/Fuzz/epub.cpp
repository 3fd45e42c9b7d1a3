// EPUB books.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Books/DocEpub.hpp"

using namespace KestCore;

// The reader takes a path, so the bytes go to disk first; a UserError is an accepted ending.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = Fuzz::asFile(data, size, "input.epub");
    Fuzz::quietly([&] { DocEpub::read(file); });
    return 0;
}
