#pragma once
// Raster pictures traced into SVG drawings: filled outlines of a few palette
// colours, or (line art) the ink thinned to one-pixel lines and stroked as
// one path. No outside program. The geometry under it works on plain masks
// and points; `quantise` is also the palette engine's quantiser. Its facts
// (id, name, edges, status) are known without the image module it converts in.
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Kernel/Options/EngineOptions.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KestCore {

class TraceEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.trace";
    static constexpr const char* engineName = "벡터 추적";
    static constexpr int parallelLimit = 2;
    static std::shared_ptr<const TraceEngine> shared();
    // Every common raster format to svg, for picture sources only.
    static const std::vector<ConversionEdge>& edgeList();
    static EngineStatus engineStatus() { return EngineStatus::ready(); }

    // Writes request.output atomically and names it; VisualError or CancelledError.
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    static constexpr const char* noLinesText = "선을 찾지 못했어요.";
    static constexpr const char* nothingOpaqueText = "추적할 내용이 없어요 (모두 투명).";

    struct RGB {
        int r = 0, g = 0, b = 0;
        bool operator==(const RGB&) const = default;
    };
    // Work-image pixels, y growing downward.
    struct P {
        double x = 0, y = 0;
        bool operator==(const P&) const = default;
    };
    // One 0/1 byte per pixel, row-major.
    using Mask = std::vector<std::uint8_t>;

    // The whole SVG document for the picture, at its own pixel size.
    static std::string trace(const vips::VImage& image, const TraceOptions& options, const ProgressAction& progress,
                             CancelToken& cancel);
    // The document bodies of the two modes, from a premultiplied RGBA buffer;
    // `inv` scales work pixels back to the picture's size.
    static std::string lineArt(const std::uint8_t* rgba, int width, int height, double smoothing, double inv,
                               CancelToken& cancel, const ProgressAction& progress);
    static std::string colour(const std::uint8_t* rgba, int width, int height, int colours, double smoothing,
                              double inv, CancelToken& cancel, const ProgressAction& progress);

    // At most k distinct colours (one when k < 2, none without samples):
    // median cut, then three rounds of k-means. The order carries no meaning.
    static std::vector<RGB> quantise(const std::vector<RGB>& samples, int k);
    // Zhang–Suen thinning, at most 200 passes; the token is looked at before each.
    static Mask thin(Mask mask, int width, int height, CancelToken& cancel);
    // Closed outlines along pixel edges, on integer corners, the closing point
    // not repeated: outer ones clockwise, holes the other way.
    static std::vector<std::vector<P>> contours(const Mask& mask, int width, int height);
    static std::vector<P> removeCollinear(const std::vector<P>& outline);
    // Ramer–Douglas–Peucker over an open polyline, ends kept.
    static std::vector<P> simplify(const std::vector<P>& points, double tolerance);
    static std::vector<P> simplifyClosed(const std::vector<P>& outline, double tolerance);
    // SVG path data, coordinates times `inv` with at most two decimals;
    // smooth forms put quadratic curves through the segments' midpoints.
    static std::string pathData(const std::vector<P>& points, bool closed, bool smooth, double inv);

private:
    TraceEngine() : TableEngine(engineID, engineName, &edgeList, parallelLimit) {}
};

} // namespace KestCore

template <> struct std::hash<KestCore::TraceEngine::RGB> {
    std::size_t operator()(const KestCore::TraceEngine::RGB& c) const noexcept {
        return std::hash<int>()((c.r << 16) | (c.g << 8) | c.b);
    }
};
