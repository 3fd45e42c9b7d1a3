#pragma once
#include "KestCore/Platform/Json.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace KestCore {

// Enumerations stored as text specialise RawEnum with one table that gives
// every case its raw text, in the order the cases are listed:
//   template <> struct RawEnum<Mode> {
//       static constexpr std::array<std::pair<Mode, std::string_view>, 2> cases{{...}};
//   };
template <class E> struct RawEnum;

template <class E> constexpr std::string_view rawValue(E value) {
    for (const auto& [e, raw] : RawEnum<E>::cases)
        if (e == value) return raw;
    return {};
}

template <class E> constexpr std::optional<E> fromRawValue(std::string_view raw) {
    for (const auto& [e, text] : RawEnum<E>::cases)
        if (text == raw) return e;
    return std::nullopt;
}

template <class E> constexpr auto allCases() {
    std::array<E, RawEnum<E>::cases.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = RawEnum<E>::cases[i].first;
    return out;
}

template <class E> Json rawValueJson(E value) { return Json(std::string(rawValue(value))); }

// Strict: anything but one of the raw texts fails with JsonError naming `path`.
template <class E> E decodeRawValue(const Json& value, const std::string& path) {
    if (value.is_string())
        if (auto e = fromRawValue<E>(value.get_ref<const std::string&>())) return *e;
    throw JsonError("expected one of the known values", path);
}

// Strict field of a record: missing or null fails too.
template <class E> E requiredRawValue(const JsonReader& reader, std::string_view key) {
    const Json* value = reader.find(key);
    if (!value || value->is_null()) throw JsonError("missing key", reader.pathOf(key));
    return decodeRawValue<E>(*value, reader.pathOf(key));
}

// Lenient: absent, null, not a text or not a raw value gives the fallback.
template <class E> E lenientRawValue(const JsonReader& reader, std::string_view key, E fallback) {
    const Json* value = reader.find(key);
    if (!value || !value->is_string()) return fallback;
    return fromRawValue<E>(value->get_ref<const std::string&>()).value_or(fallback);
}

} // namespace KestCore
