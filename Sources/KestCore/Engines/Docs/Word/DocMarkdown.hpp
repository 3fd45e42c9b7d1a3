#pragma once
// The Markdown reader: a line-oriented block parser of its own with a
// one-pass inline scan. It never fails; text that matches no construct stays
// paragraph or literal text.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KestCore::DocMarkdown {

namespace fs = std::filesystem;

// Relative images are read only from inside `base`.
DocDocument parse(std::string_view text, const std::optional<fs::path>& base = std::nullopt);

// The runs of one block's text. Link labels nested deeper than 32 stay
// literal, and every look-ahead is a table lookup, so the time grows with
// the text, not its square.
std::vector<DocInline> inlines(std::string_view text);

// A Base64 data URI, or a file inside `base` with an image extension, at
// most 64 MiB and regular; anything else gives the image without bytes.
DocImage image(std::string_view src, std::string_view alt, const std::optional<fs::path>& base);

// A paragraph that is exactly one image.
std::optional<DocImage> blockImage(std::string_view text, const std::optional<fs::path>& base);

bool isRule(std::string_view line);
std::optional<std::pair<int, std::string>> atx(std::string_view trimmed);
struct Marker {
    bool ordered = false;
    std::string text;
};
std::optional<Marker> listMarker(std::string_view line);
bool isDelimiterRow(std::string_view line);
std::vector<std::string> cells(std::string_view line);

} // namespace KestCore::DocMarkdown
