/*
 * Writes a document as a zip book made of one body text, its pictures and a metadata entry, and
 * reads such a book back. When writing, rendering the body collects the pictures through a
 * callback, so the text has to be complete before the archive is packed. When reading, the body is
 * found by its suffix and parsed as Markdown or HTML, with pictures looked up from the body's
 * place in the archive. Title and author then come from the first package entry, and the file name
 * serves when no title is found.
 */
#include "KestCore/Engines/Docs/Books/DocZipBook.hpp"

#include "KestCore/Engines/Docs/Books/DocEpub.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRender.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Engines/Docs/Word/DocHTMLReader.hpp"
#include "KestCore/Engines/Docs/Word/DocMarkdown.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/XmlWalk.hpp"

#include <utility>
#include <vector>

namespace KestCore {

namespace {

using Stored = std::vector<std::pair<std::string, std::string>>; // entry name, bytes

// Every picture with bytes gets its own entry, repeats included.
std::string store(Stored& images, const DocImage& image) {
    // Needs image.data to be set, which callers check first. The number is taken before the entry
    // is added, so the first picture is "images/img1" and numbers never repeat.
    std::string name =
        "images/img" + std::to_string(images.size() + 1) + "." + DocText::imageExt(*image.data, image.ext);
    images.emplace_back(name, *image.data);
    return name;
}

// The picture entries carry the very names that `text` already refers to, so both must come from
// the same rendering.
void package(const std::filesystem::path& to, const char* body, const std::string& text, const DocDocument& document,
             const Stored& images) {
    DocZipWriter zip(to);
    zip.add(body, text, true);
    zip.add("metadata.opf", DocZipBook::opf(document), true);
    for (const auto& [name, bytes] : images) zip.add(name, bytes, false);
    zip.close();
}

bool endsWith(std::string_view text, std::string_view end) {
    // The size test comes first, since the subtraction would wrap for a text shorter than `end`.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "images/img1.png" gives "img1.png"; a path that ends in a slash gives an empty string.
std::string lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

DocImage lookUp(const DocZipReader& zip, const std::string& body, const std::string& src, const std::string& alt) {
    // References are relative to the body entry, which may lie in a folder of the archive.
    const std::string path = DocZipReader::resolve(src, body);
    if (const auto bytes = zip.data(path)) {
        DocImage image{.data = std::string(*bytes), .src = lastComponent(path), .alt = alt};
        image.ext = DocText::imageExt(*image.data, "png");
        // Width and height keep their defaults when no size can be read from the bytes.
        if (const auto size = DocText::pixelSize(*image.data)) {
            image.width = size->first;
            image.height = size->second;
        }
        return image;
    }
    // A picture missing from the archive keeps its reference as written and has no data, so the
    // document still loads.
    return DocImage{.src = src, .alt = alt};
}

// `suffix` must be lower case, as only the entry name is lowered. An entry at the top level wins
// over one in a folder, whatever their order: "text/a.html" followed by "index.html" gives
// "index.html".
std::optional<std::string> bodyMember(const DocZipReader& zip, std::string_view suffix) {
    std::optional<std::string> nested;
    for (const std::string& name : zip.names()) {
        if (!endsWith(Unicode::lowercase(name), suffix)) continue;
        if (name.find('/') == std::string::npos) return name;
        if (!nested) nested = name;
    }
    return nested;
}

} // namespace

std::string DocZipBook::opf(const DocDocument& document) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
                      "version=\"2.0\" unique-identifier=\"uid\"><metadata "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>";
    out += DocXML::escape(document.plainTitle(), true);
    out += "</dc:title>";
    // A blank author is left out altogether, and read() then reports no author.
    if (document.author && !Unicode::trimWhitespace(*document.author).empty())
        out += "<dc:creator>" + DocXML::escape(*document.author, true) + "</dc:creator>";
    out += "<dc:language>" + DocXML::escape(document.language.value_or("ko"), true);
    // The identifier is new on each call, so writing the same document twice gives different
    // files.
    out += "</dc:language><dc:identifier id=\"uid\">" + makeUUID() + "</dc:identifier></metadata></package>";
    return out;
}

void DocZipBook::writeHTMLZ(const DocDocument& document, const fs::path& to) {
    // Filled by the callback while the page is rendered, then packed. A picture without bytes adds
    // no entry and keeps its own source.
    Stored images;
    const std::string page = DocRender::htmlPage(
        document, [&](const DocImage& image) { return image.data ? store(images, image) : image.src; });
    package(to, "index.html", page, document, images);
}

void DocZipBook::writeTXTZ(const DocDocument& document, const fs::path& to) {
    Stored images;
    const std::string text =
        DocRender::markdown(document, [&](const DocImage& image, std::int64_t) -> std::optional<std::string> {
            // Without bytes there is no entry to name, so the renderer is told that there is no
            // path.
            if (!image.data) return std::nullopt;
            return store(images, image);
        });
    package(to, "index.txt", text, document, images);
}

DocDocument DocZipBook::read(const fs::path& file, bool text) {
    const DocZipReader zip(file, nullptr, static_cast<std::int64_t>(DocZipReader::packageTotal));
    const std::optional<std::string> body = bodyMember(zip, text ? ".txt" : ".html");
    const auto bytes = body ? zip.data(*body) : std::nullopt;
    // One error covers both an archive without a body entry and a body that cannot be read. Past
    // this point `body` is known to hold a name, which the lookup below relies on.
    if (!bytes) throw DocError(noBody);
    const auto resolve = [&](const std::string& src, const std::string& alt) { return lookUp(zip, *body, src, alt); };

    DocDocument document;
    if (text) {
        document = DocMarkdown::parse(DocFiles::decode(*bytes));
        // The Markdown parser is given no lookup, so picture blocks without data are filled in
        // afterwards; the HTML reader calls the lookup itself.
        for (DocBlock& block : document.blocks)
            if (auto* image = std::get_if<DocImage>(&block); image && !image->data)
                *image = resolve(image->src, image->alt);
    } else {
        document = DocHTMLReader::read(DocXML::parseHTML(*bytes), resolve);
    }

    for (const std::string& name : zip.names()) {
        // Only the first such entry counts, even when it turns out to be empty. The suffix is
        // matched in lower case only, unlike that of the body.
        if (!endsWith(name, ".opf")) continue;
        const auto metadata = zip.data(name);
        if (metadata && !metadata->empty()) {
            // Declared outside the try block because the parsed document is used after it.
            std::optional<Xml::Document> parsed;
            try {
                parsed.emplace(Xml::Document::parse(*metadata));
            } catch (const Xml::XmlError&) {
                // Broken metadata fails the whole read, even though the body has already been
                // parsed.
                throw DocError(DocEpub::badXML);
            }
            if (parsed->root()) {
                std::optional<std::string> title, creator;
                XmlWalk::elements(parsed->node(), "title", [&](const Xml::Node& node) {
                    // The first element of the name wins; later titles are ignored.
                    if (!title) title = node.text();
                });
                XmlWalk::elements(parsed->node(), "creator", [&](const Xml::Node& node) {
                    if (!creator) creator = node.text();
                });
                // A title from the body survives when the metadata has none, but the author does
                // not: a missing or empty creator clears it.
                if (title) document.title = title;
                document.author = creator && !creator->empty() ? creator : std::nullopt;
            }
        }
        break;
    }
    // Reached without a title from either source: "novel.htmlz" is titled "novel".
    if (!document.title) document.title = file.stem().string();
    return document;
}

} // namespace KestCore
