// test-label: palette-x11
// Ctrl+Alt+U from another application: the palette comes up with the keyboard,
// filters as the user types, runs a row on the collected PDFs with a receipt
// at the pointer, and goes again on the next press. Without the grab, no hot key.
#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using namespace KestTest::AppDesktop;

const std::string paletteTitle = "Kestrand · 작업 검색";

// The application's trace lines that hold `word`.
std::vector<std::string> traced(const Desktop& desktop, pid_t pid, const std::string& word) {
    // The log carries the process id in its name, so each start is read by itself. A line is cut
    // after its first space, which drops the leading field: "T palette show files=3" comes back as
    // "palette show files=3". The word may be several, as in "receipt title", and is matched
    // wherever a space stands before it.
    std::vector<std::string> lines;
    for (const std::string& line : KestTest::lines(
             KestTest::readText(desktop.home.path() / ("Kestrand-interaction-" + std::to_string(pid) + ".log"))))
        if (line.find(" " + word) != std::string::npos) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
}

// Compares whole lines, so "palette show files=3" is not met by a line ending in files=30.
bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The line end is cut off so that the id can be compared with those from visibleWindow(). Without
// a line end, find() gives npos and the whole text is kept.
std::string focus() {
    std::string id = shell("xdotool getwindowfocus 2>/dev/null");
    return id.substr(0, id.find('\n'));
}

// The pictures are for people to look at; no test depends on one having been taken.
void picture(const std::string& name) {
    shell("import -window root " + KestTest::quoted(KestTest::artefact("palette-x11", name + ".png")));
}

// Another application's window, given the keyboard.
struct Other {
    std::unique_ptr<KestTest::Background> program;
    std::string window;
    explicit Other(const Desktop& desktop)
        : program(std::make_unique<KestTest::Background>(std::vector<std::string>{"xmessage", "-name", "other",
                                                                                   "another program"},
                                                          std::vector<std::string>{},
                                                          desktop.home.path() / "xmessage.err")) {}
    // Call this before activate(): the wait also fills in `window`, and until then there is no id
    // to activate.
    bool shown() { return eventually([&] { return !(window = visibleWindow("^other$")).empty(); }); }
    // With --sync xdotool returns only once the window is active, so the focus can be checked
    // straight after.
    void activate() const { shell("xdotool windowactivate --sync " + window); }
};

} // namespace

TEST(PaletteHotKey, OpensWithTheKeyboardFiltersRunsAndHides) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xmessage");
    KEST_REQUIRE_PROGRAM("rsvg-convert");
    KEST_REQUIRE_PROGRAM("import");
    Desktop desktop;
    desktop.traceOn();
    const fs::path folder = desktop.home.path() / "문서";
    fs::create_directories(folder);
    std::vector<std::string> pdfs;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        // The same page.svg is written anew for each PDF and removed after the loop, so only the
        // PDFs stay in the folder.
        const fs::path svg = folder / "page.svg", pdf = folder / name;
        std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='80'><rect width='60' "
                              "height='80' fill='#36c'/></svg>";
        ASSERT_EQ(KestTest::runShell("rsvg-convert -f pdf -o " + KestTest::quoted(pdf) + " " + KestTest::quoted(svg))
                      .status,
                  0);
        pdfs.push_back(pdf.string());
    }
    fs::remove(folder / "page.svg");

    auto app = desktop.start(pdfs);
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    // The press further down counts only once the key is registered, so the test waits for the
    // trace to say so. The window being visible does not tell.
    ASSERT_TRUE(eventually([&] { return has(traced(desktop, app->pid, "shortcut"), "shortcut registered"); }, 10s))
        << KestTest::readText(desktop.home.path() / ("Kestrand-interaction-" + std::to_string(app->pid) + ".log"));
    Other other(desktop);
    ASSERT_TRUE(other.shown()) << windows();
    other.activate();
    // Makes sure the keyboard is elsewhere first; otherwise the palette having it later would
    // prove nothing.
    ASSERT_EQ(focus(), other.window);

    shell("xdotool key --clearmodifiers ctrl+alt+u");
    std::string palette;
    ASSERT_TRUE(eventually([&] { return !(palette = visibleWindow(paletteTitle)).empty(); })) << windows();
    EXPECT_TRUE(eventually([&] { return focus() == palette; })) << "focus stayed on " << focus();
    EXPECT_TRUE(has(traced(desktop, app->pid, "palette"), "palette show files=3"));
    picture("palette-open");

    // No window is named, so the keys go to whichever has the focus. The typing works only if the
    // palette really took the keyboard.
    shell("xdotool type --delay 40 pdf");
    picture("palette-pdf");
    shell("xdotool key Down Return");
    // The receipt in the trace is waited for first. The palette going and the card appearing are
    // then polled separately, so their order does not matter.
    ASSERT_TRUE(eventually([&] { return !traced(desktop, app->pid, "receipt show").empty(); }, 10s));
    EXPECT_TRUE(eventually([&] { return visibleWindow(paletteTitle).empty(); })) << "choosing hides the palette";
    EXPECT_TRUE(eventually([&] { return !visibleWindow("Kestrand · 드롭 결과").empty(); })) << windows();
    picture("receipt");

    // Pressed again: shown, and the press after that hides it.
    other.activate();
    // Choosing a row has hidden the palette, so this press shows it. The test waits until it is
    // visible before pressing again, so that the second press meets an open palette.
    shell("xdotool key --clearmodifiers ctrl+alt+u");
    ASSERT_TRUE(eventually([&] { return !visibleWindow(paletteTitle).empty(); })) << windows();
    shell("xdotool key --clearmodifiers ctrl+alt+u");
    EXPECT_TRUE(eventually([&] { return visibleWindow(paletteTitle).empty(); })) << "the second press hides it";
    EXPECT_EQ(app->stop(), 0);
}

TEST(PaletteReceipt, FollowsAMergeOfThreePdfsAndShowsTheResultInTheFileManager) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("rsvg-convert");
    KEST_REQUIRE_PROGRAM("gdbus");
    // The system's own, with its GObject bindings.
    const std::string python = KestTest::findProgram("python3").value_or(fs::path()).string();
    if (python.empty()) GTEST_SKIP() << "needs python3 for the stub file manager";
    KEST_REQUIRE_PROGRAM("import");
    Desktop desktop;
    desktop.traceOn();
    // The stub gets this path as its argument, and text in the file is the sign that the
    // application called the file manager.
    const fs::path record = desktop.home.path() / "shown.txt";
    const fs::path stub = fs::path(KEST_SOURCE_DIR) / "Tests/Support/file_manager_stub.py";
    KestTest::Background manager({python, stub.string(), record.string()}, {}, desktop.home.path() / "stub.err");
    // The stub needs a moment to take its name on the session bus. The introspection fails until
    // something answers there, so the application starts only when its call can be received.
    ASSERT_TRUE(eventually([] {
        return KestTest::runShell("gdbus introspect --session --dest org.freedesktop.FileManager1 --object-path "
                                  "/org/freedesktop/FileManager1 >/dev/null 2>&1")
                   .status == 0;
    })) << KestTest::readText(desktop.home.path() / "stub.err");
    const fs::path folder = desktop.home.path() / "문서";
    fs::create_directories(folder);
    std::vector<std::string> pdfs;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        const fs::path svg = folder / "page.svg", pdf = folder / name;
        std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='80'><rect width='60' "
                              "height='80' fill='#c63'/></svg>";
        ASSERT_EQ(KestTest::runShell("rsvg-convert -f pdf -o " + KestTest::quoted(pdf) + " " + KestTest::quoted(svg))
                      .status,
                  0);
        pdfs.push_back(pdf.string());
    }
    fs::remove(folder / "page.svg");

    auto app = desktop.start(pdfs);
    ASSERT_TRUE(eventually([&] { return has(traced(desktop, app->pid, "shortcut"), "shortcut registered"); }, 10s));
    // The pointer in the bottom-right corner: the card stays inside the screen.
    shell("xdotool mousemove 1439 899");
    shell("xdotool key --clearmodifiers ctrl+alt+u");
    ASSERT_TRUE(eventually([&] { return !visibleWindow(paletteTitle).empty(); })) << windows();
    shell("xdotool type --delay 40 pdf-merge");
    shell("xdotool key Return");
    // The merge really runs here, hence the longer wait. The line must match in full: all three
    // files saved.
    ASSERT_TRUE(eventually([&] { return has(traced(desktop, app->pid, "receipt"), "receipt title=3/3개 저장"); }, 30s))
        << KestTest::readText(desktop.home.path() / ("Kestrand-interaction-" + std::to_string(app->pid) + ".log"));
    // The longer word leaves out the "receipt show" and "receipt close" lines. The lines keep the
    // order of the log, so the front one is the first title the card had.
    const std::vector<std::string> receipt = traced(desktop, app->pid, "receipt title");
    EXPECT_EQ(receipt.front(), "receipt title=3개 처리 중") << "files are counted, not jobs";
    const std::string card = visibleWindow("Kestrand · 드롭 결과");
    ASSERT_FALSE(card.empty()) << windows();
    // With --shell the answer is lines such as WIDTH=244. Each is known by its prefix, and
    // substr() skips exactly that prefix, 6 characters for WIDTH=. A missing line leaves its value
    // at 0, and the checks below fail.
    const std::string geometry = shell("xdotool getwindowgeometry --shell " + card);
    int x = 0, y = 0, width = 0, height = 0;
    for (const std::string& line : KestTest::lines(geometry)) {
        if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
        if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
    }
    EXPECT_EQ(width, 244);
    EXPECT_EQ(height, 58);
    // The screen is 1440 by 900 and the pointer sits on its last pixel. A card of 244 by 58 must
    // therefore start at 1196, 842 to end flush with both edges.
    EXPECT_EQ(x, 1440 - 244);
    EXPECT_EQ(y, 900 - 58);
    picture("receipt-saved");
    // The folder button, right in the card.
    shell("xdotool mousemove " + std::to_string(x + width - 11 - 13) + " " + std::to_string(y + height / 2) +
          " click 1");
    ASSERT_TRUE(eventually([&] { return !KestTest::readText(record).empty(); }, 10s))
        << KestTest::readText(desktop.home.path() / "stub.err");
    // The record has to name a file by URI, and a PDF.
    EXPECT_NE(KestTest::readText(record).find("file://"), std::string::npos);
    EXPECT_NE(KestTest::readText(record).find(".pdf"), std::string::npos) << KestTest::readText(record);
    EXPECT_TRUE(eventually([&] { return has(traced(desktop, app->pid, "receipt"), "receipt close"); }, 10s))
        << "the card closes a while after the finish";
    // Asked once without polling, because the trace has already said that the card closed.
    EXPECT_TRUE(visibleWindow("Kestrand · 드롭 결과").empty());
    EXPECT_EQ(app->stop(), 0);
}

TEST(PaletteHotKey, AGrabHeldByAnotherClientMeansNoHotKeyAndNoMessage) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    desktop.traceOn();
    const fs::path ready = desktop.home.path() / "grabbed";
    // The grabber has to hold the key before the application starts, since the application tries
    // for it during its own start.
    KestTest::Background grabber({KEST_KEY_GRABBER, ready.string()}, {}, desktop.home.path() / "grabber.err");
    // Also stops waiting when the grabber has ended, so a failed grab shows at once; the next
    // check tells the two cases apart.
    ASSERT_TRUE(eventually([&] { return fs::exists(ready) || !grabber.running(); }));
    ASSERT_TRUE(fs::exists(ready)) << KestTest::readText(desktop.home.path() / "grabber.err");

    const fs::path errors = desktop.home.path() / "kestrand.err";
    auto app = desktop.start({}, {}, errors);
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    ASSERT_TRUE(eventually([&] { return !traced(desktop, app->pid, "shortcut").empty(); }, 10s));
    // The whole list is compared, so a registration before or after the refusal would fail as
    // well.
    EXPECT_EQ(traced(desktop, app->pid, "shortcut"), std::vector<std::string>{"shortcut taken"});
    picture("grab-taken");
    shell("xdotool key --clearmodifiers ctrl+alt+u");
    EXPECT_TRUE(app->running());
    EXPECT_TRUE(traced(desktop, app->pid, "palette").empty());
    EXPECT_EQ(app->stop(), 0);
    // Read after the stop, so anything written on the way out counts too.
    EXPECT_EQ(KestTest::readText(errors).find("shortcut"), std::string::npos) << "nothing is said";
}
