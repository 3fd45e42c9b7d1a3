// test-label: gesturespage
// The application a desktop entry names, as the gestures page's excluded list knows it: by
// the class its windows carry, read from entries written into a home of the test's own.
#include "Support/DesktopEntries.hpp"
#include "Support/TestSupport.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace KestCore;
namespace fs = std::filesystem;

TEST(DesktopEntryClass, TheWindowClassComesFromTheEntryElseFromItsName) {
    KestTest::IsolatedHome home;
    KestTest::DesktopEntries desktop{home.path()};
    // Written before GIO first reads the folders: it caches them for the process.
    const fs::path foo = desktop.add("kest-foo", "Foo Viewer.app", "", "StartupWMClass=KestFoo\nIcon=kest-foo-icon\n");
    const fs::path bar = desktop.add("kest-bar", "Bar", "");
    const fs::path hidden = desktop.add("kest-gone", "Gone", "", "Hidden=true\n");
    const fs::path link = desktop.folder() / "kest-link.desktop";
    std::ofstream(link) << "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org/\n";
    const fs::path broken = desktop.folder() / "kest-broken.desktop";
    std::ofstream(broken) << "not a key file \x01\n";
    const fs::path marker = home.path() / "started";
    // Reading an entry never starts its program.
    const fs::path loud = desktop.folder() / "kest-loud.desktop";
    std::ofstream(loud) << "[Desktop Entry]\nType=Application\nName=Loud\nExec=touch " << marker.string() << "\n";

    struct Case {
        const char* what;
        fs::path file;
        std::optional<std::string> windowClass;
        std::string name;
    } cases[] = {
        {"StartupWMClass wins", foo, "KestFoo", "Foo Viewer.app"},
        {"without it, the file name less .desktop", bar, "kest-bar", "Bar"},
        {"a deleted entry", hidden, std::nullopt, ""},
        {"a link entry", link, std::nullopt, ""},
        {"no key file", broken, std::nullopt, ""},
        {"no file", home.path() / "missing.desktop", std::nullopt, ""},
        {"a program is not an entry", "/bin/sh", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto app = DesktopOpen::applicationFromFile(c.file);
        ASSERT_EQ(app.has_value(), c.windowClass.has_value()) << c.what;
        if (!app) continue;
        EXPECT_EQ(app->windowClass, *c.windowClass) << c.what;
        EXPECT_EQ(app->name, c.name) << c.what;
        EXPECT_EQ(app->desktopFile, c.file) << c.what;
    }
    EXPECT_EQ(DesktopOpen::applicationFromFile(foo)->icon, "kest-foo-icon");
    EXPECT_EQ(DesktopOpen::applicationFromFile(bar)->icon, "");
    EXPECT_EQ(DesktopOpen::applicationFromFile(loud)->windowClass, "kest-loud");
    EXPECT_FALSE(fs::exists(marker));

    // Installed entries are found by class with ASCII case ignored; deleted ones are not there.
    const auto all = DesktopOpen::installedApplications();
    EXPECT_TRUE(DesktopOpen::application(all, "kestfoo"));
    EXPECT_EQ(DesktopOpen::application("KESTFOO")->desktopFile, foo);
    EXPECT_EQ(DesktopOpen::application("kest-bar")->name, "Bar");
    EXPECT_FALSE(DesktopOpen::application("kest-gone"));
    EXPECT_FALSE(DesktopOpen::application(""));
    EXPECT_FALSE(DesktopOpen::application("kest-nobody"));
    // Case is ignored for ASCII letters only: a dotless ı is not an i.
    EXPECT_FALSE(DesktopOpen::application("kest-bar\xC4\xB1"));
    EXPECT_FALSE(DesktopOpen::application("kest-b\xC4\xB1r"));
}
