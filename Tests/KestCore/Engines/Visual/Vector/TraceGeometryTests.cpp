// test-label: vector
#include "KestCore/Engines/Visual/Vector/TraceEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace KestCore;
using P = TraceEngine::P;
using RGB = TraceEngine::RGB;
using Mask = TraceEngine::Mask;

namespace {

// A mask from rows of '#' (set) and '.' (unset).
Mask maskOf(const std::vector<std::string>& rows) {
    Mask mask;
    for (const std::string& row : rows)
        for (char c : row) mask.push_back(c == '#');
    return mask;
}

std::vector<std::string> rowsOf(const Mask& mask, int width) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < mask.size(); i += std::size_t(width)) {
        std::string row;
        for (int x = 0; x < width; ++x) row += mask[i + std::size_t(x)] ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

Mask filled(int width, int height) { return Mask(std::size_t(width) * std::size_t(height), 1); }

double signedArea(const std::vector<P>& outline) {
    double twice = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const P& a = outline[i];
        const P& b = outline[(i + 1) % outline.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

std::vector<RGB> sorted(std::vector<RGB> colours) {
    std::sort(colours.begin(), colours.end(),
              [](const RGB& a, const RGB& b) { return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b); });
    return colours;
}

// Zhang–Suen as plainly as it can be written: every set pixel tested in
// every step of every pass. The engine skips tests whose answer cannot have
// changed; the results must not differ.
Mask plainThin(Mask m, int w, int h) {
    auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && m[std::size_t(y * w + x)]; };
    for (int pass = 0; pass < 200; ++pass) {
        std::size_t cleared = 0;
        for (int step = 0; step < 2; ++step) {
            std::vector<std::size_t> out;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (!at(x, y)) continue;
                    const int p[10] = {0,
                                       0,
                                       at(x, y - 1),
                                       at(x + 1, y - 1),
                                       at(x + 1, y),
                                       at(x + 1, y + 1),
                                       at(x, y + 1),
                                       at(x - 1, y + 1),
                                       at(x - 1, y),
                                       at(x - 1, y - 1)};
                    int b = 0, a = 0;
                    for (int n = 2; n <= 9; ++n) b += p[n], a += !p[n] && p[n == 9 ? 2 : n + 1];
                    const bool sides = step == 0 ? (p[2] * p[4] * p[6] == 0 && p[4] * p[6] * p[8] == 0)
                                                 : (p[2] * p[4] * p[8] == 0 && p[2] * p[6] * p[8] == 0);
                    if (b >= 2 && b <= 6 && a == 1 && sides) out.push_back(std::size_t(y * w + x));
                }
            for (std::size_t i : out) m[i] = 0;
            cleared += out.size();
        }
        if (cleared == 0) break;
    }
    return m;
}

} // namespace

TEST(TraceQuantise, PalettesOfKnownSamples) {
    const std::vector<RGB> one(1000, RGB{12, 200, 7});
    EXPECT_EQ(TraceEngine::quantise(one, 8), (std::vector<RGB>{{12, 200, 7}}));

    std::vector<RGB> halves(300, RGB{255, 0, 0});
    halves.insert(halves.end(), 300, RGB{0, 0, 255});
    EXPECT_EQ(sorted(TraceEngine::quantise(halves, 2)), (std::vector<RGB>{{0, 0, 255}, {255, 0, 0}}));

    EXPECT_TRUE(TraceEngine::quantise({}, 8).empty());
    // Below 2 there is one colour: the mean of all samples.
    EXPECT_EQ(TraceEngine::quantise({{0, 0, 0}, {100, 50, 10}}, 1), (std::vector<RGB>{{50, 25, 5}}));
    EXPECT_EQ(TraceEngine::quantise({{0, 0, 0}, {100, 50, 10}}, 0).size(), 1u);
}

// Four clusters of noisy samples come back as their four centres, and never
// more colours than asked for, none twice.
TEST(TraceQuantise, FindsClustersAndStaysWithinK) {
    const std::vector<RGB> centres{{20, 30, 40}, {220, 40, 40}, {40, 200, 60}, {230, 230, 220}};
    std::vector<RGB> samples;
    for (int i = 0; i < 4000; ++i) {
        const RGB& c = centres[std::size_t(i % 4)];
        const int d = (i * 7919) % 9 - 4; // -4 … 4, spread evenly
        samples.push_back({c.r + d, c.g - d, c.b + d / 2});
    }
    const std::vector<RGB> four = TraceEngine::quantise(samples, 4);
    ASSERT_EQ(four.size(), 4u);
    for (const RGB& centre : centres) {
        const bool near = std::any_of(four.begin(), four.end(), [&](const RGB& c) {
            return std::abs(c.r - centre.r) <= 1 && std::abs(c.g - centre.g) <= 1 && std::abs(c.b - centre.b) <= 1;
        });
        EXPECT_TRUE(near) << centre.r << "," << centre.g << "," << centre.b;
    }
    for (int k : {2, 3, 8, 64}) {
        const std::vector<RGB> palette = TraceEngine::quantise(samples, k);
        EXPECT_LE(int(palette.size()), k);
        std::vector<RGB> unique = sorted(palette);
        EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << k;
    }
}

TEST(TraceThin, LeavesLinesOnePixelWide) {
    CancelToken cancel;
    // A filled 20 × 5 bar thins to a line along its middle row.
    const Mask bar = TraceEngine::thin(filled(20, 5), 20, 5, cancel);
    const std::vector<std::string> rows = rowsOf(bar, 20);
    for (int y : {0, 1, 3, 4}) EXPECT_EQ(rows[std::size_t(y)], std::string(20, '.')) << y;
    EXPECT_NE(rows[2].find("##########"), std::string::npos) << rows[2];

    // An isolated pixel has too few neighbours to be cleared.
    const Mask dot = maskOf({"...", ".#.", "..."});
    EXPECT_EQ(TraceEngine::thin(dot, 3, 3, cancel), dot);

    // A one-pixel line is already thin.
    const Mask line = maskOf({"........", ".######.", "........"});
    EXPECT_EQ(TraceEngine::thin(line, 8, 3, cancel), line);

    // A thick ring keeps its loop: it thins to a closed line, never to nothing.
    std::vector<std::string> ring(12, std::string(12, '#'));
    for (int y = 4; y < 8; ++y) ring[std::size_t(y)].replace(4, 4, "....");
    const Mask thinned = TraceEngine::thin(maskOf(ring), 12, 12, cancel);
    const std::size_t left = std::size_t(std::count(thinned.begin(), thinned.end(), 1));
    EXPECT_GE(left, 16u);
    EXPECT_LT(left, 60u);
}

TEST(TraceThin, SameAsThePlainMethodOnBlotsAndNoise) {
    CancelToken cancel;
    std::uint32_t seed = 12345;
    auto random = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int round = 0; round < 12; ++round) {
        const int w = 20 + int(random() % 60), h = 10 + int(random() % 50);
        Mask mask(std::size_t(w * h), 0);
        // Thick blots and bars, then a sprinkle of noise and holes.
        for (int blot = 0; blot < 6; ++blot) {
            const int cx = int(random() % unsigned(w)), cy = int(random() % unsigned(h)), r = 2 + int(random() % 9);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r || (round % 3 == 0 && std::abs(y - cy) < 3))
                        mask[std::size_t(y * w + x)] = 1;
        }
        for (int i = 0; i < w * h / 12; ++i) mask[random() % std::size_t(w * h)] ^= 1;
        EXPECT_EQ(TraceEngine::thin(mask, w, h, cancel), plainThin(mask, w, h)) << "round " << round;
    }
}

TEST(TraceThin, StopsWhenCancelled) {
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(TraceEngine::thin(filled(8, 8), 8, 8, cancel), CancelledError);
}

TEST(TraceContours, OutlinesAlongPixelEdges) {
    const auto single = TraceEngine::contours(maskOf({"#"}), 1, 1);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0], (std::vector<P>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));

    // A square with a square hole: the outer outline and the hole, the other way round.
    const auto ring = TraceEngine::contours(maskOf({"####", "#..#", "#..#", "####"}), 4, 4);
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0], (std::vector<P>{{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
    EXPECT_DOUBLE_EQ(signedArea(ring[0]), 16);
    EXPECT_DOUBLE_EQ(signedArea(ring[1]), -4);

    // Pixels that touch only at a corner are two outlines, not one bow tie.
    const auto diagonal = TraceEngine::contours(maskOf({"#.", ".#"}), 2, 2);
    ASSERT_EQ(diagonal.size(), 2u);
    EXPECT_EQ(diagonal[0], (std::vector<P>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(diagonal[1], (std::vector<P>{{1, 1}, {2, 1}, {2, 2}, {1, 2}}));

    // Straight runs shrink to their end corners; an L keeps its six.
    const auto ell = TraceEngine::contours(maskOf({"#..", "#..", "###"}), 3, 3);
    ASSERT_EQ(ell.size(), 1u);
    EXPECT_EQ(ell[0], (std::vector<P>{{0, 0}, {1, 0}, {1, 2}, {3, 2}, {3, 3}, {0, 3}}));

    EXPECT_TRUE(TraceEngine::contours(maskOf({"...", "..."}), 3, 2).empty());
}

TEST(TraceSimplify, RemovesOnlyWhatLiesWithinTolerance) {
    const std::vector<P> rectangle{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {1, 1}, {0, 1}};
    EXPECT_EQ(TraceEngine::removeCollinear(rectangle), (std::vector<P>{{0, 0}, {3, 0}, {3, 1}, {0, 1}}));
    const std::vector<P> three{{0, 0}, {1, 0}, {2, 0}};
    EXPECT_EQ(TraceEngine::removeCollinear(three), three);

    const std::vector<P> bump{{0, 0}, {1, 0.4}, {2, 0}};
    EXPECT_EQ(TraceEngine::simplify(bump, 0.5), (std::vector<P>{{0, 0}, {2, 0}}));
    EXPECT_EQ(TraceEngine::simplify(bump, 0.3), bump);
    EXPECT_EQ(TraceEngine::simplify({{0, 0}, {5, 5}}, 10), (std::vector<P>{{0, 0}, {5, 5}}));
    // With both ends on one point the distance is to that point.
    EXPECT_EQ(TraceEngine::simplify({{0, 0}, {3, 0}, {0, 0}}, 1), (std::vector<P>{{0, 0}, {3, 0}, {0, 0}}));
    // A zig-zag within tolerance of its chord collapses; its far peak stays.
    const std::vector<P> zig{{0, 0}, {1, 0.2}, {2, -0.2}, {3, 0.1}, {4, 3}, {5, 0.1}, {6, 0}};
    EXPECT_EQ(TraceEngine::simplify(zig, 0.5), (std::vector<P>{{0, 0}, {3, 0.1}, {4, 3}, {5, 0.1}, {6, 0}}));
}

TEST(TraceSimplify, ClosedOutlinesKeepTheirShape) {
    const std::vector<P> four{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    EXPECT_EQ(TraceEngine::simplifyClosed(four, 10), four);
    // A square with a nick in each side shorter than the tolerance.
    const std::vector<P> nicked{{0, 0}, {2, 0.3}, {4, 0}, {4.3, 2}, {4, 4}, {2, 3.7}, {0, 4}, {-0.3, 2}};
    EXPECT_EQ(TraceEngine::simplifyClosed(nicked, 0.5), (std::vector<P>{{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
    EXPECT_EQ(TraceEngine::simplifyClosed(nicked, 0.1), nicked);
}

TEST(TracePathData, StraightAndSmoothForms) {
    struct Case {
        std::vector<P> points;
        bool closed, smooth;
        double inv;
        std::string expected;
    };
    const std::vector<P> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<Case> cases{
        {{{0, 0}, {10, 0}, {10, 10}}, true, false, 1, "M0 0L10 0L10 10Z"},
        {{{0, 0}, {10, 0}, {10, 10}}, true, false, 0.5, "M0 0L5 0L5 5Z"},
        {{{0, 0}, {10, 0}, {10, 10}}, false, false, 1, "M0 0L10 0L10 10"},
        {square, true, true, 1, "M0 5Q0 0 5 0Q10 0 10 5Q10 10 5 10Q0 10 0 5Z"},
        {{{0, 0}, {10, 0}, {10, 10}}, false, true, 1, "M0 0Q10 0 10 5L10 10"},
        // Two points have no curve to make.
        {{{0, 0}, {1, 1}}, false, true, 1, "M0 0L1 1"},
        // Two decimals, trailing zeros dropped, never "-0".
        {{{1.0 / 3, 2.5}, {-0.001, 7.126}}, false, false, 1, "M0.33 2.5L0 7.13"},
        {{{3, 3}, {0.3, 0}}, false, false, 10.0 / 3, "M10 10L1 0"},
        {{}, true, true, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TraceEngine::pathData(c.points, c.closed, c.smooth, c.inv), c.expected) << c.expected;
}
