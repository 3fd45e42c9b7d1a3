// The palette quantiser of the trace and palette engines: median cut for a
// first palette, then a few k-means rounds to move each colour to the middle
// of the samples it stands for.
#include "KestCore/Engines/Visual/Vector/TraceEngine.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace KestCore {

namespace {

constexpr int kMeansRounds = 3;

int channel(const TraceEngine::RGB& c, int which) { return which == 0 ? c.r : which == 1 ? c.g : c.b; }

// A box is a run of the sample list, which splitting keeps in runs.
struct Box {
    std::size_t begin = 0, end = 0;
};

struct Split {
    int channel = 0;
    std::int64_t score = 0;
};

// The widest channel of the box (red before green before blue on a tie)
// and its weight; a score of 0 means the box cannot be split.
Split splitOf(const std::vector<TraceEngine::RGB>& samples, const Box& box) {
    if (box.end - box.begin < 2) return {};
    std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i)
        for (int c = 0; c < 3; ++c) {
            low[std::size_t(c)] = std::min(low[std::size_t(c)], channel(samples[i], c));
            high[std::size_t(c)] = std::max(high[std::size_t(c)], channel(samples[i], c));
        }
    Split split;
    int widest = 0;
    for (int c = 0; c < 3; ++c)
        if (const int range = high[std::size_t(c)] - low[std::size_t(c)]; range > widest)
            widest = range, split.channel = c;
    split.score = std::int64_t(box.end - box.begin) * widest;
    return split;
}

std::int64_t distance(const TraceEngine::RGB& a, const TraceEngine::RGB& b) {
    const std::int64_t dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

} // namespace

std::vector<TraceEngine::RGB> TraceEngine::quantise(const std::vector<RGB>& input, int k) {
    if (input.empty()) return {};
    std::vector<RGB> samples = input;
    std::vector<Box> boxes{{0, samples.size()}};
    while (int(boxes.size()) < k) {
        std::size_t best = boxes.size();
        Split chosen;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (const Split split = splitOf(samples, boxes[i]); split.score > chosen.score) chosen = split, best = i;
        if (best == boxes.size()) break;
        Box& box = boxes[best];
        std::stable_sort(
            samples.begin() + std::ptrdiff_t(box.begin), samples.begin() + std::ptrdiff_t(box.end),
            [&](const RGB& a, const RGB& b) { return channel(a, chosen.channel) < channel(b, chosen.channel); });
        const std::size_t middle = box.begin + (box.end - box.begin) / 2;
        const Box upper{middle, box.end};
        box.end = middle;
        boxes.push_back(upper);
    }

    std::vector<RGB> palette;
    for (const Box& box : boxes) {
        std::int64_t r = 0, g = 0, b = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) r += samples[i].r, g += samples[i].g, b += samples[i].b;
        const std::int64_t n = std::int64_t(box.end - box.begin);
        palette.push_back({int(r / n), int(g / n), int(b / n)});
    }

    struct Sum {
        std::int64_t r = 0, g = 0, b = 0, n = 0;
    };
    for (int round = 0; round < kMeansRounds; ++round) {
        std::vector<Sum> sums(palette.size());
        for (const RGB& s : samples) {
            std::size_t nearest = 0;
            std::int64_t closest = distance(s, palette[0]);
            for (std::size_t i = 1; i < palette.size(); ++i)
                if (const std::int64_t d = distance(s, palette[i]); d < closest) closest = d, nearest = i;
            Sum& sum = sums[nearest];
            sum.r += s.r, sum.g += s.g, sum.b += s.b, ++sum.n;
        }
        for (std::size_t i = 0; i < palette.size(); ++i)
            if (const Sum& sum = sums[i]; sum.n > 0)
                palette[i] = {int(sum.r / sum.n), int(sum.g / sum.n), int(sum.b / sum.n)};
    }

    std::vector<RGB> distinct;
    for (const RGB& c : palette)
        if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
    return distinct;
}

} // namespace KestCore
