// test-label: editorring-x11
// The editor's ring on a virtual display under openbox: settings-demo --donut-ring
// (KEST_SETTINGS_DEMO) shows it over a library of its own home through the editor bridge; real
// pointer drags by xdotool take a slice off the ring, or move it when it comes back inside
// before the button goes up, and the test reads library.json. Pictures in
// build/test-artefacts/editorring/.
#include "KestCore/Platform/Records/Json.hpp"

#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

struct Slice {
    int x = 0, y = 0;
    std::string id;
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

std::optional<fs::path> findLibrary(const fs::path& home) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(home, error), end; !error && it != end; it.increment(error))
        if (it->path().filename() == "library.json") return it->path();
    return std::nullopt;
}

// The first profile's front as library.json stores it.
std::optional<std::vector<std::string>> storedFront(const fs::path& home) {
    const auto file = findLibrary(home);
    if (!file) return std::nullopt;
    try {
        const auto library = KestCore::JsonText::parse(KestTest::readText(*file));
        return library.at("profiles").at(0).at("front").get<std::vector<std::string>>();
    } catch (const std::exception&) {
        return std::nullopt; // written while we read
    }
}

// The ring shown by the demo, and the pointer driven over it.
struct Ring {
    KestTest::IsolatedHome home;
    std::unique_ptr<KestTest::WindowManager> manager;
    std::unique_ptr<KestTest::Background> demo;
    std::unique_ptr<KestTest::OutputLines> lines;
    std::string window;
    std::vector<Slice> slices;
    double cx = 0, cy = 0, radius = 0;

    bool start() {
        manager = std::make_unique<KestTest::WindowManager>(home.path() / "openbox.err");
        if (!manager->ready()) return false;
        demo = std::make_unique<KestTest::Background>(
            std::vector<std::string>{KEST_SETTINGS_DEMO, "--donut-ring", "--lang", "ko"},
            std::vector<std::string>{"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string()},
            home.path() / "demo.err", true);
        lines = std::make_unique<KestTest::OutputLines>(demo->out);
        if (!KestTest::eventually([&] { return lines->starting("radius ").has_value(); })) return false;
        window = *lines->starting("window ");
        const auto centre = words(*lines->starting("centre "));
        cx = std::stod(centre.at(0));
        cy = std::stod(centre.at(1));
        radius = std::stod(*lines->starting("radius "));
        for (const std::string& line : lines->now())
            if (line.rfind("slice ", 0) == 0) {
                const auto w = words(line);
                slices.push_back({std::stoi(w.at(2)), std::stoi(w.at(3)), w.at(4)});
            }
        shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
        return slices.size() >= 3;
    }
    std::string failure() { return lines ? lines->text + KestTest::readText(home.path() / "demo.err") : ""; }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const Slice& slice : slices) out.push_back(slice.id);
        return out;
    }
    // The point `distance` from the hub towards slice i's anchor.
    std::pair<int, int> along(std::size_t i, double distance) const {
        const double dx = slices[i].x - cx, dy = slices[i].y - cy;
        const double length = std::hypot(dx, dy);
        return {int(std::lround(cx + dx / length * distance)), int(std::lround(cy + dy / length * distance))};
    }
    void pointer(std::pair<int, int> at, const std::string& then = "") {
        shell("xdotool mousemove --window " + window + " " + std::to_string(at.first) + " " +
              std::to_string(at.second) + " " + then);
    }
    // Pressed on slice i, then moved in steps to each point of `path`.
    void dragFrom(std::size_t i, const std::vector<std::pair<int, int>>& path) {
        std::pair<int, int> from{slices[i].x, slices[i].y};
        pointer(from, "mousedown 1");
        for (const auto& to : path) {
            for (int step = 1; step <= 6; ++step)
                pointer({from.first + (to.first - from.first) * step / 6, from.second + (to.second - from.second) * step / 6});
            from = to;
        }
    }
    std::string colourAt(const fs::path& picture, std::pair<int, int> at) {
        return shell("convert " + KestTest::quoted(picture) + " -format '%[pixel:p{" + std::to_string(at.first) + "," +
                     std::to_string(at.second) + "}]' info: 2>/dev/null");
    }
};

} // namespace

TEST(DonutEditorRingX11, ASliceDraggedPastTheRingLeavesTheLibrary) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    KEST_REQUIRE_PROGRAM("convert");
    Ring ring;
    ASSERT_TRUE(ring.start()) << ring.failure();
    EXPECT_FALSE(findLibrary(ring.home.path())) << "showing the ring writes nothing";
    const auto out = ring.along(1, ring.radius + 70);
    ring.dragFrom(1, {out});
    ASSERT_TRUE(KestTest::eventually([&] { return ring.lines->count("removing 1") > 0; })) << ring.failure();
    const fs::path picture = KestTest::artefact("editorring", "remove-x11.png");
    // The chip's fill below its text, under the pointer: the warning orange. The log line comes
    // before the frame that shows it, so the window is looked at until it does.
    std::string chip;
    EXPECT_TRUE(KestTest::eventually([&] {
        shell("import -window " + ring.window + " " + KestTest::quoted(picture) + " 2>/dev/null");
        chip = ring.colourAt(picture, {out.first, out.second + 11});
        return chip == "srgb(233,160,68)";
    }, std::chrono::milliseconds(5000))) << chip;
    ring.pointer(out, "mouseup 1");

    std::vector<std::string> expected = ring.ids();
    expected.erase(expected.begin() + 1);
    std::string faces;
    for (const auto& id : expected) faces += " " + id;
    ASSERT_TRUE(KestTest::eventually([&] { return ring.lines->count("faces" + faces) > 0; })) << ring.failure();
    EXPECT_TRUE(KestTest::eventually([&] { return storedFront(ring.home.path()) == expected; }))
        << KestTest::readText(findLibrary(ring.home.path()).value_or(fs::path()));
    EXPECT_TRUE(ring.demo->running());
}

TEST(DonutEditorRingX11, ASliceBroughtBackInsideBeforeReleaseMoves) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    Ring ring;
    ASSERT_TRUE(ring.start()) << ring.failure();
    const int n = static_cast<int>(ring.slices.size());
    // Out past the ring, then, once the ring shows it removing, back over the middle of slice 2.
    const auto out = ring.along(0, ring.radius + 70);
    ring.dragFrom(0, {out});
    ASSERT_TRUE(KestTest::eventually([&] { return ring.lines->count("removing 1") > 0; })) << ring.failure();
    for (int step = 1; step <= 6; ++step)
        ring.pointer({out.first + (ring.slices[2].x - out.first) * step / 6,
                      out.second + (ring.slices[2].y - out.second) * step / 6});
    ASSERT_TRUE(KestTest::eventually([&] { return ring.lines->count("removing 0") > 0; })) << ring.failure();
    ring.pointer({ring.slices[2].x, ring.slices[2].y}, "mouseup 1");

    // Slice 2's middle among the n − 1 others (equal spans, the first centred on the top).
    const double angle = 2 * std::numbers::pi * 2 / n;
    const double span = 2 * std::numbers::pi / (n - 1);
    const int under = int(std::floor(angle / span + 0.5));
    const double frac = angle / span + 0.5 - under;
    const int slot = frac < 0.5 ? under : under + 1;
    std::vector<std::string> expected = ring.ids();
    const std::string moved = expected.front();
    expected.erase(expected.begin());
    expected.insert(expected.begin() + slot, moved);
    ASSERT_NE(expected, ring.ids());
    std::string faces;
    for (const auto& id : expected) faces += " " + id;
    ASSERT_TRUE(KestTest::eventually([&] { return ring.lines->count("faces" + faces) > 0; })) << ring.failure();
    EXPECT_TRUE(KestTest::eventually([&] { return storedFront(ring.home.path()) == expected; }))
        << KestTest::readText(findLibrary(ring.home.path()).value_or(fs::path()));
}
