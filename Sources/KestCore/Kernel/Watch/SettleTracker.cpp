/*
 * Holds back changing files by moving them between two maps: observe() enters new states in
 * pending, settled() moves those that lasted to processed, and processed makes observe() drop a
 * state already handed on. The caller supplies the time, and nothing locks the maps, so concurrent
 * calls need outside ordering.
 */
#include "KestCore/Kernel/Watch/SettleTracker.hpp"

#include <sys/stat.h>

namespace KestCore {

std::vector<std::string> SettleTracker::pendingPaths() const {
    std::vector<std::string> out;
    out.reserve(pending.size());
    for (const auto& [path, entry] : pending) out.push_back(path);
    return out;
}

void SettleTracker::observe(const std::string& path, const std::optional<Signature>& signature, Clock::time_point now) {
    if (!signature) {
        pending.erase(path);
        return;
    }
    if (auto done = processed.find(path); done != processed.end() && done->second == *signature) {
        // A file that changed and went back to its handed-on state has nothing left to report.
        pending.erase(path);
        return;
    }
    // Keeps the first-seen time; renewing it would restart the wait at each observation.
    if (auto waiting = pending.find(path); waiting != pending.end() && waiting->second.first == *signature) return;
    pending[path] = {*signature, now};
}

std::vector<std::string> SettleTracker::settled(Clock::time_point now) {
    std::vector<std::string> out;
    // With an interval of 2, a state first seen at 10 s settles from 12 s on.
    const auto wait = std::chrono::duration<double>(interval);
    for (const auto& [path, entry] : pending)
        if (entry.first.size >= 1 && now - entry.second >= wait) out.push_back(path);
    // std::map keeps byte order, which is the order of Unicode scalars for UTF-8.
    for (const auto& path : out) {
        processed[path] = pending[path].first;
        pending.erase(path);
    }
    return out;
}

void SettleTracker::forget(const std::string& path) {
    pending.erase(path);
    processed.erase(path);
}

std::optional<SettleTracker::Signature> SettleTracker::signature(const std::filesystem::path& url) {
    struct stat info;
    if (::lstat(url.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    using namespace std::chrono;
    auto since = seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec);
    return Signature{static_cast<std::int64_t>(info.st_size),
                     system_clock::time_point(duration_cast<system_clock::duration>(since))};
}

} // namespace KestCore
