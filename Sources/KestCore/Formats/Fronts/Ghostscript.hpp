#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// What every Kestrand run of Ghostscript shares.
namespace Ghostscript {

// "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE".
std::vector<std::string> head();

// Ghostscript reads "%" in an output name as a format or a device, so each
// one of the path is doubled; `pattern` (a file name such as
// "page-%04d.eps") is appended unchanged.
std::string outputName(const fs::path& path);
std::string outputName(const fs::path& folder, std::string_view pattern);

// A text inside a PostScript string: backslashes doubled, then "(" and ")"
// escaped.
std::string postscriptString(std::string_view text);

// The sRGB profile beside an installation, its real path: the installation's
// share/ghostscript, its versioned folders (newest first), then `fallbacks`.
std::optional<fs::path> findSRGB(const fs::path& program, const std::vector<fs::path>& fallbacks);
std::optional<fs::path> findSRGB(const fs::path& program);

// A definition file's lines, "{profile}" standing for the profile's path as a
// PostScript string.
struct DefinitionLayout {
    std::vector<std::string_view> lines;
};
extern const DefinitionLayout pdfaOutputIntent;

// The lines joined by line feeds, no line feed after the last.
std::string definition(const DefinitionLayout& layout, const fs::path& profile);

// Reading the profile is the one file access beyond the command line's.
std::string permitRead(const fs::path& profile);

} // namespace Ghostscript

} // namespace KestCore
