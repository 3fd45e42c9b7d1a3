// test-label: hub
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/CollectModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <sys/stat.h>

#include <utility>
#include <vector>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// The language is the process's; each test puts it back.
struct LanguageKept {
    // Read when the guard is constructed, so the guard has to be declared before a store is built:
    // building a store can already change the process language, and the guard would then restore
    // the wrong one.
    std::string before = L10n::language();
    ~LanguageKept() { L10n::setLanguage(before); }
};

// Counts both ways a store reports a change: the `changed` callback, whose value pairs are kept in
// call order, and the plain subscription. Both lambdas capture this object's address, so it must
// stay in place for as long as the store may still call them.
struct Recorder {
    std::vector<std::pair<AppSettings, AppSettings>> calls;
    int notified = 0;
    void attach(SettingsStore& store) {
        // `changed` is one slot, so this assignment replaces a callback set earlier.
        store.changed = [this](const AppSettings& old, const AppSettings& now) { calls.emplace_back(old, now); };
        store.subscribe([this] { ++notified; });
    }
};

AppSettings fromFile(const fs::path& url) { return AppSettingsFile::load(url, {}).settings; }

// Saves replace the file whole: a new inode means a write.
ino_t inode(const fs::path& file) {
    // A missing file gives 0, which keeps "no file" distinct from the inode of a file that is
    // there.
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

TEST(SettingsStore, EachChangeIsClampedSavedAndToldOnceWithBothValues) {
    KestTest::TempFolder temp;
    LanguageKept language;
    const fs::path url = temp / "settings.json";
    SettingsStore store(url, [] { return Json::object(); });
    ASSERT_TRUE(fs::exists(url)) << "defaults are written at once";
    Recorder recorder;
    recorder.attach(store);

    struct Case {
        const char* what;
        std::function<void(AppSettings&)> change;
        // How many `changed` calls one update causes. A value that must be clamped causes two, one
        // for the correction and one for the update itself.
        std::size_t tells;
        int historyLimit;
    };
    // The rows share one store and run in order, each starting from what the row before left. That
    // is why the last row, which touches only another field, still expects a limit of 120.
    const Case cases[] = {
        {"unchanged", [](AppSettings&) {}, 0, 200},
        // Told (unclamped, clamped), then (old, clamped).
        {"below the least limit", [](AppSettings& s) { s.historyLimit = 5; }, 2, AppSettings::historyMin},
        {"clamped back to what is there already", [](AppSettings& s) { s.historyLimit = 1; }, 2,
         AppSettings::historyMin},
        {"within the limits", [](AppSettings& s) { s.historyLimit = 120; }, 1, 120},
        {"another field", [](AppSettings& s) { s.gesturesPaused = true; }, 1, 120},
    };
    for (const Case& c : cases) {
        // Also the index of the first call this row adds, which the two-call branch below relies
        // on.
        const std::size_t before = recorder.calls.size();
        const AppSettings old = store.settings();
        const ino_t written = inode(url);
        store.update(c.change);
        EXPECT_EQ(store.settings().historyLimit, c.historyLimit) << c.what;
        EXPECT_EQ(recorder.calls.size(), before + c.tells) << c.what;
        EXPECT_EQ(recorder.notified, static_cast<int>(recorder.calls.size())) << c.what;
        // The correction is reported from inside the update and so arrives first. In the second
        // row the limit goes from 200 to 5, giving (5, least) and then (200, least). The unclamped
        // value is not kept by the store, so it is rebuilt by applying the same change to a copy
        // of the old settings.
        if (c.tells == 2) {
            AppSettings unclamped = old;
            c.change(unclamped);
            EXPECT_EQ(recorder.calls[before].first, unclamped) << c.what;
            EXPECT_EQ(recorder.calls[before].second, store.settings()) << c.what;
        }
        // The last call is the one for the whole update. When clamping lands on the value already
        // there, its two sides are equal, and it is still expected.
        if (c.tells > 0) {
            EXPECT_EQ(recorder.calls.back().first, old) << c.what;
            EXPECT_EQ(recorder.calls.back().second, store.settings()) << c.what;
            EXPECT_EQ(fromFile(url), store.settings()) << c.what << ": saved before it is told";
        } else {
            EXPECT_EQ(inode(url), written) << c.what << ": nothing written";
        }
    }
    // A second store on the same path can know these values only from the file, so this checks the
    // round trip through disk.
    SettingsStore again(url, [] { return Json::object(); });
    EXPECT_EQ(again.settings(), store.settings());
}

TEST(SettingsStore, TheLanguageFollowsTheSettings) {
    KestTest::TempFolder temp;
    LanguageKept language;
    AppSettings japanese;
    japanese.language = AppLanguage::ja;
    // Saved before the store exists, so the Japanese setting can take effect only through the
    // constructor's load, without any update.
    AppSettingsFile::save(japanese, temp / "settings.json");
    SettingsStore store(temp / "settings.json", {});
    EXPECT_EQ(L10n::language(), "ja");
    store.update([](AppSettings& s) { s.language = AppLanguage::en; });
    EXPECT_EQ(L10n::language(), "en");
    // Looks up a real text as well, since the language code alone would not show that the lookups
    // follow it.
    EXPECT_EQ(L10n::t("menubar.quit"), "Quit Kestrand");
}

TEST(SettingsStore, WritesOnlyWhereItMay) {
    struct Case {
        const char* what;
        bool persist;
        bool fileBefore;
        bool fileAfterStart;
    };
    const Case cases[] = {
        {"persisting, no file", true, false, true},
        {"not persisting, no file", false, false, false},
    };
    // Each row gets a fresh folder, so a file written by one row cannot satisfy the next.
    for (const Case& c : cases) {
        KestTest::TempFolder temp;
        LanguageKept language;
        const fs::path url = temp / "settings.json";
        SettingsStore store(url, [] { return Json::object(); }, c.persist);
        EXPECT_EQ(fs::exists(url), c.fileAfterStart) << c.what;
        store.update([](AppSettings& s) { s.keepDates = true; });
        // The update changes a field, so a persisting store has reason to write, while the other
        // must still leave the folder without a file.
        EXPECT_EQ(fs::exists(url), c.persist) << c.what;
    }
}

TEST(SettingsStore, AFailedSaveKeepsTheValueAndSaysWhy) {
    KestTest::TempFolder temp;
    LanguageKept language;
    const fs::path url = temp / "settings.json";
    SettingsStore store(url, [] { return Json::object(); });
    // A folder in the file's place refuses the write, also to root.
    fs::remove(url);
    // The inner folder keeps the directory from being empty, so a plain remove cannot clear it out
    // of the way of the save. It must still be there after the failed update.
    fs::create_directories(url / "inside");
    Recorder recorder;
    recorder.attach(store);
    store.update([](AppSettings& s) { s.historyLimit = 300; });
    EXPECT_EQ(store.settings().historyLimit, 300);
    EXPECT_TRUE(store.saveError().has_value());
    EXPECT_EQ(recorder.calls.size(), 1u) << "the running system still follows the change";
    EXPECT_TRUE(fs::exists(url / "inside"));
    fs::remove_all(url);
    // The limit has to differ from the 300 already held in memory: an update that leaves the
    // settings equal writes nothing, so it would not test the recovery.
    store.update([](AppSettings& s) { s.historyLimit = 301; });
    EXPECT_FALSE(store.saveError().has_value());
    EXPECT_EQ(fromFile(url).historyLimit, 301);
}

TEST(CollectModel, EveryWriteOfTheQueueIsToldAndKeepsItFreeOfDuplicates) {
    CollectModel model;
    int told = 0;
    model.subscribe([&told] { ++told; });
    EXPECT_TRUE(model.queue().files().empty());
    model.change([](CollectQueue& queue) { queue.add({"/a/x.png", "/a/y.png"}); });
    // "/a/./x.png" normalises to "/a/x.png", which is queued already, so four paths added give
    // three files, in order of first arrival. The subscriber is told once per `change` call and
    // not once per path, hence 2.
    model.change([](CollectQueue& queue) { queue.add({"/a/./x.png", "/a/z.png"}); });
    EXPECT_EQ(model.queue().files(), (std::vector<fs::path>{"/a/x.png", "/a/y.png", "/a/z.png"}));
    EXPECT_EQ(told, 2);
}
