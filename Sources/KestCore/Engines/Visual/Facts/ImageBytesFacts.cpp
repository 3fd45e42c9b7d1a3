#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"

// The PNG chunk walks need no image library: the WebP engine sniffs with
// them before the image layer is loaded.
namespace KestCore {

namespace ImageBytes {

bool forEachPngChunk(const std::string& png,
                     const std::function<bool(std::string_view type, std::size_t at, std::uint32_t length)>& visit) {
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(png, at);
        if (length > png.size() - at - 12) return false;
        if (!visit(std::string_view(png).substr(at + 4, 4), at, length)) return true;
        at += 12 + std::size_t(length);
    }
    return true;
}

std::optional<std::string>
pngChunkBeforeImageData(const std::function<std::string(std::uint64_t offset, std::size_t length)>& read,
                        std::string_view type) {
    std::uint64_t at = 8;
    // Bounded: a hostile file of empty chunks cannot keep the walk going.
    for (int guard = 0; guard < 10000; ++guard) {
        const std::string head = read(at, 8);
        if (head.size() < 8) return std::nullopt;
        const std::string_view found(head.data() + 4, 4);
        if (found == "IDAT" || found == "IEND") return std::nullopt;
        const std::uint32_t length = be32(head, 0);
        if (found == type) {
            std::string data = read(at + 8, length);
            if (data.size() != length) return std::nullopt;
            return data;
        }
        at += 12 + std::uint64_t(length);
    }
    return std::nullopt;
}

} // namespace ImageBytes

} // namespace KestCore
