#pragma once
#include "KestCore/MenuKit/Geometry/MenuArrangement.hpp"
#include "KestCore/MenuKit/Geometry/MenuMotion.hpp"

#include <optional>
#include <vector>

// The numbers of one drawn frame of the cursor menu that need no painter: the menu-wide fades
// and scales, the collapse into the progress ring, and the per-entry motion a face applies to
// its entries. Times are seconds on the menu's clock; lengths are model units.
namespace KestCore::MenuKit::MenuFrame {

inline constexpr double closingDuration = 0.18;
inline constexpr double appearDuration = 0.26;

struct LevelInputs {
    double now = 0;
    std::optional<double> closingSince;
    std::optional<double> presentedAt; // already moved to the first drawn frame
    bool reduceMotion = false;
    double fit = 1;
    double lookOpacity = 1;
    bool hosted = false; // a glass host takes the look's opacity through its scrim instead
    // Without a compositor the window has no alpha (it is cut to its panes instead), so
    // nothing fades and the look's opacity is not applied.
    bool translucent = true;
    const ProgressTimeline* progress = nullptr;
};

struct Levels {
    double opacity = 1;     // closing fade times the appear fade
    double appearScale = 1; // before the fit
    double unit = 1;        // the pass's scale: appear times fit
    double alpha = 1;       // the pass's global alpha
    double collapse = 0;    // 0…1 while the faces shrink into the progress ring
    bool collapsed = false; // only the ring is drawn
    double hubFactor = 1;
    double faceScale = 1; // about the ring's centre
    double faceOpacity = 1;

    bool showsFaces() const { return !collapsed; }
    bool showsHub() const { return collapse < 1; }
    bool operator==(const Levels&) const = default;
};

double closingOpacity(std::optional<double> closingSince, double now);
Levels levels(const LevelInputs& in);

// The scale an entry grows by per unit of pop.
inline double popGrowth(bool ring) { return ring ? 0.03 : 0.045; }
inline constexpr double childPopOut = 4;

// The sideways shake of a refused entry, `elapsed` seconds after it began; 0 once it has died out.
double shakeAmplitude(double elapsed);
// The shake as an offset along the entry's middle direction, or sideways when it has none.
Vector shakeOffset(const MenuShape& shape, double elapsed);

// 0 for the entry nearest the pointer when the flip began, up to 1 for the farthest: by angle
// for ring wedges, else by distance to the pointer as a share of the farthest of `items`.
double flipDistance(const MenuShape& shape, double pointerAngle, Point pointer, const std::vector<MenuShape>& items);
// An entry's fold during a flip `elapsed` seconds old; 1 when no flip runs.
double fold(std::optional<double> elapsed, double distance, bool outgoing);

// The entry drawn over the others: the largest pop above 0.01 among the candidates, the
// earliest index on a tie; none when nothing has popped.
std::optional<int> topEntry(const std::vector<double>& pops, const std::vector<int>& candidates);
// Index order with the top entry moved to the end.
std::vector<int> stackingOrder(const std::vector<double>& pops, const std::vector<int>& candidates);

// The open group's children grow out of this point: the rim in the group's middle direction
// for ring wedges, else the group's anchor.
Point revealPivot(const MenuShape& group, double outerRadius);
double revealScale(double reveal);

} // namespace KestCore::MenuKit::MenuFrame
