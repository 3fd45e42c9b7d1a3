#pragma once
// The engines page's rows: one per install package (or per engine without one), missing
// ones first, then by name.
#include "KestCore/Kernel/Model/EngineRegistry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

struct EngineStatusRow {
    std::string id; // the package, else the engine id
    std::string name;
    bool available = false;
    std::optional<std::string> reason;

    bool operator==(const EngineStatusRow&) const = default;

    // Engines are visited in id order, so rows equal in both sort keys stay in a stable order.
    static std::vector<EngineStatusRow> rows(const EngineSnapshot& snapshot);
    // The title of a package's row; none for a package the table does not know.
    static std::optional<std::string_view> packageTitle(std::string_view package);
};

} // namespace KestCore
