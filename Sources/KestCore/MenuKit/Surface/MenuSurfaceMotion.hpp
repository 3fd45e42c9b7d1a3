#pragma once
// What moves on a menu surface: activation and its answers (the shake, the closing fade, the
// progress ring), the face flip, the appear animation and the frame loop that plays them.
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

#include <optional>

namespace KestCore::MenuKit {

class MenuSurfaceMotion {
public:
    using Activation = MenuSurfaceState::Activation;

    explicit MenuSurfaceMotion(MenuSurfaceState& state) : s_(state) {}

    // Each as MenuSurfaceState's call of the same name.
    Activation activate(Point viewPoint, const std::optional<MenuDrop>& drop);
    Activation activate(MenuHit hit, const std::optional<MenuDrop>& drop);
    bool canFlip() const;
    void flip();
    void beginAppear();
    void appearStarts(double at);
    void beginProgress(MenuHit from);
    void setProgress(double fraction);
    void complete(bool success);
    void handOff();
    std::optional<ProgressTimeline::Phase> progressPhase() const;
    bool resultIsClickable() const;
    double progressRadius() const;
    bool progressContains(Point modelPoint) const;
    void startAnimating();
    void stopAnimating();
    void tick();

    std::optional<double> presentedAt;
    bool appearArmed = false;
    std::optional<MenuSurfaceState::Shake> shake;
    std::optional<MenuSurfaceState::Flip> flipState;
    bool animating = false;

private:
    MenuSurfaceState& s_;
    double lastTick_ = 0;
};

} // namespace KestCore::MenuKit
