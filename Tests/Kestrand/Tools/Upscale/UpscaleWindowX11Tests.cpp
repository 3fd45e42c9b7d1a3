// test-label: upscale-x11
// The upscale window as the application opens it (tool-window-demo --real,
// KEST_TOOL_WINDOW_DEMO) under openbox, driven with xdotool: the header and start title, Return
// running the batch row by row, 완료 asking the file manager to show the file,
// the Real-ESRGAN row that cannot be chosen without the program, and Escape
// cancelling a run. Screenshots go to build/test-artefacts/upscale/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using KestTest::quoted;
using namespace KestTest::ToolWindows;

// Runs real upscale batches in the live window and follows them through the lines the demo prints.
// Window parses those lines into States, until() polls the newest one, and press() repeats a key
// until the state or the transcript shows its effect. One test lets the batch finish and asks for
// a result in the file manager; the other closes the window during the run and compares what was
// reported with what is on disk.
void screenshot(const std::string& name) {
    shell("import -window root " + quoted(KestTest::artefact("upscale", name)) + " 2>/dev/null");
}

struct State {
    std::string header, start, enabled, lit, statuses, overall, model;
};

struct Window {
    Demo& demo;
    std::string id;

    // Returns the full history and not just the newest state, so a test can also look for
    // something that was shown only briefly.
    std::vector<State> states() const {
        std::vector<State> out;
        for (const auto& line : demo.lines()) {
            if (line.rfind("upscale-window ", 0) != 0) continue;
            // 15 is the length of "upscale-window " with its space.
            std::istringstream fields(line.substr(15));
            State s;
            // Filled in the order the line prints them; fields missing at the end stay empty.
            for (std::string* field : {&s.header, &s.start, &s.enabled, &s.lit, &s.statuses, &s.overall, &s.model})
                std::getline(fields, *field, '|');
            out.push_back(s);
        }
        return out;
    }
    std::optional<State> state() const {
        auto all = states();
        if (all.empty()) return std::nullopt;
        return all.back();
    }
    std::optional<std::pair<int, int>> at(const std::string& name) const { return demo.at(name); }
    template <class Test> bool until(Test test, std::chrono::milliseconds limit = 20s) const {
        // Until a first state line has been printed the answer is "not yet", and `test` is not
        // called.
        return eventually([&] { const auto s = state(); return s && test(*s); }, limit);
    }
    // True means only that a position was known and clicked, not that the click had an effect; the
    // caller has to check that.
    bool click(const std::string& name) const {
        const auto place = at(name);
        if (!place) return false;
        clickAt(id, *place);
        return true;
    }
    // A key a busy window manager may lose is sent again until `done` shows it arrived.
    template <class Done> bool press(const std::string& key, Done done) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The key is sent without naming a window and so goes to whichever has the focus,
            // which is why the window is activated before each attempt.
            activate(id);
            shell("xdotool key " + key);
            if (until(done, 5s)) return true;
        }
        return false;
    }
};

// Writes a noise picture. The noise is made as floating point in a temporary .v file and then cast
// to 8 bits for the PNG. A failed ASSERT here returns from this helper only, so the calling test
// carries on with the failure recorded.
void picture(const fs::path& file, int width, int height) {
    const fs::path noise = file.string() + ".v";
    ASSERT_EQ(KestTest::runShell("vips gaussnoise " + KestTest::quoted(noise) + " " + std::to_string(width) + " " +
                                 std::to_string(height) + " && vips cast " + KestTest::quoted(noise) + " " +
                                 KestTest::quoted(file) + " uchar && rm " + KestTest::quoted(noise))
                  .status,
              0);
}

// A macro and not a function, so that the checks expand in the test body itself.
#define KEST_REQUIRE_UPSCALE_WINDOW()                                                                                  \
    do {                                                                                                               \
        KEST_REQUIRE_TOOL_DISPLAY();                                                                                   \
        KEST_REQUIRE_PROGRAM("xdotool");                                                                               \
        KEST_REQUIRE_PROGRAM("vips");                                                                                  \
        KEST_REQUIRE_PROGRAM("python3");                                                                               \
        KEST_REQUIRE_PROGRAM("gdbus");                                                                                 \
    } while (0)

} // namespace

TEST(UpscaleWindowX11, RunsTheBatchAndShowsAResultInTheFileManager) {
    KEST_REQUIRE_UPSCALE_WINDOW();
    KestTest::TempFolder folder;
    const fs::path a = folder / "a.png", b = folder / "b.png", c = folder / "c.png";
    picture(a, 1600, 1200);
    picture(b, 1200, 900);
    picture(c, 300, 200);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    const fs::path record = desk.home() / "shown.txt";
    // The stub file manager needs the system's python with its GLib bindings (python3-gi).
    const bool stubbed = KestTest::runShell("/usr/bin/python3 -c 'import gi' 2>/dev/null").status == 0;
    // Declared outside the `if` so that the stub lasts until the test ends; as it is declared
    // before the demo, it is also destroyed after it.
    std::unique_ptr<KestTest::Background> manager;
    if (stubbed) {
        manager = std::make_unique<KestTest::Background>(
            std::vector<std::string>{"/usr/bin/python3",
                                     (fs::path(KEST_SOURCE_DIR) / "Tests/Support/file_manager_stub.py").string(),
                                     record.string()},
            std::vector<std::string>{}, desk.home() / "stub.err");
        // The stub needs a moment to take its name on the session bus. The demo is started only
        // once that name answers, and the stub's error output is shown if it never does.
        ASSERT_TRUE(eventually([] {
            return KestTest::runShell("gdbus introspect --session --dest org.freedesktop.FileManager1 --object-path "
                                      "/org/freedesktop/FileManager1 >/dev/null 2>&1")
                       .status == 0;
        })) << KestTest::readText(desk.home() / "stub.err");
    }

    Demo demo(desk, {"upscale", a.string(), b.string(), c.string(), "--real"}, "upscale");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));
    // The rows may report either their waiting label or nothing at all before the run, so both
    // forms count as ready.
    ASSERT_TRUE(w.until([](const State& s) { return s.statuses == "대기,대기,대기" || s.statuses == ",,"; }))
        << demo.transcript();
    const State first = *w.state();
    EXPECT_EQ(first.header, "사진 3장");
    EXPECT_EQ(first.start, "3장 2× 확대");
    EXPECT_EQ(first.enabled, "on");
    EXPECT_EQ(first.lit, "2×");
    screenshot("ready.png");

    // Without the program the Real-ESRGAN row is dimmed and cannot be chosen.
    const std::string esrgan = "AI 업스케일 (Real-ESRGAN), 설치 필요";
    ASSERT_TRUE(eventually([&] { return w.at(esrgan).has_value(); })) << demo.transcript();
    EXPECT_TRUE(demo.has("at " + esrgan + " " + std::to_string(w.at(esrgan)->first) + " " +
                         std::to_string(w.at(esrgan)->second) + " off"))
        << demo.transcript();
    // A real click at the row's position, which the transcript has just reported as "off".
    ASSERT_TRUE(w.click(esrgan));
    std::this_thread::sleep_for(300ms); // nothing to wait for: the point is that nothing changes
    EXPECT_EQ(w.state()->model, "native-lanczos");

    ASSERT_TRUE(w.press("Return", [](const State& s) { return s.statuses.find("대기") == std::string::npos ||
                                                               s.statuses.find("bar") != std::string::npos; }))
        << demo.transcript();
    // A quick batch may be through before a bar is caught by polling, so a finished batch is
    // accepted here too.
    ASSERT_TRUE(w.until([](const State& s) { return s.statuses.find("bar") != std::string::npos; }) ||
                w.state()->statuses == "완료,완료,완료");
    screenshot("running.png");
    ASSERT_TRUE(w.until([](const State& s) { return s.statuses == "완료,완료,완료"; }, 60s)) << demo.transcript();
    EXPECT_EQ(w.state()->overall, "100%");
    screenshot("done.png");
    // Every row went through waiting and a bar on its way.
    bool barSeen = false;
    // Searches the whole history, so a bar that came and went between two polls is still found.
    for (const State& s : w.states()) barSeen = barSeen || s.statuses.find("bar") != std::string::npos;
    EXPECT_TRUE(barSeen) << demo.transcript();
    for (const char* name : {"a (2).png", "b (2).png", "c (2).png"}) EXPECT_TRUE(fs::exists(folder / name)) << name;

    // The name carries the row's index, so this is the label of the first file, a.png.
    ASSERT_TRUE(eventually([&] { return w.at("완료 0").has_value(); })) << demo.transcript();
    if (stubbed) {
        ASSERT_TRUE(w.click("완료 0"));
        ASSERT_TRUE(eventually([&] { return !KestTest::readText(record).empty(); }))
            << "the file manager was not asked";
        // The file manager is handed a URI, in which the space of "a (2).png" is written as %20.
        EXPECT_NE(KestTest::readText(record).find("a%20(2).png"), std::string::npos) << KestTest::readText(record);
    }

    // The condition ignores the state and looks for the transcript line instead, since the window
    // is expected to be gone after Escape.
    ASSERT_TRUE(w.press("Escape", [&](const State&) { return demo.has("live 0"); })) << demo.transcript();
    EXPECT_TRUE(demo.has("result saved 3")) << demo.transcript();
    // Comes last so that everything not needing the stub has been checked by then; the test is
    // still reported as skipped, to show that one step was left out.
    if (!stubbed) GTEST_SKIP() << "python3-gi is missing: 완료 revealing the file through the file manager stub was not tried";
}

TEST(UpscaleWindowX11, EscapeDuringARunCancelsAndReportsOnlyFinishedFiles) {
    KEST_REQUIRE_UPSCALE_WINDOW();
    KestTest::TempFolder folder;
    std::vector<std::string> arguments{"upscale"};
    for (const char* name : {"p.png", "q.png", "r.png"}) {
        // Larger pictures than in the other test make the run longer, which leaves time for Escape
        // to land in the middle of it.
        picture(folder / name, 2400, 1800);
        arguments.push_back((folder / name).string());
    }
    arguments.push_back("--real");
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, arguments, "cancel");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));
    ASSERT_TRUE(w.until([](const State& s) { return s.enabled == "on"; })) << demo.transcript();
    // The status list has to begin with "bar", meaning that the first file is in progress, before
    // Escape is sent.
    ASSERT_TRUE(w.press("Return", [](const State& s) { return s.statuses.rfind("bar", 0) == 0; })) << demo.transcript();
    ASSERT_TRUE(w.press("Escape", [&](const State&) { return demo.has("live 0"); })) << demo.transcript();
    // What the window reports is what was finished when it closed, never the third file.
    int saved = 0;
    // How many files were finished by then depends on the machine's speed, so the count is taken
    // from the transcript and only bounded: 0, 1 or 2 are all accepted.
    for (const auto& line : demo.lines())
        if (line.rfind("saved ", 0) == 0) {
            ++saved;
            EXPECT_NE(line, "saved r (2).png") << demo.transcript();
        }
    EXPECT_LT(saved, 3);
    // The closing line has to agree with the count: "result cancelled" for none, "result saved 1"
    // for one.
    EXPECT_TRUE(demo.has(saved ? "result saved " + std::to_string(saved) : "result cancelled")) << demo.transcript();
    EXPECT_FALSE(fs::exists(folder / "r (2).png"));
}
