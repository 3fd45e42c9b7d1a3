/*
 * Reduces a stream of samples to one root-mean-square level per window: add passes floats on
 * directly, addBytes first reassembles them from raw bytes, and both end in addSample, which
 * closes a window whenever filled_ reaches step_.
 */
#include "KestCore/Engines/Media/Video/RmsAccumulator.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace KestCore {

RmsAccumulator::RmsAccumulator(double sampleRate, double window) {
    const double n = std::trunc(sampleRate * window);
    // 8000 Hz and 0.5 s give 4000 samples; NaN, negative, tiny or huge products fail the test and
    // give 1.
    step_ = n > 1 && n < 1e15 ? std::size_t(n) : 1;
}

void RmsAccumulator::addSample(float sample) {
    sum_ += double(sample) * double(sample);
    if (++filled_ == step_) {
        levels_.push_back(float(std::sqrt(sum_ / double(filled_))));
        filled_ = 0;
        sum_ = 0;
    }
}

void RmsAccumulator::add(std::span<const float> samples) {
    for (const float s : samples) addSample(s);
}

void RmsAccumulator::addBytes(std::string_view bytes) {
    const auto take = [&](const unsigned char* raw) {
        std::uint32_t word;
        std::memcpy(&word, raw, 4);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
        addSample(std::bit_cast<float>(word));
    };
    std::size_t at = 0;
    // Completes a float left over from the last chunk. A first chunk of 5 bytes yields one float
    // and leaves 1 byte, so the next chunk supplies 3 here.
    while (partialSize_ > 0 && partialSize_ < 4 && at < bytes.size()) {
        partial_[partialSize_++] = static_cast<unsigned char>(bytes[at++]);
        if (partialSize_ == 4) {
            take(partial_);
            partialSize_ = 0;
        }
    }
    for (; at + 4 <= bytes.size(); at += 4) take(reinterpret_cast<const unsigned char*>(bytes.data() + at));
    for (; at < bytes.size() && partialSize_ < 4; ++at) partial_[partialSize_++] = static_cast<unsigned char>(bytes[at]);
}

std::vector<float> RmsAccumulator::levels() const {
    std::vector<float> out = levels_;
    // Divides by the samples present, not by step_, so a short last window is not understated.
    if (filled_ > 0) out.push_back(float(std::sqrt(sum_ / double(filled_))));
    return out;
}

} // namespace KestCore
