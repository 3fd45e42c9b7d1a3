#pragma once
// The mechanics of a drop tile of the fixed surfaces, without a toolkit: its outline, and
// what a file drag hovering, dropping and leaving does. The view feeds it pointer positions
// and file lists in its own coordinates (y growing downward) and paints what it says.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

struct TilePoint {
    double x = 0;
    double y = 0;
};

// The tile's outline inside bounds of `width` × `height`, inset 1 on every side.
struct TileOutline {
    enum class Kind { rounded, hexagon, island };
    Kind kind = Kind::rounded;
    double left = 0, top = 0, width = 0, height = 0; // the inset rectangle
    double radius = 0;                               // of the rounded kinds

    static TileOutline of(bool island, bool hexagon, double width, double height);
    // The hexagon's six corners, clockwise from the top middle.
    std::vector<TilePoint> hexagonPoints() const;
    bool contains(TilePoint point) const;
};

// A one-shot timer the tile starts for its dwell; the view passes the toolkit's, tests their own.
class DwellTimer {
public:
    virtual ~DwellTimer() = default;
    // Replaces any pending shot.
    virtual void start(double seconds, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

class TargetTileLogic {
public:
    using Files = std::vector<fs::path>;
    // What the pointer shows: nothing taken, a copy, or (for a dwell tile) only that it is noticed.
    enum class Operation { none, copy, generic };

    explicit TargetTileLogic(std::unique_ptr<DwellTimer> timer);
    ~TargetTileLogic();
    TargetTileLogic(const TargetTileLogic&) = delete;
    TargetTileLogic& operator=(const TargetTileLogic&) = delete;

    bool island = false;
    bool hexagon = false;
    std::function<bool(const Files&)> validate = [](const Files&) { return false; };
    std::function<void(const Files&)> execute = [](const Files&) {};
    std::function<void()> clicked;
    std::function<void()> dwell;
    double dwellDelay = 0.55;
    std::function<void(bool)> targeting;

    bool over() const { return over_; }
    TileOutline outline(double width, double height) const { return TileOutline::of(island, hexagon, width, height); }

    // One step of a drag over bounds of `width` × `height`: entering and moving are the same.
    Operation hover(TilePoint point, double width, double height, const Files& files);
    // Whether the files were taken; hovering ends either way.
    bool drop(TilePoint point, double width, double height, const Files& files);
    // Ends hovering: the dwell is cancelled and, once per hover, targeting(false) is told.
    void clear();
    // A click or an accessible press: whether there was anything to run.
    bool press();

    // Set while `over` changes, so the view can repaint.
    std::function<void()> changed;

private:
    std::unique_ptr<DwellTimer> timer_;
    bool over_ = false;
};

} // namespace KestCore
