// test-label: cropwindow-x11
// The crop window as the application opens it (tool-window-demo --real,
// KEST_TOOL_WINDOW_DEMO) under openbox, driven with xdotool: chips, the custom
// ratio, the swap, the dial's keys against the footer's, saving an image and a
// PDF page, and the desk-step mode that hands regions to a sink and writes
// nothing. Screenshots go to build/test-artefacts/cropwindow/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using KestTest::quoted;
using namespace KestTest::ToolWindows;

// Captures the whole root window, not just the tool's. Error output is dropped and the status
// ignored, so a failed capture doesn't fail the test.
void screenshot(const std::string& name) {
    shell("import -window root " + quoted(KestTest::artefact("cropwindow", name)) + " 2>/dev/null");
}

// One "crop-window" log line, split at its bars. Everything stays text, and fields absent from a
// short line stay empty.
struct State {
    std::string file, readout, chosen, current, preview, perspective, primary, error, custom;
};

// Reads the window's state from the demo's log and acts on it through xdotool. It only refers to
// the demo, which must outlive it; the id starts empty and is filled in by opened().
struct Window {
    Demo& demo;
    std::string id;

    // Parses the log anew on each call and keeps the last matching line, so a caller sees the
    // latest state logged. Before the first such line there is none, and a direct w.state()->
    // needs an earlier until() that succeeded.
    std::optional<State> state() const {
        std::optional<State> found;
        for (const auto& line : demo.lines()) {
            if (line.rfind("crop-window ", 0) != 0) continue;
            // The prefix with its space is 12 characters long. The fields are then read in the
            // order the line holds them, so this list must follow the log's format.
            std::istringstream fields(line.substr(12));
            State s;
            for (std::string* field : {&s.file, &s.readout, &s.chosen, &s.current, &s.preview, &s.perspective,
                                       &s.primary, &s.error, &s.custom})
                std::getline(fields, *field, '|');
            found = s;
        }
        return found;
    }
    // The last place logged for a button or field.
    std::optional<std::pair<int, int>> at(const std::string& name) const { return demo.at(name); }
    // Polls until the latest state passes the test. A log without a state line counts as not yet,
    // so this can be called right after the window opens.
    template <class Test> bool until(Test test, std::chrono::milliseconds limit = 15s) const {
        return eventually([&] { const auto s = state(); return s && test(*s); }, limit);
    }
    void move(int x, int y) const {
        shell("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y));
    }
    // True means that a place was known and the click was sent, not that the window acted on it.
    // Callers confirm the effect with until().
    bool click(const std::string& name) const {
        const auto place = at(name);
        if (!place) return false;
        move(place->first, place->second);
        shell("xdotool click 1");
        return true;
    }
    void key(const std::string& keys) const { shell("xdotool key " + keys); }
    void type(const std::string& text) const { shell("xdotool type " + text); }
    // Clicks a field and types `text` over what it holds, until `done` shows it arrived (a busy
    // display may drop the first click).
    template <class Done> bool fill(const std::string& name, const std::string& text, Done done) const {
        // Each attempt selects everything before it types, so a retry replaces what an earlier one
        // left: "3" typed twice gives "3", not "33". With three seconds for each attempt, a field
        // that never takes the text fails after about nine.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!click(name)) return false;
            key("ctrl+a");
            type(text);
            if (until(done, 3s)) return true;
        }
        return false;
    }
};

// "1408 × 1056 px" as width ÷ height.
double proportion(const std::string& readout) {
    // Not through sscanf: in a UTF-8 locale it reads "×" as one wide character and stops there.
    const std::string times = "×";
    const auto at = readout.find(times);
    if (at == std::string::npos) return 0;
    // atof skips leading blanks and stops at the first character that isn't part of a number, so "
    // 1056 px" reads as 1056 and the example gives 1408 / 1056 ≈ 1.333. A readout without the
    // sign, such as "-", has already returned 0, which matches none of the expected ratios.
    const double w = std::atof(readout.c_str()), h = std::atof(readout.c_str() + at + times.size());
    return h > 0 ? w / h : 0;
}

// Asks vipsheader for each side in turn and reads the two numbers from the joined output. If the
// tool fails, the values stay 0 and match no readout.
std::pair<int, int> pixels(const fs::path& image) {
    std::istringstream text(shell("vipsheader -f width " + quoted(image) + " && vipsheader -f height " + quoted(image)));
    int w = 0, h = 0;
    text >> w >> h;
    return {w, h};
}

// Counts the crop boxes in a PDF. The qdf form without object streams leaves the dictionaries as
// plain text, so the key can be found by a simple search; in a packed file it could be hidden
// inside a compressed stream.
int cropBoxes(const fs::path& pdf) {
    const std::string qdf = shell("qpdf --qdf --object-streams=disable " + quoted(pdf) + " - 2>/dev/null");
    int count = 0;
    for (auto at = qdf.find("/CropBox"); at != std::string::npos; at = qdf.find("/CropBox", at + 1)) ++count;
    return count;
}

// The do/while wrapper makes the five checks one statement that takes a semicolon like a call.
#define KEST_REQUIRE_CROP_WINDOW()                                                                                     \
    do {                                                                                                               \
        KEST_REQUIRE_TOOL_DISPLAY();                                                                                   \
        KEST_REQUIRE_PROGRAM("xdotool");                                                                               \
        KEST_REQUIRE_PROGRAM("vips");                                                                                  \
        KEST_REQUIRE_PROGRAM("vipsheader");                                                                            \
        KEST_REQUIRE_PDF_TOOLS();                                                                                      \
    } while (0)

} // namespace

TEST(CropWindowX11, CropsAnImageThenAPdfPage) {
    KEST_REQUIRE_CROP_WINDOW();
    KestTest::TempFolder folder;
    const fs::path photo = folder / "a.jpg";
    // The noise is made in vips' own format first and then cast to 8-bit values for the JPEG.
    ASSERT_EQ(KestTest::runShell("vips gaussnoise " + quoted(folder / "n.v") + " 1600 1200 && vips cast " +
                                 quoted(folder / "n.v") + " " + quoted(photo) + " uchar")
                  .status,
              0);
    const fs::path pdf = KestTest::Pdf::repeated(folder, "b.pdf", KestTest::Pdf::page(folder, "page.pdf"), 3);
    // The source has no crop box, so one found in the saved copy at the end must come from the
    // crop.
    ASSERT_EQ(cropBoxes(pdf), 0);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"crop", photo.string(), pdf.string(), "--real"}, "crop");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));
    // The first crop takes 0.88 of each side: 1600 × 0.88 = 1408 and 1200 × 0.88 = 1056. The
    // longer limit covers the program's start and the first load.
    ASSERT_TRUE(w.until([](const State& s) { return s.readout == "1408 × 1056 px"; }, 30s)) << demo.transcript();
    screenshot("image.png");

    ASSERT_TRUE(w.click("16:9"));
    // The largest 16:9 frame in 1600 × 1200 uses the full width: 1600 × 9 / 16 = 900.
    ASSERT_TRUE(w.until([](const State& s) { return s.readout == "1600 × 900 px"; })) << demo.transcript();

    // The custom ratio: typing alone changes nothing, "적용" applies it.
    ASSERT_TRUE(w.click("사용자"));
    // The search includes the comma that follows a chosen chip's name, here and below.
    ASSERT_TRUE(w.until([](const State& s) { return s.chosen.find("사용자,") != std::string::npos; }));
    ASSERT_TRUE(eventually([&] { return w.at("사용자 비율 너비").has_value(); }));
    // The custom chip starts at 5:4, hence 1.25. This readout is kept to show that typing in the
    // fields leaves the crop alone until it is applied.
    const std::string five = w.state()->readout;
    EXPECT_NEAR(proportion(five), 1.25, 0.01) << five;
    // The logged ratio shows each field separately: the new width gives 3:4 with the old height,
    // then the new height gives 3:2.
    ASSERT_TRUE(w.fill("사용자 비율 너비", "3", [](const State& s) { return s.custom == "3:4"; })) << demo.transcript();
    ASSERT_TRUE(w.fill("사용자 비율 높이", "2", [](const State& s) { return s.custom == "3:2"; })) << demo.transcript();
    // Return in a field stays there: nothing is saved.
    w.key("Return");
    std::this_thread::sleep_for(300ms); // nothing to wait for: the point is that nothing changes
    EXPECT_EQ(w.state()->readout, five);
    EXPECT_FALSE(fs::exists(folder / "a (2).jpg"));
    ASSERT_TRUE(w.click("적용"));
    // The readout is in whole pixels, so its proportion may be slightly off 3:2; the tolerance
    // allows for that.
    ASSERT_TRUE(w.until([](const State& s) { return std::abs(proportion(s.readout) - 1.5) < 0.01; }))
        << demo.transcript();
    screenshot("custom.png");

    // 4:3 swapped: "현재 3:4" and no ratio chip chosen.
    ASSERT_TRUE(w.click("4:3"));
    ASSERT_TRUE(w.until([](const State& s) { return s.chosen.find("4:3,") != std::string::npos; }));
    // The canvas position is read once and reused for the rest of the test, for the PDF too.
    const auto stage = *w.at("stage");
    w.move(stage.first, stage.second);
    shell("xdotool click 1"); // the focus leaves the fields
    w.key("x");
    ASSERT_TRUE(w.until([](const State& s) { return s.current == "현재 3:4"; })) << demo.transcript();
    // No chip stands for 3:4, so after the swap all nine must be unchosen, the custom one
    // included.
    for (const char* chip : {"자유", "원본", "1:1", "4:3", "3:2", "16:9", "9:16", "4:5", "사용자"})
        EXPECT_EQ(w.state()->chosen.find(std::string(chip) + ","), std::string::npos) << chip;
    screenshot("swapped.png");

    // The dial takes Return and Escape while it is open; the window stays on a.jpg.
    w.move(stage.first, stage.second);
    w.key("a");
    w.move(stage.first + 30, stage.second);
    w.move(stage.first + 60, stage.second);
    w.key("Return");
    // No chip was chosen after the swap, so seeing 4:3 here proves that the dial made the choice
    // and Return went to it, not to the footer.
    ASSERT_TRUE(w.until([](const State& s) { return s.chosen.find("4:3,") != std::string::npos; }))
        << demo.transcript();
    w.key("a");
    w.key("Escape");
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(demo.has("live 0"));
    EXPECT_NE(w.state()->file.find("a.jpg"), std::string::npos);

    // Return saves: a (2).jpg of the readout's size, and the window is on the PDF.
    const std::string readout = w.state()->readout;
    w.key("Return");
    // A page preview appears only for the PDF, so this waits both for the save and for the next
    // file to load.
    ASSERT_TRUE(w.until([](const State& s) { return s.preview == "미리보기 1 / 3쪽"; }, 30s)) << demo.transcript();
    const fs::path cut = folder / "a (2).jpg";
    ASSERT_TRUE(fs::exists(cut));
    const auto [cw, ch] = pixels(cut);
    // The saved image must have exactly the size that was promised, with no tolerance.
    EXPECT_EQ(std::to_string(cw) + " × " + std::to_string(ch) + " px", readout);
    EXPECT_EQ(w.state()->perspective, "P off");
    screenshot("pdf.png");

    // Page 2 keeps the crop; "이 페이지만" and Return change only that page's crop box.
    const std::string pageCrop = w.state()->readout;
    ASSERT_TRUE(w.click("다음 페이지"));
    ASSERT_TRUE(w.until([](const State& s) { return s.preview == "미리보기 2 / 3쪽"; })) << demo.transcript();
    EXPECT_EQ(w.state()->readout, pageCrop);
    ASSERT_TRUE(w.click("이 페이지만"));
    // Clicking the canvas takes the focus off the button just pressed, so that Return goes to the
    // window's own handling.
    w.move(stage.first, stage.second);
    shell("xdotool click 1");
    w.key("Return");
    // This was the last file, so saving it also closes the window; "live 0" marks that.
    ASSERT_TRUE(demo.saw("live 0", 30s)) << demo.transcript();
    EXPECT_TRUE(demo.has("saved a (2).jpg")) << demo.transcript();
    EXPECT_TRUE(demo.has("saved b (2).pdf")) << demo.transcript();
    EXPECT_TRUE(demo.has("result saved 2")) << demo.transcript();
    // The document has three pages but only the one in view was cropped, so a single box is
    // expected.
    EXPECT_EQ(cropBoxes(folder / "b (2).pdf"), 1);
}

TEST(CropWindowX11, HandsRegionsToTheSink) {
    KEST_REQUIRE_CROP_WINDOW();
    KestTest::TempFolder folder;
    std::vector<std::string> files;
    for (const char* name : {"x.png", "y.png", "z.png"}) {
        ASSERT_EQ(KestTest::runShell("vips black " + quoted(folder / name) + " 400 300").status, 0);
        files.push_back((folder / name).string());
    }
    // Counts the folder's entries anew at each call. The three inputs are there from the start, so
    // three at the end means that nothing was added.
    const auto written = [&] { return std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}); };
    Desk desk;
    ASSERT_TRUE(desk.ready());
    {
        // The demo lives in this inner block, so it is gone before the files are counted and
        // before the second one starts on the same desk.
        std::vector<std::string> arguments{"crop"};
        arguments.insert(arguments.end(), files.begin(), files.end());
        arguments.insert(arguments.end(), {"--real", "--sink"});
        Demo demo(desk, arguments, "sink");
        Window w{demo, {}};
        ASSERT_TRUE(opened(demo, w.id));
        // The last file has no next one, so its button drops that part of the title.
        const char* titles[] = {"적용하고 다음", "적용하고 다음", "적용"};
        const char* names[] = {"x.png", "y.png", "z.png"};
        for (int i = 0; i < 3; ++i) {
            // Waits for the file, its button and a real readout together. A readout of "-" means
            // there is no crop yet, and a Return sent then would come too early.
            ASSERT_TRUE(w.until([&](const State& s) {
                return s.file.find(names[i]) != std::string::npos && s.primary == titles[i] && s.readout != "-";
            }, 30s)) << i << "\n" << demo.transcript();
            if (i == 0) {
                screenshot("sink.png");
                EXPECT_EQ(w.state()->perspective, "P off");
                // P must do nothing when regions go to a sink: perspective stays off and the crop
                // keeps its size. As no change is expected there is nothing to poll for, hence the
                // short fixed pause.
                const std::string before = w.state()->readout;
                const auto stage = *w.at("stage");
                w.move(stage.first, stage.second);
                w.key("p");
                std::this_thread::sleep_for(300ms);
                EXPECT_EQ(w.state()->readout, before);
            }
            w.key("Return");
        }
        ASSERT_TRUE(demo.saw("live 0", 15s)) << demo.transcript();
        std::vector<std::string> sinks;
        for (const auto& line : demo.lines())
            if (line.rfind("sink ", 0) == 0) sinks.push_back(line);
        ASSERT_EQ(sinks.size(), 3u) << demo.transcript();
        // A region is logged as left, top, width and height in shares of the picture: the
        // untouched crop starts at 0.06 and spans 0.88 both ways.
        EXPECT_EQ(sinks[0], "sink x.png 0.0600 0.0600 0.8800 0.8800");
        EXPECT_EQ(sinks[1].substr(0, 10), "sink y.png");
        EXPECT_EQ(sinks[2].substr(0, 10), "sink z.png");
        // One end, with nothing written (the context reports an empty batch as cancelled).
        int ends = 0;
        // The comparison adds 1 for each matching line and 0 for the others.
        for (const auto& line : demo.lines()) ends += line.rfind("result ", 0) == 0;
        EXPECT_EQ(ends, 1) << demo.transcript();
    }
    EXPECT_EQ(written(), 3);

    // Closed after the first: one region, then the end; a skipped file gives none.
    Demo demo(desk, {"crop", files[0], files[1], files[2], "--real", "--sink"}, "sink-close");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));
    ASSERT_TRUE(w.until([](const State& s) { return s.readout != "-"; }, 30s)) << demo.transcript();
    // The three files each end differently: x is skipped, y is applied with Return, and z is still
    // open when the window closes. Only y may therefore reach the sink.
    ASSERT_TRUE(w.click("건너뛰기"));
    ASSERT_TRUE(w.until([](const State& s) { return s.file.find("y.png") != std::string::npos && s.readout != "-"; }))
        << demo.transcript();
    w.key("Return");
    ASSERT_TRUE(w.until([](const State& s) { return s.file.find("z.png") != std::string::npos; }))
        << demo.transcript();
    w.key("ctrl+w");
    ASSERT_TRUE(demo.saw("live 0", 15s)) << demo.transcript();
    int sinks = 0;
    for (const auto& line : demo.lines()) sinks += line.rfind("sink ", 0) == 0;
    EXPECT_EQ(sinks, 1) << demo.transcript();
    EXPECT_TRUE(demo.has("sink y.png 0.0600 0.0600 0.8800 0.8800")) << demo.transcript();
    EXPECT_EQ(written(), 3);
}
