#pragma once
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Mail/DocEmailMessage.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// One MIME entity. Only leaves own body bytes: the parser works on views of
// the one input buffer and copies a body when it undoes its transfer encoding.
struct Part {
    std::vector<std::pair<std::string, std::string>> headers; // unfolded, file order, names as written
    std::string body;                                         // a leaf's decoded content
    std::vector<Part> parts;                                  // children, or the one embedded message
    // Where a leaf's still encoded body lies in the file, when parsed from one
    // and left to be read later.
    struct Stored {
        std::uint64_t offset = 0, size = 0;
    };
    std::optional<Stored> stored;

    // The first field of that name in any case.
    std::optional<std::string> header(std::string_view name) const;
    // Lower case, without parameters; "text/plain" when absent.
    std::string contentType() const;
    std::optional<std::string> filename() const;
    std::string text() const;
    std::vector<const Part*> leaves() const;
};

// Containers deeper than this stay leaves.
inline constexpr int maxDepth = 20;
// Delimiter lines used of one multipart body.
inline constexpr std::size_t maxDelimiters = 10001;

Part parse(std::string_view bytes, int depth = 0);

// Each body part's header block and body, as views into `body`.
std::vector<std::string_view> splitMultipart(std::string_view body, std::string_view boundary);

DocEmailMessage message(std::string_view bytes);

// The same from an opened file, each attachment read, decoded and handed to
// `sink` in turn (with the message's texts and headers so far) rather than
// kept: a big message is never held whole.
using AttachmentSink = std::function<void(DocEmailMessage::Attachment&&, const DocEmailMessage&)>;
DocEmailMessage message(const DocFiles::Opened& file, const AttachmentSink& sink);

// The page text with each reference replaced by its text in one left-to-right
// pass; inserted text is never searched again and empty references are
// skipped. At a place where several match, the first in the list wins.
// Fails with DocError once the result would pass `maxBytes`.
inline constexpr std::size_t maxInlinedPage = 1ULL << 30;
std::string replaceReferences(std::string_view page, const std::vector<std::pair<std::string, std::string>>& references,
                              std::size_t maxBytes = maxInlinedPage);

// A saved web page as one self-contained, sanitized HTML page: its resources
// become data URIs. Throws DocError, or FileError when the file cannot be read.
inline constexpr std::int64_t mhtmlCap = 256LL << 20;
inline constexpr std::size_t maxInlinedResource = 50000000;
std::string mhtmlToHTML(const std::filesystem::path& file);

// The policy meta of every page made from mail: no script and nothing remote.
inline constexpr std::string_view contentPolicyMeta =
    R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; )"
    R"(style-src 'unsafe-inline' data:; font-src data:">)";

} // namespace KestCore::DocMIME
