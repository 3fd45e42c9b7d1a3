// Word documents.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Engines/Docs/Word/DocDocxReader.hpp"

using namespace KestCore;

// The zip reader is built inside quietly, so a UserError from opening a broken package is an
// accepted ending too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = Fuzz::asFile(data, size, "input.docx");
    Fuzz::quietly([&] { DocDocxReader::read(DocZipReader(file)); });
    return 0;
}
