#pragma once
#include <optional>
#include <string>
#include <string_view>

// Decoding of mail text: charsets named in headers and bodies.
namespace KestCore::DocMIME {

// The converter for a charset name as mail and web pages write it, or nothing
// for an absent, empty or unknown name. The Korean names all mean windows-949.
std::optional<std::string> encoding(std::optional<std::string_view> charset);

// The bytes in the charset when it is known and they are valid in it,
// otherwise the charset-less fallback (DocFiles::decode).
std::string decodeText(std::string_view bytes, std::optional<std::string_view> charset);

} // namespace KestCore::DocMIME
