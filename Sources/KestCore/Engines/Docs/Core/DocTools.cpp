#include "KestCore/Engines/Docs/Core/DocTools.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace KestCore {

std::vector<FormatID> DocEdges::f(std::string_view ids) {
    std::vector<FormatID> out;
    while (!ids.empty()) {
        const size_t space = ids.find(' ');
        const std::string_view piece = ids.substr(0, space);
        if (!piece.empty()) out.emplace_back(piece);
        if (space == std::string_view::npos) break;
        ids.remove_prefix(space + 1);
    }
    return out;
}

std::vector<ConversionEdge> DocEdges::unique(const std::vector<ConversionEdge>& edges) {
    std::vector<ConversionEdge> kept;
    std::unordered_map<std::string, size_t> places;
    for (const auto& edge : edges) {
        std::string key = edge.from.raw + ">" + edge.to.raw + ">" + std::string(EdgeModes::raw(edge.mode));
        auto [place, fresh] = places.try_emplace(std::move(key), kept.size());
        if (fresh) kept.push_back(edge);
        else if (edge.cost < kept[place->second].cost) kept[place->second] = edge;
    }
    return kept;
}

void DocProgress::report(double value) {
    double previous = 0;
    double next = 0;
    {
        std::lock_guard guard(lock_);
        previous = last_;
        // A NaN is no progress.
        next = std::isnan(value) ? previous : std::min(std::max(value, previous), 1.0);
        last_ = next;
    }
    if (sink_ && (next > previous || next == 1.0)) sink_(next);
}

} // namespace KestCore
