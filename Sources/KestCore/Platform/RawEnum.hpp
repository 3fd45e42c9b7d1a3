#pragma once
#include "KestCore/Platform/Json.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

// One row of an enumeration's table of raw texts; the table's order is the
// enumeration's order.
template <class E> struct RawName {
    E value;
    std::string_view raw;
};

namespace RawEnum {

template <class E, size_t N> std::string_view raw(const std::array<RawName<E>, N>& table, E value) {
    for (const auto& row : table)
        if (row.value == value) return row.raw;
    return {};
}

template <class E, size_t N> std::optional<E> fromRaw(const std::array<RawName<E>, N>& table, std::string_view raw) {
    for (const auto& row : table)
        if (row.raw == raw) return row.value;
    return std::nullopt;
}

// A JSON text that is one of the raw values; anything else fails with JsonError
// ("unknown <what> \"text\"").
template <class E, size_t N>
E fromJson(const std::array<RawName<E>, N>& table, const Json& value, const std::string& path, std::string_view what) {
    auto text = JsonReader::decode<std::string>(value, path);
    if (auto found = fromRaw(table, text)) return *found;
    throw JsonError("unknown " + std::string(what) + " \"" + text + "\"", path);
}

} // namespace RawEnum

} // namespace KestCore
