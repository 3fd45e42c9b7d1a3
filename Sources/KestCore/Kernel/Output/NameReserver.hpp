#pragma once
#include "KestCore/Kernel/Output/OutputRule.hpp"
#include "KestCore/Platform/Files/FileIdentity.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KestCore {

// Hands out result paths so that no two results share one, no result takes
// the name of an input a running job still reads, and the conflict policy is
// applied against what is on disk. Names compare by key: the standardized
// path, composed (NFC), fully lower-cased; so "Photo.JPG" on disk takes the
// name "photo.jpg" although Linux would keep both. A protected input is also
// known by its device and inode, so a folder spelled another way (through a
// symbolic link, a bind mount, a hard link) never overwrites it.
class NameReserver {
public:
    struct Outcome {
        enum class Kind { use, skip };
        Kind kind = Kind::skip;
        fs::path url; // use: the path to write to, already reserved

        static Outcome use(fs::path url) { return {Kind::use, std::move(url)}; }
        static Outcome skip() { return {}; }
        bool operator==(const Outcome&) const = default;
    };

    static constexpr int maxNumber = 100000;

    explicit NameReserver(const std::vector<fs::path>& protecting = {});

    void protect(const std::vector<fs::path>& urls);
    void unprotect(const std::vector<fs::path>& urls);
    void release(const fs::path& url);

    // `ext` without the dot, may be empty. The folder's names are read from
    // its last listing while its change time and identity stay as they were,
    // else it is listed again, before the lock is taken; a folder that cannot
    // be listed holds nothing. Where folder times move in coarse steps, a
    // change in the same step as the listing goes unseen until the folder
    // changes again; results are placed without replacing, so such a name
    // fails to place (see forget) and the next one is taken.
    Outcome reserve(const fs::path& directory, const std::string& stem, const std::string& ext,
                    ConflictPolicy conflict);
    // A result now lies at `url`: its name joins the folder's listing, so a
    // batch into one folder does not list it again for every result.
    void placed(const fs::path& url);
    // The folder held a name its listing did not know (another process was
    // writing there): the next reservation lists it afresh.
    void forget(const fs::path& directory);

    static std::string key(const fs::path& url);

private:
    struct Listing {
        std::uint64_t device = 0, inode = 0;
        std::int64_t modified = 0, changed = 0;             // the folder's two times, in nanoseconds
        std::unordered_map<std::string, std::string> names; // key → name as spelled on disk
    };
    std::shared_ptr<const Listing> listing(const fs::path& directory);

    std::mutex listingsLock_;
    std::unordered_map<std::string, std::shared_ptr<const Listing>> listings_;
    std::mutex lock_;
    std::unordered_set<std::string> reserved_;
    struct Protection {
        std::int64_t count = 0;
        std::optional<FileIdentity::FileID> file; // as it was when first protected
    };
    std::unordered_map<std::string, Protection> protectedCounts_;
    std::map<FileIdentity::FileID, std::int64_t> protectedFiles_;
};

} // namespace KestCore
