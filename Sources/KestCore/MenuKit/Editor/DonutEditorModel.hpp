#pragma once
#include "KestCore/MenuKit/Model/MenuLook.hpp"
#include "KestCore/MenuKit/Model/MenuSlice.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KestCore::MenuKit {

// One menu profile as the editor shows it: its two faces as slices. The
// editor changes only the faces.
struct MenuProfileDraft {
    std::string id;
    std::string name;
    std::vector<std::string> extensions; // format ids
    MenuFaces faces;

    bool operator==(const MenuProfileDraft&) const = default;

    Json toJson() const;
    // Strict: all four keys are required.
    static MenuProfileDraft fromJson(const Json& json, const std::string& path = "");

    static constexpr auto fields() {
        using R = MenuProfileDraft;
        using namespace Record;
        return std::tuple{required("id", &R::id), required("name", &R::name),
                          required("extensions", &R::extensions), required("faces", &R::faces)};
    }
};

// What the menu editor edits: the profiles' drafts, the palette of slices to
// place and the look. Every assignment of the drafts or the look is told to
// onChange with both current values (even when an edit was refused: the owner
// compares with what it stored); a reload tells nothing. Views subscribe: they are told after
// every change of any field, reloads included. Main thread only.
class DonutEditorModel : public Observable {
public:
    static constexpr std::size_t maxSlices = MenuFaces::maxSlices;
    static constexpr std::size_t maxChildren = 6;

    // The slice whose sheet is open: a top-level slice, or a child of the group at `index`.
    struct EditTarget {
        MenuFace face = MenuFace::front;
        int index = 0;
        std::optional<int> child;

        // "front-3--1", "back-0-2".
        std::string id() const;
        bool operator==(const EditTarget&) const = default;
    };

    using UUIDSource = std::function<std::string()>;

    // `uuid` makes the fresh ids of new and inserted slices.
    DonutEditorModel(std::vector<MenuProfileDraft> profiles, std::vector<MenuSlice> palette, MenuLook look,
                     UUIDSource uuid = {});

    const std::vector<MenuProfileDraft>& profiles() const { return profiles_; }
    const std::vector<MenuSlice>& palette() const { return palette_; }
    const MenuLook& look() const { return look_; }
    const std::optional<std::string>& selection() const { return selection_; }
    MenuFace face() const { return face_; }
    const std::string& search() const { return search_; }
    const std::optional<EditTarget>& editing() const { return editing_; }

    // Setting the drafts or the look tells onChange; the rest tells nothing.
    void setProfiles(std::vector<MenuProfileDraft> profiles);
    void setLook(MenuLook look);
    void setSelection(std::optional<std::string> profileID);
    void setFace(MenuFace face);
    void setSearch(std::string text);
    void setEditing(std::optional<EditTarget> target);

    std::optional<std::size_t> selectedIndex() const;
    // Both faces empty when nothing is selected.
    MenuFaces currentFaces() const;
    std::vector<MenuSlice> currentSlices() const;
    // "7 / 12".
    std::string capacityText() const;
    // The palette entries whose label, caption and short label hold the search.
    std::vector<MenuSlice> filteredPalette() const;

    // Keeps the selection while its draft is still there, else the first one;
    // face, look, search and editing stay.
    void reload(std::vector<MenuProfileDraft> profiles, std::vector<MenuSlice> palette);

    // Structural edits of the selected draft's current face; nothing without a selection.
    // The three add… operations leave the 12-slice limit to their caller.
    void addGroup();
    void addItem();
    void addCopyToFolder();
    // A fresh copy of a palette entry at `at` (clamped), or appended to the group at
    // `intoGroup`; refused past 12 slices, past 6 children, or for a group into a group.
    void insert(const std::string& paletteID, int at, std::optional<int> intoGroup = std::nullopt);
    // `to` counts positions without the moved slice.
    void move(int from, int to);
    void moveItem(int index, int by);
    void remove(int index);
    // A group left without children stays a group.
    void removeChild(int group, int child);

    // Asks onEditPreset first; else opens the slice's sheet (sets editing).
    void edit(const MenuSlice& slice);
    std::optional<MenuSlice> slice(const EditTarget& target) const;
    // A target that names nothing leaves the drafts unchanged and tells nothing.
    void update(const EditTarget& target, const MenuSlice& slice);

    void moveProfile(const std::string& profileID, int by);

    std::function<void(const std::vector<MenuProfileDraft>&, const MenuLook&)> onChange;
    // True when the owner took the editing over (its own preset editor).
    std::function<bool(const MenuSlice&)> onEditPreset;

private:
    void changeFace(const std::function<void(std::vector<MenuSlice>&)>& change);
    MenuSlice freshCopy(const MenuSlice& source) const;
    std::string freshTag(std::size_t length) const;
    void changed();

    std::vector<MenuProfileDraft> profiles_;
    std::vector<MenuSlice> palette_;
    MenuLook look_;
    std::optional<std::string> selection_;
    MenuFace face_ = MenuFace::front;
    std::string search_;
    std::optional<EditTarget> editing_;
    UUIDSource uuid_;
};

} // namespace KestCore::MenuKit
