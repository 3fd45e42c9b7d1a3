// Outlook messages: the compound file and the message read from it.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Mail/DocMSG.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::quietly([&] { DocMSG::message(std::string(Fuzz::text(data, size))); });
    return 0;
}
