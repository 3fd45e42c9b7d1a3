#pragma once
#include <cstdint>
#include <optional>

namespace Kestrand::MacKeyCodes {

// Stored shortcuts and gestures keep macOS virtual key codes, so one table
// maps both the X server's keysyms and Qt's keys onto them. Every key handler
// goes through here; a key outside the table has no code.
std::optional<std::uint16_t> fromKeysym(std::uint32_t keysym);
std::optional<std::uint32_t> keysym(std::uint16_t code);
std::optional<std::uint16_t> fromQtKey(int key);
std::optional<int> qtKey(std::uint16_t code);

} // namespace Kestrand::MacKeyCodes
