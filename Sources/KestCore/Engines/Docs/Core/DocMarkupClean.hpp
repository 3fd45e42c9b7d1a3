#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How readers of web pages, SVG and Markdown read a reference, and the copy
// of such a file that outside programs get: nothing in it may reach past
// the input's folder or off the machine.
namespace KestCore::DocMarkupClean {

namespace fs = std::filesystem;

// ---- reading one reference as a browser reads it

// Character references inside an attribute, decoded as far as they can
// spell a scheme or a path: numeric ones with or without ";" (non-ASCII
// becomes "?"), and the named ones for ASCII punctuation.
std::string decodeReferences(std::string_view value);

// The reference with its character references decoded and every control
// and space byte removed, as a URL parser skips them before the scheme.
std::string compact(std::string_view value);

// The lower-case scheme of a compacted reference ("http", "data", ...), or
// empty for a relative or absolute path.
std::string scheme(std::string_view url);

// The lower-case media type of a compacted data: URL ("image/png").
std::string dataType(std::string_view url);

// The URLs of a srcset value: each candidate's URL without its descriptors.
std::vector<std::string_view> sourceSetURLs(std::string_view value);

// The file a path names once every link is resolved, when that lies inside
// `folder` (itself with its links resolved); none otherwise.
std::optional<fs::path> inside(const fs::path& folder, const fs::path& candidate);

// ---- the cleaned copy

enum class Kind { html, svg, markdown };

// The kind by file name, or by content for markup under another name; none
// for everything else.
std::optional<Kind> kindOf(const fs::path& file);

// The reference a local path becomes, or none to remove it. The path is
// the decoded, normalised relative path (no "..", no "." pieces, no query).
using Resolver = std::function<std::optional<std::string>(const std::string& path)>;

// The text with every reference removed that leaves the folder or the
// machine, in attributes, style sheets, srcset lists, Markdown links,
// images and definitions and base elements; `resolve` decides on each
// relative path that stays within the folder.
std::string clean(std::string_view text, Kind kind, const Resolver& resolve);

// Bounds on what the copy embeds from the input's folder.
struct Limits {
    std::int64_t fileBytes = 32LL << 20;   // one picture or style sheet
    std::int64_t totalBytes = 128LL << 20; // everything one copy embeds
    int depth = 4;                         // style sheets importing style sheets
};

// Writes the cleaned copy of `input` (of `kind`) to `staged`, which must lie
// in a folder of its own: pictures, fonts and SVG files within the input's
// folder are embedded as data: URLs, style sheets cleaned and copied beside
// `staged` as "ref-N.css"; other references within the folder stay as they
// are and so point into the empty staging folder. Never changes the input.
// Fails with DocError or FileError.
void stage(const fs::path& input, const fs::path& staged, Kind kind, const Limits& limits = {});
// The same for a copy of the input made elsewhere (a re-encoded one, say):
// references are resolved in `folder`, the original's folder.
void stage(const fs::path& input, const fs::path& folder, const fs::path& staged, Kind kind, const Limits& limits = {});

// `stage` for markup, a plain copy for anything else.
void stageAny(const fs::path& input, const fs::path& staged);

} // namespace KestCore::DocMarkupClean
