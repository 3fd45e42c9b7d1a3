#pragma once
// Comic pages through the image layer: a folder of page pictures (in the
// order of their file names) into a PDF of one page per picture, each page
// as many points as the picture has pixels.
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

namespace KestCore {

class ImagePagesEngine : public ConversionEngine {
public:
    static constexpr const char* engineID = "visual.pages";

    std::string id() const override { return engineID; }
    std::string name() const override { return "만화 페이지"; }
    // Reached only by the e-book engine, never by the planner.
    std::vector<ConversionEdge> edges() const override { return {}; }
    EngineStatus status() const override { return EngineStatus::ready(); }
    // request.input: the folder; pictures that do not decode are left out,
    // and none that decodes fails with "읽을 수 있는 이미지가 없어요.".
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;
};

} // namespace KestCore
