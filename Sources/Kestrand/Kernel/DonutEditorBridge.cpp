/*
 * Turns the library's profiles and presets into the slices the menu editor works on, and turns
 * edited slices back into preset ids. A refresh builds drafts and palette, gives repeated slices
 * ids of their own and keeps the result in previous_ as the baseline. Each change the model
 * reports reaches save, which compares it with that baseline and writes just the faces that
 * differ, inside one store update. The menu look takes its own path to the user defaults, compared
 * with lastLook_. When the library update fails, the stored state is loaded again before the owner
 * is told.
 */
#include "Kestrand/Kernel/DonutEditorBridge.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>

namespace Kestrand {

using namespace KestCore;
using MenuKit::MenuFaces;

namespace {

using Slice = DonutEditorBridge::Slice;

// The preset id a slice stands for. Saving and comparing children go by this key, because the
// slice id of a repeat is made up and names no preset.
const std::string& keyOf(const Slice& slice) { return slice.sourcePresetID ? *slice.sourcePresetID : slice.id; }

// Gives an empty list both for a plain slice and for a group without children, so callers test
// slice.children first where the difference matters.
std::vector<std::string> childKeys(const Slice& slice) {
    std::vector<std::string> keys;
    if (slice.children)
        for (const Slice& child : *slice.children) keys.push_back(keyOf(child));
    return keys;
}

// Leaves children unset, which marks the slice as no group even when the preset is one.
Slice plainSlice(const Preset& preset) {
    Slice slice;
    slice.id = preset.id;
    slice.label = preset.name;
    if (!preset.shortName.empty()) slice.shortLabel = preset.shortName;
    slice.symbol = preset.icon;
    slice.show = preset.show;
    return slice;
}

// The children the editor shows of a group: its first six that exist.
std::vector<const Preset*> shownChildren(const Preset& group, const std::unordered_map<std::string, Preset>& byID) {
    // The pointers lead into `byID`, so the map must outlive the list. Ids without a preset take
    // up no place in the count.
    std::vector<const Preset*> shown;
    for (const std::string& id : group.children) {
        if (shown.size() == static_cast<std::size_t>(Preset::maxChildren)) break;
        if (auto found = byID.find(id); found != byID.end()) shown.push_back(&found->second);
    }
    return shown;
}

// Children are made by plainSlice, so nesting ends after one level: a group inside a group shows
// as a slice without children.
Slice sliceOf(const Preset& preset, const std::unordered_map<std::string, Preset>& byID) {
    Slice slice = plainSlice(preset);
    if (preset.kind == PresetKind::group) {
        std::vector<Slice> children;
        for (const Preset* child : shownChildren(preset, byID)) children.push_back(plainSlice(*child));
        // Set even when the list is empty, since having a list at all is what tells ids() that the
        // slice is a group.
        slice.children = std::move(children);
    }
    return slice;
}

std::vector<Slice> slicesOf(const std::vector<std::string>& ids, const std::unordered_map<std::string, Preset>& byID) {
    std::vector<Slice> slices;
    for (const std::string& id : ids)
        if (auto found = byID.find(id); found != byID.end()) slices.push_back(sliceOf(found->second, byID));
    return slices;
}

// A preset placed twice in one list loads as one id twice, and every edit by id
// would reach the first: each repeat gets an id of its own, standing for the key.
void giveRepeatsTheirOwnIDs(std::vector<Slice>& slices, std::size_t tagLength) {
    // Each list is judged by itself. For a, b, a the first a keeps its id, while the last becomes
    // "a-" plus a tag with sourcePresetID a, so keyOf still answers a for both and saving writes
    // a, b, a again.
    std::unordered_set<std::string> seen;
    for (Slice& slice : slices) {
        const std::string key = keyOf(slice);
        if (!seen.insert(key).second) {
            slice.id = key + "-" + freshTag(tagLength);
            slice.sourcePresetID = key;
        }
        if (slice.children) giveRepeatsTheirOwnIDs(*slice.children, 4);
    }
}

double clampedTileScale(double scale) {
    // Written as a negation so that NaN, which fails every comparison, ends here too; std::clamp
    // would hand it back unchanged. Beyond that, 0.2 becomes 0.7 and 3 becomes 1.4.
    if (!(scale > 0)) return 1;
    return std::clamp(scale, 0.7, 1.4);
}

} // namespace

std::shared_ptr<DonutEditorBridge> DonutEditorBridge::create(std::shared_ptr<LibraryStore> store, Look fallbackLook) {
    std::optional<Look> stored = savedLook();
    // The constructor is private, out of reach for std::make_shared, hence the plain new.
    std::shared_ptr<DonutEditorBridge> bridge(
        new DonutEditorBridge(std::move(store), stored ? std::move(*stored) : std::move(fallbackLook)));
    // Runs before onChange is set, so filling the model for the first time cannot come back as an
    // edit to save.
    bridge->refresh();
    // The bridge owns the model and the model owns this callback: a strong pointer here would
    // close a cycle and keep both alive forever.
    bridge->model_->onChange = [weak = std::weak_ptr<DonutEditorBridge>(bridge)](const std::vector<Draft>& drafts,
                                                                                const Look& look) {
        if (auto self = weak.lock()) self->save(drafts, look);
    };
    return bridge;
}

// model_ is declared before lastLook_ and so is initialized first: it copies the look before the
// last initializer moves it away.
DonutEditorBridge::DonutEditorBridge(std::shared_ptr<LibraryStore> store, Look look)
    : model_(std::make_shared<KestCore::MenuKit::DonutEditorModel>(std::vector<Draft>{}, std::vector<Slice>{}, look)),
      store_(std::move(store)), lastLook_(std::move(look)) {}

// An id without a preset in the library yields no slice. It stays in the stored face until that
// face is edited, and then is written out of it.
std::vector<DonutEditorBridge::Draft> DonutEditorBridge::drafts(const Library& library) {
    const auto byID = library.presetsByID();
    std::vector<Draft> out;
    for (const MenuProfile& profile : library.profiles) {
        Draft draft;
        draft.id = profile.id;
        draft.name = profile.name;
        for (const FormatID& format : profile.formats) draft.extensions.push_back(format.raw);
        draft.faces = MenuFaces(slicesOf(profile.front, byID), slicesOf(profile.back, byID));
        out.push_back(std::move(draft));
    }
    return out;
}

std::vector<DonutEditorBridge::Slice> DonutEditorBridge::palette(const Library& library) {
    const auto byID = library.presetsByID();
    std::vector<Slice> out;
    for (const Preset& preset : library.presets) {
        // Visibility is checked for the palette alone; drafts() makes slices of hidden presets as
        // well.
        if (!library.isVisible(preset)) continue;
        if (auto found = byID.find(preset.id); found != byID.end()) out.push_back(sliceOf(found->second, byID));
    }
    return out;
}

void DonutEditorBridge::setPresetEditor(std::function<bool(const Slice&)> open) {
    model_->onEditPreset = [weak = weak_from_this(), open = std::move(open)](const Slice& slice) {
        auto self = weak.lock();
        // Asks by key, so a repeat opens the editor of the preset it stands for. Presets made by
        // save() join loadedPresets_ at the next refresh; until then this answers false for them.
        if (!self || !open || !self->loadedPresets_.count(keyOf(slice))) return false;
        return open(slice);
    };
}

void DonutEditorBridge::refresh() {
    const Library library = store_->library();
    loadedPresets_.clear();
    for (const Preset& preset : library.presets) loadedPresets_.insert(preset.id);
    std::vector<Draft> loaded = drafts(library);
    for (Draft& draft : loaded) {
        giveRepeatsTheirOwnIDs(draft.faces.front, 6);
        giveRepeatsTheirOwnIDs(draft.faces.back, 6);
    }
    // Copied after the repeats got their ids, because the model works with those ids and save()
    // looks slices up by them, and before the list is moved into the model.
    previous_ = loaded;
    model_->reload(std::move(loaded), palette(library));
}

// Changes `library` as it goes, so it has to run inside the store's update. The result keeps the
// order of the face, and a preset placed twice gives its id twice.
std::vector<std::string> DonutEditorBridge::ids(const std::vector<Slice>& face, const std::vector<Slice>& previous,
                                                Library& library) {
    std::vector<std::string> out;
    for (const Slice& slice : face) {
        const std::string key = keyOf(slice);
        const std::vector<std::string> keys = childKeys(slice);
        auto found = std::find_if(library.presets.begin(), library.presets.end(),
                                  [&](const Preset& preset) { return preset.id == key; });
        if (found != library.presets.end()) {
            if (slice.children && found->kind == PresetKind::group) {
                // Matched by slice id, not key: each copy of a group is compared with its own
                // earlier state. Otherwise an untouched copy later in the face would put the old
                // children back over an edit made in another copy.
                auto before = std::find_if(previous.begin(), previous.end(),
                                           [&](const Slice& old) { return old.id == slice.id; });
                if (before == previous.end() || !before->children || childKeys(*before) != keys) {
                    // The editor shows six children at most: the stored ones it never
                    // showed stay, behind the ones it wrote.
                    const auto byID = library.presetsByID();
                    // Shown children count as seen even when the user took them out, so they are
                    // not added back. With a to h stored, a to f shown and b, a written, c to f
                    // are dropped and the result is b, a, g, h.
                    std::unordered_set<std::string> seen(keys.begin(), keys.end());
                    for (const Preset* shown : shownChildren(*found, byID)) seen.insert(shown->id);
                    std::vector<std::string> children = keys;
                    for (const std::string& stored : found->children)
                        if (byID.count(stored) && seen.insert(stored).second) children.push_back(stored);
                    found->children = std::move(children);
                }
            }
            out.push_back(key);
            continue;
        }
        // It stood for a preset that is gone.
        if (slice.sourcePresetID) continue;
        Preset made;
        // No sourcePresetID is set here, so the key is the slice's own id. Keeping it lets the
        // next save find this preset instead of making another.
        made.id = key;
        made.name = slice.label;
        made.icon = slice.symbol ? *slice.symbol : "arrow.triangle.2.circlepath";
        made.kind = PresetKind::convert;
        made.target = FormatID("png");
        // Children decide before the id does: a slice with children becomes a group even if its id
        // begins with "copy-".
        if (slice.children) {
            made.kind = PresetKind::group;
            made.target.reset();
            made.children = keys;
        } else if (key.rfind("copy-", 0) == 0) {
            made.kind = PresetKind::copyToFolder;
            made.target.reset();
        }
        // Added at once, so a later slice with the same key in this update finds it.
        library.presets.push_back(std::move(made));
        out.push_back(key);
    }
    return out;
}

void DonutEditorBridge::save(const std::vector<Draft>& edited, const Look& look) {
    if (look != lastLook_) {
        try {
            // lastLook_ changes only after the write succeeded, so a failed look is tried again at
            // the next change. The failure is reported but does not hold back the drafts below.
            setSavedLook(look);
            lastLook_ = look;
        } catch (...) {
            if (onError) onError(std::current_exception());
        }
    }
    if (edited == previous_) return;
    try {
        store_->update([&](Library& library) {
            for (const Draft& draft : edited) {
                auto profile = std::find_if(library.profiles.begin(), library.profiles.end(),
                                            [&](const MenuProfile& p) { return p.id == draft.id; });
                // A profile that is no longer in the library is not created anew from its draft.
                if (profile == library.profiles.end()) continue;
                const std::size_t index = static_cast<std::size_t>(profile - library.profiles.begin());
                auto before = std::find_if(previous_.begin(), previous_.end(),
                                           [&](const Draft& old) { return old.id == draft.id; });
                static const std::vector<Slice> none;
                const std::vector<Slice>& oldFront = before != previous_.end() ? before->faces.front : none;
                const std::vector<Slice>& oldBack = before != previous_.end() ? before->faces.back : none;
                // An unchanged face is skipped and keeps whatever the library holds for it.
                if (draft.faces.front != oldFront) {
                    std::vector<std::string> front = ids(draft.faces.front, oldFront, library);
                    library.profiles[index].front = std::move(front);
                }
                if (draft.faces.back != oldBack) {
                    std::vector<std::string> back = ids(draft.faces.back, oldBack, library);
                    library.profiles[index].back = std::move(back);
                }
            }
            // With B, A edited and A, C, B stored, the positions are 1, INT_MAX and 0, which sorts
            // to B, A, C. Profiles the editor does not know go last, and the stable sort keeps
            // their order among themselves.
            const auto position = [&](const MenuProfile& profile) {
                auto at = std::find_if(edited.begin(), edited.end(),
                                       [&](const Draft& draft) { return draft.id == profile.id; });
                return at == edited.end() ? static_cast<std::ptrdiff_t>(INT_MAX) : at - edited.begin();
            };
            std::stable_sort(library.profiles.begin(), library.profiles.end(),
                             [&](const MenuProfile& a, const MenuProfile& b) { return position(a) < position(b); });
        });
        // Reached only when the update did not throw, so the baseline never runs ahead of the
        // library.
        previous_ = edited;
    } catch (...) {
        refresh();
        if (onError) onError(std::current_exception());
    }
}

std::optional<DonutEditorBridge::Look> DonutEditorBridge::savedLook(const std::filesystem::path& defaults) {
    try {
        std::optional<Json> stored = UserDefaults::value(lookKey, defaults);
        if (!stored || !stored->is_object()) return std::nullopt;
        Look look = Look::fromJson(*stored, std::string(lookKey));
        look.tileScale = clampedTileScale(look.tileScale);
        return look;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void DonutEditorBridge::setSavedLook(const std::optional<Look>& look, const std::filesystem::path& defaults) {
    std::optional<Json> encoded;
    if (look) {
        try {
            encoded = look->toJson();
        } catch (const JsonError&) {
            // A number JSON cannot hold: nothing readable can be stored.
        }
    }
    if (!encoded) {
        UserDefaults::remove(lookKey, defaults);
        return;
    }
    // Taken only with an encoded look; a failed encoding has already removed the key above, so no
    // older look stays behind.
    Json values = Json::object();
    values[std::string(lookKey)] = std::move(*encoded);
    UserDefaults::write(values, defaults);
}

} // namespace Kestrand
