#pragma once
#include <cstdint>

// Stored shortcuts and gestures, and the key presses the models are handed,
// keep macOS virtual key codes. These are the keys the logic names itself;
// the application's MacKeyCodes maps the X server's and Qt's keys onto the
// whole set.
namespace KestCore::KeyCode {

inline constexpr std::uint16_t returnKey = 0x24;
inline constexpr std::uint16_t tab = 0x30;
inline constexpr std::uint16_t space = 0x31;
inline constexpr std::uint16_t deleteBackward = 0x33; // Backspace
inline constexpr std::uint16_t escape = 0x35;
inline constexpr std::uint16_t enter = 0x4C; // the keypad's
inline constexpr std::uint16_t deleteForward = 0x75;
inline constexpr std::uint16_t left = 0x7B;
inline constexpr std::uint16_t right = 0x7C;
inline constexpr std::uint16_t down = 0x7D;
inline constexpr std::uint16_t up = 0x7E;

} // namespace KestCore::KeyCode
