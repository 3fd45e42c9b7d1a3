#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace KestTest {

// One stream or storage of a compound file fixture; names are ASCII.
struct CompoundNode {
    std::string name;
    bool storage = false;
    std::string data; // a stream's bytes
    std::vector<CompoundNode> children;
};

inline CompoundNode stream(std::string name, std::string data) {
    CompoundNode node;
    node.name = std::move(name);
    node.data = std::move(data);
    return node;
}

inline CompoundNode storage(std::string name, std::vector<CompoundNode> children) {
    CompoundNode node;
    node.name = std::move(name);
    node.storage = true;
    node.children = std::move(children);
    return node;
}

// A minimal, valid compound file (version 3 with 512-byte sectors, version 4
// with 4096): FAT sectors first, then the directory, the mini FAT, the mini
// stream and the large streams. Streams under 4096 bytes live in the mini
// stream. Each storage's children form a sorted binary tree.
std::string writeCompoundFile(const std::vector<CompoundNode>& rootChildren, unsigned sectorShift = 9);

// The streams an Outlook message keeps a property in.
std::string unicodeProperty(const std::string& ascii); // UTF-16LE of ASCII or UTF-8 text
std::uint32_t put32(std::string& bytes, std::size_t offset, std::uint32_t value);

} // namespace KestTest
