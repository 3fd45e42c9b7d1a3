// test-label: settings
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <fstream>
#include <functional>

using namespace KestCore;
using Source = AppSettingsFile::LoadSource;
namespace fs = std::filesystem;

namespace {

// Checks how settings are loaded, recovered, saved and migrated, working in temporary folders or
// an isolated home. A load takes a path and a callback for legacy values, and its result carries
// the settings, where they came from and whether they should be written back; the saving is a
// separate call. Legacy counts the runs of its callback, which shows that an existing file, good
// or broken, keeps the old values from being asked for. The last two tests look at migration,
// first on values handed over directly and then on values stored through UserDefaults.
struct Legacy {
    Json values = Json::object();
    int calls = 0;
    // The lambda holds a pointer to this object, so the object must outlive it and stay where it
    // is. Values changed later are seen by the next call.
    std::function<Json()> function() {
        return [this] {
            ++calls;
            return values;
        };
    }
};

} // namespace

TEST(AppSettingsFile, MissingFileGivesDefaultsThatAreWrittenOnce) {
    // Comes first because the default path and default folders are worked out from the home in
    // force when they are asked for.
    KestTest::IsolatedHome home;
    fs::path url = AppSettingsFile::defaultURL();
    EXPECT_EQ(url, Paths::applicationFolder() / "settings.json");
    Legacy legacy;
    auto first = AppSettingsFile::load(url, legacy.function());
    EXPECT_EQ(first.source, Source::defaults);
    EXPECT_EQ(first.settings, AppSettings());
    // The callback was asked, but an empty object has nothing to migrate, so the source is
    // defaults and not migrated.
    EXPECT_EQ(legacy.calls, 1);
    // The result merely asks for a write. The save below carries it out, and without it the second
    // load would find no file.
    ASSERT_TRUE(first.shouldWriteBack());
    AppSettingsFile::save(first.settings, url); // what the store does

    legacy.values["quality"] = 50; // legacy values no longer matter
    auto second = AppSettingsFile::load(url, legacy.function());
    EXPECT_EQ(second.source, Source::file);
    EXPECT_FALSE(second.shouldWriteBack());
    EXPECT_EQ(second.settings, first.settings);
    EXPECT_EQ(legacy.calls, 1);
}

TEST(AppSettingsFile, BrokenContentIsSetAsideNeverOverwritten) {
    KestTest::TempFolder temp;
    fs::path url = temp / "conf/mine.json";
    struct Case {
        const char* content;
    };
    // In order: valid JSON of the wrong type, an empty file, an object cut short, and bytes that
    // are not UTF-8.
    const Case broken[] = {{"[]"}, {""}, {"{\"a\":"}, {"\xff\xfe{}"}};
    // A fixed time makes the set-aside names predictable and forces the four cases to compete for
    // names of the same second.
    const std::int64_t now = 1700000000;
    std::vector<std::string> expected;
    // Copies set aside so far. The first gets no suffix, and n = 3 gives "-4".
    int n = 0;
    for (const auto& c : broken) {
        temp.write("conf/mine.json", c.content);
        Legacy legacy;
        auto r = AppSettingsFile::load(url, legacy.function(), now);
        EXPECT_EQ(r.source, Source::recoveredFromCorrupt) << c.content;
        EXPECT_EQ(r.settings, AppSettings());
        EXPECT_EQ(legacy.calls, 0);
        EXPECT_TRUE(r.shouldWriteBack());
        // Same second: "-2", "-3", ... and each copy keeps its own content.
        std::string name = "settings.broken-1700000000" + (n ? "-" + std::to_string(n + 1) : std::string()) + ".json";
        // The name starts with "settings.broken-" although the file is called mine.json, and the
        // copy stays in the same folder. This has to be an ASSERT, since the next line
        // dereferences the optional.
        ASSERT_EQ(r.setAsideTo, temp / "conf" / name);
        EXPECT_EQ(KestTest::readText(*r.setAsideTo), c.content);
        expected.push_back(name);
        ++n;
    }
    // Sorting moves the unsuffixed name from first to last, because '-' comes before '.' in
    // "-2.json" and ".json". The list holds no mine.json, so the broken files were moved and not
    // copied.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(KestTest::fileNames(temp / "conf"), expected);
}

TEST(AppSettingsFile, ContentThatCannotBeSetAsideOrReadIsHeld) {
    KestTest::TempFolder temp;
    // Every set-aside name of this second is taken.
    fs::path url = temp.write("settings.json", "[]");
    temp.write("settings.broken-5.json", "one");
    // Together with the bare name this takes the suffixes -2 to -100, a hundred names in all,
    // after which the load gives up looking for a free one.
    for (int n = 2; n <= 100; ++n) temp.write("settings.broken-5-" + std::to_string(n) + ".json", "x");
    // An empty callback will do, as broken content does not lead to the legacy values being asked
    // for.
    auto full = AppSettingsFile::load(url, {}, 5);
    EXPECT_EQ(full.source, Source::recoveredFromCorrupt);
    // A recovered load normally asks for a write. Here that write would destroy the sole copy of
    // the old content, so holdWrites turns shouldWriteBack off and problem carries a message.
    EXPECT_TRUE(full.holdWrites);
    EXPECT_FALSE(full.shouldWriteBack());
    EXPECT_FALSE(full.problem.empty());
    EXPECT_EQ(KestTest::readText(url), "[]");
    EXPECT_EQ(KestTest::readText(temp / "settings.broken-5.json"), "one");

    // Anything that cannot be read as a file (here a folder) is moved aside whole, not held.
    KestTest::TempFolder other;
    fs::path folder = other / "settings.json";
    fs::create_directories(folder / "inside");
    // The second is again 5, but this folder has no earlier copies, so the bare name is free.
    auto unreadable = AppSettingsFile::load(folder, {}, 5);
    EXPECT_FALSE(unreadable.holdWrites);
    EXPECT_EQ(unreadable.setAsideTo, other / "settings.broken-5.json");
    EXPECT_TRUE(fs::is_directory(other / "settings.broken-5.json" / "inside"));
    EXPECT_EQ(KestTest::fileNames(other.path()), std::vector<std::string>{"settings.broken-5.json"});
}

TEST(AppSettingsFile, EmptyObjectIsSchemaZeroFromFile) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    Legacy legacy;
    // Had the legacy values been used, the long edge below would be 100 and not the default 1600.
    legacy.values["pixels"] = 100;
    auto r = AppSettingsFile::load(temp.write("settings.json", "{}"), legacy.function());
    EXPECT_EQ(r.source, Source::file);
    // A file without a version reads as 0, while a newly made AppSettings has 1. An object with no
    // keys is still a valid file, unlike "[]".
    EXPECT_EQ(r.settings.schemaVersion, 0);
    EXPECT_EQ(r.settings.defaultLongEdge, 1600);
    EXPECT_EQ(legacy.calls, 0);
}

TEST(AppSettingsFile, SavedFileIsSortedPrettyAndEscapesSlashes) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    // Neither new nor deeper exists yet, so save has to create the parent folders.
    fs::path url = temp / "new/deeper/settings.json";
    AppSettings s;
    s.outputFolder = "/data/out";
    // An unset flipKeyCode is left out of the file, and the key list below expects to find it.
    s.flipKeyCode = 48;
    AppSettingsFile::save(s, url);
    std::string text = KestTest::readText(url);
    EXPECT_NE(text.find(R"("outputFolder": "\/data\/out")"), std::string::npos) << text;
    // Reading at - 1 stays in range because the text opens with a brace, so no slash can be at
    // position 0.
    for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1))
        EXPECT_EQ(text[at - 1], '\\') << "bare slash at " << at;

    const char* order[] = {"allowLocalNetwork", "browserFolder", "closeAction",     "collectMode",   "defaultLongEdge",
                           "defaultQuality",    "excludedApps",  "flipKeyCode",     "flipWithWheel", "gestures",
                           "gesturesPaused",    "historyLimit",  "keepDates",       "language",      "launchAtLogin",
                           "outputFolder",      "outputMode",    "proxy",           "schemaVersion", "servicesMenu",
                           "sharedFolder",      "showDockIcon",  "showMenuBarIcon", "theme"};
    // Zero works as a start because the first key follows the opening brace. The search text, a
    // newline with exactly two spaces and a quote, matches top-level keys and skips the
    // deeper-indented nested ones.
    std::size_t last = 0;
    for (const char* key : order) {
        std::size_t at = text.find(std::string("\n  \"") + key + "\":");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    // Nested keys are sorted too.
    EXPECT_LT(text.find("\"host\""), text.find("\"mode\": \"system\""));
    EXPECT_LT(text.find("\"button\""), text.find("\"dragThreshold\""));

    Legacy legacy;
    auto back = AppSettingsFile::load(url, legacy.function());
    EXPECT_EQ(back.source, Source::file);
    EXPECT_EQ(back.settings, s);
}

TEST(LegacySettings, Migration) {
    KestTest::IsolatedHome home;
    // Built after the isolated home, as its folders depend on it. The checks capture it by
    // reference to tell "nothing migrated" from a change.
    const AppSettings d;
    struct Case {
        const char* name;
        Json values;
        std::function<bool(const AppSettings&)> check;
    };
    // Stores the object as JSON text, not as a nested object: accent 파랑 becomes {"interface.v1":
    // "{\"accent\":\"파랑\"}"}.
    auto ui = [](Json object) { return Json{{"interface.v1", object.dump()}}; };
    // Numbers are cut to whole ones and clamped: 2000.7 gives 2000, quality 250 gives 100 and 0
    // gives 1. The clamp has to precede the conversion to int, which 1e300 would overflow. Text
    // and booleans do not count as numbers and leave the default.
    const Case cases[] = {
        {"pixels as text is skipped", {{"pixels", "2000"}}, [&](const AppSettings& s) { return s == d; }},
        {"pixels", {{"pixels", 2000.7}}, [](const AppSettings& s) { return s.defaultLongEdge == 2000; }},
        {"quality 250", {{"quality", 250}}, [](const AppSettings& s) { return s.defaultQuality == 100; }},
        {"quality 0", {{"quality", 0}}, [](const AppSettings& s) { return s.defaultQuality == 1; }},
        {"huge quality", {{"quality", 1e300}}, [](const AppSettings& s) { return s.defaultQuality == 100; }},
        {"quality true", {{"quality", true}}, [&](const AppSettings& s) { return s == d; }},
        {"light", {{"appearance", "라이트"}}, [](const AppSettings& s) { return s.theme.mode == ThemeMode::light; }},
        {"dark", {{"appearance", "다크"}}, [](const AppSettings& s) { return s.theme.mode == ThemeMode::dark; }},
        {"other appearance",
         {{"appearance", "auto"}},
         [](const AppSettings& s) { return s.theme.mode == ThemeMode::system; }},
        {"Control drag", ui({{"trigger", "Control + 드래그"}}),
         [](const AppSettings& s) {
             // The trigger is carried over to the first default gesture by replacing its
             // modifiers.
             return s.gestures[0].modifiers == GestureModifiers::control() && s.gestures[0].enabled;
         }},
        {"menu off", ui({{"trigger", "커서 메뉴 끄기"}}),
         [](const AppSettings& s) {
             // Turning the menu off disables the gesture but leaves its option modifier in place.
             return !s.gestures[0].enabled && s.gestures[0].modifiers == GestureModifiers::option();
         }},
        {"file drag", ui({{"trigger", "파일 드래그"}}), [&](const AppSettings& s) { return s == d; }},
        {"teal", ui({{"accent", "청록"}}),
         [](const AppSettings& s) {
             // Teal becomes a custom colour, whereas blue and orange select vivid entries 1 and 3
             // and an unknown name falls to entry 0.
             return s.theme.palette == AccentPalette::custom && s.theme.customAccent == "#30B0C7";
         }},
        {"blue", ui({{"accent", "파랑"}}),
         [](const AppSettings& s) { return s.theme.palette == AccentPalette::vivid && s.theme.accentIndex == 1; }},
        {"orange", ui({{"accent", "주황"}}), [](const AppSettings& s) { return s.theme.accentIndex == 3; }},
        {"other accent", ui({{"accent", "보라"}}),
         [](const AppSettings& s) { return s.theme.palette == AccentPalette::vivid && s.theme.accentIndex == 0; }},
        {"animate false", ui({{"animate", false}}),
         [](const AppSettings& s) { return !s.theme.followSystemMotion && s.theme.reduceMotion; }},
        {"animate true", ui({{"animate", true}}), [&](const AppSettings& s) { return s == d; }},
        {"interface as an object",
         {{"interface.v1", {{"accent", "파랑"}}}},
         [](const AppSettings& s) { return s.theme.accentIndex == 1; }},
        {"interface that does not parse",
         {{"interface.v1", "{\"accent\":"}},
         [&](const AppSettings& s) { return s == d; }},
        {"interface that is a list", {{"interface.v1", "[1]"}}, [&](const AppSettings& s) { return s == d; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // hasAny looks at keys and not at values, so cases with unusable values pass here too and
        // then migrate to plain defaults.
        ASSERT_TRUE(LegacySettings::hasAny(c.values));
        EXPECT_TRUE(c.check(LegacySettings::migrate(c.values)));
    }
    EXPECT_FALSE(LegacySettings::hasAny(Json{{"other", 1}}));
    EXPECT_TRUE(LegacySettings::hasAny(Json{{"pixels", nullptr}}));
}

TEST(LegacySettings, LoadMigratesFromTheDefaultsFile) {
    KestTest::IsolatedHome home;
    UserDefaults::write(Json{{"quality", 70}, {"appearance", "다크"}});
    // A write merges into what is stored: quality and appearance from the first write are still
    // there for the load below.
    UserDefaults::write(Json{{"pixels", 800}});
    EXPECT_EQ(UserDefaults::value("quality"), Json(70));
    EXPECT_FALSE(UserDefaults::value("absent"));
    auto r = AppSettingsFile::load(AppSettingsFile::defaultURL(), [] { return UserDefaults::load(); });
    EXPECT_EQ(r.source, Source::migrated);
    EXPECT_EQ(r.settings.defaultQuality, 70);
    EXPECT_EQ(r.settings.defaultLongEdge, 800);
    EXPECT_EQ(r.settings.theme.mode, ThemeMode::dark);

    // A broken defaults file is set aside, never overwritten, and loading settings still works.
    std::ofstream(UserDefaults::defaultPath()) << "[";
    // The first result was not saved, so there is still no settings file and the callback runs
    // again. This time the defaults file is broken and yields nothing to migrate.
    auto fallback = AppSettingsFile::load(AppSettingsFile::defaultURL(), [] { return UserDefaults::load(); });
    EXPECT_EQ(fallback.source, Source::defaults);
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(UserDefaults::defaultPath().parent_path()))
        if (entry.path().filename().string().rfind("defaults.broken-", 0) == 0)
            kept.push_back(KestTest::readText(entry.path()));
    // Exactly one copy, with its text unchanged.
    EXPECT_EQ(kept, std::vector<std::string>{"["});
    // With the broken file out of the way, a write starts a new one.
    UserDefaults::write(Json{{"quality", 1}});
    EXPECT_EQ(UserDefaults::value("quality"), Json(1));
}
