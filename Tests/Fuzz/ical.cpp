// Calendars.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Data/DocICal.hpp"

using namespace KestCore;

// Passes the raw bytes as text to the calendar table reader and drops the table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::quietly([&] { DocICal::table(Fuzz::text(data, size)); });
    return 0;
}
