#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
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

SettingsStore::SettingsStore(std::filesystem::path fileURL, std::function<Json()> legacy, bool persist,
                             std::shared_ptr<Clock> clock, Writer write)
    : file_(std::move(fileURL)), persist_(persist), clock_(std::move(clock)),
      write_(write ? std::move(write) : Writer(AppSettingsFile::save)) {
    AppSettingsFile::LoadResult loaded = AppSettingsFile::load(file_, legacy);
    settings_ = std::move(loaded.settings);
    loadSource_ = loaded.source;
    // Told once, with the start's notice of every store set aside.
    if (!loaded.problem.empty()) saveError_ = loaded.problem;
    L10n::apply(settings_.language);
    if (persist_ && loaded.shouldWriteBack()) saveNow();
}

// A pending save dies with the store: a released store writes nothing.
SettingsStore::~SettingsStore() = default;

void SettingsStore::setSettings(AppSettings value) {
    if (value == settings_) return;
    AppSettings old = std::exchange(settings_, std::move(value));
    handleChange(old);
}

void SettingsStore::handleChange(const AppSettings& old) {
    AppSettings clamped = settings_;
    clamped.clamp();
    // The clamped value is a change of its own, told before this one goes on.
    if (!(clamped == settings_)) setSettings(std::move(clamped));
    if (settings_.language != old.language) L10n::apply(settings_.language);
    scheduleSave();
    if (changed) changed(old, settings_);
    notifyChanged();
}

void SettingsStore::update(const std::function<void(AppSettings&)>& change) {
    AppSettings copy = settings_;
    change(copy);
    setSettings(std::move(copy));
}

void SettingsStore::scheduleSave() {
    if (!persist_) return;
    if (!clock_) {
        saveNow();
        return;
    }
    pending_.reset();
    pending_ = clock_->after(Seconds(saveDelay), [this] { saveNow(); });
}

void SettingsStore::saveIfPending() {
    if (pending_) saveNow();
}

void SettingsStore::saveNow() {
    // Kept until the end: this may run inside the pending timer's own call.
    const std::unique_ptr<Timer> done = std::move(pending_);
    if (done) done->cancel();
    if (!persist_) return;
    std::optional<std::string> error;
    try {
        write_(settings_, file_);
    } catch (const std::exception& failure) {
        error = failure.what();
        std::fprintf(stderr, "Kestrand: %s\n", failure.what());
    }
    if (error == saveError_) return;
    saveError_ = std::move(error);
    notifyChanged();
}

} // namespace KestCore
