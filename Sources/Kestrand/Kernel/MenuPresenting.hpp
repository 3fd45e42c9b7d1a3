#pragma once
// The cursor menu's rules that need no window: the look made from the
// interface settings and the grid's cut of the faces.
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/MenuKit/Model/MenuLook.hpp"
#include "KestCore/MenuKit/Model/MenuSlice.hpp"
#include "KestCore/SystemKit/Settings/InterfaceConfig.hpp"

#include <cstdint>
#include <optional>

namespace Kestrand {

// The menu look the interface settings describe.
KestCore::MenuKit::MenuLook menuLook(const KestCore::InterfaceConfig& config);

// The look the menu opens with: the saved one when there is one, else the
// settings'; the grid size always the settings'.
KestCore::MenuKit::MenuLook lookInUse(const std::optional<KestCore::MenuKit::MenuLook>& saved,
                                      const KestCore::InterfaceConfig& config);

// A grid with a configured size shows at most columns × rows in front; the rest
// goes ahead of the back face, each id once. Other layouts are not cut.
KestCore::MenuKit::MenuFaces gridCut(KestCore::MenuKit::MenuFaces faces, KestCore::MenuKit::CursorLayout layout,
                                     std::optional<std::int64_t> columns, std::optional<std::int64_t> rows);

} // namespace Kestrand
