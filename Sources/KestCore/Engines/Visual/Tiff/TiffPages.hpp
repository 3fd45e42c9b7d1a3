#pragma once
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

// The multi-page TIFF writer, without any image library: 8-bit RGB or RGBA
// pages, LZW, written strip by strip so that no page is held whole. The image
// module hands it vips pages; the TIFF binding hands it scans read by libtiff.
namespace KestCore::TiffPages {

struct Page {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 3; // 3 (RGB) or 4 (RGB with unassociated alpha)
    // Fills `rows` rows from row `y`, top to bottom, packed; called in order.
    std::function<void(std::uint32_t y, std::uint32_t rows, std::uint8_t* into)> rows;
};

// `count` pages, each asked for when it is written, placed at `to` only when
// all are written. Fails with "TIFF 저장에 실패했어요.", with what a page's
// rows throw, or with the cancellation error; nothing is left at `to` then.
void write(int count, const std::function<Page(int index)>& page, std::optional<double> dpi,
           const std::filesystem::path& to, CancelToken& cancel);

} // namespace KestCore::TiffPages
