#pragma once
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

namespace Kestrand {

// The quick actions of the recipe catalogue as the interface settings see them.
KestCore::QuickActionCatalogue recipeCatalogue();

} // namespace Kestrand
