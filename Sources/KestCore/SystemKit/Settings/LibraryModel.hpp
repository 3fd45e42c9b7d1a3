#pragma once
#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KestCore {

// The settings pages' editable copy of the library: presets, watch rules and
// the families switched off. Rules and families are written through to the
// store when they change; presets change only through the store's guarded
// save and remove. Published: presets, watchRules, disabledFamilies,
// editingPreset, persistenceError. Main thread only.
class LibraryModel : public Observable {
public:
    // A null store leaves the model empty; save and remove then refuse.
    explicit LibraryModel(std::shared_ptr<LibraryStore> store);

    const std::shared_ptr<LibraryStore>& store() const { return store_; }

    const std::vector<Preset>& presets() const { return presets_; }
    // The model only: presets are stored through save and remove.
    void setPresets(std::vector<Preset> presets);

    const std::vector<WatchRule>& watchRules() const { return watchRules_; }
    // An unequal value outside a reload is written to the library at once.
    void setWatchRules(std::vector<WatchRule> rules);

    const std::set<FormatFamily>& disabledFamilies() const { return disabledFamilies_; }
    // An unequal value outside a reload is written to the library at once.
    void setDisabledFamilies(std::set<FormatFamily> families);

    // The preset the presets page is to open in its editor. Setting one takes the store's
    // library first, so that the editor compares against what is stored.
    const std::optional<Preset>& editingPreset() const { return editingPreset_; }
    void setEditingPreset(std::optional<Preset> preset);

    // The text of the last write-through that failed; whoever shows it clears it.
    const std::optional<std::string>& persistenceError() const { return persistenceError_; }
    void setPersistenceError(std::optional<std::string> error);

    // True only while reload() assigns; write-through waits meanwhile.
    bool loading() const { return loading_; }

    // Takes the library's presets, rules and families where they differ;
    // equal fields are left alone, and nothing is written back.
    void reload(const Library& library);

    // The store's savePreset then a reload; its refusals are thrown as they
    // come and leave the model as it was.
    void save(const Preset& preset, const std::optional<Preset>& replacing);
    // The store's removePreset then a reload; refusals as for save.
    void remove(const Preset& preset);

    // The name of the first preset with the id.
    std::optional<std::string> presetName(const std::string& id) const;

private:
    void commit(const std::function<void(Library&)>& change);
    void reloadFromStore();

    std::shared_ptr<LibraryStore> store_;
    std::optional<Preset> editingPreset_;
    std::optional<std::string> persistenceError_;
    bool loading_ = false;
    std::vector<Preset> presets_;
    std::vector<WatchRule> watchRules_;
    std::set<FormatFamily> disabledFamilies_;
};

} // namespace KestCore
