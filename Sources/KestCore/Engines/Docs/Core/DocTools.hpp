#pragma once
#include "KestCore/Formats/Packages/DocCRC32.hpp"
#include "KestCore/Kernel/Model/ConversionEdge.hpp"
#include "KestCore/Kernel/Model/FormatID.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace KestCore {

namespace DocEdges {
// Format ids written between spaces, in order, duplicates kept.
std::vector<FormatID> f(std::string_view ids);
// One edge per from, to and mode, at its first place; a later duplicate
// replaces it only when strictly cheaper.
std::vector<ConversionEdge> unique(const std::vector<ConversionEdge>& edges);
} // namespace DocEdges

// Turns the reports of parallel or staged work into one value that never
// falls and never passes 1. Shared by the threads of one conversion.
class DocProgress {
public:
    explicit DocProgress(std::function<void(double)> sink) : sink_(std::move(sink)) {}
    DocProgress(const DocProgress&) = delete;
    DocProgress& operator=(const DocProgress&) = delete;

    // The sink hears a rise, and every report of 1; it is called outside the
    // lock, so two calls from different threads may arrive out of order.
    void report(double value);

private:
    std::mutex lock_;
    double last_ = 0;
    std::function<void(double)> sink_;
};

} // namespace KestCore
