#pragma once
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace KestCore {

// The one observable holder of the user's application settings, over the
// settings file. Main thread only.
class SettingsStore : public Observable {
public:
    // The user-defaults object, where older generations kept their settings.
    static std::function<Json()> defaultLegacy();

    // Loads the file (older settings through `legacy`, else defaults) and sets
    // the text language. When persisting, a record that did not come from the
    // file is written at once, unless the file could not be set aside.
    explicit SettingsStore(std::filesystem::path fileURL, std::function<Json()> legacy = defaultLegacy(),
                           bool persist = true);

    const AppSettings& settings() const { return settings_; }
    // Clamped first; a value equal to the current one does nothing. Otherwise
    // the language follows, the record is saved, then changed(old, new) runs
    // and subscribers are told.
    void setSettings(AppSettings value);
    // setSettings on a changed copy of the current record.
    void update(const std::function<void(AppSettings&)>& change);

    std::function<void(const AppSettings& old, const AppSettings& now)> changed;

    const std::filesystem::path& fileURL() const { return file_; }
    // Why the last write failed; empty after a good one. The value stays in memory.
    const std::string& saveProblem() const { return saveProblem_; }

private:
    void save();

    std::filesystem::path file_;
    bool persist_;
    AppSettings settings_;
    std::string saveProblem_;
};

} // namespace KestCore
