// test-label: speed
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>
#include <iostream>
#include <thread>

using namespace KestCore;

namespace {

// Whether the operation with this vips name is blocked; nullopt when no
// loaded part of vips has it.
std::optional<bool> blocked(const char* name) {
    const GType type = vips_type_find("VipsOperation", name);
    if (type == 0) return std::nullopt;
    auto* operation = static_cast<VipsOperationClass*>(g_type_class_ref(type));
    const bool state = operation->flags & VIPS_OPERATION_BLOCKED;
    g_type_class_unref(operation);
    return state;
}

} // namespace

// Loaders that other threads are using stay open while a module arrives, and
// the untrusted operations the module brings come blocked, except the ones we
// reach on purpose.
TEST(ImageModules, ArrivingModulesKeepOpenLoadersOpenAndShutTheirOwn) {
    ImageLayer::start();
    const char* const open[] = {"svgload", "jp2kload", "ppmload", "radload", "openexrload"};
    for (const char* name : open) ASSERT_EQ(blocked(name), std::optional<bool>(false)) << name;

    std::atomic<bool> stop{false};
    std::atomic<int> seenBlocked{0};
    std::vector<std::thread> watchers;
    for (int i = 0; i < 2; ++i)
        watchers.emplace_back([&] {
            while (!stop.load())
                for (const char* name : open)
                    if (blocked(name).value_or(true)) ++seenBlocked;
        });
    ImageLayer::useModule("heif");
    ImageLayer::useModule("jxl");
    const bool magick = ImageLayer::startMagick();
    stop = true;
    for (auto& watcher : watchers) watcher.join();
    EXPECT_EQ(seenBlocked.load(), 0);

    struct Case {
        const char* name;
        bool blocked;
    };
    std::vector<Case> cases = {{"heifload_source", false}, {"heifsave", false}, {"jxlload", false}};
    if (magick)
        cases.insert(cases.end(), {{"magickload", false},
                                   {"magicksave_buffer", false},
                                   {"magickload_buffer", true},
                                   {"magicksave", true}});
    else std::cout << "ImageMagick left out: its policy file is missing\n";
    for (const Case& c : cases) {
        const auto state = blocked(c.name);
        if (!state) {
            std::cout << "skipped " << c.name << ": this vips has no such operation\n";
            continue;
        }
        EXPECT_EQ(*state, c.blocked) << c.name;
    }
}
