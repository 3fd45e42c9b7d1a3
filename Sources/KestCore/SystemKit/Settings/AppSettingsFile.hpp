#pragma once
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace AppSettingsFile {

enum class LoadSource { file, migrated, defaults, recoveredFromCorrupt };

struct LoadResult {
    AppSettings settings;
    LoadSource source = LoadSource::defaults;
    // An unusable file (unreadable, no regular file, too large, broken) could not be
    // set aside: the loaded defaults must not be written over it, only a record the user changed.
    bool holdWrites = false;
    // Where broken content was set aside.
    std::optional<std::filesystem::path> setAsideTo;
    // What went wrong, for the store to report; empty when nothing did.
    std::string problem;

    // The store writes the record back at once when this holds.
    bool shouldWriteBack() const { return source != LoadSource::file && !holdWrites; }
};

// applicationFolder()/settings.json
std::filesystem::path defaultURL();

std::int64_t unixSeconds();

// Never fails; reads through StoredFile::open (settingsLimits), following a
// link to the user's own regular file. `legacy` (the
// user-defaults object) is called at most once, and only when there is no
// settings file. `nowSeconds` names a set-aside copy.
LoadResult load(const std::filesystem::path& url, const std::function<Json()>& legacy,
                std::int64_t nowSeconds = unixSeconds());

// Atomic, pretty, sorted keys, "/" written as "\/"; through a link, its
// target is replaced and the link kept. Throws FileError.
void save(const AppSettings& settings, const std::filesystem::path& url);

} // namespace AppSettingsFile

namespace LegacySettings {

// Any of these in the user defaults means an older generation left settings behind.
const std::vector<std::string>& keys();
bool hasAny(const Json& legacy);
// A first record from the older values; values of unexpected types are skipped.
AppSettings migrate(const Json& legacy);

} // namespace LegacySettings

} // namespace KestCore
