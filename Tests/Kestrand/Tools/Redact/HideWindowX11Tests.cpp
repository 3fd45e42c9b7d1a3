// test-label: hidewindow-x11
// The redaction window as the application opens it (tool-window-demo --real,
// KEST_TOOL_WINDOW_DEMO)
// under openbox, driven with xdotool over pictures holding text drawn by
// ImageMagick: a box drawn, made black, saved, carried to the next file,
// undone, deselected with Escape, the keep switch, the unsaved question, and
// the failures (a locked folder, an unreadable file). Screenshots go to
// build/test-artefacts/hidewindow/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using KestTest::quoted;
using namespace KestTest::ToolWindows;

// Captures the whole X screen, not just the window. Errors from `import` are muted, so the
// returned path does not prove that a picture was written.
fs::path screenshot(const std::string& name) {
    const fs::path to = KestTest::artefact("hidewindow", name);
    shell("import -window root " + quoted(to) + " 2>/dev/null");
    return to;
}

// The fields of one "hide-window" log line, all kept as text. state() fills them by position.
struct State {
    std::string file, detail, section, slider, primary, error, placeholder, regions, selected, style;
};

// Drives the window from outside: xdotool sends the input, and what the window shows is read back
// from the demo's log. Nothing is cached, so each query scans the lines again. It only refers to
// the demo, which must outlive it, and `id` starts empty until opened() has been given it to fill.
struct Window {
    Demo& demo;
    std::string id;

    std::optional<State> state() const {
        std::optional<State> found;
        for (const auto& line : demo.lines()) {
            if (line.rfind("hide-window ", 0) != 0) continue;
            // 12 is the length of "hide-window " with its space.
            std::istringstream fields(line.substr(12));
            State s;
            // The order here must match the order in the log line. A line with too few parts
            // leaves the remaining fields empty, and spaces are kept, so a lone file reads as
            // "a.png " with a space at the end.
            for (std::string* field : {&s.file, &s.detail, &s.section, &s.slider, &s.primary, &s.error,
                                       &s.placeholder, &s.regions, &s.selected, &s.style})
                std::getline(fields, *field, '|');
            // Later lines overwrite earlier ones, so the newest state wins; with no such line yet
            // the result stays empty.
            found = s;
        }
        return found;
    }
    // The last numbers logged after `prefix`.
    std::vector<int> numbers(const std::string& prefix) const {
        std::vector<int> found;
        for (const auto& line : demo.lines()) {
            // The added space keeps a prefix from matching a longer word that merely begins with
            // it.
            if (line.rfind(prefix + " ", 0) != 0) continue;
            std::istringstream text(line.substr(prefix.size() + 1));
            std::vector<int> now;
            // Reading stops at the first thing that is not a number. Callers check the count of
            // values before indexing into them.
            for (int n = 0; text >> n;) now.push_back(n);
            found = now;
        }
        return found;
    }
    // Each poll takes a fresh state, and a window that has not logged one yet counts as not there
    // yet. The result is false once the limit passes.
    template <class Test> bool until(Test test, std::chrono::milliseconds limit = 15s) const {
        return eventually([&] { const auto s = state(); return s && test(*s); }, limit);
    }
    // Points are counted from the window's own corner, not the screen's.
    void move(int x, int y) const {
        shell("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y));
    }
    // Finds the control by the name it was logged under, which for a button is its label. Returns
    // false without clicking if no position was logged, so callers assert on the result.
    bool click(const std::string& name) const {
        const auto place = numbers("at " + name);
        if (place.size() != 2) return false;
        move(place[0], place[1]);
        shell("xdotool click 1");
        return true;
    }
    void key(const std::string& keys) const { shell("xdotool key " + keys); }
    // A pointer drag between two points of the picture, as fractions of it; `outside` starts it
    // that many points left of the picture instead.
    void drag(double x0, double y0, double x1, double y1, int outside = 0) const {
        // The picture's left, top, width and height within the window. Without them no drag is
        // made, and the caller notices only because the region it waits for does not appear.
        const auto f = numbers("frame");
        if (f.size() != 4) return;
        const auto at = [&](double fx, double fy) {
            // With a frame of 100 50 400 250, the fractions 0.5 and 0.35 give 300 and 137, the
            // half point being dropped.
            return std::to_string(int(f[0] + fx * f[2])) + " " + std::to_string(int(f[1] + fy * f[3]));
        };
        // Only the press moves outside: with a left edge of 100 and `outside` 15 it lands at 85,
        // at the height of y0. The moves that follow are still counted from x0.
        const std::string start = outside ? std::to_string(f[0] - outside) + " " + std::to_string(int(f[1] + y0 * f[3]))
                                          : at(x0, y0);
        shell("xdotool mousemove --window " + id + " " + start + " mousedown 1");
        // Several moves with the button held, rather than one jump. From 0.05 to 0.8 they pass
        // 0.2375, 0.425 and 0.6125 before the end.
        for (int step = 1; step <= 4; ++step)
            shell("xdotool mousemove --window " + id + " " +
                  at(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4));
        shell("xdotool mouseup 1");
    }
};

// The colour at a screen point of a fresh screenshot, "r,g,b".
std::string colourAt(int x, int y) {
    // One file name serves all probes, so each call replaces the last picture.
    const fs::path shot = KestTest::artefact("hidewindow", "probe.png");
    shell("import -window root " + quoted(shot) + " 2>/dev/null");
    // Cuts out the single pixel and scales its channels from 0–1 to 0–255, so black reads "0,0,0".
    return shell("convert " + quoted(shot) + " -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                 " -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:");
}

// Returns void because ASSERT_EQ needs that. A failure leaves this helper only; the calling test
// is marked failed but runs on.
void textPicture(const fs::path& to) {
    ASSERT_EQ(KestTest::runShell("convert -size 800x500 xc:white -fill black -pointsize 72 -draw " +
                                 quoted("text 60,280 'Secret 1234'") + " " + quoted(to))
                  .status,
              0);
}

// A macro, so that the checks expand in the test's own body; the do-while makes them a single
// statement.
#define KEST_REQUIRE_HIDE_WINDOW()                                                                                     \
    do {                                                                                                               \
        KEST_REQUIRE_TOOL_DISPLAY();                                                                                   \
        KEST_REQUIRE_PROGRAM("xdotool");                                                                               \
        KEST_REQUIRE_PROGRAM("convert");                                                                               \
        KEST_REQUIRE_PROGRAM("import");                                                                                \
        KEST_REQUIRE_PROGRAM("exiftool");                                                                              \
    } while (0)

} // namespace

// One session goes through all three files, and each step starts from what the last one left: the
// box drawn on a.png is the one undone and redone on b.jpg. Steps cannot be reordered or dropped
// on their own.
TEST(HideWindowX11, DrawsABoxSavesItAndCarriesItToTheNextFile) {
    KEST_REQUIRE_HIDE_WINDOW();
    KestTest::TempFolder folder;
    for (const char* name : {"a.png", "b.jpg", "c.png"}) textPicture(folder / name);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"hide", (folder / "a.png").string(), (folder / "b.jpg").string(), (folder / "c.png").string(),
                     "--real"},
              "hide");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));
    // An empty placeholder together with the file's name shows that the picture has arrived; input
    // sent earlier could miss it.
    ASSERT_TRUE(w.until([](const State& s) { return s.placeholder.empty() && s.file == "a.png 1 / 3"; }, 30s))
        << demo.transcript();
    // The log adds "(off)" to a disabled button's label. It goes once a region exists.
    EXPECT_EQ(w.state()->primary, "저장하고 다음 (off)");
    screenshot("opened.png");

    // A drag over the text (again if a busy window manager lost it).
    for (int attempt = 0; attempt < 3 && w.state()->regions == "0"; ++attempt) {
        // Tried again only while the count is still "0", since a second box would break the later
        // comparisons with "1". The result of the short wait is ignored because the assertion
        // after the loop decides.
        w.drag(0.05, 0.35, 0.8, 0.65);
        w.until([](const State& s) { return s.regions == "1"; }, 5s);
    }
    ASSERT_TRUE(w.until([](const State& s) {
        return s.detail == "영역 1개" && s.selected == "selected" && s.section == "선택한 영역" && s.slider == "slider";
    })) << demo.transcript();
    EXPECT_EQ(w.state()->primary, "저장하고 다음");
    screenshot("mosaic.png");

    // Black: the slider goes and the picture under the box turns black.
    w.key("3");
    ASSERT_TRUE(w.until([](const State& s) { return s.style == "black" && s.slider == "-"; })) << demo.transcript();
    // These are screen points, as colourAt() reads a picture of the whole screen. To click there
    // later, the window's own origin is subtracted first, because move() counts from the window's
    // corner: a probe at 500 in a window at 200 becomes 300.
    const auto probe = w.numbers("probe");
    ASSERT_EQ(probe.size(), 2u);
    // The log can report the new style before the screen has been repainted, so the colour is
    // polled with fresh screenshots.
    EXPECT_TRUE(eventually([&] { return colourAt(probe[0], probe[1]) == "0,0,0"; }, 10s))
        << colourAt(probe[0], probe[1]);
    screenshot("black.png");

    ASSERT_TRUE(w.click("저장하고 다음"));
    ASSERT_TRUE(w.until([](const State& s) { return s.file == "b.jpg 2 / 3" && s.placeholder.empty(); }, 30s))
        << demo.transcript();
    const fs::path saved = folder / "a (2).png";
    ASSERT_TRUE(fs::exists(saved));
    // With its messages silenced, exiftool prints only tags it finds, so empty output means the
    // copy has none from these four groups.
    EXPECT_EQ(shell("exiftool -q -q -EXIF:all -XMP:all -IPTC:all -ICC_Profile:all " + quoted(saved)), "");
    EXPECT_EQ(w.state()->regions, "1") << "kept for the next file";
    // The old point still serves because the pictures are all 800×500, so the kept box falls on
    // the same place.
    EXPECT_TRUE(eventually([&] { return colourAt(probe[0], probe[1]) == "0,0,0"; }, 10s));
    screenshot("next.png");

    // Undone back to nothing (the style change, then the drawing), and redone.
    w.key("ctrl+z");
    w.key("ctrl+z");
    // History survives the change of file: both steps were made on a.png and are undone on b.jpg.
    ASSERT_TRUE(w.until([](const State& s) { return s.regions == "0" && s.detail.empty(); })) << demo.transcript();
    w.key("ctrl+shift+z");
    w.key("ctrl+shift+z");
    // Redo runs the other way round, the drawing first and then the black style.
    ASSERT_TRUE(w.until([](const State& s) { return s.regions == "1" && s.style == "black"; })) << demo.transcript();

    // Selected by a click, Escape deselects and the window stays.
    w.move(probe[0] - std::stoi(shell("xdotool getwindowgeometry --shell " + w.id + " | sed -n 's/^X=//p'")),
           probe[1] - std::stoi(shell("xdotool getwindowgeometry --shell " + w.id + " | sed -n 's/^Y=//p'")));
    shell("xdotool click 1");
    ASSERT_TRUE(w.until([](const State& s) { return s.selected == "selected"; })) << demo.transcript();
    w.key("Escape");
    ASSERT_TRUE(w.until([](const State& s) { return s.selected == "-" && s.section == "새 영역 스타일"; }))
        << demo.transcript();
    std::this_thread::sleep_for(300ms); // nothing to wait for: the point is that the window stays
    // "live 0" is the line that appears once the window has closed, as the end of this test relies
    // on.
    EXPECT_FALSE(demo.has("live 0"));

    // The keep switch off: c.png starts with nothing, and closing does not ask.
    ASSERT_TRUE(w.click("다음 이미지에도 영역 유지"));
    ASSERT_TRUE(w.click("저장하고 다음"));
    ASSERT_TRUE(w.until([](const State& s) { return s.file == "c.png 3 / 3" && s.placeholder.empty(); }, 30s))
        << demo.transcript();
    EXPECT_EQ(w.state()->regions, "0");
    // On the last file the label no longer speaks of a next one, and with no region there is
    // nothing to save.
    EXPECT_EQ(w.state()->primary, "저장 (off)");
    EXPECT_TRUE(fs::exists(folder / "b (2).jpg"));
    w.key("ctrl+w");
    ASSERT_TRUE(demo.saw("live 0", 15s)) << demo.transcript();
    // Checked after the window has closed, when a question would already have been logged.
    for (const auto& line : demo.lines()) EXPECT_NE(line.rfind("ask ", 0), 0u) << line;
    EXPECT_TRUE(demo.has("saved a (2).png")) << demo.transcript();
    EXPECT_TRUE(demo.has("saved b (2).jpg")) << demo.transcript();
    EXPECT_TRUE(demo.has("result saved 2")) << demo.transcript();
}

// Two sessions share one desk: a good picture in a folder that refuses writing, then a file that
// is no picture. Each demo has its own scope, so the first is gone before the second starts.
TEST(HideWindowX11, FailuresShowWhyAndLeaveNothing) {
    KEST_REQUIRE_HIDE_WINDOW();
    KestTest::TempFolder folder;
    const fs::path locked = folder / "locked";
    fs::create_directory(locked);
    const fs::path a = locked / "a.png";
    textPicture(a);
    const fs::path broken = folder / "broken.png";
    std::ofstream(broken) << "not a picture";
    // Done only after the picture has been made, which needs the folder open for writing.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not stopped by permission bits, so for root the folder is also given the immutable
    // attribute.
    const bool root = ::geteuid() == 0;
    if (root && KestTest::runShell("chattr +i " + quoted(locked)).status != 0) {
        // Unlock does not exist yet at this point, so the mode is restored by hand before
        // skipping, for the temporary folder to be removable.
        fs::permissions(locked, fs::perms::owner_all);
        GTEST_SKIP() << "running as root and chattr cannot lock the folder";
    }
    // Opens the folder again however the test ends, a failed assertion included. Being declared
    // after the temporary folder, it is destroyed before it. The attribute comes off first,
    // because an immutable folder refuses a change of mode.
    struct Unlock {
        fs::path folder;
        bool root;
        ~Unlock() {
            if (root) KestTest::runShell("chattr -i " + quoted(folder));
            fs::permissions(folder, fs::perms::owner_all);
        }
    } unlock{locked, root};

    Desk desk;
    ASSERT_TRUE(desk.ready());
    {
        // One file: no counter. A drag starting left of the picture starts at its edge.
        Demo demo(desk, {"hide", a.string(), "--real"}, "locked");
        Window w{demo, {}};
        ASSERT_TRUE(opened(demo, w.id));
        ASSERT_TRUE(w.until([](const State& s) { return s.placeholder.empty() && s.file == "a.png "; }, 30s))
            << demo.transcript();
        for (int attempt = 0; attempt < 3 && w.state()->regions == "0"; ++attempt) {
            // Pressed 15 points left of the picture, then moved to 0.125, 0.25, 0.375 and 0.5 of
            // its width.
            w.drag(0, 0.3, 0.5, 0.7, 15);
            w.until([](const State& s) { return s.regions == "1"; }, 5s);
        }
        ASSERT_TRUE(w.until([](const State& s) { return s.regions == "1"; })) << demo.transcript();
        const auto frame = w.numbers("frame");
        const auto probe = w.numbers("probe");
        ASSERT_EQ(frame.size(), 4u);
        ASSERT_EQ(probe.size(), 2u);
        // The probe is in screen points and the frame in window points, hence the subtraction. For
        // a frame starting at 100 and 400 wide the centre should be 200. Had the box begun at the
        // press, at 85, its centre would be 192.5, which the tolerance of 3 rejects.
        const int left = std::stoi(shell("xdotool getwindowgeometry --shell " + w.id + " | sed -n 's/^X=//p'"));
        // The box runs from the picture's left edge to the middle: its centre a quarter in.
        EXPECT_NEAR(probe[0] - left, frame[0] + frame[2] / 4.0, 3) << demo.transcript();

        ASSERT_TRUE(w.click("저장"));
        ASSERT_TRUE(w.until([](const State& s) { return s.error == "이 폴더에 저장할 권한이 없어요: locked"; }, 30s))
            << demo.transcript();
        // The file and the enabled button are as before, so the save can be tried again.
        EXPECT_EQ(w.state()->file, "a.png ");
        EXPECT_EQ(w.state()->primary, "저장");
        screenshot("locked.png");
        std::vector<fs::path> left_;
        // The listing includes names that start with a dot, so a leftover hidden file would show
        // up too.
        for (const auto& entry : fs::directory_iterator(locked)) left_.push_back(entry.path().filename());
        EXPECT_EQ(left_, std::vector<fs::path>{"a.png"});

        // With history, closing asks.
        w.key("ctrl+w");
        // The question is recognised by its log line and left unanswered; the demo ends with this
        // scope.
        ASSERT_TRUE(eventually([&] { return demo.has("ask 저장하지 않은 변경이 있어요"); }, 15s)) << demo.transcript();
    }
    {
        Demo demo(desk, {"hide", broken.string(), "--real"}, "broken");
        Window w{demo, {}};
        ASSERT_TRUE(opened(demo, w.id, Focus::leave));
        ASSERT_TRUE(w.until([](const State& s) { return s.placeholder == "이미지를 읽을 수 없어요."; }, 30s))
            << demo.transcript();
        // The same text appears in two places, in the error and where the picture would be.
        EXPECT_EQ(w.state()->error, "이미지를 읽을 수 없어요.");
        // Without a picture there can be no region, so saving stays off.
        EXPECT_EQ(w.state()->primary, "저장 (off)");
        screenshot("unreadable.png");
    }
}
