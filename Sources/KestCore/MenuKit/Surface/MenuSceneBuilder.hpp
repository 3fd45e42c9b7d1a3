#pragma once
// Lays out a menu surface's scene: the arrangement of the face on show, the open group's
// children and every label fitted where its slice will settle. Keeps the label fits and the
// envelope between rebuilds; reads the state only through its public side.
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace KestCore::MenuKit {

class MenuSceneBuilder {
public:
    explicit MenuSceneBuilder(MenuSurfaceState& state) : state_(state) {}

    // The scene of `face` from the state's display hooks. Closes a group that no longer fits.
    MenuSurfaceState::MenuScene build(MenuFace face);
    // Forgets every label fit.
    void forgetLabels() { labelCache_.clear(); }
    // See MenuSurfaceState::envelope.
    Rect envelope() const;

private:
    LabelFit labels(const std::vector<MenuSlice>& slices, const std::vector<MenuShape>& shapes, const std::string& key);

    MenuSurfaceState& state_;
    std::unordered_map<std::string, LabelFit> labelCache_;
    // The envelope lays out every face with every group open: far too dear for the several
    // coordinate conversions of each frame, so it is kept until the next build.
    mutable std::optional<Rect> envelope_;
};

} // namespace KestCore::MenuKit
