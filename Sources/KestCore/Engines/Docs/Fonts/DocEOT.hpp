#pragma once
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"

// Embedded OpenType around SFNT bytes: written as version 0x00020001, plain
// and unobfuscated, the header filled from the OS/2, head and name tables;
// read from any version, obfuscated or not, but never MicroType-compressed.
namespace KestCore::DocSFNT {

std::string eot(const Font& font, std::string_view sfnt);
// The SFNT bytes as stored (unparsed).
std::string uneot(std::string_view file);

} // namespace KestCore::DocSFNT
