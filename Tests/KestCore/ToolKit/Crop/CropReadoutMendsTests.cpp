// test-label: user-mends
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Crop/CropModel.hpp"
#include "KestCore/ToolKit/Crop/CropRenderer.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <vips/vips8>

using namespace KestCore;

// The readout names the size the save writes, also where the rectangle starts
// between two pixels (16:9 on a 1200 × 1600 photo starts at y = 462.5).
TEST(CropReadoutMends, TheReadoutIsTheSizeWritten) {
    L10n::setLanguage("ko");
    ImageLayer::start();
    struct Case {
        int width, height;
        CropAspect aspect;
        bool chosenAfter; // chosen on the loaded picture's inset rectangle, not before the load
        const char* readout;
    };
    const Case cases[] = {
        {1200, 1600, CropAspect::ratio(16, 9), false, "1200 × 676 px"},
        {1001, 999, CropAspect::ratio(4, 3), false, "1001 × 751 px"},
        {333, 777, CropAspect::free(), false, "295 × 685 px"},
        {400, 300, CropAspect::ratio(1, 1), false, "300 × 300 px"},
        // The same area at new proportions lands a rounding error off whole pixels.
        {4000, 3000, CropAspect::ratio(16, 9), true, "4000 × 2250 px"},
    };
    KestTest::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readout);
        const fs::path photo = folder / (std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg");
        vips::VImage::black(c.width, c.height, vips::VImage::option()->set("bands", 3))
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .jpegsave(photo.c_str());
        auto queue = std::make_shared<ManualMainQueue>();
        auto model = CropModel::make(queue, CropModel::standardLoad, [](std::function<void()> work) { work(); });
        if (!c.chosenAfter) model->choose(c.aspect);
        model->load(photo, false);
        queue->runPending();
        if (c.chosenAfter) model->choose(c.aspect);
        ASSERT_TRUE(model->display());
        EXPECT_EQ(model->readout(), c.readout);

        const fs::path written = CropRenderer::save(photo, model->rect(), std::nullopt);
        const vips::VImage out = vips::VImage::new_from_file(written.c_str());
        const Size shown = model->outputSize();
        EXPECT_EQ(out.width(), int(shown.width));
        EXPECT_EQ(out.height(), int(shown.height));
    }
}
