// The names a page's content gives the operators that take a resource, read
// off its bytes: any bytes, strings and arrays left open, deep arrays, names
// at the very end. A name found is always a slash and at least one byte.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Platform/Pdf/PdfContentNames.hpp"

#include <cstdlib>

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto names = PdfContentNames::find(Fuzz::text(data, size));
    if (!names) return 0;
    for (const auto* kind : {&names->all, &names->fonts, &names->xobjects})
        for (const std::string& name : *kind)
            if (name.size() < 2 || name[0] != '/') std::abort();
    return 0;
}
