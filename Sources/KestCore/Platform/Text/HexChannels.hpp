#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace KestCore {

// Red, green, blue and alpha from 3, 6 or 8 hexadecimal digits without "#"
// (RGB, RRGGBB, RRGGBBAA, either case); alpha is 255 unless given. The one
// reader of colour digits: each caller trims, takes its "#" and picks the
// lengths it allows.
std::optional<std::array<std::uint8_t, 4>> hexChannels(std::string_view digits);

} // namespace KestCore
