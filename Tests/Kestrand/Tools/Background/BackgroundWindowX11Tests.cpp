// test-label: backgroundwindow-x11
// The background window as the application opens it (tool-window-demo --real,
// KEST_TOOL_WINDOW_DEMO)
// under openbox, driven with xdotool over p.jpg (1000×500) and q.png: the
// opening state, the canvas line and its 16:9 button, the solid backdrop seen
// in the window's pixels, the preset reset, the picture chooser with an
// unreadable backdrop, a deleted one and the saves that fail on them, per-photo mode, and the
// save of both files. Screenshots go to build/test-artefacts/backgroundwindow/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using KestTest::quoted;
using namespace KestTest::ToolWindows;

struct State {
    std::string file, canvas, fill, mode, padding, warning, error, primary, shown, rendering, slider;
};

struct Window {
    Demo& demo;
    std::string id;

    static std::optional<State> parse(const std::string& line) {
        if (line.rfind("background-window ", 0) != 0) return std::nullopt;
        std::istringstream fields(line.substr(18));
        State s;
        for (std::string* field : {&s.file, &s.canvas, &s.fill, &s.mode, &s.padding, &s.warning, &s.error, &s.primary,
                                   &s.shown, &s.rendering, &s.slider})
            std::getline(fields, *field, '|');
        return s;
    }
    std::optional<State> first() const {
        for (const auto& line : demo.lines())
            if (auto s = parse(line)) return s;
        return std::nullopt;
    }
    std::optional<State> state() const {
        std::optional<State> found;
        for (const auto& line : demo.lines())
            if (auto s = parse(line)) found = s;
        return found;
    }
    std::optional<std::vector<int>> at(const std::string& name) const { return demo.numbers("at " + name, 2); }
    template <class Test> bool until(Test test, std::chrono::milliseconds limit = 15s) const {
        return eventually([&] { const auto s = state(); return s && test(*s); }, limit);
    }
    bool click(const std::string& name) const {
        const auto place = at(name);
        if (!place) return false;
        clickAt(id, {(*place)[0], (*place)[1]});
        return true;
    }
    // Clicks until the state shows it arrived: a busy window manager may lose a click.
    template <class Done> bool press(const std::string& name, Done done) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!click(name)) return false;
            if (until(done, 4s)) return true;
        }
        return false;
    }
    // Holds the mouse down on one place and lets go on another.
    template <class Done> bool drag(const std::string& from, const std::string& to, Done done) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto start = at(from), end = at(to);
            if (!start || !end) return false;
            const auto point = [](const std::vector<int>& p) { return std::to_string(p[0]) + " " + std::to_string(p[1]); };
            shell("xdotool mousemove --window " + id + " " + point(*start) + " mousedown 1");
            for (int step = 1; step <= 4; ++step) {
                const std::vector<int> between{(*start)[0] + ((*end)[0] - (*start)[0]) * step / 4, (*start)[1]};
                shell("xdotool mousemove --window " + id + " " + point(between));
            }
            shell("xdotool mouseup 1");
            if (until(done, 4s)) return true;
        }
        return false;
    }
    std::string chooser() const {
        std::string id;
        for (const auto& line : demo.lines())
            if (line.rfind("chooser ", 0) == 0) id = line.substr(8);
        return id;
    }
};

void screenshot(const std::string& window, const fs::path& to) {
    shell("import -window " + window + " " + quoted(to) + " 2>/dev/null");
}

// The grey level (mean of red, green and blue, 0…255) of one pixel of a screenshot.
int greyAt(const fs::path& shot, int x, int y) {
    const std::string out = shell("convert " + quoted(shot) + " -crop 1x1+" + std::to_string(x) + "+" +
                                  std::to_string(y) + " -format '%[fx:int(255*(r+g+b)/3)]' info: 2>/dev/null");
    return std::atoi(out.c_str());
}

} // namespace

TEST(BackgroundWindowX11, FramesOnEveryBackdropAndSavesTheBatch) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("import");
    KestTest::TempFolder folder;
    const fs::path p = folder / "p.jpg", q = folder / "q.png", x = folder / "x.jpg", y = folder / "y.jpg";
    ASSERT_EQ(KestTest::runShell("convert -size 1000x500 xc:blue " + quoted(p)).status, 0);
    ASSERT_EQ(KestTest::runShell("convert -size 600x400 xc:red " + quoted(q)).status, 0);
    // A backdrop that names itself a picture but cannot be read as one.
    ASSERT_EQ(KestTest::runShell("echo 'not a picture' > " + quoted(x)).status, 0);
    ASSERT_EQ(KestTest::runShell("convert -size 300x200 xc:green " + quoted(y)).status, 0);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"background", p.string(), q.string(), "--real"}, "background");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));

    // Before the first load: "여는 중…" and nothing to save.
    const auto opening = w.first();
    ASSERT_TRUE(opening) << demo.transcript();
    EXPECT_EQ(opening->shown, "여는 중…");
    EXPECT_EQ(opening->primary, "off");
    EXPECT_EQ(opening->canvas, "");
    ASSERT_TRUE(w.until([](const State& s) { return s.shown == "preview"; }, 30s)) << demo.transcript();
    EXPECT_EQ(w.state()->canvas, "1160 × 660 px");
    EXPECT_EQ(w.state()->primary, "on");
    EXPECT_EQ(w.state()->mode, "same");

    ASSERT_TRUE(w.press("캔버스 16:9", [](const State& s) { return s.canvas == "1173 × 660 px"; }))
        << demo.transcript();

    // 단색: the canvas corner is light grey.
    ASSERT_TRUE(w.press("단색", [](const State& s) { return s.fill == "solid" && s.rendering == "idle"; }))
        << demo.transcript();
    const fs::path solid = KestTest::artefact("backgroundwindow", "x11-solid.png");
    ASSERT_TRUE(eventually([&] {
        screenshot(w.id, solid);
        const auto preview = w.at("preview");
        return preview && preview->size() == 4 && std::abs(greyAt(solid, (*preview)[0] + 2, (*preview)[1] + 2) - 245) <= 4;
    })) << "the corner is not light grey";

    // Preset 5, then 단색 and 그라데이션 again: preset 0.
    ASSERT_TRUE(w.press("그라데이션", [](const State& s) { return s.fill == "gradient 0"; })) << demo.transcript();
    ASSERT_TRUE(w.press("숲", [](const State& s) { return s.fill == "gradient 5"; })) << demo.transcript();
    ASSERT_TRUE(w.press("단색", [](const State& s) { return s.fill == "solid"; })) << demo.transcript();
    ASSERT_TRUE(w.press("그라데이션", [](const State& s) { return s.fill == "gradient 0"; })) << demo.transcript();

    // 사진마다 따로, then p's own padding.
    ASSERT_TRUE(w.press("사진마다 따로", [](const State& s) { return s.mode == "each"; })) << demo.transcript();
    // Let go, the slider has taken every move of the drag: p's padding is the last one shown.
    ASSERT_TRUE(w.drag("handle 여백", "slider 여백",
                       [](const State& s) { return s.padding != "8%" && s.slider == "free"; }))
        << demo.transcript();
    const std::string padding = w.state()->padding;

    // 사진 through the chooser, with a backdrop that cannot be read: the warning and grey.
    ASSERT_TRUE(w.click("사진"));
    ASSERT_TRUE(eventually([&] { return !w.chooser().empty(); })) << demo.transcript();
    const std::string firstChooser = w.chooser();
    activate(w.chooser());
    shell("xdotool type --delay 20 " + KestTest::quoted(x));
    shell("xdotool key Return");
    ASSERT_TRUE(w.until([](const State& s) {
        return s.warning == "배경 사진을 읽을 수 없어요: x.jpg" && s.rendering == "idle" && s.shown == "preview";
    }, 20s)) << demo.transcript();
    EXPECT_EQ(w.state()->fill, "picture x.jpg");
    const fs::path grey = KestTest::artefact("backgroundwindow", "x11-backdrop-unreadable.png");
    ASSERT_TRUE(eventually([&] {
        screenshot(w.id, grey);
        const auto preview = w.at("preview");
        return preview && preview->size() == 4 && std::abs(greyAt(grey, (*preview)[0] + 2, (*preview)[1] + 2) - 230) <= 4;
    })) << "the backdrop is not grey";
    // Its save fails with the longer message and stays on p.
    ASSERT_TRUE(w.press("primary", [](const State& s) { return !s.error.empty(); })) << demo.transcript();
    EXPECT_EQ(w.state()->error, "배경 사진을 읽을 수 없어요: x.jpg. 다른 사진을 고르세요.");
    EXPECT_EQ(w.state()->file, "p.jpg 1 / 2");
    EXPECT_EQ(w.state()->padding, padding) << "p keeps its own padding";
    EXPECT_FALSE(fs::exists(folder / "p (2).jpg"));
    screenshot(w.id, KestTest::artefact("backgroundwindow", "x11-save-failed.png"));

    // 바꾸기… to a picture that reads, which is then deleted: the preview keeps what it read, the save fails.
    ASSERT_TRUE(w.click("바꾸기…"));
    ASSERT_TRUE(eventually([&] { return w.chooser() != firstChooser; })) << demo.transcript();
    activate(w.chooser());
    shell("xdotool type --delay 20 " + KestTest::quoted(y));
    shell("xdotool key Return");
    ASSERT_TRUE(w.until([](const State& s) {
        return s.fill == "picture y.jpg" && s.warning.empty() && s.rendering == "idle";
    }, 20s)) << demo.transcript();
    fs::remove(y);
    ASSERT_TRUE(w.press("primary", [](const State& s) { return s.error.find("y.jpg") != std::string::npos; }))
        << demo.transcript();
    EXPECT_EQ(w.state()->error, "배경 사진을 읽을 수 없어요: y.jpg. 다른 사진을 고르세요.");
    EXPECT_EQ(w.state()->file, "p.jpg 1 / 2");

    // Back to a colour: both save, each beside its source.
    ASSERT_TRUE(w.press("단색", [](const State& s) { return s.fill == "solid" && s.shown == "preview"; }))
        << demo.transcript();
    ASSERT_TRUE(w.press("primary", [](const State& s) { return s.file == "q.png 2 / 2" && s.shown == "preview"; }))
        << demo.transcript();
    EXPECT_EQ(w.state()->error, "") << "the next file clears the error";
    EXPECT_EQ(w.state()->padding, "8%") << "q has the shared style";
    ASSERT_TRUE(w.click("primary"));
    ASSERT_TRUE(demo.saw("result saved 2", 30s)) << demo.transcript();
    EXPECT_TRUE(demo.has("saved p (2).jpg")) << demo.transcript();
    EXPECT_TRUE(demo.has("saved q (2).png")) << demo.transcript();
    EXPECT_TRUE(fs::exists(folder / "p (2).jpg"));
    EXPECT_TRUE(fs::exists(folder / "q (2).png"));
    EXPECT_TRUE(demo.ended(20s));
}

TEST(BackgroundWindowX11, TheBatchSectionOnlyWithTwoFiles) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::TempFolder folder;
    const fs::path p = folder / "p.jpg", q = folder / "q.png";
    ASSERT_EQ(KestTest::runShell("convert -size 1000x500 xc:blue " + quoted(p)).status, 0);
    ASSERT_EQ(KestTest::runShell("convert -size 600x400 xc:red " + quoted(q)).status, 0);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    struct Case {
        std::vector<std::string> files;
        bool section;
    } cases[] = {{{p.string()}, false}, {{p.string(), q.string()}, true}};
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"background"};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        arguments.push_back("--real");
        Demo demo(desk, arguments, std::to_string(c.files.size()) + "-files");
        Window w{demo, {}};
        ASSERT_TRUE(opened(demo, w.id, Focus::leave));
        ASSERT_TRUE(w.until([](const State& s) { return s.shown == "preview"; }, 30s)) << demo.transcript();
        EXPECT_EQ(w.at("모두 같은 모양").has_value(), c.section) << c.files.size();
        EXPECT_EQ(w.at("사진마다 따로").has_value(), c.section) << c.files.size();
        if (c.section) EXPECT_EQ(w.state()->mode, "same");
        shell("xdotool windowclose " + w.id + " 2>/dev/null");
        demo.ended(10s);
    }
}
