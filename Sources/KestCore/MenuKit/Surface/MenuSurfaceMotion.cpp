// Activation, the face flip, the progress ring, the appear animation and the frame loop.
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

namespace KestCore::MenuKit {

using Activation = MenuSurfaceState::Activation;

Activation MenuSurfaceState::activate(Point, const std::optional<MenuDrop>&) { return Activation::nothing(); }

Activation MenuSurfaceState::activate(MenuHit, const std::optional<MenuDrop>&) { return Activation::nothing(); }

bool MenuSurfaceState::canFlip() const { return false; }

void MenuSurfaceState::flip() {}

void MenuSurfaceState::beginAppear() {}

void MenuSurfaceState::appearStarts(double) {}

void MenuSurfaceState::beginProgress(MenuHit) {}

void MenuSurfaceState::setProgress(double) {}

void MenuSurfaceState::complete(bool) {}

void MenuSurfaceState::handOff() {}

std::optional<ProgressTimeline::Phase> MenuSurfaceState::progressPhase() const { return std::nullopt; }

bool MenuSurfaceState::resultIsClickable() const { return false; }

double MenuSurfaceState::progressRadius() const { return 30; }

bool MenuSurfaceState::progressContains(Point) const { return false; }

void MenuSurfaceState::startAnimating() {
    if (animating_) return;
    animating_ = true;
    lastTick_ = clock();
    if (host_) host_->startFrames();
}

void MenuSurfaceState::stopAnimating() {
    animating_ = false;
    if (host_) host_->stopFrames();
}

void MenuSurfaceState::tick() {}

} // namespace KestCore::MenuKit
