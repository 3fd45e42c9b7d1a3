#pragma once
// A menu surface's host that only answers: a fixed view size and scheme, no motion preference,
// and nothing done for redraws, frames, tooltips or beeps. For drawing a menu state as it is.
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

namespace KestTest {

class StillMenuHost final : public KestCore::MenuKit::MenuSurfaceHost {
public:
    StillMenuHost(KestCore::Size size, bool dark) : size_(size), dark_(dark) {}

    void requestRedraw() override {}
    void setToolTip(const std::string&) override {}
    void clearToolTip() override {}
    void startFrames() override {}
    void stopFrames() override {}
    void beep() override {}
    void layoutChanged() override {}
    KestCore::Size viewSize() const override { return size_; }
    bool isDark() const override { return dark_; }
    bool systemReducesMotion() const override { return false; }

private:
    KestCore::Size size_;
    bool dark_;
};

} // namespace KestTest
