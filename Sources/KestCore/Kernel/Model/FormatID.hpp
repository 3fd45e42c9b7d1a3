#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace KestCore {

// A format identifier such as "png" or "tgz". Every way of making one
// lower-cases the text and strips dots at both ends; aliases are not mapped
// here ("jpeg" stays "jpeg"): that is FormatRegistry::normalize's work.
struct FormatID {
    std::string raw;

    FormatID() = default;
    FormatID(std::string_view text); // NOLINT: literals and texts convert implicitly
    FormatID(const char* text) : FormatID(std::string_view(text)) {}
    FormatID(const std::string& text) : FormatID(std::string_view(text)) {}

    static const FormatID folder;

    const std::string& description() const { return raw; }
    bool operator==(const FormatID&) const = default;
    auto operator<=>(const FormatID&) const = default;

    Json toJson() const;
    static FormatID fromJson(const Json& value, const std::string& path);
};

} // namespace KestCore

template <> struct std::hash<KestCore::FormatID> {
    std::size_t operator()(const KestCore::FormatID& id) const noexcept { return std::hash<std::string>()(id.raw); }
};
