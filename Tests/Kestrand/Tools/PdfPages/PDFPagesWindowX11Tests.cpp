// test-label: pdfpageswindow-x11
// The PDF page editor as the application opens it (tool-window-demo --real,
// KEST_TOOL_WINDOW_DEMO) under openbox, driven with xdotool over PDFs made by
// rsvg-convert and qpdf: a click and a Shift-click select cards, a drag moves
// them to the front, "]" turns them, Escape clears the selection while the
// window stays, Return saves "a (2).pdf" and moves to b.pdf; in a folder
// nobody may write into, Return shows the red text, writes nothing and the
// window stays. Screenshots go to build/test-artefacts/pdfpageswindow/.
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"

#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using KestTest::quoted;
using namespace KestTest::ToolWindows;

void screenshot(const std::string& name) {
    shell("import -window root " + quoted(KestTest::artefact("pdfpageswindow", name)) + " 2>/dev/null");
}

struct State {
    std::string file, detail, status, primary, selected;
};

struct Window {
    Demo& demo;
    std::string id;

    std::optional<State> state() const {
        std::optional<State> found;
        for (const auto& line : demo.lines()) {
            if (line.rfind("pdfpages-window ", 0) != 0) continue;
            std::istringstream fields(line.substr(16));
            State s;
            for (std::string* field : {&s.file, &s.detail, &s.status, &s.primary, &s.selected})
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
    bool click(const std::string& name, const std::string& held = "") const {
        const auto place = numbers("at " + name);
        if (place.size() != 2) return false;
        shell("xdotool mousemove --window " + id + " " + std::to_string(place[0]) + " " + std::to_string(place[1]));
        if (!held.empty()) shell("xdotool keydown " + held);
        shell("xdotool click 1");
        if (!held.empty()) shell("xdotool keyup " + held);
        return true;
    }
    void key(const std::string& keys) const { shell("xdotool key " + keys); }
};

// Whether a file can be made in `folder` now.
bool writable(const fs::path& folder) {
    const fs::path probe = folder / ".probe";
    if (!std::ofstream(probe)) return false;
    fs::remove(probe);
    return true;
}

// A folder no one may write into while it lives: its mode for a user, the immutable
// attribute for root, whom the mode does not stop. Both are taken off again at the end.
struct Sealed {
    fs::path folder;
    bool immutable = false;
    explicit Sealed(fs::path sealed) : folder(std::move(sealed)) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        if (writable(folder))
            immutable = std::system(("chattr +i " + quoted(folder) + " 2>/dev/null").c_str()) == 0;
    }
    ~Sealed() {
        if (immutable) std::system(("chattr -i " + quoted(folder)).c_str());
        fs::permissions(folder, fs::perms::owner_all);
    }
    bool sealed() const { return !writable(folder); }
};

} // namespace

TEST(PDFPagesWindowX11, ASaveIntoAFolderNobodyMayWriteShowsTheRedTextAndWritesNothing) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PDF_TOOLS();
    KestTest::TempFolder folder;
    fs::create_directories(folder / "shut");
    const fs::path a = KestTest::Pdf::joined(folder, "shut/a.pdf", {KestTest::Pdf::page(folder, "p.pdf")});
    Sealed shut(folder / "shut");
    if (!shut.sealed()) GTEST_SKIP() << "no way here to make a folder nobody may write into (chattr)";
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"pdfPages", a.string(), "--real"}, "pdfpages");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));
    ASSERT_TRUE(w.until([](const State& s) { return s.detail == "1쪽"; }, 30s)) << demo.transcript();
    EXPECT_EQ(w.state()->primary, "사본으로 저장");
    w.key("Return");
    ASSERT_TRUE(w.until([](const State& s) {
        return s.status == "PDF를 저장하지 못했어요. 이 폴더에 쓸 권한이 있는지 확인하세요.";
    })) << demo.transcript();
    screenshot("read-only.png");
    std::this_thread::sleep_for(300ms); // the point is that the window stays
    EXPECT_FALSE(demo.has("live 0"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder / "shut")) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"a.pdf"}) << "nothing written, no hidden file left";
}

TEST(PDFPagesWindowX11, SelectsTurnsAndSavesACopyThenMovesOn) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("import");
    KEST_REQUIRE_PDF_TOOLS();
    KestTest::TempFolder folder;
    std::vector<fs::path> pages;
    for (int i = 0; i < 5; ++i)
        pages.push_back(KestTest::Pdf::page(folder, "p" + std::to_string(i) + ".pdf", "", 300 + 20 * i));
    const fs::path a = KestTest::Pdf::joined(folder, "a.pdf", pages);
    const fs::path b = KestTest::Pdf::joined(folder, "b.pdf", {pages[0], pages[1]});
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"pdfPages", a.string(), b.string(), "--real"}, "pdfpages");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));
    ASSERT_TRUE(w.until([](const State& s) { return s.file == "a.pdf 1 / 2" && s.detail == "5쪽"; }, 30s))
        << demo.transcript();
    EXPECT_EQ(w.state()->primary, "저장하고 다음");
    screenshot("opened.png");

    ASSERT_TRUE(w.click("card3"));
    ASSERT_TRUE(w.until([](const State& s) { return s.selected == "3 "; })) << demo.transcript();
    ASSERT_TRUE(w.click("card5", "shift"));
    ASSERT_TRUE(w.until([](const State& s) { return s.selected == "3 4 5 " && s.status == "3쪽 선택"; }))
        << demo.transcript();
    // Dragged by card 4 onto card 1: the three go to the front.
    const auto from = w.numbers("at card4"), to = w.numbers("at card1");
    ASSERT_EQ(from.size(), 2u);
    ASSERT_EQ(to.size(), 2u);
    shell("xdotool mousemove --window " + w.id + " " + std::to_string(from[0]) + " " + std::to_string(from[1]) +
          " mousedown 1");
    for (int step = 1; step <= 8; ++step)
        shell("xdotool mousemove --window " + w.id + " " + std::to_string(from[0] + (to[0] - from[0]) * step / 8) +
              " " + std::to_string(from[1] + (to[1] - from[1]) * step / 8) + " sleep 0.05");
    shell("xdotool sleep 0.2 mouseup 1");
    ASSERT_TRUE(w.until([](const State& s) { return s.selected == "1 2 3 "; })) << demo.transcript();
    w.key("bracketright");
    screenshot("turned.png");
    w.key("Escape");
    ASSERT_TRUE(w.until([](const State& s) { return s.selected.empty(); })) << demo.transcript();
    std::this_thread::sleep_for(300ms); // the point is that the window stays
    EXPECT_FALSE(demo.has("live 0"));

    w.key("Return");
    ASSERT_TRUE(w.until([](const State& s) { return s.file == "b.pdf 2 / 2" && s.detail == "2쪽"; }, 30s))
        << demo.transcript();
    EXPECT_EQ(w.state()->primary, "사본으로 저장");
    screenshot("next.png");
    const fs::path copy = folder / "a (2).pdf";
    ASSERT_TRUE(fs::exists(copy));
    const auto preview = KestCore::PdfModule::openPreview(copy);
    ASSERT_EQ(preview->pageCount(), 5);
    std::vector<int> widths, turns;
    for (int i = 0; i < 5; ++i) {
        widths.push_back(int(std::lround(preview->pageBox(i)->width)));
        turns.push_back(preview->rotation(i));
    }
    EXPECT_EQ(widths, (std::vector<int>{340, 360, 380, 300, 320}));
    EXPECT_EQ(turns, (std::vector<int>{90, 90, 90, 0, 0}));
    EXPECT_EQ(KestTest::Pdf::pageCount(a), 5);
}
