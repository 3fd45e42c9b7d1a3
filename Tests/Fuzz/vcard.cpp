// Contact cards.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Data/DocVCard.hpp"

using namespace KestCore;

// Passes the raw bytes as text to the contact table reader and drops the table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::quietly([&] { DocVCard::table(Fuzz::text(data, size)); });
    return 0;
}
