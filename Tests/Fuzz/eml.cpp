// Mail messages and their MIME parts.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Books/DocMIME.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::quietly([&] { DocMIME::message(Fuzz::text(data, size)); });
    return 0;
}
