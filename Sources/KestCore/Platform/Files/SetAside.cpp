/*
 * Keeps a file under a time-stamped name in its own folder. keep() and keepCopyOf() both run
 * kept(), which tries one name after another and relies on SafeMove to refuse a taken one, so
 * there is no separate check that could go stale.
 */
#include "KestCore/Platform/Files/SetAside.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <cerrno>
#include <ctime>
#include <string>

namespace KestCore::SetAside {

namespace {

// Enough names for many set-asides within one second; the loop must end somewhere.
constexpr int maxNames = 100;

} // namespace

std::int64_t unixSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

namespace {

// `file` supplies the folder and the extension, `content` the bytes of a copy; a move uses `file`
// alone.
std::optional<std::filesystem::path> kept(const std::filesystem::path& file, const std::filesystem::path& content,
                                          std::string_view stem, std::int64_t seconds, How how, int& error) {
    const std::string base = std::string(stem) + Numbers::decimal(seconds);
    const std::string extension = file.extension().string();
    for (int n = 1; n <= maxNames; ++n) {
        std::string name = base;
        // With stem "old-", seconds 1700000000 and file "a.json", the tries are
        // old-1700000000.json, old-1700000000-2.json and so on up to -100.
        if (n > 1) name.append("-").append(Numbers::decimal(n));
        std::filesystem::path target = file.parent_path() / name.append(extension);
        if (how == How::move) {
            error = SafeMove::rename(file, target);
        } else {
            try {
                SafeMove::copy(content, target);
                error = 0;
            } catch (const FileError& e) {
                error = e.code;
            }
        }
        if (error == 0) return target;
        // Only a taken name is worth another try. When all names are taken, `error` still holds
        // EEXIST.
        if (error != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> keep(const std::filesystem::path& file, std::string_view stem,
                                          std::int64_t seconds, How how, int& error) {
    return kept(file, file, stem, seconds, how, error);
}

std::optional<std::filesystem::path> keepCopyOf(const std::filesystem::path& file, const std::filesystem::path& content,
                                                std::string_view stem, std::int64_t seconds, int& error) {
    return kept(file, content, stem, seconds, How::copy, error);
}

} // namespace KestCore::SetAside
