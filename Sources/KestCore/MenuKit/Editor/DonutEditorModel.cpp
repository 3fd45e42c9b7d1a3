/*
 * Holds the menu editor's state and carries out its edits. Edits work on copies: a face's slices
 * or the list of drafts is copied, changed and put back through setProfiles, which tells onChange
 * first and the subscribed views second. The selection is kept as a profile id and resolved to an
 * index at each use, so structural edits do nothing while it names no draft. Replacing everything
 * through reload keeps onChange silent, so the owner's own data does not come back to it as an
 * edit.
 */
#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"

#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <utility>

namespace KestCore::MenuKit {

namespace {

bool inRange(int index, std::size_t count) { return index >= 0 && static_cast<std::size_t>(index) < count; }

MenuSlice made(std::string id, std::string label, std::string symbol) {
    MenuSlice slice;
    slice.id = std::move(id);
    slice.label = std::move(label);
    slice.symbol = std::move(symbol);
    return slice;
}

} // namespace

Json MenuProfileDraft::toJson() const { return Record::encode(*this, fields()); }

MenuProfileDraft MenuProfileDraft::fromJson(const Json& json, const std::string& path) {
    return Record::decode<MenuProfileDraft>(json, path, fields());
}

// A child of -1 stands for the top-level slice itself, which keeps it apart from child 0 of the
// same group.
std::string DonutEditorModel::EditTarget::id() const {
    return std::string(rawValue(face)) + "-" + std::to_string(index) + "-" + std::to_string(child.value_or(-1));
}

DonutEditorModel::DonutEditorModel(std::vector<MenuProfileDraft> profiles, std::vector<MenuSlice> palette,
                                   MenuLook look, UUIDSource uuid)
    : profiles_(std::move(profiles)), palette_(std::move(palette)), look_(std::move(look)), uuid_(std::move(uuid)) {
    // An empty source would throw when called, so the default generator takes its place before any
    // tag is made.
    if (!uuid_) uuid_ = makeUUID;
    if (!profiles_.empty()) selection_ = profiles_.front().id;
}

// The selection is left as it is. If its draft is gone from the new list, selectedIndex finds
// nothing and edits are ignored until another profile is selected or a reload picks one.
void DonutEditorModel::setProfiles(std::vector<MenuProfileDraft> profiles) {
    profiles_ = std::move(profiles);
    changed();
}

void DonutEditorModel::setLook(MenuLook look) {
    look_ = std::move(look);
    changed();
}

void DonutEditorModel::setSelection(std::optional<std::string> profileID) {
    selection_ = std::move(profileID);
    notifyChanged();
}

void DonutEditorModel::setFace(MenuFace face) {
    face_ = face;
    notifyChanged();
}

void DonutEditorModel::setSearch(std::string text) {
    search_ = std::move(text);
    notifyChanged();
}

void DonutEditorModel::setEditing(std::optional<EditTarget> target) {
    editing_ = std::move(target);
    notifyChanged();
}

// Searched by id at each call because positions shift: after moveProfile the same profile is still
// the selected one. The first match wins.
std::optional<std::size_t> DonutEditorModel::selectedIndex() const {
    if (!selection_) return std::nullopt;
    for (std::size_t i = 0; i < profiles_.size(); ++i)
        if (profiles_[i].id == *selection_) return i;
    return std::nullopt;
}

MenuFaces DonutEditorModel::currentFaces() const {
    const auto index = selectedIndex();
    return index ? profiles_[*index].faces : MenuFaces();
}

// Returned by value, since the faces it is taken from are a temporary copy that ends with this
// statement.
std::vector<MenuSlice> DonutEditorModel::currentSlices() const { return currentFaces()[face_]; }

std::string DonutEditorModel::capacityText() const {
    return std::to_string(currentSlices().size()) + " / " + std::to_string(maxSlices);
}

std::vector<MenuSlice> DonutEditorModel::filteredPalette() const {
    const std::string query = Unicode::lowercase(Unicode::trimSpaces(search_));
    // A search of nothing but spaces counts as empty and shows the whole palette.
    if (query.empty()) return palette_;
    std::vector<MenuSlice> found;
    for (const MenuSlice& entry : palette_) {
        // The three texts are joined with spaces, so a query can also match across the end of one
        // and the start of the next.
        const std::string text = Unicode::lowercase(entry.label + " " + entry.caption.value_or("") + " " +
                                                    entry.shortLabel.value_or(""));
        if (text.find(query) != std::string::npos) found.push_back(entry);
    }
    return found;
}

void DonutEditorModel::reload(std::vector<MenuProfileDraft> profiles, std::vector<MenuSlice> palette) {
    // Out for the duration: what the owner loads is never told back to it.
    auto listener = std::exchange(onChange, nullptr);
    profiles_ = std::move(profiles);
    palette_ = std::move(palette);
    // Checked only after the new drafts are in place, since the lookup runs over profiles_. With
    // no drafts at all the selection ends up empty.
    if (!selectedIndex()) {
        selection_.reset();
        if (!profiles_.empty()) selection_ = profiles_.front().id;
    }
    // Put back before the views are told, so an edit a view makes in response reaches the owner
    // again.
    onChange = std::move(listener);
    notifyChanged();
}

std::string DonutEditorModel::freshTag(std::size_t length) const { return KestCore::freshTag(length, uuid_); }

// New ids let one palette entry be placed several times without two slices sharing an id. The
// palette id stays on as sourcePresetID: an entry "a" becomes "a-" plus a tag, with source "a".
// Children are treated alike.
MenuSlice DonutEditorModel::freshCopy(const MenuSlice& source) const {
    MenuSlice copy = source;
    copy.id = source.id + "-" + freshTag(6);
    copy.sourcePresetID = source.id;
    if (copy.children)
        for (MenuSlice& child : *copy.children) {
            // Must come before the id is rewritten, or the source would carry the tag too.
            child.sourcePresetID = child.id;
            child.id = child.id + "-" + freshTag(4);
        }
    return copy;
}

// The shared path of the structural edits. `change` gets a copy of the current face's slices, and
// the result is stored even if it left them untouched, so a refused edit still reaches onChange.
// Without a selection `change` is not called and nobody is told.
void DonutEditorModel::changeFace(const std::function<void(std::vector<MenuSlice>&)>& change) {
    const auto index = selectedIndex();
    if (!index) return;
    std::vector<MenuProfileDraft> drafts = profiles_;
    std::vector<MenuSlice> slices = drafts[*index].faces[face_];
    change(slices);
    drafts[*index].faces.set(face_, std::move(slices));
    setProfiles(std::move(drafts));
}

void DonutEditorModel::addGroup() {
    changeFace([&](std::vector<MenuSlice>& slices) {
        MenuSlice group = made("group-" + freshTag(6), "새 그룹", "square.grid.2x2");
        // An empty list, not an absent one, is what marks a slice as a group; insert and
        // removeChild test for its presence.
        group.children.emplace();
        slices.push_back(std::move(group));
    });
}

void DonutEditorModel::addItem() {
    changeFace([&](std::vector<MenuSlice>& slices) {
        slices.push_back(made("item-" + freshTag(6), "새 작업", "plus.square"));
    });
}

void DonutEditorModel::addCopyToFolder() {
    changeFace([&](std::vector<MenuSlice>& slices) {
        MenuSlice copy = made("copy-" + freshTag(6), "폴더로 복사", "folder.badge.plus");
        copy.caption = "폴더 고르기";
        slices.push_back(std::move(copy));
    });
}

void DonutEditorModel::insert(const std::string& paletteID, int at, std::optional<int> intoGroup) {
    auto source = std::find_if(palette_.begin(), palette_.end(),
                               [&](const MenuSlice& entry) { return entry.id == paletteID; });
    if (source == palette_.end()) return;
    const MenuSlice entry = *source; // the palette may change while onChange is told
    changeFace([&](std::vector<MenuSlice>& slices) {
        // An intoGroup that is out of range or names a plain slice is not refused: the entry then
        // goes to the top level at `at`.
        if (intoGroup && inRange(*intoGroup, slices.size()) && slices[*intoGroup].children) {
            std::vector<MenuSlice>& children = *slices[*intoGroup].children;
            if (entry.children || children.size() >= maxChildren) return;
            MenuSlice child = freshCopy(entry);
            child.children.reset();
            children.push_back(std::move(child));
            return;
        }
        if (slices.size() >= maxSlices) return;
        // With 4 slices, an `at` of 9 becomes 4 and appends, and -1 becomes 0. The upper bound is
        // the size itself, because inserting at the end is allowed.
        const int place = std::clamp(at, 0, static_cast<int>(slices.size()));
        slices.insert(slices.begin() + place, freshCopy(entry));
    });
}

void DonutEditorModel::move(int from, int to) {
    changeFace([&](std::vector<MenuSlice>& slices) {
        if (!inRange(from, slices.size())) return;
        MenuSlice moved = std::move(slices[from]);
        slices.erase(slices.begin() + from);
        // Clamped after the erase, so `to` refers to the shortened list: moving 0 to 2 in A B C D
        // leaves B C D, then gives B C A D.
        const int place = std::clamp(to, 0, static_cast<int>(slices.size()));
        slices.insert(slices.begin() + place, std::move(moved));
    });
}

void DonutEditorModel::moveItem(int index, int by) {
    changeFace([&](std::vector<MenuSlice>& slices) {
        // Swaps two slices and leaves those between in place, unlike move. A partner beyond either
        // end is ignored, not clamped. The sum is made in long to keep it from overflowing int.
        const long other = static_cast<long>(index) + by;
        if (!inRange(index, slices.size()) || other < 0 || other >= static_cast<long>(slices.size())) return;
        std::swap(slices[index], slices[other]);
    });
}

void DonutEditorModel::remove(int index) {
    changeFace([&](std::vector<MenuSlice>& slices) {
        if (inRange(index, slices.size())) slices.erase(slices.begin() + index);
    });
}

void DonutEditorModel::removeChild(int group, int child) {
    changeFace([&](std::vector<MenuSlice>& slices) {
        if (!inRange(group, slices.size()) || !slices[group].children) return;
        std::vector<MenuSlice>& children = *slices[group].children;
        if (inRange(child, children.size())) children.erase(children.begin() + child);
    });
}

// Finds the slice by id in the current face, top level before group children, and the first match
// opens. An id found in neither leaves editing as it was.
void DonutEditorModel::edit(const MenuSlice& slice) {
    if (onEditPreset && onEditPreset(slice)) return;
    const std::vector<MenuSlice> slices = currentSlices();
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (slices[i].id == slice.id) {
            setEditing(EditTarget{face_, static_cast<int>(i), std::nullopt});
            return;
        }
    for (std::size_t i = 0; i < slices.size(); ++i) {
        if (!slices[i].children) continue;
        const std::vector<MenuSlice>& children = *slices[i].children;
        for (std::size_t c = 0; c < children.size(); ++c)
            if (children[c].id == slice.id) {
                setEditing(EditTarget{face_, static_cast<int>(i), static_cast<int>(c)});
                return;
            }
    }
}

// Reads the face named in the target, not the one on show, so an open sheet keeps its slice when
// the face is switched. It does depend on the selected profile.
std::optional<MenuSlice> DonutEditorModel::slice(const EditTarget& target) const {
    const auto index = selectedIndex();
    if (!index) return std::nullopt;
    const std::vector<MenuSlice>& slices = profiles_[*index].faces[target.face];
    if (!inRange(target.index, slices.size())) return std::nullopt;
    const MenuSlice& top = slices[target.index];
    if (!target.child) return top;
    if (!top.children || !inRange(*target.child, top.children->size())) return std::nullopt;
    return (*top.children)[*target.child];
}

void DonutEditorModel::update(const EditTarget& target, const MenuSlice& replacement) {
    // This one check covers the selection, the index and the child, which is why the code below
    // dereferences all three without testing again.
    if (!slice(target)) return;
    std::vector<MenuProfileDraft> drafts = profiles_;
    std::vector<MenuSlice> slices = drafts[*selectedIndex()].faces[target.face];
    if (target.child)
        (*slices[target.index].children)[*target.child] = replacement;
    else
        slices[target.index] = replacement;
    drafts[*selectedIndex()].faces.set(target.face, std::move(slices));
    setProfiles(std::move(drafts));
}

// Moves the named profile, selected or not, by swapping it with the one `by` places away; a move
// past either end is ignored and tells nothing.
void DonutEditorModel::moveProfile(const std::string& profileID, int by) {
    auto found = std::find_if(profiles_.begin(), profiles_.end(),
                              [&](const MenuProfileDraft& draft) { return draft.id == profileID; });
    if (found == profiles_.end()) return;
    const long index = found - profiles_.begin();
    const long other = index + by;
    if (other < 0 || other >= static_cast<long>(profiles_.size())) return;
    std::vector<MenuProfileDraft> drafts = profiles_;
    std::swap(drafts[index], drafts[other]);
    setProfiles(std::move(drafts));
}

void DonutEditorModel::changed() {
    // A copy: the listener may reload the model while it is told.
    if (auto listener = onChange) listener(profiles_, look_);
    // Told after the owner, so views read the state as the listener left it, including a reload it
    // made.
    notifyChanged();
}

} // namespace KestCore::MenuKit
