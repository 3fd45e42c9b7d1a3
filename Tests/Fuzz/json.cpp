// The JSON reader of data files, and the settings codec.
#include "KestCore/Platform/Records/Json.hpp"
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto text = Fuzz::text(data, size);
    Fuzz::quietly([&] { DocJSON::parse(text); });
    Fuzz::quietly([&] { JsonText::parse(text); });
    // The stores' reading, with a budget small enough to be reached.
    Fuzz::quietly([&] { JsonText::parse(text, 16); });
    Fuzz::quietly([&] { JsonText::parseKeepingNumbers(text); });
    return 0;
}
