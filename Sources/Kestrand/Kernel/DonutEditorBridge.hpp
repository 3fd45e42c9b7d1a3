#pragma once
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"
#include "KestCore/MenuKit/Model/MenuLook.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Kestrand {

// Joins the menu editor's model to the preset library: loads every profile
// as a draft with a palette of the visible presets, writes the user's edits
// back in one library update, and keeps the menu look in the user defaults.
// Main thread only.
class DonutEditorBridge : public std::enable_shared_from_this<DonutEditorBridge> {
public:
    using Draft = KestCore::MenuKit::MenuProfileDraft;
    using Slice = KestCore::MenuKit::MenuSlice;
    using Look = KestCore::MenuKit::MenuLook;

    static constexpr std::string_view lookKey = "menu.look.v1";

    static std::shared_ptr<DonutEditorBridge> create(std::shared_ptr<KestCore::LibraryStore> store, Look fallbackLook);
    DonutEditorBridge(const DonutEditorBridge&) = delete;
    DonutEditorBridge& operator=(const DonutEditorBridge&) = delete;

    KestCore::MenuKit::DonutEditorModel& model() { return *model_; }
    // For views that must not keep the model alive: they hold it weakly.
    const std::shared_ptr<KestCore::MenuKit::DonutEditorModel>& sharedModel() const { return model_; }
    // Loads profiles and palette into the model; writes nothing.
    void refresh();
    // Told when writing the library failed; the editor shows the stored state again.
    std::function<void(const std::exception_ptr&)> onError;
    // The owner's preset editor for the model's edit(): asked only for a slice
    // that stands for a preset of the library last loaded. A slice made since
    // (a new group, item or copy slot) opens the editor's own sheet.
    void setPresetEditor(std::function<bool(const Slice&)> open);

    // The stored look: none when missing or unreadable. A tile scale no writer
    // makes (a hand-edited file) is brought into 0.7…1.4; zero, negative or no
    // number reads as 1.
    static std::optional<Look> savedLook(const std::filesystem::path& defaults = KestCore::UserDefaults::defaultPath());
    // Nothing, or a look with a number JSON cannot hold, removes the key.
    static void setSavedLook(const std::optional<Look>& look,
                             const std::filesystem::path& defaults = KestCore::UserDefaults::defaultPath());

    // The slices a face stands for as preset ids, creating the presets of new
    // slices in `library` and rewriting edited groups' children.
    static std::vector<std::string> ids(const std::vector<Slice>& face, const std::vector<Slice>& previous,
                                        KestCore::Library& library);
    // The library's profiles as drafts, and its visible presets as the palette.
    static std::vector<Draft> drafts(const KestCore::Library& library);
    static std::vector<Slice> palette(const KestCore::Library& library);

private:
    DonutEditorBridge(std::shared_ptr<KestCore::LibraryStore> store, Look look);
    void save(const std::vector<Draft>& drafts, const Look& look);

    const std::shared_ptr<KestCore::MenuKit::DonutEditorModel> model_;
    const std::shared_ptr<KestCore::LibraryStore> store_;
    std::vector<Draft> previous_;
    std::unordered_set<std::string> loadedPresets_;
    Look lastLook_;
};

} // namespace Kestrand
