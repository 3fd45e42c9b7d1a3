#include "KestCore/Kernel/Model/EngineRegistry.hpp"

#include <algorithm>

namespace KestCore {

namespace {

int priorityIn(const std::vector<std::string>& order, std::string_view engineID) {
    auto it = std::find(order.begin(), order.end(), engineID);
    if (it == order.end()) return EngineRegistry::maxPriority;
    return static_cast<int>(std::min<std::ptrdiff_t>(it - order.begin(), EngineRegistry::maxPriority));
}

} // namespace

// EngineSnapshot

std::set<std::string> EngineSnapshot::availableIDs() const {
    std::set<std::string> ids;
    for (const auto& [id, status] : conversion)
        if (status.available) ids.insert(id);
    return ids;
}

bool EngineSnapshot::isAvailable(std::string_view engineID) const {
    auto it = conversion.find(std::string(engineID));
    return it != conversion.end() && it->second.available;
}

bool EngineSnapshot::isAvailable(BatchKind kind) const {
    auto it = batch.find(kind);
    return it != batch.end() && it->second.available;
}

// EngineRegistry

const std::vector<std::string>& EngineRegistry::defaultPriorityOrder() {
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
    for (auto& entry : conversionEngines_)
        if (entry->id() == id) {
            entry = std::move(engine);
            return;
        }
    conversionEngines_.push_back(std::move(engine));
}

void EngineRegistry::register_(BatchEngineRef engine) {
    std::lock_guard guard(lock_);
    batchEngines_.push_back(std::move(engine));
}

void EngineRegistry::register_(const std::vector<ConversionEngineRef>& engines) {
    for (const auto& engine : engines) register_(engine);
}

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
        if (!accepts.empty() &&
            !std::all_of(accepting.begin(), accepting.end(), [&](const FormatID& id) { return accepts.count(id); }))
            continue;
        if (engine->status().available) return engine;
    }
    return nullptr;
}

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
}

int EngineRegistry::priority(std::string_view engineID) const { return priorityIn(priorityOrder(), engineID); }

EngineSnapshot EngineRegistry::snapshot() const {
    EngineSnapshot snapshot;
    for (const auto& engine : all()) {
        const std::string id = engine->id();
        snapshot.conversion[id] = engine->status();
        snapshot.names[id] = engine->name();
    }
    // A kind takes its first available engine's status, else its last engine's.
    for (const auto& engine : allBatch()) {
        EngineStatus status = engine->status();
        auto [it, inserted] = snapshot.batch.try_emplace(engine->kind(), status);
        if (!inserted && !it->second.available) it->second = std::move(status);
    }
    return snapshot;
}

RoutePlanner EngineRegistry::planner() const {
    auto order = priorityOrder();
    return RoutePlanner(all(), FormatRegistry::shared(),
                        [order = std::move(order)](std::string_view id) { return priorityIn(order, id); });
}

} // namespace KestCore
