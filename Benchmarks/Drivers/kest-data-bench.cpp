// What it drives: whole runs of our data readers and writers, for
// Benchmarks/vs-peers.sh to time against python, jq and xq.
//   kest-data-bench json INPUT OUTPUT   JSON read, written pretty (two spaces)
//   kest-data-bench yaml INPUT OUTPUT   YAML read, written as pretty JSON
//   kest-data-bench toml INPUT OUTPUT   TOML read, written as pretty JSON
//   kest-data-bench xml INPUT OUTPUT    XML mapped, written as pretty JSON
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "KestCore/Engines/Docs/Data/DocTOML.hpp"
#include "KestCore/Engines/Docs/Data/DocXMLTree.hpp"
#include "KestCore/Engines/Docs/Data/DocYAML.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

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

// Output in pieces of about a megabyte, as a file writer streams it.
class Output {
public:
    explicit Output(const char* path) : path_(path), fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (fd_ < 0) throw FileError(FileIO::describe(path, errno), errno);
    }
    ~Output() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string& buffer() { return buffer_; }
    void flushIfFull() {
        if (buffer_.size() >= (std::size_t{1} << 20)) flush();
    }
    void close() {
        flush();
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw FileError(FileIO::describe(path_, errno), errno);
    }

private:
    void flush() {
        if (int error = FileIO::writeAll(fd_, buffer_); error != 0)
            throw FileError(FileIO::describe(path_, error), error);
        buffer_.clear();
    }
    const char* path_;
    int fd_;
    std::string buffer_;
};

// The pretty text of DocJSON::write, a member or element at a time.
void writePretty(Output& out, const DocValue& tree) {
    std::string& text = out.buffer();
    if (const DocArray* items = tree.array(); items && !items->empty()) {
        text += "[";
        for (std::size_t i = 0; i < items->size(); ++i) {
            text += i ? ",\n  " : "\n  ";
            DocJSON::write(text, (*items)[i], true, 1);
            out.flushIfFull();
        }
        text += "\n]";
    } else if (const DocObject* members = tree.object(); members && !members->empty()) {
        text += "{";
        bool first = true;
        for (const auto& [key, value] : members->pairs()) {
            text += first ? "\n  " : ",\n  ";
            first = false;
            DocJSON::escape(text, key);
            text += ": ";
            // One big member (a document element) goes on an element at a time too.
            if (const DocObject* inner = value.object();
                inner && inner->size() == 1 && inner->pairs()[0].second.array()) {
                text += "{\n    ";
                DocJSON::escape(text, inner->pairs()[0].first);
                text += ": [";
                const DocArray& items = *inner->pairs()[0].second.array();
                for (std::size_t i = 0; i < items.size(); ++i) {
                    text += i ? ",\n      " : "\n      ";
                    DocJSON::write(text, items[i], true, 3);
                    out.flushIfFull();
                }
                text += items.empty() ? "]\n  }" : "\n    ]\n  }";
            } else {
                DocJSON::write(text, value, true, 1);
            }
            out.flushIfFull();
        }
        text += "\n}";
    } else {
        DocJSON::write(text, tree, true);
    }
    text += "\n";
    out.close();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kest-data-bench json|yaml|toml|xml INPUT OUTPUT\n");
        return 2;
    }
    try {
        const std::string mode = argv[1];
        std::string bytes = readFile(argv[2]);
        DocValue tree;
        if (mode == "json") {
            tree = DocJSON::parse(bytes);
        } else if (mode == "yaml") {
            tree = DocYAML::parse(bytes);
        } else if (mode == "toml") {
            tree = DocTOML::parse(bytes);
        } else if (mode == "xml") {
            // The parser's tree goes before the output is made, as a converter would let it.
            tree = [&] {
                Xml::Document document = Xml::Document::parse(bytes);
                std::string().swap(bytes);
                Xml::Node root = document.root();
                DocObject top;
                top.set(root.qualifiedName().empty() ? "root" : root.qualifiedName(), DocXMLTree::element(root, 0));
                return top;
            }();
        } else {
            std::fprintf(stderr, "unknown mode %s\n", argv[1]);
            return 2;
        }
        std::string().swap(bytes);
        Output out(argv[3]);
        writePretty(out, tree);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kest-data-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
