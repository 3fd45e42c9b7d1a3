#pragma once
#include "KestCore/MenuKit/Geometry/MenuMotion.hpp"
#include "KestCore/MenuKit/Model/MenuLook.hpp"
#include "KestCore/MenuKit/Model/MenuTheme.hpp"
#include "Kestrand/Menu/Drawing/MenuInkLayout.hpp"

#include <QTransform>

#include <optional>
#include <vector>

namespace Kestrand::MenuDrawing {

// What the progress ring reads of its menu at one instant.
struct ProgressInputs {
    KestCore::MenuKit::ProgressTimeline timeline{0};
    QPointF center;     // model space
    double shown = 0;   // the displayed fraction's spring value
    double now = 0;     // on the timeline's clock
    double radius = 30; // the view's progress radius
    bool ringArrangement = true;
    bool opensResult = false; // the owner opens a finished result on a click
    KestCore::MenuKit::MenuProgressStyle style = KestCore::MenuKit::MenuProgressStyle::arc;
    KestCore::MenuKit::MenuTheme theme;
    double hubScrim = 0.5;
    bool hosted = false;
    double halo = 0;
    double unit = 1;
};

// How the disc's pane is filled: the hub's plain fill while running, the result colour
// once the mark shows.
struct DiscFill {
    double scrim = 0;
    bool markFill = false;
    double colour = 0;
    KestCore::MenuKit::MenuColor fillTop;
    KestCore::MenuKit::MenuColor fillBody;
    double emphasis = 0;

    bool operator==(const DiscFill&) const = default;
};

struct ProgressTick {
    QPointF from;
    QPointF to;
    KestCore::MenuKit::MenuColor color;

    bool operator==(const ProgressTick&) const = default;
};

// An arc of the ring, angles in radians from the top, clockwise.
struct ProgressArc {
    double start = 0;
    double sweep = 0;

    bool operator==(const ProgressArc&) const = default;
};

struct ProgressLayout {
    KestCore::MenuKit::ProgressTimeline::Phase phase{};
    double local = 0;
    double opacity = 1; // A
    double scale = 1;   // S, about the centre
    bool ended = false;
    bool mark = false;
    double pop = 0;                    // the mark's pop-in, 0 → 1
    KestCore::MenuKit::MenuColor tone; // accent while running, success or warning once ended
    QPointF center;
    double discRadius = 0;
    DiscFill fill;
    double fraction = 0;
    double ringRadius = 0;
    double lineWidth = 4.5; // track and arc
    std::vector<ProgressTick> ticks;
    std::optional<KestCore::MenuKit::MenuColor> track;
    std::optional<ProgressArc> arc;
    std::optional<InkText> percent;
    std::optional<InkSymbol> markSymbol;
    std::optional<InkText> caption;
    std::optional<InkHalo> halo;

    // Scales by `scale` about the centre.
    QTransform transform() const;

    bool operator==(const ProgressLayout&) const = default;
};

// None when nothing shows: the timeline is done or the ring is fully faded.
std::optional<ProgressLayout> progressLayout(const ProgressInputs& in, const MenuInkMetrics& metrics);

} // namespace Kestrand::MenuDrawing
