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

#include <vips/vips8>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;

namespace {

bool near(const std::vector<double>& pixel, double r, double g, double b) {
    return std::abs(pixel[0] - r) < 40 && std::abs(pixel[1] - g) < 40 && std::abs(pixel[2] - b) < 40;
}

} // namespace

TEST(ImageEditFreeTurnMends, AFreeTurnOfAPhotoReadOnceInOrderIsSavedWhole) {
    KEST_REQUIRE_PROGRAM("convert");
    L10n::setLanguage("ko");
    ImageLayer::start();
    KestTest::TempFolder folder;
    // A camera-sized photo: a green field with a red middle, so the middle
    // stays red whatever the angle and the corners show the turn.
    constexpr int width = 3000, height = 2000;
    for (const char* name : {"photo.jpg", "photo.png"})
        ASSERT_EQ(runShell("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                           " xc:lime -fill red -draw 'rectangle " + std::to_string(width * 2 / 5) + "," +
                           std::to_string(height * 2 / 5) + " " + std::to_string(width * 3 / 5) + "," +
                           std::to_string(height * 3 / 5) + "' -quality 90 " +
                           quoted(folder / name))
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
        vips::VImage out = vips::VImage::new_from_file(
            written.c_str(), vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
        EXPECT_EQ(out.width(), c.width) << what;
        EXPECT_EQ(out.height(), c.height) << what;
        // Every row decodes.
        EXPECT_NO_THROW(out.avg()) << what;
        const std::vector<double> middle = out.getpoint(c.width / 2, c.height / 2), corner = out.getpoint(2, 2);
        if (c.grayscale) {
            // Red's luminance, in equal bands.
            EXPECT_TRUE(near(middle, 54, 54, 54)) << what << ": " << middle[0] << ", " << middle[1] << ", " << middle[2];
            EXPECT_EQ(near(corner, 183, 183, 183), !c.cornerTurnedAway) << what;
        } else {
            EXPECT_TRUE(near(middle, 255, 0, 0)) << what;
            EXPECT_EQ(near(corner, 0, 255, 0), !c.cornerTurnedAway) << what;
        }
        fs::remove(written);
    }
}
