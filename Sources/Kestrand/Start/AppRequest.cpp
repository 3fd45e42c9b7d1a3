/*
 * Turns the words of a command line into a request to activate, open files or run an action, and
 * finds the missing file when that fails. parseAppRequest() accepts all words or none;
 * missingAppFile() is meant for the same words and folder after a refusal. Both share
 * acceptedFile() and relativeFileWord(), so they agree on what can be a file.
 */
#include "Kestrand/Start/AppRequest.hpp"

#include "KestCore/Platform/Files/FileURL.hpp"

#include <algorithm>
#include <system_error>

namespace Kestrand {

namespace fs = std::filesystem;

std::optional<fs::path> acceptedFile(const std::string& uri) {
    if (uri.rfind("file:", 0) == 0) return KestCore::FileURL::decode(uri);
    if (uri.empty() || uri.front() != '/' || uri.find('\0') != std::string::npos) return std::nullopt;
    // Purely textual: "/a/../b.png" becomes "/b.png", and nothing checks that it exists.
    return fs::path(uri).lexically_normal();
}

namespace {

// A relative name that parseAppRequest would take as a file once it exists.
bool relativeFileWord(const std::string& word) {
    return !word.empty() && word.front() != '-' && word.rfind("file:", 0) != 0 && word.find('\0') == std::string::npos;
}

} // namespace

std::optional<std::string> missingAppFile(const std::vector<std::string>& words, const fs::path& folder) {
    if (words.empty()) return std::nullopt;
    const std::string& first = words.front();
    const bool namesPath = first.find('.') != std::string::npos || first.find('/') != std::string::npos;
    // "photo.pgn" goes on to the search, while "Convert" has no dot or slash and stays a mistyped
    // command.
    if (!namesPath || first.find("://") != std::string::npos || !relativeFileWord(first)) return std::nullopt;
    for (const std::string& word : words) {
        if (acceptedFile(word)) continue;
        if (!relativeFileWord(word)) return std::nullopt;
        std::error_code error;
        // symlink_status does not follow the link, so a dangling link counts as present.
        if (!fs::exists(fs::symlink_status((folder / word).lexically_normal(), error))) return word;
    }
    return std::nullopt;
}

std::optional<AppRequest> parseAppRequest(const std::vector<std::string>& words, const fs::path& folder) {
    AppRequest request;
    auto first = words.begin();
    if (first != words.end() && *first == "-service") {
        ++first;
        // A "-service" without an action, or with an unknown one, refuses the whole request.
        if (first == words.end() || std::find(appActions.begin(), appActions.end(), *first) == appActions.end())
            return std::nullopt;
        request.kind = AppRequest::Kind::action;
        request.action = *first++;
    } else if (first != words.end()) {
        request.kind = AppRequest::Kind::open;
    }
    // With no words at all the loop is skipped and the kind stays activate.
    for (auto word = first; word != words.end(); ++word) {
        if (std::optional<fs::path> file = acceptedFile(*word)) {
            request.files.push_back(*file);
            continue;
        }
        // A relative name is a file only when it is one; "Convert" stays a mistyped command.
        if (!relativeFileWord(*word)) return std::nullopt;
        std::error_code error;
        const fs::path file = (folder / *word).lexically_normal();
        if (!fs::exists(fs::symlink_status(file, error))) return std::nullopt;
        request.files.push_back(file);
    }
    return request;
}

} // namespace Kestrand
