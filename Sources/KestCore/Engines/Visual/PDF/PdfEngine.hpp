#pragma once
// The PDF engine: PDF to PDF through the page pipeline, and PDF pages to
// images, plain text, Markdown, tables (CSV, XLSX) and slides (PPTX). Its facts (id, name, edges, status) are
// known without the modules it converts in (the PDF module, and the image module for pictures).
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Pdf/PdfPages.hpp"

#include <memory>

namespace KestCore {

class PdfDocument;

class PdfEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.pdf";
    static constexpr const char* engineName = "PDF (Poppler)";
    static std::shared_ptr<const PdfEngine> shared();
    // "png", "jpg", "tiff", "bmp", "gif", "heic", "jp2", "avif": those the image layer writes.
    static const std::vector<FormatID>& imageTargets();
    static const std::vector<ConversionEdge>& edgeList();
    static EngineStatus engineStatus() { return EngineStatus::ready(); }

    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    static constexpr const char* noTextLayerText = "PDF에 글자 레이어가 없어요. 문자 인식(OCR)을 사용하세요.";
    static constexpr const char* noTableText = "PDF에서 표를 찾지 못했어요.";
    static constexpr const char* noPageText = "페이지를 읽지 못했어요.";
    // The text-table key of the note on a result made from a rebuilt input.
    static constexpr const char* repairedNote = "pdf.repaired";

private:
    PdfEngine() : TableEngine(engineID, engineName, &edgeList) {}
};

// Editing whole PDF files; every intermediate file goes into `work`.
namespace PdfOps {

inline constexpr const char* unreadableText = "PDF를 열 수 없어요. 파일이 손상되었을 수 있어요.";
inline constexpr const char* lockedText = "암호가 걸린 PDF예요. 암호를 해제한 뒤 다시 시도하세요.";
inline constexpr const char* saveText = "PDF를 저장하지 못했어요.";
inline constexpr const char* reopenText = "PDF를 다시 열 수 없어요.";
inline constexpr const char* splitSaveText = "분할한 PDF를 저장하지 못했어요.";
inline constexpr const char* composeReadText = "PDF를 읽을 수 없어요.";
inline constexpr const char* composeMakeText = "PDF를 만들 수 없어요.";
inline constexpr const char* protectText = "암호를 걸어 저장하지 못했어요.";
inline constexpr const char* pdfANeedsGhostscriptText = "PDF/A 변환에는 Ghostscript가 필요해요.";
inline constexpr const char* pdfAFailedText = "PDF/A 변환에 실패했어요.";

// A file name in `work`: the prefix, a fresh UUID and the extension.
fs::path stageFile(const fs::path& work, const std::string& prefix, const std::string& ext = ".pdf");

// The file as an opened, unlocked document with at least one page; a file
// poppler cannot read is rebuilt by Ghostscript first, within
// repairTimeout. A damaged page tree fails at once, unrepaired. Also
// returns the file it was read from (the rebuilt one after a repair).
struct Opened {
    std::unique_ptr<PdfDocument> document;
    fs::path file;
    bool repaired = false;
};
// How long a rebuild of a file of that many bytes may take.
Seconds repairTimeout(std::int64_t bytes);
Opened open(const fs::path& file, const fs::path& work, const std::optional<std::string>& password,
            CancelToken& cancel);

// `repaired`, when given, tells whether the input had to be rebuilt first.
std::vector<fs::path> process(const fs::path& input, const fs::path& output, const PDFOptions& options,
                              const fs::path& work, const ProgressAction& progress, CancelToken& cancel,
                              bool* repaired = nullptr);

// The page's content box in its unrotated crop-box space, 6 pt around its
// ink, or nothing when the page shows no usable ink.
std::optional<PdfBox> trimmedBox(const PdfDocument& document, int index);

struct SheetLayout {
    int columns = 1, rows = 1;
    bool landscape = false, own = true;
};
SheetLayout layout(int perSheet);
void compose(const fs::path& input, const fs::path& output, int perSheet, const std::optional<std::string>& watermark,
             bool pageNumbers, const std::optional<PdfInfo>& metadata, const fs::path& work, CancelToken& cancel);

fs::path kitCompress(const fs::path& input, const fs::path& work);
// The smaller of the input and Ghostscript's rewrite (level 30 and more);
// our own re-save is tried only when that leaves the input.
fs::path compress(const fs::path& input, int level, const fs::path& work, CancelToken& cancel);
fs::path fitSize(const fs::path& input, std::int64_t maxBytes, const fs::path& work, CancelToken& cancel);
fs::path pdfA(const fs::path& input, const fs::path& work, CancelToken& cancel);
// The Ghostscript arguments of each step, after the common head and before "-o".
std::vector<std::string> compressArguments(int level);
std::vector<std::string> sizeArguments(int attempt);

// Files joined into one PDF, in the order given, each read once: `title`
// names its bookmark and its messages. After the join, the page pipeline
// runs when `options.pdf` asks for more than a password. Progress runs from `from`.
struct Piece {
    std::string title;
    fs::path file;
};
inline constexpr const char* lockedPieceText = ": 암호가 걸린 PDF예요.";
inline constexpr const char* unreadablePieceText = " PDF를 열 수 없어요.";
std::vector<fs::path> join(const std::vector<Piece>& pieces, const fs::path& output, const PresetOptions& options,
                           const fs::path& work, double from, const ProgressAction& progress, CancelToken& cancel);
// PDF files alone merged in the merge order: a merge that needs no image layer.
std::vector<fs::path> mergeFiles(const std::vector<fs::path>& inputs, const fs::path& output,
                                 const PresetOptions& options, const fs::path& work, const ProgressAction& progress,
                                 CancelToken& cancel);

// The finished file at its place: a copy, or a protected copy with a
// password. A `consume`d source is an intermediate file made for this place
// alone, moved there rather than copied.
void publish(const fs::path& source, const fs::path& destination, const std::optional<std::string>& password,
             bool consume = false);

} // namespace PdfOps

// Content taken out of PDF pages.
namespace PdfExtract {

inline constexpr const char* memoryText = "페이지 이미지를 만들 메모리가 부족해요.";
inline constexpr const char* drawText = "페이지를 그리지 못했어요.";

// The pixel size a page renders at, after the 1e8-pixel cap.
struct RenderSize {
    int width = 0, height = 0;
    double scaleX = 1, scaleY = 1;
};
RenderSize renderSize(double width, double height, double dpi);
// The upright page (sRGB, straight alpha when transparent, else opaque on white).
vips::VImage render(const PdfDocument& document, int index, double dpi, bool transparent);
// As render, at a size the caller has worked out and checked.
vips::VImage render(const PdfDocument& document, int index, const RenderSize& pixels, bool transparent);
std::vector<fs::path> images(const PdfDocument& document, const std::string& ext, const fs::path& output,
                             const PresetOptions& options, const ProgressAction& progress, CancelToken& cancel);
std::string markdown(const PdfDocument& document, int index);

// ---- Tables rebuilt from where the characters stand ----

// One character of the page and its box in page space (points, y up).
struct Glyph {
    std::string ch;
    PdfBox rect;
};
// Characters of one line that belong together.
struct Cell {
    std::string text;
    double minX = 0, maxX = 0;
};
struct Table {
    std::string name;
    std::vector<std::vector<std::string>> rows;
};
using Rows = std::vector<std::vector<std::string>>;

// The most character positions read of one page.
inline constexpr int glyphPositionLimit = 400'000;

// The page's visible characters in text order: no white space, no box
// without height or with a side not a number, no exact repeat of the one
// before. Empty when the page cannot be read.
std::vector<Glyph> glyphs(const PdfDocument& document, int index);
// The same from a page's text and its boxes, one a code point.
std::vector<Glyph> glyphs(std::string_view text, const std::vector<PdfBox>& boxes);
// Lines top to bottom, cells by the gaps between characters, columns where
// the cells of several lines start. Rows never end in empty strings. Fails
// with VisualError (tableTooLargeText) rather than pad past the cell budget.
Rows rows(std::vector<Glyph> glyphs);
// The same, the cells made (padding included) taken from `cellsLeft`.
Rows rows(std::vector<Glyph> glyphs, std::int64_t& cellsLeft);
// rows(glyphs(document, index)).
Rows table(const PdfDocument& document, int index);
// One table a selected page, named "<page>쪽", rows or none; progress k / n.
// Fails with the page-list errors, CancelledError, and VisualError
// (tableTooLargeText) past the cell budget of the whole document.
std::vector<Table> tables(const PdfDocument& document, const std::optional<std::string>& pages,
                          const ProgressAction& progress, CancelToken& cancel);
// Fields quoted when they hold a comma, quote or line break, CR LF after every
// row; no rows give one CR LF.
std::string csv(const Rows& rows);

} // namespace PdfExtract

} // namespace KestCore
