#pragma once
#include "KestCore/Engines/Docs/Mail/DocEmailMessage.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace KestCore::DocMSG {

// An Outlook message file as a message record. Throws DocError (not a
// compound file, broken, too large) or FileError.
DocEmailMessage message(const std::filesystem::path& file);
DocEmailMessage message(std::string bytes);

// A FILETIME (100 ns steps since 1601) as a mail date in the local zone, with
// English names whatever the process locale.
std::string mailDate(std::uint64_t filetime);

// The message as an Internet message: mixed, then alternative plain and
// HTML parts, then one part per attachment, every body in base64.
std::string eml(const DocEmailMessage& message);

} // namespace KestCore::DocMSG
