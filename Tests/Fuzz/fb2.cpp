// FictionBook books.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Books/DocFB2.hpp"

using namespace KestCore;

// Goes through a file because the reader takes a path; exceptions other than user errors and
// cancellation escape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = Fuzz::asFile(data, size, "input.fb2");
    Fuzz::quietly([&] { DocFB2::read(file); });
    return 0;
}
