#include "KestCore/Kernel/Model/RoutePlanner.hpp"
#include "KestCore/Platform/Numbers.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <unordered_map>

namespace KestCore {

// Formats are numbered once per planner so that a search works on small
// integers and flat arrays instead of hashing format texts.
struct RoutePlanner::Index {
    struct Candidate {
        int engine = 0;
        const ConversionEdge* edge = nullptr; // in `offered`, which never changes once built
        int hopCost = 0;
        int priority = 0;
        int from = 0;
        int to = 0;
    };

    std::vector<ConversionEngineRef> engines;
    std::vector<std::vector<ConversionEdge>> offered; // each engine's edges, as it gave them
    std::vector<std::string> ids;
    std::vector<int> priorities;
    std::vector<Candidate> candidates;
    std::vector<FormatID> formats;
    std::unordered_map<FormatID, int> formatNumber;
    std::vector<std::vector<int>> byFrom;  // candidate numbers per source format
    std::vector<std::vector<int>> writers; // convert candidates per target format
    const FormatRegistry* registry = nullptr;

    int number(const FormatID& id) {
        auto [it, inserted] = formatNumber.try_emplace(id, static_cast<int>(formats.size()));
        if (inserted) {
            formats.push_back(id);
            byFrom.emplace_back();
            writers.emplace_back();
        }
        return it->second;
    }

    int find(const FormatID& id) const {
        auto it = formatNumber.find(id);
        return it == formatNumber.end() ? -1 : it->second;
    }
};

namespace {

using Index = RoutePlanner::Index;
using Candidate = Index::Candidate;

struct Steps {
    std::array<int, RoutePlanner::maxHops> candidate{};
    int count = 0;
};

struct Entry {
    int cost = 0;
    int hops = 0;
    int priority = 0;
    int format = 0;
    int phase = 0;
    Steps steps;
};

bool less(const Entry& a, const Entry& b) {
    if (a.cost != b.cost) return a.cost < b.cost;
    if (a.hops != b.hops) return a.hops < b.hops;
    return a.priority < b.priority;
}

// A binary min-heap whose sift order decides which of several equal entries
// leaves first; route ties depend on exactly this order.
class EntryHeap {
public:
    bool empty() const { return items_.empty(); }

    void push(const Entry& entry) {
        items_.push_back(entry);
        size_t i = items_.size() - 1;
        while (i > 0) {
            size_t parent = (i - 1) / 2;
            if (!less(items_[i], items_[parent])) break;
            std::swap(items_[i], items_[parent]);
            i = parent;
        }
    }

    Entry take() {
        std::swap(items_.front(), items_.back());
        Entry least = items_.back();
        items_.pop_back();
        size_t i = 0;
        const size_t n = items_.size();
        while (true) {
            size_t choice = i;
            size_t left = 2 * i + 1, right = left + 1;
            if (left < n && less(items_[left], items_[choice])) choice = left;
            if (right < n && less(items_[right], items_[choice])) choice = right;
            if (choice == i) break;
            std::swap(items_[i], items_[choice]);
            i = choice;
        }
        return least;
    }

private:
    std::vector<Entry> items_;
};

bool isSpecial(EdgeMode mode) { return mode != EdgeMode::convert; }

// Where a route stands after taking `edge` from a state, or nothing when the
// edge may not be taken there. 0: open, 1: after OCR (conversions may
// follow), 2: closed.
std::optional<int> nextPhase(const ConversionEdge& edge, int hops, int phase, EdgeMode mode) {
    if (!isSpecial(mode)) {
        if (phase != 0 || edge.mode != EdgeMode::convert) return std::nullopt;
        if (hops == 0) return edge.directOnly ? 2 : 0;
        if (edge.directOnly) return std::nullopt;
        return 0;
    }
    const bool beforeConversion = mode == EdgeMode::ocr || mode == EdgeMode::upscale;
    if (phase == 0 && edge.mode == mode) {
        if (hops == 0) {
            if (edge.directOnly) return 2;
            return mode == EdgeMode::ocr ? 1 : 2;
        }
        if (beforeConversion && !edge.directOnly) return mode == EdgeMode::ocr ? 1 : 2;
        return std::nullopt;
    }
    if (phase == 0 && edge.mode == EdgeMode::convert && hops == 0) {
        if (beforeConversion && !edge.directOnly && edge.to.raw == "png") return 0;
        return std::nullopt;
    }
    if (phase == 1 && edge.mode == EdgeMode::convert && !edge.directOnly) return 1;
    return std::nullopt;
}

struct SourceTest {
    const FormatID* source;
    bool sourceIsImage;

    bool admits(const ConversionEdge& edge) const {
        if (edge.imageSources && *edge.imageSources != sourceIsImage) return false;
        if (edge.originals && !edge.originals->count(*source)) return false;
        return true;
    }
};

struct Recorded {
    bool present = false;
    int cost = 0;
    int hops = 0;
    int priority = 0;
    Steps steps;
};

// Uniform-cost search over (format, hops, phase); no early stop, so every
// format's best route is known when the queue runs dry.
std::vector<Recorded> search(const Index& index, int source, int target, EdgeMode mode,
                             const std::vector<char>& allowed) {
    const int formatCount = static_cast<int>(index.formats.size());
    constexpr int phases = 3;
    constexpr int hopSlots = RoutePlanner::maxHops + 1;
    auto stateOf = [&](int format, int hops, int phase) { return (format * hopSlots + hops) * phases + phase; };

    std::vector<int> best(static_cast<size_t>(formatCount) * hopSlots * phases, INT_MAX);
    std::vector<Recorded> results(formatCount);
    const bool special = isSpecial(mode);
    const SourceTest sourceTest{&index.formats[source], index.registry->isRasterImage(index.formats[source])};

    EntryHeap queue;
    queue.push(Entry{0, 0, 0, source, 0, {}});
    best[stateOf(source, 0, 0)] = 0;

    while (!queue.empty()) {
        const Entry entry = queue.take();
        if (best[stateOf(entry.format, entry.hops, entry.phase)] < entry.cost) continue;

        if (entry.steps.count > 0 && (!special || entry.phase != 0)) {
            Recorded& recorded = results[entry.format];
            const bool better =
                !recorded.present || entry.cost < recorded.cost ||
                (entry.cost == recorded.cost &&
                 (entry.hops < recorded.hops || (entry.hops == recorded.hops && entry.priority < recorded.priority)));
            if (better) recorded = {true, entry.cost, entry.hops, entry.priority, entry.steps};
            if (entry.format == target) continue;
        }

        if (entry.hops >= RoutePlanner::maxHops || entry.phase > 1) continue;
        for (int number : index.byFrom[entry.format]) {
            const Candidate& candidate = index.candidates[number];
            const ConversionEdge& edge = *candidate.edge;
            if (!allowed[candidate.engine]) continue;
            if (!sourceTest.admits(edge)) continue;
            if (edge.mode == EdgeMode::convert && candidate.from == candidate.to) continue;
            auto phase = nextPhase(edge, entry.hops, entry.phase, mode);
            if (!phase) continue;
            const int cost = entry.cost + candidate.hopCost;
            int& seen = best[stateOf(candidate.to, entry.hops + 1, *phase)];
            if (seen <= cost) continue;
            seen = cost;
            Entry next{cost, entry.hops + 1, entry.priority + candidate.priority, candidate.to, *phase, entry.steps};
            next.steps.candidate[next.steps.count++] = number;
            queue.push(next);
        }
    }
    return results;
}

ConversionRoute routeOf(const Index& index, const Recorded& recorded) {
    ConversionRoute route;
    route.cost = recorded.cost;
    for (int i = 0; i < recorded.steps.count; ++i) {
        const Candidate& candidate = index.candidates[recorded.steps.candidate[i]];
        route.steps.push_back({index.engines[candidate.engine], *candidate.edge});
    }
    return route;
}

// A request whose source and target are the same format: the engine's own
// edge of the mode, or for convert a plain re-save by an engine that both
// reads and writes the format.
std::optional<ConversionRoute> sameFormat(const Index& index, int format, EdgeMode mode,
                                          const std::vector<char>& allowed) {
    const FormatID& id = index.formats[format];
    const SourceTest sourceTest{&id, index.registry->isRasterImage(id)};
    const Candidate* chosen = nullptr;
    for (int number : index.byFrom[format]) {
        const Candidate& candidate = index.candidates[number];
        if (candidate.to != format || candidate.edge->mode != mode || !allowed[candidate.engine]) continue;
        if (!sourceTest.admits(*candidate.edge)) continue;
        if (!chosen || candidate.hopCost < chosen->hopCost ||
            (candidate.hopCost == chosen->hopCost && candidate.engine < chosen->engine))
            chosen = &candidate;
    }
    if (chosen) return ConversionRoute{{{index.engines[chosen->engine], *chosen->edge}}, chosen->hopCost};
    if (mode != EdgeMode::convert) return std::nullopt;

    std::vector<char> reader(index.engines.size(), 0);
    for (int number : index.byFrom[format]) {
        const Candidate& candidate = index.candidates[number];
        if (candidate.edge->mode == EdgeMode::convert && allowed[candidate.engine]) reader[candidate.engine] = 1;
    }
    for (int number : index.writers[format]) {
        const Candidate& candidate = index.candidates[number];
        if (!reader[candidate.engine] || !allowed[candidate.engine]) continue;
        if (!chosen || candidate.hopCost < chosen->hopCost ||
            (candidate.hopCost == chosen->hopCost && candidate.engine < chosen->engine))
            chosen = &candidate;
    }
    if (!chosen) return std::nullopt;
    ConversionEdge resave{id, id, 10, EdgeMode::convert, false, std::nullopt, std::nullopt};
    return ConversionRoute{{{index.engines[chosen->engine], resave}}, 10 + index.priorities[chosen->engine]};
}

} // namespace

// ConversionRoute

std::vector<std::string> ConversionRoute::engineIDs() const {
    std::vector<std::string> ids;
    ids.reserve(steps.size());
    for (const auto& step : steps) ids.push_back(step.engineID());
    return ids;
}

std::vector<FormatID> ConversionRoute::formats() const {
    std::vector<FormatID> list;
    if (steps.empty()) return list;
    list.push_back(steps.front().edge.from);
    for (const auto& step : steps) list.push_back(step.edge.to);
    return list;
}

std::string ConversionRoute::description() const {
    std::string text;
    for (const auto& format : formats()) {
        if (!text.empty()) text += " \u2192 ";
        text += format.raw;
    }
    text += " (" + Numbers::decimal(cost) + ")";
    return text;
}

// RoutePlanner

RoutePlanner::RoutePlanner(std::vector<ConversionEngineRef> engines, const FormatRegistry& registry,
                           const PriorityRule& priority) {
    auto index = std::make_shared<Index>();
    index->registry = &registry;
    index->engines = std::move(engines);
    // Every start builds this table of thousands of edges: sized once, not
    // grown, and the candidates point into the engines' own lists instead of
    // holding a second copy of each edge.
    auto& offered = index->offered;
    offered.reserve(index->engines.size());
    std::size_t total = 0;
    for (const auto& engine : index->engines) {
        offered.push_back(engine->edges());
        total += offered.back().size();
    }
    index->candidates.reserve(total);
    index->formatNumber.reserve(512);
    // An engine's edges come in runs from one source, so its number is looked up once per run.
    const FormatID* lastFrom = nullptr;
    int lastFromNumber = 0;
    for (size_t e = 0; e < index->engines.size(); ++e) {
        const auto& engine = *index->engines[e];
        index->ids.push_back(engine.id());
        const int rank = std::clamp(priority(index->ids.back()), 0, 9);
        index->priorities.push_back(rank);
        for (const auto& edge : offered[e]) {
            Candidate candidate;
            candidate.engine = static_cast<int>(e);
            candidate.hopCost = edge.cost + rank;
            candidate.priority = rank;
            if (!lastFrom || *lastFrom != edge.from) {
                lastFrom = &edge.from;
                lastFromNumber = index->number(edge.from);
            }
            candidate.from = lastFromNumber;
            candidate.to = index->number(edge.to);
            candidate.edge = &edge;
            const int number = static_cast<int>(index->candidates.size());
            index->byFrom[candidate.from].push_back(number);
            if (edge.mode == EdgeMode::convert) index->writers[candidate.to].push_back(number);
            index->candidates.push_back(std::move(candidate));
        }
    }
    index_ = std::move(index);
}

const std::vector<ConversionEngineRef>& RoutePlanner::engines() const { return index_->engines; }

std::vector<char> RoutePlanner::allowedFrom(const std::set<std::string>& available) const {
    std::vector<char> allowed(index_->ids.size());
    for (size_t e = 0; e < allowed.size(); ++e) allowed[e] = available.count(index_->ids[e]) ? 1 : 0;
    return allowed;
}

std::optional<ConversionRoute> RoutePlanner::planWith(const FormatID& from, const FormatID& to, EdgeMode mode,
                                                      const std::vector<char>& allowed) const {
    const int source = index_->find(from);
    const int target = index_->find(to);
    if (source < 0 || target < 0) return std::nullopt;
    if (source == target)
        if (auto route = sameFormat(*index_, source, mode, allowed)) return route;
    auto results = search(*index_, source, target, mode, allowed);
    if (!results[target].present) return std::nullopt;
    return routeOf(*index_, results[target]);
}

std::optional<ConversionRoute> RoutePlanner::plan(const FormatID& from, const FormatID& to, EdgeMode mode) const {
    return planWith(from, to, mode, std::vector<char>(index_->ids.size(), 1));
}

std::optional<ConversionRoute> RoutePlanner::plan(const FormatID& from, const FormatID& to, EdgeMode mode,
                                                  const std::set<std::string>& available) const {
    return planWith(from, to, mode, allowedFrom(available));
}

std::optional<AssumedRoute>
RoutePlanner::planAssumingInstalled(const FormatID& from, const FormatID& to, EdgeMode mode,
                                    const std::map<std::string, EngineStatus>& statuses) const {
    std::vector<char> usable(index_->ids.size(), 0);
    for (size_t e = 0; e < usable.size(); ++e) {
        auto it = statuses.find(index_->ids[e]);
        usable[e] = it != statuses.end() && (it->second.available || it->second.package);
    }
    auto route = planWith(from, to, mode, usable);
    if (!route) return std::nullopt;
    AssumedRoute answer{std::move(*route), {}};
    for (const auto& id : answer.route.engineIDs()) {
        auto it = statuses.find(id);
        if (it == statuses.end() || it->second.available || !it->second.package) continue;
        const std::string& package = *it->second.package;
        if (std::find(answer.packages.begin(), answer.packages.end(), package) == answer.packages.end())
            answer.packages.push_back(package);
    }
    return answer;
}

std::vector<FormatID> RoutePlanner::targetsWith(const FormatID& from, EdgeMode mode,
                                                const std::vector<char>& allowed) const {
    const int source = index_->find(from);
    if (source < 0) return {};
    auto results = search(*index_, source, -1, mode, allowed);
    std::vector<int> reached;
    for (int format = 0; format < static_cast<int>(results.size()); ++format)
        if (format != source && results[format].present) reached.push_back(format);
    std::sort(reached.begin(), reached.end(), [&](int a, int b) {
        if (results[a].cost != results[b].cost) return results[a].cost < results[b].cost;
        return index_->formats[a].raw < index_->formats[b].raw;
    });
    std::vector<FormatID> list;
    list.reserve(reached.size());
    for (int format : reached) list.push_back(index_->formats[format]);
    return list;
}

std::vector<FormatID> RoutePlanner::targets(const FormatID& from, EdgeMode mode) const {
    return targetsWith(from, mode, std::vector<char>(index_->ids.size(), 1));
}

std::vector<FormatID> RoutePlanner::targets(const FormatID& from, EdgeMode mode,
                                            const std::set<std::string>& available) const {
    return targetsWith(from, mode, allowedFrom(available));
}

} // namespace KestCore
