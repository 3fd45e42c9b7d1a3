#pragma once
// Comic pages through the image layer: a folder of page pictures (in the
// order of their file names) into a PDF of one page per picture, each page
// as many points as the picture has pixels; and the other way, the pages of
// a PDF drawn into a CBZ of JPEG pages.
#include "KestCore/Kernel/Model/TableEngine.hpp"

namespace KestCore {

class ImagePagesEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.pages";

    // No edges: reached only by the e-book engine, never by the planner.
    ImagePagesEngine() : TableEngine(engineID, "만화 페이지") {}
    // From a folder (edge from anything but "pdf"): pictures that do not
    // decode are left out, and none that decodes fails with "읽을 수 있는
    // 이미지가 없어요.". From a PDF: each page upright at the PDF options'
    // renderDPI (clamped to 36…600) on white, "0001.jpg" … stored in a CBZ;
    // a locked or unreadable PDF fails before anything is written.
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // The files of a page folder in the order of their names, those whose
    // header does not open as a picture left out; headers only, no pixels.
    struct Picture {
        std::filesystem::path file;
        bool jpeg = false;
    };
    static std::vector<Picture> pictures(const std::filesystem::path& folder, CancelToken& cancel);
};

} // namespace KestCore
