/*
 * Builds the edge lists that engines offer and drops repeated edges from a list. The
 * de-duplication rests on the hash at the end, which reads the same fields that equality compares,
 * so equal edges get equal hashes. A field added to the edge belongs in that hash too, or edges
 * differing only there would collide and slow the probing.
 */
#include "KestCore/Kernel/Model/ConversionEdge.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

namespace KestCore {

Json EdgeModes::toJson(EdgeMode mode) { return rawValueJson(mode); }
EdgeMode EdgeModes::fromJson(const Json& value, const std::string& path) {
    return decodeRawValue<EdgeMode>(value, path);
}

namespace {

// The result depends on the order of the calls, so a pair of formats and its reverse normally hash
// apart.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

std::vector<ConversionEdge> ConversionEdge::matrix(const std::vector<FormatID>& sources,
                                                   const std::vector<FormatID>& targets, int cost, EdgeMode mode,
                                                   bool directOnly, std::optional<bool> imageSources) {
    std::vector<ConversionEdge> edges;
    edges.reserve(sources.size() * targets.size());
    for (const auto& from : sources)
        for (const auto& to : targets) {
            // Two formats against the same two give 2 edges in convert mode and 4 in another mode.
            if (mode == EdgeMode::convert && from == to) continue;
            edges.push_back({from, to, cost, mode, directOnly, imageSources, std::nullopt});
        }
    return edges;
}

std::vector<ConversionEdge> ConversionEdge::distinct(std::vector<ConversionEdge> edges) {
    // The media table alone has thousands of edges, and this runs at every
    // start: an open table of places in `edges`, each edge hashed once, and
    // no allocation per edge.
    const std::size_t count = edges.size();
    // A power of two lets `hash & (slots - 1)` stand for the remainder. At least half the slots
    // stay free, so a probe ends: 100 edges get 256 slots.
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    std::vector<std::size_t> table(slots, 0); // a kept place plus one; 0 is free
    std::vector<std::size_t> hashes;
    hashes.reserve(count);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t hash = std::hash<ConversionEdge>()(edges[i]);
        std::size_t slot = hash & (slots - 1);
        bool repeated = false;
        for (; table[slot] != 0; slot = (slot + 1) & (slots - 1)) {
            const std::size_t place = table[slot] - 1;
            // The stored hash is a cheap first test; full equality decides, since different edges
            // may share a hash.
            if (hashes[place] == hash && edges[place] == edges[i]) {
                repeated = true;
                break;
            }
        }
        if (repeated) continue;
        // `kept` never passes `i`, so no unread edge is overwritten; the test avoids moving an
        // edge onto itself.
        if (kept != i) edges[kept] = std::move(edges[i]);
        // Pushed once per kept edge, so `hashes[place]` belongs to `edges[place]`.
        hashes.push_back(hash);
        table[slot] = ++kept;
    }
    edges.resize(kept);
    return edges;
}

} // namespace KestCore

std::size_t std::hash<KestCore::ConversionEdge>::operator()(const KestCore::ConversionEdge& edge) const noexcept {
    using namespace KestCore;
    std::hash<FormatID> format;
    std::size_t seed = format(edge.from);
    combine(seed, format(edge.to));
    combine(seed, std::hash<int>()(edge.cost));
    combine(seed, static_cast<std::size_t>(edge.mode));
    combine(seed, edge.directOnly);
    // Absent gives 0, false 1 and true 2.
    combine(seed, edge.imageSources ? 1 + *edge.imageSources : 0);
    combine(seed, edge.originals ? edge.originals->hash() + 1 : 0);
    return seed;
}
