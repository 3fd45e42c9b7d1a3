#pragma once
#include "KestCore/Kernel/Model/ConversionEdge.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KestCore {

namespace FileIO {
class OpenedFile;
}

// Whether an engine can run now, and if not, what would fix it.
struct EngineStatus {
    bool available = false;
    std::optional<std::string> reason;  // a finished Korean sentence for the user
    std::optional<std::string> package; // install-hint key ("ffmpeg", "libredwg")

    bool operator==(const EngineStatus&) const = default;

    static EngineStatus ready() { return {true, std::nullopt, std::nullopt}; }
    // Not available; the reason gains the package's install hint once.
    static EngineStatus missing(std::string_view package, std::string_view reason);
};

// One engine call: one hop of one file.
struct ConvertRequest {
    std::filesystem::path input;
    std::filesystem::path output; // its folder exists; an existing empty folder when edge.to is folder
    ConversionEdge edge;
    FormatID original; // the format the route started from
    PresetOptions options;
    std::filesystem::path work; // scratch folder for this call alone
    // `input`, when an earlier step of this call has opened it already.
    std::shared_ptr<const FileIO::OpenedFile> opened;
    // Sentences for the user on what a result that did succeed left out; the
    // engine adds to them, the queue shows them with the file. Null: nobody asks.
    std::shared_ptr<std::vector<std::string>> notes;

    bool operator==(const ConvertRequest&) const = default;
};

enum class BatchKind { mergePDF, mergeImages, multipageTIFF, joinMedia, archive, copyToFolder };

template <> struct RawEnum<BatchKind> {
    static constexpr auto cases = rawCases<BatchKind>({
        {BatchKind::mergePDF, "mergePDF"},
        {BatchKind::mergeImages, "mergeImages"},
        {BatchKind::multipageTIFF, "multipageTIFF"},
        {BatchKind::joinMedia, "joinMedia"},
        {BatchKind::archive, "archive"},
        {BatchKind::copyToFolder, "copyToFolder"},
    });
};

namespace BatchKinds {
constexpr auto all() { return allCases<BatchKind>(); }
constexpr std::string_view raw(BatchKind kind) { return rawValue(kind); }
constexpr std::optional<BatchKind> fromRaw(std::string_view raw) { return fromRawValue<BatchKind>(raw); }
Json toJson(BatchKind kind);
// Fails with JsonError on a text outside the six raw values.
BatchKind fromJson(const Json& value, const std::string& path);
} // namespace BatchKinds

// A fraction 0..1 of the call's own work; may be called from any thread.
using ProgressAction = std::function<void(double)>;

// Converts one file per call. Engines hold no state of their own and are
// called from several worker threads at once.
class ConversionEngine {
public:
    virtual ~ConversionEngine() = default;
    virtual std::string id() const = 0;
    virtual std::string name() const = 0;
    // Handed out, never copied: the planner points into it for as long as it
    // holds the engine. A later call may give another list only where what
    // the engine offers depends on the machine (a program installed since).
    virtual const std::vector<ConversionEdge>& edges() const = 0;
    // False only when no edge of edges() starts at `format`: the planner
    // passes over such an engine without having its table made. An engine
    // that can tell from what its table is made of says so; one that cannot
    // says it may, and the planner looks in its table as it would anyway.
    virtual bool mayRead(const FormatID& format) const {
        (void)format;
        return true;
    }
    // 0: the job queue's own file limit applies.
    virtual int maxParallel() const { return 0; }
    // May look for outside programs on disk.
    virtual EngineStatus status() const = 0;
    // What a listing shows: status() unless finding it out would reach
    // another program over the network, which only a conversion may.
    virtual EngineStatus listedStatus() const { return status(); }
    // Blocks until done; names the results it made (normally just request.output).
    virtual std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                                       CancelToken& cancel) const = 0;
};

// Turns many inputs into one result.
class BatchEngine {
public:
    virtual ~BatchEngine() = default;
    virtual BatchKind kind() const = 0;
    // Empty: any input format.
    virtual std::set<FormatID> accepts() const = 0;
    virtual EngineStatus status() const = 0;
    virtual std::vector<std::filesystem::path> run(const std::vector<std::filesystem::path>& inputs,
                                                   const std::filesystem::path& output, const PresetOptions& options,
                                                   const std::filesystem::path& work, const ProgressAction& progress,
                                                   CancelToken& cancel) const = 0;
    // As run, adding to `notes` what the user should hear of the result (what
    // it left out); an engine with nothing to say keeps this.
    virtual std::vector<std::filesystem::path>
    runNoting(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output,
              const PresetOptions& options, const std::filesystem::path& work, const ProgressAction& progress,
              CancelToken& cancel, std::vector<std::string>& notes) const {
        (void)notes;
        return run(inputs, output, options, work, progress, cancel);
    }
};

using ConversionEngineRef = std::shared_ptr<const ConversionEngine>;
using BatchEngineRef = std::shared_ptr<const BatchEngine>;

} // namespace KestCore
