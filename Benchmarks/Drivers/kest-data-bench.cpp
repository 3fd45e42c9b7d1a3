// What it drives: whole runs of our data readers and writers, for
// Benchmarks/data-vs-peers.sh to time against python, jq and xq.
//   kest-data-bench json INPUT OUTPUT   JSON read, written pretty (two spaces)
//   kest-data-bench yaml INPUT OUTPUT   YAML read, written as pretty JSON
//   kest-data-bench toml INPUT OUTPUT   TOML read, written as pretty JSON
//   kest-data-bench xml INPUT OUTPUT    XML mapped, written as pretty JSON
#include "KestCore/Engines/Docs/Core/DocError.hpp"
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "KestCore/Engines/Docs/Data/DocTOML.hpp"
#include "KestCore/Engines/Docs/Data/DocXMLTree.hpp"
#include "KestCore/Engines/Docs/Data/DocYAML.hpp"
#include "KestCore/Platform/FileIO.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace KestCore;

namespace {

std::string readFile(const char* path) {
    FileIO::ReadResult result = FileIO::read(path);
    if (result.status != FileIO::ReadStatus::ok) throw FileError(FileIO::describe(path, result.error), result.error);
    return std::move(result.bytes);
}

void writeFile(const char* path, std::string_view bytes) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError(FileIO::describe(path, errno), errno);
    // In pieces, as a streaming peer writes.
    int error = 0;
    for (std::size_t at = 0; at < bytes.size() && error == 0; at += std::size_t{1} << 20)
        error = FileIO::writeAll(fd, bytes.substr(at, std::size_t{1} << 20));
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) throw FileError(FileIO::describe(path, error), error);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kest-data-bench json|yaml|toml|xml INPUT OUTPUT\n");
        return 2;
    }
    try {
        const std::string mode = argv[1];
        const std::string bytes = readFile(argv[2]);
        DocValue tree;
        if (mode == "json") {
            tree = DocJSON::parse(bytes);
        } else if (mode == "yaml") {
            tree = DocYAML::parse(bytes);
        } else if (mode == "toml") {
            tree = DocTOML::parse(bytes);
        } else if (mode == "xml") {
            Xml::Document document = Xml::Document::parse(bytes);
            Xml::Node root = document.root();
            DocObject top;
            top.set(root.qualifiedName().empty() ? "root" : root.qualifiedName(), DocXMLTree::element(root, 0));
            tree = std::move(top);
        } else {
            std::fprintf(stderr, "unknown mode %s\n", argv[1]);
            return 2;
        }
        std::string out;
        out.reserve(bytes.size() + bytes.size() / 2);
        DocJSON::write(out, tree, true);
        out.push_back('\n');
        writeFile(argv[3], out);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kest-data-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
