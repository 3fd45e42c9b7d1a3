#pragma once
#include "KestCore/Recipes/Recipe.hpp"

#include <cstdint>
#include <string>

// The body text of an HWPX document, read in process from its section parts.
namespace KestCore::HwpxText {

// Largest section part read; a larger one stops the reading at this size.
inline constexpr std::uint64_t maxSectionBytes = 32'000'000;

// One line per paragraph of every section, sections in natural name order,
// lines joined by "\n" without one at the end. Throws WorkError (no body, a
// section too large, a package the archive reader refuses), Xml::XmlError,
// or CancelledError (looked at between sections).
std::string text(const fs::path& package, const CancelQuery& cancelled = {});

// The text written to `output` in UTF-8; nothing is written when reading fails.
void write(const fs::path& package, const fs::path& output, const CancelQuery& cancelled = {});

} // namespace KestCore::HwpxText
