#pragma once
// Encoding, decoding and hashing of records through their field lists
// (Platform/Records/RecordFields.hpp). Included by .cpp files only.
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

namespace KestCore {

template <class E>
concept HasRawValues = std::is_enum_v<E> && requires {
    RawEnum<E>::cases;
};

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

} // namespace KestCore

namespace KestCore::Record {

enum class Mode {
    strict,    // a required key missing, null or of the wrong kind fails the record with its path
    defaulted, // a missing or null key keeps the record's default; a wrong kind still fails
    lenient,   // any unusable key keeps its default (or the field's fallback); never fails past the object check
};

// The two message sets records have always used.
enum class Wording {
    fields, // null: "null value"; unknown raw text: `unknown value "x"`
    reader, // null: "missing key"; unknown raw text: "expected one of the known values"
};

struct Rules {
    Mode mode = Mode::strict;
    Wording wording = Wording::fields;
};

// A field's codec (`.via<FileURLValue<>>()`): a path kept as its file URL
// ("file:///data/a%20b.xlsx"), a folder's with the trailing "/"; any other
// text fails.
template <bool Folder = false> struct FileURLValue {
    static Json encode(const std::filesystem::path& file) { return FileURL::encode(file, Folder); }
    static std::filesystem::path decode(const Json& value, const std::string& path) {
        auto file = FileURL::decode(JsonReader::decode<std::string>(value, path));
        if (!file) throw JsonError("expected a file URL", path);
        return *file;
    }
};

namespace Detail {

template <class T> struct IsSet : std::false_type {};
template <class T> struct IsSet<std::set<T>> : std::true_type { using Element = T; };

template <class T> Json encodeValue(const T& value) {
    if constexpr (HasRawValues<T>) {
        return rawValueJson(value);
    } else if constexpr (JsonDetail::IsVector<T>::value || IsSet<T>::value) {
        Json out = Json::array();
        for (const auto& element : value) out.push_back(encodeValue(element));
        return out;
    } else if constexpr (requires { value.toJson(); }) {
        return value.toJson();
    } else {
        return Json(value);
    }
}

template <class T> T decodeValue(const Json& value, const std::string& path, Wording wording) {
    if constexpr (HasRawValues<T>) {
        if (wording == Wording::reader) return decodeRawValue<T>(value, path);
        std::string raw = JsonReader::decode<std::string>(value, path);
        auto decoded = fromRawValue<T>(raw);
        if (!decoded) throw JsonError("unknown value \"" + raw + "\"", path);
        return *decoded;
    } else if constexpr (JsonDetail::IsVector<T>::value || IsSet<T>::value) {
        if (!value.is_array()) throw JsonError("expected an array", path);
        T out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto element = decodeValue<typename std::decay_t<T>::value_type>(
                value[i], path + "[" + std::to_string(i) + "]", wording);
            if constexpr (IsSet<T>::value) out.insert(std::move(element));
            else out.push_back(std::move(element));
        }
        return out;
    } else {
        return JsonReader::decode<T>(value, path);
    }
}

template <class C, class T> Json encodeWith(const T& value) {
    if constexpr (std::is_same_v<C, Value>) return encodeValue(value);
    else return C::encode(value);
}

template <class C, class T> T decodeWith(const Json& value, const std::string& path, Wording wording) {
    if constexpr (std::is_same_v<C, Value>) return decodeValue<T>(value, path, wording);
    else return C::decode(value, path);
}

inline void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T> std::size_t hashValue(const T& value) {
    if constexpr (HasRawValues<T>) {
        return std::hash<std::string_view>{}(rawValue(value));
    } else if constexpr (JsonDetail::IsVector<T>::value) {
        std::size_t seed = value.size();
        for (const auto& element : value) combine(seed, hashValue(element));
        return seed;
    } else if constexpr (JsonDetail::IsOptional<T>::value) {
        // Absent and present are told apart.
        return value ? hashValue(*value) * 31 + 1 : 0;
    } else if constexpr (std::is_floating_point_v<T>) {
        return std::hash<T>{}(value == 0 ? T(0) : value); // 0.0 and -0.0 compare equal
    } else if constexpr (requires { value.hash(); }) {
        return value.hash();
    } else {
        return std::hash<T>{}(value);
    }
}

template <class R, class Fields> constexpr void checkFields() {
    if constexpr (std::is_aggregate_v<R>)
        static_assert(memberCount<R>() == std::tuple_size_v<Fields>,
                      "every member of a record needs an entry in its field list");
}

// An int that may be clamped takes any whole number of the file, brought into int's range first.
template <class T> T decodeWide(const Json& value, const std::string& path, Wording wording) {
    if constexpr (std::is_same_v<T, int>) {
        auto wide = JsonReader::decode<std::int64_t>(value, path);
        return static_cast<int>(
            std::clamp<std::int64_t>(wide, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    } else {
        return decodeValue<T>(value, path, wording);
    }
}

template <class R, class F> void decodeField(R& record, const F& f, const JsonReader& reader, Rules rules) {
    constexpr Presence presence = F::presence;
    using M = typename F::Member;
    using C = typename F::Codec;
    auto& target = record.*(f.member);
    const Json* value = reader.find(f.key);
    const bool given = value && !value->is_null();
    std::string keyPath = reader.pathOf(f.key);

    auto read = [&]() -> M {
        if constexpr (presence == Presence::marker) {
            return given && decodeWith<C, bool>(*value, keyPath, rules.wording);
        } else if constexpr (presence == Presence::required) {
            if constexpr (std::is_same_v<C, Value>)
                if (rules.mode == Mode::lenient || f.clamp) return decodeWide<M>(*value, keyPath, rules.wording);
            return decodeWith<C, M>(*value, keyPath, rules.wording);
        } else {
            using E = typename JsonDetail::IsOptional<M>::Element;
            if (!given) return std::nullopt;
            return decodeWith<C, E>(*value, keyPath, rules.wording);
        }
    };

    if (rules.mode == Mode::lenient) {
        if (!given && presence == Presence::required) {
            if (f.fallback) target = f.fallback();
            return;
        }
        try {
            target = read();
        } catch (const JsonError&) {
            if (f.fallback) target = f.fallback();
            else target = R{}.*(f.member);
            return;
        }
    } else {
        if constexpr (presence == Presence::required) {
            if (!given) {
                if (rules.mode == Mode::defaulted) return;
                if (!value || rules.wording == Wording::reader) throw JsonError("missing key", keyPath);
                throw JsonError("null value", keyPath);
            }
        }
        target = read();
    }
    if (f.clamp) f.clamp(target);
}

} // namespace Detail

template <class R, class Fields> Json encode(const R& record, const Fields& fields) {
    Detail::checkFields<R, Fields>();
    Json out = Json::object();
    std::apply(
        [&](const auto&... field) {
            auto one = [&](const auto& f) {
                using F = std::decay_t<decltype(f)>;
                constexpr Presence presence = F::presence;
                const auto& value = record.*(f.member);
                std::string key(f.key);
                if constexpr (presence == Presence::required) {
                    out[key] = Detail::encodeWith<typename F::Codec>(value);
                } else if constexpr (presence == Presence::optional) {
                    if (value) out[key] = Detail::encodeWith<typename F::Codec>(*value);
                } else if constexpr (presence == Presence::secret) {
                    if (value && !value->empty()) out[std::string(f.markerKey)] = true;
                } else {
                    if (value) out[key] = true;
                }
            };
            (one(field), ...);
        },
        fields);
    return out;
}

// Unknown keys are ignored; a value that is not an object fails in every mode.
// The record starts from its defaults and is filled field by field, in list order.
template <class R, class Fields>
R decode(const Json& json, const std::string& path, const Fields& fields, Rules rules = {}) {
    Detail::checkFields<R, Fields>();
    JsonReader reader(json, path);
    R record;
    std::apply([&](const auto&... field) { (Detail::decodeField(record, field, reader, rules), ...); }, fields);
    return record;
}

template <class R, class Fields> std::size_t hash(const R& record, const Fields& fields) {
    Detail::checkFields<R, Fields>();
    std::size_t seed = 0;
    std::apply([&](const auto&... f) { (Detail::combine(seed, Detail::hashValue(record.*(f.member))), ...); }, fields);
    return seed;
}

} // namespace KestCore::Record

// Defines what KEST_OPTION_RECORD declares, from the record's `fields()`, decoding strictly.
#define KEST_DEFINE_OPTION_RECORD(Name)                                                                                \
    ::KestCore::Json Name::toJson() const { return ::KestCore::Record::encode(*this, Name::fields()); }                \
    Name Name::fromJson(const ::KestCore::Json& json, const std::string& path) {                                       \
        return ::KestCore::Record::decode<Name>(json, path, Name::fields());                                           \
    }                                                                                                                  \
    std::size_t Name::hash() const { return ::KestCore::Record::hash(*this, Name::fields()); }
