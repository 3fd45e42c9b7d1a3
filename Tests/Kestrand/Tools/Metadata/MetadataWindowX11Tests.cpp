// test-label: metadatawindow-x11
// The metadata window as the application opens it (tool-window-demo --real,
// KEST_TOOL_WINDOW_DEMO) under openbox, driven with xdotool over JPEGs made by
// vips and tagged by exiftool: typing marks the change, Ctrl+Z in the field is
// the field's and outside it the window's, saving writes "p (2).jpg" and moves
// to q.jpg; a Matroska clip shows the clean panel. Screenshots go to
// build/test-artefacts/metadatawindow/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using KestTest::quoted;
using namespace KestTest::ToolWindows;

void screenshot(const std::string& name) {
    shell("import -window root " + quoted(KestTest::artefact("metadatawindow", name)) + " 2>/dev/null");
}

// The last "metadata-window" line: file, detail, changed, primary, enabled, panel, artist, undo steps, focus.
std::vector<std::string> state(const Demo& demo) { return demo.fields("metadata-window"); }

std::string part(const Demo& demo, std::size_t i) {
    const auto s = state(demo);
    return i < s.size() ? s[i] : std::string("?");
}

fs::path photo(const KestTest::TempFolder& folder, const std::string& name) {
    const fs::path file = folder / name;
    KestTest::runShell("vips black " + quoted(folder / (name + ".v")) + " 300 200 --bands 3 && vips copy " +
                       quoted(folder / (name + ".v")) + " " + quoted(file) + " && rm " + quoted(folder / (name + ".v")));
    KestTest::runShell("exiftool -q -overwrite_original -Artist=Kim -Model=K-1 " + quoted(file));
    return file;
}

} // namespace

TEST(MetadataWindowX11, TypingUndoingAndSavingACopyMoveOnToTheNextPhoto) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("exiftool");
    KestTest::TempFolder folder;
    const fs::path p = photo(folder, "p.jpg"), q = photo(folder, "q.jpg");
    ASSERT_TRUE(fs::exists(p) && fs::exists(q));
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"metadata", p.string(), q.string(), "--real"}, "metadata");
    std::string id;
    ASSERT_TRUE(opened(demo, id));
    ASSERT_TRUE(eventually([&] { return part(demo, 6) == "Kim" && demo.at("Artist").has_value(); }, 30s))
        << demo.transcript();
    EXPECT_EQ(part(demo, 0), "p.jpg 1 / 2");
    EXPECT_EQ(part(demo, 2), "-");
    EXPECT_EQ(part(demo, 4), "off");

    // Typing at the end of the Artist field.
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        clickAt(id, *demo.at("Artist"));
        shell("xdotool key End");
        shell("xdotool type Lee");
        typed = eventually([&] { return part(demo, 6) == "KimLee"; }, 3s);
        if (!typed) shell("xdotool key ctrl+a type Kim");
    }
    ASSERT_TRUE(typed) << demo.transcript();
    EXPECT_EQ(part(demo, 2), "바뀐 내용이 있어요");
    EXPECT_EQ(part(demo, 3), "저장하고 다음");
    EXPECT_EQ(part(demo, 4), "on");
    EXPECT_EQ(part(demo, 8), "Artist");
    const std::string steps = part(demo, 7);
    screenshot("typed.png");

    // Ctrl+Z in the field undoes the field's typing; the window's history is left alone.
    shell("xdotool key ctrl+z");
    ASSERT_TRUE(eventually([&] { return part(demo, 6) != "KimLee"; }, 5s)) << demo.transcript();
    EXPECT_EQ(part(demo, 7), steps) << demo.transcript();
    EXPECT_EQ(part(demo, 8), "Artist");

    // Typed again, then the focus taken away: Ctrl+Z is the window's undo.
    clickAt(id, *demo.at("Artist"));
    shell("xdotool key ctrl+a");
    shell("xdotool type KimLee");
    ASSERT_TRUE(eventually([&] { return part(demo, 6) == "KimLee"; }, 5s)) << demo.transcript();
    clickAt(id, *demo.at("stage"));
    ASSERT_TRUE(eventually([&] { return part(demo, 8) == "-"; }, 5s)) << demo.transcript();
    shell("xdotool key ctrl+z");
    ASSERT_TRUE(eventually([&] { return part(demo, 6) == "Kim" && part(demo, 2) == "-"; }, 5s)) << demo.transcript();
    shell("xdotool key ctrl+shift+z");
    ASSERT_TRUE(eventually([&] { return part(demo, 6) == "KimLee"; }, 5s)) << demo.transcript();

    // Saving the copy writes p (2).jpg and moves on to q.jpg.
    clickAt(id, *demo.at("저장하고 다음"));
    ASSERT_TRUE(eventually([&] { return part(demo, 0) == "q.jpg 2 / 2" && part(demo, 6) == "Kim"; }, 30s))
        << demo.transcript();
    EXPECT_EQ(shell("exiftool -s -s -s -Artist " + quoted(folder / "p (2).jpg")), "KimLee\n");
    EXPECT_EQ(shell("exiftool -s -s -s -Artist " + quoted(p)), "Kim\n");
    EXPECT_EQ(part(demo, 3), "저장");
    screenshot("next.png");

    shell("xdotool key Escape");
    ASSERT_TRUE(demo.saw("result saved 1", 10s)) << demo.transcript();
    EXPECT_TRUE(demo.has("saved p (2).jpg")) << demo.transcript();
    EXPECT_TRUE(demo.saw("live 0")) << demo.transcript();
}

TEST(MetadataWindowX11, AMatroskaClipShowsTheCleanPanel) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KEST_REQUIRE_PROGRAM("exiftool");
    KestTest::TempFolder folder;
    const fs::path clip = folder / "clip.mkv";
    ASSERT_EQ(KestTest::runShell("ffmpeg -v error -f lavfi -i color=c=blue:s=64x48:d=1 -c:v mpeg4 " + quoted(clip)).status,
              0);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"metadata", clip.string(), "--real"}, "metadata-clip");
    std::string id;
    ASSERT_TRUE(opened(demo, id));
    ASSERT_TRUE(eventually([&] { return part(demo, 5) == "ExifTool로 메타데이터를 정리할 수 있어요"; }, 30s))
        << demo.transcript();
    EXPECT_TRUE(demo.at("위치 정보 제거").has_value()) << demo.transcript();
    EXPECT_TRUE(demo.at("메타데이터 모두 제거").has_value()) << demo.transcript();
    EXPECT_EQ(part(demo, 4), "off");
    screenshot("clean-panel.png");
    shell("xdotool key Escape");
    ASSERT_TRUE(demo.saw("result cancelled", 10s)) << demo.transcript();
}
