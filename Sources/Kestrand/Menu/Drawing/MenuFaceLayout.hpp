#pragma once
#include "KestCore/MenuKit/Geometry/MenuArrangement.hpp"
#include "Kestrand/Menu/Drawing/MenuItemDrawing.hpp"

#include <QTransform>

#include <optional>
#include <vector>

namespace Kestrand::MenuDrawing {

// Transforms compose in the order they are listed: a point moves by the first, then the next.
QTransform scaleAbout(double s, KestCore::Point about);
// Squashes across the fold axis to `fold` of the shape's height (never quite to nothing).
QTransform foldAbout(const KestCore::MenuKit::FoldAxis& axis, double fold);

// What one face of the menu needs to know of the frame and the view's state.
struct FaceInputs {
    struct Pointer {
        double angle = 0; // menu angle of the pointer when the flip began
        KestCore::Point at;
    };
    struct Shake {
        KestCore::MenuKit::MenuHit hit;
        double start = 0;
    };

    const KestCore::MenuKit::MenuArrangement* arrangement = nullptr;
    double now = 0;
    std::optional<double> flipElapsed; // a flip runs
    bool outgoing = false;             // the face the flip leaves
    Pointer flipPointer;
    QTransform collapse;
    double alpha = 1;
    bool interactive = true; // the old face of a flip shows no hover and no children
    bool hosted = false;
    // Dense by index; missing entries count as 0.
    std::vector<double> pops;
    std::vector<double> childPops;
    KestCore::MenuKit::MenuHit hit = KestCore::MenuKit::MenuHit::outside();
    std::optional<Shake> shake;
    double childReveal = 0;
    bool childFit = false; // the scene fitted the open group's labels
    double popOut = 7;
    double outerRadius = 150;
};

// One entry of a face as this frame shows it.
struct FaceEntry {
    int index = 0;
    ItemLook look;
    bool visible = true;
};

struct FaceLayout {
    bool ring = false;
    std::vector<FaceEntry> items; // index order
    // Visible items in drawing order: the top one last.
    std::vector<int> itemOrder;
    std::vector<int> shadowed; // visible items in index order
    bool backdrop = false;     // painted behind the items
    double shadowStrength = 1;

    bool children = false; // the open group's children show
    QTransform reveal;
    double trayAlpha = 0;
    std::vector<FaceEntry> childEntries;
    std::vector<int> childOrder;
};

FaceLayout layoutFace(const FaceInputs& in);

} // namespace Kestrand::MenuDrawing
