#include "KestCore/Engines/Docs/Core/DocTools.hpp"

#include <algorithm>
#include <cmath>
#include <string>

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
    // Hundreds of edges at every start: an open table of places in `kept`
    // under a hash of the three fields, no key texts made.
    std::vector<ConversionEdge> kept;
    kept.reserve(edges.size());
    std::size_t slots = 16;
    while (slots < 2 * edges.size()) slots *= 2;
    std::vector<std::size_t> table(slots, 0); // a place in `kept` plus one; 0 is free
    const std::hash<std::string_view> text;
    for (const auto& edge : edges) {
        std::size_t hash = text(edge.from.raw) * 31 + text(edge.to.raw);
        hash = (hash * 31 + static_cast<std::size_t>(edge.mode)) * 0x9e3779b97f4a7c15ULL;
        std::size_t slot = (hash >> 32) & (slots - 1);
        for (; table[slot] != 0; slot = (slot + 1) & (slots - 1)) {
            const ConversionEdge& other = kept[table[slot] - 1];
            if (other.mode == edge.mode && other.from == edge.from && other.to == edge.to) break;
        }
        if (table[slot] == 0) {
            kept.push_back(edge);
            table[slot] = kept.size();
        } else if (edge.cost < kept[table[slot] - 1].cost) {
            kept[table[slot] - 1] = edge;
        }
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
