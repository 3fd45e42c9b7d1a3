#include "KestCore/Kernel/Model/ConversionEdge.hpp"
#include "KestCore/Platform/RecordCodec.hpp"

#include <unordered_set>

namespace KestCore {

Json EdgeModes::toJson(EdgeMode mode) { return rawValueJson(mode); }
EdgeMode EdgeModes::fromJson(const Json& value, const std::string& path) {
    return decodeRawValue<EdgeMode>(value, path);
}

namespace {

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
            if (mode == EdgeMode::convert && from == to) continue;
            edges.push_back({from, to, cost, mode, directOnly, imageSources, std::nullopt});
        }
    return edges;
}

std::vector<ConversionEdge> ConversionEdge::distinct(std::vector<ConversionEdge> edges) {
    // The set holds places in `edges`, not copies: the media table alone
    // has thousands of edges, and this runs at every start.
    std::size_t kept = 0;
    auto hash = [&](std::size_t place) { return std::hash<ConversionEdge>()(edges[place]); };
    auto equal = [&](std::size_t a, std::size_t b) { return edges[a] == edges[b]; };
    std::unordered_set<std::size_t, decltype(hash), decltype(equal)> seen(edges.size(), hash, equal);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (kept != i) edges[kept] = std::move(edges[i]);
        if (seen.insert(kept).second) ++kept;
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
    combine(seed, edge.imageSources ? 1 + *edge.imageSources : 0);
    combine(seed, edge.originals ? edge.originals->hash() + 1 : 0);
    return seed;
}
