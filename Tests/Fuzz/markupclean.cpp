// The reference cleaner on pages, drawings and Markdown: it ends, and what it
// hands back passes a second cleaning unchanged.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Core/DocMarkupClean.hpp"

#include <cstdlib>

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<DocMarkupClean::Kind>(data[0] % 3);
    const DocMarkupClean::Resolver inside = [](const std::string& path) -> std::optional<std::string> {
        if (path == "a.png" || path == "d/b.css") return "R-" + path;
        if (path.starts_with("R-")) return path;
        return std::nullopt;
    };
    Fuzz::quietly([&] {
        const std::string once = DocMarkupClean::clean(Fuzz::text(data + 1, size - 1), kind, inside);
        if (DocMarkupClean::clean(once, kind, inside) != once) std::abort();
    });
    return 0;
}
