#pragma once
#include "KestCore/MenuKit/Model/MenuColor.hpp"

namespace KestCore::MenuKit {

// The fixed inks and surface colours of the menu's drawing, each in a dark and a light form.
enum class MenuInk {
    ink,              // labels, titles, the summary, percentages
    secondary,        // captions, hints, second lines
    symbol,           // slice symbols
    paneTone,         // a pane style's tone
    sliceTone,        // slices and tiles
    hubFill,          // the hub, the flip pill and the progress disc
    tileBackdrop,     // behind a tile layout
    shadowSilhouette, // what casts the panes' shadow
    contrastOutline,  // around panes under increased contrast
};

MenuColor menuInk(MenuInk role, bool dark);

} // namespace KestCore::MenuKit
