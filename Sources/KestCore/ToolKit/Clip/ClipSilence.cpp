/*
 * Measures loudness per window and finds the quiet stretches. Both steps must be given the same
 * `window`, because `silentRanges` turns level indices back into seconds with it.
 */
#include "KestCore/ToolKit/Clip/ClipSilence.hpp"

#include <cmath>

namespace KestCore {

namespace ClipSilence {

std::vector<float> rms(std::span<const float> samples, double sampleRate, double window) {
    RmsAccumulator accumulator(sampleRate, window);
    accumulator.add(samples);
    return accumulator.levels();
}

std::vector<ClipRange> silentRanges(std::span<const float> levels, double window, float threshold, double minDuration) {
    std::vector<ClipRange> out;
    std::size_t runStart = 0;
    bool inRun = false;
    // `end` is exclusive: with 0.5 s windows, levels 4 to 9 close at 10 and give 2 to 5 s.
    auto close = [&](std::size_t end) {
        if (double(end - runStart) * window >= minDuration) out.push_back({double(runStart) * window, double(end) * window});
        inRun = false;
    };
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // The floor of 1e-7 reads as -140 dB and keeps log10 away from 0.
        const float loudness = 20.0f * std::log10(std::max(levels[i], 1e-7f));
        const bool silent = loudness < threshold;
        if (silent && !inRun) {
            runStart = i;
            inRun = true;
        } else if (!silent && inRun) {
            close(i);
        }
    }
    // Silence that lasts to the end meets no louder level to close it.
    if (inRun) close(levels.size());
    return out;
}

} // namespace ClipSilence

} // namespace KestCore
