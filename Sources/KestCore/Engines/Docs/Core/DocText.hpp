#pragma once
// Small stateless helpers shared by every document reader and writer. None
// of them fails or touches a file.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KestCore::DocText {

// The lower-case type word of an image ("png", "jpg", "gif", "bmp", "webp",
// "tiff", "svg") from its first bytes, or `fallback` unchanged.
std::string imageExt(const std::string& bytes, std::string_view fallback);

// (width, height) from a PNG, GIF or JPEG header found within the first MiB;
// nothing for any other data or when no frame header lies there.
std::optional<std::pair<std::int64_t, std::int64_t>> pixelSize(const std::string& bytes);

// The MIME type of a file extension in any case, without its dot;
// "application/octet-stream" for one it does not know.
std::string mime(std::string_view ext);
// A data URI holding the bytes under the MIME type of `ext`.
std::string dataURI(std::string_view bytes, std::string_view ext);

// Drops empty runs and joins each run into its predecessor when both carry
// the same flags and the same link.
std::vector<DocInline> normalize(const std::vector<DocInline>& runs);

// The runs' texts joined with nothing between them.
std::string plain(const std::vector<DocInline>& runs);

// Leading white space removed, each inner stretch made one space, a trailing
// stretch kept as one space.
std::string collapse(std::string_view text);

// The current time in UTC to the second, as package metadata writes it
// ("2026-12-16T21:43:42Z").
std::string utcStamp();

} // namespace KestCore::DocText
