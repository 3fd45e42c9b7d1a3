#pragma once
#include "KestCore/Platform/Base/UserError.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace KestCore {

// A name that cleaning left empty; its message is ready to show.
class SharedFolderError : public UserError {
public:
    enum class Kind { invalidName };
    explicit SharedFolderError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

namespace SharedFolderPolicy {

// A single safe file name made from a proposed one: its last "/" component,
// without control and format characters, "/", ":" and "\", trimmed of white
// space and leading full stops, and cut to at most 200 user-perceived
// characters (190 of the stem, a full stop, 9 of the extension). Throws
// SharedFolderError (invalidName) when nothing is left.
std::string sanitize(std::string_view name);

// `wanted` when nothing is there (links followed), else the first free
// "stem (n).ext" for n = 2 … 10000 in the same folder, else a fresh UUID name
// with the extension. Only reads the file system; reserves nothing, so a
// caller placing a file must still refuse to replace one taken meanwhile.
std::filesystem::path uniqueURL(const std::filesystem::path& wanted);
// The same names, with `taken` deciding what is free: a placement that never
// replaces counts a dangling link as taken.
std::filesystem::path uniqueURL(const std::filesystem::path& wanted,
                                const std::function<bool(const std::filesystem::path&)>& taken);

} // namespace SharedFolderPolicy

} // namespace KestCore
