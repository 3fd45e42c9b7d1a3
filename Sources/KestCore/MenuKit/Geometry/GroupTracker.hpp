#pragma once
// Opens a group of the cursor menu when the pointer rests on its item long
// enough or pushes outward through it, and closes it when the pointer leaves.
#include "KestCore/MenuKit/Geometry/MenuShapes.hpp"

#include <optional>

namespace KestCore::MenuKit {

class GroupTracker {
public:
    GroupTracker() = default;
    GroupTracker(double dwell, double push) : dwell_(dwell), push_(push) {}

    double dwell() const { return dwell_; } // seconds of rest that open a group
    double push() const { return push_; }   // points of outward travel that open one
    std::optional<int> open() const { return open_; }
    std::optional<int> pending() const { return pendingIndex_; }
    // When a pointer at rest on the pending group opens it: the caller updates again then.
    std::optional<double> deadline() const;

    // One probe at time t (seconds); true when open() changed.
    bool update(const GroupProbe& probe, double t);
    void openNow(int index);
    void close();

    bool operator==(const GroupTracker&) const = default;

private:
    void clearPending();

    double dwell_ = 0.16;
    double push_ = 10;
    std::optional<int> open_;
    std::optional<int> pendingIndex_;
    double pendingSince_ = 0;
    double pendingDepth_ = 0; // the innermost depth since the pointer arrived
};

} // namespace KestCore::MenuKit
