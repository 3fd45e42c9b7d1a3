#pragma once
#include "KestCore/Engines/Media/Video/RmsAccumulator.hpp"
#include "KestCore/ToolKit/Clip/ClipEdit.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace KestCore {

namespace ClipSilence {

// One RMS level per window of trunc(sampleRate × window) samples (at least one).
std::vector<float> rms(std::span<const float> samples, double sampleRate, double window);
// Runs of levels strictly below `threshold` dBFS lasting at least `minDuration`, in seconds.
std::vector<ClipRange> silentRanges(std::span<const float> levels, double window, float threshold, double minDuration);

} // namespace ClipSilence

} // namespace KestCore
