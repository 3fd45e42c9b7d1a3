#pragma once
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/MenuKit/Geometry/MenuShapes.hpp"
#include "KestCore/MenuKit/Model/MenuSlice.hpp"
#include "KestCore/MenuKit/Model/MenuTheme.hpp"
#include "Kestrand/Menu/Drawing/MenuInkLayout.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Kestrand::MenuDrawing {

// "⟳ Tab 뒷면": the key that flips the menu and the face a flip leads to.
std::string flipHint(const std::string& flipKeyName, KestCore::MenuKit::MenuFace shown);

// The flip hint centred on a point: its text, and the mouse symbol after it when the wheel
// flips too.
struct HintLayout {
    InkText text;
    std::optional<InkSymbol> mouse;

    bool operator==(const HintLayout&) const = default;
};

HintLayout hintLayout(const std::string& hint, bool wheelFlip, QPointF center, bool dark,
                      const MenuInkMetrics& metrics);

// What the hub reads of its menu.
struct HubInputs {
    bool ring = true; // a ring arrangement, else tiles
    KestCore::MenuKit::CursorLayout layout = KestCore::MenuKit::CursorLayout::radial;
    double hubRadius = 0;
    KestCore::MenuKit::MenuHit hit;
    // The slice under the hit, when there is one.
    std::optional<KestCore::MenuKit::MenuSlice> slice;
    bool dragMode = false;
    std::string summary;
    KestCore::MenuKit::MenuFace face = KestCore::MenuKit::MenuFace::front;
    bool hasBack = false;
    std::string flipKeyName;
    bool wheelFlip = false;
    KestCore::MenuKit::MenuTheme theme;
    bool hosted = false; // a glass host draws behind the menu
    double halo = 0;     // the material's halo strength
    double unit = 1;     // the pass's scale, for the halo
};

// The small pill under (or above) the hub tile that carries the flip hint.
struct FlipPill {
    QRectF rect;
    double corner = 10;
    HintLayout hint;

    bool operator==(const FlipPill&) const = default;
};

// Which face shows, and which could.
struct FaceDot {
    QPointF center;
    double radius = 0;
    KestCore::MenuKit::MenuColor color;

    bool operator==(const FaceDot&) const = default;
};

// Everything the hub draws, in model space, in drawing order: pill, symbol, texts, hint, dots.
struct HubLayout {
    std::optional<FlipPill> pill;
    std::optional<InkHalo> halo;
    std::optional<InkSymbol> cross;
    std::vector<InkText> texts;
    std::optional<HintLayout> hint;
    std::vector<FaceDot> dots;

    bool operator==(const HubLayout&) const = default;
};

HubLayout hubLayout(const HubInputs& in, const MenuInkMetrics& metrics);

} // namespace Kestrand::MenuDrawing
