#pragma once
// Text recognition through the outside tesseract program: the pages as PNG
// files and a list of them, one run for the whole document, its own text or
// searchable PDF as the result. Its facts need no image layer.
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <memory>

namespace KestCore {

class TesseractOCREngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.ocr.tesseract";
    static constexpr const char* engineName = "문자 인식 (Tesseract)";
    static constexpr const char* missingText = "설치 필요: Tesseract OCR이 설치되어 있지 않아요.";
    static constexpr Seconds listingTimeout{30};
    static constexpr Seconds runTimeout{1800};
    static std::shared_ptr<const TesseractOCREngine> shared();
    static const std::vector<ConversionEdge>& edgeList();
    static EngineStatus engineStatus();

    EngineStatus status() const override { return engineStatus(); }
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // Every one of kor, eng, jpn, chi_sim and chi_tra the program lists, joined
    // by "+"; "eng" when it lists none of them or the listing fails.
    static std::string languages(const fs::path& program, CancelToken& cancel, Seconds timeout = listingTimeout);

private:
    TesseractOCREngine() : TableEngine(engineID, engineName, &edgeList, 1) {}
};

} // namespace KestCore
