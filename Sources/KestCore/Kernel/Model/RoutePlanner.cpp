#include "KestCore/Kernel/Model/RoutePlanner.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <mutex>
#include <numeric>
#include <span>
#include <string_view>

namespace KestCore {

// Formats are numbered once per planner so that a search works on small
// integers and flat arrays instead of hashing format texts.
struct RoutePlanner::Index {
    // One edge offered by one engine. hopCost is the edge's cost plus the engine's rank, and from
    // and to are format numbers. A candidate's position in the candidates array is the number that
    // lists and routes store.
    struct Candidate {
        int engine = 0;
        const ConversionEdge* edge = nullptr; // in an engine's own list, which the index keeps alive
        int hopCost = 0;
        int priority = 0;
        int from = 0;
        int to = 0;
    };

    std::vector<ConversionEngineRef> engines;
    std::vector<std::string> ids;
    std::vector<int> priorities;
    // The engines by priority, then by their number: where a same-format
    // request looks before the edges are indexed.
    std::vector<int> byRank;
    // The edges are indexed when a request first needs more than one
    // engine's own same-format edge.
    std::once_flag indexed;
    std::atomic<bool> done{false};
    void indexEdges();
    std::vector<Candidate> candidates;
    std::vector<std::size_t> firstCandidate; // per engine, and one past the last
    std::vector<FormatID> formats;
    // Candidate numbers per source format, and the convert candidates per
    // target format: each list a run of one flat array, in candidate order.
    struct Lists {
        std::vector<std::size_t> first; // per format, and one past the last
        std::vector<int> numbers;

        std::span<const int> of(int format) const {
            const auto at = static_cast<std::size_t>(format);
            return {numbers.data() + first[at], numbers.data() + first[at + 1]};
        }
    };
    Lists byFrom, writers;
    const FormatRegistry* registry = nullptr;
    // No hop lowers a route's cost, so the first route to reach the target
    // is the best one.
    bool monotone = true;

    // Returns the format's number and assigns the next free one on first sight. Used only while
    // the index is built; requests use find, which adds nothing.
    int number(const FormatID& id) {
        std::size_t slot = place(id.raw);
        if (slots_[slot] != 0) return slots_[slot] - 1;
        const int made = static_cast<int>(formats.size());
        formats.push_back(id);
        slots_[slot] = made + 1;
        // Keeps the table at most half full, so that place meets a free slot and its loop ends.
        // The 513th format doubles the 1024 slots.
        if (2 * formats.size() > slots_.size()) grow();
        return made;
    }

    // A free slot holds 0, so an unknown format comes out as -1.
    int find(const FormatID& id) const { return slots_[place(id.raw)] - 1; }

private:
    // An open table of format numbers plus one (0: free) under a hash of a
    // few multiplications: the index looks up both ends of every edge.
    std::vector<int> slots_ = std::vector<int>(1024, 0);

    static std::size_t hash(std::string_view text) {
        std::size_t h = 0xcbf29ce484222325ULL;
        for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
        // Folds high bits into the low ones, which are the bits that the mask in place keeps.
        return h ^ (h >> 29);
    }
    std::size_t place(std::string_view text) const {
        // The mask works only for a size that is a power of two; starting at 1024 and doubling
        // keeps it so.
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash(text) & mask;
        while (slots_[slot] != 0 && formats[static_cast<std::size_t>(slots_[slot] - 1)].raw != text)
            slot = (slot + 1) & mask;
        return slot;
    }
    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        // Slots are placed anew under the larger mask, but the format numbers stay, so candidates
        // already made remain valid.
        for (std::size_t f = 0; f < formats.size(); ++f) slots_[place(formats[f].raw)] = static_cast<int>(f) + 1;
    }
};

// Which engines a search may use: known beforehand, or asked the first time
// one of the engine's edges could be taken, so that an engine no route comes
// near is never asked at all.
struct RoutePlanner::Allowed {
    // 1 means usable and 0 not usable. Where no entry is -1, ask is never called and may be empty.
    std::vector<signed char> known; // -1: not asked yet
    std::function<bool(int engine)> ask;

    bool operator()(int engine) {
        signed char& answer = known[static_cast<std::size_t>(engine)];
        // The answer is stored, so an engine is asked at most once per request and cannot change
        // its answer halfway through a search.
        if (answer < 0) answer = ask(engine) ? 1 : 0;
        return answer == 1;
    }
};

namespace {

using Index = RoutePlanner::Index;
using Allowed = RoutePlanner::Allowed;
using Candidate = Index::Candidate;

// The candidate numbers of a route so far, in a fixed array so that copying a queue entry needs no
// allocation.
struct Steps {
    std::array<int, RoutePlanner::maxHops> candidate{};
    int count = 0;
};

// A route under way: where it stands, what it has cost, and the sum of its engines' ranks in
// priority. hops equals steps.count.
struct Entry {
    int cost = 0;
    int hops = 0;
    int priority = 0;
    int format = 0;
    int phase = 0;
    Steps steps;
};

// Orders by cost, then by fewer hops, then by the lower sum of ranks. Entries alike in all three
// are equal, and the heap's moves decide between them.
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
            // Stops at an equal parent, so a new entry does not overtake an equal one above it on
            // its way up.
            if (!less(items_[i], items_[parent])) break;
            std::swap(items_[i], items_[parent]);
            i = parent;
        }
    }

    // The heap must not be empty. The last entry moves to the front and sinks until no child is
    // less.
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
            // The right child is compared with the choice made so far, so of two equal children
            // the left one moves up. Swapping the two tests could change which of several tied
            // routes is returned.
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
        // For a plain conversion, a directOnly edge counts only as the whole route: as the first
        // hop it closes the route, and later it is refused.
        if (phase != 0 || edge.mode != EdgeMode::convert) return std::nullopt;
        if (hops == 0) return edge.directOnly ? 2 : 0;
        if (edge.directOnly) return std::nullopt;
        return 0;
    }
    // OCR and upscale may be preceded by one conversion to png; an edge of any other special mode
    // has to be the first hop.
    const bool beforeConversion = mode == EdgeMode::ocr || mode == EdgeMode::upscale;
    if (phase == 0 && edge.mode == mode) {
        if (hops == 0) {
            if (edge.directOnly) return 2;
            // After OCR the route stays open for conversions. After another special edge it is
            // closed.
            return mode == EdgeMode::ocr ? 1 : 2;
        }
        if (beforeConversion && !edge.directOnly) return mode == EdgeMode::ocr ? 1 : 2;
        return std::nullopt;
    }
    // The route stays in phase 0, which for a special mode means that the special edge is still to
    // come. An OCR request can thus run heic to png (0), png to pdf by OCR (1), pdf to docx (1).
    if (phase == 0 && edge.mode == EdgeMode::convert && hops == 0) {
        if (beforeConversion && !edge.directOnly && edge.to.raw == "png") return 0;
        return std::nullopt;
    }
    if (phase == 1 && edge.mode == EdgeMode::convert && !edge.directOnly) return 1;
    return std::nullopt;
}

// Tests an edge against the format the request started from, not the one the route has reached. An
// edge limited to image sources is therefore refused for a pdf request, even after a hop to png.
// An absent condition admits any source.
struct SourceTest {
    const FormatID* source;
    bool sourceIsImage;

    bool admits(const ConversionEdge& edge) const {
        if (edge.imageSources && *edge.imageSources != sourceIsImage) return false;
        if (edge.originals && !edge.originals->count(*source)) return false;
        return true;
    }
};

// The best route found to one format, over all hop counts and phases; present stays false while
// there is none.
struct Recorded {
    bool present = false;
    int cost = 0;
    int hops = 0;
    int priority = 0;
    Steps steps;
};

// Uniform-cost search over (format, hops, phase). It stops at the target's
// first route; without a target (-1) it runs dry, and every format's best
// route is known.
std::vector<Recorded> search(const Index& index, int source, int target, EdgeMode mode, Allowed& allowed) {
    const int formatCount = static_cast<int>(index.formats.size());
    constexpr int phases = 3;
    constexpr int hopSlots = RoutePlanner::maxHops + 1;
    // Numbers the states without gaps. hops runs from 0 to maxHops, hence the one extra slot. Hops
    // belong to the state because a dearer route with fewer hops may still go on where a cheaper
    // one has used them up.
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
        // A state that was reached again at a lower cost leaves its older entry in the queue; that
        // entry is dropped here.
        if (best[stateOf(entry.format, entry.hops, entry.phase)] < entry.cost) continue;

        // The start itself is no result. In a special mode neither is phase 0, since the requested
        // OCR or upscale has not happened yet.
        if (entry.steps.count > 0 && (!special || entry.phase != 0)) {
            Recorded& recorded = results[entry.format];
            // The full comparison is needed when some hop has a negative cost, as a later entry
            // may then beat an earlier one.
            const bool better =
                !recorded.present || entry.cost < recorded.cost ||
                (entry.cost == recorded.cost &&
                 (entry.hops < recorded.hops || (entry.hops == recorded.hops && entry.priority < recorded.priority)));
            if (better) recorded = {true, entry.cost, entry.hops, entry.priority, entry.steps};
            // Entries leave the queue in order, so no later one beats this.
            if (entry.format == target && index.monotone) break;
            // With negative costs the search goes on for a better arrival, but routes do not
            // continue through the target.
            if (entry.format == target) continue;
        }

        if (entry.hops >= RoutePlanner::maxHops || entry.phase > 1) continue;
        for (int number : index.byFrom.of(entry.format)) {
            const Candidate& candidate = index.candidates[number];
            const ConversionEdge& edge = *candidate.edge;
            if (!sourceTest.admits(edge)) continue;
            // A conversion from a format to itself brings a route no further; sameFormat is what
            // uses such edges. Special edges may keep the format, as an upscale from png to png
            // does.
            if (edge.mode == EdgeMode::convert && candidate.from == candidate.to) continue;
            auto phase = nextPhase(edge, entry.hops, entry.phase, mode);
            if (!phase) continue;
            const int cost = entry.cost + candidate.hopCost;
            int& seen = best[stateOf(candidate.to, entry.hops + 1, *phase)];
            // On equal cost the earlier arrival stays, so candidate order, and with it engine
            // order, settles such ties.
            if (seen <= cost) continue;
            // Asked after the cost test, so that an engine is not asked for an edge that would be
            // dropped anyway. It must also come before seen is lowered, or a refused engine would
            // block a usable one at the same cost.
            if (!allowed(candidate.engine)) continue;
            seen = cost;
            Entry next{cost, entry.hops + 1, entry.priority + candidate.priority, candidate.to, *phase, entry.steps};
            // Stays within the array, because entries that already have maxHops hops were skipped
            // above.
            next.steps.candidate[next.steps.count++] = number;
            queue.push(next);
        }
    }
    return results;
}

// Looks the stored candidate numbers up again; the steps come out in travel order.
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
std::optional<ConversionRoute> sameFormat(const Index& index, int format, EdgeMode mode, Allowed& allowed) {
    const FormatID& id = index.formats[format];
    const SourceTest sourceTest{&id, index.registry->isRasterImage(id)};
    const Candidate* chosen = nullptr;
    // The lower hop cost wins, and on a tie the engine that stands earlier in the list.
    auto beats = [&](const Candidate& candidate) {
        return !chosen || candidate.hopCost < chosen->hopCost ||
               (candidate.hopCost == chosen->hopCost && candidate.engine < chosen->engine);
    };
    for (int number : index.byFrom.of(format)) {
        const Candidate& candidate = index.candidates[number];
        if (candidate.to != format || candidate.edge->mode != mode) continue;
        if (!sourceTest.admits(*candidate.edge)) continue;
        // beats comes first so that only an engine that would win is asked.
        if (beats(candidate) && allowed(candidate.engine)) chosen = &candidate;
    }
    if (chosen) return ConversionRoute{{{index.engines[chosen->engine], *chosen->edge}}, chosen->hopCost};
    // For a special mode the caller goes on to the general search, which may still find a longer
    // way back to the same format.
    if (mode != EdgeMode::convert) return std::nullopt;

    // Marks the engines that have a conversion out of the format; the loop after it looks for a
    // conversion into the format by one of them.
    std::vector<char> reader(index.engines.size(), 0);
    for (int number : index.byFrom.of(format)) {
        const Candidate& candidate = index.candidates[number];
        if (candidate.edge->mode == EdgeMode::convert) reader[candidate.engine] = 1;
    }
    for (int number : index.writers.of(format)) {
        const Candidate& candidate = index.candidates[number];
        if (reader[candidate.engine] && beats(candidate) && allowed(candidate.engine)) chosen = &candidate;
    }
    if (!chosen) return std::nullopt;
    // The re-save gets a made-up edge with the fixed cost 10. The writing edge's cost only picks
    // the engine: with rank 2 the route costs 12, whatever that edge costs.
    ConversionEdge resave{id, id, 10, EdgeMode::convert, false, std::nullopt, std::nullopt};
    return ConversionRoute{{{index.engines[chosen->engine], resave}}, 10 + index.priorities[chosen->engine]};
}

} // namespace

// ConversionRoute

std::vector<std::string> ConversionRoute::engineIDs() const {
    // One id per step, so an engine that does two steps appears twice.
    std::vector<std::string> ids;
    ids.reserve(steps.size());
    for (const auto& step : steps) ids.push_back(step.engineID());
    return ids;
}

// One format more than there are steps, taking it that each step starts where the one before
// ended. A route without steps has none.
std::vector<FormatID> ConversionRoute::formats() const {
    std::vector<FormatID> list;
    if (steps.empty()) return list;
    list.push_back(steps.front().edge.from);
    for (const auto& step : steps) list.push_back(step.edge.to);
    return list;
}

// Gives for example "heic → png → pdf (12)", with the total cost in brackets.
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
    for (const auto& engine : index->engines) {
        index->ids.push_back(engine->id());
        index->priorities.push_back(std::clamp(priority(index->ids.back()), 0, 9));
    }
    index->byRank.resize(index->engines.size());
    std::iota(index->byRank.begin(), index->byRank.end(), 0);
    std::stable_sort(index->byRank.begin(), index->byRank.end(),
                     [&](int a, int b) { return index->priorities[a] < index->priorities[b]; });
    index_ = std::move(index);
}

void RoutePlanner::Index::indexEdges() {
    // A table of thousands of edges: sized once, not grown, and the
    // candidates point into the engines' own lists instead of copying them.
    // Each engine is asked once, as a later answer may be another list.
    std::vector<const std::vector<ConversionEdge>*> offered;
    offered.reserve(engines.size());
    std::size_t total = 0;
    for (const auto& engine : engines) {
        offered.push_back(&engine->edges());
        total += offered.back()->size();
    }
    candidates.reserve(total);
    // An engine's edges come in runs from one source, so its number is looked up once per run.
    const FormatID* lastFrom = nullptr;
    int lastFromNumber = 0;
    for (size_t e = 0; e < engines.size(); ++e) {
        firstCandidate.push_back(candidates.size());
        const int rank = priorities[e];
        for (const auto& edge : *offered[e]) {
            Candidate candidate;
            candidate.engine = static_cast<int>(e);
            candidate.hopCost = edge.cost + rank;
            if (candidate.hopCost < 0) monotone = false;
            candidate.priority = rank;
            if (!lastFrom || *lastFrom != edge.from) {
                lastFrom = &edge.from;
                lastFromNumber = number(edge.from);
            }
            candidate.from = lastFromNumber;
            candidate.to = number(edge.to);
            candidate.edge = &edge;
            candidates.push_back(candidate);
        }
    }
    firstCandidate.push_back(candidates.size());
    // Counted first, then filled: one array per kind of list.
    const std::size_t formatCount = formats.size();
    auto fill = [&](Index::Lists& lists, auto&& key) {
        lists.first.assign(formatCount + 1, 0);
        for (const Candidate& c : candidates)
            if (const int f = key(c); f >= 0) ++lists.first[static_cast<std::size_t>(f) + 1];
        for (std::size_t f = 0; f < formatCount; ++f) lists.first[f + 1] += lists.first[f];
        lists.numbers.resize(lists.first[formatCount]);
        std::vector<std::size_t> next(lists.first.begin(), lists.first.end() - 1);
        for (std::size_t n = 0; n < candidates.size(); ++n)
            if (const int f = key(candidates[n]); f >= 0)
                lists.numbers[next[static_cast<std::size_t>(f)]++] = static_cast<int>(n);
    };
    fill(byFrom, [](const Candidate& c) { return c.from; });
    fill(writers, [](const Candidate& c) { return c.edge->mode == EdgeMode::convert ? c.to : -1; });
    done.store(true, std::memory_order_release);
}

const RoutePlanner::Index& RoutePlanner::indexed() const {
    std::call_once(index_->indexed, [this] { index_->indexEdges(); });
    return *index_;
}

// What sameFormat's own-edge step finds, asking only the engines that could
// still offer a cheaper edge: no edge costs less than nothing, so an engine
// of a later rank than the best cost so far cannot beat it, and one that
// cannot read the format has no edge to offer. None when no engine has such
// an edge; the indexed search then decides.
std::optional<ConversionRoute> RoutePlanner::ownSameFormatEdge(const FormatID& format, EdgeMode mode,
                                                               Allowed& allowed) const {
    const Index& index = *index_;
    const SourceTest sourceTest{&format, index.registry->isRasterImage(format)};
    int chosenEngine = -1, chosenCost = 0;
    const ConversionEdge* chosen = nullptr;
    for (int e : index.byRank) {
        const int rank = index.priorities[static_cast<std::size_t>(e)];
        if (chosen && (rank > chosenCost || (rank == chosenCost && e > chosenEngine))) break;
        const ConversionEngine& engine = *index.engines[static_cast<std::size_t>(e)];
        if (!engine.mayRead(format)) continue;
        for (const ConversionEdge& edge : engine.edges()) {
            if (edge.cost < 0) return std::nullopt; // the rule above does not hold: search the index
            if (edge.mode != mode || edge.from != format || edge.to != format || !sourceTest.admits(edge)) continue;
            const int cost = edge.cost + rank;
            const bool beats = !chosen || cost < chosenCost || (cost == chosenCost && e < chosenEngine);
            if (beats && allowed(e)) {
                chosen = &edge;
                chosenEngine = e;
                chosenCost = cost;
            }
        }
    }
    if (!chosen) return std::nullopt;
    return ConversionRoute{{{index.engines[static_cast<std::size_t>(chosenEngine)], *chosen}}, chosenCost};
}

const std::vector<ConversionEngineRef>& RoutePlanner::engines() const { return index_->engines; }

RoutePlanner::Allowed RoutePlanner::allowedFrom(const std::set<std::string>& available) const {
    // Each engine is known from the start, so ask can stay empty. Ids in the set that the planner
    // does not have are ignored.
    Allowed allowed{std::vector<signed char>(index_->ids.size()), nullptr};
    for (size_t e = 0; e < allowed.known.size(); ++e) allowed.known[e] = available.count(index_->ids[e]) ? 1 : 0;
    return allowed;
}

namespace {

RoutePlanner::Allowed everyEngine(std::size_t count) { return {std::vector<signed char>(count, 1), nullptr}; }

} // namespace

std::optional<ConversionRoute> RoutePlanner::planWith(const FormatID& from, const FormatID& to, EdgeMode mode,
                                                      Allowed& allowed) const {
    if (from == to && !index_->done.load(std::memory_order_acquire))
        if (auto route = ownSameFormatEdge(from, mode, allowed)) return route;
    const Index& index = indexed();
    const int source = index.find(from);
    const int target = index.find(to);
    if (source < 0 || target < 0) return std::nullopt;
    if (source == target)
        if (auto route = sameFormat(index, source, mode, allowed)) return route;
    auto results = search(index, source, target, mode, allowed);
    if (!results[target].present) return std::nullopt;
    return routeOf(index, results[target]);
}

std::optional<ConversionRoute> RoutePlanner::plan(const FormatID& from, const FormatID& to, EdgeMode mode) const {
    Allowed allowed = everyEngine(index_->ids.size());
    return planWith(from, to, mode, allowed);
}

std::optional<ConversionRoute> RoutePlanner::plan(const FormatID& from, const FormatID& to, EdgeMode mode,
                                                  const std::set<std::string>& available) const {
    Allowed allowed = allowedFrom(available);
    return planWith(from, to, mode, allowed);
}

std::optional<ConversionRoute> RoutePlanner::planByStatus(const FormatID& from, const FormatID& to, EdgeMode mode,
                                                          const StatusLookup& statuses) const {
    // An engine without a status counts as not usable. The lambda holds statuses by reference,
    // which is enough because allowed does not outlive this call.
    Allowed allowed{std::vector<signed char>(index_->ids.size(), -1), [&](int engine) {
                        const EngineStatus* status = statuses(index_->ids[static_cast<std::size_t>(engine)]);
                        return status && status->available;
                    }};
    return planWith(from, to, mode, allowed);
}

std::optional<AssumedRoute>
RoutePlanner::planAssumingInstalled(const FormatID& from, const FormatID& to, EdgeMode mode,
                                    const std::map<std::string, EngineStatus>& statuses) const {
    return planAssumingInstalledByStatus(from, to, mode, [&](const std::string& id) -> const EngineStatus* {
        auto it = statuses.find(id);
        return it == statuses.end() ? nullptr : &it->second;
    });
}

std::optional<AssumedRoute> RoutePlanner::planAssumingInstalledByStatus(const FormatID& from, const FormatID& to,
                                                                        EdgeMode mode,
                                                                        const StatusLookup& statuses) const {
    // An engine that is not available still counts when its status names a package, as if that
    // package were already installed.
    Allowed usable{std::vector<signed char>(index_->ids.size(), -1), [&](int engine) {
                       const EngineStatus* status = statuses(index_->ids[static_cast<std::size_t>(engine)]);
                       return status && (status->available || status->package);
                   }};
    auto route = planWith(from, to, mode, usable);
    if (!route) return std::nullopt;
    AssumedRoute answer{std::move(*route), {}};
    for (const auto& id : answer.route.engineIDs()) {
        const EngineStatus* status = statuses(id);
        // Only engines that are not yet available add a package. Packages come in step order, and
        // one shared by two steps is listed once.
        if (!status || status->available || !status->package) continue;
        const std::string& package = *status->package;
        if (std::find(answer.packages.begin(), answer.packages.end(), package) == answer.packages.end())
            answer.packages.push_back(package);
    }
    return answer;
}

RoutePlanner::Ends RoutePlanner::ends(const StatusLookup& statuses) const {
    const Index& index = indexed();
    std::vector<char> read(index.formats.size(), 0), written(index.formats.size(), 0);
    for (std::size_t e = 0; e < index.ids.size(); ++e) {
        const auto first = index.candidates.begin() + static_cast<std::ptrdiff_t>(index.firstCandidate[e]);
        const auto last = index.candidates.begin() + static_cast<std::ptrdiff_t>(index.firstCandidate[e + 1]);
        const bool adds = std::any_of(first, last, [&](const Candidate& c) { return !read[c.from] || !written[c.to]; });
        if (!adds) continue;
        const EngineStatus* status = statuses(index.ids[e]);
        if (!status || !status->available) continue;
        for (auto c = first; c != last; ++c) read[c->from] = written[c->to] = 1;
    }
    Ends found;
    for (std::size_t f = 0; f < index.formats.size(); ++f) {
        if (read[f]) found.readable.insert(index.formats[f]);
        if (written[f]) found.writable.insert(index.formats[f]);
    }
    return found;
}

std::vector<FormatID> RoutePlanner::targetsWith(const FormatID& from, EdgeMode mode, Allowed& allowed) const {
    const Index& index = indexed();
    const int source = index.find(from);
    if (source < 0) return {};
    auto results = search(index, source, -1, mode, allowed);
    std::vector<int> reached;
    for (int format = 0; format < static_cast<int>(results.size()); ++format)
        if (format != source && results[format].present) reached.push_back(format);
    std::sort(reached.begin(), reached.end(), [&](int a, int b) {
        if (results[a].cost != results[b].cost) return results[a].cost < results[b].cost;
        return index.formats[a].raw < index.formats[b].raw;
    });
    std::vector<FormatID> list;
    list.reserve(reached.size());
    for (int format : reached) list.push_back(index.formats[format]);
    return list;
}

std::vector<FormatID> RoutePlanner::targets(const FormatID& from, EdgeMode mode) const {
    Allowed allowed = everyEngine(index_->ids.size());
    return targetsWith(from, mode, allowed);
}

std::vector<FormatID> RoutePlanner::targets(const FormatID& from, EdgeMode mode,
                                            const std::set<std::string>& available) const {
    Allowed allowed = allowedFrom(available);
    return targetsWith(from, mode, allowed);
}

} // namespace KestCore
