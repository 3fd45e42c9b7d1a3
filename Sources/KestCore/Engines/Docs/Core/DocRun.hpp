#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"

#include <filesystem>

// The first and the last step of every built-in document conversion.
namespace KestCore::DocRun {

// The input must be a regular file (or, with folderInput, a folder) and the
// output must not name it by any spelling of its path; then the output's
// folder and the work folder are made. A PDF input with a damaged page
// tree fails with the PDF engine's damaged-file message. Fails with
// DocError, or FileError when the input cannot be read or a folder cannot be made.
void check(const ConvertRequest& request, bool folderInput);

// Puts a finished file or folder onto `destination`, replacing what is
// there. The destination is never lost: on one file system a rename puts
// the new item over it; across file systems a whole copy is made beside it
// first and renamed over it, and the produced item stays where it was.
// Fails with FileError and then leaves the destination as it was.
void place(const std::filesystem::path& produced, const std::filesystem::path& destination,
           const SafeMove::CopyBytes& copyBytes = {});

} // namespace KestCore::DocRun
