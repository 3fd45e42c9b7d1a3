#pragma once
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "Support/TestSupport.hpp"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KestTest {

using KestCore::BatchKind;
using KestCore::CancelToken;
using KestCore::ConversionEdge;
using KestCore::ConvertRequest;
using KestCore::EngineStatus;
using KestCore::FormatID;
using KestCore::PresetOptions;
using KestCore::ProgressAction;

// Edges written compactly, separated by ';':
//   "heic>png 1; png>txt 2 ocr; pdf>docx 5 direct; jpg>webp 1 image; png>gif 1 notimage; jpg>png 1 from=jpg,png"
// Each: from>to, cost, then any of a mode name, "direct", "image"/"notimage"
// (the source-image condition) and "from=a,b" (the originals; "from=" is the empty set).
std::vector<ConversionEdge> edges(std::string_view text);

// A convert preset to `target`, as a format target of the command line makes.
KestCore::Preset convertPreset(const std::string& target);

using ConvertAction = std::function<std::vector<fs::path>(const ConvertRequest&, const ProgressAction&, CancelToken&)>;

// An engine with a fixed id, status and edges. By default `convert` writes
// "<id>:<input file name>" to the output (a file "result" inside it when the
// output is a folder) and names the output.
class FakeEngine : public KestCore::ConversionEngine {
public:
    FakeEngine(std::string id, std::vector<ConversionEdge> edges, EngineStatus status = EngineStatus::ready());

    std::string id() const override { return id_; }
    std::string name() const override { return displayName; }
    const std::vector<ConversionEdge>& edges() const override { return edges_; }
    int maxParallel() const override { return parallel; }
    EngineStatus status() const override { return status_; }
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    std::string displayName; // the id unless set
    int parallel = 0;
    ConvertAction onConvert; // replaces the default behaviour

private:
    std::string id_;
    std::vector<ConversionEdge> edges_;
    EngineStatus status_;
};

std::shared_ptr<const FakeEngine> fakeEngine(std::string id, std::string_view edgeText,
                                             EngineStatus status = EngineStatus::ready());

using RunAction =
    std::function<std::vector<fs::path>(const std::vector<fs::path>&, const fs::path&, const PresetOptions&,
                                        const fs::path&, const ProgressAction&, CancelToken&)>;

// A batch engine with a fixed kind, accepted formats and status. By default
// `run` writes the input file names, one a line, to the output and names it.
class FakeBatchEngine : public KestCore::BatchEngine {
public:
    FakeBatchEngine(BatchKind kind, std::set<FormatID> accepts, EngineStatus status = EngineStatus::ready());

    BatchKind kind() const override { return kind_; }
    std::set<FormatID> accepts() const override { return accepts_; }
    EngineStatus status() const override { return status_; }
    std::vector<fs::path> run(const std::vector<fs::path>& inputs, const fs::path& output, const PresetOptions& options,
                              const fs::path& work, const ProgressAction& progress, CancelToken& cancel) const override;

    RunAction onRun; // replaces the default behaviour

private:
    BatchKind kind_;
    std::set<FormatID> accepts_;
    EngineStatus status_;
};

std::shared_ptr<const FakeBatchEngine> fakeBatch(BatchKind kind, std::set<FormatID> accepts = {},
                                                 EngineStatus status = EngineStatus::ready());

// A status that is not available and names a package, without an install hint.
EngineStatus unavailable(std::string package = {});

} // namespace KestTest
