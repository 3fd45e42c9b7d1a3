#pragma once
#include "KestCore/Platform/Base/Durations.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/SystemKit/Updater/DesktopRelease.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

class MainQueue;

// Looks for a newer release, publishes what it found as a phase for the
// update window, and remembers the last good check and a skipped version in
// the user defaults. Main thread only.
class Updater : public Observable {
public:
    struct Phase {
        enum class Kind { idle, checking, upToDate, available, downloading, installing, failed };
        Kind kind = Kind::idle;
        DesktopRelease release; // available, downloading, installing
        std::string message;    // failed
        bool operator==(const Phase&) const = default;

        static Phase of(Kind kind) { return {kind, {}, {}}; }
        static Phase with(Kind kind, DesktopRelease release) { return {kind, std::move(release), {}}; }
        static Phase failure(std::string message) { return {Kind::failed, {}, std::move(message)}; }
    };

    struct Request {
        std::string url;
        std::string userAgent;
        Seconds timeout{20};
    };
    // What came back: a status and its body, or nothing when the transfer failed.
    struct Answer {
        std::optional<long> status;
        std::string body;
    };
    // Sends the request and calls `done` once, later, on the main thread.
    using Transport = std::function<void(const Request&, std::function<void(Answer)> done)>;

    struct Setup {
        std::shared_ptr<Clock> clock;
        // Unix seconds.
        std::function<double()> wallNow;
        std::filesystem::path defaults;
        std::string manifestURL;
        std::string downloadPage;
        // A feed host and an update key were compiled in.
        bool configured = false;
        // Runs from an installed bundle that can be replaced.
        bool updatable = false;
        // The value of KESTRAND_UPDATE_AUTOINSTALL, read at each offer.
        std::function<std::optional<std::string>()> autoInstall;
        Transport transport;
        std::function<void(const std::string& url)> openURL;
        // Starts installing a release (the phase is `available` then);
        // UpdateInstall::installer in the application.
        std::function<void(Updater&, const DesktopRelease&)> install;
        std::function<void()> showWindow;
        std::function<void()> closeWindow;

        // The application's: compiled-in host and keys, the environment's
        // manifest, the system clock and the one HTTP client; no installer.
        static Setup standard(std::shared_ptr<Clock> clock, std::shared_ptr<MainQueue> queue);
    };

    // GETs over the one HTTP client on a worker thread, https only on every
    // hop, the body capped at the manifest's size; answers through `queue`.
    static Transport httpsTransport(std::shared_ptr<MainQueue> queue);

    static constexpr Seconds firstDelay{20};
    static constexpr Seconds interval{21600};
    static constexpr double dueAfter = 82080; // seconds since the last good check
    static constexpr std::string_view lastCheckKey = "update.lastCheck";
    static constexpr std::string_view skippedKey = "update.skippedVersion";

    static constexpr std::string_view failedText =
        "업데이트 정보를 받지 못했어요. 인터넷 연결을 확인한 뒤 다시 시도해 주세요.";
    static constexpr std::string_view notConfiguredText = "이 빌드에는 업데이트가 설정되어 있지 않아요.";
    static std::string tooOldText(const DesktopRelease& release);
    // The update window's title and version line for a phase.
    static std::string title(const Phase& phase);
    static std::string versionLine(const Phase& phase);

    explicit Updater(Setup setup);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    const Phase& phase() const { return phase_; }
    const std::string& manifestURL() const { return setup_.manifestURL; }
    // A download page to send the user to after a failure.
    bool hasDownloadPage() const { return setup_.openURL && !setup_.downloadPage.empty(); }
    // Empty once the updater is gone: for work that answers later.
    std::weak_ptr<Updater*> handle() const { return self_; }
    // The updater's own window hooks; the window sets them once it exists.
    void setWindow(std::function<void()> show, std::function<void()> close);

    // The 20 s first look and the 6 h timer; nothing outside an updatable,
    // configured install.
    void startAutomaticChecks();
    bool scheduled() const { return first_ || timer_; }
    void checkNow() { check(true); }
    void check(bool userInitiated);

    void skip(const DesktopRelease& release);
    void openDownloadPage();
    void dismiss();
    // Only from `available`: a second press, or an offer arriving again
    // while one installs, starts nothing.
    void install(const DesktopRelease& release);
    // For the installer: downloading, installing, failed.
    void setPhase(Phase phase);

    // The manifest at `url` when it is https, else the default one.
    static std::string resolveManifest(const std::optional<std::string>& environment, const std::string& fallback);
    // The folder holds bundle.json naming `appID`: an install that updates itself.
    static bool isBundle(const std::filesystem::path& folder, std::string_view appID);

private:
    void dueTest();
    void finish(bool userInitiated, const Answer& answer);
    void show();
    bool busy() const;

    Setup setup_;
    Phase phase_;
    std::unique_ptr<Timer> first_, timer_;
    std::shared_ptr<Updater*> self_;
};

} // namespace KestCore
