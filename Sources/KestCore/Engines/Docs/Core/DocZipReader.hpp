#pragma once
#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// A package file (DOCX, EPUB, comic archives, any kind the archive library
// opens) read whole into memory in one pass, within limits against bombs.
// Member paths are normalised when stored and when looked up.
class DocZipReader {
public:
    static constexpr std::uint64_t packageTotal = 2ull << 30;
    static constexpr std::uint64_t comicTotal = 8ull << 30;

    // Throws DocError with a message for the user; a cancel throws CancelledError.
    explicit DocZipReader(const std::filesystem::path& file, const CancelToken* cancel = nullptr,
                          std::int64_t maxTotal = static_cast<std::int64_t>(packageTotal));

    // Regular members in archive order, each path once.
    const std::vector<std::string>& names() const { return names_; }
    std::optional<std::string_view> data(std::string_view name) const;
    // Members in which `pattern` (ICU syntax) finds a match, in file-name order
    // (slide2 before slide10); ties keep archive order. None for a bad pattern.
    std::vector<std::string> matching(std::string_view pattern) const;

    // Backslashes become slashes; empty and "." segments go, ".." removes the
    // segment before it (or nothing at the top). No leading slash.
    static std::string normalize(std::string_view path);
    // The member that `target`, written inside member `base`, refers to.
    static std::string resolve(std::string_view target, std::string_view base);
    // A member path's last segment, and that segment's extension lower-cased
    // without its dot ("" when it has none).
    static std::string lastComponent(std::string_view path);
    static std::string lowerExtension(std::string_view path);

    // The same read, with the same limits and messages, into any sink (a
    // disk sink for archives too big to hold).
    static void read(const std::filesystem::path& file, const CancelToken* cancel, std::int64_t maxTotal,
                     ArchiveReader::Sink& sink);

private:
    std::vector<std::string> names_;
    std::map<std::string, std::string, std::less<>> members_;
};

} // namespace KestCore
