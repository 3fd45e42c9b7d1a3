#pragma once
#include <optional>

namespace KestCore {

// Count-down of a notification card: runs only while started and not hovered,
// keeping the time already spent across pauses. Times are the caller's, in seconds.
class DismissClock {
public:
    explicit DismissClock(double duration) : duration_(duration), remaining_(duration) {}

    double duration() const { return duration_; }
    bool hovered() const { return hovered_; }
    bool started() const { return started_; }
    bool isRunning() const { return runningSince_.has_value(); }

    void start(double now);
    void hover(bool inside, double now);
    void reset();
    double remaining(double now) const; // never below zero
    bool expired(double now) const;     // a paused or unstarted clock never expires

    bool operator==(const DismissClock&) const = default;

private:
    double duration_;
    double remaining_; // may go below zero; readers clamp
    std::optional<double> runningSince_;
    bool hovered_ = false;
    bool started_ = false;
};

} // namespace KestCore
