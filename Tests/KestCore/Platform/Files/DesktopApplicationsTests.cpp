// test-label: history-view
// The applications the desktop offers for a type, and opening files with one, over
// entries written into a home of the test's own.
#include "Support/DesktopEntries.hpp"
#include "Support/TestSupport.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Checks that listing puts the default application first and names none twice, that opening passes
// a file on as one argument, and that the folders searched follow the environment. Entries and the
// default are written first, then listed, and the first one listed is launched. Its record may
// appear only after the launch call has returned, so this helper asks every 20 ms and gives up
// after ten seconds; the condition is tried at least once.
bool eventually(const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

TEST(DesktopApplications, DefaultFirstEachOnceThenLaunchedWithTheFile) {
    KestTest::IsolatedHome home;
    KestTest::DesktopEntries desktop{home.path()};
    // Written before GIO first reads the folders: it caches them for the process.
    for (int i = 1; i <= 14; ++i) {
        // The id is padded but the name is not, so number 7 is kest-viewer-07 with the name
        // "Viewer 7".
        const std::string id = "kest-viewer-" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        desktop.add(id, "Viewer " + std::to_string(i), "image/png;");
    }
    // Hidden has the right type but is marked as deleted, and Text has another type; neither may
    // be listed.
    desktop.add("kest-hidden", "Hidden", "image/png;", "Hidden=true\n");
    desktop.add("kest-text", "Text", "text/plain;");
    // Number 7 is first neither by name nor by order of writing, so only the default setting can
    // bring it to the front.
    desktop.setDefault("image/png", "kest-viewer-07");

    const std::vector<DesktopOpen::Application> apps = DesktopOpen::applications("image/png");
    // At least 14 leaves room for other applications, and stopping here protects the front() calls
    // below.
    ASSERT_GE(apps.size(), 14u);
    EXPECT_EQ(apps.front().id, "kest-viewer-07.desktop");
    EXPECT_EQ(apps.front().name, "Viewer 7");
    EXPECT_EQ(apps.front().desktopFile, desktop.folder() / "kest-viewer-07.desktop");
    std::vector<std::string> ids;
    for (const auto& app : apps) ids.push_back(app.id);
    // Sorting a copy puts equal ids side by side, where adjacent_find sees them.
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an application listed twice";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "kest-hidden.desktop"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "kest-text.desktop"), 0);
    EXPECT_TRUE(DesktopOpen::applications("").empty());
    EXPECT_TRUE(DesktopOpen::applications("application/x-kest-nobody").empty());

    // A name a shell would act on stays one file.
    const fs::path file = home.path() / "a b; touch pwned.png";
    std::ofstream(file) << "x";
    ASSERT_TRUE(DesktopOpen::openWith(apps.front().desktopFile, {file}));
    EXPECT_TRUE(eventually([&] { return !desktop.launched().empty(); }));
    // The exact text shows one launch with the whole path, spaces and semicolon included.
    EXPECT_EQ(desktop.launched(), "kest-viewer-07 " + file.string() + "\n");
    EXPECT_FALSE(fs::exists(home.path() / "pwned.png"));

    struct Case {
        const char* name;
        fs::path entry;
    };
    const fs::path link = home.path() / "link.desktop";
    // A well-formed entry, but of a type that has no program to start.
    std::ofstream(link) << "[Desktop Entry]\nType=Link\nName=Web\nURL=https://example.com\n";
    const Case refused[] = {
        {"missing entry", home.path() / "none.desktop"},
        {"hidden entry", desktop.folder() / "kest-hidden.desktop"},
        {"a link, not an application", link},
        {"not a desktop entry", file},
    };
    for (const Case& c : refused) EXPECT_FALSE(DesktopOpen::openWith(c.entry, {file})) << c.name;
    EXPECT_FALSE(DesktopOpen::openWith(apps.front().desktopFile, {})) << "no files";
}

TEST(DesktopApplications, FoldersFollowTheDataVariables) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder other;
    fs::create_directories(home.path() / ".local/share/applications");
    fs::create_directories(other.path() / "applications");
    // Of the four parts only the first counts: the second is empty, the third is not absolute and
    // the last names no folder. The home's own folder still comes before it.
    setenv("XDG_DATA_DIRS", (other.path().string() + "::relative:/kest-missing").c_str(), 1);
    EXPECT_EQ(DesktopOpen::applicationFolders(),
              (std::vector<fs::path>{home.path() / ".local/share/applications", other.path() / "applications"}));
    unsetenv("XDG_DATA_DIRS");
}
