#pragma once
#include "KestCore/Kernel/Model/EngineGate.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace KestCore {

namespace fs = std::filesystem;

// Two private office-suite profiles, lent one per soffice run, so at most two
// runs go at once and never two on one profile: within the process by a
// gate, across processes by a lock file in each profile.
class DocOfficeSlots {
public:
    static constexpr int count = 2;

    // The one instance every soffice run of the process goes through.
    static DocOfficeSlots& shared();

    // `base` holds profile-0 and profile-1; absent: the caches folder's
    // LibreOffice folder, read at every call.
    explicit DocOfficeSlots(std::optional<fs::path> base = std::nullopt);
    DocOfficeSlots(const DocOfficeSlots&) = delete;
    DocOfficeSlots& operator=(const DocOfficeSlots&) = delete;

    // Waits for a slot until one is given back or the token is cancelled (a
    // profile another process holds is looked at again every 0.2 s), prepares
    // its profile and calls the body with the profile folder. The slot is free
    // again however the body ends; its errors pass unchanged.
    template <class Body> auto with(CancelToken& cancel, Body&& body) -> decltype(body(fs::path())) {
        Lease lease(*this, cancel);
        return body(lease.profile());
    }

    fs::path profileFolder(int slot) const;

    // What a fresh profile's user/registrymodifications.xcu holds: macros off
    // at the highest level, the first-run flag cleared, no untrusted or
    // updated links.
    static std::string_view initialSettings();

private:
    class Lease {
    public:
        Lease(DocOfficeSlots& owner, CancelToken& cancel);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        const fs::path& profile() const { return profile_; }

    private:
        DocOfficeSlots& owner_;
        LeaseRef held_;
        int slot_ = -1;
        int lockFile_ = -1;
        fs::path profile_;
    };

    // A free slot whose profile no other process holds, locked; -1 when every
    // free slot is held elsewhere.
    int takeFree(int& lockFile);
    void giveBack(int slot, int lockFile);

    std::optional<fs::path> base_;
    std::shared_ptr<Gate> gate_ = Gate::make(count);
    std::mutex lock_;
    std::deque<int> free_{0, 1};
};

} // namespace KestCore
