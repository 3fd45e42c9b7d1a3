#pragma once
// The two raster conversion engines: images between the formats the image
// layer reads and writes (with animations, image PDFs and icons), and WebP
// through an outside encoder program.
#include "KestCore/Engines/Visual/VisualSupport.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <memory>

namespace KestCore {

class ImageEngine : public ConversionEngine {
public:
    static std::shared_ptr<const ImageEngine> shared();
    // The writable targets, in their fixed order; "pdf" and "apng" always.
    static const std::vector<FormatID>& targets();

    std::string id() const override { return "visual.image"; }
    std::string name() const override { return "이미지 (ImageIO)"; }
    std::vector<ConversionEdge> edges() const override { return edges_; }
    EngineStatus status() const override { return EngineStatus::ready(); }
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // The work of convert without the request checks; returns the output.
    static fs::path render(const fs::path& input, const std::string& target, const fs::path& output,
                           const ImageOptions& options, const ProgressAction& progress, CancelToken& cancel);

private:
    ImageEngine();
    std::vector<ConversionEdge> edges_;
};

class WebPImageEngine : public ConversionEngine {
public:
    static std::shared_ptr<const WebPImageEngine> shared();

    std::string id() const override { return "visual.webp"; }
    std::string name() const override { return "WebP 인코더"; }
    std::vector<ConversionEdge> edges() const override { return edges_; }
    EngineStatus status() const override;
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // The arguments of one encoder run.
    static std::vector<std::string> arguments(const fs::path& program, const fs::path& input, const fs::path& output,
                                              double quality, const ImageOptions& options);
    // Quality 0…1 as the encoders take it: a whole number 1…100, halves away from zero.
    static std::string qualityText(double quality);
    // The format's own limit on each side.
    static constexpr int maxSide = 16383;

private:
    WebPImageEngine();
    static std::vector<fs::path> encodeFile(const ConvertRequest& request, const ProgressAction& progress,
                                            CancelToken& cancel);
    std::vector<ConversionEdge> edges_;
};

} // namespace KestCore
