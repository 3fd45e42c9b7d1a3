#pragma once
#include <cstdint>
#include <string>

namespace KestCore::KeyNames {

// The name a key code shows in the settings: the fixed table of the keys a
// shortcut is likely to use, else "#" and the code in decimal.
std::string name(std::uint16_t code);

} // namespace KestCore::KeyNames
