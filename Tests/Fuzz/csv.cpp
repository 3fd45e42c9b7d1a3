// Delimited text: the sniffer, the whole-table reader and the row scanner.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Formats/Sheets/DocCSV.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto text = Fuzz::text(data, size);
    Fuzz::quietly([&] { DocCSV::sniff(text); });
    Fuzz::quietly([&] { DocCSV::parse(text); });
    Fuzz::quietly([&] { DocCSV::scan(text, ';', [](std::vector<std::string>&&) {}); });
    return 0;
}
