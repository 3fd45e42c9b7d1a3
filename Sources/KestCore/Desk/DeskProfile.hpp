#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// A saved preset (no steps: one action with its options) or a saved action
// chain (steps, beginning with `action`).
struct Profile {
    std::string id; // upper-case UUID
    std::string name;
    std::string action;
    std::int64_t quality = 90;
    std::int64_t pixels = 1600;
    std::string pages = "1";
    std::optional<std::vector<std::string>> steps;

    bool operator==(const Profile&) const = default;

    // The steps, or the action alone when there are none.
    std::vector<std::string> chainIDs() const;
    // The chain as recipes; none when it is empty, does not begin with
    // `action`, names an unknown recipe or may not run in that order.
    std::optional<std::vector<Recipe>> resolved() const;
};

// The record form of saved profiles, in user defaults and in the presets
// export file alike.
namespace ProfileCodec {

// One compact line, fields in record order, "steps" left out when absent.
std::string write(const std::vector<Profile>& profiles);
// The same records as a JSON value (objects keep sorted keys).
Json toJson(const std::vector<Profile>& profiles);
// Strict: one record with a missing key or a value of the wrong kind refuses
// the whole array (JsonError). Ids are read in either case, kept upper case.
std::vector<Profile> read(const Json& array);
std::vector<Profile> read(std::string_view text);

} // namespace ProfileCodec

} // namespace KestCore
