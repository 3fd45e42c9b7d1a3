/*
 * Turns pointer probes into at most one open group: an unopened group's item first becomes pending
 * with its arrival time and depth, then opens by resting or by outward travel. Open and pending
 * are not both set after an update, since each transition clears one. Time advances only through
 * update, so the caller has to probe again at deadline().
 */
#include "KestCore/MenuKit/Geometry/GroupTracker.hpp"

#include <algorithm>

namespace KestCore::MenuKit {

std::optional<double> GroupTracker::deadline() const {
    if (!pendingIndex_) return std::nullopt;
    return pendingSince_ + dwell_;
}

void GroupTracker::clearPending() {
    pendingIndex_.reset();
    pendingSince_ = 0;
    pendingDepth_ = 0;
}

void GroupTracker::openNow(int index) {
    open_ = index;
    clearPending();
}

void GroupTracker::close() {
    open_.reset();
    clearPending();
}

bool GroupTracker::update(const GroupProbe& probe, double t) {
    const bool wasOpen = open_.has_value();
    switch (probe.kind) {
    case GroupProbe::Kind::item: {
        if (open_ == probe.index) {
            clearPending();
            return false;
        }
        open_.reset();
        if (!probe.isGroup) {
            clearPending();
            return wasOpen;
        }
        if (pendingIndex_ != probe.index) {
            pendingIndex_ = probe.index;
            pendingSince_ = t;
            pendingDepth_ = probe.depth;
            return wasOpen;
        }
        // Travel counts from the innermost depth seen, not the arrival depth: with push 10, depths
        // 12, 5, 15 open the group at 15.
        pendingDepth_ = std::min(pendingDepth_, probe.depth);
        // The margin lets a deadline computed as since + dwell count as reached at that very time.
        if (t - pendingSince_ >= dwell_ - 1e-9 || probe.depth - pendingDepth_ >= push_) {
            openNow(probe.index);
            return true;
        }
        return wasOpen;
    }
    case GroupProbe::Kind::child:
    case GroupProbe::Kind::corridor:
        // On the way to, or among, the open group's children.
        if (!open_) clearPending();
        return false;
    case GroupProbe::Kind::hole:
    case GroupProbe::Kind::outside: close(); return wasOpen;
    }
    return false;
}

} // namespace KestCore::MenuKit
