#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// A fixed chain of catalogue recipes that is also a recipe of its own.
struct Route {
    std::string id;
    std::string title;
    std::string group;
    std::string inputs; // blank-separated extensions
    std::string ext;
    std::vector<std::string> steps;

    bool operator==(const Route&) const = default;

    // The eleven routes in their fixed order; built once.
    static const std::vector<Route>& all();
    // The first route with exactly this id, or null.
    static const Route* find(std::string_view id);
};

} // namespace KestCore
