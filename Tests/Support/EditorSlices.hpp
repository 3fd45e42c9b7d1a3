#pragma once
// Small menu slices for the editor's tests: entries labelled "Label <id>", groups of numbered
// children, and the ids of a list.
#include "KestCore/MenuKit/Model/MenuSlice.hpp"

#include <string>
#include <vector>

namespace KestTest {

inline KestCore::MenuKit::MenuSlice entry(std::string id) {
    KestCore::MenuKit::MenuSlice slice;
    slice.label = "Label " + id;
    slice.id = std::move(id);
    return slice;
}

// Children "<id>-c0", "<id>-c1"…
inline KestCore::MenuKit::MenuSlice group(std::string id, int children) {
    KestCore::MenuKit::MenuSlice slice = entry(std::move(id));
    slice.children.emplace();
    for (int i = 0; i < children; ++i) slice.children->push_back(entry(slice.id + "-c" + std::to_string(i)));
    return slice;
}

inline std::vector<KestCore::MenuKit::MenuSlice> entries(std::vector<std::string> ids) {
    std::vector<KestCore::MenuKit::MenuSlice> out;
    for (auto& id : ids) out.push_back(entry(std::move(id)));
    return out;
}

inline std::vector<std::string> idsOf(const std::vector<KestCore::MenuKit::MenuSlice>& list) {
    std::vector<std::string> out;
    for (const auto& slice : list) out.push_back(slice.id);
    return out;
}

} // namespace KestTest
