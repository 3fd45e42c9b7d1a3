/*
 * Keeps the list of notification cards and moves each card from queued or running to a finished
 * outcome. show() translates job snapshots into calls to begin(), progress() and finish(), which
 * can also be called directly with an id. finish() starts the card's clock, and tick(), which has
 * to be called repeatedly, removes finished cards whose clock has expired. Changes to the list are
 * announced to the observers through changed(), and those observers may call back into the model.
 * So a card pointer must be looked up again after such a call.
 */
#include "KestCore/SystemKit/Feedback/ToastModel.hpp"

#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <set>
#include <string_view>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

// In seconds. finish() gives a card with missing fonts 15 and a failed or partly failed one 12;
// other outcomes keep the clock the card already has.
constexpr double newCardSeconds = 6, failureSeconds = 12, missingFontSeconds = 15;

// The steady clock is not moved by changes to the system time, so a card cannot expire early or
// late because of one. Its zero point is arbitrary: only differences between two readings mean
// something.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The text after the first `count` characters (code points) of a UTF-8 line.
std::string dropCharacters(std::string_view line, std::size_t count) {
    std::size_t at = 0;
    while (count > 0 && at < line.size()) {
        // Steps over the first byte of a character, then over its continuation bytes (10xxxxxx).
        // `at` stops at line.size(), so a line with fewer characters gives an empty string and
        // substr() cannot throw.
        ++at;
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
        --count;
    }
    return std::string(line.substr(at));
}

// Counts the bytes that are not continuation bytes, one per character: "글꼴: " has 8 bytes but 4
// characters.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

ToastOutcome starting(bool queued) {
    if (queued) return ToastOutcome::Queued{};
    return ToastOutcome::Running{0};
}

} // namespace

// Both defaults are public members that can be replaced, for example to drive the clocks by hand.
ToastModel::ToastModel()
    : now(steadySeconds), reveal([](const std::vector<fs::path>& outputs) { DesktopOpen::revealInBackground(outputs); }) {}

// The pointer leads into items_, so adding or removing a card can invalidate it. Null for an
// unknown id.
const ToastItem* ToastModel::item(const std::string& id) const {
    auto found = std::find_if(items_.begin(), items_.end(), [&](const ToastItem& item) { return item.id == id; });
    return found == items_.end() ? nullptr : &*found;
}

// Casting the const away is allowed because this method is not const, so the card itself is not
// const either.
ToastItem* ToastModel::find(const std::string& id) { return const_cast<ToastItem*>(std::as_const(*this).item(id)); }

// Tokens count up from 1 and are not handed out again after unobserve(), so an old token cannot
// end a newer observer.
std::size_t ToastModel::observe(std::function<void()> changed) {
    observers_.emplace_back(nextToken_, std::move(changed));
    return nextToken_++;
}

void ToastModel::unobserve(std::size_t token) {
    std::erase_if(observers_, [&](const auto& observer) { return observer.first == token; });
}

void ToastModel::changed() {
    // A copy: an observer may unsubscribe while it is told.
    auto observers = observers_;
    // An observer removed during this round is still called from the copy; one added during it
    // waits for the next change.
    for (const auto& observer : observers) observer.second();
}

// A known id reuses its card in place: the outcome starts over and the clock is reset, while its
// labels, outputs and details stay as they were. A new id adds a card at the end.
std::string ToastModel::begin(const std::string& id, const std::string& source, const std::string& target,
                              bool queued) {
    if (ToastItem* card = find(id)) {
        card->outcome = starting(queued);
        card->clock.reset();
        changed();
        return id;
    }
    ToastItem card;
    card.id = id;
    card.source = source;
    card.target = target;
    card.outcome = starting(queued);
    items_.push_back(std::move(card));
    // A fifth card pushes out the oldest finished one. Queued and running cards are not removed
    // here, so five jobs at work give five cards; the card just added is unfinished and cannot be
    // the one to go.
    if (items_.size() > 4) {
        auto oldest =
            std::find_if(items_.begin(), items_.end(), [](const ToastItem& item) { return item.outcome.finished(); });
        if (oldest != items_.end()) items_.erase(oldest);
    }
    changed();
    return id;
}

void ToastModel::finish(const std::string& id, ToastOutcome outcome, std::vector<fs::path> outputs,
                        std::string details) {
    ToastItem* card = find(id);
    // The card may have been closed while its work went on; a late result does not bring it back
    // here.
    if (!card) return;
    card->stalledOn.reset();
    // `outcome` is moved from here, so the choice of clock below has to read card->outcome.
    card->outcome = std::move(outcome);
    card->outputs = std::move(outputs);
    card->details = std::move(details);
    // Failures stay longer, and under a fresh clock: one that is not hovered.
    if (card->outcome.is<ToastOutcome::MissingFonts>()) card->clock = DismissClock(missingFontSeconds);
    else if (card->outcome.is<ToastOutcome::Partial>() || card->outcome.is<ToastOutcome::Failed>())
        card->clock = DismissClock(failureSeconds);
    // The countdown begins here, after any replacement of the clock; tick() compares against it
    // later.
    card->clock.start(now());
    changed();
}

// The first snapshot of a job creates its card whatever the state, so a job first seen when
// finished still gets one. `source` is used only at that moment; without it the label comes from
// the input files.
void ToastModel::show(const JobSnapshot& job, const std::optional<std::string>& source) {
    if (!find(job.id)) {
        std::string label;
        if (source) {
            label = *source;
        } else {
            std::vector<fs::path> inputs;
            for (const auto& file : job.files) inputs.push_back(file.input);
            label = sourceLabel(inputs);
        }
        begin(job.id, label, targetLabel(job.presetName, job.presetTarget), job.state == JobState::queued);
        // Looked up again because begin() adds to items_ and then runs observers, which may have
        // closed the card.
        if (ToastItem* card = find(job.id)) card->retryable = true;
    }
    switch (job.state) {
    // Nothing to update: begin() made a new card queued, and an existing card is not set back from
    // running.
    case JobState::queued: return;
    case JobState::running: {
        ToastItem* card = find(job.id);
        if (!card || card->outcome.finished()) return; // a late snapshot of a finished job
        progress(job.id, job.progress());
        card = find(job.id);
        std::optional<std::string> stalled;
        if (job.isStalled()) {
            auto running = job.runningFiles();
            stalled = running.empty() ? std::string() : running.front().input.filename().string();
        }
        if (card->stalledOn != stalled) {
            card->stalledOn = std::move(stalled);
            changed();
        }
        return;
    }
    case JobState::completed: {
        // all_of is true for an empty list, so a completed job without files is reported as
        // skipped too.
        bool allSkipped = std::all_of(job.files.begin(), job.files.end(),
                                      [](const FileSnapshot& file) { return file.state == FileState::skipped; });
        finish(job.id, allSkipped ? ToastOutcome(ToastOutcome::Skipped{}) : ToastOutcome(ToastOutcome::Done{}),
               job.outputs(), {});
        return;
    }
    case JobState::completedWithErrors:
        // Two failed files out of five give Partial{2, 5}. Missing fonts are not looked for here,
        // only when the whole job failed.
        finish(job.id,
               ToastOutcome::Partial{static_cast<int>(job.failures().size()), static_cast<int>(job.files.size())},
               job.outputs(), details(job));
        return;
    case JobState::failed: {
        // Font names found in the failure messages take precedence over the job's own message.
        auto fonts = missingFonts(job);
        if (!fonts.empty()) {
            finish(job.id, ToastOutcome::MissingFonts{std::move(fonts)}, {}, details(job));
            return;
        }
        std::optional<std::string> message = job.message;
        // The job's message comes first, then that of the first failed file; with neither, Failed
        // carries no message.
        if (!message) {
            auto failed = job.failures();
            if (!failed.empty()) message = failed.front().message;
        }
        finish(job.id, ToastOutcome::Failed{message}, {}, details(job));
        return;
    }
    case JobState::cancelled: finish(job.id, ToastOutcome::Cancelled{}, {}, {}); return;
    }
}

void ToastModel::progress(const std::string& id, double fraction) {
    ToastItem* card = find(id);
    // NaN has to be stopped here, because clamp() would let it through.
    if (!card || std::isnan(fraction)) return;
    double f = std::clamp(fraction, 0.0, 1.0);
    // Progress does not run backwards: at 0.6 a report of 0.4 leaves 0.6, and 1.7 is clamped to 1.
    // A queued card becomes running with its first report, and a finished card is left alone
    // without an announcement.
    if (const auto* running = card->outcome.as<ToastOutcome::Running>())
        card->outcome = ToastOutcome::Running{std::max(f, running->fraction)};
    else if (card->outcome.is<ToastOutcome::Queued>()) card->outcome = ToastOutcome::Running{f};
    else return;
    changed();
}

void ToastModel::hover(const std::string& id, bool inside) {
    ToastItem* card = find(id);
    if (!card) return;
    card->clock.hover(inside, now());
    changed();
}

void ToastModel::tick() {
    // One reading of the time serves all cards, and several that expire together cause a single
    // announcement.
    double at = now();
    std::set<std::string> expired;
    for (const auto& item : items_)
        if (item.outcome.finished() && item.clock.expired(at)) expired.insert(item.id);
    if (expired.empty()) return;
    std::erase_if(items_, [&](const ToastItem& item) { return expired.contains(item.id); });
    changed();
}

void ToastModel::retry(const std::string& id) {
    if (!find(id)) return;
    // The callback runs while the card is still listed. close() then searches by id again, so the
    // callback may change the list; the card goes even when no callback is set.
    if (onRetry) onRetry(id);
    close(id);
}

void ToastModel::copyDetails(const std::string& id) {
    const ToastItem* card = find(id);
    if (!card || !copy) return;
    // A card that ended well has no details, so its title is copied instead.
    copy(card->details.empty() ? card->title() : card->details);
}

void ToastModel::close(const std::string& id) {
    if (std::erase_if(items_, [&](const ToastItem& item) { return item.id == id; }) > 0) changed();
}

// Extensions are compared in upper case: a.png alone gives "PNG", and a.png with b.PNG gives "PNG
// 2". Different extensions give the translated file count. Without any extension the first file's
// name is used, and an empty list gives an empty label.
std::string ToastModel::sourceLabel(const std::vector<fs::path>& urls) {
    std::set<std::string> extensions;
    for (const auto& url : urls) {
        std::string extension = url.extension().string();
        if (extension.size() > 1) extensions.insert(Unicode::uppercase(extension.substr(1)));
    }
    std::string label;
    if (extensions.size() == 1) {
        label = *extensions.begin();
        if (urls.size() > 1) label.append(" ").append(std::to_string(urls.size()));
    } else if (extensions.size() > 1) {
        label = L10n::t("common.files", static_cast<int>(urls.size()));
    }
    if (label.empty() && !urls.empty()) label = urls.front().filename().string();
    return label;
}

std::string ToastModel::targetLabel(const std::string& presetName, const std::optional<FormatID>& target) {
    if (!target) return presetName;
    // The format's own name and the other names its files go by (JPG and JPEG).
    std::set<std::string> labels{Unicode::uppercase(target->raw)};
    if (auto found = FormatRegistry::shared().byID().find(*target); found != FormatRegistry::shared().byID().end())
        for (const std::string& extension : found->second.extensions) labels.insert(Unicode::uppercase(extension));
    // Trims spaces and accepts `rest` if it is a known label or ends with one after a space:
    // "Small JPG" passes for JPG, "XJPG" does not. The result keeps the case of the preset's name.
    const auto namesTarget = [&](std::string_view rest) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        const std::string upper = Unicode::uppercase(rest);
        for (const std::string& label : labels)
            if (upper.size() >= label.size() && upper.ends_with(label) &&
                (upper.size() == label.size() || upper[upper.size() - label.size() - 1] == ' '))
                return std::optional<std::string>(std::string(rest));
        return std::optional<std::string>();
    };
    const std::string_view name = presetName;
    if (name.size() > 3 && Unicode::uppercase(name.substr(0, 3)) == "TO ")
        if (auto rest = namesTarget(name.substr(3))) return *rest;
    // Korean and Japanese particles for "to". A suffix whose remainder does not name the target
    // falls through to the next: "JPG으로" loses "으로" and gives "JPG".
    for (std::string_view suffix : {"으로", "로", "へ", "に"})
        if (name.size() > suffix.size() && name.ends_with(suffix))
            if (auto rest = namesTarget(name.substr(0, name.size() - suffix.size()))) return *rest;
    return presetName;
}

// The title on the first line, then "name: message" for each failed file.
std::string ToastModel::details(const JobSnapshot& job) {
    std::string text = job.title;
    for (const auto& file : job.failures())
        text.append("\n").append(file.input.filename().string()).append(": ").append(file.message.value_or(""));
    return text;
}

// Looks through every line of each failure message, so one file can report several fonts. The set
// drops repeated names and returns the rest sorted.
std::vector<std::string> ToastModel::missingFonts(const JobSnapshot& job) {
    static constexpr std::array<std::string_view, 3> prefixes{"missing font: ", "font: ", "글꼴: "};
    std::set<std::string> names;
    for (const auto& file : job.failures()) {
        if (!file.message) continue;
        std::string_view rest = *file.message;
        while (true) {
            std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            std::string lower = Unicode::lowercase(line);
            for (std::string_view prefix : prefixes) {
                if (lower.starts_with(prefix)) {
                    // The prefix is matched on the lowered copy but cut from the original line, so
                    // the name keeps its case: "Missing font: Serif" loses 14 characters and gives
                    // "Serif". Counting characters avoids relying on both copies having equal byte
                    // lengths.
                    names.insert(dropCharacters(line, characterCount(prefix)));
                    break;
                }
            }
            // Tested after the line is handled, so a last line without a line feed is searched
            // too.
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    return {names.begin(), names.end()};
}

} // namespace KestCore
