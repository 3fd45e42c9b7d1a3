// test-label: updater
#include "KestCore/SystemKit/Updater/Updater.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Updater/AppVersion.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;
using Kind = Updater::Phase::Kind;

namespace {

// Drives the updater's scheduling, phases and stored choices with no network and no real waiting.
// Bench hands the Updater lambdas that record what it does: requests queue up with their
// callbacks, windows and installs are counted, opened addresses are listed. A test moves the clock
// or starts a check, answers the oldest request, then reads the phase, the counts and the defaults
// file. Wall time is derived from the same manual clock, so advancing it also ages the stored last
// check. Answers go out in request order, which matters when automatic and user checks overlap.
Json manifest(const std::string& version, const std::string& minimum = "") {
    return Json{{"version", version}, {"build", 7}, {"url", "https://example.org/k.zip"}, {"sha256", "00"},
                {"size", 1},          {"minimumSystem", minimum}, {"releasedAt", ""}, {"notes", Json::array()}};
}

// An updater over a hand-moved clock and a transport whose answers the test
// gives, one per request, when it chooses.
struct Bench {
    TempFolder home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    double wallStart = 2'000'000'000;
    // Callbacks not yet answered, oldest first. requests keeps the whole history instead, so its
    // size counts everything sent.
    std::vector<std::function<void(Updater::Answer)>> waiting;
    std::vector<Updater::Request> requests;
    int shown = 0, closed = 0, installs = 0;
    std::vector<std::string> opened;
    std::optional<std::string> autoInstall;
    // Declared last so that it is destroyed first: its lambdas point into this Bench and use the
    // members above.
    std::unique_ptr<Updater> updater;

    explicit Bench(bool updatable = true, bool configured = true) {
        Updater::Setup setup;
        setup.clock = clock;
        // Must give the same value as wallNow() below, because a test compares the stored last
        // check with that.
        setup.wallNow = [this] {
            return wallStart + std::chrono::duration<double>(clock->now().time_since_epoch()).count();
        };
        setup.defaults = home / "defaults.json";
        setup.manifestURL = "https://updates.example.org/api/desktop/latest";
        setup.downloadPage = "https://updates.example.org/download";
        setup.configured = configured;
        setup.updatable = updatable;
        // Read at each call, so a test can set autoInstall after the Bench is built.
        setup.autoInstall = [this] { return autoInstall; };
        setup.transport = [this](const Updater::Request& request, std::function<void(Updater::Answer)> done) {
            requests.push_back(request);
            waiting.push_back(std::move(done));
        };
        setup.openURL = [this](const std::string& url) { opened.push_back(url); };
        setup.install = [this](Updater& u, const DesktopRelease& release) {
            ++installs;
            // Moves the phase on as a started install would, so tests can see how a busy updater
            // treats further offers.
            u.setPhase(Updater::Phase::with(Kind::downloading, release));
        };
        setup.showWindow = [this] { ++shown; };
        setup.closeWindow = [this] { ++closed; };
        updater = std::make_unique<Updater>(std::move(setup));
    }
    // Answers the oldest waiting request.
    void answer(long status, const std::string& body) {
        ASSERT_FALSE(waiting.empty());
        // Taken out of the list before it runs, since the callback could lead to a new request and
        // grow the vector under a live reference.
        auto done = std::move(waiting.front());
        waiting.erase(waiting.begin());
        done({status, body});
    }
    void answer(const Json& release) { answer(200, JsonText::write(release)); }
    void failTransfer() {
        ASSERT_FALSE(waiting.empty());
        auto done = std::move(waiting.front());
        waiting.erase(waiting.begin());
        // An Answer with nothing filled in stands for a transfer that got no reply.
        done({});
    }
    std::optional<Json> stored(std::string_view key) { return UserDefaults::value(key, home / "defaults.json"); }
    void store(std::string_view key, Json value) {
        UserDefaults::write(Json{{std::string(key), value}}, home / "defaults.json");
    }
    double wallNow() const {
        return wallStart + std::chrono::duration<double>(clock->now().time_since_epoch()).count();
    }
};

TEST(Updater, SchedulesOnlyInAConfiguredUpdatableInstall) {
    struct Case {
        bool updatable, configured, scheduled;
    } const cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (const Case& c : cases) {
        Bench b(c.updatable, c.configured);
        b.updater->startAutomaticChecks();
        EXPECT_EQ(b.updater->scheduled(), c.scheduled);
        // 86,400 s covers the firings at 20 s and at 6, 12, 18 and 24 h, which makes the 5
        // requests expected below.
        b.clock->advance(Seconds{21600 * 4});
        // Unanswered checks write no last check, so every firing asks again.
        EXPECT_EQ(b.requests.size(), c.scheduled ? 5u : 0u) << c.updatable << c.configured;
        // A user check still works outside a bundle.
        b.updater->checkNow();
        if (c.configured) {
            EXPECT_EQ(b.updater->phase().kind, Kind::checking);
        } else {
            // Without a configuration the failure comes at once, and no request is sent.
            EXPECT_EQ(b.updater->phase(), Updater::Phase::failure(std::string(Updater::notConfiguredText)));
            EXPECT_EQ(b.requests.size(), 0u);
        }
        // This raise comes from checkNow(); the unanswered automatic checks raised nothing.
        EXPECT_EQ(b.shown, 1);
    }
}

TEST(Updater, FirstLooksAfterTwentySecondsAndThenEverySixHoursWhenDue) {
    Bench b;
    b.updater->startAutomaticChecks();
    b.clock->advance(Seconds{19.9});
    EXPECT_EQ(b.requests.size(), 0u);
    b.clock->advance(Seconds{0.1});
    ASSERT_EQ(b.requests.size(), 1u);
    EXPECT_EQ(b.requests[0].url, "https://updates.example.org/api/desktop/latest");
    EXPECT_EQ(b.requests[0].userAgent, "Kestrand-Desktop/" + AppVersion::current());
    EXPECT_EQ(b.requests[0].timeout, Seconds{20});
    b.answer(manifest(AppVersion::current()));
    EXPECT_EQ(b.updater->phase().kind, Kind::idle);
    EXPECT_EQ(b.shown, 0) << "an automatic check that finds nothing stays quiet";
    ASSERT_TRUE(b.stored(Updater::lastCheckKey));
    EXPECT_DOUBLE_EQ(b.stored(Updater::lastCheckKey)->get<double>(), b.wallNow());
    // Firings at 6, 12, 18 h are not due (< 82,080 s); 24 h is.
    b.clock->advance(Seconds{21600 * 3 - 20});
    EXPECT_EQ(b.requests.size(), 1u);
    // At 86,400 s the last check is 86,380 s old, past the limit.
    b.clock->advance(Seconds{21600});
    EXPECT_EQ(b.requests.size(), 2u);
}

TEST(Updater, IsDueFromExactlyTheLimitSinceTheLastGoodCheck) {
    struct Case {
        std::optional<Json> last; // seconds before the firing
        bool checks;
    } const cases[] = {
        {Json(82079.0), false}, {Json(82080.0), true}, {Json(0.0), false}, {std::nullopt, true},
        {Json("yesterday"), true}, {Json(-1e9), false} /* a clock set far back: stored in the future */,
    };
    for (const Case& c : cases) {
        Bench b;
        if (c.last) {
            const double at = b.wallStart + 20; // the first firing
            // A number is an age turned into a stored time: 82,080 gives 2,000,000,020 - 82,080 =
            // 1,999,917,940, which is just due. The text is stored as it is and counts as no last
            // check. An age of -1e9 lands in the future, so the difference is negative and stays
            // below the limit.
            b.store(Updater::lastCheckKey, c.last->is_number() ? Json(at - c.last->get<double>()) : *c.last);
        }
        b.updater->startAutomaticChecks();
        b.clock->advance(Seconds{20});
        EXPECT_EQ(b.requests.size(), c.checks ? 1u : 0u) << (c.last ? c.last->dump() : "none");
    }
}

TEST(Updater, AFailedCheckKeepsTheLastCheckAndTheNextFiringRetries) {
    // The 404 body is a valid, newer manifest, so only the status can make it fail. The last case
    // is valid JSON that lacks the other fields.
    struct Case {
        const char* what;
        std::function<void(Bench&)> fail;
    } const cases[] = {
        {"transfer", [](Bench& b) { b.failTransfer(); }},
        {"404", [](Bench& b) { b.answer(404, JsonText::write(manifest("99"))); }},
        {"500", [](Bench& b) { b.answer(500, ""); }},
        {"not JSON", [](Bench& b) { b.answer(200, "<html>"); }},
        {"no release", [](Bench& b) { b.answer(200, "{\"version\":\"99\"}"); }},
    };
    for (const Case& c : cases) {
        Bench b;
        b.updater->startAutomaticChecks();
        b.clock->advance(Seconds{20});
        c.fail(b);
        EXPECT_EQ(b.updater->phase().kind, Kind::idle) << c.what;
        EXPECT_EQ(b.shown, 0) << c.what;
        EXPECT_FALSE(b.stored(Updater::lastCheckKey)) << c.what;
        b.clock->advance(Seconds{21600});
        EXPECT_EQ(b.requests.size(), 2u) << c.what;
        // A user check shows the one failure text.
        b.updater->checkNow();
        c.fail(b); // answers the automatic one, quietly
        c.fail(b);
        EXPECT_EQ(b.updater->phase(), Updater::Phase::failure(std::string(Updater::failedText))) << c.what;
    }
}

TEST(Updater, EndsEachCheckInThePhaseOfWhatItFound) {
    const std::string current = AppVersion::current();
    // A skipped version silences only automatic checks, and "9999.0" is still offered after "9999"
    // was skipped because the texts differ. An unmet minimum system ends in a failure for the user
    // but in idle for an automatic check.
    struct Case {
        const char* what;
        Json release;
        std::optional<std::string> skipped;
        bool user;
        Updater::Phase::Kind kind;
        bool shown;
    } const cases[] = {
        {"newer, automatic", manifest("9999"), {}, false, Kind::available, true},
        {"newer, user", manifest("9999"), {}, true, Kind::available, true},
        {"same, automatic", manifest(current), {}, false, Kind::idle, false},
        {"same, user", manifest(current), {}, true, Kind::upToDate, true},
        {"older, user", manifest("0.0.1"), {}, true, Kind::upToDate, true},
        {"skipped, automatic", manifest("9999"), "9999", false, Kind::idle, false},
        {"skipped, user", manifest("9999"), "9999", true, Kind::available, true},
        {"skip compares texts", manifest("9999.0"), "9999", false, Kind::available, true},
        {"too old a system, automatic", manifest("9999", "999"), {}, false, Kind::idle, false},
        {"too old a system, user", manifest("9999", "999"), {}, true, Kind::failed, true},
    };
    for (const Case& c : cases) {
        Bench b;
        if (c.skipped) b.store(Updater::skippedKey, *c.skipped);
        b.updater->check(c.user);
        // Until the answer comes, an automatic check leaves the phase idle, so nothing shows that
        // it is running.
        EXPECT_EQ(b.updater->phase().kind, c.user ? Kind::checking : Kind::idle) << c.what;
        b.answer(c.release);
        EXPECT_EQ(b.updater->phase().kind, c.kind) << c.what;
        EXPECT_EQ(b.shown > 0, c.shown) << c.what;
        // A readable manifest counts as a good check even when its release is skipped or needs a
        // newer system.
        EXPECT_TRUE(b.stored(Updater::lastCheckKey)) << c.what;
        if (c.kind == Kind::available)
            EXPECT_EQ(b.updater->phase().release, DesktopRelease::fromJson(c.release)) << c.what;
    }
    Bench b;
    b.updater->checkNow();
    b.answer(manifest("9999", "999"));
    EXPECT_EQ(b.updater->phase().message, "새 버전 9999은 glibc 999 이상에서 쓸 수 있어요.");
}

TEST(Updater, SkipOpenAndDismissEndIdleWithTheWindowClosed) {
    Bench b;
    b.updater->checkNow();
    b.answer(manifest("9999"));
    // A copy, because skip() replaces the phase that holds the release.
    const DesktopRelease release = b.updater->phase().release;
    b.updater->skip(release);
    EXPECT_EQ(b.updater->phase().kind, Kind::idle);
    EXPECT_EQ(b.stored(Updater::skippedKey), Json("9999"));
    EXPECT_EQ(b.closed, 1);
    b.updater->openDownloadPage();
    EXPECT_EQ(b.opened, std::vector<std::string>{"https://updates.example.org/download"});
    EXPECT_EQ(b.closed, 2);
    b.updater->checkNow();
    // The same version leads to upToDate, so dismiss() has a phase to leave.
    b.answer(manifest(AppVersion::current()));
    b.updater->dismiss();
    EXPECT_EQ(b.updater->phase().kind, Kind::idle);
    EXPECT_EQ(b.stored(Updater::skippedKey), Json("9999")) << "dismiss stores no version";
}

TEST(Updater, InstallsAtOnceOnlyWhenAutoInstallIsExactlyOne) {
    // The text must match exactly: a trailing space is not trimmed, and an empty value acts like
    // an unset one.
    struct Case {
        std::optional<std::string> value;
        int installs;
    } const cases[] = {{"1", 1}, {"true", 0}, {"yes", 0}, {"1 ", 0}, {"", 0}, {std::nullopt, 0}};
    for (const Case& c : cases) {
        Bench b;
        b.autoInstall = c.value;
        b.updater->check(false);
        b.answer(manifest("9999"));
        EXPECT_EQ(b.installs, c.installs) << c.value.value_or("unset");
        // The window comes up once in every row, whether or not an install starts.
        EXPECT_EQ(b.shown, 1);
    }
}

TEST(Updater, AnOfferArrivingWhileInstallingOnlyRaisesTheWindow) {
    Bench b;
    b.autoInstall = "1";
    // A user check and an automatic one are both under way.
    b.updater->check(false);
    b.updater->checkNow();
    // Goes to the automatic check, which was sent first, and starts the install.
    b.answer(manifest("9999"));
    ASSERT_EQ(b.installs, 1);
    ASSERT_EQ(b.updater->phase().kind, Kind::downloading);
    const int shown = b.shown;
    b.answer(manifest("9999"));
    EXPECT_EQ(b.installs, 1) << "installed twice";
    EXPECT_EQ(b.updater->phase().kind, Kind::downloading) << "the offer came back";
    EXPECT_EQ(b.shown, shown + 1);
    // A check started now sends nothing and only raises the window.
    b.updater->check(false);
    b.updater->checkNow();
    EXPECT_TRUE(b.waiting.empty());
    // The late offer raised it once and the two calls above once each, 1 + 2 = 3.
    EXPECT_EQ(b.shown, shown + 3);
    EXPECT_EQ(b.updater->phase().kind, Kind::downloading);
    // And a second press of the button starts nothing.
    b.updater->install(b.updater->phase().release);
    EXPECT_EQ(b.installs, 1);
}

TEST(Updater, AnAnswerAfterTheUpdaterIsGoneIsDropped) {
    Bench b;
    b.updater->checkNow();
    // The Bench still holds the callback, so it can run after the Updater is destroyed and must
    // not touch it.
    b.updater.reset();
    b.answer(manifest("9999"));
    EXPECT_EQ(b.shown, 1);
}

TEST(Updater, TakesOnlyAnHttpsManifestFromTheEnvironment) {
    const std::string fallback = "https://feed.example.org/api/desktop/latest";
    // The scheme decides: a loopback address with a port is taken over https, while the same host
    // over http falls back, as do an empty and a malformed value.
    struct Case {
        std::optional<std::string> value;
        std::string manifest;
    } const cases[] = {
        {std::nullopt, fallback},
        {"https://127.0.0.1:8443/m.json", "https://127.0.0.1:8443/m.json"},
        {"http://127.0.0.1/m.json", fallback},
        {"file:///etc/passwd", fallback},
        {"", fallback},
        {"not a url", fallback},
    };
    for (const Case& c : cases) EXPECT_EQ(Updater::resolveManifest(c.value, fallback), c.manifest);
}

TEST(Updater, ABundleIsAFolderWhoseBundleFileNamesThisApplication) {
    // A matching id is not enough: without a build number the folder is refused as well.
    struct Case {
        const char* what;
        std::optional<std::string> file;
        bool bundle;
    } const cases[] = {
        {"ours", R"({"id":"org.example.App","version":"1.0","build":3})", true},
        {"another app", R"({"id":"org.other.App","version":"1.0","build":3})", false},
        {"no build", R"({"id":"org.example.App","version":"1.0"})", false},
        {"no JSON", "id=org.example.App", false},
        {"none", std::nullopt, false},
    };
    for (const Case& c : cases) {
        // A new folder per row keeps one row's bundle.json out of the next, which the row without
        // a file depends on.
        TempFolder folder;
        if (c.file) folder.write("bundle.json", *c.file);
        EXPECT_EQ(Updater::isBundle(folder.path(), "org.example.App"), c.bundle) << c.what;
    }
}

} // namespace
