#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace KestCore {

// The shape most engines share: a fixed id and name, a table of edges made
// once, a parallel limit and, unless it looks for something outside, a ready
// status. Such an engine states its table and its convert, and no more.
class TableEngine : public ConversionEngine {
public:
    using StaticTable = const std::vector<ConversionEdge>& (*)();
    // Whether the table holds an edge from a format, told from what it is made of.
    using StaticReads = bool (*)(const FormatID&);

    std::string id() const override { return id_; }
    std::string name() const override { return name_; }
    // Made on the first call, from whichever thread makes it, then the same
    // list for the engine's life.
    const std::vector<ConversionEdge>& edges() const final;
    bool mayRead(const FormatID& format) const final { return !reads_ || reads_(format); }
    int maxParallel() const override { return maxParallel_; }
    EngineStatus status() const override { return EngineStatus::ready(); }

protected:
    // The table comes from edgeTable().
    TableEngine(std::string id, std::string name, int maxParallel = 0);
    // The table is a list that outlives every engine (facts the catalogue
    // knows without an instance); it is handed out as it stands.
    TableEngine(std::string id, std::string name, StaticTable table, int maxParallel = 0);
    TableEngine(std::string id, std::string name, StaticTable table, StaticReads reads, int maxParallel = 0);

    // Asked once. None by default: an engine listed before it converts anything.
    virtual std::vector<ConversionEdge> edgeTable() const { return {}; }

private:
    std::string id_;
    std::string name_;
    int maxParallel_;
    StaticTable static_ = nullptr;
    StaticReads reads_ = nullptr;
    mutable std::once_flag made_;
    mutable std::vector<ConversionEdge> own_;
    mutable const std::vector<ConversionEdge>* edges_ = nullptr;
};

} // namespace KestCore
