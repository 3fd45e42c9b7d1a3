#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Decoding of mail text: transfer encodings, encoded words in headers,
// header parameters and the charsets they name. Nothing here fails: damaged
// input degrades to empty bytes, literal text or the charset-less fallback.
namespace KestCore::DocMIME {

// Base64 or quoted-printable by the Content-Transfer-Encoding name; any
// other name (7bit, 8bit, binary, none) leaves the bytes as they are.
// Base64 that still cannot be read after padding gives no bytes.
std::string decodeTransfer(std::string_view bytes, std::optional<std::string_view> transferEncoding);

// Soft line breaks ("=" before LF or CRLF) joined, "=XX" escapes decoded,
// any other "=" kept; with `underscores`, as in encoded words, "_" is a space.
std::string quotedPrintable(std::string_view bytes, bool underscores);

// A header value with every "=?charset?B|Q?text?=" word decoded; white space
// between two adjacent words is dropped.
std::string decodeWords(std::string_view value);

// The parameters after the first ";" of a header value such as a
// Content-Type, by lower-case name: quoted values unquoted, extended values
// decoded, continued pieces joined in number order.
std::map<std::string, std::string> params(std::string_view value);

// "charset'language'percent-encoded text"; a value without two single
// quotes is returned as written.
std::string decode2231(std::string_view value);

// The text's bytes with every "%XX" turned into that byte.
std::string percentBytes(std::string_view text);

// The converter for a charset name as mail and web pages write it, or nothing
// for an absent, empty or unknown name. The Korean names all mean windows-949.
std::optional<std::string> encoding(std::optional<std::string_view> charset);

// The bytes in the charset when it is known and they are valid in it,
// otherwise the charset-less fallback (DocFiles::decode).
std::string decodeText(std::string_view bytes, std::optional<std::string_view> charset);

} // namespace KestCore::DocMIME
