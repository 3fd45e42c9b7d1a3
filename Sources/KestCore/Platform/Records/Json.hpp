#pragma once
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Base/TreeDepth.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace KestCore {

namespace JsonText {

inline constexpr int maxDepth = maxTreeDepth;

struct WriteOptions {
    int indent = 2;           // -1 writes one line
    bool escapeSlash = false; // writes "/" as "\/"
};

// Parses a whole document; fails with JsonError on bad syntax or nesting deeper than maxDepth.
// A key that appears twice in one object keeps its last value.
Json parse(std::string_view text);
// The same, failing with JsonError past `maxValues` values (objects, arrays
// and scalars), before their tree is built: the memory and time a text can
// cost are then bounded by what it is allowed to hold.
Json parse(std::string_view text, std::size_t maxValues);
std::string write(const Json& value, const WriteOptions& options = {});
// `value` as write() writes it inside `depth` enclosing objects or arrays.
std::string write(const Json& value, const WriteOptions& options, int depth);
// The text of an object whose member values were written apart at depth 1, in the order
// given: the same text write() gives the whole object when they come in its key order. A
// writer can then keep the text of a member that did not change.
std::string writeObject(const std::vector<std::pair<std::string, std::string>>& members,
                        const WriteOptions& options = {});

// Parses like `parse`, but a number the double or 64-bit integer cannot hold
// (30 digits, 1e400) keeps its text as read, so that `write` gives it back
// unchanged; everywhere else the value reads as if it were absent.
Json parseKeepingNumbers(std::string_view text);
// The text of a number kept by parseKeepingNumbers; nothing for other values.
std::optional<std::string_view> keptNumber(const Json& value);
// One string as `write` writes it, quotes included.
void appendString(std::string& out, std::string_view text, const WriteOptions& options = {});

} // namespace JsonText

// Reads one JSON object field by field and tells absent keys from null ones.
// Strict calls throw JsonError naming the key's path; lenient calls fall back.
class JsonReader {
public:
    // Fails unless `value` is an object.
    JsonReader(const Json& value, std::string path = {});

    const Json& json() const { return *value_; }
    const std::string& path() const { return path_; }
    std::string pathOf(std::string_view key) const;

    bool contains(std::string_view key) const; // present, maybe null
    bool isNull(std::string_view key) const;   // present and null
    bool hasValue(std::string_view key) const; // present and not null
    const Json* find(std::string_view key) const;

    // Missing or null fails.
    template <class T> T required(std::string_view key) const {
        const Json* v = find(key);
        if (!v || v->is_null()) throw JsonError("missing key", pathOf(key));
        return decode<T>(*v, pathOf(key));
    }
    // Missing or null is absent; a value of the wrong kind fails.
    template <class T> std::optional<T> optional(std::string_view key) const {
        const Json* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        return decode<T>(*v, pathOf(key));
    }
    // Any problem gives the fallback.
    template <class T> T lenient(std::string_view key, T fallback) const {
        const Json* v = find(key);
        if (!v || v->is_null()) return fallback;
        try {
            return decode<T>(*v, pathOf(key));
        } catch (const JsonError&) {
            return fallback;
        }
    }

    // Strict conversion of one value. Records provide
    // `static T fromJson(const Json&, const std::string& path)`.
    template <class T> static T decode(const Json& v, const std::string& path);

private:
    const Json* value_;
    std::string path_;
};

namespace JsonDetail {
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type { using Element = T; };
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type { using Element = T; };
[[noreturn]] void wrongKind(const std::string& path, const char* expected);
} // namespace JsonDetail

template <class T> T JsonReader::decode(const Json& v, const std::string& path) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) JsonDetail::wrongKind(path, "a boolean");
        return v.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (v.is_number_integer()) {
            if constexpr (std::is_unsigned_v<T>) {
                if (v.is_number_unsigned()) {
                    auto x = v.get<std::uint64_t>();
                    if (x > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                        JsonDetail::wrongKind(path, "an integer in range");
                    return static_cast<T>(x);
                }
                auto x = v.get<std::int64_t>();
                if (x < 0) JsonDetail::wrongKind(path, "a non-negative integer");
                if (static_cast<std::uint64_t>(x) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    JsonDetail::wrongKind(path, "an integer in range");
                return static_cast<T>(x);
            } else {
                if (v.is_number_unsigned() &&
                    v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    JsonDetail::wrongKind(path, "an integer in range");
                auto x = v.get<std::int64_t>();
                if (x < std::numeric_limits<T>::min() || x > std::numeric_limits<T>::max())
                    JsonDetail::wrongKind(path, "an integer in range");
                return static_cast<T>(x);
            }
        }
        // 3.0 is an integer to most JSON writers.
        if (v.is_number_float()) {
            auto whole = Numbers::exactInteger(v.get<double>());
            if (whole && (std::is_signed_v<T> || *whole >= 0) &&
                static_cast<long double>(*whole) >= static_cast<long double>(std::numeric_limits<T>::min()) &&
                static_cast<long double>(*whole) <= static_cast<long double>(std::numeric_limits<T>::max()))
                return static_cast<T>(*whole);
        }
        JsonDetail::wrongKind(path, "an integer");
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number()) JsonDetail::wrongKind(path, "a number");
        return v.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) JsonDetail::wrongKind(path, "a string");
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else if constexpr (JsonDetail::IsOptional<T>::value) {
        if (v.is_null()) return std::nullopt;
        return decode<typename JsonDetail::IsOptional<T>::Element>(v, path);
    } else if constexpr (JsonDetail::IsVector<T>::value) {
        if (!v.is_array()) JsonDetail::wrongKind(path, "an array");
        // Nothing is reserved from the count: an element may be far larger than its JSON.
        T out;
        for (std::size_t i = 0; i < v.size(); ++i)
            out.push_back(
                decode<typename JsonDetail::IsVector<T>::Element>(v[i], path + "[" + std::to_string(i) + "]"));
        return out;
    } else {
        return T::fromJson(v, path);
    }
}

} // namespace KestCore
