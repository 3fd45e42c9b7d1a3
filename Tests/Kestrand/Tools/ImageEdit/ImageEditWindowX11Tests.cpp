// test-label: imageeditwindow-x11
// The image edit window as the application opens it (tool-window-demo --real,
// KEST_TOOL_WINDOW_DEMO) under openbox, driven with xdotool over photos with a
// marked left column: the rest of a batch saved at once with its progress,
// the mirror key seen in the window's pixels, the reset stored for the next
// window, the size fields of each mode, and saves that fail. Screenshots go to
// build/test-artefacts/imageeditwindow/.
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditSettings.hpp"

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

// The values stay as the text the demo prints, such as "H" or "-" for the mirror and "off" for the
// primary button, so the tests compare strings and a failure shows them as printed.
struct State {
    std::string file, size, progress, error, apply, primary, flipH, grey, rotate, fields, preview;
};

// Pairs a running demo with the id of its window. The demo is held by reference and must outlive
// this, and id is empty until opened() fills it in, so clicks and keys have to wait for that.
struct Window {
    Demo& demo;
    std::string id;

    // Goes through all the lines and keeps the last "image-edit " one, which is the newest state.
    // The prefix is 11 characters long, and the rest is split at "|". The order of the pointers
    // has to match the order in which the demo prints; a value missing at the end stays empty.
    std::optional<State> state() const {
        std::optional<State> found;
        for (const auto& line : demo.lines()) {
            if (line.rfind("image-edit ", 0) != 0) continue;
            std::istringstream fields(line.substr(11));
            State s;
            for (std::string* field : {&s.file, &s.size, &s.progress, &s.error, &s.apply, &s.primary, &s.flipH,
                                       &s.grey, &s.rotate, &s.fields, &s.preview})
                std::getline(fields, *field, '|');
            found = s;
        }
        return found;
    }
    // For a control the first two numbers are the point to click. The canvas gives four, read by
    // redSides as left, top, width and height.
    std::optional<std::vector<int>> at(const std::string& name) const { return demo.numbers("at " + name, 2); }
    // Reads the state afresh on each poll and does not call the test before a first state line
    // exists, so the tests need no check for an absent state.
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
        // Three attempts of up to 4 seconds each. The place is looked up again for each click, so
        // a control that has moved in the meantime is still hit. A control with no reported place
        // ends the attempts at once.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!click(name)) return false;
            if (until(done, 4s)) return true;
        }
        return false;
    }
    template <class Done> bool key(const std::string& keys, Done done) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The window is activated before each attempt, since it may have lost the focus since
            // the last one.
            activate(id);
            shell("xdotool key --window " + id + " " + keys);
            if (until(done, 4s)) return true;
        }
        return false;
    }
};

void screenshot(const std::string& window, const fs::path& to) {
    shell("import -window " + window + " " + quoted(to) + " 2>/dev/null");
}

// The share of red pixels in the left and the right quarter of the picture's rectangle.
std::pair<double, double> redSides(const fs::path& shot, const std::vector<int>& rect) {
    const int x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    const auto redShare = [&](int from) {
        // Takes a quarter of the width and the middle half of the height, which keeps clear of the
        // top and bottom edges. A rectangle of 800×400 at 10,20 gives 200x200+10+120 for the left
        // side.
        const std::string crop = std::to_string(w / 4) + "x" + std::to_string(h / 2) + "+" + std::to_string(from) +
                                 "+" + std::to_string(y + h / 4);
        // The mean of "red minus blue", 0…1: a red area near 1, blue near 0.
        const std::string out = shell("convert " + quoted(shot) + " -crop " + crop +
                                      " -fx 'u.r-u.b' -format '%[fx:mean]' info: 2>/dev/null");
        // atof gives 0 for empty output, so a failed convert counts as not red. The callers also
        // ask for one side above 0.5, which such a result cannot meet.
        return std::atof(out.c_str());
    };
    // The right quarter starts at x + w - w / 4: for the same 800 wide rectangle at 10 that is
    // 610.
    return {redShare(x), redShare(x + w - w / 4)};
}

// The red column covers 0 to 599 of 2400 pixels, exactly the left quarter that redSides measures.
// Mirrored, it fills the right quarter instead.
void makePhotos(const KestTest::TempFolder& folder, int count) {
    for (int i = 1; i <= count; ++i)
        ASSERT_EQ(KestTest::runShell("convert -size 2400x1600 xc:blue -fill red -draw 'rectangle 0,0 599,1599' " +
                                     quoted(folder / (std::to_string(i) + ".jpg")))
                      .status,
                  0);
}

// The do and while (0) make the checks one statement that takes a semicolon. xdotool sends the
// input, convert makes and measures the pictures, and import takes the screenshots.
#define KEST_REQUIRE_IMAGE_EDIT_WINDOW()                                                                               \
    do {                                                                                                               \
        KEST_REQUIRE_TOOL_DISPLAY();                                                                                   \
        KEST_REQUIRE_PROGRAM("xdotool");                                                                               \
        KEST_REQUIRE_PROGRAM("convert");                                                                               \
        KEST_REQUIRE_PROGRAM("import");                                                                                \
    } while (0)

} // namespace

TEST(ImageEditWindowX11, AppliesToTheRestMirrorsByKeyAndRemembersAReset) {
    KEST_REQUIRE_IMAGE_EDIT_WINDOW();
    KestTest::TempFolder folder;
    makePhotos(folder, 5);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    std::vector<std::string> arguments{"imageEdit"};
    for (int i = 1; i <= 5; ++i) arguments.push_back((folder / (std::to_string(i) + ".jpg")).string());
    arguments.push_back("--real");
    Demo demo(desk, arguments, "batch");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));
    ASSERT_TRUE(w.until([](const State& s) { return s.preview == "preview"; }, 30s)) << demo.transcript();
    // The default settings do not resize, so both sides of the arrow are the same.
    EXPECT_EQ(w.state()->size, "2400×1600 → 2400×1600 px");

    // The mirror key: the marked column moves to the right; with ctrl nothing changes.
    const fs::path before = KestTest::artefact("imageeditwindow", "x11-before.png");
    screenshot(w.id, before);
    // Measured once and used for the later screenshot too, since mirroring changes the picture and
    // not the place of the canvas.
    const auto rect = w.at("canvas");
    ASSERT_TRUE(rect && rect->size() == 4) << demo.transcript();
    const auto [leftBefore, rightBefore] = redSides(before, *rect);
    // A full red quarter gives about 1 and a blue one about 0. The limits leave room for JPEG
    // colours and a little background at the rim.
    EXPECT_GT(leftBefore, 0.5);
    EXPECT_LT(rightBefore, 0.2);
    ASSERT_TRUE(w.key("h", [](const State& s) { return s.flipH == "H"; })) << demo.transcript();
    // The state can say "H" before the new preview is painted, so screenshots are taken again
    // until the pixels agree.
    ASSERT_TRUE(eventually([&] {
        const fs::path after = KestTest::artefact("imageeditwindow", "x11-mirrored.png");
        screenshot(w.id, after);
        const auto [left, right] = redSides(after, *rect);
        return left < 0.2 && right > 0.5;
    })) << "the preview did not mirror";
    // Nothing visible follows a key that is ignored, so there is nothing to wait for. The g sent
    // afterwards serves as the marker: once grey shows, the earlier ctrl+h has been dealt with
    // too, and the mirror must still be on.
    activate(w.id);
    shell("xdotool key --window " + w.id + " ctrl+h");
    ASSERT_TRUE(w.key("g", [](const State& s) { return s.grey == "G"; }));
    EXPECT_EQ(w.state()->flipH, "H") << "ctrl+h changed the mirror";

    // On file 2 of 5, the rest at once.
    ASSERT_TRUE(w.press("건너뛰기", [](const State& s) { return s.file == "2.jpg 2 / 5" && s.preview == "preview"; }))
        << demo.transcript();
    // File 1 was skipped, so files 2 to 5 remain, with the one on show counted.
    EXPECT_EQ(w.state()->apply, "남은 4장 모두 적용");
    // The state is ignored here because the saving may run on quickly. The transcript keeps the
    // first progress line even when later ones have followed.
    ASSERT_TRUE(w.press("남은 4장 모두 적용", [&](const State&) { return demo.has("progress 1 / 4 저장 중"); }))
        << demo.transcript();
    ASSERT_TRUE(demo.saw("result saved 4", 60s)) << demo.transcript();
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(demo.has("progress " + std::to_string(i) + " / 4 저장 중")) << i;
    for (int i = 2; i <= 5; ++i) {
        EXPECT_TRUE(demo.has("saved " + std::to_string(i) + " (2).jpg")) << demo.transcript();
        EXPECT_TRUE(fs::exists(folder / (std::to_string(i) + " (2).jpg")));
    }
    // The skipped file must not be written by the batch.
    EXPECT_FALSE(fs::exists(folder / "1 (2).jpg"));
    EXPECT_TRUE(demo.ended(20s));

    // The settings come back; a reset is stored for the next window.
    Demo again(desk, {"imageEdit", (folder / "1.jpg").string(), "--real"}, "again");
    Window v{again, {}};
    ASSERT_TRUE(opened(again, v.id));
    ASSERT_TRUE(v.until([](const State& s) { return s.preview == "preview"; }, 30s)) << again.transcript();
    // A new process with a new window shows the mirror and the grey, so they were read back from
    // the stored record.
    EXPECT_EQ(v.state()->flipH, "H");
    EXPECT_EQ(v.state()->grey, "G");
    ASSERT_TRUE(v.press("설정 초기화", [](const State& s) { return s.flipH == "-" && s.grey == "-"; }))
        << again.transcript();
    // Polls because settings are written after an interval and the window is still open. The whole
    // record is compared with a default one, so a field that the reset forgot would show.
    ASSERT_TRUE(eventually([] {
        const auto s = KestCore::ImageEditSettings::load(KestCore::UserDefaults::defaultPath());
        return s == KestCore::ImageEditSettings{};
    })) << "defaults.json does not hold the default record";

    // W×H in cm: both fields with the unit, the keep-aspect switch and a DPI field; px hides the DPI.
    ASSERT_TRUE(v.press("W×H", [](const State& s) { return s.fields == "폭,높이,"; })) << again.transcript();
    // fields lists the size fields on show, each name followed by a comma, so an exact match also
    // proves that no other field is there.
    ASSERT_TRUE(v.press("cm", [](const State& s) { return s.fields == "폭,높이,DPI,"; })) << again.transcript();
    EXPECT_TRUE(v.at("비율 유지 (안에 맞추기)")) << "the keep-aspect switch";
    screenshot(v.id, KestTest::artefact("imageeditwindow", "x11-exact-cm.png"));
    ASSERT_TRUE(v.press("px", [](const State& s) { return s.fields == "폭,높이,"; })) << again.transcript();
}

TEST(ImageEditWindowX11, SavesThatFailSayWhichAndTheWindowStays) {
    KEST_REQUIRE_IMAGE_EDIT_WINDOW();
    KestTest::TempFolder folder;
    makePhotos(folder, 5);
    // Text under a picture's name: the file exists and opens as an argument, but cannot be
    // decoded.
    ASSERT_EQ(KestTest::runShell("echo 'not a picture' > " + quoted(folder / "bad.jpg")).status, 0);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    const auto photo = [&](const char* name) { return (folder / name).string(); };
    // With several failures the message starts with a count and then has a line for each file;
    // with one it is just the name and the reason. The demo prints a state on one line, so a line
    // break arrives as a backslash and an n, hence the doubled backslash. The cases use different
    // photos because the first one deletes some of its own.
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<const char*> gone; // removed once the first file shows
        const char* error;
        const char* written;
    } cases[] = {
        {"two of three", {photo("1.jpg"), photo("2.jpg"), photo("3.jpg")}, {"2.jpg", "3.jpg"},
         "3장 중 2장을 저장하지 못했어요.\\n2.jpg: 이미지를 읽을 수 없어요.\\n3.jpg: 이미지를 읽을 수 없어요.", "1 (2).jpg"},
        {"one of two", {photo("4.jpg"), photo("5.jpg")}, {"5.jpg"}, "5.jpg: 이미지를 읽을 수 없어요.", "4 (2).jpg"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"imageEdit"};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        arguments.push_back("--real");
        Demo demo(desk, arguments, c.what);
        Window w{demo, {}};
        ASSERT_TRUE(opened(demo, w.id));
        // The files may go only after the first preview is there: the window then has its list and
        // finds them missing when it saves.
        ASSERT_TRUE(w.until([](const State& s) { return s.preview == "preview"; }, 30s)) << demo.transcript();
        for (const char* name : c.gone) fs::remove(folder / name);
        // The window is still on the first file, so the count is the whole batch.
        const std::string apply = "남은 " + std::to_string(c.files.size()) + "장 모두 적용";
        ASSERT_TRUE(w.press(apply, [](const State& s) { return !s.error.empty(); })) << demo.transcript();
        EXPECT_EQ(w.state()->error, c.error) << c.what;
        EXPECT_TRUE(fs::exists(folder / c.written)) << c.what;
        // rfind from position 0 that returns 0 means "starts with"; the position in the batch
        // follows the name.
        EXPECT_EQ(w.state()->file.rfind(fs::path(c.files[0]).filename().string(), 0), 0u) << "stays on the first file";
        EXPECT_FALSE(demo.has("live 0")) << "the window stays";
        screenshot(w.id, KestTest::artefact("imageeditwindow", std::string("x11-failed-") + (c.gone.size() == 2 ? "two" : "one") + ".png"));
        // The window stays after a failed save, so the demo has to be closed from outside before
        // the next case opens its own.
        shell("xdotool windowclose " + w.id + " 2>/dev/null");
        demo.ended(10s);
    }

    // An unreadable file: the placeholder with the reason, no size line, no save.
    Demo demo(desk, {"imageEdit", photo("bad.jpg"), "--real"}, "unreadable");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id, Focus::leave));
    ASSERT_TRUE(w.until([](const State& s) { return s.error == "이미지를 읽을 수 없어요."; }, 30s)) << demo.transcript();
    // With nothing decoded there is nothing to save, so the primary button must be off while the
    // error is shown.
    EXPECT_EQ(w.state()->primary, "off");
    EXPECT_EQ(w.state()->size, "");
    EXPECT_EQ(w.state()->preview, "-");
    screenshot(w.id, KestTest::artefact("imageeditwindow", "x11-unreadable.png"));
}
