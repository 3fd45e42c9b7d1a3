// test-label: user-mends
// A one-band grey PNG stays one band through the tools that write it again: the upscaler's
// enlargement (in its window and as a conversion), image edit's, and the crop (a rectangle or a perspective), instead
// of coming back as RGBA several times its size; a colour picture stays colour.
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/UpscaleEngine.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/ToolKit/Crop/CropRenderer.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditRenderer.hpp"
#include "KestCore/ToolKit/Upscale/UpscaleNative.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <vips/vips8>

using namespace KestCore;

namespace {

// Soft grey noise, as a scan would be; three equal bands when `colour`, with a red corner.
fs::path picture(const fs::path& to, bool colour) {
    vips::VImage grey = vips::VImage::gaussnoise(96, 72, vips::VImage::option()->set("mean", 128)->set("sigma", 30))
                            .gaussblur(1.5)
                            .cast(VIPS_FORMAT_UCHAR);
    if (colour) {
        grey = (grey.bandjoin(grey).bandjoin(grey) * std::vector<double>{1.0, 0.8, 0.5})
                   .cast(VIPS_FORMAT_UCHAR)
                   .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    } else {
        grey = grey.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    }
    grey.pngsave(to.c_str());
    return to;
}

} // namespace

TEST(GreyBandMends, AGreyPictureIsWrittenGreyAgain) {
    ImageLayer::start();
    struct Case {
        const char* tool;
        std::function<fs::path(const fs::path&)> write;
    };
    const Case cases[] = {
        {"upscale 2×",
         [](const fs::path& source) {
             return UpscaleNative::save(UpscaleNative::upscale(ToolImageIO::load(source), 2), source, "same");
         }},
        {"upscale conversion",
         [](const fs::path& source) {
             ConvertRequest r;
             r.input = source;
             r.output = source.parent_path() / "upscaled" / source.filename();
             r.edge.from = r.edge.to = r.original = FormatID("png");
             r.edge.mode = EdgeMode::upscale;
             r.work = source.parent_path() / "work";
             UpscaleOptions twice;
             twice.scale = 2;
             r.options.upscale = twice;
             CancelToken cancel;
             fs::remove_all(r.output.parent_path());
             return LanczosUpscaleEngine::shared()->convert(r, {}, cancel).at(0);
         }},
        {"image edit enlarging",
         [](const fs::path& source) {
             ImageEditSettings settings;
             settings.resize = ResizeMode::longEdge;
             settings.longEdge = 300;
             return ImageEditRenderer::export_(source, settings);
         }},
        {"crop",
         [](const fs::path& source) { return CropRenderer::save(source, Rect(10.5, 4.2, 60, 40), std::nullopt); }},
        {"perspective crop",
         [](const fs::path& source) {
             return CropRenderer::save(source, std::nullopt, std::vector<Point>{{8, 6}, {90, 4}, {84, 66}, {5, 70}});
         }},
    };
    KestTest::TempFolder folder;
    const fs::path grey = picture(folder / "scan.png", false), colour = picture(folder / "photo.png", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const vips::VImage fromGrey = vips::VImage::new_from_file(c.write(grey).c_str());
        EXPECT_EQ(fromGrey.bands(), 1);
        EXPECT_EQ(fromGrey.interpretation(), VIPS_INTERPRETATION_B_W);
        const vips::VImage fromColour = vips::VImage::new_from_file(c.write(colour).c_str());
        EXPECT_GE(fromColour.bands(), 3);
    }
}
