#pragma once
#include "KestCore/Formats/Fronts/CalibreEnvironment.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"
#include "KestCore/Recipes/ExternalTools.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The tool step of a quick action: one outside program, started with a fixed
// argument list in the run's staging folder.
namespace KestCore::RecipeTools {

// The runs that live in the layers above, put in by the catalogue.
struct Fronts {
    // soffice in a profile slot of its own: converts `input` with the text
    // after "--convert-to" and returns the file it made inside `work`.
    std::function<fs::path(const fs::path& input, const std::string& ext, const std::string& filter,
                           const fs::path& work, CancelToken& cancel)>
        office;
    // pandoc's sandboxed read, the tree check and the write into `output`.
    std::function<void(const fs::path& program, const fs::path& input, const fs::path& output, const fs::path& work,
                       CancelToken& cancel)>
        pandoc;
    // The copy of a page, drawing or Markdown file that an outside reader may
    // see (references out of the input's folder removed), made in `work`;
    // any other file comes back as it is.
    std::function<fs::path(const fs::path& input, const fs::path& work)> markup;
    // The archive rows done in process (listing, packing, HWPX text); returns what it made.
    std::function<fs::path(const WorkerCall& call)> archive;
};

struct Settings {
    ProgramLocator locator;
    ExternalTools::Limits limits;
    // The largest file the "svg" recipe's decompression may write.
    std::uintmax_t svgLimit = 2'000'000'000;
};

// Runs the recipe's program and returns the file or folder it produced.
// Throws WorkError, CancelledError, the file system's errors, or a front's
// or nested run's error unchanged.
fs::path runTool(const WorkerCall& call, const Fronts& fronts, const Settings& settings = Settings());

// A token that turns cancelled as soon as a polled query says so, for the
// fronts that wait on a token. A query made from a token lends that token.
class QueryToken {
public:
    explicit QueryToken(CancelQuery query);
    ~QueryToken();
    QueryToken(const QueryToken&) = delete;
    QueryToken& operator=(const QueryToken&) = delete;
    CancelToken& token() { return linked_ ? *linked_ : token_; }

private:
    CancelToken* linked_; // the query's own token, when it has one: nothing to poll
    CancelToken token_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::jthread watcher_;
};

} // namespace KestCore::RecipeTools
