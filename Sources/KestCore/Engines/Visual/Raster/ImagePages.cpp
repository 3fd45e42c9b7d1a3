#include "KestCore/Engines/Visual/Raster/ImagePages.hpp"

#include "KestCore/Engines/Docs/Core/DocError.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Engines/Visual/VisualSupport.hpp"

#include <algorithm>

namespace KestCore {

std::vector<std::filesystem::path>
ImagePagesEngine::convert(const ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel) const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(request.input))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    // Headers only here; a page is decoded when the writer takes it.
    std::vector<fs::path> pages;
    std::vector<bool> jpeg;
    for (const fs::path& file : files) {
        cancel.check();
        try {
            const ImageSource source = ImageSource::open(file);
            pages.push_back(file);
            jpeg.push_back(source.codec() == ImageCodec::jpeg);
        } catch (const VisualError&) {}
    }
    if (pages.empty()) throw DocError("읽을 수 있는 이미지가 없어요.");

    ImageWriter::PageFeed feed;
    feed.count = static_cast<int>(pages.size());
    feed.page = [&](int i) {
        vips::VImage page = VisualKit::loadImage(pages[std::size_t(i)], 0, std::nullopt, &cancel);
        if (progress) progress(double(i + 1) / feed.count);
        return page;
    };
    const ImageWriter::JpegPages jpegFile = [&](int i) -> std::optional<fs::path> {
        if (!jpeg[std::size_t(i)]) return std::nullopt;
        if (progress) progress(double(i + 1) / feed.count);
        return pages[std::size_t(i)];
    };
    ImageWriter::writePDF(feed, std::nullopt, request.output, cancel, jpegFile);
    return {request.output};
}

} // namespace KestCore
