// Machine programs.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Recipes/Data/Drawings.hpp"

using namespace KestCore;

// Feeds the parsed program straight into the SVG writer, so one input exercises both.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::quietly([&] { Drawings::svg(Drawings::gcode(Fuzz::text(data, size))); });
    return 0;
}
