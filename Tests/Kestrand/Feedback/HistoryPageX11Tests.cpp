// test-label: history-view-x11
// The history page of the running application (KEST_PROGRAM) on a virtual display, after
// real conversions by the application's kernel (KEST_KERNEL_DRIVER): searched, opened,
// revealed, opened with another application, undone to the Trash, removed and cleared,
// all through the pointer and the keyboard (xdotool).
#include "Kestrand/Feedback/HistoryRow.hpp"
#include "QtSupport/AppDesktop.hpp"
#include "Support/DesktopEntries.hpp"
#include "Support/TestSupport.hpp"

#include "KestCore/Kernel/Jobs/HistoryStore.hpp"

#include <QImage>
#include <QLayout>
#include <gtest/gtest.h>

#include <fstream>

#include <chrono>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace KestTest::AppDesktop;
using KestTest::Background;
using KestTest::eventually;
using Kestrand::HistoryRow;

// The page is the settings window's history page: right of the sidebar, under the page title,
// in a scroll area whose bar is always there; the list 1 inside its card within the page's
// 22-point margin. Where the page lies is read from the window's picture (openHistory).
constexpr int pageMargin = 22;
struct PageFrame {
    int left = 0;  // the page's left edge
    int top = 0;   // the page's top edge
    int right = 0; // the page's right edge, left of its scroll bar
};
PageFrame frame;
int listInset() { return frame.left + pageMargin + 1; }
int listRight() { return frame.right - pageMargin - 1; }

enum class Thumb { warm, cool };

// The pictures of the two kinds of result, down the thumbnail column: which, and the
// centre line of its row, top to bottom.
struct Shown {
    Thumb thumb;
    int centre;
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> thumbnails(const QImage& image) {
    std::vector<Shown> found;
    const int x = listInset() + HistoryRow::marginX + HistoryRow::thumbSide / 2;
    int start = -1;
    Thumb kind = Thumb::warm;
    for (int y = 0; y <= image.height(); ++y) {
        const QColor c = y < image.height() ? image.pixelColor(x, y) : QColor(Qt::white);
        const bool warm = c.red() > 110 && c.blue() < 200 && c.green() < 190 && c.saturation() > 90;
        const bool cool = c.red() < 60 && (c.green() > 90 || c.blue() > 90) && c.saturation() > 90;
        if ((warm || cool) && start < 0) {
            start = y;
            kind = warm ? Thumb::warm : Thumb::cool;
        } else if (!warm && !cool && start >= 0) {
            if (y - start >= 10) found.push_back({kind, (start + y - 1) / 2});
            start = -1;
        }
    }
    return found;
}

int blackPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xffffff) == 0;
    return count;
}

std::vector<Thumb> kinds(const std::vector<Shown>& shown) {
    std::vector<Thumb> out;
    for (const Shown& s : shown) out.push_back(s.thumb);
    return out;
}

struct Page {
    std::string window;
    fs::path folder;
    int width = 0;
    int shots = 0;

    QImage shot(const std::string& name = "") {
        const fs::path file = name.empty() ? folder / ("look-" + std::to_string(++shots) + ".png")
                                           : KestTest::artefact("history-view-x11", name);
        shell("import -window " + window + " " + KestTest::quoted(file));
        QImage image(QString::fromStdString(file.string()));
        width = image.width();
        return image;
    }
    // The screen where the window is, with whatever covers it (a window's own picture
    // leaves what covers it black).
    QImage screen(const std::string& name) {
        const fs::path file = KestTest::artefact("history-view-x11", name);
        shell("import -window root " + KestTest::quoted(file));
        // xwininfo's absolute corner: xdotool's position counts the title bar twice.
        const std::string where = shell("xwininfo -id " + window);
        int x = 0, y = 0, w = 0, h = 0;
        std::sscanf(where.c_str() + where.find("Absolute upper-left X:"), "Absolute upper-left X: %d", &x);
        std::sscanf(where.c_str() + where.find("Absolute upper-left Y:"), "Absolute upper-left Y: %d", &y);
        std::sscanf(where.c_str() + where.find("Width:"), "Width: %d", &w);
        std::sscanf(where.c_str() + where.find("Height:"), "Height: %d", &h);
        return QImage(QString::fromStdString(file.string())).copy(x, y, w, h);
    }
    std::vector<Thumb> rows() { return kinds(thumbnails(shot())); }
    bool showsRows(const std::vector<Thumb>& expected) {
        return eventually([&] { return rows() == expected; }, 10s);
    }
    // The row whose centre line is `centre`, in window coordinates.
    QRect row(int centre) const {
        return QRect(listInset(), centre - HistoryRow::height() / 2, listRight() - listInset(), HistoryRow::height());
    }
    void click(QPoint at, int button = 1) {
        shell("xdotool mousemove --window " + window + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
              " click " + std::to_string(button));
    }
    // The window of a question in front of the page, or empty.
    std::string question() const {
        std::string active = shell("xdotool getactivewindow 2>/dev/null");
        if (!active.empty()) active.pop_back();
        return active == window ? "" : active;
    }
    // The manager may still name a closed window active: gone is gone from the screen.
    static bool gone(const std::string& id) {
        return shell("xwininfo -id " + id + " 2>&1").find("IsViewable") == std::string::npos;
    }
    void keys(const std::string& names) { shell("xdotool key --delay 120 " + names); }
    void type(const std::string& text) { shell("xdotool type --delay 40 " + KestTest::quoted(text)); }
    // Into the search box, all of its text chosen.
    QPoint searchBox() const { return QPoint(frame.left + pageMargin, frame.top + pageMargin) + QPoint(178, 8); }
    void search(const std::string& text) {
        click(searchBox());
        keys("ctrl+a BackSpace");
        if (!text.empty()) type(text);
    }
};

struct Fixture {
    Desktop desktop;
    KestTest::DesktopEntries entries{desktop.home.path()};
    fs::path in = desktop.home.path() / "사진 들";
    std::unique_ptr<Background> tray;

    // Two jobs by the application's kernel: c.jpg, then a.jpg and b.jpg (the newest, on top).
    void convert() {
        fs::create_directories(in);
        ASSERT_EQ(KestTest::runShell("cd " + KestTest::quoted(in) +
                                     " && convert -size 300x200 gradient:orange-purple a.jpg && cp a.jpg b.jpg"
                                     " && convert -size 300x200 gradient:green-blue c.jpg")
                      .status,
                  0);
        for (const std::string files : {"c.jpg", "a.jpg b.jpg"}) {
            const KestTest::CommandResult run = KestTest::runShell(
                "cd " + KestTest::quoted(in) + " && " + KestTest::quoted(KEST_KERNEL_DRIVER) + " run to-png " + files + " 2>&1");
            ASSERT_EQ(run.status, 0) << run.out;
        }
        // What the desktop opens: a viewer for pictures, a file manager for folders.
        entries.add("kest-viewer", "Viewer", "image/png;");
        entries.add("kest-files", "Files", "inode/directory;");
        entries.setDefault("image/png", "kest-viewer");
        entries.setDefault("inode/directory", "kest-files");
    }
    // Beside a tray, so that no notice about a missing one covers the page. The window keeps its
    // taskbar entry: openbox gives the focus back to no skipped window when a question closes.
    void startTray() {
        const fs::path settings = desktop.home.path() / ".local/share/Kestrand/settings.json";
        fs::create_directories(settings.parent_path());
        std::ofstream(settings) << R"({"showDockIcon": true})";
        ASSERT_TRUE(desktop.managerReady());
        tray = std::make_unique<Background>(std::vector<std::string>{"trayer", "--edge", "top", "--SetDockType", "true"},
                                            std::vector<std::string>{}, desktop.home.path() / "trayer.err");
        ASSERT_TRUE(eventually([] { return shell("xdotool search --classname '^panel$' 2>/dev/null") != ""; }));
    }
    std::vector<KestCore::HistoryEntry> history() const {
        return KestCore::HistoryStore(desktop.home.path() / ".local/share/Kestrand/history.json", 200,
                                      KestCore::FileOps::system())
            .entries();
    }
};

std::string workspaceTitle(const std::string& language) {
    if (language == "en") return "Kestrand · File Workspace";
    if (language == "ja") return "Kestrand · ファイル作業室";
    return title;
}

std::string settingsTitle(const std::string& language) {
    if (language == "en") return "Kestrand Settings";
    if (language == "ja") return "Kestrand 設定";
    return "Kestrand 설정";
}

// The link-blue text at the right of the home page's header (the pictures of the rows are on the left).
QRect showAllLink(const QImage& image) {
    QRect link;
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() * 3 / 5; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 160 && c.red() < 90 && c.green() < 90) link |= QRect(x, y, 1, 1);
        }
    return link;
}

// The page's frame in the window: it starts right of the sidebar's line; its top is the search
// box's (white on the window's grey) less the margin; its right edge is where the scroll bar begins.
void locatePage(const QImage& image) {
    const QColor background = image.pixelColor(image.width() / 2, image.height() - 3);
    int x = 0;
    while (x < image.width() / 2 && image.pixelColor(x, image.height() - 3) != background) ++x;
    frame.left = x;
    const int column = frame.left + pageMargin + 40;
    int y = 30;
    while (y < image.height() && image.pixelColor(column, y).lightness() < 250) ++y;
    frame.top = y - pageMargin;
    int right = image.width() - 1;
    while (right > frame.left && image.pixelColor(right, image.height() - 3) != background) --right;
    frame.right = right + 1;
}

// The way a user reaches the page: the file manager's collect shows the settings window on its home
// page, whose "show all" link switches the same window to the history page.
std::string openHistory(Desktop& desktop, const fs::path& file, const std::string& language) {
    const KestTest::CommandResult collect = desktop.run("-service collect " + KestTest::quoted(file.string()));
    EXPECT_EQ(collect.status, 0) << collect.out;
    std::string window;
    if (!eventually([&] { return !(window = visibleWindow(settingsTitle(language))).empty(); })) return "";
    const fs::path picture = KestTest::artefact("history-view-x11", "home-" + language + ".png");
    const bool switched = eventually(
        [&] {
            shell("import -window " + window + " " + KestTest::quoted(picture));
            const QRect link = showAllLink(QImage(QString::fromStdString(picture.string())));
            if (link.isEmpty()) return false;
            shell("xdotool mousemove --window " + window + " " + std::to_string(link.center().x()) + " " +
                  std::to_string(link.center().y()) + " click 1");
            // The history page has no such link.
            return eventually(
                [&] {
                    const fs::path now = KestTest::artefact("history-view-x11", "switched-" + language + ".png");
                    shell("import -window " + window + " " + KestTest::quoted(now));
                    const QImage image(QString::fromStdString(now.string()));
                    if (!showAllLink(image).isEmpty()) return false;
                    locatePage(image);
                    return true;
                },
                2s);
        },
        15s);
    return switched ? window : "";
}

} // namespace

TEST(HistoryPageX11, ConvertedFilesAreSearchedOpenedUndoneRemovedAndCleared) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("trayer");
    Fixture fixture;
    fixture.convert();
    fixture.startTray();
    ASSERT_EQ(fixture.history().size(), 2u);
    const fs::path a = fixture.in / "a.png", b = fixture.in / "b.png";

    // The page as each language draws it, with everything and with nothing found.
    for (const std::string language : {"en", "ja"}) {
        auto app = fixture.desktop.start({}, {"LANGUAGE=" + language});
        Page page{"", fixture.desktop.home.path()};
        ASSERT_TRUE(eventually([&] { return !visibleWindow(workspaceTitle(language)).empty(); })) << windows();
        ASSERT_FALSE((page.window = openHistory(fixture.desktop, fixture.in / "c.jpg", language)).empty()) << windows();
        ASSERT_TRUE(page.showsRows({Thumb::warm, Thumb::cool})) << "both results, newest first";
        page.shot("page-" + language + ".png");
        page.search("zzz");
        ASSERT_TRUE(page.showsRows({}));
        page.shot("no-match-" + language + ".png");
        EXPECT_EQ(app->stop(), 0);
    }

    auto app = fixture.desktop.start();
    Page page{"", fixture.desktop.home.path()};
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    ASSERT_FALSE((page.window = openHistory(fixture.desktop, fixture.in / "c.jpg", "ko")).empty()) << windows();
    ASSERT_TRUE(page.showsRows({Thumb::warm, Thumb::cool}));
    const std::vector<Shown> shown = thumbnails(page.shot("page-ko.png"));
    const QRect top = page.row(shown.front().centre);

    page.search("a.jp");
    EXPECT_TRUE(page.showsRows({Thumb::warm})) << "a.jpg's job only";
    page.shot("search-ko.png");
    page.search("zzz");
    EXPECT_TRUE(page.showsRows({}));
    page.shot("no-match-ko.png");
    page.search("");
    ASSERT_TRUE(page.showsRows({Thumb::warm, Thumb::cool}));

    page.click(HistoryRow::openButton(top).center());
    EXPECT_TRUE(eventually([&] { return fixture.entries.launched() == "kest-viewer " + a.string() + "\n"; }, 10s))
        << fixture.entries.launched();
    // Nothing serves the file manager's bus name here: the folder opens instead.
    page.click(HistoryRow::revealButton(top).center());
    EXPECT_TRUE(eventually(
        [&] { return fixture.entries.launched().find("kest-files " + fixture.in.string() + "\n") != std::string::npos; },
        10s))
        << fixture.entries.launched();
    // More menu: Open With ▸ (its first entry is the default), Undo, divider, Remove.
    page.click(HistoryRow::moreButton(top).center());
    page.keys("Down Right");
    // Menus are windows of their own, black until they first paint.
    EXPECT_TRUE(eventually([&] { return blackPixels(page.screen("open-with-ko.png")) < 3000; }, 10s));
    page.keys("Return");
    EXPECT_TRUE(eventually([&] { return KestTest::lines(fixture.entries.launched()).size() == 3; }, 10s));
    EXPECT_EQ(KestTest::lines(fixture.entries.launched()).back(), "kest-viewer " + a.string());

    page.click(HistoryRow::moreButton(top).center());
    page.keys("Down Down Return");
    const fs::path trash = fixture.desktop.home.path() / ".local/share/Trash";
    EXPECT_TRUE(eventually([&] { return fs::exists(trash / "files/a.png") && fs::exists(trash / "files/b.png"); }, 10s));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(fixture.in / "c.png")) << "the other job's result stays";
    // The Trash's own record of where each file was.
    EXPECT_NE(KestTest::readText(trash / "info/a.png.trashinfo").find("Path="), std::string::npos);
    const KestTest::CommandResult listed = KestTest::runShell("gio list trash:// 2>&1");
    if (listed.status == 0) {
        EXPECT_NE(listed.out.find("a.png"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("b.png"), std::string::npos) << listed.out;
    } else {
        std::printf("gio cannot list trash:// here (no GVfs): %s", listed.out.c_str());
    }
    ASSERT_TRUE(eventually([&] {
        const auto entries = fixture.history();
        return entries.size() == 2 && !entries.front().canUndo();
    }));
    // The pictures stay, kept by path; the undo message now stands above the list.
    std::vector<Shown> undone;
    ASSERT_TRUE(eventually([&] {
        undone = thumbnails(page.shot());
        return kinds(undone) == std::vector<Thumb>{Thumb::warm, Thumb::cool} && undone.front().centre > top.center().y();
    }));
    page.shot("undone-ko.png");

    // Context menu of the undone job: Show in Folder, Remove.
    page.click(page.row(undone.front().centre).center(), 3);
    page.keys("Down Down Return");
    EXPECT_TRUE(eventually([&] { return fixture.history().size() == 1; }, 10s));

    // Clear History asks; Return keeps everything, the clear button then empties it.
    page.click(page.searchBox());
    page.keys("Tab space");
    std::string question;
    const auto asked = [&] {
        question = page.question();
        return !question.empty() && !Page::gone(question);
    };
    ASSERT_TRUE(eventually(asked, 10s)) << windows();
    EXPECT_TRUE(eventually([&] { return blackPixels(page.screen("clear-ko.png")) < 3000; }, 10s));
    page.keys("Return");
    EXPECT_TRUE(eventually([&] { return Page::gone(question); }, 10s)) << windows();
    EXPECT_EQ(fixture.history().size(), 1u) << "kept";
    page.click(page.searchBox());
    page.keys("Tab space");
    ASSERT_TRUE(eventually(asked, 10s)) << windows();
    page.keys("shift+Tab space");
    EXPECT_TRUE(eventually([&] { return fixture.history().empty(); }, 10s));
    EXPECT_TRUE(fs::exists(fixture.in / "c.png")) << "clearing forgets, it deletes nothing";
    EXPECT_TRUE(page.showsRows({}));
    page.shot("empty-ko.png");
    EXPECT_EQ(app->stop(), 0);
}
