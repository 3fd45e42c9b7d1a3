// test-label: settings-kit
// The store writes 0.3 s after the last change, once, and only where it may.
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/inotify.h>
#include <unistd.h>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// The language is the process's; each test puts it back.
struct LanguageKept : KestTest::InterfaceLanguage {
    // Passes on the language in force at construction, so a test starts from the language it
    // found.
    LanguageKept() : InterfaceLanguage(L10n::language().c_str()) {}
};

// Sets one environment variable for the life of the object and puts back what was there. The
// environment belongs to the process, so a value left behind would reach later tests.
class EnvironmentKept {
public:
    EnvironmentKept(const char* name, const char* value) : name_(name) {
        // Copied into a string at once, because the pointer from getenv may go stale when setenv
        // changes the variable.
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value, 1);
    }
    ~EnvironmentKept() {
        // A variable that was not set is removed again, since being set to an empty text is not
        // the same as being unset.
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Just the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> saved_;
};

// A store over a ManualClock whose writes are counted, not made.
struct Rig {
    KestTest::TempFolder temp;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<AppSettings> writes;
    // Old and new settings, in the order in which the store reported the changes.
    std::vector<std::pair<AppSettings, AppSettings>> calls;
    // The language in force during the callback. It shows whether the switch had happened before
    // listeners were told.
    std::vector<std::string> languageWhenTold;
    // Declared last and so destroyed first: the store's callbacks write into the members above,
    // which must still exist.
    std::unique_ptr<SettingsStore> store;
    // A persisting store writes its defaults while it is being constructed, so the writer already
    // runs here and fills writes. The changed callback is attached afterwards and hears later
    // changes. Both lambdas hold this, so a Rig must stay where it was made.
    explicit Rig(bool persist = true) {
        store = std::make_unique<SettingsStore>(
            temp / "settings.json", [] { return Json::object(); }, persist, clock,
            [this](const AppSettings& settings, const fs::path&) { writes.push_back(settings); });
        store->changed = [this](const AppSettings& old, const AppSettings& now) {
            calls.emplace_back(old, now);
            languageWhenTold.push_back(L10n::language());
        };
    }
};

} // namespace

TEST(SettingsSave, ChangesAreClampedToldAndWrittenOnceAfterTheLast) {
    LanguageKept language;
    struct Case {
        const char* what;
        std::function<void(SettingsStore&, ManualClock&)> act;
        // Expected numbers: changes told, writes just short of the delay, and writes once it has
        // passed.
        std::size_t calls, writesBefore, writesAfter;
        std::function<void(const Rig&)> check;
    } cases[] = {
        {"an equal value", [](SettingsStore& s, ManualClock&) { s.setSettings(s.settings()); }, 0, 0, 0, {}},
        {"history limit 5 is clamped to 20",
         [](SettingsStore& s, ManualClock&) { s.update([](AppSettings& a) { a.historyLimit = 5; }); }, 2, 0, 1,
         [](const Rig& r) {
             // The clamp is a change made inside the change. Its call, from 5 to 20, arrives
             // first. The outer call follows, from the default to the already clamped 20, so no
             // listener is told of 5 as the new value.
             EXPECT_EQ(r.calls[0].first.historyLimit, 5);
             EXPECT_EQ(r.calls[0].second.historyLimit, AppSettings::historyMin);
             EXPECT_EQ(r.calls[1].first.historyLimit, AppSettings().historyLimit);
             EXPECT_EQ(r.calls[1].second.historyLimit, AppSettings::historyMin);
             EXPECT_EQ(r.writes.back().historyLimit, AppSettings::historyMin);
         }},
        {"two changes 0.1 s apart",
         [](SettingsStore& s, ManualClock& clock) {
             // The second change starts the delay again. It comes at 0.1 s, so at 0.39 s nothing
             // may be written and at 0.401 s the write is due. A delay counted from the first
             // change would have written at 0.3 s and failed the check before it.
             s.update([](AppSettings& a) { a.historyLimit = 100; });
             clock.advance(Seconds(0.1));
             s.update([](AppSettings& a) { a.historyLimit = 101; });
         },
         2, 0, 1, [](const Rig& r) { EXPECT_EQ(r.writes.back().historyLimit, 101); }},
        {"Korean to English",
         [](SettingsStore& s, ManualClock&) {
             s.update([](AppSettings& a) { a.language = AppLanguage::ko; });
             s.update([](AppSettings& a) { a.language = AppLanguage::en; });
         },
         2, 0, 1, [](const Rig& r) { EXPECT_EQ(r.languageWhenTold.back(), "en"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_EQ(rig.writes.size(), 1u) << "defaults are written at creation";
        // Drops the write of the defaults, so that the counts below come from the case's own
        // changes.
        rig.writes.clear();
        c.act(*rig.store, *rig.clock);
        EXPECT_EQ(rig.calls.size(), c.calls);
        rig.clock->advance(Seconds(0.29));
        EXPECT_EQ(rig.writes.size(), c.writesBefore) << "nothing is written before the delay";
        // 0.29 and 0.011 make 0.301 s, just past the 0.3 s delay, so rounding in the sums cannot
        // decide the result.
        rig.clock->advance(Seconds(0.011));
        EXPECT_EQ(rig.writes.size(), c.writesAfter);
        rig.clock->advance(Seconds(5));
        EXPECT_EQ(rig.writes.size(), c.writesAfter) << "one write per burst";
        EXPECT_FALSE(rig.store->savePending());
        // The first case has no check, and calling an empty std::function would throw.
        if (c.check) c.check(rig);
    }
}

TEST(SettingsSave, TheAutomaticLanguageFollowsThePreferredOnes) {
    LanguageKept language;
    // LANGUAGE lists languages in order of preference. The expected "ja" shows that "fr" is passed
    // over and the next entry taken.
    EnvironmentKept preferred("LANGUAGE", "fr:ja");
    Rig rig;
    // Korean is set first so that going back to automatic is a real change, and "ja" cannot be
    // left over from before.
    rig.store->update([](AppSettings& a) { a.language = AppLanguage::ko; });
    EXPECT_EQ(L10n::language(), "ko");
    rig.store->update([](AppSettings& a) { a.language = AppLanguage::auto_; });
    EXPECT_EQ(L10n::language(), "ja");
    EXPECT_EQ(rig.languageWhenTold.back(), "ja");
}

TEST(SettingsSave, NothingIsWrittenWhereItMayNotBe) {
    LanguageKept language;
    {
        // Not persisting: no file, not even for defaults.
        Rig rig(false);
        rig.store->update([](AppSettings& a) { a.keepDates = true; });
        rig.clock->advance(Seconds(1));
        // The delay has already passed without a write. This asks for one outright, and a store
        // that does not persist must still make none, and report no error either.
        rig.store->saveNow();
        EXPECT_TRUE(rig.writes.empty());
        EXPECT_FALSE(rig.store->saveError());
    }
    {
        // A store released while a save waits writes nothing.
        Rig rig;
        rig.writes.clear();
        rig.store->update([](AppSettings& a) { a.keepDates = true; });
        EXPECT_TRUE(rig.store->savePending());
        // The waiting timer has to go with the store, or the clock would later call into a
        // destroyed object. The scheduled count of 0 below confirms that nothing is left on the
        // clock.
        rig.store.reset();
        rig.clock->advance(Seconds(1));
        EXPECT_TRUE(rig.writes.empty());
        EXPECT_EQ(rig.clock->scheduled(), 0u);
    }
    {
        // The way out writes what waits, and only that.
        Rig rig;
        rig.writes.clear();
        // With no change waiting this does nothing. After the update the same call writes at once,
        // without the clock moving, and the further second shows that the delayed write does not
        // follow as a second one.
        rig.store->saveIfPending();
        EXPECT_TRUE(rig.writes.empty());
        rig.store->update([](AppSettings& a) { a.keepDates = true; });
        rig.store->saveIfPending();
        ASSERT_EQ(rig.writes.size(), 1u);
        EXPECT_TRUE(rig.writes.back().keepDates);
        rig.clock->advance(Seconds(1));
        EXPECT_EQ(rig.writes.size(), 1u);
    }
}

TEST(SettingsSave, AFirstStartWritesTheDefaultsAtOnce) {
    LanguageKept language;
    KestTest::TempFolder temp;
    auto clock = std::make_shared<ManualClock>();
    // The Kestrand folder does not exist yet, so this first write has to create it. The clock is
    // not advanced anywhere in this test, which shows that the defaults do not wait for the delay.
    SettingsStore store(
        temp / "Kestrand/settings.json", [] { return Json::object(); }, true, clock);
    EXPECT_EQ(store.loadSource(), AppSettingsFile::LoadSource::defaults);
    EXPECT_EQ(store.settings(), AppSettings());
    EXPECT_TRUE(fs::exists(temp / "Kestrand/settings.json"));
    // A second store on the same path finds the file that the first one wrote and reports it as
    // its source.
    SettingsStore again(
        temp / "Kestrand/settings.json", [] { return Json::object(); }, true, clock);
    EXPECT_EQ(again.loadSource(), AppSettingsFile::LoadSource::file);
}

// The real file, watched: a burst of changes renames one new file into place.
TEST(SettingsSave, ABurstReachesTheFileAsOneReplacement) {
    LanguageKept language;
    KestTest::TempFolder temp;
    const fs::path url = temp / "settings.json";
    auto clock = std::make_shared<ManualClock>();
    SettingsStore store(
        url, [] { return Json::object(); }, true, clock);
    // Non-blocking, so that reading an empty queue returns -1 and ends the loop below instead of
    // waiting for the next event.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The folder is watched and not the file, because a rename puts a new inode under the name and
    // a watch on the old file would miss it. The watch starts after the store is made, so the
    // write of the defaults is not counted.
    ASSERT_GE(::inotify_add_watch(watch, temp.path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    // Empties the queue and counts renames onto settings.json. A call reports what happened since
    // the call before it.
    auto replacements = [&] {
        int count = 0;
        // The bytes are read as inotify_event records, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Events for other names, and files closed after writing, are read but not
                // counted.
                if ((event->mask & IN_MOVED_TO) && event->len > 0 && std::string(event->name) == "settings.json")
                    ++count;
                // Records vary in length: the name follows the header and takes len bytes, padding
                // included.
                at += sizeof(inotify_event) + event->len;
            }
        return count;
    };
    // The changes come at 0, 0.1 and 0.2 s and the loop ends at 0.3 s. A delay counted from the
    // first change would be over by then. Counted from the last it ends at 0.5 s, which the next
    // advance reaches.
    for (int limit : {100, 110, 120}) {
        store.update([limit](AppSettings& a) { a.historyLimit = limit; });
        clock->advance(Seconds(0.1));
    }
    EXPECT_EQ(replacements(), 0);
    clock->advance(Seconds(0.2));
    EXPECT_EQ(replacements(), 1);
    EXPECT_EQ(AppSettingsFile::load(url, {}).settings.historyLimit, 120);
    ::close(watch);
}

// CI runs as root, so a mode proves nothing: a regular file as the parent folder does.
TEST(SettingsSave, AFailedWriteIsShownUntilTheNextGoodOne) {
    LanguageKept language;
    KestTest::TempFolder temp;
    // Nothing can be created below a regular file, whatever rights the process has.
    const fs::path parent = temp.write("blocked", "a file, not a folder");
    auto clock = std::make_shared<ManualClock>();
    SettingsStore store(
        parent / "settings.json", [] { return Json::object(); }, true, clock);
    EXPECT_TRUE(store.saveError()) << "the defaults could not be written";
    int told = 0;
    store.subscribe([&] { ++told; });
    store.update([](AppSettings& a) { a.historyLimit = 300; });
    clock->advance(Seconds(0.3));
    ASSERT_TRUE(store.saveError());
    EXPECT_EQ(store.settings().historyLimit, 300) << "the value stays in memory";
    // With a real folder in place of the file, the save that follows the next change can succeed.
    fs::remove(parent);
    fs::create_directory(parent);
    store.update([](AppSettings& a) { a.historyLimit = 301; });
    // Taken after the update, so a higher count afterwards must come from the save clearing the
    // error and not from the change itself.
    const int before = told;
    clock->advance(Seconds(0.3));
    EXPECT_FALSE(store.saveError());
    EXPECT_GT(told, before) << "the cleared error is published";
    EXPECT_EQ(AppSettingsFile::load(parent / "settings.json", {}).settings.historyLimit, 301);
}
