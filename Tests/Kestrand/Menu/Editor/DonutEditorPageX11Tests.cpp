// test-label: donutpage-x11
// The menu editor page in the settings window on a virtual display under openbox:
// settings-demo --window --page donut (KEST_SETTINGS_DEMO) fills the page's slot as the
// application does, over a library of its own home; xdotool drags a palette row onto the ring
// with the real pointer, and the test reads library.json. Pictures in
// build/test-artefacts/donutpage/.
#include "KestCore/Platform/Records/Json.hpp"

#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

struct Place {
    int x = 0, y = 0;
    std::string id;
};

// Where the application keeps the library under HOME.
fs::path libraryFile(const fs::path& home) { return home / ".local/share/Kestrand/library.json"; }

// Every profile's front as library.json stores it.
std::vector<std::vector<std::string>> storedFronts(const fs::path& home) {
    if (!fs::exists(libraryFile(home))) return {};
    try {
        const auto library = KestCore::JsonText::parse(KestTest::readText(libraryFile(home)));
        std::vector<std::vector<std::string>> out;
        for (const auto& profile : library.at("profiles"))
            out.push_back(profile.at("front").get<std::vector<std::string>>());
        return out;
    } catch (const std::exception&) {
        return {}; // written while we read
    }
}

// The settings window on the menu editor page, and the pointer driven over it.
struct Page {
    KestTest::IsolatedHome home;
    std::unique_ptr<KestTest::WindowManager> manager;
    std::unique_ptr<KestTest::Background> demo;
    std::unique_ptr<KestTest::OutputLines> lines;
    std::string window;
    std::vector<Place> slices, palette;
    double cx = 0, cy = 0, radius = 0;

    bool start() {
        manager = std::make_unique<KestTest::WindowManager>(home.path() / "openbox.err");
        if (!manager->ready()) return false;
        demo = std::make_unique<KestTest::Background>(
            std::vector<std::string>{KEST_SETTINGS_DEMO, "--window", "--page", "donut", "--lang", "ko"},
            std::vector<std::string>{"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string()},
            home.path() / "demo.err", true);
        lines = std::make_unique<KestTest::OutputLines>(demo->out);
        if (!KestTest::eventually([&] { return lines->starting("palette ").has_value(); })) return false;
        window = *lines->starting("window ");
        const auto centre = words(*lines->starting("centre "));
        cx = std::stod(centre.at(0));
        cy = std::stod(centre.at(1));
        radius = std::stod(*lines->starting("radius "));
        for (const std::string& line : lines->now()) {
            const auto w = words(line);
            if (w.size() == 5 && w[0] == "slice") slices.push_back({std::stoi(w[2]), std::stoi(w[3]), w[4]});
            if (w.size() == 4 && w[0] == "palette") palette.push_back({std::stoi(w[2]), std::stoi(w[3]), w[1]});
        }
        shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
        return slices.size() >= 2 && !palette.empty();
    }
    std::string failure() { return lines ? lines->text + KestTest::readText(home.path() / "demo.err") : ""; }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const Place& slice : slices) out.push_back(slice.id);
        return out;
    }
    void pointer(std::pair<int, int> at, const std::string& then = "") {
        shell("xdotool mousemove --window " + window + " " + std::to_string(at.first) + " " +
              std::to_string(at.second) + " " + then);
    }
    // On the ring's slot circle, half way between slices i and i + 1.
    std::pair<int, int> between(std::size_t i) const {
        const double a = std::atan2(slices[i].y - cy, slices[i].x - cx);
        double b = std::atan2(slices[i + 1].y - cy, slices[i + 1].x - cx);
        if (b < a - std::numbers::pi) b += 2 * std::numbers::pi;
        if (b > a + std::numbers::pi) b -= 2 * std::numbers::pi;
        const double middle = (a + b) / 2;
        const double r = std::hypot(slices[i].x - cx, slices[i].y - cy);
        return {int(std::lround(cx + r * std::cos(middle))), int(std::lround(cy + r * std::sin(middle)))};
    }
};

} // namespace

TEST(DonutEditorPageX11, APaletteRowDraggedOntoTheRingGoesIntoTheSlotUnderThePointer) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    Page page;
    ASSERT_TRUE(page.start()) << page.failure();
    EXPECT_FALSE(fs::exists(libraryFile(page.home.path()))) << "showing the page writes nothing";

    const Place row = page.palette.front();
    const auto target = page.between(0);
    // Pressed on the row, pulled past the drag distance, then carried to the ring in steps; the
    // last point is nudged until the ring holds a gap open (a busy server may lose a motion).
    page.pointer({row.x, row.y}, "mousedown 1");
    for (int step = 1; step <= 4; ++step) page.pointer({row.x - 6 * step, row.y});
    const std::pair<int, int> from{row.x - 24, row.y};
    for (int step = 1; step <= 8; ++step)
        page.pointer({from.first + (target.first - from.first) * step / 8, from.second + (target.second - from.second) * step / 8});
    int nudge = 0;
    ASSERT_TRUE(KestTest::eventually([&] {
        if (page.lines->starting("gap ").value_or("none") != "none") return true;
        page.pointer({target.first + (++nudge % 2 ? 2 : 0), target.second});
        return false;
    })) << page.failure();
    const std::string gap = *page.lines->starting("gap ");
    EXPECT_EQ(gap, "1") << "half way between the first two slices";
    const fs::path picture = KestTest::artefact("donutpage", "palette-drag-x11.png");
    shell("import -window " + page.window + " " + KestTest::quoted(picture) + " 2>/dev/null");
    page.pointer(target, "mouseup 1");
    ASSERT_TRUE(KestTest::eventually([&] { return page.lines->count("gap none") > 0; })) << page.failure();

    std::vector<std::string> expected = page.ids();
    expected.insert(expected.begin() + std::stoi(gap), row.id);
    // The selected profile's front in the library gains the preset's id in that slot.
    EXPECT_TRUE(KestTest::eventually([&] {
        const auto fronts = storedFronts(page.home.path());
        return std::find(fronts.begin(), fronts.end(), expected) != fronts.end();
    })) << [&] {
        std::string shown;
        for (const auto& front : storedFronts(page.home.path())) {
            for (const auto& id : front) shown += id + " ";
            shown += "\n";
        }
        return shown;
    }();
    EXPECT_TRUE(page.demo->running());
}
