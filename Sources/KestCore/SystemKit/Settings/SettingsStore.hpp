#pragma once
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace KestCore {

// The one observable holder of the user's application settings, over the
// settings file; no other code reads or writes that file while it runs.
// Published: settings(), saveError(). Main thread only.
class SettingsStore : public Observable {
public:
    // Writes the record to the file; throws on failure (AppSettingsFile::save).
    using Writer = std::function<void(const AppSettings& settings, const std::filesystem::path& file)>;

    // The user-defaults object, where older generations kept their settings.
    static std::function<Json()> defaultLegacy();
    // How long after the last change the file is written.
    static constexpr double saveDelay = 0.3;

    // Loads the file (older settings through `legacy`, else defaults) and sets
    // the interface language. When persisting, a record that did not come from
    // the file is written at once, unless the file could not be set aside (its
    // problem then shows as saveError until a write succeeds). Changes are
    // written saveDelay after the last one on `clock`; without a clock, at once.
    explicit SettingsStore(std::filesystem::path fileURL, std::function<Json()> legacy = defaultLegacy(),
                           bool persist = true, std::shared_ptr<Clock> clock = nullptr, Writer write = {});
    ~SettingsStore();

    const AppSettings& settings() const { return settings_; }
    // A value equal to the current one does nothing. Otherwise: a value the
    // limits change is first replaced by its clamped form, a change of its
    // own (so `changed` hears (unclamped, clamped) and then (old, clamped));
    // the language follows; a save is scheduled; changed(old, now) runs and
    // subscribers are told.
    void setSettings(AppSettings value);
    // setSettings on a changed copy of the current record.
    void update(const std::function<void(AppSettings&)>& change);

    std::function<void(const AppSettings& old, const AppSettings& now)> changed;

    const std::filesystem::path& fileURL() const { return file_; }
    AppSettingsFile::LoadSource loadSource() const { return loadSource_; }
    // Why the last write failed; none after a good one. The value stays in memory.
    const std::optional<std::string>& saveError() const { return saveError_; }

    // Writes the current record now (when persisting) and drops a pending
    // save. A failure is kept in saveError, not retried.
    void saveNow();
    // saveNow when a deferred save is waiting: for the way out of the
    // application, so that a change of its last moments is not lost.
    void saveIfPending();
    bool savePending() const { return pending_ != nullptr; }

private:
    void handleChange(const AppSettings& old);
    void scheduleSave();

    std::filesystem::path file_;
    bool persist_;
    std::shared_ptr<Clock> clock_;
    Writer write_;
    AppSettingsFile::LoadSource loadSource_ = AppSettingsFile::LoadSource::defaults;
    AppSettings settings_;
    std::optional<std::string> saveError_;
    std::unique_ptr<Timer> pending_;
};

} // namespace KestCore
