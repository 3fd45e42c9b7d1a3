#pragma once
#include <optional>
#include <string>
#include <string_view>

// "%XX" escapes of URLs and query strings.
namespace KestCore::PercentCoding {

// Every "%" must be followed by two hexadecimal digits (either case); any other
// byte, "+" included, stands for itself. Nothing for a bad escape.
std::optional<std::string> decodeBytes(std::string_view text);

// The same, and the decoded bytes must be well-formed UTF-8.
std::optional<std::string> decode(std::string_view text);

} // namespace KestCore::PercentCoding
