#include "KestCore/SystemKit/Phone/PhoneTransfers.hpp"

#include "KestCore/Platform/Files/BeneathRoot.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/MimeLookup.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KestCore {

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name;
    bool folder = false;
    Json item;
};

// A folder below the root, listed through its own descriptor: a link swapped in
// after the check cannot lead out. Links inside are left out, never followed.
std::vector<Entry> entries(const SharedFolderPolicy& policy, const fs::path& folder) {
    const BeneathRoot root(policy.root());
    const int descriptor = root.open(policy.relative(folder), O_RDONLY | O_DIRECTORY);
    DIR* listing = ::fdopendir(descriptor);
    if (!listing) {
        ::close(descriptor);
        throw SharedFolderError(SharedFolderError::Kind::notFound);
    }
    std::vector<Entry> out;
    for (const dirent* entry = ::readdir(listing); entry; entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;
        struct stat status {};
        if (::fstatat(::dirfd(listing), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool isFolder = S_ISDIR(status.st_mode);
        if (!isFolder && !S_ISREG(status.st_mode)) continue;
        const double modified = static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9;
        const fs::path path = folder / name;
        out.push_back({name, isFolder,
                       Json{{"name", name},
                            {"dir", isFolder},
                            {"size", isFolder ? std::int64_t{0} : static_cast<std::int64_t>(status.st_size)},
                            {"modified", modified},
                            {"risky", !isFolder && SharedFolderPolicy::isRisky(path, true)},
                            {"preview", !isFolder && PhoneTransfers::previewable(path)}}});
    }
    ::closedir(listing);
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return NaturalOrder::less(a.name, b.name);
    });
    return out;
}

} // namespace

std::string PhoneTransfers::normalised(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != "." && part != "..") {
            if (!out.empty()) out += '/';
            out += part;
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

Json PhoneTransfers::listing(const SharedFolderPolicy& policy, std::string_view path) {
    const fs::path folder = policy.resolve(path);
    std::vector<Entry> found;
    try {
        found = entries(policy, folder);
    } catch (const FileError& error) {
        if (error.code == EXDEV) throw SharedFolderError(SharedFolderError::Kind::outsideRoot);
        throw SharedFolderError(SharedFolderError::Kind::notFound);
    }
    Json items = Json::array();
    for (auto& entry : found) items.push_back(std::move(entry.item));
    const SharedFolderPolicy::Usage usage = policy.usage();
    return Json{{"path", normalised(path)},
                {"items", std::move(items)},
                {"usage", Json{{"files", usage.files}, {"bytes", usage.bytes}}},
                {"limits", Json{{"file", SharedFolderPolicy::maxFileBytes},
                                {"total", SharedFolderPolicy::maxTotalBytes},
                                {"count", SharedFolderPolicy::maxFiles}}}};
}

void PhoneTransfers::fail(PhoneConnection& connection, const std::exception_ptr& error) {
    int status = 500;
    std::string code = "server";
    try {
        std::rethrow_exception(error);
    } catch (const SharedFolderError& refused) {
        using Kind = SharedFolderError::Kind;
        switch (refused.kind()) {
        case Kind::outsideRoot:
        case Kind::invalidName: status = 400, code = "path"; break;
        case Kind::notFound: status = 404, code = "notFound"; break;
        case Kind::tooLarge: status = 413, code = "tooLarge"; break;
        case Kind::quotaExceeded:
        case Kind::tooManyFiles: status = 507, code = "quota"; break;
        case Kind::blockedType: status = 403, code = "blocked"; break;
        case Kind::exists: status = 409, code = "exists"; break;
        }
    } catch (...) {
    }
    connection.respond(status, PhoneRoutes::jsonBody(Json{{"error", code}}), PhoneRoutes::jsonType);
}

bool PhoneTransfers::previewable(const fs::path& file) {
    const std::optional<std::string> type = MimeLookup::type(file);
    if (!type) return false;
    for (const char* never : {"image/svg+xml", "text/html", "application/xhtml+xml", "application/xml"})
        if (MimeLookup::isA(*type, never)) return false;
    if (type->starts_with("image/") || type->starts_with("audio/") || type->starts_with("video/")) return true;
    return *type == "application/pdf" || MimeLookup::isA(*type, "text/plain");
}

std::string PhoneTransfers::mimeType(const fs::path& file) {
    return MimeLookup::type(file).value_or("application/octet-stream");
}

void PhoneTransfers::serve(PhoneServer& server, const HTTPRequestHead& head,
                           const std::shared_ptr<PhoneConnection>& connection, const PairedDevice&) {
    if (head.method != "GET" || head.path != "/api/files")
        return connection->respond(404, "Not found", PhoneRoutes::plainType);
    const auto path = head.query.find("path");
    try {
        const Json answer = listing(server.policy(), path == head.query.end() ? std::string_view() : path->second);
        connection->respond(200, PhoneRoutes::jsonBody(answer), PhoneRoutes::jsonType);
    } catch (...) {
        fail(*connection, std::current_exception());
    }
}

} // namespace KestCore
