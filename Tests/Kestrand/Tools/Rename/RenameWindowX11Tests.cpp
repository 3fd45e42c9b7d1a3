// test-label: renamewindow-x11
// The rename window as the application opens it (tool-window-demo --real,
// KEST_TOOL_WINDOW_DEMO) under openbox, driven with xdotool: "{date}_" typed
// before the pattern, Return renames five real files, Escape hands the new
// names over. Screenshots go to build/test-artefacts/renamewindow/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using KestTest::quoted;
using namespace KestTest::ToolWindows;

// Takes the whole root window with ImageMagick's import. Its errors are discarded and the result
// is ignored, so a failed screenshot does not fail the test.
void screenshot(const std::string& name) {
    shell("import -window root " + quoted(KestTest::artefact("renamewindow", name)) + " 2>/dev/null");
}

// The last "rename-window" line: header, pattern, button, enabled, changed, message, undo.
std::vector<std::string> state(const Demo& demo) { return demo.fields("rename-window"); }

} // namespace

TEST(RenameWindowX11, TypedPatternRenamesFiveFilesAndEscapeHandsThemOver) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("xdotool");
    KestTest::TempFolder folder;
    std::vector<std::string> arguments{"rename"};
    // The files are f1 to f5 without an extension, so the new names end right after the digit.
    for (int i = 1; i <= 5; ++i) arguments.push_back(folder.write("f" + std::to_string(i), "x").string());
    arguments.push_back("--real");
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, arguments, "rename");
    std::string id;
    ASSERT_TRUE(opened(demo, id));
    // Waits until the demo reports where the pattern field is; the position is dereferenced below
    // only because this assertion held.
    ASSERT_TRUE(eventually([&] { return demo.at("이름 패턴").has_value(); }, 30s)) << demo.transcript();
    EXPECT_EQ(state(demo).at(0), "파일 5개");

    const auto field = *demo.at("이름 패턴");
    bool typed = false;
    // Synthetic keys can get lost, so there are up to three attempts. Each one clicks the field,
    // goes to its start and types, then checks the reported pattern. After a miss the field is set
    // back to {name}, so the next attempt starts from the same text.
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        clickAt(id, field);
        shell("xdotool key Home");
        shell("xdotool type '{date}_'");
        typed = eventually([&] { const auto s = state(demo); return s.size() > 2 && s[1] == "{date}_{name}"; }, 3s);
        if (!typed) shell("xdotool key ctrl+a BackSpace type '{name}'");
    }
    ASSERT_TRUE(typed) << demo.transcript();
    // Waits for the count and the enabled button as well, because Return should be pressed only
    // once the preview has caught up with the typing.
    ASSERT_TRUE(eventually([&] { return state(demo).at(2) == "5개 이름 바꾸기" && state(demo).at(3) == "on"; }))
        << demo.transcript();
    screenshot("typed.png");

    // Return in the pattern field renames.
    shell("xdotool key Return");
    // The message appears after the rename, so the folder is listed only from here on.
    ASSERT_TRUE(eventually([&] { return state(demo).at(5) == "5개 이름을 바꿨어요."; })) << demo.transcript();
    EXPECT_EQ(state(demo).at(6), "undo");
    const std::regex dated(R"(\d{4}-\d{2}-\d{2}_f[1-5])");
    std::set<std::string> listed;
    // Reading with >> splits at white space, which works because the expected names contain none.
    std::istringstream ls(shell("ls " + quoted(folder.path())));
    for (std::string name; ls >> name;) {
        EXPECT_TRUE(std::regex_match(name, dated)) << name;
        listed.insert(name);
    }
    EXPECT_EQ(listed.size(), 5u);
    screenshot("renamed.png");

    shell("xdotool key Escape");
    // Escape after a rename must end as saved with five files, not as cancelled.
    ASSERT_TRUE(demo.saw("result saved 5", 10s)) << demo.transcript();
    std::set<std::string> handed;
    for (const auto& line : demo.lines())
        if (line.rfind("saved ", 0) == 0) handed.insert(line.substr(6));
    EXPECT_EQ(handed, listed);
    EXPECT_TRUE(demo.saw("live 0")) << demo.transcript();
}
