#pragma once
#include "KestCore/MenuKit/Model/MenuLook.hpp"
#include "KestCore/MenuKit/Model/MenuSlice.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KestCore::MenuKit {

// One menu profile as the editor shows it: its two faces as slices.
struct MenuProfileDraft {
    std::string id;
    std::string name;
    std::vector<std::string> extensions; // format ids
    MenuFaces faces;

    bool operator==(const MenuProfileDraft&) const = default;
};

// What the menu editor edits: the profiles' drafts, the palette of slices to
// place and the look. Every change of the drafts or the look is told to
// onChange with both current values; a reload tells nothing.
class DonutEditorModel {
public:
    DonutEditorModel(std::vector<MenuProfileDraft> profiles, std::vector<MenuSlice> palette, MenuLook look);

    const std::vector<MenuProfileDraft>& profiles() const { return profiles_; }
    const std::vector<MenuSlice>& palette() const { return palette_; }
    const MenuLook& look() const { return look_; }
    const std::optional<std::string>& selectedProfile() const { return selected_; }
    MenuFace face() const { return face_; }

    // Keeps the selection while its profile is still there, else the first one.
    void reload(std::vector<MenuProfileDraft> profiles, std::vector<MenuSlice> palette);
    void setProfiles(std::vector<MenuProfileDraft> profiles);
    void setLook(MenuLook look);
    void select(const std::string& profileID);
    void showFace(MenuFace face) { face_ = face; }

    std::function<void(const std::vector<MenuProfileDraft>&, const MenuLook&)> onChange;
    std::function<void(const std::string& presetID)> onEditPreset;

private:
    void keepSelection();
    void changed();

    std::vector<MenuProfileDraft> profiles_;
    std::vector<MenuSlice> palette_;
    MenuLook look_;
    std::optional<std::string> selected_;
    MenuFace face_ = MenuFace::front;
};

} // namespace KestCore::MenuKit
