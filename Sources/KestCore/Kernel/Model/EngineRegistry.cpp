/*
 * Holds the registered engines, answers which can run, and hands the route planner their edges and
 * priorities. One mutex guards the lists, the order and the cached planner; statuses are asked on
 * copies taken under it, so a slow engine does not hold up other callers. A snapshot has two
 * forms: maps filled at once, or shared state that asks an engine when a question first needs it.
 * Each snapshot method picks the form by testing `onDemand`.
 */
#include "KestCore/Kernel/Model/EngineRegistry.hpp"

#include <algorithm>
#include <unordered_map>

namespace KestCore {

namespace {

// The place in the list is the priority, lower first in the order: index 3 gives 3, while index 12
// and an unknown id both give 9.
int priorityIn(const std::vector<std::string>& order, std::string_view engineID) {
    auto it = std::find(order.begin(), order.end(), engineID);
    if (it == order.end()) return EngineRegistry::maxPriority;
    return static_cast<int>(std::min<std::ptrdiff_t>(it - order.begin(), EngineRegistry::maxPriority));
}

} // namespace

// A status asks for outside programs, and for the translation server over
// the network: a conversion asks only the engines its route comes near.
struct EngineSnapshot::OnDemand {
    // A once_flag can be neither copied nor moved, so the slots live in one array that is
    // allocated once and never grows.
    struct Slot {
        std::once_flag asked;
        EngineStatus status;
    };

    std::vector<ConversionEngineRef> engines;
    std::vector<BatchEngineRef> batchEngines;
    std::unordered_map<std::string, std::size_t> byID; // the first engine of an id
    std::unique_ptr<Slot[]> slots;
    std::once_flag batchAsked;
    std::map<BatchKind, EngineStatus> batch;
    bool listing = false;

    // `slots` is sized from the member `engines`, as the parameter has been moved from by then.
    // This relies on `engines` being declared before `slots`.
    OnDemand(std::vector<ConversionEngineRef> all, std::vector<BatchEngineRef> allBatch, bool forListing)
        : engines(std::move(all)), batchEngines(std::move(allBatch)), slots(new Slot[engines.size()]),
          listing(forListing) {
        byID.reserve(engines.size());
        for (std::size_t i = 0; i < engines.size(); ++i) byID.try_emplace(engines[i]->id(), i);
    }

    // Threads asking at the same time wait for the first one's answer. If the engine throws, the
    // flag stays unset and the next caller asks again. The reference stays valid as long as this
    // object lives.
    const EngineStatus& status(std::size_t i) {
        std::call_once(slots[i].asked,
                       [&] { slots[i].status = listing ? engines[i]->listedStatus() : engines[i]->status(); });
        return slots[i].status;
    }

    const EngineStatus* status(std::string_view id) {
        auto found = byID.find(std::string(id));
        return found == byID.end() ? nullptr : &status(found->second);
    }

    // The first question about any kind asks all batch engines; the listing flag plays no part
    // here.
    const std::map<BatchKind, EngineStatus>& batchStatuses() {
        std::call_once(batchAsked, [&] { batch = batchStatusesOf(batchEngines); });
        return batch;
    }

    // A kind takes its first available engine's status, else its last engine's.
    static std::map<BatchKind, EngineStatus> batchStatusesOf(const std::vector<BatchEngineRef>& list) {
        std::map<BatchKind, EngineStatus> statuses;
        for (const auto& engine : list) {
            EngineStatus status = engine->status();
            // try_emplace gets a copy, so `status` can still be moved below. Unavailable,
            // available, available keeps the second; two unavailable ones keep the last.
            auto [it, inserted] = statuses.try_emplace(engine->kind(), status);
            if (!inserted && !it->second.available) it->second = std::move(status);
        }
        return statuses;
    }
};

// EngineSnapshot

std::set<std::string> EngineSnapshot::availableIDs() const {
    std::set<std::string> ids;
    if (onDemand) {
        for (std::size_t i = 0; i < onDemand->engines.size(); ++i)
            if (onDemand->status(i).available) ids.insert(onDemand->engines[i]->id());
        return ids;
    }
    for (const auto& [id, status] : conversion)
        if (status.available) ids.insert(id);
    return ids;
}

// The pointer leads into this snapshot's map or the shared on-demand state, so it must not outlive
// them.
const EngineStatus* EngineSnapshot::status(std::string_view engineID) const {
    if (onDemand) return onDemand->status(engineID);
    auto it = conversion.find(std::string(engineID));
    return it == conversion.end() ? nullptr : &it->second;
}

std::optional<std::string> EngineSnapshot::name(std::string_view engineID) const {
    if (onDemand) {
        auto found = onDemand->byID.find(std::string(engineID));
        if (found == onDemand->byID.end()) return std::nullopt;
        return onDemand->engines[found->second]->name();
    }
    auto it = names.find(std::string(engineID));
    if (it == names.end()) return std::nullopt;
    return it->second;
}

// An id that no engine has counts as not available.
bool EngineSnapshot::isAvailable(std::string_view engineID) const {
    const EngineStatus* found = status(engineID);
    return found && found->available;
}

bool EngineSnapshot::isAvailable(BatchKind kind) const {
    const auto& statuses = onDemand ? onDemand->batchStatuses() : batch;
    auto it = statuses.find(kind);
    return it != statuses.end() && it->second.available;
}

// The on-demand lookup shares ownership of its state and works on after the snapshot is gone; the
// other captures `this` and needs the snapshot to stay in place.
RoutePlanner::StatusLookup EngineSnapshot::lookup() const {
    if (onDemand) return [source = onDemand](const std::string& id) { return source->status(id); };
    return [this](const std::string& id) { return status(id); };
}

// EngineRegistry

const std::vector<std::string>& EngineRegistry::defaultPriorityOrder() {
    // From "doc.sheet" at index 9 onwards the cap applies, so those engines tie with each other
    // and with unlisted ones.
    static const std::vector<std::string> order{
        "visual.image", "visual.pdf", "visual.webp", "visual.metadata.imageio",
        "subtitles",    "doc.rhwp",   "doc.hwpx",    "doc.markdown",
        "doc.native",   "doc.sheet",  "doc.ooxml",   "doc.data",
        "ffmpeg",
    };
    return order;
}

EngineRegistry::EngineRegistry(std::vector<std::string> priorityOrder) : order_(std::move(priorityOrder)) {}

void EngineRegistry::register_(ConversionEngineRef engine) {
    const std::string id = engine->id();
    std::lock_guard guard(lock_);
    // Dropping the cached planner makes the next caller build one with this engine; the new
    // generation stops a build already under way from being cached.
    planner_.reset();
    ++generation_;
    for (auto& entry : conversionEngines_)
        if (entry->id() == id) {
            // Taking over the old place keeps the engine's rank in registration order.
            entry = std::move(engine);
            return;
        }
    conversionEngines_.push_back(std::move(engine));
}

// The planner is built from conversion engines only, so its cache stays.
void EngineRegistry::register_(BatchEngineRef engine) {
    std::lock_guard guard(lock_);
    batchEngines_.push_back(std::move(engine));
}

void EngineRegistry::register_(const std::vector<ConversionEngineRef>& engines) {
    // Each call takes the lock itself, since the mutex is not recursive; another thread may
    // therefore see part of the list registered.
    for (const auto& engine : engines) register_(engine);
}

// The copied references keep the engines alive while a caller uses them without the lock, even if
// one is replaced meanwhile.
std::vector<ConversionEngineRef> EngineRegistry::all() const {
    std::lock_guard guard(lock_);
    return conversionEngines_;
}

std::vector<BatchEngineRef> EngineRegistry::allBatch() const {
    std::lock_guard guard(lock_);
    return batchEngines_;
}

ConversionEngineRef EngineRegistry::engine(std::string_view id) const {
    for (auto& engine : all())
        if (engine->id() == id) return engine;
    return nullptr;
}

BatchEngineRef EngineRegistry::batchEngine(BatchKind kind, const std::vector<FormatID>& accepting) const {
    for (auto& engine : allBatch()) {
        if (engine->kind() != kind) continue;
        const auto accepts = engine->accepts();
        // An empty `accepts` takes any format, and an empty `accepting` passes every engine of the
        // kind.
        if (!accepts.empty() &&
            !std::all_of(accepting.begin(), accepting.end(), [&](const FormatID& id) { return accepts.count(id); }))
            continue;
        // Asked last, because a status may search the disk.
        if (engine->status().available) return engine;
    }
    return nullptr;
}

// Joins the formats of all engines of the kind, available or not: {pdf} and {png} give both. A
// single engine that takes anything settles the answer as the empty set. One engine need not take
// the whole union, which batchEngine does require.
std::optional<std::set<FormatID>> EngineRegistry::batchAccepts(BatchKind kind) const {
    std::optional<std::set<FormatID>> union_;
    for (const auto& engine : allBatch()) {
        if (engine->kind() != kind) continue;
        auto accepts = engine->accepts();
        if (accepts.empty()) return std::set<FormatID>{};
        if (!union_) union_.emplace();
        union_->insert(accepts.begin(), accepts.end());
    }
    return union_;
}

std::vector<std::string> EngineRegistry::priorityOrder() const {
    std::lock_guard guard(lock_);
    return order_;
}

void EngineRegistry::setPriorityOrder(std::vector<std::string> order) {
    std::lock_guard guard(lock_);
    order_ = std::move(order);
    // The planner carries its own copy of the order, so a changed order needs a new planner.
    planner_.reset();
    ++generation_;
}

int EngineRegistry::priority(std::string_view engineID) const { return priorityIn(priorityOrder(), engineID); }

// Asks every engine before returning, so it takes as long as all their statuses together. The two
// lists are copied under separate locks.
EngineSnapshot EngineRegistry::snapshot() const {
    EngineSnapshot snapshot;
    for (const auto& engine : all()) {
        const std::string id = engine->id();
        snapshot.conversion[id] = engine->status();
        snapshot.names[id] = engine->name();
    }
    snapshot.batch = EngineSnapshot::OnDemand::batchStatusesOf(allBatch());
    return snapshot;
}

EngineSnapshot EngineRegistry::onDemand() const {
    EngineSnapshot snapshot;
    // Building the state reads only the engines' ids; no status is asked yet.
    snapshot.onDemand = std::make_shared<EngineSnapshot::OnDemand>(all(), allBatch(), false);
    return snapshot;
}

EngineSnapshot EngineRegistry::listing() const {
    EngineSnapshot snapshot;
    snapshot.onDemand = std::make_shared<EngineSnapshot::OnDemand>(all(), allBatch(), true);
    return snapshot;
}

// Works in three steps: copy the inputs under the lock, build without it, then lock again to store
// the result. Threads arriving together may each build a planner, and the first to finish has its
// own cached.
RoutePlanner EngineRegistry::planner() const {
    std::vector<std::string> order;
    std::vector<ConversionEngineRef> engines;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        if (planner_) return *planner_;
        order = order_;
        engines = conversionEngines_;
        generation = generation_;
    }
    // Built outside the lock: the engines give their edges meanwhile.
    RoutePlanner built(std::move(engines), FormatRegistry::shared(),
                       [order = std::move(order)](std::string_view id) { return priorityIn(order, id); });
    std::lock_guard guard(lock_);
    // If the generation was 5 at the copy and a registration made it 6, this planner lacks that
    // engine: the caller still gets it, but it is not cached.
    if (!planner_ && generation == generation_) planner_ = built;
    return built;
}

} // namespace KestCore
