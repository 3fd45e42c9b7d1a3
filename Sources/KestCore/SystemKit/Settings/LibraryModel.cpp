/*
 * Holds the settings pages' working copy of the library and keeps it in step with the store. A
 * changed rule list or family set goes from its setter through commit() to the store; presets go
 * to the store first, through save() and remove(), and come back by a reload. reload() uses the
 * same setters with loading_ raised, so values taken from the store notify subscribers but are not
 * written back to it.
 */
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"

#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Texts/L10n.hpp"

namespace KestCore {

LibraryModel::LibraryModel(std::shared_ptr<LibraryStore> store) : store_(std::move(store)) {
    if (!store_) return;
    // One snapshot supplies all three fields, assigned directly rather than through the setters,
    // so construction neither notifies nor writes.
    Library library = store_->library();
    presets_ = std::move(library.presets);
    watchRules_ = std::move(library.watchRules);
    disabledFamilies_ = std::move(library.disabledFamilies);
}

void LibraryModel::setPresets(std::vector<Preset> presets) {
    presets_ = std::move(presets);
    notifyChanged();
}

void LibraryModel::setWatchRules(std::vector<WatchRule> rules) {
    // Compared before the move below; afterwards the two would always be equal and nothing would
    // be written.
    const bool same = rules == watchRules_;
    watchRules_ = std::move(rules);
    notifyChanged();
    if (loading_ || same) return;
    // The captured copy is taken after subscribers ran, so a list that one of them set in turn is
    // what gets written.
    commit([rules = watchRules_](Library& library) { library.watchRules = rules; });
}

void LibraryModel::setDisabledFamilies(std::set<FormatFamily> families) {
    const bool same = families == disabledFamilies_;
    disabledFamilies_ = std::move(families);
    notifyChanged();
    if (loading_ || same) return;
    commit([families = disabledFamilies_](Library& library) { library.disabledFamilies = families; });
}

void LibraryModel::setEditingPreset(std::optional<Preset> preset) {
    // The editor saves against the stored copy: a model behind the store would
    // open a preset stored meanwhile as a new one, whose save the store refuses.
    if (preset) reloadFromStore();
    editingPreset_ = std::move(preset);
    notifyChanged();
}

void LibraryModel::setPersistenceError(std::optional<std::string> error) {
    persistenceError_ = std::move(error);
    notifyChanged();
}

void LibraryModel::reload(const Library& library) {
    loading_ = true;
    // A subscriber that throws must not leave write-through switched off.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{loading_};
    // Each differing field notifies on its own, so a subscriber told about the presets may still
    // read the previous rules and families.
    if (presets_ != library.presets) setPresets(library.presets);
    if (watchRules_ != library.watchRules) setWatchRules(library.watchRules);
    if (disabledFamilies_ != library.disabledFamilies) setDisabledFamilies(library.disabledFamilies);
}

void LibraryModel::reloadFromStore() {
    if (store_) reload(store_->library());
}

void LibraryModel::commit(const std::function<void(Library&)>& change) {
    if (!store_) return;
    try {
        store_->update(change);
    } catch (const std::exception& error) {
        // The rejected value is already in the model, so the stored one is taken back before the
        // error is published; subscribers told of the error then read what the store holds.
        reloadFromStore();
        setPersistenceError(std::string(error.what()));
    }
}

void LibraryModel::save(const Preset& preset, const std::optional<Preset>& replacing) {
    if (!store_) throw WorkError(L10n::t("preset.conflict"));
    store_->savePreset(preset, replacing);
    reloadFromStore();
}

void LibraryModel::remove(const Preset& preset) {
    if (!store_) throw WorkError(L10n::t("preset.conflict"));
    store_->removePreset(preset);
    reloadFromStore();
}

std::optional<std::string> LibraryModel::presetName(const std::string& id) const {
    for (const Preset& preset : presets_)
        if (preset.id == id) return preset.name;
    return std::nullopt;
}

} // namespace KestCore
