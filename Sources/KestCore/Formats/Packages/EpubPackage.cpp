/*
 * Pulls raw attribute values out of two parsed XML documents, with callbacks that fill a local
 * result during the walk.
 */
#include "KestCore/Formats/Packages/EpubPackage.hpp"

#include "KestCore/Platform/Xml/XmlWalk.hpp"

namespace KestCore::EpubPackage {

std::optional<std::string> rootfile(const Xml::Document& container) {
    std::optional<std::string> found;
    XmlWalk::elements(container.node(), "rootfile", [&](const Xml::Node& node) {
        // The callback cannot stop the walk, so the guard keeps the first value; an element
        // without the attribute leaves the place open for a later one.
        if (!found) found = node.attribute("full-path");
    });
    return found;
}

Package read(const Xml::Document& packageDocument) {
    Package out;
    XmlWalk::elements(packageDocument.node(), "manifest", [&](const Xml::Node& manifest) {
        XmlWalk::children(manifest, "item", [&](const Xml::Node& item) {
            if (auto id = item.attribute("id")) out.manifest.push_back({std::move(*id), item.attribute("href"), item.attribute("media-type")});
        });
    });
    XmlWalk::elements(packageDocument.node(), "spine", [&](const Xml::Node& spine) {
        // An itemref without idref still takes a place, keeping positions equal to the document's.
        XmlWalk::children(spine, "itemref",
                          [&](const Xml::Node& itemref) { out.spine.push_back(itemref.attribute("idref")); });
    });
    return out;
}

} // namespace KestCore::EpubPackage
