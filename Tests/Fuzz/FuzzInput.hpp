#pragma once
#include "KestCore/Platform/Base/UserError.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

// What every fuzz target shares: the input as text or as a file, and the one kind of failure a
// parser may end with (a message for the user). Any other exception escapes and is a finding.
namespace KestCore::Fuzz {

inline std::string_view text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

struct NothingElse {};

// `Expected` names a parser's own documented failure type that is no UserError.
template <class Expected = NothingElse, class Body> void quietly(Body&& body) {
    try {
        body();
    } catch (const Expected&) {
    } catch (const UserError&) {
    } catch (const CancelledError&) {
    }
}

// The input written to one file in a folder of this process's own, removed at exit, for the
// readers that take a path.
inline std::filesystem::path asFile(const uint8_t* data, size_t size, const std::string& name) {
    struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("kest-fuzz-" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    const auto path = folder.path / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

} // namespace KestCore::Fuzz
