// test-label: user-mends
// Image edit saves a photo turned by any angle, not only by quarter turns: a JPEG or PNG is
// read once from top to bottom, and a free turn asks for its rows out of that order. A free
// turn in black and white comes out black and white.
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditRenderer.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <vips/vips8>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;

namespace {

// Red, green and blue of a pixel; a grey one's one value three times.
std::vector<double> rgb(const std::vector<double>& pixel) {
    if (pixel.size() < 3) return {pixel[0], pixel[0], pixel[0]};
    return {pixel[0], pixel[1], pixel[2]};
}

bool near(const std::vector<double>& pixel, const std::vector<double>& colour) {
    const std::vector<double> p = rgb(pixel);
    for (int band = 0; band < 3; ++band)
        if (std::abs(p[band] - colour[band]) >= 40) return false;
    return true;
}

vips::VImage decoded(const fs::path& file) {
    return vips::VImage::new_from_file(file.c_str(), vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
}

} // namespace

TEST(ImageEditFreeTurnMends, AFreeTurnOfAPhotoReadOnceInOrderIsSavedWhole) {
    KEST_REQUIRE_PROGRAM("convert");
    L10n::setLanguage("ko");
    ImageLayer::start();
    KestTest::TempFolder folder;
    // A camera-sized photo: a green field with a red middle, so the middle
    // stays red whatever the angle and the corners show the turn; and the
    // same picture three-quarters opaque, whose colours the turn must not darken.
    constexpr int width = 3000, height = 2000;
    for (const char* name : {"photo.jpg", "photo.png"})
        ASSERT_EQ(runShell("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                           " xc:green -fill red -draw 'rectangle " + std::to_string(width * 2 / 5) + "," +
                           std::to_string(height * 2 / 5) + " " + std::to_string(width * 3 / 5) + "," +
                           std::to_string(height * 3 / 5) + "' -quality 90 " + quoted(folder / name))
                      .status,
                  0);
    ASSERT_EQ(runShell("convert " + quoted(folder / "photo.png") +
                       " -alpha set -channel A -evaluate set 75% +channel " + quoted(folder / "clear.png"))
                  .status,
              0);
    struct Case {
        const char* source;
        int rotate;
        int width, height;
        bool grayscale;
        bool cornerTurnedAway; // the top-left corner left by the turn, not the field
    } cases[] = {
        {"photo.jpg", 33, width, height, false, true},   {"photo.png", 33, width, height, false, true},
        {"photo.jpg", 90, height, width, false, false},  {"photo.png", 90, height, width, false, false},
        {"photo.jpg", 180, width, height, false, false}, {"photo.png", 180, width, height, false, false},
        {"photo.jpg", -12, width, height, false, true},  {"photo.png", -12, width, height, false, true},
        {"photo.jpg", 33, width, height, true, true},    {"photo.png", -12, width, height, true, true},
        {"clear.png", 33, width, height, false, true},
    };
    // The middle and the field as the unturned copy has them, black and white or not.
    const auto colours = [&](const char* source, bool grayscale) {
        if (!grayscale) return std::pair<std::vector<double>, std::vector<double>>({255, 0, 0}, {0, 128, 0});
        ImageEditSettings s;
        s.grayscale = true;
        const fs::path upright = ImageEditRenderer::export_(folder / source, s);
        vips::VImage out = decoded(upright);
        auto made = std::pair(rgb(out.getpoint(width / 2, height / 2)), rgb(out.getpoint(2, 2)));
        fs::remove(upright);
        return made;
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.source) + " turned " + std::to_string(c.rotate) + "°" +
                                 (c.grayscale ? " in black and white" : "");
        ImageEditSettings s;
        s.rotate = c.rotate;
        s.grayscale = c.grayscale;
        fs::path written;
        try {
            written = ImageEditRenderer::export_(folder / c.source, s);
        } catch (const ToolError& error) {
            ADD_FAILURE() << what << ": " << error.what();
            continue;
        }
        vips::VImage out = decoded(written);
        EXPECT_EQ(out.width(), c.width) << what;
        EXPECT_EQ(out.height(), c.height) << what;
        // Every row decodes.
        EXPECT_NO_THROW(out.avg()) << what;
        const auto [middle, field] = colours(c.source, c.grayscale);
        EXPECT_TRUE(near(out.getpoint(c.width / 2, c.height / 2), middle)) << what;
        EXPECT_EQ(near(out.getpoint(2, 2), field), !c.cornerTurnedAway) << what;
        fs::remove(written);
    }
}

// A turn reads the picture whole before the save starts; a file cut short then
// says it cannot be read, as it does unturned, and leaves nothing behind.
TEST(ImageEditFreeTurnMends, ACutPhotoTurnedCannotBeRead) {
    KEST_REQUIRE_PROGRAM("convert");
    L10n::setLanguage("ko");
    ImageLayer::start();
    KestTest::TempFolder folder;
    for (const char* name : {"whole.jpg", "whole.png"}) {
        ASSERT_EQ(runShell("convert -size 400x300 xc:gray +noise Random " + quoted(folder / name)).status, 0);
        const std::string bytes = KestTest::readText(folder / name);
        std::ofstream(folder / ("cut" + fs::path(name).extension().string()), std::ios::binary)
            << bytes.substr(0, bytes.size() / 2);
        fs::remove(folder / name);
    }
    struct Case {
        const char* source;
        int rotate;
    } cases[] = {{"cut.jpg", 33}, {"cut.png", 33}, {"cut.jpg", 90}, {"cut.png", -12}};
    for (const Case& c : cases) {
        ImageEditSettings s;
        s.rotate = c.rotate;
        try {
            ImageEditRenderer::export_(folder / c.source, s);
            ADD_FAILURE() << c.source << " turned " << c.rotate << "° was written";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.message(), "이미지를 읽을 수 없어요.") << c.source << " turned " << c.rotate << "°";
        }
    }
    EXPECT_EQ(KestTest::fileNames(folder.path()), (std::vector<std::string>{"cut.jpg", "cut.png"}));
}
