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
#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"
#include "Kestrand/Menu/Drawing/MenuText.hpp"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Kestrand::MenuDrawing {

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
    KestCore::Point point;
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

// The pane of an entry, from the pass, the entry's state and the surface's material.
MenuPaneStyle itemStyle(const Pass& pass, const KestCore::MenuKit::MenuSlice& slice, const ItemLook& look,
                        const ItemContext& context);

// What drawing one entry puts where, in the entry's own model space (before its look's
// transform). A part left out is not drawn.
struct ItemPlan {
    struct Placeholder {
        QColor fill;   // the accent at 0.2
        QColor stroke; // the accent at 0.8, dashed 5 on 4 off
        struct Plus {
            QRectF rect; // at the symbol's own size, centred on the anchor
            QImage image;
        };
        std::optional<Plus> plus; // on shapes wider than 30
        static constexpr double lineWidth = 1.5;
        static constexpr double plusSize = 15;
    };
    struct Halo {
        QColor colour;
        QPointF offset; // device-independent pixels, downward
        double blur = 0;
    };
    struct Icon {
        std::string symbol;
        double size = 0; // the symbol's point size
        QColor colour;
        QRectF rect; // where the image is drawn, scaled to fit its box
        QImage image;
    };
    struct Text {
        QString text;
        double size = 0;
        QFont::Weight weight = QFont::DemiBold;
        QColor colour;
        QRectF rect; // top left where it is drawn; the height is ascent + descent
        double ascent = 0;
        MenuLine shaped;
    };
    struct Block {
        QPointF centre;
        double rotation = 0; // radians, clockwise on screen
        std::optional<Icon> icon;
        std::vector<Text> lines;
        std::optional<Text> caption;
    };
    struct Chevron {
        QPointF point;
        double angle = 0;
        QColor colour;
        static constexpr std::array<QPointF, 3> path{QPointF(-2.5, -4.5), QPointF(2, 0), QPointF(-2.5, 4.5)};
        static constexpr double lineWidth = 1.8;
    };
    struct Badge {
        std::string symbol = "exclamationmark.circle";
        double size = 10;
        QColor colour;
        QRectF rect;
        std::optional<QImage> image; // none without the icon font
        double opacity = 0.9;
    };

    double alpha = 0; // the entry's opacity in this pass
    std::optional<Placeholder> placeholder;
    bool paintsPane = false;
    InkAmount ink;
    bool drawsInk = false;
    QColor label, symbol, caption;
    std::optional<Halo> halo;
    std::optional<Block> block;
    std::optional<Chevron> chevron;
    std::optional<Badge> badge;
};

ItemPlan planItem(const Pass& pass, const KestCore::MenuKit::MenuShape& shape,
                  const KestCore::MenuKit::MenuSlice& slice, const KestCore::MenuKit::LabelPlacement* placement,
                  const ItemLook& look, const ItemContext& context, bool ring);

// Draws one entry into the pass's painter; `ring` is true for a ring arrangement. The
// painter's state is left as it was.
void drawItem(const Pass& pass, const KestCore::MenuKit::MenuShape& shape, const KestCore::MenuKit::MenuSlice& slice,
              const KestCore::MenuKit::LabelPlacement* placement, const ItemLook& look, const MenuPaneStyle& style,
              const ItemContext& context, bool ring);

} // namespace Kestrand::MenuDrawing
