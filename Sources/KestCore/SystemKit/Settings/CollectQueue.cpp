/*
 * Keeps an ordered list of paths: adding compares normalised spellings, while removing by path
 * compares the text as given. Position-based edits ignore positions outside the list.
 */
#include "KestCore/SystemKit/Settings/CollectQueue.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace KestCore {

namespace {
std::string normalised(const std::filesystem::path& p) { return p.lexically_normal().native(); }
} // namespace

void CollectQueue::add(const std::vector<std::filesystem::path>& files) {
    std::unordered_set<std::string> seen;
    for (const auto& f : files_) seen.insert(normalised(f));
    // seen also grows here, so duplicates within one call are dropped: "/a/b" followed by "/a/./b"
    // keeps just the first.
    for (const auto& f : files)
        if (seen.insert(normalised(f)).second) files_.push_back(f);
}

void CollectQueue::remove(const std::filesystem::path& file) {
    std::erase_if(files_, [&](const std::filesystem::path& f) { return f.native() == file.native(); });
}

void CollectQueue::remove(const std::set<std::size_t>& positions) {
    // Highest position first, so that an erase does not shift the positions still to come.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        if (*it < files_.size()) files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(*it));
}

void CollectQueue::move(const std::set<std::size_t>& positions, std::size_t destination) {
    std::vector<std::filesystem::path> block;
    for (std::size_t p : positions)
        if (p < files_.size()) block.push_back(files_[p]);
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        if (*it >= files_.size()) continue;
        files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(*it));
        // Each entry taken from before the destination shifts it down by one. Moving {1, 3} of A B
        // C D E to 4 lowers it to 2, giving A C B D E.
        if (*it < destination) --destination;
    }
    destination = std::min(destination, files_.size());
    files_.insert(files_.begin() + static_cast<std::ptrdiff_t>(destination), block.begin(), block.end());
}

void CollectQueue::moveUp(std::size_t position) {
    if (position > 0 && position < files_.size()) std::swap(files_[position], files_[position - 1]);
}

void CollectQueue::moveDown(std::size_t position) {
    if (position + 1 < files_.size()) std::swap(files_[position], files_[position + 1]);
}

} // namespace KestCore
