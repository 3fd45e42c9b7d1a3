// test-label: settings-families-x11
// The families and watch folders pages for real: settings-demo (KEST_SETTINGS_DEMO) on a virtual
// display; xdotool types into the watch rule's include field and each keystroke reaches the
// library file. Screenshots of both pages, light and dark, in build/test-artefacts/settings-families/.
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

namespace fs = std::filesystem;

// Hands back just the captured output of the command; the callers here ignore even that and judge
// by the demo's printed lines and the library file.
std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

// The home is declared before the window manager, so it is destroyed after it: the manager's error
// file lies inside that folder.
struct Desktop {
    KestTest::IsolatedHome home;
    std::unique_ptr<KestTest::WindowManager> manager;
    // Has to succeed before a picture is taken or a window activated, because xdotool
    // windowactivate asks a running window manager to do the work.
    bool start() {
        manager = std::make_unique<KestTest::WindowManager>(home.path() / "openbox.err");
        return manager->ready();
    }
    // Starts the demo on one page with HOME and XDG_RUNTIME_DIR inside the temporary home, so it
    // works on the library the test has seeded. The error file is named after the page, which is
    // where the tests look when the demo prints nothing.
    std::unique_ptr<KestTest::Background> demo(const std::string& page, const std::string& scheme) {
        return std::make_unique<KestTest::Background>(
            std::vector<std::string>{KEST_SETTINGS_DEMO, "--page", page, "--lang", "en", "--scheme", scheme},
            std::vector<std::string>{"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string()},
            home.path() / (page + ".err"), true);
    }
    // Activates the window first, so that it lies on top when import reads its pixels from the
    // screen.
    void picture(const std::string& window, const std::string& name) {
        shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
        shell("import -window " + window + " " + KestTest::quoted(KestTest::artefact("settings-families", name)) +
              " 2>/dev/null");
    }
};

} // namespace

TEST(LibraryPagesX11, TypingIntoTheIncludeFieldWritesEachKeystroke) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    Desktop desktop;
    ASSERT_TRUE(desktop.start()) << "openbox did not start";
    const fs::path photos = desktop.home.path() / "Photos";
    fs::create_directories(photos);
    {
        // The store lives in its own block and is gone before the demo opens the same file.
        KestCore::LibraryStore store(KestCore::LibraryStore::defaultFile());
        store.update([&](KestCore::Library& library) {
            KestCore::WatchRule rule;
            rule.id = "6F1C2A3B-0000-4000-8000-00000000A001";
            rule.folder = photos.string();
            // Replaces the whole list, so the seeded rule is at index 0, where stored() looks for
            // it.
            library.watchRules = {rule};
        });
    }
    // Both passes share one library: the dark demo opens with the three entries the light pass
    // left, and "raw" has to replace them.
    for (const std::string scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        auto demo = desktop.demo("watch", scheme);
        KestTest::OutputLines lines(demo->out);
        ASSERT_TRUE(KestTest::eventually([&] { return lines.starting("include ").has_value(); }))
            << lines.text << KestTest::readText(desktop.home.path() / "watch.err");
        // Read without a wait of its own, so the demo must have printed its window line by the
        // time the include line is there.
        const std::string window = *lines.starting("window ");
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(lines.starting("include ")->c_str(), "%d %d", &x, &y), 2);
        shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
        shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
              " click 1");
        // Select what is there so the typing replaces it.
        shell("xdotool key --window " + window + " ctrl+a");
        // The light text mixes both separators, a doubled comma and spaces; the empty entry
        // between the commas must vanish, leaving three.
        const std::string typed = scheme == "light" ? "jpg; png,, IMG_*.heic" : "raw";
        // No window is named here, so the keys go to whatever has the focus; the activation and
        // the click above must come first.
        shell("xdotool type --delay 20 " + KestTest::quoted(typed));
        const std::vector<std::string> expected = scheme == "light"
                                                      ? std::vector<std::string>{"jpg", "png", "IMG_*.heic"}
                                                      : std::vector<std::string>{"raw"};
        // Opens a new store on each call, so the answer comes from the file and not from an object
        // that read it earlier.
        auto stored = [] {
            return KestCore::LibraryStore(KestCore::LibraryStore::defaultFile()).library().watchRules.at(0).include;
        };
        EXPECT_TRUE(KestTest::eventually([&] { return stored() == expected; })) << lines.text;
        // One write per keystroke that changed the list: "jpg; png,, IMG_*.heic" changes it 16 times.
        EXPECT_GE(lines.count("library"), scheme == "light" ? 16 : 3) << lines.text;
        desktop.picture(window, "watch-x11-" + scheme + ".png");
        EXPECT_TRUE(demo->running());
    }
}

// Needs no seeded library and no input: once the demo reports its window, the picture can be
// taken.
TEST(LibraryPagesX11, FamiliesPagePictures) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    Desktop desktop;
    ASSERT_TRUE(desktop.start()) << "openbox did not start";
    for (const std::string scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        auto demo = desktop.demo("families", scheme);
        KestTest::OutputLines lines(demo->out);
        ASSERT_TRUE(KestTest::eventually([&] { return lines.starting("window ").has_value(); }))
            << KestTest::readText(desktop.home.path() / "families.err");
        desktop.picture(*lines.starting("window "), "families-x11-" + scheme + ".png");
        EXPECT_TRUE(demo->running());
    }
}
