#pragma once
#include "KestCore/Kernel/Model/FormatID.hpp"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <set>

namespace KestCore {

// A set of formats with value semantics whose copies share one immutable
// body: engines hand the same set to thousands of edges, and the catalogue
// copies, hashes and compares those edges at every start.
class FormatSet {
public:
    using const_iterator = std::set<FormatID>::const_iterator;

    FormatSet();
    FormatSet(std::set<FormatID> ids);
    FormatSet(std::initializer_list<FormatID> ids) : FormatSet(std::set<FormatID>(ids)) {}

    std::size_t count(const FormatID& id) const { return body_->ids.count(id); }
    bool contains(const FormatID& id) const { return body_->ids.count(id) > 0; }
    std::size_t size() const { return body_->ids.size(); }
    bool empty() const { return body_->ids.empty(); }
    const_iterator begin() const { return body_->ids.begin(); }
    const_iterator end() const { return body_->ids.end(); }
    const std::set<FormatID>& ids() const { return body_->ids; }

    // Copies the body first when another set shares it.
    void insert(const FormatID& id);

    // Whether both share one body (then they are equal without looking).
    bool sharesBodyWith(const FormatSet& other) const { return body_ == other.body_; }
    // Of the members, computed once per body.
    std::size_t hash() const { return body_->hash; }

    bool operator==(const FormatSet& other) const;

private:
    struct Body {
        std::set<FormatID> ids;
        std::size_t hash = 0;
    };
    static std::shared_ptr<const Body> make(std::set<FormatID> ids);
    std::shared_ptr<const Body> body_;
};

} // namespace KestCore
