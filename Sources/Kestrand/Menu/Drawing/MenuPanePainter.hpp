#pragma once
#include "KestCore/MenuKit/Model/MenuInks.hpp"
#include "KestCore/MenuKit/Model/MenuLook.hpp"
#include "KestCore/MenuKit/Model/MenuPaneStyle.hpp"
#include "KestCore/MenuKit/Model/MenuTheme.hpp"

#include <QColor>
#include <QGradient>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QPainter;

namespace Kestrand::MenuDrawing {

using KestCore::MenuKit::MenuColor;
using KestCore::MenuKit::MenuInk;
using KestCore::MenuKit::MenuLightStop;
using KestCore::MenuKit::MenuLook;
using KestCore::MenuKit::MenuMaterial;
using KestCore::MenuKit::MenuPaneStyle;
using KestCore::MenuKit::MenuTheme;

// Receives every pane of a frame: its outline in model space, the transform that places
// it, its style and its opacity.
using PlateReceiver = std::function<void(const QPainterPath&, const QTransform&, const MenuPaneStyle&, double)>;

// One drawing pass, handed to every routine that draws a part of a menu.
struct Pass {
    QPainter* painter = nullptr;
    MenuTheme theme;
    // A glass host takes the panes: they are not painted and cast no shadow.
    bool hosted = false;
    // False in a pass that only gathers panes.
    bool inks = true;
    double alpha = 1;
    // The pass's scale: shadow offsets and blurs, which the painter's transform does not
    // scale, are multiplied by it.
    double unit = 1;
    bool contrast = false;
    PlateReceiver plate;
};

QColor toQColor(const MenuColor& colour);
// A fixed colour of the menu for the pass's scheme.
QColor inkColor(MenuInk role, bool dark);

// A pane's style from the pass, the look's opacity and the surface's material.
MenuPaneStyle paneStyle(const Pass& pass, const MenuLook& look, const MenuMaterial& material, double scrim,
                        const MenuColor& solid);

// What painting one pane does, layer by layer; a layer left out is not drawn.
struct PanePaintPlan {
    struct Wash {
        double alpha = 0;
        QColor top, body, end; // at 0, 0.42 and 1, top to bottom
    };
    struct Overlay {
        QColor colour;
        double alpha = 0;
    };
    struct Light {
        double alpha = 0;
        KestCore::MenuKit::MenuLight::Table stops{};
        QPointF from, to;
        bool extended = false;
    };
    struct Rim {
        double edgeAlpha = 0; // a hairline of black inside light panes; 0 in dark ones
        double bandWidth = 0; // of the stroke whose inner half holds the light
        double emphasisStep = 0;
        Light light;
    };

    bool draws = false;
    QRectF bounds;
    double alpha = 0;
    QColor solid;
    std::optional<Wash> wash;
    std::optional<Overlay> lift;
    std::optional<Light> sheen;
    std::optional<Overlay> shade;
    std::optional<Rim> rim;
    std::optional<QColor> outline;
    static constexpr double outlineWidth = 1.5;
};

PanePaintPlan planPaint(const QPainterPath& path, const MenuPaneStyle& style, double alpha);
// Parts of a frame, each drawn once at its place on the device and then reused while its
// key, the painter's transform, opacity and the device stay the same; a part seen only
// once is painted straight. Main thread only.
class KeptImages {
public:
    // Everything the part's pixels depend on, as bytes.
    struct Key {
        std::string bytes;
        Key& add(double value);
        Key& add(const QColor& colour);
        Key& add(const QString& text);
        Key& add(const QPainterPath& path);
        Key& add(const QTransform& transform);
    };
    // `paint` draws inside `bounds` (painter coordinates), give or take `pad` of them.
    void draw(QPainter& painter, const QRectF& bounds, double pad, Key key,
              const std::function<void(QPainter&)>& paint);

private:
    struct Kept {
        std::string key;
        QImage image;
        QPoint at;
        std::uint64_t used = 0;
    };
    std::vector<Kept> kept;
    std::uint64_t clock = 0;
    qint64 held = 0; // bytes of all the images
};

// Paints one pane into the pass's painter at opacity `alpha`; the painter's state is
// left as it was.
void paint(const Pass& pass, const QPainterPath& path, const MenuPaneStyle& style, double alpha);

// A pane that casts a shadow: its outline, the transform that places it, its opacity.
struct ShadowEntry {
    QPainterPath path;
    QTransform transform;
    double alpha = 1;
};

// The one shadow cast together by a group of panes: where their silhouettes overlap,
// it does not darken twice.
struct ShadowPlan {
    bool draws = false;
    std::vector<ShadowEntry> entries; // the ones that show
    QRectF bounds;                    // of the layer, in the painter's coordinates
    double layerAlpha = 1;
    QPointF offset; // device-independent pixels, downward
    double blur = 0;
    QColor colour;
    QColor silhouette;
};

ShadowPlan planShadow(const Pass& pass, const MenuMaterial& material, std::span<const ShadowEntry> entries,
                      double strength);
void castShadow(const Pass& pass, const MenuMaterial& material, std::span<const ShadowEntry> entries, double strength);

// Grey light stops as Qt gradient stops, cached by value (alphas to 1/500) for the
// process; main thread only.
QGradientStops gradient(std::span<const MenuLightStop> stops);
std::size_t cachedGradients();

} // namespace Kestrand::MenuDrawing
