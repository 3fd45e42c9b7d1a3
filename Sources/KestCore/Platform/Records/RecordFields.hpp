#pragma once
// One field list per record drives its JSON encoding, its decoding and, for the
// option records, its hash (Platform/Records/RecordCodec.hpp). This half names the fields
// and needs no JSON, so a record's header can hold its list.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace KestCore::Record {

enum class Presence {
    required, // always written; how a missing or null key reads depends on the mode
    optional, // written when present; missing or null is absent
    secret,   // read like optional, never written; a non-empty value writes `markerKey: true`
    marker,   // a flag written only when true; missing or null reads as false
};

// How a value is turned into JSON and back. The default handles raw-value
// enumerations, vectors, records with toJson/fromJson and plain values; a
// record's .cpp may name its own for one field (file URLs, dates).
struct Value {};

template <class R, class M, Presence P, class C = Value> struct Field {
    using Member = M;
    using Codec = C;
    static constexpr Presence presence = P;
    std::string_view key;
    M R::*member;
    std::string_view markerKey{};
    // Runs on the value read, in every mode.
    void (*clamp)(M&) = nullptr;
    // Lenient mode: what an unusable key gives instead of the record's default.
    M (*fallback)() = nullptr;

    constexpr Field clamped(void (*hook)(M&)) const {
        Field f = *this;
        f.clamp = hook;
        return f;
    }
    constexpr Field orElse(M (*value)()) const {
        Field f = *this;
        f.fallback = value;
        return f;
    }
    template <class Other> constexpr Field<R, M, P, Other> via() const {
        return {key, member, markerKey, clamp, fallback};
    }
};

template <class R, class M> constexpr Field<R, M, Presence::required> required(std::string_view key, M R::*member) {
    return {key, member};
}
template <class R, class M>
constexpr Field<R, std::optional<M>, Presence::optional> optional(std::string_view key, std::optional<M> R::*member) {
    return {key, member};
}
template <class R> constexpr Field<R, std::optional<std::string>, Presence::secret>
secret(std::string_view key, std::optional<std::string> R::*member, std::string_view markerKey) {
    return {key, member, markerKey};
}
template <class R> constexpr Field<R, bool, Presence::marker> marker(std::string_view key, bool R::*member) {
    return {key, member};
}

namespace Detail {

struct AnyMember {
    template <class T> operator T() const;
};

// Number of members of an aggregate.
template <class T, class... A> constexpr std::size_t memberCount() {
    if constexpr (requires { T{A{}..., AnyMember{}}; }) return memberCount<T, A..., AnyMember>();
    else return sizeof...(A);
}

} // namespace Detail

} // namespace KestCore::Record
