/*
 * Runs one conversion from input files to a finished file or folder, and answers which conversions
 * can run at all. Recipe::run checks the inputs, makes a staging folder inside the destination,
 * hands the work to the worker that workerFor chose, and moves the result to a free name. A route
 * goes through follow, which calls run again for each step with the outer staging folder as
 * destination. Availability is asked along the same route steps. The catalog and its id index are
 * built once, on first use, and the index points into the catalog.
 */
#include "KestCore/Recipes/Recipe.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Files/FolderWalk.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Recipes/ExternalTools.hpp"
#include "KestCore/Recipes/RecipeStaging.hpp"
#include "KestCore/Recipes/RecipeTable.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"
#include "KestCore/Recipes/Route.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>

namespace KestCore {

namespace {

constexpr const char* wrongInputText = "선택한 작업에 맞는 파일을 넣어 주세요.";
constexpr const char* notPlainText = "일반 파일 또는 압축할 폴더를 선택하세요.";
constexpr const char* sameNamesText = "압축할 파일 이름이 서로 겹칩니다.";
constexpr const char* insideText = "압축할 폴더 밖의 저장 위치를 선택하세요.";
constexpr const char* stepMissingText = "중간 변환 엔진이 필요해요.";
constexpr const char* noOutputText = "엔진이 결과 파일을 만들지 못했어요.";
constexpr const char* permissionText = "저장 권한을 설정하지 못했어요.";
constexpr const char* noNameText = "저장할 파일 이름을 정하지 못했어요.";
constexpr const char* unsupportedText = "지원하지 않는 엔진이에요.";
constexpr int maxCounter = 100000;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

[[noreturn]] void fileError(const fs::path& path, int error) { throw FileError(FileIO::describe(path, error), error); }

void checkCancelled(const CancelQuery& cancelled) {
    if (cancelled && cancelled()) throw CancelledError();
}

// Absolute and lexically normal, without a trailing separator, so that no
// name can reach an outside program's argument list as an option.
fs::path normalInput(const fs::path& input) {
    fs::path path = fs::absolute(input).lexically_normal();
    // A trailing separator leaves an empty filename, and the output name is built from the
    // filename: /a/b/ becomes /a/b. The root has no relative path and stays as it is.
    if (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
    return path;
}

// For the prefix test: links resolved, standardized, one trailing "/".
std::string resolvedFolder(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) resolved = path.lexically_normal();
    std::string text = resolved.string();
    // Without the closing slash /a/bc would count as inside /a/b; with it, /a/bc/ does not start
    // with /a/b/.
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

} // namespace

// Removes the tree, and if that fails gives the owner full rights on its folders and tries once
// more, since entries cannot be deleted from a folder without write permission. Errors are dropped
// because this also runs from a destructor.
void RecipeStaging::remove(const fs::path& root) noexcept {
    std::error_code error;
    fs::remove_all(root, error);
    if (!error) return;
    try {
        struct stat info {};
        // lstat looks at the root itself: chmod follows links, so a link in its place must end the
        // work here.
        if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
        ::chmod(root.c_str(), (info.st_mode & 07777) | S_IRWXU);
        walkFolder(root, {}, [](const FolderEntry& entry) {
            if (entry.kind == FolderEntry::Kind::folder)
                ::chmod(entry.path.c_str(), (entry.info.st_mode & 07777) | S_IRWXU);
        });
    } catch (...) {}
    fs::remove_all(root, error);
}

namespace {

// Owns one private folder from construction to destruction, so each way out of Recipe::run, thrown
// errors included, removes it. Copying is off because two owners would remove the same folder.
class StagingFolder {
public:
    explicit StagingFolder(fs::path path) : path_(std::move(path)) {
        // mkdir fails on a path that already exists, so the destructor can never remove a folder
        // that was not made here.
        if (::mkdir(path_.c_str(), 0700) != 0) fileError(path_, errno);
        // The umask may have taken bits away; nothing else may be added.
        if (::chmod(path_.c_str(), 0700) != 0) {
            // The error number is kept first because the removal may overwrite errno. The removal
            // is done by hand because a constructor that throws gets no destructor call.
            const int error = errno;
            RecipeStaging::remove(path_);
            fileError(path_, error);
        }
    }
    ~StagingFolder() { RecipeStaging::remove(path_); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Passes on the larger of the last and the new value, so that a worker
// starting its own count from 0 never moves the bar back.
class RisingProgress {
public:
    // Keeps a reference, so the sink must outlive this object.
    explicit RisingProgress(const ProgressSink& sink) : sink_(sink) {}
    void operator()(double value) {
        double passed;
        {
            // The lock covers only the maximum and is released before the sink is called, so a
            // sink that reports again cannot deadlock. The values 0.05, 0, 0.4 are passed on as
            // 0.05, 0.05, 0.4.
            const std::lock_guard lock(lock_);
            last_ = std::max(last_, value);
            passed = last_;
        }
        if (sink_) sink_(passed);
    }

private:
    const ProgressSink& sink_;
    std::mutex lock_;
    double last_ = 0;
};

bool toolPresent(const RecipeWorkers& workers, const std::string& tool) {
    // Archives are read and written in process.
    if (tool == "bsdtar") return true;
    if (workers.toolPresent) return workers.toolPresent(tool);
    return ExternalTools::executable(tool).has_value();
}

// Tells whether something is registered to do the work, without asking whether its program or
// model is ready. A route needs this of every step; the recursion ends only if routes never lead
// back to themselves.
bool hasWorkerWith(const Recipe& recipe, const RecipeWorkers& workers) {
    const RecipeWorker kind = workerFor(recipe);
    if (kind == RecipeWorker::route) {
        // The result is used unchecked: workerFor may answer route only for ids that Route::find
        // knows.
        for (const std::string& step : Route::find(recipe.id)->steps) {
            const Recipe* found = Recipe::find(step);
            if (!found || !hasWorkerWith(*found, workers)) return false;
        }
        return true;
    }
    if (kind == RecipeWorker::tool) return static_cast<bool>(workers.runTool);
    const RecipeWorkers::Worker* worker = workers.worker(kind);
    return worker && *worker;
}

// Goes further than hasWorkerWith and asks whether the work could be done now. The special ids
// come before the general tool test and return at once, so their tool text is not looked at. A
// readiness query that is not set counts as not ready.
bool availableWith(const Recipe& recipe, const RecipeWorkers& workers) {
    if (const Route* route = Route::find(recipe.id)) {
        for (const std::string& step : route->steps) {
            const Recipe* found = Recipe::find(step);
            if (!found || !availableWith(*found, workers)) return false;
        }
        return true;
    }
    if (!hasWorkerWith(recipe, workers)) return false;
    if (recipe.id == "office-pdf-batch") return toolPresent(workers, "soffice");
    if (recipe.id == "cutout") return workers.cutoutReady && workers.cutoutReady();
    if (recipe.id == "ocr" || recipe.id == "pdf-ocr") return workers.ocrReady && workers.ocrReady();
    // Images written as pdf or svg skip this question and fall through to the tool test; an empty
    // tool text there means nothing more is needed.
    if (startsWith(recipe.id, "image-") && recipe.ext != "pdf" && recipe.ext != "svg")
        return workers.imageWritable && workers.imageWritable(recipe.ext);
    return recipe.tool.empty() || toolPresent(workers, recipe.tool);
}

// Names and count are checked before the disk is touched. lstat sees a link itself rather than its
// target, so links are refused even when they lead to a plain file; folders pass only for the pack
// recipes.
void checkInputs(const Recipe& recipe, const std::vector<fs::path>& inputs) {
    if (inputs.empty()) throw WorkError(wrongInputText);
    for (const fs::path& input : inputs)
        if (!recipe.accepts(input)) throw WorkError(wrongInputText);
    if (inputs.size() > 1 && !recipe.grouped) throw WorkError(wrongInputText);
    const bool folders = startsWith(recipe.id, "pack-");
    for (const fs::path& input : inputs) {
        struct stat info {};
        if (::lstat(input.c_str(), &info) != 0) fileError(input, errno);
        const bool plain = S_ISREG(info.st_mode) || (folders && S_ISDIR(info.st_mode));
        if (S_ISLNK(info.st_mode) || !plain) throw WorkError(notPlainText);
    }
}

void checkPack(const std::vector<fs::path>& inputs, const fs::path& destination) {
    std::vector<std::string> names;
    // Composed and decomposed spellings of one name look alike but differ in bytes; normalizing
    // makes them equal, and sorting puts equals side by side for adjacent_find.
    for (const fs::path& input : inputs) names.push_back(Unicode::nfc(input.filename().string()));
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) throw WorkError(sameNamesText);
    const std::string target = resolvedFolder(destination);
    // Stops an archive from being written into a folder it is packing. For the input /a/b, the
    // destinations /a/b and /a/b/c are both refused.
    for (const fs::path& input : inputs)
        if (startsWith(target, resolvedFolder(input))) throw WorkError(insideText);
}

// <base><suffix><counter><extension>, the counter from the second try on.
fs::path finalName(const Recipe& recipe, const fs::path& firstInput, const fs::path& produced,
                   const fs::path& destination, int n) {
    // For report.docx and a produced pdf the names are "report.pdf", then "report (2).pdf";
    // unpacking a.zip gives "a-files", then "a-files (2)". The extension comes from the produced
    // file, since a tool may return another path than the one proposed.
    std::string name = firstInput.stem().string();
    if (recipe.folderOutput) name += recipe.id == "unpack" ? "-files" : "-pages";
    if (n > 1) name += " (" + std::to_string(n) + ")";
    if (!recipe.folderOutput) name += produced.extension().string();
    return destination / name;
}

// Tries the move itself instead of first looking for a free name, so nothing can take the name
// between look and move. Only EEXIST leads to the next number; another error ends the search, and
// one without a positive number is reported as EIO.
fs::path place(const Recipe& recipe, const fs::path& firstInput, const fs::path& output, const fs::path& destination) {
    for (int n = 1; n <= maxCounter; ++n) {
        const fs::path target = finalName(recipe, firstInput, output, destination, n);
        const int error = SafeMove::rename(output, target);
        if (error == 0) return target;
        if (error != EEXIST) throw std::system_error(error > 0 ? error : EIO, std::generic_category());
    }
    throw WorkError(noNameText);
}

} // namespace

// An empty set is held as a null pointer, which names() answers with one shared empty set.
InputSet::InputSet(Names names) {
    if (!names.empty()) names_ = std::make_shared<const Names>(std::move(names));
}

const InputSet::Names& InputSet::names() const {
    static const Names none;
    return names_ ? *names_ : none;
}

// Builds a new set instead of changing the held one, so other holders of the pointer keep what
// they had. A reference taken earlier from names() may end here.
void InputSet::insert(std::string name) {
    Names copy = names();
    copy.insert(std::move(name));
    names_ = std::make_shared<const Names>(std::move(copy));
}

std::set<std::string> Recipe::inputSet(std::string_view text) {
    std::set<std::string> out;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        // A blank at position 0 adds nothing, so leading and doubled blanks are skipped: "jpg  png
        // " gives jpg and png. Without a blank, substr takes the whole rest and the loop ends.
        if (blank != 0) out.emplace(text.substr(0, blank));
        if (blank == std::string_view::npos) break;
        text.remove_prefix(blank + 1);
    }
    return out;
}

const std::vector<Recipe>& Recipe::catalog() {
    static const std::vector<Recipe> recipes = [] {
        // Readable image types are asked for once, at the first call; workers set later do not
        // change the catalog.
        const std::shared_ptr<const RecipeWorkers> workers = RecipeWorkers::current();
        std::vector<std::string> readable;
        if (workers->imageReadable) readable = workers->imageReadable();
        return RecipeTable::build(RecipeTable::imageInputText(readable));
    }();
    return recipes;
}

const Recipe* Recipe::find(std::string_view id) {
    // Asked for every edge of every tool engine at each start: an index, not
    // a scan. The first of a repeated id answers, as a scan would.
    static const std::unordered_map<std::string_view, const Recipe*> index = [] {
        // The keys are views of the ids inside the catalog, valid because that vector is static
        // and const.
        std::unordered_map<std::string_view, const Recipe*> byID;
        for (const Recipe& recipe : catalog()) byID.try_emplace(recipe.id, &recipe);
        return byID;
    }();
    auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
}

bool Recipe::accepts(const fs::path& file) const {
    // An empty input set accepts every file. The file's extension is lowercased, so the set must
    // hold lowercase names.
    return inputs.empty() || inputs.count(Paths::lowerExtension(file)) > 0;
}

bool Recipe::acceptsURL(std::string_view url) const {
    const std::optional<fs::path> path = FileURL::decode(url);
    return path && accepts(*path);
}

bool Recipe::available() const { return availableWith(*this, *RecipeWorkers::current()); }

bool Recipe::hasWorker() const { return hasWorkerWith(*this, *RecipeWorkers::current()); }

CancelToken* tokenOf(const CancelQuery& query) {
    // Finds a token only when the query directly holds a TokenQuery; one wrapped in another
    // callable gives null, and cancelling is then seen only by asking the query.
    const auto* linked = query.target<TokenQuery>();
    return linked ? linked->token : nullptr;
}

fs::path Recipe::run(const std::vector<fs::path>& given, const RunOptions& options, const CancelQuery& cancelled,
                     const ProgressSink& progress) const {
    std::vector<fs::path> inputs;
    for (const fs::path& input : given) inputs.push_back(normalInput(input));
    checkInputs(*this, inputs);
    const fs::path destination = options.destination ? normalInput(*options.destination) : inputs[0].parent_path();
    if (startsWith(id, "pack-")) checkPack(inputs, destination);

    const std::shared_ptr<const RecipeWorkers> workers = RecipeWorkers::current();
    // Placed inside the destination so that the final move is a rename within one folder tree, not
    // a copy from elsewhere.
    const StagingFolder staging(destination / (".kestrand-" + makeUUID()));
    fs::path output = staging.path() / "pages";
    if (folderOutput) {
        if (::mkdir(output.c_str(), 0777) != 0) fileError(output, errno);
    } else {
        output = staging.path() / ("result." + ext);
    }

    checkCancelled(cancelled);
    RisingProgress rising(progress);
    // `forward` refers to `rising` on this stack, so a worker must not report after it has
    // returned.
    const ProgressSink forward = [&rising](double value) { rising(value); };
    forward(0.05);

    const WorkerCall call{*this, inputs, output, staging.path(), options, cancelled, forward};
    const RecipeWorker kind = workerFor(*this);
    if (kind == RecipeWorker::route) {
        follow(*Route::find(id), inputs[0], output, staging.path(), options, cancelled, forward);
    } else if (kind == RecipeWorker::tool) {
        if (!workers->runTool) throw WorkError(unsupportedText);
        // A tool worker answers with the path it really made; the others must write to `output`.
        output = workers->runTool(call);
    } else {
        const RecipeWorkers::Worker* worker = workers->worker(kind);
        if (!worker || !*worker) throw WorkError(unsupportedText);
        (*worker)(call);
    }

    struct stat info {};
    // A worker that returned without an error must still have left something at the output path.
    if (::lstat(output.c_str(), &info) != 0) throw WorkError(noOutputText);
    // Last look before the result becomes visible; a cancel after this no longer stops the
    // placing.
    checkCancelled(cancelled);
    // Rights are narrowed while the result is still in staging, so it never stands under its final
    // name with wider ones.
    if (::chmod(output.c_str(), S_ISDIR(info.st_mode) ? 0700 : 0600) != 0) throw WorkError(permissionText);
    const fs::path placed = place(*this, inputs[0], output, destination);
    forward(1.0);
    return placed;
}

void Recipe::follow(const Route& route, const fs::path& input, const fs::path& output, const fs::path& staging,
                    const RunOptions& options, const CancelQuery& cancelled, const ProgressSink& progress) {
    fs::path current = input;
    RunOptions stepOptions = options;
    // Each step places its result in the outer staging folder, so intermediate files vanish with
    // it, and steps never write beside the user's input.
    stepOptions.destination = staging;
    const double count = static_cast<double>(route.steps.size());
    for (std::size_t i = 0; i < route.steps.size(); ++i) {
        const Recipe* step = find(route.steps[i]);
        if (!step || !step->available()) throw WorkError(stepMissingText);
        const double index = static_cast<double>(i);
        // Each step fills an equal share of the bar: in a route of two, the second step at 0.5
        // reports (1 + 0.5) / 2 = 0.75.
        current = step->run({current}, stepOptions, cancelled, [&](double x) {
            if (progress) progress((index + x) / count);
        });
    }
    // The last step named its result after its own input; the caller looks for it at `output`. A
    // route needs at least one step, or `current` would still be the input.
    const int error = SafeMove::rename(current, output);
    if (error != 0) fileError(output, error);
}

} // namespace KestCore

// Mixes field contents in a fixed order. A field mixed here must also count in equality, or equal
// recipes could get different hashes.
std::size_t std::hash<KestCore::Recipe>::operator()(const KestCore::Recipe& recipe) const noexcept {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const std::hash<std::string> text;
    mix(text(recipe.id));
    mix(text(recipe.name));
    mix(text(recipe.group));
    for (const std::string& input : recipe.inputs) mix(text(input));
    mix(text(recipe.ext));
    mix(text(recipe.tool));
    mix(recipe.grouped);
    mix(recipe.folderOutput);
    return seed;
}
