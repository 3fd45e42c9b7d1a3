#pragma once
#include "KestCore/Kernel/Jobs/JobRecords.hpp"
#include "KestCore/SystemKit/Settings/DismissClock.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace KestCore {

// What one notification card reports.
struct ToastOutcome {
    struct Running {
        double fraction = 0;
        bool operator==(const Running&) const = default;
    };
    struct Partial {
        int failed = 0;
        int total = 0;
        bool operator==(const Partial&) const = default;
    };
    struct Failed {
        std::optional<std::string> message;
        bool operator==(const Failed&) const = default;
    };
    struct MissingFonts {
        std::vector<std::string> names;
        bool operator==(const MissingFonts&) const = default;
    };
    struct Queued {
        bool operator==(const Queued&) const = default;
    };
    struct Done {
        bool operator==(const Done&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    struct Skipped {
        bool operator==(const Skipped&) const = default;
    };
    using Value = std::variant<Running, Partial, Failed, MissingFonts, Queued, Done, Cancelled, Skipped>;

    Value value = Queued{};

    ToastOutcome() = default;
    template <class Case>
    requires std::is_constructible_v<Value, Case> ToastOutcome(Case c) : value(std::move(c)) {}

    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case> const Case* as() const { return std::get_if<Case>(&value); }
    // Anything but running or queued.
    bool finished() const { return !is<Running>() && !is<Queued>(); }

    bool operator==(const ToastOutcome&) const = default;
};

// One card; `id` is the job's id or the one given to begin().
struct ToastItem {
    std::string id;
    std::string source;
    std::string target;
    ToastOutcome outcome;
    std::vector<std::filesystem::path> outputs;
    std::string details; // empty for jobs that ended well
    DismissClock clock{6};
    // Present while stalled: the stalled file's name, or empty when no file runs.
    std::optional<std::string> stalledOn;
    // A job's card: there is a job to run again. Other failures have nothing to retry.
    bool retryable = false;

    std::string title() const { return target.empty() ? source : source + " \u2192 " + target; }
    bool operator==(const ToastItem&) const = default;
};

// The short list of notification cards, oldest first. Main thread only.
class ToastModel {
public:
    ToastModel();

    const std::vector<ToastItem>& items() const { return items_; }
    const ToastItem* item(const std::string& id) const;

    // Seconds on any steady scale; every clock operation of the model reads it.
    std::function<double()> now;
    std::function<void(const std::string& id)> onCancel;
    std::function<void(const std::string& id)> onRetry;
    std::function<void(const std::vector<std::string>& fonts)> onGetFonts;
    std::function<void(const std::vector<std::filesystem::path>& outputs)> reveal;
    // Empty until the card panel gives it the desktop's clipboard.
    std::function<void(const std::string& text)> copy;

    // Called after every change of items(); the returned number ends it with unobserve().
    std::size_t observe(std::function<void()> changed);
    void unobserve(std::size_t token);

    std::string begin(const std::string& id, const std::string& source, const std::string& target, bool queued);
    void finish(const std::string& id, ToastOutcome outcome, std::vector<std::filesystem::path> outputs,
                std::string details);
    void show(const JobSnapshot& job, const std::optional<std::string>& source = std::nullopt);
    void progress(const std::string& id, double fraction);
    void hover(const std::string& id, bool inside);
    void tick();
    void retry(const std::string& id);
    void copyDetails(const std::string& id);
    // The card's close button: every card of that id goes; nothing is called.
    void close(const std::string& id);

    static std::string sourceLabel(const std::vector<std::filesystem::path>& urls);
    // The card's target: the preset's name without the "to" that wraps the format it converts to
    // ("JPG로", "To JPEG", "JPEGへ" give "JPG" and "JPEG"), since the card's arrow says it already;
    // any other name as it stands.
    static std::string targetLabel(const std::string& presetName, const std::optional<FormatID>& target);
    static std::string details(const JobSnapshot& job);
    static std::vector<std::string> missingFonts(const JobSnapshot& job);

private:
    ToastItem* find(const std::string& id);
    void changed();

    std::vector<ToastItem> items_;
    std::vector<std::pair<std::size_t, std::function<void()>>> observers_;
    std::size_t nextToken_ = 1;
};

} // namespace KestCore
