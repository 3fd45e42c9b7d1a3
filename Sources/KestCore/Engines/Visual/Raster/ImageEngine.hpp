#pragma once
// The two raster conversion engines: images between the formats the image
// layer reads and writes (with animations, image PDFs and icons), and WebP
// through an outside encoder program.
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <memory>

namespace KestCore {

class ImageEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.image";
    static constexpr const char* engineName = "이미지 (libvips)";
    static std::shared_ptr<const ImageEngine> shared();
    // The writable targets, in their fixed order; "pdf" and "apng" always.
    static const std::vector<FormatID>& targets();
    // Known without the image layer, as are the engine's name and status.
    static const std::vector<ConversionEdge>& edgeList();

    static EngineStatus engineStatus() { return EngineStatus::ready(); }
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // The work of convert without the request checks; returns the output.
    static fs::path render(const fs::path& input, const std::string& target, const fs::path& output,
                           const ImageOptions& options, const ProgressAction& progress, CancelToken& cancel);

private:
    ImageEngine() : TableEngine(engineID, engineName, &edgeList) {}
};

class WebPImageEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.webp";
    static constexpr const char* engineName = "WebP 인코더";
    static std::shared_ptr<const WebPImageEngine> shared();
    static const std::vector<ConversionEdge>& edgeList();
    static EngineStatus encoderStatus();

    EngineStatus status() const override { return encoderStatus(); }
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // The arguments of one encoder run.
    static std::vector<std::string> arguments(const fs::path& program, const fs::path& input, const fs::path& output,
                                              double quality, const ImageOptions& options);
    // Quality 0…1 as the encoders take it: a whole number 1…100, halves away from zero.
    static std::string qualityText(double quality);
    // The format's own limit on each side.
    static constexpr int maxSide = 16383;
    static constexpr const char* ownEncoder = "kestrand-webp";
    static constexpr Seconds encoderTimeout{1800};
    // Options that leave the pixels as the file holds them, with no size to hit.
    static bool untouched(const ImageOptions& options);
    // The conversion of a JPEG, PNG or WebP that our encoder reads itself,
    // run without the image layer: sniffed by its headers, the original handed
    // to the encoder. Nothing when the file needs the image layer, or our
    // encoder did not take it; convert then does the whole work, reading the
    // input this left opened in the request.
    static std::optional<std::vector<fs::path>> encodeOriginal(ConvertRequest& request, const ProgressAction& progress,
                                                               CancelToken& cancel);
    // Our encoder's finished file in the work folder becomes `result` as it
    // is, without a copy (its bytes are written anew only across volumes),
    // with the mode of every written result. False, and `result` untouched,
    // when there is no such file or it is empty.
    static bool placeEncoded(const fs::path& written, const fs::path& result);

private:
    WebPImageEngine() : TableEngine(engineID, engineName, &edgeList) {}
    static std::vector<fs::path> encodeFile(const ConvertRequest& request, const ProgressAction& progress,
                                            CancelToken& cancel);
};

} // namespace KestCore
