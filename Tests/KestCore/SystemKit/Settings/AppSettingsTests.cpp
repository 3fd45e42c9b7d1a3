// test-label: settings
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>
#include <functional>

using namespace KestCore;

namespace {
// Checks the settings record itself: its defaults, its passage from JSON and back, and values
// derived from it such as the accent colour and the proxy. decode parses text and hands it to
// AppSettings::fromJson, and the tables compare the result with a record of defaults or with one
// field. Sizes, limits and ports out of range are clamped, wrong types and unknown names as a rule
// give way to defaults, and a top-level value that is not an object throws. Tests that build
// AppSettings first set up an isolated home, because the default folders follow the user's
// download folder.
AppSettings decode(const std::string& text) { return AppSettings::fromJson(JsonText::parse(text)); }
} // namespace

TEST(AppSettings, DefaultsFollowTheDownloadFolder) {
    KestTest::IsolatedHome home;
    AppSettings s;
    EXPECT_EQ(s.outputFolder, "~/Downloads/Kestrand");
    EXPECT_EQ(s.browserFolder, "~/Downloads/Kestrand");
    EXPECT_EQ(s.sharedFolder, "~/Downloads/Kestrand Shared");
    EXPECT_EQ(s.gestures, GestureDefinition::defaults());
    EXPECT_EQ(s.schemaVersion, 1);

    // The folder is looked up when a record is constructed, so a new AppSettings sees the change
    // while s keeps its old paths. The temporary stream closes at the end of this statement, which
    // puts the text on disk before the next line reads it.
    std::ofstream(home.path() / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n";
    EXPECT_EQ(AppSettings().outputFolder, "/srv/dl/Kestrand");
}

TEST(AppSettings, LenientDecodingAndClamping) {
    KestTest::IsolatedHome home;
    // Captured by reference in the checks, and built after the isolated home so that its folders
    // match those of the decoded records.
    const AppSettings d;
    // Each case: JSON text and the check on the decoded record.
    struct Case {
        const char* json;
        std::function<bool(const AppSettings&)> check;
    };
    // historyLimit runs from 20 to 2000: 5 gives 20 and 5000 gives 2000. 50000000000 does not fit
    // in 32 bits and still gives 2000, so the clamp must come before any narrowing. A fraction is
    // not rounded: 90.5 is treated like the text "300" and gives the default 200.
    const Case cases[] = {
        {R"({})",
         [&](const AppSettings& s) {
             // An empty object differs from the defaults in one field: a missing version reads as
             // 0, not 1.
             AppSettings e = d;
             e.schemaVersion = 0;
             return s == e;
         }},
        {R"({"historyLimit":5})", [](const AppSettings& s) { return s.historyLimit == 20; }},
        {R"({"historyLimit":5000})", [](const AppSettings& s) { return s.historyLimit == 2000; }},
        {R"({"historyLimit":50000000000})", [](const AppSettings& s) { return s.historyLimit == 2000; }},
        {R"({"historyLimit":90.5})", [](const AppSettings& s) { return s.historyLimit == 200; }},
        {R"({"historyLimit":"300"})", [](const AppSettings& s) { return s.historyLimit == 200; }},
        {R"({"defaultQuality":0})", [](const AppSettings& s) { return s.defaultQuality == 1; }},
        {R"({"defaultQuality":150})", [](const AppSettings& s) { return s.defaultQuality == 100; }},
        {R"({"defaultLongEdge":20000})", [](const AppSettings& s) { return s.defaultLongEdge == 16384; }},
        {R"({"defaultLongEdge":3})", [](const AppSettings& s) { return s.defaultLongEdge == 16; }},
        {R"({"closeAction":"later","keepDates":true})",
         [](const AppSettings& s) { return s.closeAction == CloseAction::ask && s.keepDates; }},
        {R"({"closeAction":"tray","language":"fr"})",
         [](const AppSettings& s) { return s.closeAction == CloseAction::tray && s.language == AppLanguage::auto_; }},
        {R"({"language":"ja"})", [](const AppSettings& s) { return s.language == AppLanguage::ja; }},
        {R"({"proxy":{"mode":"custom","host":"px"}})", [&](const AppSettings& s) { return s.proxy == d.proxy; }},
        {R"({"proxy":{"mode":"custom","host":"px","port":0}})",
         [](const AppSettings& s) {
             // Port 0 is raised to 1 and 70000 lowered to 65535. A missing port or an unknown mode
             // such as socks discards the whole proxy record, host included.
             return s.proxy == ProxySettings{ProxyMode::custom, "px", 1};
         }},
        {R"({"proxy":{"mode":"custom","host":"px","port":70000}})",
         [](const AppSettings& s) { return s.proxy.port == 65535; }},
        {R"({"proxy":{"mode":"custom","host":"px","port":-99999999999}})",
         [](const AppSettings& s) { return s.proxy.port == 1; }},
        {R"({"proxy":{"mode":"socks","host":"px","port":80}})",
         [&](const AppSettings& s) { return s.proxy == d.proxy; }},
        {R"({"excludedApps":[" a ","a","","b","B","\tb","c\n"]})",
         [](const AppSettings& s) {
             // Spaces and tabs are trimmed before duplicates are dropped, so " a " and "a" become
             // one entry. A newline is not trimmed, letter case counts, and empty entries go. In
             // the next case a single number makes the whole list empty.
             return s.excludedApps == std::vector<std::string>{"a", "b", "B", "c\n"};
         }},
        {R"({"excludedApps":["a",1]})", [](const AppSettings& s) { return s.excludedApps.empty(); }},
        {R"({"flipKeyCode":70000})", [](const AppSettings& s) { return !s.flipKeyCode; }},
        {R"({"flipKeyCode":-1})", [](const AppSettings& s) { return !s.flipKeyCode; }},
        {R"({"flipKeyCode":53})", [](const AppSettings& s) { return s.flipKeyCode == 53; }},
        {R"({"theme":[1]})", [](const AppSettings& s) { return s.theme == ThemeSettings(); }},
        {R"({"theme":{"cornerRadius":1,"zoom":2,"accentIndex":-4,"mode":"dark","customAccent":"nope"}})",
         [](const AppSettings& s) {
             // Numbers are clamped, here 1 to 4, 2 to 1.3 and -4 to 0. The malformed colour is
             // kept as text, since accentHex deals with it when the colour is needed.
             return s.theme.cornerRadius == 4 && s.theme.zoom == 1.3 && s.theme.accentIndex == 0 &&
                    s.theme.mode == ThemeMode::dark && s.theme.customAccent == "nope";
         }},
        {R"({"gestures":[]})", [](const AppSettings& s) { return s.gestures.empty(); }},
        {R"({"gestures":{}})", [](const AppSettings& s) { return s.gestures == GestureDefinition::defaults(); }},
        {R"({"schemaVersion":"x","outputFolder":"/a/b"})",
         [](const AppSettings& s) { return s.schemaVersion == 0 && s.outputFolder == "/a/b"; }},
    };
    // Two rules in the table differ from clamping. A flipKeyCode out of range, 70000 or -1, is
    // left unset. An empty gesture list stays empty, while an object in its place brings the
    // default gestures back.
    for (const auto& c : cases) EXPECT_TRUE(c.check(decode(c.json))) << c.json;
    // Leniency ends at the top level: without an object there are no fields to fall back one by
    // one.
    EXPECT_THROW(decode("[]"), JsonError);
    EXPECT_THROW(decode("3"), JsonError);
}

TEST(AppSettings, GestureListIsAllOrNothingAndBareLeftDragsGainOption) {
    KestTest::IsolatedHome home;
    // Starts from a default gesture so that the remaining fields are valid, and varies just the
    // four that the rule looks at.
    auto drag = [](GestureModifiers m, GestureMouseButton b, GestureKind k = GestureKind::drag, bool on = true) {
        GestureDefinition g = GestureDefinition::defaults()[0];
        g.modifiers = m;
        g.button = b;
        g.kind = k;
        g.enabled = on;
        return g;
    };
    using M = GestureModifiers;
    using B = GestureMouseButton;
    struct Case {
        GestureDefinition in;
        GestureModifiers out;
    };
    // A left-button drag with no modifier, or with function alone, gains option, whether or not it
    // is enabled. Shift is enough to leave a drag as it is, and right-button drags and clicks are
    // not touched.
    const Case cases[] = {
        {drag(M{}, B::left), M::option()},
        {drag(M{}, B::left, GestureKind::drag, false), M::option()},
        {drag(M::function(), B::left), M::function() | M::option()},
        {drag(M::shift(), B::left), M::shift()},
        {drag(M{}, B::right), M{}},
        {drag(M{}, B::left, GestureKind::click), M{}},
    };
    AppSettings s;
    // Without this the default gestures would come first and position i would no longer match
    // cases[i].
    s.gestures.clear();
    for (const auto& c : cases) s.gestures.push_back(c.in);
    AppSettings decoded = AppSettings::fromJson(s.toJson());
    ASSERT_EQ(decoded.gestures.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(decoded.gestures[i].modifiers, cases[i].out) << i;

    Json j = s.toJson();
    // One gesture of six loses a required key, and the result is the default list, not the five
    // remaining gestures.
    j["gestures"][2].erase("kind");
    EXPECT_EQ(AppSettings::fromJson(j).gestures, GestureDefinition::defaults());
}

TEST(AppSettings, EncodingRoundTrips) {
    KestTest::IsolatedHome home;
    AppSettings s;
    Json j = s.toJson();
    // The unset flipKeyCode is left out, not written as null. Setting it adds a 24th key.
    EXPECT_EQ(j.size(), 23u);
    EXPECT_FALSE(j.contains("flipKeyCode"));
    s.flipKeyCode = 53;
    s.language = AppLanguage::ko;
    s.theme.palette = AccentPalette::custom;
    s.excludedApps = {"org.example.App"};
    s.proxy = {ProxyMode::none, "h", 3128};
    j = s.toJson();
    EXPECT_EQ(j["flipKeyCode"], 53);
    EXPECT_EQ(j["language"], "ko");
    EXPECT_EQ(j["theme"]["palette"], "custom");
    // Equality covers the version too: if toJson left it out, it would come back as 0 and this
    // would fail.
    EXPECT_EQ(AppSettings::fromJson(j), s);
}

TEST(ThemeSettings, AccentHex) {
    struct Case {
        AccentPalette palette;
        int index;
        const char* custom;
        const char* hex;
    };
    // Custom text is trimmed of spaces and tabs, may have one '#', needs exactly six hex digits
    // and comes back in capitals. Anything else gives #7764E8, the same colour as vivid index -3,
    // so a bad index or text still yields a usable colour.
    const Case cases[] = {
        {AccentPalette::custom, 0, " #a1b2c3 ", "#A1B2C3"}, {AccentPalette::custom, 0, "\ta1b2c3", "#A1B2C3"},
        {AccentPalette::custom, 0, "#a1b2c", "#7764E8"},    {AccentPalette::custom, 0, "##a1b2c3", "#7764E8"},
        {AccentPalette::custom, 0, "#a1b2cg", "#7764E8"},   {AccentPalette::vivid, 9, "", "#5B6170"},
        {AccentPalette::vivid, -3, "", "#7764E8"},          {AccentPalette::pastel, 2, "", "#7CCBB0"},
    };
    for (const auto& c : cases) {
        ThemeSettings t;
        t.palette = c.palette;
        t.accentIndex = c.index;
        t.customAccent = c.custom;
        EXPECT_EQ(t.accentHex(), c.hex) << c.custom << " " << c.index;
    }
    ThemeSettings t;
    EXPECT_TRUE(t.shouldReduceMotion(true));
    // By default the system's wish is passed through. From here on the record's own reduceMotion
    // counts, and it is off.
    t.followSystemMotion = false;
    EXPECT_FALSE(t.shouldReduceMotion(true));
}

TEST(ProxySettings, ProxyConfig) {
    const ProxyConfig::Endpoint px{"px", 3128};
    struct Case {
        ProxyMode mode;
        const char* host;
        int port;
        std::optional<ProxyConfig> config;
    };
    // An empty optional and an empty ProxyConfig are different answers: system mode gives the
    // first, none gives the second. A custom proxy with a blank host or a port outside 1 to 65535
    // gives the same answer as system. The port is not clamped here as it is in decoding, because
    // a record can also be filled in directly.
    const std::vector<Case> cases{
        {ProxyMode::system, "px", 80, std::nullopt},    {ProxyMode::none, "px", 80, ProxyConfig{}},
        {ProxyMode::custom, "  ", 80, std::nullopt},    {ProxyMode::custom, "px", 0, std::nullopt},
        {ProxyMode::custom, "px", 65536, std::nullopt}, {ProxyMode::custom, " px\t", 3128, ProxyConfig{px, px}},
    };
    for (const auto& c : cases)
        EXPECT_EQ((ProxySettings{c.mode, c.host, c.port}.proxyConfig()), c.config) << c.host << c.port;
}

TEST(AppSettings, DerivedValues) {
    KestTest::IsolatedHome home;
    AppSettings s;
    s.outputFolder = "~/out/./x/../y/";
    // The folder is set but not reported, since outputMode is not yet folder.
    EXPECT_FALSE(s.outputFolderURL());
    s.outputMode = OutputMode::folder;
    // The tilde becomes the home folder, "." and "x/.." fold away and the trailing slash goes:
    // ~/out/./x/../y/ ends as out/y.
    EXPECT_EQ(s.outputFolderURL(), home.path() / "out/y");
    EXPECT_EQ(AppSettings::expand("/a/b/../c"), std::filesystem::path("/a/c"));

    s.showDockIcon = false;
    s.showMenuBarIcon = false;
    // With both icons hidden the program would show neither, so the menu bar icon is forced on.
    // The stored choice is unchanged and counts again once the Dock icon is back.
    EXPECT_TRUE(s.effectiveMenuBarIcon());
    s.showDockIcon = true;
    EXPECT_FALSE(s.effectiveMenuBarIcon());

    EXPECT_TRUE(s.needsDragPermission());
    // Among the defaults, disabling this one gesture is enough to make the permission unnecessary.
    s.gestures[0].enabled = false;
    EXPECT_FALSE(s.needsDragPermission());
}
