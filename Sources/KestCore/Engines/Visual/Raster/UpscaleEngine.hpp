#pragma once
// Enlarging raster images: through an outside Real-ESRGAN program the user
// placed in the Engines folder, or with Lanczos 3 and a light unsharp mask.
// Both offer the same edges; their facts need no image layer.
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace UpscaleKit {

// jpg, png, webp, bmp, tiff, heic, gif, avif, jp2, tga: those this system reads.
const std::vector<FormatID>& sources();
// For each source: to png, to jpg, and to itself where it is written here
// (never gif); upscale mode, direct only.
std::vector<ConversionEdge> edges(int cost);
// The enlarged image into request.output in the edge's target format, with
// the request's image options but for resizing, which would undo the work.
// The output is placed only once it is whole. Fails with VisualError.
void write(const vips::VImage& image, const ConvertRequest& request, CancelToken& cancel);

} // namespace UpscaleKit

class RealESRGANEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.upscale.esrgan";
    static constexpr const char* engineName = "AI 업스케일 (Real-ESRGAN)";
    static constexpr const char* package = "upscayl";
    static constexpr const char* missingText =
        "설치 필요: AI 업스케일 엔진(upscayl-bin 또는 realesrgan-ncnn-vulkan)이 설치되어 있지 않아요.";
    static constexpr const char* noModelsText = "설치 필요: Real-ESRGAN 모델 폴더(models)를 찾지 못했어요.";
    static constexpr const char* missingAtRunText = "설치 필요: AI 업스케일 엔진이 설치되어 있지 않아요.";
    static constexpr const char* noResultText = "업스케일 결과가 없어요.";
    static constexpr Seconds runTimeout{3600};
    static std::shared_ptr<const RealESRGANEngine> shared();
    static const std::vector<ConversionEdge>& edgeList();
    static EngineStatus engineStatus();

    EngineStatus status() const override { return engineStatus(); }
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // upscayl-bin, then realesrgan-ncnn-vulkan.
    static std::optional<fs::path> program();
    // "models" beside the program (links resolved) or one folder up, then
    // "upscayl/models" and "models" in the Engines folder: the first that exists.
    static std::optional<fs::path> modelsFolder(const fs::path& tool);
    // -i in -o out -s factor -f png [-m models] -n model. The factor comes
    // from the options (4 without them); a given model must pass
    // UpscaleRules::validModel, else UserError.
    static std::vector<std::string> arguments(const fs::path& in, const fs::path& out,
                                              const std::optional<UpscaleOptions>& options,
                                              const std::optional<fs::path>& models);

private:
    RealESRGANEngine() : TableEngine(engineID, engineName, &edgeList, 1) {}
};

class LanczosUpscaleEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.upscale.lanczos";
    static constexpr const char* engineName = "기본 업스케일 (Lanczos)";
    static constexpr const char* tooLargeText = "결과 이미지가 너무 커요.";
    static constexpr const char* failedText = "업스케일에 실패했어요.";
    static constexpr std::int64_t pixelLimit = 200'000'000;
    static std::shared_ptr<const LanczosUpscaleEngine> shared();
    static const std::vector<ConversionEdge>& edgeList();
    static EngineStatus engineStatus() { return EngineStatus::ready(); }

    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // Fails with VisualError(tooLargeText) when width × height at the factor
    // (scale kept within 1…4) passes pixelLimit; checked before any pixel is made.
    static void checkSize(std::int64_t width, std::int64_t height, int scale);
    // Lanczos 3 by the factor, then an unsharp mask of radius 0.6 × factor
    // and amount 0.35; 8-bit sRGB (a grey picture 8-bit grey), alpha kept. Fails with VisualError.
    static vips::VImage upscale(const vips::VImage& image, int scale);

private:
    LanczosUpscaleEngine() : TableEngine(engineID, engineName, &edgeList, 2) {}
};

} // namespace KestCore
