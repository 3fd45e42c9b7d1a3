#pragma once
// The PDF quick actions, inside the image module.
#include "KestCore/Engines/Visual/Modules/ImageRecipes.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"

#include <optional>

namespace KestCore::PdfRenders {

using ImageRecipes::Cancelled;
using ImageRecipes::PdfCall;
using ImageRecipes::Progress;

inline constexpr double progressShare = 0.95;
inline constexpr int recognitionSquare = 2200;
// The largest side of a page image and width of the long image.
inline constexpr std::int64_t largestSide = 8192;
inline constexpr std::int64_t longImagePixelLimit = 40'000'000;

// Page numbers (from 1) of a selection such as "1-3,5" for a document of
// `pageCount` pages, in the order written, repeats kept; nothing when any
// part is not "N" or "N-M" with 1 ≤ N ≤ M ≤ pageCount (spaces and tabs
// allowed only around a part, a "+" before a number).
std::optional<std::vector<int>> pageSelection(std::string_view text, int pageCount);

// "0001.png": the page number with at least four digits.
std::string pageFileName(int number, const std::string& ext);

void renderPDF(const PdfCall& call, const std::vector<fs::path>& inputs, const fs::path& output,
               const Cancelled& cancelled, const Progress& progress);

// All pages of the document stacked top to bottom into one PNG of
// clamp(pixels, 1, 8192) pixels' width, every page upright; its size is
// known and checked against 40,000,000 pixels before anything is drawn.
void longPageImage(const PdfDocument& document, const fs::path& output, std::int64_t pixels, const Cancelled& cancelled,
                   const Progress& progress);

} // namespace KestCore::PdfRenders
