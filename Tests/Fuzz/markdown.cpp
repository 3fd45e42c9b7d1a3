// Markdown, with a base folder so that relative image paths are resolved.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Word/DocMarkdown.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = Fuzz::asFile(data, size, "page.md");
    Fuzz::quietly([&] { DocMarkdown::parse(Fuzz::text(data, size), file.parent_path()); });
    return 0;
}
