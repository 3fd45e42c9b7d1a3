// What it drives: whole runs of our package writer and our zlib codec, for
// Benchmarks/vs-peers.sh to time against zip and pigz.
//   kest-zip-bench zip FOLDER ARCHIVE   every file below FOLDER, deflated when smaller
//   kest-zip-bench zlib INPUT OUTPUT    INPUT as one zlib stream
#include "KestCore/Engines/Docs/Core/DocDeflate.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FolderWalk.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace KestCore;

namespace {

// One allocation of the file's size, as a caller holding the bytes would have.
std::string readWhole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw FileError(FileIO::describe(path, error), error);
    }
    std::string bytes = FileIO::readAt(fd, 0, static_cast<std::size_t>(info.st_size));
    ::close(fd);
    return bytes;
}

void zipFolder(const fs::path& folder, const fs::path& archive) {
    DocZipWriter writer(archive);
    FolderWalkOptions options;
    options.sorted = true;
    options.failOnError = true;
    walkFolder(folder, options, [&](const FolderEntry& entry) {
        if (entry.kind == FolderEntry::Kind::file) writer.add(entry.relative.string(), readWhole(entry.path), true);
    });
    writer.close();
}

void zlibFile(const fs::path& input, const fs::path& output) {
    const std::string stream = DocDeflate::zlibCompress(readWhole(input));
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError(FileIO::describe(output, errno), errno);
    // In pieces, as a streaming peer writes; the kernel takes one huge write slower.
    int error = 0;
    const std::string_view all(stream);
    for (std::size_t at = 0; at < all.size() && error == 0; at += std::size_t{1} << 20)
        error = FileIO::writeAll(fd, all.substr(at, std::size_t{1} << 20));
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) throw FileError(FileIO::describe(output, error), error);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kest-zip-bench zip FOLDER ARCHIVE | zlib INPUT OUTPUT\n");
        return 2;
    }
    try {
        const std::string mode = argv[1];
        if (mode == "zip") zipFolder(argv[2], argv[3]);
        else if (mode == "zlib") zlibFile(argv[2], argv[3]);
        else return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kest-zip-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
