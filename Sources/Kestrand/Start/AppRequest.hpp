#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Kestrand {

// What one start of the application asks of the running one: show the
// window, take files, or run a file-manager action on files. Files travel as
// absolute paths, never as anything to interpret.
struct AppRequest {
    enum class Kind { activate, open, action };
    Kind kind = Kind::activate;
    std::string action; // "convert", "choose", "collect" or "check-updates" when kind is action
    std::vector<std::filesystem::path> files;

    bool operator==(const AppRequest&) const = default;
};

inline const std::vector<std::string> appActions{"convert", "choose", "collect", "check-updates"};

// The request of the words after the program name: none → activate; files →
// open; "-service ACTION FILE..." → action. A file is an absolute path, a
// file:// URL, or a relative path that exists (taken from `folder`). Nothing
// when a word is none of these, so that a mistyped command stays an error.
std::optional<AppRequest> parseAppRequest(const std::vector<std::string>& words, const std::filesystem::path& folder);

// Why parseAppRequest refused words that read as files: when the first word names
// a path (it holds a dot or a slash, and is neither an option nor a URL), the
// first word that names no file there. Nothing otherwise: the words are then a
// mistyped command.
std::optional<std::string> missingAppFile(const std::vector<std::string>& words, const std::filesystem::path& folder);

// One incoming URI or path of a forwarded request: absolute paths and local
// file:// URLs only; anything else is refused.
std::optional<std::filesystem::path> acceptedFile(const std::string& uri);

} // namespace Kestrand
