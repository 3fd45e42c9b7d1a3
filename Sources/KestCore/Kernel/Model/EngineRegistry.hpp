#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Model/RoutePlanner.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// The statuses of all engines and batch kinds at one moment; or, taken on
// demand, of each engine the first time it is asked for (the maps then stay
// empty and the questions below answer).
struct EngineSnapshot {
    std::map<std::string, EngineStatus> conversion;
    std::map<std::string, std::string> names;
    // Only kinds with at least one registered engine.
    std::map<BatchKind, EngineStatus> batch;

    struct OnDemand;
    std::shared_ptr<OnDemand> onDemand;

    bool operator==(const EngineSnapshot&) const = default;

    // Asks every engine.
    std::set<std::string> availableIDs() const;
    bool isAvailable(std::string_view engineID) const;
    bool isAvailable(BatchKind kind) const;
    // Null when no engine has the id.
    const EngineStatus* status(std::string_view engineID) const;
    std::optional<std::string> name(std::string_view engineID) const;
    // For the route planner; the snapshot must outlive it.
    RoutePlanner::StatusLookup lookup() const;
};

// The engines of one owner (the application kernel, the command line), in
// registration order; that order is the last tie-break wherever engines
// compete. Filled once, then read from any thread.
class EngineRegistry {
public:
    static constexpr int maxPriority = 9;
    static const std::vector<std::string>& defaultPriorityOrder();

    explicit EngineRegistry(std::vector<std::string> priorityOrder);
    EngineRegistry(const EngineRegistry&) = delete;
    EngineRegistry& operator=(const EngineRegistry&) = delete;

    // An engine whose id is already registered is replaced in place.
    void register_(ConversionEngineRef engine);
    // Always appended, never merged.
    void register_(BatchEngineRef engine);
    void register_(const std::vector<ConversionEngineRef>& engines);

    std::vector<ConversionEngineRef> all() const;
    std::vector<BatchEngineRef> allBatch() const;
    // Null when no engine has exactly this id.
    ConversionEngineRef engine(std::string_view id) const;
    // The first registered, available engine of the kind that takes every format.
    BatchEngineRef batchEngine(BatchKind kind, const std::vector<FormatID>& accepting) const;
    // Absent: no engine of the kind; empty: any input.
    std::optional<std::set<FormatID>> batchAccepts(BatchKind kind) const;

    std::vector<std::string> priorityOrder() const;
    void setPriorityOrder(std::vector<std::string> order);
    // Position in the priority order, capped at maxPriority; unknown ids get maxPriority.
    int priority(std::string_view engineID) const;

    EngineSnapshot snapshot() const;
    // Asks no engine until a question needs it; each engine is asked once.
    EngineSnapshot onDemand() const;
    // The same with each engine's listed status: for listings, which reach
    // no server.
    EngineSnapshot listing() const;
    // Built once and kept until an engine is registered or the order changes.
    RoutePlanner planner() const;

private:
    mutable std::mutex lock_;
    std::vector<ConversionEngineRef> conversionEngines_;
    std::vector<BatchEngineRef> batchEngines_;
    std::vector<std::string> order_;
    mutable std::optional<RoutePlanner> planner_;
    std::uint64_t generation_ = 0; // counts registrations and order changes
};

} // namespace KestCore
