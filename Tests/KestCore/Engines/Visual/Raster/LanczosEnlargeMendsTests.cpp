// test-label: user-mends
// Enlarging is Lanczos 3, not vips's bicubic (its resize takes no kernel when it enlarges):
// a noise picture enlarged 4× matches a direct Lanczos 3 sum and differs from bicubic.
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <vips/vips8>

using namespace KestCore;

namespace {

double lanczos3(double x) {
    if (x == 0) return 1;
    if (std::abs(x) >= 3) return 0;
    const double px = M_PI * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// The picture enlarged by the two-dimensional sum itself, in doubles: pixel centres on pixel
// centres, the edge pixels repeated outside, each axis's weights summing to one.
std::vector<double> reference(const std::vector<std::uint8_t>& grey, int width, int height, int outW, int outH) {
    const auto weights = [](double centre) {
        std::vector<std::pair<int, double>> taps;
        double sum = 0;
        for (int j = int(std::floor(centre)) - 2; j <= int(std::floor(centre)) + 3; ++j) {
            const double w = lanczos3(centre - j);
            taps.emplace_back(j, w);
            sum += w;
        }
        for (auto& tap : taps) tap.second /= sum;
        return taps;
    };
    std::vector<double> out(std::size_t(outW) * outH);
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            double value = 0;
            for (const auto& [row, wy] : weights((y + 0.5) * height / outH - 0.5))
                for (const auto& [column, wx] : weights((x + 0.5) * width / outW - 0.5))
                    value +=
                        wy * wx *
                        grey[std::size_t(std::clamp(row, 0, height - 1)) * width + std::clamp(column, 0, width - 1)];
            out[std::size_t(y) * outW + x] = value;
        }
    return out;
}

} // namespace

TEST(LanczosEnlargeMends, FourTimesANoisePictureIsLanczosThree) {
    ImageLayer::start();
    constexpr int side = 64, factor = 4;
    std::mt19937 random(165);
    std::vector<std::uint8_t> grey(side * side);
    for (auto& value : grey) value = std::uint8_t(random() % 256);
    const vips::VImage picture =
        vips::VImage::new_from_memory(grey.data(), grey.size(), side, side, 1, VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));

    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {{"both sides", side * factor, side * factor},
                          {"across only", side * factor, side},
                          {"down, and narrower across", side / 2, side * 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vips::VImage enlarged = ImageLayer::resampleLanczos(picture, c.width, c.height);
        ASSERT_EQ(enlarged.width(), c.width);
        ASSERT_EQ(enlarged.height(), c.height);
        EXPECT_EQ(enlarged.bands(), 1);
        EXPECT_EQ(enlarged.format(), VIPS_FORMAT_UCHAR);
        const std::vector<std::uint8_t> got = [&] {
            std::size_t size = 0;
            void* bytes = enlarged.write_to_memory(&size);
            std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + size);
            g_free(bytes);
            return out;
        }();
        if (c.width < side) continue; // shrunk by vips's own kernel across: no reference here
        const std::vector<double> want = reference(grey, side, side, c.width, c.height);
        double worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - std::clamp(std::round(want[i]), 0.0, 255.0)));
        EXPECT_LE(worst, 1) << "the largest difference from the direct sum, in levels";
    }

    // What vips's resize gives with any kernel when it enlarges: visibly another picture.
    const vips::VImage bicubic = picture.resize(factor, vips::VImage::option()->set("kernel", VIPS_KERNEL_CUBIC));
    const vips::VImage ours = ImageLayer::resampleLanczos(picture, side * factor, side * factor);
    const double apart = (ours.cast(VIPS_FORMAT_FLOAT) - bicubic.cast(VIPS_FORMAT_FLOAT)).abs().avg();
    EXPECT_GT(apart, 1.0) << "the mean difference from bicubic, in levels";
}
