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
    std::vector<std::string> lines;
    for (const std::string& line : KestTest::lines(
             KestTest::readText(desktop.home.path() / ("Kestrand-interaction-" + std::to_string(pid) + ".log"))))
        if (line.find(" " + word) != std::string::npos) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::string focus() {
    std::string id = shell("xdotool getwindowfocus 2>/dev/null");
    return id.substr(0, id.find('\n'));
}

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
    bool shown() { return eventually([&] { return !(window = visibleWindow("^other$")).empty(); }); }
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
    ASSERT_TRUE(eventually([&] { return has(traced(desktop, app->pid, "shortcut"), "shortcut registered"); }, 10s))
        << KestTest::readText(desktop.home.path() / ("Kestrand-interaction-" + std::to_string(app->pid) + ".log"));
    Other other(desktop);
    ASSERT_TRUE(other.shown()) << windows();
    other.activate();
    ASSERT_EQ(focus(), other.window);

    shell("xdotool key --clearmodifiers ctrl+alt+u");
    std::string palette;
    ASSERT_TRUE(eventually([&] { return !(palette = visibleWindow(paletteTitle)).empty(); })) << windows();
    EXPECT_TRUE(eventually([&] { return focus() == palette; })) << "focus stayed on " << focus();
    EXPECT_TRUE(has(traced(desktop, app->pid, "palette"), "palette show files=3"));
    picture("palette-open");

    shell("xdotool type --delay 40 pdf");
    picture("palette-pdf");
    shell("xdotool key Down Return");
    ASSERT_TRUE(eventually([&] { return !traced(desktop, app->pid, "receipt show").empty(); }, 10s));
    EXPECT_TRUE(eventually([&] { return visibleWindow(paletteTitle).empty(); })) << "choosing hides the palette";
    EXPECT_TRUE(eventually([&] { return !visibleWindow("Kestrand · 드롭 결과").empty(); })) << windows();
    picture("receipt");

    // Pressed again: shown, and the press after that hides it.
    other.activate();
    shell("xdotool key --clearmodifiers ctrl+alt+u");
    ASSERT_TRUE(eventually([&] { return !visibleWindow(paletteTitle).empty(); })) << windows();
    shell("xdotool key --clearmodifiers ctrl+alt+u");
    EXPECT_TRUE(eventually([&] { return visibleWindow(paletteTitle).empty(); })) << "the second press hides it";
    EXPECT_EQ(app->stop(), 0);
}

TEST(PaletteHotKey, AGrabHeldByAnotherClientMeansNoHotKeyAndNoMessage) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    desktop.traceOn();
    const fs::path ready = desktop.home.path() / "grabbed";
    KestTest::Background grabber({KEST_KEY_GRABBER, ready.string()}, {}, desktop.home.path() / "grabber.err");
    ASSERT_TRUE(eventually([&] { return fs::exists(ready) || !grabber.running(); }));
    ASSERT_TRUE(fs::exists(ready)) << KestTest::readText(desktop.home.path() / "grabber.err");

    const fs::path errors = desktop.home.path() / "kestrand.err";
    auto app = desktop.start({}, {}, errors);
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    ASSERT_TRUE(eventually([&] { return !traced(desktop, app->pid, "shortcut").empty(); }, 10s));
    EXPECT_EQ(traced(desktop, app->pid, "shortcut"), std::vector<std::string>{"shortcut taken"});
    picture("grab-taken");
    shell("xdotool key --clearmodifiers ctrl+alt+u");
    EXPECT_TRUE(app->running());
    EXPECT_TRUE(traced(desktop, app->pid, "palette").empty());
    EXPECT_EQ(app->stop(), 0);
    EXPECT_EQ(KestTest::readText(errors).find("shortcut"), std::string::npos) << "nothing is said";
}
