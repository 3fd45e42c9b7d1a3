#pragma once
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace KestCore {

// Loudness levels folded while samples stream in, so a long file never has to sit in memory
// whole: one root-mean-square level per window of trunc(sampleRate × window) samples (at least
// one), the last window possibly shorter. Fed in any chunk sizes it gives the same levels.
class RmsAccumulator {
public:
    RmsAccumulator(double sampleRate, double window);
    void add(std::span<const float> samples);
    // Little-endian 32-bit floats as a decoder writes them; a float cut between two chunks
    // is completed by the next.
    void addBytes(std::string_view bytes);
    // The levels so far, the open window included; the accumulator stays usable.
    std::vector<float> levels() const;
    std::size_t step() const { return step_; }

private:
    void addSample(float sample);

    std::size_t step_ = 1;
    std::size_t filled_ = 0; // samples in the open window
    double sum_ = 0;
    std::vector<float> levels_;
    unsigned char partial_[4]{};
    std::size_t partialSize_ = 0;
};

} // namespace KestCore
