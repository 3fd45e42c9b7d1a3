#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <cstdio>
#include <exception>

namespace KestCore {

std::function<Json()> SettingsStore::defaultLegacy() {
    return [] {
        try {
            return UserDefaults::load();
        } catch (const std::exception&) {
            // Defaults that could not be set aside hold nothing to migrate from.
            return Json::object();
        }
    };
}

SettingsStore::SettingsStore(std::filesystem::path fileURL, std::function<Json()> legacy, bool persist)
    : file_(std::move(fileURL)), persist_(persist) {
    AppSettingsFile::LoadResult loaded = AppSettingsFile::load(file_, legacy);
    settings_ = std::move(loaded.settings);
    if (!loaded.problem.empty()) std::fprintf(stderr, "Kestrand: %s\n", loaded.problem.c_str());
    L10n::apply(settings_.language);
    if (persist_ && loaded.shouldWriteBack()) save();
}

void SettingsStore::setSettings(AppSettings value) {
    value.clamp();
    if (value == settings_) return;
    AppSettings old = std::move(settings_);
    settings_ = std::move(value);
    if (old.language != settings_.language) L10n::apply(settings_.language);
    save();
    if (changed) changed(old, settings_);
    notifyChanged();
}

void SettingsStore::update(const std::function<void(AppSettings&)>& change) {
    AppSettings copy = settings_;
    change(copy);
    setSettings(std::move(copy));
}

void SettingsStore::save() {
    if (!persist_) return;
    try {
        AppSettingsFile::save(settings_, file_);
        saveProblem_.clear();
    } catch (const std::exception& failure) {
        saveProblem_ = failure.what();
        std::fprintf(stderr, "Kestrand: %s\n", saveProblem_.c_str());
    }
}

} // namespace KestCore
