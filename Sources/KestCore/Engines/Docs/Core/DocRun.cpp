#include "KestCore/Engines/Docs/Core/DocRun.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FileIdentity.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace KestCore::DocRun {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, int error) { throw FileError(FileIO::describe(path, error), error); }

// rename(2) cannot put a file over a folder, a folder over a file, or
// replace a folder that holds anything.
bool kindsClash(int error) { return error == EISDIR || error == ENOTDIR || error == ENOTEMPTY || error == EEXIST; }

// The old item steps aside under a hidden name until the new one is in
// place, and comes back if it cannot be.
void swapIn(const fs::path& from, const fs::path& to) {
    const fs::path aside = FileIO::temporaryBeside(to);
    if (std::rename(to.c_str(), aside.c_str()) != 0) fail(to, errno);
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        std::rename(aside.c_str(), to.c_str());
        fail(to, error);
    }
    std::error_code ignored;
    fs::remove_all(aside, ignored);
}

void renameOver(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return;
    const int error = errno;
    if (!kindsClash(error)) fail(to, error);
    swapIn(from, to);
}

} // namespace

void check(const ConvertRequest& request, bool folderInput) {
    struct stat info {};
    if (::stat(request.input.c_str(), &info) != 0) fail(request.input, errno);
    const bool folderAccepted = folderInput && S_ISDIR(info.st_mode);
    if (!folderAccepted && !S_ISREG(info.st_mode))
        throw DocError(folderInput ? "파일 또는 폴더를 선택하세요." : "일반 파일을 선택하세요.");
    if (FileIdentity::sameFile(request.input, request.output)) throw DocError("원본과 같은 위치에는 저장할 수 없어요.");
    // The outside programs would walk a damaged page tree for minutes too.
    if (request.edge.from.raw == "pdf" && PdfModule::damagedPdf(request.input)) throw DocError(PdfOps::unreadableText);
    DocFiles::ensureFolder(fs::absolute(request.output).parent_path());
    DocFiles::ensureFolder(request.work);
}

void place(const fs::path& produced, const fs::path& destination, const SafeMove::CopyBytes& copyBytes) {
    if (std::rename(produced.c_str(), destination.c_str()) == 0) return;
    if (kindsClash(errno)) {
        swapIn(produced, destination);
        return;
    }
    // Another file system, or a move refused for another reason: the copy
    // is whole before it takes the destination's name.
    const fs::path staged = FileIO::temporaryBeside(destination);
    SafeMove::copy(produced, staged, copyBytes);
    try {
        renameOver(staged, destination);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        throw;
    }
}

} // namespace KestCore::DocRun
