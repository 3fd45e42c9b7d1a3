#pragma once
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace KestCore::ZipWriter {

namespace fs = std::filesystem;

// Writes a ZIP archive (deflate, UTF-8 names) whose top level holds the named
// items of `folder`, folders with everything below them; symlinks are stored
// as links, never followed. The archive is written beside `archive` under a
// hidden temporary name and moved into place without replacing anything.
// The token is polled between entries and chunks; a cancel throws
// CancelledError. On any failure the temporary file is removed and `archive`
// is untouched. Failures of the archive library throw ZipWriter::Error;
// file-system failures (a taken archive name among them) throw FileError.
class Error : public UserError {
public:
    using UserError::UserError;
};

void write(const fs::path& archive, const fs::path& folder, const std::vector<std::string>& names,
           const CancelToken* token);

} // namespace KestCore::ZipWriter
