#pragma once
#include <optional>
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
namespace KestCore::Base64 {

std::string encode(std::string_view bytes);
// The URL-safe alphabet ("-" and "_" for "+" and "/") without "=" padding.
std::string encodeUrl(std::string_view bytes);

// Every character must be in the alphabet and the padding complete.
std::optional<std::string> decodeStrict(std::string_view text);

// Characters outside the alphabet (white space, line breaks, stray bytes) are
// skipped; the padding must still be right for what remains.
std::optional<std::string> decodeLenient(std::string_view text);

} // namespace KestCore::Base64
