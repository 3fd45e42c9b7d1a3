/*
 * Keeps an engine's fixed facts and settles its edge list on first use, from the static table when
 * one was given, else from the virtual edgeTable().
 */
#include "KestCore/Kernel/Model/TableEngine.hpp"

namespace KestCore {

TableEngine::TableEngine(std::string id, std::string name, int maxParallel)
    : id_(std::move(id)), name_(std::move(name)), maxParallel_(maxParallel) {}

TableEngine::TableEngine(std::string id, std::string name, StaticTable table, int maxParallel)
    : id_(std::move(id)), name_(std::move(name)), maxParallel_(maxParallel), static_(table) {}

TableEngine::TableEngine(std::string id, std::string name, StaticTable table, StaticReads reads, int maxParallel)
    : id_(std::move(id)), name_(std::move(name)), maxParallel_(maxParallel), static_(table), reads_(reads) {}

const std::vector<ConversionEdge>& TableEngine::edges() const {
    // Not in the constructor: edgeTable() belongs to the engine built on top.
    std::call_once(made_, [this] {
        if (static_) {
            // Borrowed, not copied, so own_ stays empty.
            edges_ = &static_();
            return;
        }
        own_ = edgeTable();
        edges_ = &own_;
    });
    // Never null here: call_once returns only after a completed run, and if edgeTable() throws,
    // the next call retries.
    return *edges_;
}

} // namespace KestCore
