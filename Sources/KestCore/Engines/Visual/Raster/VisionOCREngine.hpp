#pragma once
// Text recognition in process, on the recognition library: plain text in
// reading order, or a searchable PDF of the pages with an invisible text
// layer. Its facts need no image layer.
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <memory>

namespace KestCore {

class VisionOCREngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.ocr.vision";
    static constexpr const char* engineName = "문자 인식 (Tesseract 내장)";
    static constexpr const char* noDataText = "설치 필요: 문자 인식 언어 데이터가 설치되어 있지 않아요.";
    static constexpr const char* nothingText = "인식된 글자가 없어요.";
    static std::shared_ptr<const VisionOCREngine> shared();
    static const std::vector<ConversionEdge>& edgeList();
    static EngineStatus engineStatus();

    EngineStatus status() const override { return engineStatus(); }
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // The recognition languages as tags ("ko-KR", "en-US", "ja-JP",
    // "zh-Hans", "zh-Hant"), a hint first, those without installed data left
    // out; "en-US" alone when none is left. `installed` answers for the
    // recognition library's codes (by default: its installed data).
    static std::vector<std::string>
    languages(const std::optional<std::string>& hint,
              const std::function<std::vector<std::string>(const std::vector<std::string>&)>& installed = {});
    // The library's code of a tag: kor, eng, jpn, chi_sim, chi_tra, else
    // the tag's three-letter language code.
    static std::string engineCode(const std::string& tag);

private:
    VisionOCREngine() : TableEngine(engineID, engineName, &edgeList, 1) {}
};

} // namespace KestCore
