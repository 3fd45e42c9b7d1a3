/*
 * Builds the immutable bodies that format sets share, each with its members and their hash; insert
 * swaps in a new body, so other copies keep the old one.
 */
#include "KestCore/Kernel/Model/FormatSet.hpp"

#include <functional>

namespace KestCore {

std::shared_ptr<const FormatSet::Body> FormatSet::make(std::set<FormatID> ids) {
    auto body = std::make_shared<Body>();
    body->ids = std::move(ids);
    std::size_t seed = body->ids.size();
    std::hash<FormatID> format;
    // Mixing depends on order; the sorted set gives equal sets the same order and so the same
    // hash.
    for (const FormatID& id : body->ids) seed ^= format(id) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    body->hash = seed;
    return body;
}

FormatSet::FormatSet() {
    // Empty sets share this one body.
    static const std::shared_ptr<const Body> none = make({});
    body_ = none;
}

FormatSet::FormatSet(std::set<FormatID> ids) : body_(make(std::move(ids))) {}

void FormatSet::insert(const FormatID& id) {
    if (body_->ids.count(id)) return;
    std::set<FormatID> ids = body_->ids;
    ids.insert(id);
    body_ = make(std::move(ids));
}

bool FormatSet::operator==(const FormatSet& other) const {
    return body_ == other.body_ || (body_->hash == other.body_->hash && body_->ids == other.body_->ids);
}

} // namespace KestCore
