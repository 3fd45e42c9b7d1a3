#pragma once
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Base/Durations.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// The one way Kestrand runs pandoc. A reader turns the input into pandoc's
// JSON tree inside the sandbox; the tree is cleaned of everything that would
// make the writer read a file outside the input's folder; the writer, which
// cannot run sandboxed, then works only from the cleaned tree.
namespace Pandoc {

inline constexpr int maxImageBytes = 256 << 20;

// The reader and writer names one pandoc program offers; asked once per
// program path, size and modification time, the answer kept in the cache folder.
struct Formats {
    std::set<std::string> readers;
    std::set<std::string> writers;
};
Formats formats(const fs::path& program, CancelToken& cancel, Seconds timeout);

// Writers that pull images or other files into their result.
bool embeds(const std::string& writer);

struct TreeRules {
    fs::path folder;               // the input's folder: local references must lie inside it
    std::optional<fs::path> media; // where the reader put the input's own pictures
    bool embeds = false;           // remote references are dropped too
};

// Cleans a pandoc JSON document in place: images that fail the rules keep
// only their alt text, raw markup and attributes that would load a file that
// fails them go, and metadata that writers read as file names goes.
void clean(Json& document, const TreeRules& rules);

struct Job {
    fs::path program;
    std::string reader;
    std::string writer;
    fs::path input;
    fs::path result; // in the work folder
    fs::path work;
    std::vector<std::string> options; // the writer's extra options
    Seconds timeout{600};             // for the whole job, both runs included
};

// Fails with DocError "Pandoc이 지원하지 않는 조합이에요." when the program
// lacks the reader or the writer, or with the process runner's error.
void convert(const Job& job, CancelToken& cancel);

} // namespace Pandoc

class PandocEngine : public TableEngine {
public:
    PandocEngine() : TableEngine("doc.pandoc", "Pandoc", &edgeList, &reads) {}
    static const std::vector<ConversionEdge>& edgeList();
    static bool reads(const FormatID& format);
    EngineStatus status() const override;
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    static std::optional<std::string> reader(const FormatID& format);
    static std::optional<std::string> writer(const FormatID& format);
    // The options that go before the arguments for one writer and target.
    static std::vector<std::string> writerOptions(const std::string& writer, const FormatID& target,
                                                  const fs::path& input);
};

} // namespace KestCore
