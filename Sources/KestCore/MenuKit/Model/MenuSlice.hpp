#pragma once
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace KestCore::MenuKit {

// One entry of a cursor menu. Decoding is strict: a missing required key, a value of
// the wrong kind or an unknown `show` fails the slice; null optionals read as absent.
struct MenuSlice {
    // The id of the editor's empty drop slot: laid out like an entry, drawn as an outline.
    static constexpr std::string_view placeholderID = "__menu.placeholder";

    std::string id;
    // The preset the entry was made from when that is not `id`.
    std::optional<std::string> sourcePresetID;
    std::string label;
    std::optional<std::string> shortLabel;
    std::optional<std::string> caption;
    std::optional<std::string> symbol;
    bool enabled = true;
    std::optional<std::string> disabledReason;
    // Present, even empty, makes the entry a group; groups are one level deep.
    std::optional<std::vector<MenuSlice>> children;
    LabelShow show = LabelShow::auto_;

    bool operator==(const MenuSlice&) const = default;

    Json toJson() const;
    static MenuSlice fromJson(const Json& json, const std::string& path = "");

    static constexpr auto fields() {
        using R = MenuSlice;
        using namespace Record;
        return std::tuple{
            required("id", &R::id),
            optional("sourcePresetID", &R::sourcePresetID),
            required("label", &R::label),
            optional("shortLabel", &R::shortLabel),
            optional("caption", &R::caption),
            optional("symbol", &R::symbol),
            required("enabled", &R::enabled),
            optional("disabledReason", &R::disabledReason),
            optional("children", &R::children),
            required("show", &R::show),
        };
    }
};

enum class MenuFace { front, back };

// What the owner of a menu answers when an entry is chosen.
enum class MenuChoiceOutcome {
    progress, // stay open and show the job's progress in the hub
    close,
    ignore, // nothing started; the menu stays as it is
};

// The two faces of one menu, in display order. The constructor and `set` keep at most
// `maxSlices` per face; a decoded record keeps whatever was stored.
struct MenuFaces {
    static constexpr std::size_t maxSlices = 12;

    std::vector<MenuSlice> front;
    std::vector<MenuSlice> back;

    MenuFaces() = default;
    MenuFaces(std::vector<MenuSlice> front, std::vector<MenuSlice> back);

    const std::vector<MenuSlice>& operator[](MenuFace face) const;
    void set(MenuFace face, std::vector<MenuSlice> slices);

    bool operator==(const MenuFaces&) const = default;

    Json toJson() const;
    // Strict: both keys are required, and one bad slice fails the whole record.
    static MenuFaces fromJson(const Json& json, const std::string& path = "");

    static constexpr auto fields() {
        using R = MenuFaces;
        using namespace Record;
        return std::tuple{required("front", &R::front), required("back", &R::back)};
    }
};

} // namespace KestCore::MenuKit

namespace KestCore {

template <> struct RawEnum<MenuKit::MenuFace> {
    using F = MenuKit::MenuFace;
    static constexpr auto cases = rawCases<F>({{F::front, "front"}, {F::back, "back"}});
};

} // namespace KestCore
