/*
 * Finds free file names with a counter and moves finished files onto them. next() splits the
 * source's name, strips its old counter and lets unique() probe candidates. place() tries the move
 * first and asks unique() for another name only when the move reports the target as taken,
 * repeating until a move succeeds or fails for another reason.
 */
#include "KestCore/Kernel/Output/ToolOutput.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace KestCore::ToolOutput {

namespace {

// Folds byte by byte. The cast to unsigned char is required, since std::tolower is undefined for
// other negative values than EOF.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string dotted(const std::string& ext) { return ext.empty() ? std::string() : "." + ext; }

// "photo.png" → ("photo", "png"); "notes" → ("notes", ""); ".bashrc" keeps its dot in the base.
std::pair<std::string, std::string> split(const fs::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

} // namespace

std::string strip(const std::string& name) {
    if (name.empty() || name.back() != ')') return name;
    const auto open = name.rfind(" (");
    if (open == std::string::npos) return name;
    const std::size_t first = open + 2, last = name.size() - 1;
    // Rejects empty brackets: in "a ()" first and last are both 3. In "a (12)" they are 3 and 5,
    // both digits pass, and "a" is left.
    if (last <= first) return name;
    // Numbers of any script count, as the counter a user typed may be one.
    for (std::size_t i = first; i < last;) {
        const auto [scalar, length] = Unicode::scalarAt(name, i);
        if (!Unicode::isNumber(scalar)) return name;
        i += length;
    }
    return name.substr(0, open);
}

fs::path unique(const fs::path& folder, const std::string& base, const std::string& ext, bool startPlain,
                const Exists& exists, std::optional<std::uint64_t> lastCounter) {
    const Exists taken = exists ? exists : Exists([](const fs::path& path) { return SafeMove::exists(path); });
    if (startPlain) {
        fs::path plain = folder / (base + dotted(ext));
        if (!taken(plain)) return plain;
    }
    // Counting starts at 2, the plain name standing for the first.
    for (std::uint64_t n = 2; !lastCounter || n <= *lastCounter; ++n) {
        fs::path candidate = folder / (base + " (" + std::to_string(n) + ")" + dotted(ext));
        if (!taken(candidate)) return candidate;
    }
    return {};
}

fs::path next(const fs::path& source, const std::optional<std::string>& ext, const Exists& exists) {
    const auto [stem, sourceExt] = split(source);
    const std::string base = strip(stem);
    // For photo.png, "jpg" tries photo.jpg first, while "PNG" starts at "photo (2).PNG".
    const bool plain = ext && !sameIgnoringCase(*ext, sourceExt);
    return unique(source.parent_path(), base, ext ? *ext : sourceExt, plain, exists);
}

fs::path place(const fs::path& made, const fs::path& to) {
    fs::path target = to;
    const auto [stem, ext] = split(to);
    const std::string base = strip(stem);
    for (;;) {
        // The move itself is the test, as a name found free may be taken before it is used.
        const int error = SafeMove::rename(made, target);
        if (error == 0) return target;
        if (error != EEXIST) throw FileError(FileIO::describe(target, error), error);
        target = unique(to.parent_path(), base, ext, false);
    }
}

} // namespace KestCore::ToolOutput
