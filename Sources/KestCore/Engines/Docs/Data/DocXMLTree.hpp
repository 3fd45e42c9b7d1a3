#pragma once
#include "KestCore/Engines/Docs/Data/DocValue.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <string>
#include <string_view>

// XML elements as value trees and value trees as XML documents.
namespace KestCore::DocXMLTree {

// Attributes as "@name" keys, children by name (repeated names as arrays),
// the trimmed text as "#text"; an element with neither attributes nor
// children is its text. Elements from depth 256 on are their whole text.
DocValue element(Xml::Node element, int depth);

// An XML document with a declaration, two spaces per level, LF line ends.
std::string write(const DocValue& value);

// A usable element or attribute name for any text.
std::string name(std::string_view raw);

} // namespace KestCore::DocXMLTree
