#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

struct RouteStep {
    ConversionEngineRef engine;
    ConversionEdge edge;

    std::string engineID() const { return engine->id(); }
    bool operator==(const RouteStep&) const = default;
};

struct ConversionRoute {
    std::vector<RouteStep> steps; // 1 to 3 from the planner
    int cost = 0;

    std::vector<std::string> engineIDs() const;
    const FormatID& from() const { return steps.front().edge.from; }
    const FormatID& to() const { return steps.back().edge.to; }
    int hops() const { return static_cast<int>(steps.size()); }
    std::vector<FormatID> formats() const;
    // "heic → png → webp (3)"
    std::string description() const;
    bool operator==(const ConversionRoute&) const = default;
};

// A route planned as if missing packages were installed, and those packages
// in the order the route first needs them.
struct AssumedRoute {
    ConversionRoute route;
    std::vector<std::string> packages;
};

// Chains at most three engine edges from a source format to a target
// format: cheapest first, then fewer hops, then higher-priority engines.
// Immutable once built; usable from any thread. The engines' edges are
// indexed on the first request that needs them: a request from a format to
// itself that an engine's own edge answers asks only the engines that could
// beat that edge, which holds because no edge costs less than nothing. The
// format registry must outlive the planner (the shared one does).
class RoutePlanner {
public:
    static constexpr int maxHops = 3;
    using PriorityRule = std::function<int(std::string_view engineID)>;
    // An engine's status, asked only when a route would take one of its
    // edges; null for an engine it does not know.
    using StatusLookup = std::function<const EngineStatus*(const std::string& engineID)>;

    RoutePlanner(std::vector<ConversionEngineRef> engines, const FormatRegistry& registry,
                 const PriorityRule& priority);

    const std::vector<ConversionEngineRef>& engines() const;

    // Every engine may be used.
    std::optional<ConversionRoute> plan(const FormatID& from, const FormatID& to, EdgeMode mode) const;
    // Only engines whose id is in `available`.
    std::optional<ConversionRoute> plan(const FormatID& from, const FormatID& to, EdgeMode mode,
                                        const std::set<std::string>& available) const;
    // Only engines whose status is available.
    std::optional<ConversionRoute> planByStatus(const FormatID& from, const FormatID& to, EdgeMode mode,
                                                const StatusLookup& statuses) const;
    // Engines that are available or name an install package count as usable.
    std::optional<AssumedRoute> planAssumingInstalled(const FormatID& from, const FormatID& to, EdgeMode mode,
                                                      const std::map<std::string, EngineStatus>& statuses) const;
    std::optional<AssumedRoute> planAssumingInstalledByStatus(const FormatID& from, const FormatID& to, EdgeMode mode,
                                                              const StatusLookup& statuses) const;

    // The formats the available engines read and write, over all their
    // edges. An engine is asked only when it would add a format.
    struct Ends {
        std::set<FormatID> readable, writable;
    };
    Ends ends(const StatusLookup& statuses) const;

    // Every format a route reaches, without the source; by cost, then id.
    std::vector<FormatID> targets(const FormatID& from, EdgeMode mode) const;
    std::vector<FormatID> targets(const FormatID& from, EdgeMode mode, const std::set<std::string>& available) const;

    struct Index;
    struct Allowed;

private:
    std::optional<ConversionRoute> planWith(const FormatID& from, const FormatID& to, EdgeMode mode,
                                            Allowed& allowed) const;
    std::vector<FormatID> targetsWith(const FormatID& from, EdgeMode mode, Allowed& allowed) const;
    Allowed allowedFrom(const std::set<std::string>& available) const;
    std::optional<ConversionRoute> ownSameFormatEdge(const FormatID& format, EdgeMode mode, Allowed& allowed) const;
    // The engines' edges, indexed on first use.
    const Index& indexed() const;

    std::shared_ptr<Index> index_;
};

} // namespace KestCore
