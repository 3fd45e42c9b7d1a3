#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The running application's version and the order of dotted version texts.
namespace KestCore::AppVersion {

enum class Order { ascending, same, descending };

// The project version compiled in; "0" when the build gave none.
std::string current();

// The version a person reads: the short version (else the command line's
// version), then " (build)" when there is a build text.
std::string displayed(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);
// displayed() of this build: the project version and the build number, when one was given.
std::string displayed();

// The numeric parts of a version text: pieces between dots (empty ones
// dropped), each read from its leading run of numeric characters of any
// script; a run that is no ASCII decimal 64-bit integer reads as 0.
std::vector<std::int64_t> parts(std::string_view text);

// descending: `a` is newer than `b`. Missing parts count as 0, so 1.2 and
// 1.2.0 are the same version.
Order compare(std::string_view a, std::string_view b);

// The running C library's version ("2.36").
std::string systemVersion();
// True unless `running` is older than `minimum`; an empty minimum always holds.
bool satisfies(std::string_view running, std::string_view minimum);
bool systemSatisfies(std::string_view minimum);

} // namespace KestCore::AppVersion
