#pragma once
// The state of one redaction window on the shared batch (ToolBatch.hpp): the regions with
// their selection and undo history, the style and strength of the next region, the pointer
// drags and keys of the canvas, and a live preview rendered away from the main thread.
#include "KestCore/ToolKit/Crop/CropMath.hpp"
#include "KestCore/ToolKit/Framework/ToolBatch.hpp"
#include "KestCore/ToolKit/Framework/UndoStack.hpp"
#include "KestCore/ToolKit/Redact/HideRegion.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

class HideEditor : public ToolEditor<HideEditor> {
public:
    // No image and size 0 × 0 when unreadable.
    using Loaded = ToolPicture;
    using Loader = std::function<Loaded(const fs::path& file)>;   // on a worker, never throws
    using Renderer = std::function<ToolImage(const ToolImage&, const std::vector<HideRegion>&)>;

    static constexpr int displayPixels = 1600; // the display copy's longer side
    static constexpr double handleReach = 10;  // canvas points, on both axes
    static constexpr double drawStart = 3;     // canvas points before a drag draws
    static constexpr double minimumDrawn = 4;  // pixels
    static constexpr double minimumSide = 8;   // canvas points, when resizing

    static Loaded standardLoad(const fs::path& file);

    static std::shared_ptr<HideEditor> make(std::shared_ptr<MainQueue> queue = MainQueue::main(),
                                            Loader loader = standardLoad, Renderer renderer = nullptr,
                                            Background background = onWorker);

    struct Drag {
        enum class Kind { draw, move, handle };
        Kind kind = Kind::draw;
        Point origin;                            // draw: the start in pixels
        HideRegion region;                       // move, handle: as it was when the drag began
        CropHandle handle = CropHandle::topLeft; // handle
    };

    // Published: subscribers hear of every change.
    const ToolImage& display() const { return display_; }
    const ToolImage& preview() const { return preview_; }
    Size size() const { return size_; }
    const std::vector<HideRegion>& regions() const { return regions_; }
    const std::optional<std::string>& selection() const { return selection_; }
    HideStyle style() const { return style_; }
    double strength() const { return strength_; }
    const std::optional<Rect>& draft() const { return draft_; }
    bool keepRegions() const { return keepRegions_; }
    const UndoStack<std::vector<HideRegion>>& history() const { return history_; }

    // Plain: no notice.
    Rect frame; // where the picture lies on the canvas, written by the canvas
    std::optional<Drag> drag;
    std::uint64_t generation() const { return renders_.generation; }

    // Derived.
    const HideRegion* selected() const;
    double scale() const; // canvas points per pixel
    Rect viewRect(const HideRegion& region) const;

    void load(const fs::path& file);
    void schedulePreview();
    void undo();
    void redo();
    void clear();
    void deleteSelection();
    void setStyle(HideStyle style);
    void setStrength(double strength, bool record);
    // Start and current point of a pointer drag, in canvas points.
    void dragChanged(Point start, Point location);
    void dragEnded();
    bool handleKey(const ToolKey& key);

    void setKeepRegions(bool keep);

private:
    HideEditor(std::shared_ptr<MainQueue> queue, Loader loader, Renderer renderer, Background background);
    void apply(Loaded loaded);
    void setRegions(std::vector<HideRegion> regions); // schedules a preview
    void startRender();
    void dropStaleSelection();
    Rect pixels(const Rect& normalised) const;
    Rect normalised(const Rect& pixels) const;
    Point toPixels(Point canvas) const;
    double width() const;
    double height() const;

    Loader loader_;
    Renderer renderer_;

    ToolImage display_;
    ToolImage preview_;
    Size size_;
    std::vector<HideRegion> regions_;
    std::optional<std::string> selection_;
    HideStyle style_ = HideStyle::pixelate;
    double strength_ = 0.5;
    std::optional<Rect> draft_;
    bool keepRegions_ = true;
    UndoStack<std::vector<HideRegion>> history_;
};

} // namespace KestCore
