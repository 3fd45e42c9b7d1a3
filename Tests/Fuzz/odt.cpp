// OpenDocument text: a whole package, or its content.xml and styles.xml (split at the first NUL).
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Core/DocODT.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto text = Fuzz::text(data, size);
    if (text.substr(0, 2) == "PK") {
        const auto file = Fuzz::asFile(data, size, "input.odt");
        Fuzz::quietly([&] { DocODT::read(file); });
        return 0;
    }
    const std::size_t split = text.find('\0');
    const auto content = text.substr(0, split);
    const auto styles = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    Fuzz::quietly([&] { DocODT::read(content, styles); });
    return 0;
}
