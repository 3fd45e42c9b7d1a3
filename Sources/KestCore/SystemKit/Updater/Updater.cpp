/*
 * Runs the update check as a small state machine: a check sends the manifest request, finish()
 * turns the answer into a phase, and setPhase() stores it and notifies observers. Timers come in
 * through dueTest(), which holds back until the last good check is old enough, while a user's
 * press goes straight to check(). Timer and transport callbacks hold only a weak handle, so they
 * may outlive the updater. While a release is downloading or installing, new checks and late
 * answers change nothing, and an install starts only from the release on offer.
 */
#include "KestCore/SystemKit/Updater/Updater.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"
#include "KestCore/SystemKit/Updater/AppVersion.hpp"

namespace KestCore {

using Kind = Updater::Phase::Kind;

std::string Updater::tooOldText(const DesktopRelease& release) {
    return "새 버전 " + release.version + "은 glibc " + release.minimumSystem + " 이상에서 쓸 수 있어요.";
}

std::string Updater::title(const Phase& phase) {
    switch (phase.kind) {
    case Kind::idle:
    case Kind::checking: return "업데이트 확인 중";
    case Kind::upToDate: return "최신 버전을 쓰고 있어요";
    case Kind::available:
    case Kind::downloading:
    case Kind::installing: return "새 버전이 나왔어요";
    case Kind::failed: return "업데이트하지 못했어요";
    }
    return {};
}

// Only the three offered phases carry a release, so a failure shows just the running version even
// when it follows a download.
std::string Updater::versionLine(const Phase& phase) {
    const bool offered = phase.kind == Kind::available || phase.kind == Kind::downloading ||
                         phase.kind == Kind::installing;
    return offered ? "Kestrand Desktop " + phase.release.version + " · 지금 " + AppVersion::current()
                   : "Kestrand Desktop " + AppVersion::current();
}

Updater::Updater(Setup setup) : setup_(std::move(setup)), self_(std::make_shared<Updater*>(this)) {}

Updater::~Updater() {
    // Answers still on their way find no updater.
    *self_ = nullptr;
}

void Updater::setWindow(std::function<void()> show, std::function<void()> close) {
    setup_.showWindow = std::move(show);
    setup_.closeWindow = std::move(close);
}

std::string Updater::resolveManifest(const std::optional<std::string>& environment, const std::string& fallback) {
    if (!environment) return fallback;
    try {
        // An override that does not parse, is not https or has no host is passed over silently; a
        // parse that throws counts the same as one that finds nothing.
        const auto parts = HttpClient::parse(*environment);
        if (parts && parts->scheme == "https" && !parts->host.empty()) return *environment;
    } catch (const UserError&) {
    }
    return fallback;
}

bool Updater::isBundle(const std::filesystem::path& folder, std::string_view appID) {
    const FileIO::OpenedFile file(folder / "bundle.json");
    if (file.fd() < 0) return false;
    // At most 64 KiB are read, so bundle.json has to fit in that to be recognised.
    const std::string text = FileIO::readAt(file.fd(), 0, 65536);
    try {
        const Json doc = JsonText::parse(text);
        // The version and build are read only for their checks: a bundle.json where either is
        // absent or of the wrong type does not count as a bundle.
        const JsonReader in(doc);
        (void)in.required<std::string>("version");
        (void)in.required<std::int64_t>("build");
        return in.required<std::string>("id") == appID;
    } catch (const UserError&) {
        return false;
    }
}

bool Updater::busy() const { return phase_.kind == Kind::downloading || phase_.kind == Kind::installing; }

void Updater::setPhase(Phase phase) {
    // Setting an equal phase notifies nobody, so dismissing an idle updater causes no redraw.
    if (phase == phase_) return;
    phase_ = std::move(phase);
    notifyChanged();
}

void Updater::show() {
    if (setup_.showWindow) setup_.showWindow();
}

void Updater::startAutomaticChecks() {
    if (!setup_.updatable || !setup_.configured || !setup_.clock) return;
    const std::weak_ptr<Updater*> weak = self_;
    const auto due = [weak] {
        // Both tests are needed: the lock fails once the handle is freed, and the inner pointer is
        // null from the moment the destructor has run its body.
        if (const auto self = weak.lock(); self && *self) (*self)->dueTest();
    };
    first_ = setup_.clock->after(firstDelay, due);
    timer_ = setup_.clock->every(interval, due);
}

void Updater::dueTest() {
    // With no stored time, or one that cannot be read, this makes the difference below huge and
    // the check due at once.
    double last = -1e300;
    try {
        const auto stored = UserDefaults::value(lastCheckKey, setup_.defaults);
        if (stored && stored->is_number()) last = stored->get<double>();
    } catch (const UserError&) {
    }
    // The wait of 82080 s is 22.8 h, and the timer fires every 21600 s. After a good check at a
    // firing, the third one later comes at 64800 s and does nothing; the fourth, at 86400 s,
    // checks again.
    if (setup_.wallNow() - last >= dueAfter) check(false);
}

void Updater::check(bool userInitiated) {
    // During a download or install a check only brings the window up; the phase stays with the
    // installer.
    if (busy()) return show();
    if (!setup_.configured) {
        if (userInitiated) {
            setPhase(Phase::failure(std::string(notConfiguredText)));
            show();
        }
        return;
    }
    if (userInitiated) {
        setPhase(Phase::of(Kind::checking));
        show();
    }
    const std::weak_ptr<Updater*> weak = self_;
    setup_.transport({setup_.manifestURL, "Kestrand-Desktop/" + AppVersion::current(), Seconds{20}},
                     [weak, userInitiated](Answer answer) {
                         if (const auto self = weak.lock(); self && *self) (*self)->finish(userInitiated, answer);
                     });
}

void Updater::finish(bool userInitiated, const Answer& answer) {
    // An earlier check ending while a release installs must not offer it again.
    if (busy()) return show();
    // Reports an outcome that offers nothing: loudly to a user who asked, while an automatic check
    // falls back to idle without opening the window.
    const auto quiet = [&](Phase loud) {
        if (userInitiated) {
            setPhase(std::move(loud));
            show();
        } else {
            setPhase(Phase::of(Kind::idle));
        }
    };
    std::optional<DesktopRelease> release;
    // A failed transfer has no status, and a body that does not decode leaves the release empty
    // too, so both end in the same failure text.
    if (answer.status && *answer.status >= 200 && *answer.status <= 299) {
        try {
            release = DesktopRelease::decode(answer.body);
        } catch (const JsonError&) {
        }
    }
    if (!release) return quiet(Phase::failure(std::string(failedText)));
    try {
        // Written only once a manifest has decoded, so a failed check stays due at the next
        // firing. A check that finds nothing newer counts as good too.
        UserDefaults::write(Json{{std::string(lastCheckKey), setup_.wallNow()}}, setup_.defaults);
    } catch (const UserError&) {
        // The next firing checks again; nothing else depends on it.
    }
    const bool newer = AppVersion::compare(release->version, AppVersion::current()) == AppVersion::Order::descending;
    bool skipped = false;
    try {
        const auto stored = UserDefaults::value(skippedKey, setup_.defaults);
        skipped = stored && stored->is_string() && stored->get<std::string>() == release->version;
    } catch (const UserError&) {
    }
    // Tested before the system requirement, so a user who already has this version is not told
    // that the system is too old.
    if (!newer) return quiet(Phase::of(Kind::upToDate));
    if (!AppVersion::systemSatisfies(release->minimumSystem)) return quiet(Phase::failure(tooOldText(*release)));
    // Skipping matches one exact version: a later release is offered again, and a user's own check
    // offers even the skipped one.
    if (skipped && !userInitiated) return setPhase(Phase::of(Kind::idle));
    setPhase(Phase::with(Kind::available, *release));
    show();
    // Comes after the phase is set, because install() returns unless this same release is the one
    // available.
    if (setup_.autoInstall && setup_.autoInstall() == std::optional<std::string>("1")) install(*release);
}

// If the write fails the window still closes, but an automatic check can offer the release again.
void Updater::skip(const DesktopRelease& release) {
    try {
        UserDefaults::write(Json{{std::string(skippedKey), release.version}}, setup_.defaults);
    } catch (const UserError&) {
    }
    dismiss();
}

void Updater::openDownloadPage() {
    if (setup_.openURL && !setup_.downloadPage.empty()) setup_.openURL(setup_.downloadPage);
    dismiss();
}

void Updater::dismiss() {
    setPhase(Phase::of(Kind::idle));
    if (setup_.closeWindow) setup_.closeWindow();
}

void Updater::install(const DesktopRelease& release) {
    // The release must equal the one on offer, so a call still holding an earlier offer starts
    // nothing. The phase is not changed here; that is left to the install hook.
    if (phase_.kind != Kind::available || phase_.release != release) return;
    if (setup_.install) setup_.install(*this, release);
}

} // namespace KestCore
