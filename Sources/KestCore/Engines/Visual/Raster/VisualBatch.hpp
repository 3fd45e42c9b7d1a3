#pragma once
// The three batches that turn many visual files into one: a PDF, one
// stacked image, one multi-page TIFF. Their facts (kind, formats, status)
// are known without the image module; their runs happen inside it.
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Options/MergeOptions.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"

#include <vips/vips8>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

namespace ImageWriter {
struct PageFeed;
}

namespace VisualBatchKit {

inline constexpr const char* overwriteText = "원본 파일에 덮어쓸 수 없어요.";
inline constexpr const char* unreadableImageText = "이미지를 읽을 수 없어요.";

// The inputs in merge order; name and date orders are stable, each date read once.
std::vector<fs::path> sorted(const std::vector<fs::path>& inputs, MergeSort sort);
// Portrait paper in points for the user's region (letter or A4), read anew each call.
PaperSize paper();

} // namespace VisualBatchKit

// The facts of one visual batch; its run is the image module's.
class VisualBatchEngine : public BatchEngine {
public:
    VisualBatchEngine(BatchKind kind, bool takesPDF) : kind_(kind), takesPDF_(takesPDF) {}
    BatchKind kind() const override { return kind_; }
    std::set<FormatID> accepts() const override;
    EngineStatus status() const override { return EngineStatus::ready(); }
    std::vector<fs::path> run(const std::vector<fs::path>& inputs, const fs::path& output, const PresetOptions& options,
                              const fs::path& work, const ProgressAction& progress, CancelToken& cancel) const override;

private:
    BatchKind kind_;
    bool takesPDF_;
};

namespace MergePDFBatch {

inline constexpr const char* emptyText = "합칠 파일을 선택하세요.";
inline constexpr const char* noPagesText = "합칠 페이지가 없어요.";
inline constexpr const char* saveText = "합친 PDF를 저장하지 못했어요.";
// Inset of a page drawn onto paper, on every side.
inline constexpr double paperMargin = 18;

BatchEngineRef shared();
// In the image module. Fails with VisualError, CancelledError or a file error.
std::vector<fs::path> run(const std::vector<fs::path>& inputs, const fs::path& output, const PresetOptions& options,
                          const fs::path& work, const ProgressAction& progress, CancelToken& cancel);

} // namespace MergePDFBatch

namespace MergeImagesBatch {

inline constexpr const char* emptyText = "합칠 이미지를 선택하세요.";
inline constexpr const char* nothingText = "합칠 이미지가 없어요.";
inline constexpr const char* tooLargeText = "합친 이미지가 너무 커요.";
inline constexpr const char* failedText = "이미지를 합치지 못했어요.";
// The canvas is scaled down to this many pixels before it is made.
inline constexpr double areaCap = 100'000'000;

// Where each picture lies on the canvas, top-left origin, in pixels.
struct Placed {
    double x = 0, y = 0, width = 0, height = 0;
};
struct Placement {
    std::int64_t width = 0, height = 0;     // the canvas, whole pixels
    double exactWidth = 0, exactHeight = 0; // before rounding, where the background is filled
    std::vector<Placed> pictures;
};
// From the pictures' upright sizes alone; fails with tooLargeText, or
// nothingText for no picture.
Placement place(const std::vector<std::pair<std::int64_t, std::int64_t>>& sizes, const MergeOptions& options);

// A picture that tells its upright size first and is decoded only when
// drawn: at least `longSide` pixels on its longer side when that is given.
struct Piece {
    std::int64_t width = 0, height = 0;
    std::function<vips::VImage(std::optional<int> longSide)> decode;
};
// Stacked onto the background colour; one piece decoded at a time, drawn
// and let go before the next. Fails with VisualError.
vips::VImage combine(const std::vector<Piece>& pieces, const MergeOptions& options);

BatchEngineRef shared();
std::vector<fs::path> run(const std::vector<fs::path>& inputs, const fs::path& output, const PresetOptions& options,
                          const fs::path& work, const ProgressAction& progress, CancelToken& cancel);

} // namespace MergeImagesBatch

namespace MultipageTIFFBatch {

inline constexpr const char* emptyText = "TIFF로 묶을 이미지를 선택하세요.";
inline constexpr const char* saveText = "TIFF 저장에 실패했어요.";
inline constexpr int defaultRenderDPI = 200;

// One LZW page each, fed one at a time; the resolution only when given. A
// feed without pages fails with saveText. Fails with VisualError or CancelledError.
void write(const ImageWriter::PageFeed& pages, const fs::path& to, std::optional<double> dpi, CancelToken& cancel);

BatchEngineRef shared();
std::vector<fs::path> run(const std::vector<fs::path>& inputs, const fs::path& output, const PresetOptions& options,
                          const fs::path& work, const ProgressAction& progress, CancelToken& cancel);

} // namespace MultipageTIFFBatch

} // namespace KestCore
