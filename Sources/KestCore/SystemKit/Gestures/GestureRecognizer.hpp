#pragma once
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/SystemKit/Gestures/GestureDefinition.hpp"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace KestCore {

namespace GestureInputs {
struct MouseDown {
    GestureMouseButton button;
    Point point;
    GestureModifiers modifiers;
    bool operator==(const MouseDown&) const = default;
};
struct MouseDragged {
    Point point;
    GestureModifiers modifiers;
    bool operator==(const MouseDragged&) const = default;
};
struct MouseUp {
    GestureMouseButton button;
    Point point;
    GestureModifiers modifiers;
    bool operator==(const MouseUp&) const = default;
};
struct KeyDown {
    std::uint16_t keyCode;
    GestureModifiers modifiers;
    bool isRepeat = false;
    bool operator==(const KeyDown&) const = default;
};
struct FlagsChanged {
    GestureModifiers modifiers;
    bool operator==(const FlagsChanged&) const = default;
};
struct Scroll {
    double delta; // lines along the main wheel axis
    bool operator==(const Scroll&) const = default;
};
// The hold deadline came (see GestureRecognizer::nextDeadline).
struct Tick {
    bool operator==(const Tick&) const = default;
};
} // namespace GestureInputs

using GestureInput =
    std::variant<GestureInputs::MouseDown, GestureInputs::MouseDragged, GestureInputs::MouseUp, GestureInputs::KeyDown,
                 GestureInputs::FlagsChanged, GestureInputs::Scroll, GestureInputs::Tick>;

namespace GestureOutputs {
struct DragBegan {
    GestureDefinition definition;
    Point origin; // where the button went down
    Point point;  // where the pointer is now
    bool operator==(const DragBegan&) const = default;
};
struct DragMoved {
    Point point;
    bool operator==(const DragMoved&) const = default;
};
struct DragEnded {
    Point point;
    bool operator==(const DragEnded&) const = default;
};
struct Triggered {
    GestureDefinition definition;
    Point point;
    bool operator==(const Triggered&) const = default;
};
struct DragCancelled {
    bool operator==(const DragCancelled&) const = default;
};
struct Flip {
    bool operator==(const Flip&) const = default;
};
} // namespace GestureOutputs

using GestureOutput = std::variant<GestureOutputs::DragBegan, GestureOutputs::DragMoved, GestureOutputs::DragEnded,
                                   GestureOutputs::Triggered, GestureOutputs::DragCancelled, GestureOutputs::Flip>;

// What only the driver can answer; each is asked at most once per input.
struct GestureEnvironment {
    std::function<bool()> excluded;                  // the frontmost application is excluded
    std::function<bool(Point)> isFileManager; // the point lies over a file-manager window
    // Where the pointer is now. Only buttons report a place, so a gesture
    // without a press of its own (a key chord) asks; nothing: the last press.
    std::function<std::optional<Point>()> pointer;
};

// Turns timed input into gesture outputs. A plain value: no clock, thread or I/O;
// the driver supplies every time and schedules ticks from nextDeadline().
class GestureRecognizer {
public:
    enum class Phase { idle, pressed, dragging, dismissed, spent };

    explicit GestureRecognizer(std::vector<GestureDefinition> gestures = {}) : gestures(std::move(gestures)) {}

    std::vector<GestureDefinition> gestures;
    bool paused = false;
    bool menuOpenInDragMode = false;
    std::optional<std::uint16_t> flipKeyCode;
    double wheelStep = 1.0;
    double flipCooldown = 0.28;

    // Inputs carrying a non-finite time, point or delta are dropped unchanged.
    std::vector<GestureOutput> handle(const GestureInput& input, double time, const GestureEnvironment& environment);

    std::optional<double> nextDeadline() const;
    void reset();
    bool isDragging() const { return std::holds_alternative<Dragging>(state_); }
    std::optional<GestureDefinition> activeDrag() const;
    Phase phase() const;

private:
    using Ids = std::vector<std::string>;
    struct Pressed {
        GestureMouseButton button;
        Point origin;
        double at;
        Ids inScope;
        bool excluded;
        bool travelled;
    };
    struct Dragging {
        std::string id;
        GestureMouseButton button;
        Point origin;
        Ids inScope;
        bool armedToggle;
    };
    struct Dismissed {
        GestureMouseButton button;
        Point origin;
        Ids inScope;
        GestureModifiers waitModifiers;
    };
    struct Idle {};
    struct Spent {};
    using State = std::variant<Idle, Pressed, Dragging, Dismissed, Spent>;

    std::vector<GestureOutput> mouseDown(const GestureInputs::MouseDown& in, double t, const GestureEnvironment& env);
    std::vector<GestureOutput> mouseDragged(const GestureInputs::MouseDragged& in, double t);
    std::vector<GestureOutput> mouseUp(const GestureInputs::MouseUp& in);
    std::vector<GestureOutput> keyDown(const GestureInputs::KeyDown& in, double t, const GestureEnvironment& env);
    std::vector<GestureOutput> flagsChanged(const GestureInputs::FlagsChanged& in, double t);
    std::vector<GestureOutput> scroll(const GestureInputs::Scroll& in, double t);
    std::vector<GestureOutput> tryBeginDrag();
    std::vector<GestureOutput> fireHold(double t);
    std::vector<GestureOutput> handleModifierToggle(double t);
    std::vector<GestureOutput> flipAt(double t);
    const GestureDefinition* definition(const std::string& id) const;

    State state_ = Idle{};
    GestureModifiers modifiers_;
    Point pointer_;
    double wheel_ = 0;
    double lastFlip_ = -std::numeric_limits<double>::infinity();
};

} // namespace KestCore
