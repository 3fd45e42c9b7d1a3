// Rich text.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Core/DocRTF.hpp"

using namespace KestCore;

// Reads the raw bytes as rich text in memory, with no file in between.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::quietly([&] { DocRTF::read(Fuzz::text(data, size)); });
    return 0;
}
