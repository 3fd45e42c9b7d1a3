#pragma once
#include "KestCore/ToolKit/Clip/ClipEdit.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace KestCore {

// Loudness levels folded while samples stream in, so a long file never has to sit in memory
// whole. Fed in any chunk sizes it gives exactly what `ClipSilence::rms` gives.
class RmsAccumulator {
public:
    RmsAccumulator(double sampleRate, double window);
    void add(std::span<const float> samples);
    // The levels so far, the last (shorter) window included; the accumulator stays usable.
    std::vector<float> levels() const;
    std::size_t step() const { return step_; }

private:
    std::size_t step_ = 1;
    std::size_t filled_ = 0; // samples in the open window
    double sum_ = 0;
    std::vector<float> levels_;
};

namespace ClipSilence {

// One RMS level per window of trunc(sampleRate × window) samples (at least one).
std::vector<float> rms(std::span<const float> samples, double sampleRate, double window);
// Runs of levels strictly below `threshold` dBFS lasting at least `minDuration`, in seconds.
std::vector<ClipRange> silentRanges(std::span<const float> levels, double window, float threshold, double minDuration);

} // namespace ClipSilence

} // namespace KestCore
