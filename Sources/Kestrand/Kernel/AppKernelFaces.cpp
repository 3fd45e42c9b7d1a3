/*
 * Works out what the cursor menu shows for a set of files. The files become format ids, the ids
 * select a profile, and the preset ids the profile lists for front and back are looked up in the
 * library, judged for availability and made into slices. Both faces are built from the same
 * library value, format ids and availability context, so they can't disagree with each other. The
 * placeholder slice stands in when no profile fits or the front would be empty.
 */
#include "Kestrand/Kernel/AppKernel.hpp"

#include "KestCore/Kernel/Library/PresetAvailability.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"

namespace Kestrand {

using namespace KestCore;
using MenuKit::MenuFaces;
using MenuKit::MenuSlice;

std::vector<FormatID> AppKernel::formats(const std::vector<std::filesystem::path>& files) {
    const FormatRegistry& registry = FormatRegistry::shared();
    std::vector<FormatID> out;
    out.reserve(files.size());
    for (const auto& file : files) {
        // A file the registry can't place still gets an id, which keeps the result as long as the
        // input and out[i] matched to files[i].
        if (std::optional<FormatID> known = registry.formatFor(file)) out.push_back(*known);
        else out.emplace_back(Paths::lowerExtension(file));
    }
    return out;
}

MenuSlice AppKernel::noneSlice() {
    MenuSlice slice;
    slice.id = "none";
    slice.label = "작업 없음";
    slice.symbol = "questionmark";
    slice.enabled = false;
    slice.disabledReason = "이 파일에 맞는 작업이 없어요";
    slice.show = LabelShow::auto_;
    return slice;
}

namespace {

MenuSlice sliceOf(const Preset& preset, const PresetAvailability& availability) {
    MenuSlice slice;
    slice.id = preset.id;
    slice.label = preset.name;
    if (!preset.shortName.empty()) slice.shortLabel = preset.shortName;
    // Only a non-batch conversion with a named target gets a caption: a target "pdf" shows as
    // "PDF".
    if (preset.kind == PresetKind::convert && !preset.batch && preset.target && !preset.target->raw.empty())
        slice.caption = asciiUpper(preset.target->raw);
    slice.symbol = preset.icon;
    slice.enabled = availability.enabled;
    // The install package is the settings' business, not the menu's.
    if (!availability.enabled) slice.disabledReason = availability.reasonText;
    slice.show = preset.show;
    return slice;
}

} // namespace

MenuFaces AppKernel::menuFaces(const std::vector<std::filesystem::path>& files) const {
    const Library library = library_->library();
    const std::unordered_map<std::string, Preset> byID = library.presetsByID();
    const std::vector<FormatID> inputs = formats(files);
    // No files means no profile, so an empty selection ends in the placeholder below without
    // asking the selector.
    const std::optional<MenuProfile> profile =
        inputs.empty() ? std::nullopt : ProfileSelector::select(inputs, library.profiles);
    if (!profile) return MenuFaces({noneSlice()}, {});

    // Before the first refresh has published, engines are asked as the questions need them.
    const AvailabilityContext context(registry_->planner(),
                                      snapshot_.conversion.empty() ? registry_->onDemand() : snapshot_,
                                      registry_->allBatch(), library.presets, FormatRegistry::shared());
    // The pointer leads into byID, which stays unchanged until this method returns. Unknown and
    // hidden ids both give null and are skipped.
    const auto usable = [&](const std::string& id) -> const Preset* {
        auto found = byID.find(id);
        if (found == byID.end() || !library.isVisible(found->second)) return nullptr;
        return &found->second;
    };
    const auto face = [&](const std::vector<std::string>& ids) {
        std::vector<MenuSlice> slices;
        for (const std::string& id : ids) {
            // Counts slices made, not ids read: a skipped id takes up no place and a later one
            // moves up.
            if (slices.size() == MenuFaces::maxSlices) break;
            const Preset* preset = usable(id);
            if (!preset) continue;
            if (preset->kind != PresetKind::group) {
                slices.push_back(sliceOf(*preset, availability(*preset, inputs, context)));
                continue;
            }
            std::vector<MenuSlice> children;
            for (const std::string& childID : preset->children) {
                if (children.size() == static_cast<std::size_t>(Preset::maxChildren)) break;
                const Preset* child = usable(childID);
                // Groups nest one level deep; a group inside a group is left out.
                if (!child || child->kind == PresetKind::group) continue;
                children.push_back(sliceOf(*child, availability(*child, inputs, context)));
            }
            // A group with no usable child is dropped. Children that are merely disabled still
            // count and keep it listed.
            if (children.empty()) continue;
            MenuSlice group = sliceOf(*preset, availability(*preset, inputs, context));
            group.caption.reset();
            group.children = std::move(children);
            slices.push_back(std::move(group));
        }
        return slices;
    };
    std::vector<MenuSlice> front = face(profile->front);
    // The menu always has something to say in front.
    if (front.empty()) front.push_back(noneSlice());
    // The back gets no placeholder and may stay empty.
    return MenuFaces(std::move(front), face(profile->back));
}

} // namespace Kestrand
