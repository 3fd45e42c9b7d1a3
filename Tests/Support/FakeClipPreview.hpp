#pragma once
// A clip preview that shows nothing and remembers what the editor asked of it.
#include "KestCore/ToolKit/Clip/ClipPreview.hpp"

#include <vector>

namespace KestTest {

// The test moves its position as playback would.
struct FakeClipPreview final : KestCore::ClipPreview {
    std::vector<KestCore::ClipComposed> loads;
    std::vector<double> seeks;
    int plays = 0, pauses = 0;
    double at = 0;
    bool on = false;
    void load(const KestCore::ClipComposed& composed) override {
        loads.push_back(composed);
        at = 0;
        on = false;
    }
    void seek(double seconds) override {
        seeks.push_back(seconds);
        at = seconds;
    }
    void play() override {
        ++plays;
        on = true;
    }
    void pause() override {
        ++pauses;
        on = false;
    }
    double position() const override { return at; }
    bool playing() const override { return on; }
};

} // namespace KestTest
