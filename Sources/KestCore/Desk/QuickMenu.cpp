#include "KestCore/Desk/QuickMenu.hpp"

namespace KestCore::QuickMenu {

Colour color(std::string_view accent) {
    // Names compare byte for byte: a stored accent with stray blanks is not one of the three.
    if (accent == "청록") return {0.055, 0.647, 0.592};
    if (accent == "파랑") return {0.145, 0.49, 0.969};
    if (accent == "주황") return {0.957, 0.478, 0.141};
    return violet;
}

} // namespace KestCore::QuickMenu
