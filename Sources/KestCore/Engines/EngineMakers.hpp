#pragma once
#include <functional>
#include <vector>

namespace KestCore {

// The engines a family's makers make, in their order; a maker left empty
// (an engine this build leaves out) adds none.
template <class Ref> std::vector<Ref> madeEngines(const std::vector<std::function<Ref()>>& makers) {
    std::vector<Ref> out;
    for (const auto& make : makers)
        if (make) out.push_back(make());
    return out;
}

} // namespace KestCore
