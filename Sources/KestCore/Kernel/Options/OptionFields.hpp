/*
 * Walks a record's static fields() tuple to convert it to JSON, build it back from JSON and hash
 * it. Each tuple entry pairs a key with a member pointer and carries its Presence as a template
 * argument, so encode and decode pick their branch per field at compile time. Single values go
 * through encodeValue, decodeValue and hashValue, which recurse into vectors; encoding and hashing
 * enter nested records through their own toJson and hash. KEST_OPTION_RECORD goes inside the
 * record and forwards its members to these functions.
 */
#pragma once
// One field list per option record drives its JSON encoding, its strict decoding
// and its hash; a compile-time check ties the list to the record's members, so a
// member added without a field entry does not build.
#include "KestCore/Platform/Json.hpp"
#include "KestCore/Platform/RawEnum.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace KestCore::Options {

// Enumerations with raw values specialise KestCore::RawEnum (Platform/RawEnum.hpp).
template <class E>
concept HasRawValues = std::is_enum_v<E> && requires { RawEnum<E>::cases; };

enum class Presence {
    required,  // always written; missing or null fails
    optional,  // written when present; missing or null is absent
    secret,    // read like optional, never written; a non-empty value writes `markerKey: true`
    marker,    // a flag written only when true; missing or null reads as false
};

// The key is a view, not a copy, so it must outlive the field; the string literals of a field list
// do. Only secret fields fill markerKey.
template <class R, class M, Presence P> struct Field {
    static constexpr Presence presence = P;
    std::string_view key;
    M R::*member;
    std::string_view markerKey{};
};

template <class R, class M>
constexpr Field<R, M, Presence::required> required(std::string_view key, M R::*member) {
    return {key, member};
}
// The parameter type accepts only std::optional members, so listing a plain member as optional
// does not compile.
template <class R, class M>
constexpr Field<R, std::optional<M>, Presence::optional> optional(std::string_view key, std::optional<M> R::*member) {
    return {key, member};
}
template <class R>
constexpr Field<R, std::optional<std::string>, Presence::secret> secret(std::string_view key,
                                                                        std::optional<std::string> R::*member,
                                                                        std::string_view markerKey) {
    return {key, member, markerKey};
}
template <class R> constexpr Field<R, bool, Presence::marker> marker(std::string_view key, bool R::*member) {
    return {key, member};
}

namespace Detail {

// Stands in for a member of whatever type in an initialiser. The conversion needs no definition
// because it is used only inside a requires expression, which is never evaluated.
struct AnyMember {
    template <class T> operator T() const;
};

// Number of members of an aggregate.
template <class T, class... A> constexpr std::size_t memberCount() {
    // Adds one placeholder at a time until the braces no longer accept another. For a struct with
    // two plain members, one and two placeholders fit, three do not, and the result is 2.
    if constexpr (requires { T{A{}..., AnyMember{}}; }) return memberCount<T, A..., AnyMember>();
    else return sizeof...(A);
}

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type { using Element = T; };

// Enumerations are written as their raw strings, so renaming an enumerator is harmless to stored
// JSON but changing its raw string is not.
template <class T> Json encodeValue(const T& value) {
    if constexpr (HasRawValues<T>) {
        return Json(std::string(rawValue(value)));
    } else if constexpr (IsVector<T>::value) {
        Json out = Json::array();
        for (const auto& element : value) out.push_back(encodeValue(element));
        return out;
    } else if constexpr (requires { value.toJson(); }) {
        return value.toJson();
    } else {
        return Json(value);
    }
}

template <class T> T decodeValue(const Json& value, const std::string& path) {
    if constexpr (HasRawValues<T>) {
        std::string raw = JsonReader::decode<std::string>(value, path);
        auto decoded = fromRawValue<T>(raw);
        // A string outside the enumeration's cases fails the decode instead of falling back to a
        // default.
        if (!decoded) throw JsonError("unknown value \"" + raw + "\"", path);
        return *decoded;
    } else if constexpr (IsVector<T>::value) {
        // The index is added to the path of each element, so an error in the second entry of
        // "edits" is reported at "edits[1]".
        if (!value.is_array()) throw JsonError("expected an array", path);
        T out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i)
            out.push_back(decodeValue<typename IsVector<T>::Element>(value[i], path + "[" + std::to_string(i) + "]"));
        return out;
    } else {
        return JsonReader::decode<T>(value, path);
    }
}

// The old seed is shifted into the new one, so the result depends on the order in which values are
// combined.
inline void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Must agree with the record's defaulted operator==: values that compare equal have to hash equal.
// Results build on std::hash, which is only guaranteed stable within one run, so they should not
// be stored.
template <class T> std::size_t hashValue(const T& value) {
    if constexpr (HasRawValues<T>) {
        return std::hash<std::string_view>{}(rawValue(value));
    } else if constexpr (IsVector<T>::value) {
        // Starting from the size lets the length count as well as the elements.
        std::size_t seed = value.size();
        for (const auto& element : value) combine(seed, hashValue(element));
        return seed;
    } else if constexpr (JsonDetail::IsOptional<T>::value) {
        // Absent and present are told apart.
        return value ? hashValue(*value) * 31 + 1 : 0;
    } else if constexpr (std::is_floating_point_v<T>) {
        return std::hash<T>{}(value == 0 ? T(0) : value);  // 0.0 and -0.0 compare equal
    } else if constexpr (requires { value.hash(); }) {
        return value.hash();
    } else {
        return std::hash<T>{}(value);
    }
}

// Compares the number of members with the number of entries, not which members are listed. It
// takes effect when encode, decode or hash is instantiated for the record.
template <class R> constexpr void checkFields() {
    static_assert(memberCount<R>() == std::tuple_size_v<decltype(R::fields())>,
                  "every member of an option record needs an entry in its field list");
}

} // namespace Detail

template <class R> Json encode(const R& record) {
    Detail::checkFields<R>();
    Json out = Json::object();
    std::apply(
        [&](const auto&... field) {
            auto one = [&](const auto& f) {
                constexpr Presence presence = std::decay_t<decltype(f)>::presence;
                const auto& value = record.*(f.member);
                std::string key(f.key);
                if constexpr (presence == Presence::required) {
                    out[key] = Detail::encodeValue(value);
                } else if constexpr (presence == Presence::optional) {
                    if (value) out[key] = Detail::encodeValue(*value);
                } else if constexpr (presence == Presence::secret) {
                    // The text itself never goes out under its own key, so encoding and then
                    // decoding a record loses the secret; the flag only tells that one was set.
                    if (value && !value->empty()) out[std::string(f.markerKey)] = true;
                } else {
                    // A false flag leaves no key, which decode reads back as false.
                    if (value) out[key] = true;
                }
            };
            (one(field), ...);
        },
        R::fields());
    return out;
}

// Strict: unknown keys are ignored, optional keys may be missing or null, and
// anything else wrong fails the whole record with the key's path.
template <class R> R decode(const Json& json, const std::string& path) {
    Detail::checkFields<R>();
    JsonReader reader(json, path);
    // Member defaults do not fill gaps in the JSON: a missing required key throws, and the other
    // kinds are overwritten with absent or false.
    R record;
    std::apply(
        [&](const auto&... field) {
            auto one = [&](const auto& f) {
                constexpr Presence presence = std::decay_t<decltype(f)>::presence;
                auto& target = record.*(f.member);
                using M = std::decay_t<decltype(target)>;
                const Json* value = reader.find(f.key);
                std::string keyPath = reader.pathOf(f.key);
                if constexpr (presence == Presence::required) {
                    // Missing and null are told apart only for the message; both fail a required
                    // field.
                    if (!value) throw JsonError("missing key", keyPath);
                    if (value->is_null()) throw JsonError("null value", keyPath);
                    target = Detail::decodeValue<M>(*value, keyPath);
                } else if constexpr (presence == Presence::marker) {
                    target = value && !value->is_null() && Detail::decodeValue<bool>(*value, keyPath);
                } else {
                    // Optional and secret fields share this branch. A present value is decoded as
                    // the type inside the optional.
                    if (!value || value->is_null()) target = std::nullopt;
                    else target = Detail::decodeValue<typename JsonDetail::IsOptional<M>::Element>(*value, keyPath);
                }
            };
            (one(field), ...);
        },
        R::fields());
    return record;
}

// Combines the fields in list order, so reordering the list changes the hash. Secret values count
// here in full, so records with identical JSON can still hash differently.
template <class R> std::size_t hash(const R& record) {
    Detail::checkFields<R>();
    std::size_t seed = 0;
    std::apply([&](const auto&... f) { (Detail::combine(seed, Detail::hashValue(record.*(f.member))), ...); },
               R::fields());
    return seed;
}

} // namespace KestCore::Options

// Gives a record with `fields()` its JSON members and hash.
#define KEST_OPTION_RECORD(Name)                                                                   \
    bool operator==(const Name&) const = default;                                                 \
    ::KestCore::Json toJson() const { return ::KestCore::Options::encode(*this); }                \
    static Name fromJson(const ::KestCore::Json& json, const std::string& path) {                  \
        return ::KestCore::Options::decode<Name>(json, path);                                      \
    }                                                                                              \
    std::size_t hash() const { return ::KestCore::Options::hash(*this); }
