/*
 * Decides whether an unpacked bundle folder is exactly the tree that one of the given Ed25519 keys
 * signed. isSignedByUs reads the list and its signature from the signature folder and verifies the
 * raw bytes of the list before parsing them. It then matches the list's id and version with the
 * bundle's own manifest, lets walk collect what is on disk, and compares both maps before hashing
 * file contents. A mismatch or a malformed list gives false. keysFrom produces the key vector that
 * the check takes.
 */
#include "KestCore/SystemKit/Updater/UpdateVerifier.hpp"

#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Files/Digest.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Base64.hpp"

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::UpdateVerifier {

namespace fs = std::filesystem;

namespace {

// One path of the tree, either as the signed list states it or as walk finds it. For a folder only
// the flag is set, and walk leaves sha256 empty because digests are computed later.
struct Entry {
    bool folder = false;
    unsigned mode = 0;
    std::uint64_t size = 0;
    std::string sha256;
};

// A regular file's bytes, never through a link, refused past `limit`.
std::optional<std::string> readBounded(const fs::path& path, std::uint64_t limit) {
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer, which the S_ISREG test
    // then refuses. O_NOFOLLOW guards only the last part of the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit) {
        // Asks for one byte more than allowed, so a file that grew after fstat is noticed: with a
        // limit of 4096, a result of 4097 bytes is refused.
        std::string read = FileIO::readAt(fd, 0, static_cast<std::size_t>(limit) + 1);
        if (read.size() <= limit) bytes = std::move(read);
    }
    ::close(fd);
    return bytes;
}

// A relative path of plain names: no empty, "." or ".." part, nothing of
// the signature's own folder.
bool plainPath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    std::size_t start = 0;
    bool first = true;
    // For "bin/app" the parts span 0 to 3 and 4 to 7; start then becomes 8, past the size of 7,
    // and the loop ends.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
        // Only the first part is compared, so a folder of that name deeper in the tree is an
        // ordinary entry, as it is in walk.
        if (first && part == signatureFolder) return false;
        first = false;
        start = end + 1;
    }
    return true;
}

// Upper case is refused because the digest is later compared as plain text, without folding case.
bool lowerHex(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

struct List {
    std::string id, version;
    std::map<std::string, Entry> entries;
};

// A wrong value and a UserError from the parser or reader end alike in nullopt, so the caller
// never sees a partly filled list.
std::optional<List> parseList(std::string_view text) {
    try {
        const Json doc = JsonText::parse(text);
        const JsonReader in(doc);
        List list;
        list.id = in.required<std::string>("id");
        list.version = in.required<std::string>("version");
        const Json* entries = in.find("entries");
        if (!entries || !entries->is_array()) return std::nullopt;
        const std::string* previous = nullptr;
        for (const Json& item : *entries) {
            const JsonReader e(item, "entries");
            auto path = e.required<std::string>("path");
            // Strictly sorted by bytes: one entry per path, one order to sign.
            if (!plainPath(path) || (previous && !(*previous < path))) return std::nullopt;
            Entry entry;
            const auto type = e.required<std::string>("type");
            if (type == "folder") {
                entry.folder = true;
            } else if (type == "file") {
                const auto mode = e.required<std::int64_t>("mode");
                const auto size = e.required<std::int64_t>("size");
                entry.sha256 = e.required<std::string>("sha256");
                // JSON has no octal numbers, so the list carries 493 for 0755 and 420 for 0644.
                if ((mode != 0755 && mode != 0644) || size < 0 || !lowerHex(entry.sha256)) return std::nullopt;
                entry.mode = static_cast<unsigned>(mode);
                entry.size = static_cast<std::uint64_t>(size);
            } else {
                return std::nullopt;
            }
            const auto placed = list.entries.emplace(std::move(path), std::move(entry)).first;
            // Points at the map's own key, since path has been moved from; later insertions do not
            // move map nodes, so the pointer stays valid.
            previous = &placed->first;
        }
        return list;
    } catch (const UserError&) {
        return std::nullopt;
    }
}

// One matching key is enough. The signature covers the list byte for byte, so even a change of
// white space breaks it.
bool signedByAny(std::string_view list, std::string_view signatureText, const std::vector<std::string>& keys) {
    const auto signature = Base64::decodeLenient(signatureText);
    if (!signature) return false;
    for (const auto& key : keys)
        if (Digest::verifyEd25519(key, list, *signature)) return true;
    return false;
}

// The bundle's own tree as lstat sees it, the signature folder left out
// (it must hold the two signature files and nothing else). False at the
// first thing no list may name, or past `most` entries.
bool walk(const fs::path& bundle, std::size_t most, std::map<std::string, Entry>& found) {
    std::error_code error;
    fs::recursive_directory_iterator it(bundle, fs::directory_options::none, error);
    if (error) return false;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) return false;
        const fs::path& path = it->path();
        const std::string relative = path.lexically_relative(bundle).generic_string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return false;
        // Applies to folders as well, whose mode is not compared afterwards.
        if (st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) return false;
        // The added slash keeps a sibling whose name merely begins with the signature folder's
        // name from being left out of the comparison.
        const bool inSignature = relative == signatureFolder || relative.rfind(std::string(signatureFolder) + "/", 0) == 0;
        if (inSignature) {
            if (relative == signatureFolder) {
                if (!S_ISDIR(st.st_mode)) return false;
                // The iterator still descends into the folder, so its files meet the name test
                // below.
                continue;
            }
            const std::string name = relative.substr(std::string_view(signatureFolder).size() + 1);
            if ((name != "files.json" && name != "files.sig") || !S_ISREG(st.st_mode)) return false;
            continue;
        }
        Entry entry;
        if (S_ISDIR(st.st_mode)) {
            entry.folder = true;
        } else if (S_ISREG(st.st_mode)) {
            entry.mode = st.st_mode & 07777;
            entry.size = static_cast<std::uint64_t>(st.st_size);
        } else {
            return false; // links, devices, pipes, sockets
        }
        // The caller passes the number of listed entries, so a tree with more than that is given
        // up at the first surplus one.
        if (found.size() >= most) return false;
        found.emplace(relative, std::move(entry));
    }
    // A failed increment puts the iterator at the end, which leaves the loop before the test at
    // its top; without this check a partly read tree would count as complete.
    return !error;
}

} // namespace

bool isSignedByUs(const fs::path& bundle, std::string_view bundleID, const std::vector<std::string>& publicKeys) {
    if (publicKeys.empty()) return false;
    struct stat st {};
    if (::lstat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const fs::path signature = bundle / signatureFolder;
    // readBounded refuses a link only as the last part of a path, so a linked signature folder has
    // to be caught here.
    if (::lstat(signature.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const auto listText = readBounded(signature / "files.json", maxListBytes);
    const auto signatureText = readBounded(signature / "files.sig", 4096);
    if (!listText || !signatureText || !signedByAny(*listText, *signatureText, publicKeys)) return false;

    // Only signed text is parsed from here on.
    const auto list = parseList(*listText);
    if (!list || list->id != bundleID) return false;
    const auto manifest = readBounded(bundle / "bundle.json", 65536);
    if (!manifest) return false;
    try {
        const Json doc = JsonText::parse(*manifest);
        const JsonReader in(doc);
        // Ties the version the installer compared, which it read from bundle.json, to the signed
        // one.
        if (in.required<std::string>("id") != list->id || in.required<std::string>("version") != list->version)
            return false;
    } catch (const UserError&) {
        return false;
    }

    std::map<std::string, Entry> found;
    // Equal counts, together with finding every listed path below, mean that the disk holds
    // nothing unlisted.
    if (!walk(bundle, list->entries.size(), found) || found.size() != list->entries.size()) return false;
    for (const auto& [path, listed] : list->entries) {
        const auto seen = found.find(path);
        if (seen == found.end() || seen->second.folder != listed.folder) return false;
        if (!listed.folder && (seen->second.mode != listed.mode || seen->second.size != listed.size)) return false;
    }
    // Digests last: the cheap tests refuse most faults without reading a byte.
    for (const auto& [path, listed] : list->entries) {
        if (listed.folder) continue;
        const auto digest = Digest::sha256HexOfFile(bundle / path);
        if (!digest || *digest != listed.sha256) return false;
    }
    return true;
}

// A piece that is not strict Base64 of exactly 32 bytes is skipped silently. If no piece qualifies
// the result is empty, and isSignedByUs then refuses every bundle.
std::vector<std::string> keysFrom(std::string_view configured) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (start < configured.size()) {
        std::size_t end = configured.find_first_of(" \t\r\n,;", start);
        if (end == std::string_view::npos) end = configured.size();
        if (end > start)
            if (const auto key = Base64::decodeStrict(configured.substr(start, end - start)); key && key->size() == 32)
                keys.push_back(*key);
        // Steps over one separator; in "A, B" the space after the comma yields an empty piece,
        // which the length test above passes over.
        start = end + 1;
    }
    return keys;
}

} // namespace KestCore::UpdateVerifier
