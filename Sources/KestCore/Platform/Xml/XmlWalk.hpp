#pragma once
#include "KestCore/Platform/Xml/Xml.hpp"

#include <string>
#include <string_view>

// Namespace-blind walks over an Xml tree, for readers that pick elements by
// their local name. Walks go through elements only: never into a DOCTYPE or
// an entity reference, so declared entities are never expanded.
namespace KestCore::XmlWalk {

// An element's name without its prefix.
inline std::string localName(const Xml::Node& node) {
    if (auto local = node.localName()) return *local;
    std::string name = node.qualifiedName();
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

inline bool named(const Xml::Node& node, std::string_view local) {
    return node.isElement() && localName(node) == local;
}

// Every node below `from` in document order, `from` itself left out.
template <class Visit> void descendants(const Xml::Node& from, Visit&& visit) {
    const auto open = [](const Xml::Node& node) {
        const Xml::NodeKind kind = node.kind();
        return kind == Xml::NodeKind::element || kind == Xml::NodeKind::document;
    };
    if (!open(from)) return;
    Xml::Node node = from.firstChild();
    while (node) {
        visit(node);
        if (Xml::Node child = open(node) ? node.firstChild() : Xml::Node()) {
            node = child;
            continue;
        }
        while (node) {
            if (Xml::Node sibling = node.next()) {
                node = sibling;
                break;
            }
            node = node.parent();
            if (node == from) node = Xml::Node();
        }
    }
}

// The element children of `parent` with this local name, in order.
template <class Visit> void children(const Xml::Node& parent, std::string_view local, Visit&& visit) {
    for (Xml::Node node = parent.kind() == Xml::NodeKind::element ? parent.firstChild() : Xml::Node(); node;
         node = node.next())
        if (named(node, local)) visit(node);
}

// The first element child with this local name.
inline Xml::Node child(const Xml::Node& parent, std::string_view local) {
    Xml::Node found;
    children(parent, local, [&](const Xml::Node& node) {
        if (!found) found = node;
    });
    return found;
}

// Every element below `from` with this local name, in document order.
template <class Visit> void elements(const Xml::Node& from, std::string_view local, Visit&& visit) {
    descendants(from, [&](const Xml::Node& node) {
        if (named(node, local)) visit(node);
    });
}

// The text of the node and every element below it, references to declared
// entities left out.
inline std::string text(const Xml::Node& node) {
    const Xml::NodeKind kind = node.kind();
    if (kind == Xml::NodeKind::text || kind == Xml::NodeKind::cdata) return node.text();
    std::string out;
    descendants(node, [&](const Xml::Node& item) {
        const Xml::NodeKind k = item.kind();
        if (k == Xml::NodeKind::text || k == Xml::NodeKind::cdata) out += item.text();
    });
    return out;
}

} // namespace KestCore::XmlWalk
