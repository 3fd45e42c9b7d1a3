// Property lists, XML and binary.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Data/DocPropertyList.hpp"

using namespace KestCore;

// Hands the same entry point's bytes to the property list reader, whichever form they take.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::quietly([&] { DocPropertyList::read(Fuzz::text(data, size)); });
    return 0;
}
