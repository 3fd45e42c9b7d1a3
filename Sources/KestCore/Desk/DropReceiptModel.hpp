#pragma once
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Base/Geometry.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// What the drop receipt shows for the jobs it follows, read again on every redraw.
struct ReceiptSummary {
    enum class Sign { spinner, ring, success, warning };

    Sign sign = Sign::success;
    std::size_t rows = 0;     // followed jobs still on the desk
    std::size_t finished = 0; // of those, done
    bool allFinished = true;
    std::size_t totalFiles = 0;
    std::size_t savedFiles = 0;
    std::string title;
    std::string detail;
    // The last result, shown in the file manager by the card's button.
    std::optional<fs::path> reveal;

    bool operator==(const ReceiptSummary&) const = default;

    static ReceiptSummary of(const std::vector<Job>& jobs, const std::set<std::string>& ids);
};

// The card's frame for a pointer, in screen coordinates with y growing down:
// 17 to the right of the pointer, 10 below it, inside the work area, the left
// and bottom edges winning when the area is too small.
Rect receiptFrame(Point pointer, const Rect& workArea);

// Which jobs the card follows and when it closes. Main thread only.
class ReceiptFollow {
public:
    static constexpr double width = 244;
    static constexpr double height = 58;
    // How long a finished card stays.
    static constexpr Seconds linger{3.5};

    explicit ReceiptFollow(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

    // Follows these jobs from now on; the time-out is cleared.
    void follow(const std::vector<Job>& jobs);
    // One tick: true when the card closes now (the followed ids are then dropped).
    bool update(const std::vector<Job>& jobs);

    const std::set<std::string>& ids() const { return ids_; }
    const std::optional<Clock::TimePoint>& timeout() const { return timeout_; }

private:
    std::shared_ptr<Clock> clock_;
    std::set<std::string> ids_;
    std::optional<Clock::TimePoint> timeout_;
};

} // namespace KestCore
