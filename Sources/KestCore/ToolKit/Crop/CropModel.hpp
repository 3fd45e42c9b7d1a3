#pragma once
// The state of one crop window on the shared batch (ToolBatch.hpp): the shown file (an
// image, or one page of a PDF), the crop rectangle or the four perspective corners in image
// units, the aspect, the pointer drags and keys of the canvas and the aspect dial.
#include "KestCore/ToolKit/Crop/CropMath.hpp"
#include "KestCore/ToolKit/Framework/ToolBatch.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace PdfModule {
class PdfPreview;
}

class CropModel : public ToolEditor<CropModel> {
public:
    // What reading a file gives: no image, size 0 × 0 and count 0 on failure.
    struct Loaded {
        ToolImage image;
        Size size;
        int pageCount = 0;
    };
    // Reads `file` (page `page` of a PDF); called on the worker, never throws.
    using Loader = std::function<Loaded(const fs::path& file, bool isPDF, int page)>;

    static constexpr int displayPixels = 2200;  // the display copy's longer side
    static constexpr double pdfPoints = 1800;   // a rendered page's longer side, at most
    static constexpr double pdfMaxScale = 4;
    static constexpr double cornerGrab = 28;    // stage points
    static constexpr double handleGrab = 11;
    static constexpr double drawStart = 4;
    static constexpr double minimumSide = 12;
    static constexpr double dialDeadZone = 26;

    // The display copy and size through the image layer or the PDF preview.
    static Loaded standardLoad(const fs::path& file, bool isPDF, int page);
    // One page of an open preview (the last one for a page beyond it).
    static Loaded readPage(const PdfModule::PdfPreview& preview, int page);

    static std::shared_ptr<CropModel> make(std::shared_ptr<MainQueue> queue = MainQueue::main(),
                                           Loader loader = standardLoad, Background background = onWorker);

    struct Drag {
        enum class Kind { handle, move, draw, corner };
        Kind kind = Kind::move;
        CropHandle handle = CropHandle::topLeft; // handle
        Rect rect;                               // move: the rectangle when the drag began
        Point from;                              // draw: the start in image units
        int corner = -1;                         // corner: the grabbed one, −1 for none
        std::vector<Point> corners;              // corner: the four when the drag began
    };

    // Published: subscribers hear of every change.
    const ToolImage& display() const { return display_; }
    Size size() const { return size_; }
    const Rect& rect() const { return rect_; }
    const CropAspect& aspect() const { return aspect_; }
    double customW() const { return customW_; }
    double customH() const { return customH_; }
    bool perspective() const { return perspective_; }
    const std::vector<Point>& quad() const { return quad_; }
    bool grid() const { return grid_; }
    const std::optional<Point>& dial() const { return dial_; }
    const std::optional<int>& dialHover() const { return dialHover_; }
    bool isPDF() const { return isPDF_; }
    int page() const { return page_; }
    int pageCount() const { return pageCount_; }
    bool allPages() const { return allPages_; }

    // Plain: no notice.
    bool perspectiveAllowed = true;
    Rect frame;                   // where the display lies on the canvas, written by the canvas
    std::optional<Point> pointer; // the last hover point over the canvas
    std::optional<Drag> drag;

    // Derived.
    std::optional<double> ratio() const;
    double scale() const;
    // What the save writes: the perspective size, a picture's rectangle in the
    // renderer's whole pixels, a PDF's box rounded.
    Size outputSize() const;
    // "1920 × 1080 px", or "pt" for a PDF.
    std::string readout() const;

    void load(const fs::path& file, bool keepPage);
    void reset();
    void choose(const CropAspect& aspect);
    void swapOrientation();
    void nudge(int dx, int dy, bool big);
    // Start and current point of a pointer drag, in canvas points.
    void dragChanged(Point start, Point location);
    bool handleKey(const ToolKey& key);
    void openDial();
    void commitDial();
    // The pointer over the canvas, or gone; while the dial is open it also
    // picks the sector under it.
    void hover(std::optional<Point> at);
    // A pointer drag while the dial is open: only the sector under it.
    void dialTrack(Point at);

    void setGrid(bool on);
    // Refused for a PDF and while perspective mode is not allowed.
    void setPerspective(bool on);
    // Each clamped to 0.001…100000; a value that is not finite is ignored.
    void setCustom(double width, double height);
    void setAllPages(bool all);
    // Within 0…pageCount − 1; the window reloads the page.
    void setPage(int page);

private:
    CropModel(std::shared_ptr<MainQueue> queue, Loader loader, Background background);
    void apply(bool keepPage, Loaded loaded);

    Loader loader_;

    ToolImage display_;
    Size size_;
    Rect rect_{0, 0, 0, 0};
    CropAspect aspect_;
    double customW_ = 5, customH_ = 4;
    bool perspective_ = false;
    std::vector<Point> quad_;
    bool grid_ = true;
    std::optional<Point> dial_;
    std::optional<int> dialHover_;
    bool isPDF_ = false;
    int page_ = 0;
    int pageCount_ = 1;
    bool allPages_ = true;
};

} // namespace KestCore
