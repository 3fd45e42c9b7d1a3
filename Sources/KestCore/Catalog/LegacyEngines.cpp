/*
 * Turns the recipe catalog into what the planner and the preset list work with: role() sorts each
 * recipe into a conversion, a batch, a preset or a composite. Conversion recipes are grouped by
 * tool into ToolEngines, whose edge tables tableOf makes, for the shared registry only on first
 * use. A RecipeEngine instead wraps one recipe asked for by its id, and a RecipeBatchEngine one
 * that takes many inputs. All three hand the work to LegacyRun::run. Input names resolved to
 * formats are shared through NamesFor, which locks the shared registry's cache, and connect()
 * hooks the presets and the recipe check into the rest of the program.
 */
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Catalog/LegacyRun.hpp"
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Library/PresetAvailability.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Recipes/ExternalTools.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"
#include "KestCore/Recipes/Route.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace KestCore::LegacyEngines {

namespace {

// The key reads source>target>mode. ToolEngine::convert also searches keys by their tail, so the
// target and mode must stay last and keep the > before them.
std::string edgeKey(const FormatID& from, const FormatID& to, EdgeMode mode) {
    return from.raw + ">" + to.raw + ">" + std::string(EdgeModes::raw(mode));
}

// A text shorter than the prefix is no special case: substr stops at its end and the comparison
// fails.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The length is checked first because the subtraction would wrap around on a text shorter than the
// suffix, and substr would then throw.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The recipes read exactly one still image, and a TIFF may hold many pages:
// its text recognition is left to the recognition engines, which read every
// page, so that a cheaper recipe never wins the plan only to refuse the file.
bool leftToRecognition(const FormatID& from, EdgeMode mode) { return mode == EdgeMode::ocr && from.raw == "tiff"; }

// A worker set that brings its own toolPresent has the last word, even when it says no; the search
// for an executable is used only without one.
bool toolFound(const std::string& tool) {
    auto workers = RecipeWorkers::current();
    if (workers && workers->toolPresent) return workers->toolPresent(tool);
    return ExternalTools::executable(tool).has_value();
}

// The recipes of one tool share most of their input names, so each name is looked up once.
class InputNames {
public:
    // Keeps a reference, so the registry must outlive this object.
    explicit InputNames(const FormatRegistry& registry) : registry_(registry) {}

    // Many recipes take the very same list, which is then answered once.
    const std::vector<FormatID>& of(const Recipe& recipe) {
        // The recipes made from one list share it, so the list itself is the key;
        // it is held here, so its address is never another list's.
        auto [shared, fresh] = byList_.try_emplace(recipe.inputs.shared().get());
        // On a repeat the pointer stored the first time is answered. It points at a value in
        // lists_, a std::map from which nothing is erased, so it stays good while both maps grow.
        if (fresh) {
            shared->second.first = recipe.inputs.shared();
            shared->second.second = &named(recipe.inputs);
        }
        return *shared->second.second;
    }

    // Hundreds of edges take a set of their one source: one set per format.
    const FormatSet& only(const FormatID& id) {
        // References into a std::map survive later insertions, so tableOf can keep the PDF set's
        // address while it asks for other formats.
        auto [place, fresh] = single_.try_emplace(id);
        if (fresh) place->second = FormatSet{id};
        return place->second;
    }

private:
    // Equal lists that are not shared are still answered once.
    const std::vector<FormatID>& named(const InputSet& inputs) {
        // A hit answers without touching the registry; what follows runs once per distinct list.
        if (auto known = lists_.find(inputs.names()); known != lists_.end()) return known->second;
        std::vector<FormatID> formats;
        formats.reserve(inputs.size());
        for (const auto& ext : inputs) {
            // A new name starts with an empty optional and keeps it when the registry does not
            // know the format, so unknown names are remembered too and are left out of every list
            // that holds them.
            auto [place, first] = known_.try_emplace(ext);
            if (first) {
                FormatID format = registry_.normalize(ext);
                if (registry_.isKnown(format)) place->second = std::move(format);
            }
            if (place->second) formats.push_back(*place->second);
        }
        // Two names can normalize to one format, so duplicates go. The order matters as well:
        // tableOf walks these lists in step with the sources already taken, and tableReads
        // searches them by halves.
        std::sort(formats.begin(), formats.end());
        formats.erase(std::unique(formats.begin(), formats.end()), formats.end());
        return lists_.emplace(inputs.names(), std::move(formats)).first->second;
    }

    const FormatRegistry& registry_;
    // An empty value means the name was looked up and is not a known format.
    std::unordered_map<std::string, std::optional<FormatID>> known_;
    std::map<FormatID, FormatSet> single_;
    // Lists of different lengths are told apart without reading their names.
    struct ShorterFirst {
        bool operator()(const std::set<std::string>& a, const std::set<std::string>& b) const {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        }
    };
    std::map<std::set<std::string>, std::vector<FormatID>, ShorterFirst> lists_;
    // The second pointer aims into lists_, so entries there must not be erased while this map
    // holds them.
    std::unordered_map<const InputSet::Names*,
                       std::pair<std::shared_ptr<const InputSet::Names>, const std::vector<FormatID>*>>
        byList_;
};

// The names of the shared registry, kept for the process: the tool engines,
// the batch engines, the recipe presets and each recipe's check read the
// same lists. Any other registry gets names of its own for the call.
class NamesFor {
public:
    // For the shared registry the lock is held as long as this object lives, since even a lookup
    // may add to the maps. The mutex is not recursive: a thread that already holds a NamesFor of
    // the shared registry would block forever on a second one. That is why tableOf and tableReads
    // are handed the names and do not make their own.
    explicit NamesFor(const FormatRegistry& registry) {
        if (&registry == &FormatRegistry::shared()) {
            static std::mutex lock;
            static InputNames names(registry);
            hold_ = std::unique_lock(lock);
            names_ = &names;
        } else {
            own_.emplace(registry);
            names_ = &*own_;
        }
    }
    InputNames& operator*() { return *names_; }
    InputNames* operator->() { return names_; }

private:
    // Empty when the names are this object's own, as no other thread can reach those.
    std::unique_lock<std::mutex> hold_;
    std::optional<InputNames> own_;
    // May point into own_ of this same object, so a NamesFor must stay where it was made.
    InputNames* names_ = nullptr;
};

// The mode is read off the end of the recipe's id, so renaming a recipe to or from an id ending in
// "ocr" changes its edges.
EdgeMode modeOf(const Recipe& recipe) { return endsWith(recipe.id, "ocr") ? EdgeMode::ocr : EdgeMode::convert; }

// Whether a recipe's source makes an edge of the table, whoever else serves it.
bool takes(const FormatID& from, const FormatID& to, EdgeMode mode) {
    // An edge from a format to itself is never listed; ToolEngine::convert finds a recipe for such
    // a re-save on its own.
    return from != to && !leftToRecognition(from, mode);
}

// Walks the recipes in the order given, which therefore decides who keeps an edge that several
// could serve. The two lists of the table run in parallel: edgeRecipes[i] names the recipe of
// edges[i], and ToolEngine::edges relies on that and on each recipe's edges standing together.
ToolEngine::Table tableOf(const std::vector<const Recipe*>& recipes, const FormatRegistry& registry,
                          InputNames& names) {
    ToolEngine::Table table;
    std::vector<ConversionEdge>& edges = table.edges;
    std::vector<std::string>& edgeRecipes = table.edgeRecipes;
    // The first recipe to serve an edge keeps it: per target and mode, the
    // sources already taken, in order, so each recipe's sorted sources are
    // checked in one walk.
    // The sources point into the names' lists, which outlive the table's making.
    std::map<std::pair<FormatID, EdgeMode>, std::vector<const FormatID*>> taken;
    const auto sooner = [](const FormatID* a, const FormatID* b) { return *a < *b; };
    // An upper bound: each input name yields at most one edge, and unknown, duplicate or already
    // served ones yield none.
    std::size_t most = 0;
    for (const Recipe* recipe : recipes) most += recipe->inputs.size();
    edges.reserve(most);
    edgeRecipes.reserve(most);
    const FormatID pdf("pdf");
    const FormatSet* pdfOnly = nullptr;
    for (const Recipe* recipe : recipes) {
        auto to = outputFormat(*recipe, registry);
        // A recipe whose extension the registry does not know gets no edges at all.
        if (!to) continue;
        const EdgeMode mode = modeOf(*recipe);
        const bool svg = recipe->id == "image-svg";
        // The document engine's own office runs check the file first, so they go before these.
        int cost = svg ? 40 : 20;
        // May be empty. An empty family compares unequal to image, so a target without one still
        // counts as another document for a PDF source.
        const std::optional<FormatFamily> toFamily = registry.familyOf(*to);
        // A PDF source that leaves the page for another document is told by its original.
        const bool pdfOriginal = mode == EdgeMode::convert && *to != pdf && toFamily != FormatFamily::image;
        // Audio out of a video is told from audio out of audio; the source's family only then.
        const bool audioFromVideo = toFamily == FormatFamily::audio;
        const bool toFolder = *to == FormatID::folder;
        const std::optional<bool> imageSources = svg ? std::optional<bool>(true) : std::nullopt;
        // Keyed by target and mode together, so a recognition recipe does not push out a plain
        // conversion between the same formats, nor the reverse.
        std::vector<const FormatID*>& before = taken[{*to, mode}];
        std::vector<const FormatID*> now;
        // Moves only forward, which works because both lists are sorted. With a and c taken and a
        // recipe reading b, c and d: b passes a and is kept, c meets c and is skipped, d runs past
        // the end and is kept. The merge below then leaves a, b, c, d for the next recipe.
        auto earlier = before.begin();
        for (const auto& from : names.of(*recipe)) {
            if (!takes(from, *to, mode)) continue;
            while (earlier != before.end() && **earlier < from) ++earlier;
            if (earlier != before.end() && **earlier == from) continue;
            now.push_back(&from);
            // Stays unset for most pairs of formats; when set, it holds just the source format
            // itself.
            std::optional<FormatSet> originals;
            if (pdfOriginal && from == pdf) {
                if (!pdfOnly) pdfOnly = &names.only(pdf);
                originals = *pdfOnly;
            } else if (audioFromVideo && registry.familyOf(from) == FormatFamily::video) {
                originals = names.only(from);
            }
            edges.push_back({from, *to, cost, mode, toFolder, imageSources, std::move(originals)});
            // Must follow each push into edges, or every later index would name the wrong recipe.
            edgeRecipes.push_back(recipe->id);
        }
        if (now.empty()) continue;
        std::vector<const FormatID*> merged;
        merged.reserve(before.size() + now.size());
        // Both halves are sorted and share no source, so the merged list is again sorted and free
        // of duplicates, as the next walk needs.
        std::merge(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(merged), sooner);
        before = std::move(merged);
    }
    return table;
}

// Whether tableOf would give the recipes an edge from the format, without making it.
bool tableReads(const std::vector<const Recipe*>& recipes, const FormatRegistry& registry, InputNames& names,
                const FormatID& from) {
    // Has to apply the same tests as tableOf. It can ignore which recipe came first: an edge lost
    // to an earlier recipe is still an edge from this format, so the answer is yes either way.
    for (const Recipe* recipe : recipes) {
        const std::vector<FormatID>& sources = names.of(*recipe);
        if (!std::binary_search(sources.begin(), sources.end(), from)) continue;
        if (auto to = outputFormat(*recipe, registry); to && takes(from, *to, modeOf(*recipe))) return true;
    }
    return false;
}

} // namespace

const std::set<std::string>& presetRecipes() {
    static const std::set<std::string> ids = {
        "rotate-left", "rotate-right", "flip-h",       "flip-v",          "strip-exif", "print-dpi",   "cutout",
        "resize",      "gray",         "crop-region",  "square",          "pdf-range",  "pdf-repack",  "pdf-long",
        "video-hevc",  "video-av1",    "video-muted",  "video-1080",      "video-720",  "video-frame", "mp3-small",
        "mp3-high",    "json-format",  "archive-list", "office-pdf-batch"};
    return ids;
}

// The first match wins, so the order is part of the rule: a route stays composite whatever else is
// true of it, and the merging and packing recipes are batches before the folder and grouped tests
// could make them presets. "unpack" is the one folder recipe that can pass as a conversion.
// Composites enter none of the lists made here.
Role role(const Recipe& recipe) {
    if (Route::find(recipe.id)) return {RoleKind::composite, std::nullopt};
    if (recipe.id == "photos-pdf" || recipe.id == "pdf-merge") return {RoleKind::batch, BatchKind::mergePDF};
    if (recipe.id == "pack-zip" || recipe.id == "pack-tar" || recipe.id == "pack-tgz")
        return {RoleKind::batch, BatchKind::archive};
    if (presetRecipes().count(recipe.id)) return {RoleKind::preset, std::nullopt};
    if (recipe.folderOutput && recipe.id != "unpack") return {RoleKind::preset, std::nullopt};
    if (recipe.grouped) return {RoleKind::preset, std::nullopt};
    return {RoleKind::conversion, std::nullopt};
}

// The name shown to people; a tool missing from the table is shown under its own name.
std::string toolName(const std::string& tool) {
    static const std::map<std::string, std::string> names = {
        {"", "기본 제공"},
        {"ffmpeg", "FFmpeg"},
        {"soffice", "LibreOffice"},
        {"textutil", "textutil"},
        {"pandoc", "Pandoc"},
        {"ebook-convert", "Calibre"},
        {"qpdf", "qpdf"},
        {"cwebp", "WebP"},
        {"sips", "sips"},
        {"gzip", "gzip"},
        {"woff2_compress", "WOFF2"},
        {"woff2_decompress", "WOFF2"},
        {"bsdtar", "bsdtar"},
        {"rhwp", "rhwp"},
        {"ogr2ogr", "GDAL"},
        {"assimp", "Assimp"},
        {"dwg2dxf", "LibreDWG"},
    };
    auto found = names.find(tool);
    return found != names.end() ? found->second : tool;
}

// Names what to install, which can differ from both the program and its shown name: ogr2ogr is
// shown as GDAL and installed as gdal. Other tools use their own name.
std::string installKey(const std::string& tool) {
    static const std::map<std::string, std::string> keys = {
        {"cwebp", "webp"},           {"ogr2ogr", "gdal"},           {"dwg2dxf", "libredwg"},
        {"woff2_compress", "woff2"}, {"woff2_decompress", "woff2"}, {"rsvg-convert", "librsvg2-bin"},
    };
    auto found = keys.find(tool);
    return found != keys.end() ? found->second : tool;
}

// Recipes without a tool need nothing installed and are ready without a search.
EngineStatus status(const std::string& tool) {
    if (tool.empty() || toolFound(tool)) return EngineStatus::ready();
    return EngineStatus::missing(installKey(tool), toolName(tool) + " 설치 필요");
}

// The limit belongs to the tool, not to the recipe, so a ToolEngine and a RecipeEngine on the same
// tool report the same number.
int maxParallel(const std::string& tool) {
    if (tool.empty()) return 0;
    return tool == "ebook-convert" ? 1 : 2;
}

// A folder recipe is settled before its extension is read. Callers treat an empty answer
// differently: tableOf skips the recipe, RecipeEngine::make gives an engine without edges, and
// presets() leaves the target unset.
std::optional<FormatID> outputFormat(const Recipe& recipe, const FormatRegistry& registry) {
    if (recipe.folderOutput) return FormatID::folder;
    FormatID to = registry.normalize(recipe.ext);
    if (!registry.isKnown(to)) return std::nullopt;
    return to;
}

// Returns a copy, made while the temporary NamesFor still holds the lock and the names; a
// reference would outlive the names of a registry that is not shared.
std::vector<FormatID> inputFormats(const Recipe& recipe, const FormatRegistry& registry) {
    return NamesFor(registry)->of(recipe);
}

// ---- ToolEngine ----

ToolEngine::ToolEngine(std::string tool, std::vector<ConversionEdge> edges,
                       std::map<std::string, std::string> recipeFor)
    : tool_(std::move(tool)), recipeFor_(std::move(recipeFor)) {
    // The recipe list is derived from the map so that both stay parallel. An edge without an entry
    // gets an empty id, and edges() then leaves it out, as it has no recipe to run it.
    table_.edges = std::move(edges);
    table_.edgeRecipes.reserve(table_.edges.size());
    for (const auto& edge : table_.edges) {
        const auto found = recipeFor_.find(edgeKey(edge.from, edge.to, edge.mode));
        table_.edgeRecipes.push_back(found == recipeFor_.end() ? std::string() : found->second);
    }
    // Spends both flags, as the table and the map were given. Otherwise table() would call make_,
    // which is empty here, and std::function throws on that.
    std::call_once(made_, [] {});
    std::call_once(keyed_, [] {});
}

ToolEngine::ToolEngine(std::string tool, std::vector<ConversionEdge> edges,
                       std::map<std::string, std::string> recipeFor, std::vector<std::string> edgeRecipes)
    : tool_(std::move(tool)), table_{std::move(edges), std::move(edgeRecipes)}, recipeFor_(std::move(recipeFor)) {
    std::call_once(made_, [] {});
    // With no map given the flag stays unspent, and recipeFor() builds the map from the table when
    // first asked.
    if (!recipeFor_.empty()) std::call_once(keyed_, [] {});
}

ToolEngine::ToolEngine(std::string tool, std::function<Table()> make, std::function<bool(const FormatID&)> reads)
    : tool_(std::move(tool)), make_(std::move(make)), reads_(std::move(reads)) {}

// Answers without making the table. Without a reads_ function it says yes to everything, and a yes
// is no promise: edges() may still drop the edge for want of a worker.
bool ToolEngine::mayRead(const FormatID& format) const { return !reads_ || reads_(format); }

const ToolEngine::Table& ToolEngine::table() const {
    // If make_ throws, the flag stays unspent and the next caller tries again. Once it succeeds,
    // make_ is cleared, which frees the recipe list it captured.
    std::call_once(made_, [this] {
        table_ = make_();
        make_ = nullptr;
    });
    return table_;
}

const std::map<std::string, std::string>& ToolEngine::recipeFor() const {
    // Calls table() inside its own once-block, which works because the two flags are separate;
    // table() must never come to need this map. An edge with an empty recipe id gets no key.
    std::call_once(keyed_, [this] {
        const Table& made = table();
        for (std::size_t i = 0; i < made.edges.size() && i < made.edgeRecipes.size(); ++i)
            if (!made.edgeRecipes[i].empty())
                recipeFor_.emplace(edgeKey(made.edges[i].from, made.edges[i].to, made.edges[i].mode),
                                   made.edgeRecipes[i]);
    });
    return recipeFor_;
}

// The answer depends on the current worker set, so one list is kept per set. Sets are told apart
// by ownership, and two empty pointers count as the same, so running without workers has a list of
// its own too.
const std::vector<ConversionEdge>& ToolEngine::edges() const {
    const std::shared_ptr<const RecipeWorkers> workers = RecipeWorkers::current();
    const auto same = [&](const Offered& offered) {
        return !offered.workers.owner_before(workers) && !workers.owner_before(offered.workers);
    };
    {
        std::lock_guard hold(offeredLock_);
        for (const Offered& offered : offered_)
            if (same(offered)) return *offered.edges;
    }
    // From here to the second lock offeredLock_ is free, so two callers may build the same list at
    // once. The look after locking again makes the later one drop its copy and return the list
    // stored first.
    const Table& made = table();
    // A copy only once an edge is left out; usually every recipe works.
    std::unique_ptr<std::vector<ConversionEdge>> out;
    // A recipe's edges stand together, so its worker is asked about once per run of them.
    const std::string* asked = nullptr;
    bool working = false;
    for (std::size_t i = 0; i < made.edges.size(); ++i) {
        // The pointer alone cannot tell a new run, since each edge has its own string; the ids
        // themselves are compared.
        if (!asked || *asked != made.edgeRecipes[i]) {
            asked = &made.edgeRecipes[i];
            const Recipe* recipe = asked->empty() ? nullptr : Recipe::find(*asked);
            working = recipe && recipe->hasWorker();
        }
        if (working) {
            if (out) out->push_back(made.edges[i]);
        } else if (!out) {
            // The first edge to be left out starts the copy with all edges before it: if edge 3 is
            // the first without a worker, edges 0 to 2 are copied and later working ones are
            // appended. If edge 0 is, the copy starts empty.
            out = std::make_unique<std::vector<ConversionEdge>>(made.edges.begin(),
                                                                made.edges.begin() + std::ptrdiff_t(i));
        }
    }
    std::lock_guard hold(offeredLock_);
    for (const Offered& offered : offered_)
        if (same(offered)) return *offered.edges;
    // The lists of earlier sets stay: a planner may still point into them.
    const std::vector<ConversionEdge>* list = out ? out.get() : &made.edges;
    // Moving the unique_ptr does not move the vector it owns, so the address taken just before
    // stays right. For the same reason, references handed out earlier survive when offered_ itself
    // grows.
    offered_.push_back({workers, std::move(out), list});
    return *offered_.back().edges;
}

std::string ToolEngine::id() const { return "legacy." + (tool_.empty() ? std::string("native") : tool_); }

std::string ToolEngine::name() const { return toolName(tool_); }

int ToolEngine::maxParallel() const { return LegacyEngines::maxParallel(tool_); }

EngineStatus ToolEngine::status() const { return LegacyEngines::status(tool_); }

// Finds the recipe by the edge's key and runs it on the single input; the edge is looked up in the
// full table, not in the list edges() offers for the current workers.
std::vector<std::filesystem::path> ToolEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                       CancelToken& cancel) const {
    const auto& edge = request.edge;
    std::string key = edgeKey(edge.from, edge.to, edge.mode);
    if (edge.from == edge.to) {
        // A re-save in the same format: the recipe of the smallest key that ends there.
        const std::string tail = ">" + edge.to.raw + ">" + std::string(EdgeModes::raw(edge.mode));
        // The map is sorted by key, so the first match is the smallest. For png to png any key
        // with target png and the same mode will do, and the leading > keeps a longer format name
        // that merely ends in png from matching. With no match the key stays as it was.
        for (const auto& [candidate, id] : recipeFor())
            if (endsWith(candidate, tail)) {
                key = candidate;
                break;
            }
    }
    const Recipe* recipe = nullptr;
    if (auto found = recipeFor().find(key); found != recipeFor().end()) recipe = Recipe::find(found->second);
    if (!recipe)
        throw WorkError("이 엔진은 " + Unicode::uppercase(edge.from.raw) + " → " + Unicode::uppercase(edge.to.raw) +
                        " 변환을 할 수 없어요.");
    // The source passed on is the request's own, which for a re-save differs from the one in the
    // chosen key.
    return LegacyRun::run(*recipe, {request.input}, edge.from, request.output, request.options, request.work, progress,
                          cancel);
}

// ---- RecipeEngine ----

std::shared_ptr<const RecipeEngine> RecipeEngine::make(const std::string& recipeID, const FormatRegistry& registry) {
    // An unknown id gives null, which callers must check. A known recipe always gives an engine,
    // even one with no edges.
    const Recipe* recipe = Recipe::find(recipeID);
    if (!recipe) return nullptr;
    std::vector<ConversionEdge> edges;
    if (auto to = outputFormat(*recipe, registry))
        for (const auto& from : inputFormats(*recipe, registry)) {
            // These edges do not pass through takes(): the recipe was asked for by id, so a source
            // equal to its target stays. The cost of 10 is below the 20 and 40 of the tool tables.
            ConversionEdge edge;
            edge.from = from;
            edge.to = *to;
            edge.cost = 10;
            edge.directOnly = true;
            edges.push_back(std::move(edge));
        }
    return std::make_shared<RecipeEngine>(*recipe, std::move(edges));
}

RecipeEngine::RecipeEngine(Recipe recipe, std::vector<ConversionEdge> edges)
    : recipe_(std::move(recipe)), edges_(std::move(edges)) {}

// Asks for the worker on every call, so the answer follows a change of workers; the static empty
// list gives the reference something lasting to point to.
const std::vector<ConversionEdge>& RecipeEngine::edges() const {
    static const std::vector<ConversionEdge> none;
    return recipe_.hasWorker() ? edges_ : none;
}

int RecipeEngine::maxParallel() const { return LegacyEngines::maxParallel(recipe_.tool); }

EngineStatus RecipeEngine::status() const {
    if (recipe_.available()) return EngineStatus::ready();
    if (!recipe_.tool.empty()) return LegacyEngines::status(recipe_.tool);
    // Without a tool there is nothing to install, so the status carries only a message.
    return {false, std::string("이 컴퓨터에서 쓸 수 없어요"), std::nullopt};
}

// Reads edges_ directly, so a route is found even when the recipe has no worker at the moment; the
// check in connect() reports usability separately. shared_from_this needs the engine to be owned
// by a shared_ptr, as make() ensures, and throws otherwise.
std::optional<ConversionRoute> RecipeEngine::route(const FormatID& from) const {
    for (const auto& edge : edges_)
        if (edge.from == from) {
            ConversionRoute route;
            route.steps.push_back({shared_from_this(), edge});
            route.cost = edge.cost;
            return route;
        }
    return std::nullopt;
}

std::vector<std::filesystem::path> RecipeEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                         CancelToken& cancel) const {
    return LegacyRun::run(recipe_, {request.input}, request.edge.from, request.output, request.options, request.work,
                          progress, cancel);
}

// ---- RecipeBatchEngine ----

RecipeBatchEngine::RecipeBatchEngine(BatchKind kind, std::set<FormatID> accepts, Recipe recipe)
    : kind_(kind), accepts_(std::move(accepts)), recipe_(std::move(recipe)) {}

EngineStatus RecipeBatchEngine::status() const {
    if (recipe_.available()) return EngineStatus::ready();
    return LegacyEngines::status(recipe_.tool);
}

std::vector<std::filesystem::path> RecipeBatchEngine::run(const std::vector<std::filesystem::path>& inputs,
                                                          const std::filesystem::path& output,
                                                          const PresetOptions& options,
                                                          const std::filesystem::path& work,
                                                          const ProgressAction& progress, CancelToken& cancel) const {
    // The whole list goes into one run, with no source format given, as the inputs may be of
    // several formats.
    return LegacyRun::run(recipe_, inputs, std::nullopt, output, options, work, progress, cancel);
}

// ---- Lists ----

std::vector<std::shared_ptr<const ToolEngine>> toolEngines(const FormatRegistry& registry) {
    // The map sorts tools by name, so this list keeps the order in which the catalog first
    // mentions them.
    std::vector<std::string> order;
    std::map<std::string, std::vector<const Recipe*>> groups;
    for (const auto& recipe : Recipe::catalog()) {
        if (role(recipe).kind != RoleKind::conversion) continue;
        // Drops only image recipes that need no tool and cannot run here. A recipe whose tool is
        // absent stays, and its engine's status then says what to install.
        if (recipe.tool.empty() && startsWith(recipe.id, "image-") && !recipe.available()) continue;
        auto [group, fresh] = groups.try_emplace(recipe.tool);
        if (fresh) order.push_back(recipe.tool);
        // Points into the catalog, and the engines keep these pointers, so the catalog must
        // outlive them.
        group->second.push_back(&recipe);
    }
    std::vector<std::shared_ptr<const ToolEngine>> engines;
    // The shared registry lives as long as the process: its engines make
    // their edges when a planner first asks.
    if (&registry == &FormatRegistry::shared()) {
        for (const auto& tool : order)
            engines.push_back(std::make_shared<ToolEngine>(
                tool,
                [recipes = groups[tool]] {
                    // Fetches the registry anew and captures only a copy of the recipe list, since
                    // groups is gone by the time this runs.
                    const FormatRegistry& shared = FormatRegistry::shared();
                    NamesFor names(shared);
                    return tableOf(recipes, shared, *names);
                },
                [recipes = groups[tool]](const FormatID& from) {
                    const FormatRegistry& shared = FormatRegistry::shared();
                    NamesFor names(shared);
                    return tableReads(recipes, shared, *names, from);
                }));
        return engines;
    }
    // No engine made here refers back to this registry: its tables are finished before the call
    // returns. The empty map leaves recipeFor() to make the keys on demand.
    NamesFor names(registry);
    for (const auto& tool : order) {
        ToolEngine::Table table = tableOf(groups[tool], registry, *names);
        engines.push_back(std::make_shared<ToolEngine>(
            tool, std::move(table.edges), std::map<std::string, std::string>(), std::move(table.edgeRecipes)));
    }
    return engines;
}

namespace {

// One set of engines per format registry for the process: the engine
// registry tells engines apart by identity.
struct Made {
    std::vector<ConversionEngineRef> conversion;
    std::vector<BatchEngineRef> batch;
};

const Made& made(const FormatRegistry& registry) {
    static std::mutex lock;
    static std::map<const FormatRegistry*, Made> lists;
    std::lock_guard hold(lock);
    // Later insertions do not move map entries, so the returned reference stays good after the
    // lock is released.
    auto [entry, fresh] = lists.try_emplace(&registry);
    if (!fresh) return entry->second;
    for (auto& engine : toolEngines(registry)) entry->second.conversion.push_back(std::move(engine));
    NamesFor names(registry);
    for (const auto& recipe : Recipe::catalog()) {
        Role r = role(recipe);
        if (r.kind != RoleKind::batch || !r.batch) continue;
        const auto& formats = names->of(recipe);
        entry->second.batch.push_back(
            std::make_shared<RecipeBatchEngine>(*r.batch, std::set<FormatID>(formats.begin(), formats.end()), recipe));
    }
    return entry->second;
}

} // namespace

// Copies the list but not the engines: each call hands out the same objects, so their identity
// holds.
std::vector<ConversionEngineRef> all(const FormatRegistry& registry) { return made(registry).conversion; }

std::vector<BatchEngineRef> batch(const FormatRegistry& registry) { return made(registry).batch; }

std::vector<Preset> presets(const FormatRegistry& registry) {
    std::vector<Preset> out;
    NamesFor names(registry);
    for (const auto& recipe : Recipe::catalog()) {
        if (role(recipe).kind != RoleKind::preset) continue;
        Preset p;
        // The prefix keeps these ids apart from the recipe's own, which is kept in p.recipe for
        // running it.
        p.id = "legacy." + recipe.id;
        p.name = recipe.name;
        p.shortName = recipe.name;
        p.icon = "clock.arrow.circlepath";
        p.kind = PresetKind::convert;
        p.target = outputFormat(recipe, registry);
        p.mode = EdgeMode::convert;
        p.recipe = recipe.id;
        // A recipe that names no inputs leaves inputFormats untouched, which differs from setting
        // it to an empty set.
        if (!recipe.inputs.empty()) {
            const auto& formats = names->of(recipe);
            p.inputFormats = std::set<FormatID>(formats.begin(), formats.end());
        }
        out.push_back(std::move(p));
    }
    return out;
}

void connect() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Only the function is registered; the presets are made when the source is called.
        BuiltInPresets::setRecipePresetSource([] { return presets(FormatRegistry::shared()); });
        setRecipeChecker([](const std::string& recipeID, const FormatID& input) -> std::optional<RecipeCheck> {
            auto engine = RecipeEngine::make(recipeID);
            // An unknown recipe id gives no check at all, whereas a known recipe that does not
            // read the input gives a check with an empty route.
            if (!engine) return std::nullopt;
            RecipeCheck check;
            check.route = engine->route(input);
            check.usable = engine->recipe().available();
            if (!engine->recipe().tool.empty()) check.toolStatus = status(engine->recipe().tool);
            return check;
        });
    });
}

} // namespace KestCore::LegacyEngines
