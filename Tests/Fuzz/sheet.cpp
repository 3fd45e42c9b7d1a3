// Workbooks: the XLSX and ODS sheet readers over one package.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Engines/Docs/Data/DocSheetIO.hpp"

using namespace KestCore;

// Opens the input as one package and gives it to both sheet readers, despite the xlsx name; if
// opening throws, neither reader runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = Fuzz::asFile(data, size, "input.xlsx");
    Fuzz::quietly([&] {
        const DocZipReader package(file);
        Fuzz::quietly([&] { DocSheetIO::readXLSX(package); });
        Fuzz::quietly([&] { DocSheetIO::readODS(package); });
    });
    return 0;
}
