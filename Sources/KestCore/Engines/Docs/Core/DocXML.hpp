#pragma once
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading HTML into the XML tree, and walking trees by local name.
namespace KestCore::DocXML {

// An HTML file in the charset it declares in its first 4,096 bytes, else in
// the best guess; text the tidy parser gives up on comes back as one <pre>.
// Fails with a DocError only when even that cannot be parsed.
Xml::Document parseHTML(std::string_view bytes);
// The same file as UTF-8 text, decoded as parseHTML decodes it.
std::string htmlText(std::string_view bytes);

// Child elements in document order; with a name, only those of that local name.
std::vector<Xml::Node> children(Xml::Node node, std::optional<std::string_view> name = std::nullopt);
std::optional<Xml::Node> child(Xml::Node node, std::string_view name);
// Every element below the node with that local name, in document order, an
// outer match before the matches inside it.
std::vector<Xml::Node> descendants(Xml::Node node, std::string_view name);
// The attribute of exactly that qualified name, else the first whose local
// name it is.
std::optional<std::string> attr(Xml::Node element, std::string_view name);
// The namespace's local name, else the last non-empty piece of the name after ":".
std::string local(Xml::Node node);

std::string escape(std::string_view text, bool quotes);

inline constexpr const char* malformedText = "XML 구조를 읽지 못했어요.";

// A package member as an XML tree, none when the member is missing. Package
// parts never carry a DOCTYPE with declarations, so one is refused and entity
// expansion stays out. Fails with DocError (malformedText).
std::optional<Xml::Document> part(const DocZipReader& package, const std::string& path);

} // namespace KestCore::DocXML
