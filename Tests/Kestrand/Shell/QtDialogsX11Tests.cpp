// test-label: one-look-x11
// The built program (KEST_PROGRAM) on a virtual display in each interface language: the file
// chooser the workspace opens with Ctrl+O is Qt's own dialog, titled and labelled in that
// language, its dates written as that language writes them. Screenshots go to
// build/test-artefacts/one-look/.
#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace KestTest::AppDesktop;
using KestTest::eventually;

struct Case {
    const char* language;
    const char* chooserTitle;
};

} // namespace

TEST(QtDialogsX11, TheFileChooserSpeaksTheInterfaceLanguage) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("import");
    KEST_REQUIRE_PROGRAM("tesseract");
    if (!fs::exists("/usr/share/qt6/translations/qtbase_ko.qm"))
        GTEST_SKIP() << "Qt's translations are not installed (qt6-translations-l10n)";
    const Case cases[] = {{"ko", "열기"}, {"en", "Open"}, {"ja", "開く"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Desktop desktop;
        // Without a tray host the first start would show its notice over the window.
        fs::create_directories(desktop.home.path() / ".local/share/Kestrand");
        std::ofstream(desktop.home.path() / ".local/share/Kestrand/defaults.json") << R"({"trayMissingNoticeShown": "yes"})";
        auto app = desktop.start({}, {std::string("LANGUAGE=") + c.language});
        std::string window;
        ASSERT_TRUE(eventually([&] { return !(window = visibleWindow("^Kestrand · ")).empty(); })) << windows();
        std::string chooser;
        EXPECT_TRUE(eventually(
            [&] {
                shell("xdotool windowactivate --sync " + window + " key --clearmodifiers ctrl+o");
                return !(chooser = visibleWindow(std::string("^") + c.chooserTitle + "$")).empty();
            },
            10s))
            << windows();
        const fs::path shot = KestTest::artefact("one-look", std::string("file-chooser-") + c.language + ".png");
        shell("import -window root " + KestTest::quoted(shot));
        // The list's dates: no English month in a Korean or Japanese chooser.
        if (!chooser.empty() && std::string(c.language) != "en") {
            const std::string read = shell("tesseract " + KestTest::quoted(shot) + " - -l eng 2>/dev/null");
            EXPECT_EQ(read.find("Dec"), std::string::npos) << read;
        }
        EXPECT_EQ(app->stop(), 0);
    }
}
