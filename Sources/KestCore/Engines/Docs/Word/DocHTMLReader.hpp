#pragma once
// A web page, already tidied into an element tree, as a document: headings,
// paragraphs, lists, tables, code, quotes, rules and images are kept;
// scripts, styles, navigation and hidden elements are dropped; everything
// else is walked for its text. Never fails.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <functional>
#include <string>

namespace KestCore::DocHTMLReader {

// Turns an image's source and alternative text into the image; without one,
// images keep no bytes.
using Resolver = std::function<DocImage(const std::string& src, const std::string& alt)>;

DocDocument read(const Xml::Document& document, const Resolver& resolve = {});

} // namespace KestCore::DocHTMLReader
