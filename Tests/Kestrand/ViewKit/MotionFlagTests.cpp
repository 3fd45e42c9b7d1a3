// test-label: fixed-start
// The desktop's reduce-motion flag, which every animation asks for on each
// frame: read from KDE's file once, and again only when the file or GNOME's
// key changes.
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "QtSupport/StudioFixtures.hpp"

#include <QApplication>

#include <gio/gio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;

// Runs while the program's globals are set up, before main and so before any test reads a setting.
// Only the side effect counts; the value itself is not used.
[[maybe_unused]] const bool desktopIsolated = KestTest::isolateDesktopSettings("memory");

fs::path kdeglobals() { return KestTest::configHome() / "kdeglobals"; }

// The stream is a temporary, so the file is flushed and closed when the statement ends. Truncating
// keeps the same file in place, unlike the rename used further down.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::trunc) << text; }

// Turns of the main loop until the flag reads `expected`, or five seconds.
bool settlesTo(bool expected) {
    // News of a change arrives through the main loop, so the wait has to process events instead of
    // sleeping. The steady clock keeps the limit at five seconds even if the system time is set
    // meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ColorScheme::systemReducesMotion() != expected && std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return ColorScheme::systemReducesMotion() == expected;
}

TEST(MotionFlag, ManyCallsOpenKdeGlobalsAtMostOnce) {
    fs::create_directories(KestTest::configHome());
    write(kdeglobals(), "[KDE]\nAnimationDurationFactor=0\n");
    // The flag settles before the watch is added, so the reading caused by this write is not
    // counted.
    ASSERT_TRUE(settlesTo(true));
    // Non-blocking, so that the read loop below ends with an error once the events run out, where
    // it would otherwise hang.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closes too: the kernel folds an event into an identical one still unread.
    ASSERT_GE(inotify_add_watch(watch, kdeglobals().c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    for (int i = 0; i < 500; ++i) EXPECT_TRUE(ColorScheme::systemReducesMotion());
    EXPECT_TRUE(ColorScheme::reducesMotion());
    // Gives a reread that is still queued the chance to happen before the opens are counted.
    QApplication::processEvents();
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    // One read can return several events of different lengths: each is a header followed by `len`
    // bytes of name, so the step is the sum of both. The buffer is aligned because the headers are
    // read in place.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
            if (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) ++opens;
    ::close(watch);
    // Reading the file on each call would give about 500 opens; one is allowed for a late reread.
    EXPECT_LE(opens, 1);
    fs::remove(kdeglobals());
    EXPECT_TRUE(settlesTo(false));
}

TEST(MotionFlag, FollowsKdeGlobalsAndGnomeWhenTheyChange) {
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.desktop.interface", TRUE) : nullptr;
    // g_settings_new ends the program when the schema is not installed, and so does setting a key
    // the schema lacks. Both are looked up first, and without them the GNOME rows are skipped.
    const bool gnome = schema && g_settings_schema_has_key(schema, "enable-animations");
    if (schema) g_settings_schema_unref(schema);
    GSettings* settings = gnome ? g_settings_new("org.gnome.desktop.interface") : nullptr;
    fs::create_directories(KestTest::configHome());
    fs::remove(kdeglobals());
    ASSERT_TRUE(settlesTo(false));
    struct Case {
        const char* change;
        std::function<void()> act;
        bool reduced;
        bool needsGnome = false;
    };
    // The rows run in order and each starts from what the one before left. A factor of 0 means
    // reduced, while 1 and 0.5 do not. The file is gone before the GNOME rows, so there the key
    // alone decides.
    const Case cases[] = {
        {"file made", [] { write(kdeglobals(), "[KDE]\nAnimationDurationFactor=0\n"); }, true},
        {"file rewritten in place", [] { write(kdeglobals(), "[KDE]\nAnimationDurationFactor=1\n"); }, false},
        {"file replaced by a rename",
         [] {
             // The rename puts a different file under the same name. A watch tied to the old file
             // would miss later writes, which is what the next row tries.
             write(KestTest::configHome() / "kdeglobals.new", "[KDE]\nAnimationDurationFactor=0\n");
             fs::rename(KestTest::configHome() / "kdeglobals.new", kdeglobals());
         },
         true},
        {"replaced file rewritten", [] { write(kdeglobals(), "[KDE]\nAnimationDurationFactor=0.5\n"); }, false},
        {"file removed", [] { fs::remove(kdeglobals()); }, false},
        {"GNOME's animations off", [&] { g_settings_set_boolean(settings, "enable-animations", FALSE); }, true, true},
        {"GNOME's animations on", [&] { g_settings_set_boolean(settings, "enable-animations", TRUE); }, false, true},
    };
    for (const Case& c : cases) {
        // The GNOME actions use `settings` without a check, so they must not run when it is null.
        if (c.needsGnome && !settings) continue;
        c.act();
        EXPECT_TRUE(settlesTo(c.reduced)) << c.change;
    }
    if (settings) {
        // Takes the key back to its default, so nothing set here reaches a later test.
        g_settings_reset(settings, "enable-animations");
        g_object_unref(settings);
    }
}

} // namespace
