#pragma once
#include <optional>
#include <string>
#include <string_view>

// Text in named character sets, through ICU's converters. Decoding is strict:
// bytes the charset cannot hold make the decode fail instead of being
// replaced, so callers can fall through to their next guess.
namespace KestCore::Charset {

// The converter's canonical name for an IANA name or alias ("ks_c_5601-1987",
// "UTF-8", "latin1"), or nothing when ICU does not know the name.
std::optional<std::string> canonical(std::string_view name);

// The bytes as UTF-8 text, or nothing when the charset is unknown or the bytes
// are not valid in it.
std::optional<std::string> decode(std::string_view bytes, std::string_view charset);

// UTF-8 text in the charset, or nothing when a character has no mapping.
std::optional<std::string> encode(std::string_view text, std::string_view charset);

} // namespace KestCore::Charset
