// test-label: sheetprintwindow-x11
// The sheet print window as the application opens it (tool-window-demo --real, KEST_TOOL_WINDOW_DEMO,
// with the office suite's sheet printing through the kernel's bridge) under
// openbox, driven with xdotool over a three-sheet workbook written by the
// core's workbook writer: one PDF per sheet, the second sheet in landscape,
// Return exports three PDFs beside the workbook. The screenshot goes to
// build/test-artefacts/sheetprintwindow/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include "KestCore/Engines/Docs/Tools/SheetPrinting.hpp"
#include "KestCore/Formats/Sheets/WorkbookWriter.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintJob.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace K = KestCore;
using namespace std::chrono_literals;
using KestTest::eventually;
using KestTest::quoted;
using namespace KestTest::ToolWindows;

// Exports a three-sheet workbook through the live window and checks the PDFs it leaves. The demo's
// printed lines are the only view into the window: parse() turns each state line into a State,
// Window::state() keeps the newest, and until() polls it, so clicks wait on what the window
// reports and not on fixed delays. The order matters: the window must be open before its id is
// used, the first preview idle before options are clicked, and the export reported before the
// files are read.
struct State {
    std::string file, detail, selected, shown, rendering, primary, perSheet, landscape, error;
};

std::optional<State> parse(const std::string& line) {
    // The prefix with its space is 12 characters, which is what substr(12) drops below. Lines of
    // other kinds give nullopt and are passed over by state().
    if (line.rfind("sheet-print ", 0) != 0) return std::nullopt;
    std::istringstream fields(line.substr(12));
    State s;
    // The order here must match the order in which the demo prints the fields. A line with fewer
    // fields leaves the remaining ones empty, and text after the ninth separator is ignored.
    for (std::string* field : {&s.file, &s.detail, &s.selected, &s.shown, &s.rendering, &s.primary, &s.perSheet,
                               &s.landscape, &s.error})
        std::getline(fields, *field, '|');
    return s;
}

struct Window {
    Demo& demo;
    std::string id;
    std::optional<State> state() const {
        std::optional<State> found;
        // Walks the whole transcript and lets later lines overwrite earlier ones, so the last
        // state line wins.
        for (const auto& line : demo.lines())
            if (auto s = parse(line)) found = s;
        return found;
    }
    std::optional<std::pair<int, int>> at(const std::string& name) const { return demo.at(name); }
    template <class Test> bool until(Test test, std::chrono::milliseconds limit = 15s) const {
        // No state line yet counts as "not yet", so `test` is called only with a parsed state.
        return eventually([&] { const auto s = state(); return s && test(*s); }, limit);
    }
    // Clicks until the state shows it arrived: a busy window manager may lose a click.
    template <class Done> bool press(const std::string& name, Done done) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The position is looked up again on each attempt, as the layout may have moved since
            // the last one. A name without a reported position fails at once instead of using up
            // the attempts.
            const auto place = at(name);
            if (!place) return false;
            clickAt(id, *place);
            if (until(done, 4s)) return true;
        }
        return false;
    }
};

// The first page's size as pdfinfo reads it: width and height in points.
std::pair<double, double> pageSize(const fs::path& pdf) {
    const std::string info = shell("pdfinfo " + quoted(pdf) + " 2>/dev/null");
    const auto at = info.find("Page size:");
    // With {0, 0} neither the portrait nor the landscape comparison in the test can hold, so an
    // unreadable PDF fails there.
    if (at == std::string::npos) return {0, 0};
    double w = 0, h = 0;
    // The 10 skips the length of "Page size:". From "Page size:  595 x 842 pts" this reads w = 595
    // and h = 842.
    std::sscanf(info.c_str() + at + 10, " %lf x %lf", &w, &h);
    return {w, h};
}

} // namespace

TEST(SheetPrintWindowX11, ExportsOnePDFPerSheetBesideTheWorkbook) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("import");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    KEST_REQUIRE_PROGRAM("qpdf");
    if (!K::SheetPrinting::status().available) GTEST_SKIP() << "sheet printing through LibreOffice is not available here";
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    const fs::path book = folder / "Book.xlsx";
    // The three distinct sheet names are what the window reports as selected, and "row Beta" below
    // depends on the second one.
    K::DocSheetIO::writeXLSX({K::DocSheet::fromStrings("Alpha", {{"first", "1"}}, true),
                              K::DocSheet::fromStrings("Beta", {{"second", "2"}}, true),
                              K::DocSheet::fromStrings("Gamma", {{"third", "3"}}, true)},
                             book);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"sheetPrint", book.string(), "--real"}, "sheetprint");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));

    // Loading chooses the first sheet and the office suite renders it.
    ASSERT_TRUE(w.until([](const State& s) { return s.shown == "preview" && s.rendering == "idle"; }, 90s))
        << demo.transcript();
    EXPECT_EQ(w.state()->detail, "시트 3개");
    EXPECT_EQ(w.state()->selected, "Alpha");
    EXPECT_EQ(w.state()->primary, "on");

    ASSERT_TRUE(w.press("시트마다 PDF 따로", [](const State& s) { return s.perSheet == "1"; })) << demo.transcript();
    ASSERT_TRUE(w.press("row Beta", [](const State& s) { return s.selected == "Beta"; })) << demo.transcript();
    // One flag per sheet, each followed by a comma: only the second sheet, selected just before,
    // has turned. This step must therefore come after choosing Beta.
    ASSERT_TRUE(w.press("가로", [](const State& s) { return s.landscape == "0,1,0,"; })) << demo.transcript();
    // Waits for idle once more so that the picture is not taken in the middle of a render.
    ASSERT_TRUE(w.until([](const State& s) { return s.rendering == "idle"; }, 90s)) << demo.transcript();
    shell("import -window " + w.id + " " + quoted(KestTest::artefact("sheetprintwindow", "x11-window.png")) +
          " 2>/dev/null");

    activate(w.id);
    // Sent once, unlike the clicks, which press() repeats; the window is activated first for that
    // reason.
    shell("xdotool key --window " + w.id + " Return");
    ASSERT_TRUE(demo.saw("result saved 3", 120s)) << demo.transcript();
    std::vector<std::string> saved;
    // Names are collected in the order they were printed, so the comparison below also fixes the
    // sheet order: the first PDF has the workbook's bare name, the next ones end in _p2 and _p3.
    for (const auto& line : demo.lines())
        if (line.rfind("saved ", 0) == 0) saved.push_back(line.substr(6));
    EXPECT_EQ(saved, (std::vector<std::string>{"Book.pdf", "Book_p2.pdf", "Book_p3.pdf"}));
    for (const std::string& name : saved)
        EXPECT_EQ(KestTest::runShell("qpdf --check " + quoted(folder / name)).status, 0) << name;
    const auto [w1, h1] = pageSize(folder / "Book.pdf");
    const auto [w2, h2] = pageSize(folder / "Book_p2.pdf");
    EXPECT_LT(w1, h1) << "sheet 1 stays portrait";
    EXPECT_GT(w2, h2) << "sheet 2 is printed in landscape";
    const fs::path renders = K::Paths::cacheFolder() / K::sheetPrintFolder;
    // A folder that was never made passes as well as one that was emptied.
    EXPECT_TRUE(!fs::exists(renders) || fs::is_empty(renders)) << "the renderer's folders are removed";
}
