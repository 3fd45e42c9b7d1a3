#pragma once
#include "KestCore/Platform/Xml/Xml.hpp"

#include <optional>
#include <string>
#include <vector>

// The raw values of an e-book's package: where the package document lies and
// what its manifest and spine say, as written. Resolving paths, missing
// references and errors stay with each reader.
namespace KestCore::EpubPackage {

// The full-path of the first rootfile of META-INF/container.xml that has
// one; nothing when none has.
std::optional<std::string> rootfile(const Xml::Document& container);

struct Item {
    std::string id;
    std::optional<std::string> href;
    std::optional<std::string> mediaType{};
};

struct Package {
    // Every manifest item with an id, in document order (repeats included).
    std::vector<Item> manifest;
    // Every spine itemref's idref in order; nothing for one without.
    std::vector<std::optional<std::string>> spine;
};

Package read(const Xml::Document& packageDocument);

} // namespace KestCore::EpubPackage
