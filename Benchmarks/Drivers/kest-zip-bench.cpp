// What it drives: whole runs of our package writer and our zlib codec, for
// Benchmarks/zip-vs-peers.sh to time against zip and pigz.
//   kest-zip-bench zip FOLDER ARCHIVE   every file below FOLDER, deflated when smaller
//   kest-zip-bench zlib INPUT OUTPUT    INPUT as one zlib stream
#include "KestCore/Engines/Docs/Core/DocDeflate.hpp"
#include "KestCore/Engines/Docs/Core/DocZipWriter.hpp"
#include "KestCore/Platform/FileIO.hpp"
#include "KestCore/Platform/FolderWalk.hpp"

#include <cstdio>
#include <exception>
#include <string>

using namespace KestCore;

namespace {

std::string readWhole(const fs::path& path) {
    auto result = FileIO::read(path);
    if (result.status != FileIO::ReadStatus::ok) throw FileError(FileIO::describe(path, result.error), result.error);
    return std::move(result.bytes);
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
    FileIO::writeAtomically(output, stream, 0644, 0755, FileIO::Durability::whenPlaced);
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
