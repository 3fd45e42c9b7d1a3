// test-label: gallery-x11
// The drag-mode gallery on a virtual display under openbox: settings-demo (KEST_SETTINGS_DEMO)
// shows it over a home of its own; xdotool clicks "카드 그리드" and a slice of the live menu, and
// the test reads the saved record and the ring's progress the demo reports. Pictures in
// build/test-artefacts/gallery/.
#include "KestCore/Platform/Records/Json.hpp"

#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;

std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

std::optional<fs::path> findDefaults(const fs::path& home) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(home, error), end; !error && it != end; it.increment(error))
        if (it->path().filename() == "defaults.json") return it->path();
    return std::nullopt;
}

} // namespace

TEST(DragModePickerX11, ACardGridClickIsSavedAndASliceRunsItsPretendConversion) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    KEST_REQUIRE_PROGRAM("import");
    KestTest::IsolatedHome home;
    KestTest::WindowManager manager(home.path() / "openbox.err");
    ASSERT_TRUE(manager.ready()) << "openbox did not start: " << manager.said();
    KestTest::Background demo({KEST_SETTINGS_DEMO, "--page", "dragModes", "--lang", "ko"},
                              {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string()},
                              home.path() / "demo.err", true);
    KestTest::OutputLines lines(demo.out);
    ASSERT_TRUE(KestTest::eventually([&] { return lines.last("button Cross ").has_value(); }))
        << lines.text << KestTest::readText(home.path() / "demo.err");
    const std::string window = *lines.last("window ");
    shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
    const auto click = [&](const std::string& at) {
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(at.c_str(), "%d %d", &x, &y), 2) << at;
        shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
              " click 1");
    };
    // The default record: the island, shown at its first state's height.
    ASSERT_TRUE(KestTest::eventually([&] { return lines.count("box 144") > 0; })) << lines.text;
    shell("import -window " + window + " " + KestTest::quoted(KestTest::artefact("gallery", "island-x11.png")) +
          " 2>/dev/null");
    EXPECT_FALSE(findDefaults(home.path())) << "showing the page writes nothing";

    click(*lines.last("button Grid "));
    std::optional<fs::path> defaults;
    ASSERT_TRUE(KestTest::eventually([&] {
        defaults = findDefaults(home.path());
        return defaults && KestTest::readText(*defaults).find("Grid") != std::string::npos;
    })) << lines.text;
    const KestCore::Json record = KestCore::JsonText::parse(KestTest::readText(*defaults)).at("interface.v1");
    EXPECT_EQ(record.at("layout"), "Grid");
    EXPECT_EQ(record.at("notchPrimary"), false);

    // A slice of the grid's preview: the caption names it and the ring fills to its end.
    ASSERT_TRUE(KestTest::eventually([&] { return lines.last("slice ").has_value(); })) << lines.text;
    const std::string slice = *lines.last("slice ");
    const std::size_t third = slice.find(' ', slice.find(' ') + 1);
    ASSERT_NE(third, std::string::npos) << slice;
    const std::string label = slice.substr(third + 1);
    click(slice.substr(0, third));
    EXPECT_TRUE(KestTest::eventually([&] { return lines.count("caption 시험한 작업 · " + label) > 0; })) << lines.text;
    ASSERT_TRUE(KestTest::eventually([&] { return lines.count("ring complete") > 0; })) << lines.text;
    EXPECT_TRUE(lines.count("ring 1.000000") > 0) << lines.text;
    // Every reported fraction rose.
    double previous = -1;
    for (const std::string& line : lines.now())
        if (line.rfind("ring 0", 0) == 0 || line.rfind("ring 1", 0) == 0) {
            const double fraction = std::atof(line.c_str() + 5);
            EXPECT_GE(fraction, previous) << line;
            previous = fraction;
        }
    shell("import -window " + window + " " + KestTest::quoted(KestTest::artefact("gallery", "grid-x11.png")) +
          " 2>/dev/null");
    EXPECT_TRUE(demo.running());
}
