#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// One edit of a file-name stem. Output rules and watch rules keep ordered
// lists of them; their JSON is part of the library file.
struct RenameStep {
    enum class Kind {
        replace,
        remove,
        prefix,
        suffix,
        spacesToUnderscore,
        removeCopyNumber,
        removeBrackets,
        removeLeadingNumber,
        removeSymbols,
        lowercase,
        uppercase,
        regex
    };

    Kind kind = Kind::lowercase;
    std::string find;           // replace
    std::string with;           // replace
    bool caseSensitive = false; // replace
    std::string text;           // remove, prefix, suffix (JSON "_0")
    std::string pattern;        // regex
    std::string template_;      // regex

    static RenameStep replace(std::string find, std::string with, bool caseSensitive);
    static RenameStep remove(std::string text);
    static RenameStep prefix(std::string text);
    static RenameStep suffix(std::string text);
    static RenameStep regex(std::string pattern, std::string template_);
    static RenameStep of(Kind kind); // the seven kinds without values

    // Never fails: a step that cannot run leaves the stem as it is.
    std::string apply(std::string_view name) const;
    static std::string apply(const std::vector<RenameStep>& steps, std::string_view name);
    std::string_view koreanName() const;

    bool operator==(const RenameStep&) const = default;

    Json toJson() const;
    static RenameStep fromJson(const Json& value, const std::string& path);
};

struct RenameStepKindInfo {
    RenameStep::Kind kind;
    std::string_view raw;
    std::string_view koreanName;
};
// The twelve kinds in their fixed order.
extern const std::array<RenameStepKindInfo, 12> renameStepKinds;

// The token values of one file.
struct NameTokens {
    std::string name; // the stem "{name}" stands for, before the rename steps
    std::string ext;
    std::string preset;
    std::chrono::system_clock::time_point date;
    std::int64_t index = 1;
    std::int64_t count = 1;
};

namespace NamePattern {

inline constexpr std::array<std::string_view, 6> tokens = {"{name}", "{ext}",  "{preset}",
                                                           "{date}", "{time}", "{index}"};

// The stem of one result; never empty.
std::string render(std::string_view pattern, const NameTokens& tokens, const std::vector<RenameStep>& steps);
// Bytes a stem keeps, so that another extension and a " (n)" still fit in
// one file name.
constexpr std::size_t stemLimit = 200;

// The stem cut to stemLimit bytes on a character boundary.
std::string shortened(std::string_view stem);

// Literal search in which canonically equivalent forms match: both sides are
// compared one user-perceived character at a time in composed form, folded
// unless `caseSensitive`. Text outside the matches is kept byte for byte.
std::string replaceLiteral(std::string_view text, std::string_view find, std::string_view with, bool caseSensitive);

// A moment in the local zone by a strftime format; the C library's own
// formats write ASCII digits whatever the locale.
std::string formatDate(std::chrono::system_clock::time_point date, const char* format);

// Every occurrence of `token`, literally and with case mattering, by `value`.
void replaceAll(std::string& text, std::string_view token, std::string_view value);

// One safe file-name component, at most stemLimit bytes; may be empty.
std::string sanitize(std::string_view name);

} // namespace NamePattern

} // namespace KestCore
