#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace KestCore {

// Enumerations stored as text specialise RawEnum with one table that gives
// every case its raw text, in the order the cases are declared:
//   template <> struct RawEnum<Mode> {
//       static constexpr auto cases = rawCases<Mode>({{Mode::a, "a"}, {Mode::b, "b"}});
//   };
// The table is checked when it is used: a row missing, doubled or out of order does not build.
template <class E> struct RawEnum;

template <class E, std::size_t N>
constexpr std::array<std::pair<E, std::string_view>, N> rawCases(std::pair<E, std::string_view> (&&rows)[N]) {
    return std::to_array(std::move(rows));
}

namespace RawEnumDetail {

// The compiler spells a declared enumerator by name and any other value as a cast.
template <auto V> constexpr bool isDeclared() {
    std::string_view signature = __PRETTY_FUNCTION__;
    auto at = signature.rfind("V = ");
    return at != std::string_view::npos && signature[at + 4] != '(';
}

template <class E, std::size_t... I> constexpr bool rowsInOrder(std::index_sequence<I...>) {
    return ((RawEnum<E>::cases[I].first == static_cast<E>(I) && !RawEnum<E>::cases[I].second.empty()) && ...);
}

template <class E> constexpr bool tableComplete() {
    constexpr std::size_t n = RawEnum<E>::cases.size();
    static_assert(rowsInOrder<E>(std::make_index_sequence<n>{}),
                  "a raw-value table lists every case once, in declaration order, with its text");
    static_assert(!isDeclared<static_cast<E>(n)>(), "a raw-value table is missing its last case");
    return true;
}

} // namespace RawEnumDetail

template <class E> constexpr std::string_view rawValue(E value) {
    static_assert(RawEnumDetail::tableComplete<E>());
    for (const auto& [e, raw] : RawEnum<E>::cases)
        if (e == value) return raw;
    return {};
}

template <class E> constexpr std::optional<E> fromRawValue(std::string_view raw) {
    static_assert(RawEnumDetail::tableComplete<E>());
    for (const auto& [e, text] : RawEnum<E>::cases)
        if (text == raw) return e;
    return std::nullopt;
}

template <class E> constexpr auto allCases() {
    static_assert(RawEnumDetail::tableComplete<E>());
    std::array<E, RawEnum<E>::cases.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = RawEnum<E>::cases[i].first;
    return out;
}

} // namespace KestCore
