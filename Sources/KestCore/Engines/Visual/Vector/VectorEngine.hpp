#pragma once
// SVG documents, plain or gzip-compressed, to raster images, one-page PDFs,
// DXF outlines and each other, drawn by our own scene. Its facts (id, name,
// edges, status) are known without the modules it converts in (the vector
// module for a plain PNG, else the image module).
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Kernel/Options/ImageOptions.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

namespace KestCore {

class VectorEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.vector";
    static constexpr const char* engineName = "벡터 (SVG)";
    static std::shared_ptr<const VectorEngine> shared();
    // "png", "jpg", "tiff", "bmp", "heic", "gif": those the image layer writes.
    static const std::vector<FormatID>& rasterTargets();
    static const std::vector<ConversionEdge>& edgeList();
    static EngineStatus engineStatus() { return EngineStatus::ready(); }

    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // Checked before the file is read.
    static constexpr std::int64_t maxFileBytes = 256'000'000;

    static constexpr const char* fileTooLargeText = "SVG 파일이 너무 커요.";
    static constexpr const char* unreadableText = "SVG를 읽을 수 없어요.";
    static constexpr const char* imageTooLargeText = "결과 이미지가 너무 커요.";
    static constexpr const char* notDrawnText = "SVG를 그리지 못했어요.";
    static constexpr const char* noShapesText = "DXF로 옮길 도형이 없어요.";

    // The document drawn at the size the resize options ask for (else its own
    // size), on transparent pixels: sRGB, straight alpha. Sides past cairo's
    // limit are drawn in strips.
    static vips::VImage rasterize(std::string_view data, const ImageOptions& options);
    // One page of the document's size at 96 pixels an inch, written at `to` as
    // it is drawn; a drawing with a side past 14,400 points is scaled down to that, keeping its aspect.
    static void pdf(std::string_view data, const fs::path& to);
    // The outlines as a DXF R12 drawing in output pixels, y up.
    static std::string dxf(std::string_view data);

private:
    VectorEngine() : TableEngine(engineID, engineName, &edgeList) {}
};

} // namespace KestCore
