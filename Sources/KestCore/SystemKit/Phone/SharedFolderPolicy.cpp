/*
 * Turns a phone's path text into a place below one root folder, and decides which names, kinds and
 * sizes are accepted there. The root is resolved once, at construction; resolve, reachable and
 * relative all lean on contains, a plain comparison of text, so a path handed to it must be
 * resolved already or built from that root. sanitize leaves a name short enough for uniqueURL to
 * lengthen. usage counts what is on disk and admit holds a new size against such a count; neither
 * keeps a running total. Refusals are thrown as SharedFolderError, whose kind also picks the text
 * shown.
 */
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"

#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Base/TreeDepth.hpp"
#include "KestCore/Platform/Files/FolderWalk.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

const char* messageKey(SharedFolderError::Kind kind) {
    using Kind = SharedFolderError::Kind;
    // Without a default, a compiler that checks enum switches can point out a kind added later
    // that has no text yet.
    switch (kind) {
    case Kind::outsideRoot:
    case Kind::invalidName: return "file.invalidName";
    case Kind::notFound: return "file.notFound";
    case Kind::tooLarge: return "file.tooLarge";
    case Kind::quotaExceeded:
    case Kind::tooManyFiles: return "phone.web.quota";
    case Kind::blockedType: return "phone.web.blocked";
    case Kind::exists: return "file.exists";
    }
    return "file.invalidName";
}

// Stem and extension as file names split them: the text after the last full
// stop, unless that stop opens or ends the name.
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
    // "a.tar.gz" gives "a.tar" and "gz"; ".profile" and "name." come back whole with an empty
    // extension. Both parts are views into the name, which must outlive them.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// At most `count` user-perceived characters and `maxBytes` bytes of the text.
std::string firstCharacters(std::string_view text, std::size_t count, std::size_t maxBytes) {
    std::string out;
    for (std::string_view piece : Graphemes::split(text)) {
        // Stops at the first piece that does not fit, so the result is an unbroken beginning of
        // the text and no character is split; it is empty when even the first is too large.
        if (count-- == 0 || out.size() + piece.size() > maxBytes) break;
        out += piece;
    }
    return out;
}

bool somethingAt(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool hasControlOrFormat(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Unicode::ScalarAt at = Unicode::scalarAt(text, pos);
        if (Unicode::isControlOrFormat(at.scalar)) return true;
        pos += at.length;
    }
    return false;
}

// The 29 of every desktop, then what launches or loads on Linux.
constexpr std::array<std::string_view, 42> riskyExtensions{
    "app",         "command",  "sh",      "pkg",         "mpkg",     "dmg",     "tool",     "zsh",  "bash",
    "csh",         "scpt",     "scptd",   "applescript", "workflow", "action",  "terminal", "jar",  "dylib",
    "kext",        "prefpane", "webloc",  "inetloc",     "fileloc",  "exe",     "bat",      "cmd",  "msi",
    "ps1",         "vbs",      "desktop", "appimage",    "run",      "deb",     "rpm",      "snap", "flatpakref",
    "flatpakrepo", "ksh",      "fish",    "so",          "ko",       "service",
};

} // namespace

SharedFolderError::SharedFolderError(Kind kind) : UserError(L10n::t(messageKey(kind))), kind_(kind) {}

SharedFolderPolicy::SharedFolderPolicy(const fs::path& root) : root_(realPath(root)) {}

// realpath(3) fails on a path that does not exist, so the missing end is taken off, the existing
// part resolved and the end put back. With /a/b a link to /x and nothing named new in it,
// /a/b/new/f becomes /x/new/f. This lets a file be checked before it is made.
fs::path SharedFolderPolicy::realPath(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    std::vector<fs::path> tail;
    fs::path existing = absolute;
    // The parent of "/" is "/" again, so without the test for the root path this could go round
    // forever.
    while (existing != existing.root_path() && !existing.empty() && !somethingAt(existing)) {
        tail.push_back(existing.filename());
        existing = existing.parent_path();
    }
    fs::path result = existing;
    // realpath(3) allocates what it needs: a long path is never cut.
    if (const std::unique_ptr<char, decltype(&std::free)> real(::realpath(existing.c_str(), nullptr), &std::free); real)
        result = real.get();
    // The names were gathered from the last to the first, hence the reverse walk. A trailing slash
    // gives an empty name, which is left out.
    for (auto it = tail.rbegin(); it != tail.rend(); ++it)
        if (!it->empty()) result /= *it;
    return result;
}

// Slashes at either end and doubled ones do not count: "/a//b/" is a/b below the root, and "" or
// "/" is the root itself. The phone's path is never taken as an absolute one. The result keeps the
// names as asked for, with links unresolved; only the check at the end looks at the real place.
fs::path SharedFolderPolicy::resolve(std::string_view path) const {
    const std::size_t first = path.find_first_not_of('/');
    if (first == std::string_view::npos) return root_;
    path = path.substr(first, path.find_last_not_of('/') - first + 1);
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos)
        throw SharedFolderError(SharedFolderError::Kind::outsideRoot);
    fs::path built = root_;
    std::size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop: "a/b" has size 3 and gives the
    // pieces at 0 and 2, then start is 4.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view piece = path.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        // A name the file system cannot hold, or one that would smuggle a
        // line break or an invisible character into a header or a listing.
        // (More than 255 bytes also covers more than 255 characters.)
        if (piece.front() == '.' || piece.size() > maxNameBytes || hasControlOrFormat(piece))
            throw SharedFolderError(SharedFolderError::Kind::outsideRoot);
        built /= std::string(piece);
    }
    // Harmless pieces are not enough: a link below the root may lead out of it, which shows only
    // once the path is resolved.
    if (!contains(realPath(built))) throw SharedFolderError(SharedFolderError::Kind::outsideRoot);
    return built;
}

bool SharedFolderPolicy::reachable(const fs::path& file) const {
    // A temporary beside the file may take a name this much longer.
    constexpr std::size_t temporaryRoom = 64;
    // With a PATH_MAX of 4096 the longest path let through has 4031 bytes. The root itself passes
    // this line but has no pieces below it, so the count further down turns it away.
    if (!contains(file) || file.native().size() + temporaryRoom >= PATH_MAX) return false;
    const fs::path below = relative(file);
    const auto pieces = std::distance(below.begin(), below.end());
    // The file itself is one piece; the folders above it are the rest.
    return pieces >= 1 && pieces - 1 <= maxTreeDepth;
}

// Compares text only and resolves neither links nor "..".
bool SharedFolderPolicy::contains(const fs::path& path) const {
    const std::string& text = path.native();
    std::string prefix = root_.native();
    if (text == prefix) return true;
    // The closing slash keeps a neighbour out: with the root /srv/share, /srv/shared/x does not
    // match, while /srv/share/x does.
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Empty both for the root and for a path outside it, so a caller who must tell them apart asks
// contains first. A root of "/" already ends in the slash, so no further byte is skipped.
fs::path SharedFolderPolicy::relative(const fs::path& path) const {
    if (path.native() == root_.native() || !contains(path)) return {};
    std::size_t skip = root_.native().size();
    if (root_.native().back() != '/') ++skip;
    return path.native().substr(skip);
}

// Only "/" separates folders here: "a/b.txt/" becomes "b.txt", while a backslash or colon is just
// dropped, so "C:\dir\a.txt" becomes "Cdira.txt". Throws invalidName when nothing usable is left.
std::string SharedFolderPolicy::sanitize(std::string_view name, std::size_t maxBytes) {
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);

    std::string kept;
    for (std::size_t pos = 0; pos < name.size();) {
        const Unicode::ScalarAt at = Unicode::scalarAt(name, pos);
        const bool dropped =
            Unicode::isControlOrFormat(at.scalar) || at.scalar == U'/' || at.scalar == U':' || at.scalar == U'\\';
        if (!dropped) kept.append(name.substr(pos, at.length));
        pos += at.length;
    }
    std::string cleaned = Unicode::trimWhitespace(kept);
    // A name of nothing but full stops is erased whole and then refused at the end.
    cleaned.erase(0, std::min(cleaned.find_first_not_of('.'), cleaned.size()));

    // 255 bytes is all a Linux name holds; 240 leaves room for " (10000)".
    constexpr std::size_t maxCharacters = 200;
    maxBytes = std::min<std::size_t>(maxBytes, 240);
    // Example: 300 ASCII letters and ".jpeg" with room for 240 bytes leave 235 for the stem, but
    // the limit of 190 characters cuts first, so the result has 195 bytes.
    if (Graphemes::count(cleaned) > maxCharacters || cleaned.size() > maxBytes) {
        const auto [stem, extension] = splitExtension(cleaned);
        // Holding the extension to half the room also keeps the subtraction below from wrapping
        // round when maxBytes is tiny: 2 allows one byte of extension, and with its full stop
        // leaves 0 for the stem.
        const std::string ext = firstCharacters(extension, 9, std::min<std::size_t>(36, maxBytes / 2));
        const std::size_t stemBytes = maxBytes - (ext.empty() ? 0 : ext.size() + 1);
        std::string cut = firstCharacters(stem, 190, stemBytes);
        // One character too large for the room would leave a hidden ".ext".
        if (cut.empty()) throw SharedFolderError(SharedFolderError::Kind::invalidName);
        if (!ext.empty()) cut.append(".").append(ext);
        cleaned = std::move(cut);
    }
    if (cleaned.empty()) throw SharedFolderError(SharedFolderError::Kind::invalidName);
    return cleaned;
}

// Expects the extension without its full stop, in either case of letters.
bool SharedFolderPolicy::isRiskyExtension(std::string_view extension) {
    const std::string lower = Unicode::lowercase(extension);
    return std::find(riskyExtensions.begin(), riskyExtensions.end(), lower) != riskyExtensions.end();
}

// Only the last extension counts. With checkExecutable the file on disk is asked too; a folder is
// left out there, since its execute bit means it may be entered, and a file that cannot be
// examined answers false.
bool SharedFolderPolicy::isRisky(const fs::path& path, bool checkExecutable) {
    const std::string name = path.filename().string();
    if (isRiskyExtension(splitExtension(name).second)) return true;
    if (!checkExecutable) return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

// Walks the whole tree at each call, so the cost grows with the folder. Entries that are not files
// add nothing to either total.
SharedFolderPolicy::Usage SharedFolderPolicy::usage() const {
    Usage usage;
    FolderWalkOptions options;
    walkFolder(root_, options, [&](const FolderEntry& entry) {
        if (entry.kind != FolderEntry::Kind::file) return;
        ++usage.files;
        usage.bytes += std::max<std::int64_t>(0, static_cast<std::int64_t>(entry.info.st_size));
    });
    return usage;
}

// The order decides which error is reported: a file too large by itself is tooLarge even when the
// folder is full. Reaching a limit exactly is allowed.
void SharedFolderPolicy::admit(std::int64_t size, const Usage& current) {
    if (size > maxFileBytes) throw SharedFolderError(SharedFolderError::Kind::tooLarge);
    if (current.files + 1 > maxFiles) throw SharedFolderError(SharedFolderError::Kind::tooManyFiles);
    if (size + current.bytes > maxTotalBytes) throw SharedFolderError(SharedFolderError::Kind::quotaExceeded);
}

fs::path SharedFolderPolicy::uniqueURL(const fs::path& wanted) { return uniqueURL(wanted, somethingAt); }

// Only finds a name; nothing is created or reserved, so the answer holds just for the moment of
// asking. A caller can pass its own taken to count other names as used.
fs::path SharedFolderPolicy::uniqueURL(const fs::path& wanted, const std::function<bool(const fs::path&)>& taken) {
    if (!taken(wanted)) return wanted;
    // Has to be a named string, because stem and extension are views into it.
    const std::string wantedName = wanted.filename().string();
    const auto [stem, extension] = splitExtension(wantedName);
    const fs::path folder = wanted.parent_path();
    fs::path free = ToolOutput::unique(folder, std::string(stem), std::string(extension), false, taken, 10000);
    if (!free.empty()) return free;
    std::string suffix;
    if (!extension.empty()) suffix.append(".").append(extension);
    // The fallback when no numbered name was found. It drops the stem but keeps the extension, so
    // the type can still be told from the name.
    return folder / (makeUUID() + suffix);
}

namespace {

std::string quarantineValue(std::string_view agent, std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    char stamp[32];
    // The time is in hexadecimal seconds since 1970, at least eight digits: 1700000000 is written
    // 6553f100. Earlier times count as 0, as a negative number would turn into a huge one.
    std::snprintf(stamp, sizeof stamp, "%08llx", static_cast<unsigned long long>(std::max<long long>(0, seconds)));
    std::string value = "0083;";
    value.append(stamp).append(";").append(agent).append(";");
    return value;
}

// Linux lets ordinary processes set attributes of their own only under the "user." prefix.
constexpr const char* quarantineName = "user.kestrand.quarantine";

} // namespace

// Best effort: the result is dropped, so on a file system without such attributes the file stays
// unmarked and the caller is not told. A mark already there is replaced.
void SharedFolderPolicy::quarantine(const fs::path& file, std::string_view agent,
                                    std::chrono::system_clock::time_point now) {
    const std::string value = quarantineValue(agent, now);
    (void)::setxattr(file.c_str(), quarantineName, value.data(), value.size(), 0);
}

// Marks the open file itself, whatever its name is by now, so a rename in between cannot send the
// mark to another file.
void SharedFolderPolicy::quarantine(int descriptor, std::string_view agent, std::chrono::system_clock::time_point now) {
    const std::string value = quarantineValue(agent, now);
    (void)::fsetxattr(descriptor, quarantineName, value.data(), value.size(), 0);
}

} // namespace KestCore
