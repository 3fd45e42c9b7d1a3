#pragma once
// Text drawn over composed sheets: one page a sheet in a PDF of its own
// (cairo and pango, fonts embedded), placed over each sheet afterwards.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _cairo;

namespace KestCore::PdfOverlay {

// A PDF written by cairo, one page a size in points: `draw` paints page i on
// a context whose user space is that page, y down. Fails with
// VisualError("PDF를 만들 수 없어요.") when cairo reports an error.
void drawPages(const std::filesystem::path& to, const std::vector<std::pair<double, double>>& sheets,
               const std::function<void(_cairo* context, int page)>& draw);

// Sheet sizes in points; the watermark along each diagonal, "s / m" under each sheet.
void write(const std::filesystem::path& to, const std::vector<std::pair<double, double>>& sheets,
           const std::optional<std::string>& watermark, bool pageNumbers);

// The watermark's size in points on a W × H sheet, for its width at 100 pt.
double watermarkSize(double width, double height, double widthAt100);

} // namespace KestCore::PdfOverlay
