#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace KestCore {

// A metadata value as an edit hands it to the metadata layer: a text, a
// whole number, a floating-point number, or a list of those.
using MetadataScalar = std::variant<std::string, std::int64_t, double>;
using MetadataTyped = std::variant<std::string, std::int64_t, double, std::vector<MetadataScalar>>;

} // namespace KestCore
