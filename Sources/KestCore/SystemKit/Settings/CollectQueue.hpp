#pragma once
#include <cstddef>
#include <filesystem>
#include <set>
#include <vector>

namespace KestCore {

// Files gathered in collect mode, in arrival order, no two with the same
// normalised path. Entries are kept as they were given.
class CollectQueue {
public:
    CollectQueue() = default;
    explicit CollectQueue(const std::vector<std::filesystem::path>& files) { add(files); }

    const std::vector<std::filesystem::path>& files() const { return files_; }

    void add(const std::vector<std::filesystem::path>& files);
    // Removes entries written exactly like `file`; an equivalent spelling is another entry.
    void remove(const std::filesystem::path& file);
    void remove(const std::set<std::size_t>& positions);
    // Moves the entries at `positions`, as one block in their order, to `destination`
    // (counted before the move). Positions outside the list are ignored.
    void move(const std::set<std::size_t>& positions, std::size_t destination);
    void moveUp(std::size_t position);
    void moveDown(std::size_t position);
    void clear() { files_.clear(); }

    bool operator==(const CollectQueue&) const = default;

private:
    std::vector<std::filesystem::path> files_;
};

} // namespace KestCore
