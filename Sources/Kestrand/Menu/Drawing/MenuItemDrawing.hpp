#pragma once
// One entry of the cursor menu drawn: a ring slice, a tile or a child of the open group.
// Every routine first works out a plain record of what goes where, then paints that record,
// so that tests can read the records without looking at pixels.
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/MenuKit/Geometry/LabelFitter.hpp"
#include "KestCore/MenuKit/Geometry/MenuArrangement.hpp"
#include "KestCore/MenuKit/Geometry/MenuShapes.hpp"
#include "KestCore/MenuKit/Geometry/RingMetrics.hpp"
#include "KestCore/MenuKit/Model/MenuLook.hpp"
#include "KestCore/MenuKit/Model/MenuSlice.hpp"
#include "KestCore/MenuKit/Model/MenuTheme.hpp"

#include <QTransform>

#include <functional>
#include <string>
#include <string_view>

namespace Kestrand::MenuDrawing {

// The id of the editor's empty drop slot, which is drawn as a dashed outline only.
inline constexpr std::string_view placeholderSliceID = "__menu.placeholder";

// How one entry is animated in one frame; made afresh for every entry of every frame.
struct ItemLook {
    double pop = 0;       // hover emphasis, the entry's pop spring; 0 when it has none
    bool hovered = false; // under the pointer or the keyboard focus
    bool open = false;    // the open group
    double fold = 1;      // 1 flat; toward 0 while it folds away during a face flip
    double alpha = 1;
    QTransform transform; // model space to the drawn place (fold, pop, shake, collapse)

    bool operator==(const ItemLook&) const = default;
};

// What an entry's drawing reads of the surface besides the pass.
struct ItemContext {
    const KestCore::MenuKit::MenuLook& look;
    const KestCore::MenuKit::MenuMaterial& material;
    KestCore::MenuKit::CursorLayout layout;
    const KestCore::MenuKit::MenuArrangement& arrangement;
    const KestCore::MenuKit::RingMetrics& ringMetrics;
};

// Where a group's chevron sits and which way it points; the chevron's own path points
// along +x before it is turned by `angle`.
struct ChevronSpot {
    KestCore::MenuKit::Point point;
    double angle = 0;

    bool operator==(const ChevronSpot&) const = default;
};

ChevronSpot chevronPlacement(const KestCore::MenuKit::MenuShape& shape, const ItemContext& context);

// How much ink an entry gets: `factor` for disabled entries, the late fade-in `g` of a
// folding entry, and `mix`, how far its inks lean toward the accent ink.
struct InkAmount {
    double factor = 1;
    double mix = 0;
    double g = 1;
    double k = 1;     // factor × g
    double alpha = 1; // the opacity ink is drawn at
};

InkAmount inkAmount(const KestCore::MenuKit::MenuSlice& slice, const ItemLook& look, double opacity);

// Ink this faint is not drawn at all.
inline constexpr double inkThreshold = 0.004;

// The caption cut to `room`: while it is wider and has at least 3 user-perceived characters,
// its last two become "…". Never splits a character (a syllable block or an emoji sequence).
std::string shortenedCaption(std::string_view caption, double room,
                             const std::function<double(std::string_view)>& width);

} // namespace Kestrand::MenuDrawing
