/*
 * Turns finished jobs into history entries and converts those entries to and from JSON. An entry
 * is built from a job snapshot, and its outputs are measured on disk at that moment; the same
 * measurement is repeated later to tell whether an output was touched. Outputs and failures go
 * through field tables that serve both directions, while the entry itself is written and read key
 * by key, with a UUID check on its id both ways. The list functions at the end apply this to a
 * whole history.
 */
#include "KestCore/Kernel/Jobs/History.hpp"
#include "KestCore/Kernel/Output/OutputRule.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>

namespace KestCore {

namespace {

// Raising a to f is enough for the hex digits of a UUID; digits and dashes pass through, so
// "3f-a9" becomes "3F-A9".
std::string upperUUID(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The item's own modification date; a link is not followed.
std::optional<StoredDate> modificationDate(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    // Seconds and nanoseconds are added before the cast, since the system clock's tick may be
    // coarser than a nanosecond and the cast then drops the rest.
    auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return ReferenceDate::stored(
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since)));
}

} // namespace

OutputRecord OutputRecord::recording(const fs::path& url) {
    OutputRecord record;
    record.path = url.string();
    record.modified = modificationDate(url);
    record.size = FileOps::size(url);
    return record;
}

bool OutputRecord::isUnchanged() const {
    if (!SafeMove::exists(url())) return false;
    // Measures the item again through recording; a different size settles the matter before dates
    // are looked at.
    OutputRecord now = recording(url());
    if (now.size != size) return false;
    // Without both dates there is nothing to subtract: both absent counts as unchanged, only one
    // absent as changed.
    if (!now.modified || !modified) return !now.modified && !modified;
    auto difference = *now.modified - *modified;
    // The bound itself is excluded: 0.9 ms apart passes, exactly 1 ms apart does not.
    return std::chrono::abs(difference) < std::chrono::milliseconds(1);
}

namespace {

struct Date {
    static Json encode(StoredDate date) { return ReferenceDate::toJson(date); }
    static StoredDate decode(const Json& value, const std::string& path) {
        return ReferenceDate::fromJson(value, path);
    }
};

// toJson and fromJson share this table, so a key added here is both written and expected when
// reading.
constexpr auto outputFields() {
    using R = OutputRecord;
    using namespace Record;
    return std::tuple{
        required("path", &R::path),
        required("size", &R::size),
        optional("modified", &R::modified).via<Date>(),
        required("undone", &R::undone),
    };
}

constexpr auto failureFields() {
    using R = FailureRecord;
    using namespace Record;
    return std::tuple{required("path", &R::path), required("message", &R::message)};
}

constexpr Record::Rules strict{Record::Mode::strict, Record::Wording::reader};

} // namespace

Json OutputRecord::toJson() const { return Record::encode(*this, outputFields()); }

OutputRecord OutputRecord::fromJson(const Json& value, const std::string& path) {
    return Record::decode<OutputRecord>(value, path, outputFields(), strict);
}

Json FailureRecord::toJson() const { return Record::encode(*this, failureFields()); }

FailureRecord FailureRecord::fromJson(const Json& value, const std::string& path) {
    return Record::decode<FailureRecord>(value, path, failureFields(), strict);
}

HistoryEntry HistoryEntry::recording(const JobSnapshot& snapshot) {
    HistoryEntry entry;
    entry.id = snapshot.id;
    // A snapshot without a finish time is dated now, so the entry gets a date in either case.
    entry.date = snapshot.finishedAt ? ReferenceDate::stored(*snapshot.finishedAt) : ReferenceDate::now();
    entry.title = snapshot.title;
    entry.presetID = snapshot.presetID;
    entry.presetName = snapshot.presetName;
    for (const auto& file : snapshot.files) entry.inputs.push_back(file.input.string());
    for (const auto& url : snapshot.outputs()) entry.outputs.push_back(OutputRecord::recording(url));
    entry.outcome = snapshot.state;
    for (const auto& file : snapshot.failures())
        entry.failures.push_back({file.input.string(), file.message.value_or("실패")});
    // The job's own message goes last, with an empty path that failedInputs leaves out: two failed
    // files and a job message make three failures but two inputs to retry.
    if (snapshot.message) entry.failures.push_back({"", *snapshot.message});
    return entry;
}

bool HistoryEntry::canUndo() const {
    // An entry without outputs cannot be undone, as any_of is false for an empty range.
    return std::any_of(outputs.begin(), outputs.end(), [](const OutputRecord& o) { return !o.undone; });
}

std::vector<fs::path> HistoryEntry::failedInputs() const {
    std::vector<fs::path> out;
    for (const auto& failure : failures)
        if (!failure.path.empty()) out.emplace_back(failure.path);
    return out;
}

Json HistoryEntry::toJson() const {
    if (!isUUID(id)) throw JsonError("expected a UUID", "id");
    Json out = Json::object();
    out["id"] = upperUUID(id);
    out["date"] = ReferenceDate::toJson(date);
    out["title"] = title;
    out["presetID"] = presetID;
    out["presetName"] = presetName;
    out["inputs"] = inputs;
    Json outputList = Json::array();
    for (const auto& output : outputs) outputList.push_back(output.toJson());
    out["outputs"] = std::move(outputList);
    out["outcome"] = rawValueJson(outcome);
    Json failureList = Json::array();
    for (const auto& failure : failures) failureList.push_back(failure.toJson());
    out["failures"] = std::move(failureList);
    // The key is left out when there are no settings, which fromJson accepts because it reads the
    // key as optional.
    if (retrySettings) out["retrySettings"] = retrySettings->toJson();
    return out;
}

HistoryEntry HistoryEntry::fromJson(const Json& value, const std::string& path) {
    JsonReader reader(value, path);
    HistoryEntry out;
    out.id = reader.required<std::string>("id");
    if (!isUUID(out.id)) throw JsonError("expected a UUID", reader.pathOf("id"));
    // Ids are compared as text elsewhere, so a lower-case id from a file is brought to the same
    // form that toJson writes.
    out.id = upperUUID(out.id);
    // Tested first because the result of find is dereferenced on the next line.
    if (!reader.hasValue("date")) throw JsonError("missing key", reader.pathOf("date"));
    out.date = ReferenceDate::fromJson(*reader.find("date"), reader.pathOf("date"));
    out.title = reader.required<std::string>("title");
    out.presetID = reader.required<std::string>("presetID");
    out.presetName = reader.required<std::string>("presetName");
    out.inputs = reader.required<std::vector<std::string>>("inputs");
    out.outputs = reader.required<std::vector<OutputRecord>>("outputs");
    out.outcome = requiredRawValue<JobState>(reader, "outcome");
    out.failures = reader.required<std::vector<FailureRecord>>("failures");
    out.retrySettings = reader.optional<RetrySettings>("retrySettings");
    return out;
}

namespace HistoryFile {

std::string encode(const std::vector<HistoryEntry>& entries) {
    Json list = Json::array();
    for (const auto& entry : entries) list.push_back(entry.toJson());
    JsonText::WriteOptions options;
    // Slashes in paths are written as "\/", which a JSON parser reads back as a plain slash.
    options.escapeSlash = true;
    return JsonText::write(list, options);
}

std::vector<HistoryEntry> decode(std::string_view text) { return fromJson(JsonText::parse(text)); }

std::vector<HistoryEntry> fromJson(const Json& list) { return JsonReader::decode<std::vector<HistoryEntry>>(list, ""); }

} // namespace HistoryFile

} // namespace KestCore
