// Font files: SFNT, WOFF, WOFF2 and EOT, each read as what the bytes claim.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"
#include "KestCore/Engines/Docs/Fonts/DocWOFF.hpp"
#include "KestCore/Engines/Docs/Fonts/DocEOT.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = Fuzz::text(data, size);
    Fuzz::quietly([&] { DocSFNT::parse(bytes); });
    Fuzz::quietly([&] { DocSFNT::unwoff(bytes); });
    Fuzz::quietly([&] { DocSFNT::unwoff2(bytes); });
    Fuzz::quietly([&] { DocSFNT::uneot(bytes); });
    return 0;
}
