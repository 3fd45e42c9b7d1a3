#pragma once
// Background removal: pictures on a plain, single-coloured backdrop have
// that backdrop cut away (there is no subject mask on this system). As a
// step of every raster conversion whose options ask for it, and as an
// engine of its own to PNG, TIFF and HEIC. Its facts need no image layer.
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <memory>

namespace KestCore {

class BackgroundRemovalEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.background";
    static constexpr const char* engineName = "배경 제거";
    static constexpr const char* noBackdropText = "단색 배경을 찾지 못했어요.";
    static constexpr const char* targetText = "배경을 지운 이미지는 PNG, TIFF, HEIC로만 저장할 수 있어요.";
    static std::shared_ptr<const BackgroundRemovalEngine> shared();
    static const std::vector<ConversionEdge>& edgeList();
    static EngineStatus engineStatus() { return EngineStatus::ready(); }

    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // The backdrop joined to the border cleared, the band around it faded;
    // pictures under 3 pixels a side come back as they are. Fails with
    // VisualError(noBackdropText) when nothing or everything would go.
    static void backdropCutout(VisualKit::PixelBuffer& pixels);
    static vips::VImage backdropCutout(const vips::VImage& image);

private:
    BackgroundRemovalEngine() : TableEngine(engineID, engineName, &edgeList, 1) {}
};

} // namespace KestCore
