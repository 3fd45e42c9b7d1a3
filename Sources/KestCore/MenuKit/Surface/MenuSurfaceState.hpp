#pragma once
// What a ring or tile cursor menu on screen knows and does, without the toolkit: the laid-out
// scene, hit testing, hover and group dwell, activation, the face flip, the progress ring and
// the frame steps. The Qt view owns one, forwards its events and draws what it holds.
// The state is the front: it keeps the stored fields, the geometry and the hover, and hands
// the scene's layout to MenuSceneBuilder. Its keys, pointer, wheel and drops are defined in
// MenuSurfaceInput.cpp, and activation, flip, progress and frames in MenuSurfaceMotion.cpp
// beside MenuSurfaceMotion, what moves.
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/MenuKit/Geometry/GroupTracker.hpp"
#include "KestCore/MenuKit/Geometry/LabelFitter.hpp"
#include "KestCore/MenuKit/Geometry/MenuArrangement.hpp"
#include "KestCore/MenuKit/Geometry/MenuMotion.hpp"
#include "KestCore/MenuKit/Geometry/MenuShapes.hpp"
#include "KestCore/MenuKit/Geometry/MenuTextMeasuring.hpp"
#include "KestCore/MenuKit/Geometry/RingMetrics.hpp"
#include "KestCore/MenuKit/Model/MenuLook.hpp"
#include "KestCore/MenuKit/Model/MenuSlice.hpp"
#include "KestCore/MenuKit/Model/MenuTheme.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace KestCore::MenuKit {

class MenuSceneBuilder;
struct MenuSurfaceMotion;

// The files dropped on a menu opened during a drag. `native` is the toolkit's own drag data,
// kept opaque here so that the core never sees Qt.
struct MenuDrop {
    std::vector<std::string> paths;
    std::shared_ptr<const void> native;

    bool operator==(const MenuDrop&) const = default;
};

// The platform side of a menu surface. The state calls it; null means no view (tests).
class MenuSurfaceHost {
public:
    virtual ~MenuSurfaceHost() = default;

    virtual void requestRedraw() = 0;
    virtual void setToolTip(const std::string& text) = 0;
    virtual void clearToolTip() = 0;
    // The frame loop: the host calls tick() about every frameInterval until stopFrames().
    virtual void startFrames() = 0;
    virtual void stopFrames() = 0;
    virtual void beep() = 0;
    // The accessible children moved or changed.
    virtual void layoutChanged() = 0;
    // The view's bounds, in view units (one menu point each).
    virtual Size viewSize() const = 0;
    virtual bool isDark() const = 0;
    virtual bool systemReducesMotion() const = 0;
};

class MenuSurfaceState {
public:
    enum class Mode {
        drag,    // opened while files are dragged; a drop chooses
        click,   // opened without a drag; a click chooses
        preview, // a live sample menu
        editor,  // the cursor-menu editor's canvas
    };

    // The laid-out menu of one face. Plain value: the arrangement is shared, never changed.
    struct MenuScene {
        std::shared_ptr<const MenuArrangement> arrangement;
        std::vector<MenuSlice> slices;   // all of the face's, in order
        std::vector<MenuSlice> children; // the open group's; empty when none is open
        LabelFit itemFit;
        std::vector<std::optional<LabelPlacement>> itemPlacements; // one per slice
        std::optional<LabelFit> childFit;                          // only while a group is open
        MenuFace face = MenuFace::front;
    };

    struct Progress {
        ProgressTimeline timeline{0};
        Point center; // model space
        Spring shown; // the displayed fraction
        bool finishedReported = false;
        bool handOffReported = false;

        bool operator==(const Progress&) const = default;
    };

    struct Flip {
        MenuScene old;
        double start = 0;
        double pointerAngle = 0; // radians, 0 up, clockwise
        Point pointer;           // model space
    };

    struct Shake {
        MenuHit hit;
        double start = 0;

        bool operator==(const Shake&) const = default;
    };

    // What an activation led to.
    struct Activation {
        enum class Kind {
            chosen,    // an enabled slice, and the owner did not ignore it
            disabled,  // a disabled slice, refused
            group,     // a group item
            cancelled, // hub or outside; the owner was asked to cancel
            nothing,
        };
        Kind kind = Kind::nothing;
        std::optional<MenuSlice> slice; // chosen and disabled
        int group = 0;                  // group only

        static Activation chosen(MenuSlice slice) { return {Kind::chosen, std::move(slice), 0}; }
        static Activation disabled(MenuSlice slice) { return {Kind::disabled, std::move(slice), 0}; }
        static Activation groupAt(int index) { return {Kind::group, std::nullopt, index}; }
        static Activation cancelled() { return {Kind::cancelled, std::nullopt, 0}; }
        static Activation nothing() { return {Kind::nothing, std::nullopt, 0}; }

        // Payloads count only for the cases that carry them.
        bool operator==(const Activation& other) const;
        // For traces: "chosen(png)", "group(3)", "nothing".
        std::string printed() const;
    };

    // Timings of the frame loop and of the timed states, in seconds.
    static constexpr double frameInterval = 1.0 / 120;
    static constexpr double maxFrameStep = 0.05;
    static constexpr double shakeDuration = 0.42;
    static constexpr double flipDuration = 0.25;
    static constexpr double closeDuration = 0.18;
    static constexpr double appearDuration = 0.26;

    // The label fitter measures through `measurer`; `host` may be null. Builds the first scene
    // with the base class's hooks: a subclass that overrides them calls rebuildScene() in its
    // own constructor.
    MenuSurfaceState(CursorLayout layout, MenuFaces faces, MenuLook look, std::string summary, Mode mode,
                     std::shared_ptr<const MenuTextMeasuring> measurer, MenuSurfaceHost* host = nullptr);
    virtual ~MenuSurfaceState();

    MenuSurfaceState(const MenuSurfaceState&) = delete;
    MenuSurfaceState& operator=(const MenuSurfaceState&) = delete;

    // --- The contract for subclasses (the editor canvas). These four, and only these, may be
    // overridden; the state calls them wherever it needs the slices shown or how far each is
    // faded in. Everything else is final in effect.
    //
    // The faces on show. An override keeps its own model; the state then never reads its stored
    // faces but through currentSlices().
    virtual const MenuFaces& faces() const;
    // One frame of the subclass's own animation, dt seconds; true while it still animates.
    virtual bool stepExtra(double dt);
    // The slices laid out for the current face.
    virtual std::vector<MenuSlice> displaySlices() const;
    // One weight per slice, 0…1; fractions fade slices in and out. The base gives 1 each.
    virtual std::vector<double> displayWeights(const std::vector<MenuSlice>& slices) const;

    // --- Stored fields.
    Mode mode() const { return mode_; }
    CursorLayout layout() const { return layout_; }
    // Rebuilds the scene when the front or the back list changes.
    void setFaces(MenuFaces faces);
    const MenuLook& look() const { return look_; }
    // Rebuilds the scene when the look changes; an equal look does nothing.
    void setLook(MenuLook look);
    const std::string& summary() const { return summary_; }
    void setSummary(std::string summary) { summary_ = std::move(summary); }
    MenuFace face() const { return face_; }
    void setHost(MenuSurfaceHost* host) { host_ = host; }
    MenuSurfaceHost* host() const { return host_; }
    const std::shared_ptr<const MenuTextMeasuring>& measurer() const { return measurer_; }

    MenuMaterial material;
    // When set, the model origin sits at this view point and nothing is scaled; otherwise the
    // menu is centred in the view and shrunk to fit it.
    std::optional<Point> ringCenter;

    std::function<MenuChoiceOutcome(const MenuSlice&, const std::optional<MenuDrop>&)> onChoose;
    std::function<void()> onCancel;
    std::function<void(const MenuSlice&)> onEdit;
    std::function<void()> onOpenResult;
    std::function<void()> onFinished;
    std::function<void()> onHandOff;
    std::function<void(MenuFace)> onFlip;
    std::function<void(const std::optional<MenuSlice>&)> onHover;

    // Every time stamp comes from here: steady seconds unless a test replaces it.
    std::function<double()> clock;
    // Running time after which a job is handed off; nothing means never.
    std::optional<double> autoHandOffAfter = 5;

    const MenuScene& scene() const { return scene_; }
    // Owners and subclasses read it and may reset it.
    GroupTracker tracker{0.16, 10};
    MenuHit hit() const { return hit_; }
    bool focusedByKeyboard() const { return focusedByKeyboard_; }
    std::optional<Point> lastPointer() const { return lastPointer_; }
    std::optional<double> presentedAt() const;
    bool appearArmed() const;
    const std::map<int, Spring>& pops() const { return pops_; }
    const std::map<int, Spring>& childPops() const { return childPops_; }
    const Spring& childReveal() const { return childReveal_; }
    const std::optional<Shake>& shake() const;
    const std::optional<Flip>& flipState() const;
    // Present from the moment a slice starts a job; owners write the job's fraction into it
    // (then call startAnimating()) and may remove it.
    std::optional<Progress> progress;
    // Start of the closing fade; owners that reuse the menu clear it.
    std::optional<double> closingSince;
    // Time stamp of the drawing's glass pass.
    std::optional<double> frameTime;
    bool isAnimating() const;
    // Grows with every scene rebuild; accessible children built for another value are stale.
    std::uint64_t sceneGeneration() const { return sceneGeneration_; }
    // Cleared by every rebuild; the view also clears it when its size changes.
    bool accessibilityCacheValid = false;
    // Time of the last flip by scroll wheel.
    double lastWheelFlip = -10;

    // --- Derived values.
    // The look's setting, else the desktop's, else false.
    bool reduceMotion() const;
    RingMetrics ringMetrics() const;
    MenuTheme theme() const;
    // The stored list of the face on show, never through faces().
    const std::vector<MenuSlice>& currentSlices() const;

    // --- Geometry: model space has its origin at the hub, y down, angle 0 up, clockwise.
    // The box over both faces with every group open in turn, grown by the pop-out and a margin.
    // Computed once per scene rebuild: a subclass whose faces() change rebuilds the scene.
    Rect envelope() const;
    // At most 1: the menu is shrunk to fit the view, never enlarged.
    double fit() const;
    // Where the model origin sits in the view.
    Point origin() const;
    Point toModel(Point viewPoint) const;
    Point toView(Point modelPoint) const;

    // --- Scene.
    // Empties the label cache and rebuilds.
    void invalidateScene();
    // For `face`, or the face on show when absent.
    void rebuildScene(std::optional<MenuFace> face = std::nullopt);
    std::optional<MenuSlice> slice(const MenuHit& hit) const;
    std::optional<MenuSlice> hoveredSlice() const;

    // --- Hover.
    void pointerMoved(Point viewPoint);
    void pointerExited();
    void updateHover(Point modelPoint, double now);
    // The base ignores `from`.
    void groupChanged(std::optional<int> from);
    void setHit(MenuHit hit);

    // --- Activation, flip, progress and frames.
    void beginAppear();
    // The drawing's first frame; the appear animation counts from there.
    void appearStarts(double at);
    Activation activate(Point viewPoint, const std::optional<MenuDrop>& drop = std::nullopt);
    Activation activate(MenuHit hit, const std::optional<MenuDrop>& drop = std::nullopt);
    bool canFlip() const;
    void flip();
    void beginProgress(MenuHit from);
    // The fraction never goes back and is ignored after completion.
    void setProgress(double fraction);
    void complete(bool success);
    void handOff();
    std::optional<ProgressTimeline::Phase> progressPhase() const;
    bool resultIsClickable() const;
    double progressRadius() const;
    bool progressContains(Point modelPoint) const;
    void startAnimating();
    void stopAnimating();
    void tick();

    // --- Keys: the desktop's 16-bit virtual key codes. True when handled.
    bool handleKey(std::uint16_t code);
    // Step +1 or −1 through the items, or the children of an open group.
    void moveFocus(int step);

    // --- Pointer, wheel and drops, as the view forwards them; points are view points.
    // Hover by mouse, in the modes that track the pointer.
    void mouseMoved(Point viewPoint);
    // Chooses in click and preview; while the ring shows, only a click on a finished, successful
    // ring counts (onOpenResult, then onFinished).
    Activation mouseUp(Point viewPoint);
    // Asks onEdit for the slice under the point; never in drag mode or while the ring shows.
    void secondaryClick(Point viewPoint);
    // The larger of the two deltas flips the face when it is a clear notch without momentum and
    // the last wheel flip is over 0.35 s old. True when the view takes the event: whenever wheel
    // flips are on, outside the editor.
    bool scrollWheel(double dx, double dy, bool hasMomentum);
    // A drag entering or moving over the menu; true only over an enabled entry that is no group,
    // the entries a drop chooses (never over the hub, a group or a disabled entry, nor while the
    // ring shows or the menu closes).
    bool dragMoved(Point viewPoint);
    struct DropResult {
        Activation activation;
        bool accepted = false; // exactly when chosen
        // "menu performDrag result=" and the printed activation.
        std::string trace() const;
    };
    DropResult drop(Point viewPoint, MenuDrop dropped);

    // What the view does in each mode.
    static bool acceptsDrops(Mode mode);
    static bool acceptsFocus(Mode mode); // keys reach the state
    static bool tracksPointer(Mode mode);
    static bool focusesOnPress(Mode mode);
    static bool activatesOnMouseUp(Mode mode);
    static bool editsOnSecondaryClick(Mode mode);
    static bool wheelFlips(Mode mode); // when the look allows it
    static bool togglesGroups(Mode mode);

    // The hub text for these files; a path ending in "/" is a folder: "폴더 1개", "PNG 3개",
    // "파일 4개".
    static std::string summary(const std::vector<std::string>& paths);

private:
    std::vector<bool> isGroupFlags() const;
    Size bounds() const;

    Mode mode_;
    CursorLayout layout_;
    MenuFaces faces_;
    MenuLook look_;
    std::string summary_;
    std::shared_ptr<const MenuTextMeasuring> measurer_;
    MenuSurfaceHost* host_ = nullptr;
    MenuFace face_ = MenuFace::front;

    MenuScene scene_;
    MenuHit hit_ = MenuHit::outside();
    bool focusedByKeyboard_ = false;
    std::optional<Point> lastPointer_;
    std::map<int, Spring> pops_;
    std::map<int, Spring> childPops_;
    Spring childReveal_{0, 520, 34};
    std::uint64_t sceneGeneration_ = 0;

    std::unique_ptr<MenuSceneBuilder> scenes_;
    std::unique_ptr<MenuSurfaceMotion> motion_;
};

} // namespace KestCore::MenuKit
