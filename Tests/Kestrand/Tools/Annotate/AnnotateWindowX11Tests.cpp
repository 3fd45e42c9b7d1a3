// test-label: annotatewindow-x11
// The annotate window as the application opens it (tool-window-demo --real,
// KEST_TOOL_WINDOW_DEMO) under openbox, driven with xdotool over pictures made
// by vips: a red arrow drawn, made blue and thick, cleared and brought back, a
// text typed and undone, the copy saved beside the source with the arrow's
// pixels in it, the next file opened, and the unsaved question on Escape.
// Screenshots go to build/test-artefacts/annotatewindow/.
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

fs::path screenshot(const std::string& name) {
    const fs::path to = KestTest::artefact("annotatewindow", name);
    shell("import -window root " + quoted(to) + " 2>/dev/null");
    return to;
}

struct State {
    std::string file, leading, section, primary, error, placeholder, shapes, colour, width, mode, typed, texts, styles;
};

struct Window {
    Demo& demo;
    std::string id;

    std::optional<State> state() const {
        std::optional<State> found;
        for (const auto& line : demo.lines()) {
            if (line.rfind("annotate-window ", 0) != 0) continue;
            std::istringstream fields(line.substr(16));
            State s;
            for (std::string* field : {&s.file, &s.leading, &s.section, &s.primary, &s.error, &s.placeholder,
                                       &s.shapes, &s.colour, &s.width, &s.mode, &s.typed, &s.texts, &s.styles})
                std::getline(fields, *field, '|');
            found = s;
        }
        return found;
    }
    std::vector<int> numbers(const std::string& prefix) const {
        std::vector<int> found;
        for (const auto& line : demo.lines()) {
            if (line.rfind(prefix + " ", 0) != 0) continue;
            std::istringstream text(line.substr(prefix.size() + 1));
            std::vector<int> now;
            for (int n = 0; text >> n;) now.push_back(n);
            found = now;
        }
        return found;
    }
    template <class Test> bool until(Test test, std::chrono::milliseconds limit = 15s) const {
        return eventually([&] { const auto s = state(); return s && test(*s); }, limit);
    }
    void move(int x, int y) const {
        shell("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y));
    }
    bool click(const std::string& name) const {
        const auto place = numbers("at " + name);
        if (place.size() != 2) return false;
        move(place[0], place[1]);
        shell("xdotool click 1");
        return true;
    }
    // A point of the picture, as fractions of it, in window coordinates.
    std::string at(double fx, double fy) const {
        const auto f = numbers("frame");
        if (f.size() != 4) return "0 0";
        return std::to_string(int(f[0] + fx * f[2])) + " " + std::to_string(int(f[1] + fy * f[3]));
    }
    void clickAt(double fx, double fy) const {
        shell("xdotool mousemove --window " + id + " " + at(fx, fy) + " click 1");
    }
    void drag(double x0, double y0, double x1, double y1) const {
        shell("xdotool mousemove --window " + id + " " + at(x0, y0) + " mousedown 1");
        for (int step = 1; step <= 4; ++step)
            shell("xdotool mousemove --window " + id + " " + at(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4));
        shell("xdotool mouseup 1");
    }
    void key(const std::string& keys) const { shell("xdotool key " + keys); }
};

bool reddish(const std::string& rgb) {
    int r = 0, g = 0, b = 0;
    return std::sscanf(rgb.c_str(), "%d,%d,%d", &r, &g, &b) == 3 && r > 180 && g < 120 && b < 120;
}

// The colour of a file's pixel, "r,g,b".
std::string pixelOf(const fs::path& file, int x, int y) {
    return shell("convert " + quoted(file) + " -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                 " -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:");
}

} // namespace

TEST(AnnotateWindowX11, DrawsRestylesUndoesSavesAndAsksBeforeDiscarding) {
    KEST_REQUIRE_TOOL_DISPLAY();
    for (const char* program : {"xdotool", "vips", "convert", "import", "exiftool"}) KEST_REQUIRE_PROGRAM(program);
    KestTest::TempFolder folder;
    const fs::path a = folder / "a.jpg", b = folder / "b.png";
    // Mid grey, so that red and blue marks stand out.
    ASSERT_EQ(KestTest::runShell("vips black " + quoted(folder / "g.v") + " 1200 800 --bands 3 && vips linear " +
                                 quoted(folder / "g.v") + " " + quoted(a) + " 1 128 --uchar && vips linear " +
                                 quoted(folder / "g.v") + " " + quoted(b) + " 1 128 --uchar")
                  .status,
              0);
    fs::remove(folder / "g.v");
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"annotate", a.string(), b.string(), "--real"}, "annotate");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));
    ASSERT_TRUE(w.until([](const State& s) {
        return s.placeholder.empty() && s.file == "a.jpg 1 / 2" && s.primary == "저장하고 다음";
    }, 30s)) << demo.transcript();
    EXPECT_EQ(w.state()->leading, "이미지 위에 그려 보세요");
    EXPECT_EQ(w.state()->mode, "arrow");

    // A red arrow (the first colour), again if a busy window manager lost the drag.
    for (int attempt = 0; attempt < 3 && w.state()->shapes.empty(); ++attempt) {
        w.drag(0.15, 0.2, 0.7, 0.6);
        w.until([](const State& s) { return !s.shapes.empty(); }, 5s);
    }
    ASSERT_TRUE(w.until([](const State& s) {
        return s.shapes == "arrow" && s.leading == "표시 1개" && s.colour == "0" && s.section == "선택한 표시";
    })) << demo.transcript();
    screenshot("arrow.png");

    // Blue, then thick, restyle the selected arrow.
    ASSERT_TRUE(w.click("색 파랑"));
    ASSERT_TRUE(w.until([](const State& s) { return s.colour == "4"; })) << demo.transcript();
    ASSERT_TRUE(w.click("굵게"));
    ASSERT_TRUE(w.until([](const State& s) { return s.width == "2" && s.colour == "4"; })) << demo.transcript();
    screenshot("blue.png");

    // Cleared, then back through the header's undo.
    ASSERT_TRUE(w.click("모두 지우기"));
    ASSERT_TRUE(w.until([](const State& s) { return s.shapes.empty() && s.leading == "이미지 위에 그려 보세요"; }))
        << demo.transcript();
    ASSERT_TRUE(w.click("실행 취소"));
    ASSERT_TRUE(w.until([](const State& s) { return s.styles == "4:2"; })) << demo.transcript();

    // Undone back to the red arrow, for the pixels below.
    ASSERT_TRUE(w.click("실행 취소"));
    ASSERT_TRUE(w.until([](const State& s) { return s.styles == "4:1"; })) << demo.transcript();
    ASSERT_TRUE(w.click("실행 취소"));
    ASSERT_TRUE(w.until([](const State& s) { return s.styles == "0:1"; })) << demo.transcript();

    // A text typed, then the header's undo: the text is committed, then that commit undone.
    w.key("t");
    ASSERT_TRUE(w.until([](const State& s) { return s.mode == "text"; })) << demo.transcript();
    w.clickAt(0.3, 0.8);
    ASSERT_TRUE(w.until([](const State& s) { return s.typed.empty(); })) << demo.transcript();
    shell("xdotool type --delay 60 " + quoted("메모"));
    ASSERT_TRUE(w.until([](const State& s) { return s.typed == "메모"; })) << demo.transcript();
    ASSERT_TRUE(w.click("실행 취소"));
    ASSERT_TRUE(w.until([](const State& s) { return s.typed == "-" && s.texts.find("메모") == std::string::npos; }))
        << demo.transcript();
    screenshot("text-undone.png");

    // Return saves beside the source and opens the next file.
    const auto pixel = w.numbers("pixel");
    ASSERT_EQ(pixel.size(), 2u) << demo.transcript();
    w.key("Return");
    ASSERT_TRUE(w.until([](const State& s) {
        return s.file == "b.png 2 / 2" && s.placeholder.empty() && s.leading == "이미지 위에 그려 보세요";
    }, 30s)) << demo.transcript();
    EXPECT_EQ(w.state()->primary, "저장");
    const fs::path saved = folder / "a (2).jpg";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(shell("vipsheader -f bands " + quoted(saved)), "3\n") << "opaque";
    const std::string orientation = shell("exiftool -s3 -n -Orientation " + quoted(saved));
    EXPECT_TRUE(orientation.empty() || orientation == "1\n") << orientation;
    EXPECT_TRUE(reddish(pixelOf(saved, pixel[0], pixel[1]))) << pixelOf(saved, pixel[0], pixel[1]);
    EXPECT_EQ(pixelOf(saved, 20, 20), pixelOf(a, 20, 20)) << "untouched away from the marks";
    screenshot("next.png");

    // Marks on b.png: Escape deselects, then asks; discarding ends the window with a (2).jpg.
    w.key("a");
    for (int attempt = 0; attempt < 3 && w.state()->shapes.empty(); ++attempt) {
        w.drag(0.2, 0.2, 0.5, 0.5);
        w.until([](const State& s) { return !s.shapes.empty(); }, 5s);
    }
    ASSERT_TRUE(w.until([](const State& s) { return s.shapes == "arrow"; })) << demo.transcript();
    w.key("Escape");
    ASSERT_TRUE(w.until([](const State& s) { return s.colour == "-"; })) << demo.transcript();
    w.key("Escape");
    ASSERT_TRUE(eventually([&] { return demo.has("ask 저장하지 않은 변경이 있어요"); }, 15s)) << demo.transcript();
    screenshot("ask.png");
    const auto discard = w.numbers("button 버리기");
    ASSERT_EQ(discard.size(), 2u) << demo.transcript();
    shell("xdotool mousemove " + std::to_string(discard[0]) + " " + std::to_string(discard[1]) + " click 1");
    ASSERT_TRUE(demo.saw("live 0", 15s)) << demo.transcript();
    EXPECT_TRUE(demo.has("saved a (2).jpg")) << demo.transcript();
    EXPECT_TRUE(demo.has("result saved 1")) << demo.transcript();
    EXPECT_FALSE(fs::exists(folder / "b (2).png"));
}
