/*
 * Reads EPUB packages into a DocDocument, writes a DocDocument as an EPUB 3 package, and adds or
 * removes the sentence spans that Kobo readers use. Reading goes from the container to the package
 * document, then through the spine, appending each chapter's blocks to one document. Writing
 * renders the chapters first, because rendering is what collects the pictures that the manifest
 * must list. The Kobo step copies an existing package member by member and edits only its markup
 * pages, so it needs no DocDocument. Sentences and their span ids are numbered per paragraph in
 * document order.
 */
#include "KestCore/Engines/Docs/Books/DocEpub.hpp"

#include "KestCore/Engines/Docs/Core/DocRender.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Engines/Docs/Word/DocHTMLReader.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Formats/Packages/EpubPackage.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/XmlWalk.hpp"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace KestCore {

namespace {

// The length test comes first because the subtraction would wrap around for a text shorter than
// the ending. Case counts, so callers that want it ignored must lower the text themselves.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Used for the container and the package document, without which there is no book: an XML error
// there becomes a DocError for the whole read. Chapters take the HTML parser instead.
Xml::Document parsePackagePart(std::string_view bytes) {
    try {
        return Xml::Document::parse(bytes);
    } catch (const Xml::XmlError&) {
        throw DocError(DocEpub::badXML);
    }
}

// Matches by local name, so "title" finds dc:title whatever prefix the package uses. The walk goes
// on after the first hit, and the test inside keeps later titles or creators from replacing it.
std::optional<std::string> firstText(const Xml::Document& document, std::string_view local) {
    std::optional<std::string> found;
    XmlWalk::elements(document.node(), local, [&](const Xml::Node& node) {
        if (!found) found = node.text();
    });
    return found;
}

// A manifest item as the spine loop needs it: href is already a full member path in the archive,
// and type is empty when the package gives no media type.
struct Entry {
    std::string href;
    std::string type;
};

// Resolves the source against the chapter's own path, since links in a chapter are relative to it.
// A picture found in the archive carries its bytes; one that is not found keeps the original
// source and no data, and write later passes such a source through unchanged.
DocImage archiveImage(const DocZipReader& zip, const std::string& chapter, const std::string& src,
                      const std::string& alt) {
    const std::string path = DocZipReader::resolve(src, chapter);
    if (const auto bytes = zip.data(path)) {
        DocImage image{.data = std::string(*bytes), .src = DocZipReader::lastComponent(path), .alt = alt};
        // The bytes are consulted as well as the name, because a member's extension need not match
        // its content.
        image.ext = DocText::imageExt(*image.data, DocZipReader::lowerExtension(path));
        if (const auto size = DocText::pixelSize(*image.data)) {
            image.width = size->first;
            image.height = size->second;
        }
        return image;
    }
    return DocImage{.src = src, .alt = alt};
}

// ---- Writing

std::string esc(std::string_view text) { return DocXML::escape(text, true); }

constexpr std::string_view xhtmlNS = "http://www.w3.org/1999/xhtml";
constexpr std::string_view opsNS = "http://www.idpf.org/2007/ops";
constexpr std::string_view opfNS = "http://www.idpf.org/2007/opf";
constexpr std::string_view dcNS = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view ncxNS = "http://www.daisy.org/z3986/2005/ncx/";

// One content file of the new package. The name is relative to the OEBPS folder, the title is
// still unescaped and gets escaped where it is used, and html is the complete page.
struct Chapter {
    std::string name;
    std::string title;
    std::string html;
};

// A picture to be packed once. The name has no folder; the "images/" part is added in the
// manifest, in the chapters' links and in the archive path, and these three must agree.
struct StoredImage {
    std::string name;
    std::string bytes;
    std::string ext;
};

// Expects id, title and language to be ready for XML, as they are inserted as they come. The
// author and the file extensions arrive raw, and the author is escaped here. Escaping the title
// again would show readers entities such as "&amp;" as text.
std::string packageDocument(const std::string& id, const std::string& title, const std::string& language,
                            const std::optional<std::string>& author, const std::vector<Chapter>& chapters,
                            const std::vector<StoredImage>& images) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"";
    out.append(opfNS).append("\" version=\"3.0\" unique-identifier=\"bookid\" xml:lang=\"").append(language);
    out.append("\"><metadata xmlns:dc=\"").append(dcNS).append("\"><dc:identifier id=\"bookid\">").append(id);
    out.append("</dc:identifier><dc:title>").append(title).append("</dc:title><dc:language>").append(language);
    out.append("</dc:language>");
    // An author made only of white space is left out, so no empty creator element is written.
    if (author && !Unicode::trimWhitespace(*author).empty())
        out.append("<dc:creator>").append(esc(*author)).append("</dc:creator>");
    // EPUB 3 requires a modification time in the package metadata.
    out.append("<meta property=\"dcterms:modified\">").append(DocText::utcStamp()).append("</meta></metadata>");
    // Both tables of contents are listed: the nav document is the one EPUB 3 asks for, and the NCX
    // serves older readers, which find it through the spine's toc attribute.
    out.append("<manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
               "properties=\"nav\"/><item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>");
    for (std::size_t k = 0; k < chapters.size(); ++k)
        out.append("<item id=\"c")
            .append(std::to_string(k + 1))
            .append("\" href=\"")
            .append(chapters[k].name)
            .append("\" media-type=\"application/xhtml+xml\"/>");
    for (std::size_t k = 0; k < images.size(); ++k)
        out.append("<item id=\"i")
            .append(std::to_string(k + 1))
            .append("\" href=\"images/")
            .append(images[k].name)
            .append("\" media-type=\"")
            .append(DocText::mime(images[k].ext))
            .append("\"/>");
    out.append("</manifest><spine toc=\"ncx\">");
    // The ids repeat the numbering of the manifest loop, so the first chapter is "c1" in both
    // places. The order of this list is the reading order.
    for (std::size_t k = 0; k < chapters.size(); ++k)
        out.append("<itemref idref=\"c").append(std::to_string(k + 1)).append("\"/>");
    out.append("</spine></package>");
    return out;
}

// The title and language come escaped, while chapter titles are escaped here. Links are bare file
// names because this page lies in the same folder as the chapters.
std::string navDocument(const std::string& title, const std::string& language, const std::vector<Chapter>& chapters) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"";
    out.append(xhtmlNS).append("\" xmlns:epub=\"").append(opsNS).append("\" lang=\"").append(language);
    out.append("\" xml:lang=\"").append(language).append("\"><head><meta charset=\"utf-8\"/><title>").append(title);
    out.append("</title></head>\n<body><nav epub:type=\"toc\" id=\"toc\"><h1>목차</h1><ol>");
    for (const Chapter& chapter : chapters)
        out.append("<li><a href=\"").append(chapter.name).append("\">").append(esc(chapter.title)).append("</a></li>");
    out.append("</ol></nav></body></html>");
    return out;
}

// The id must be the very one given to the package document, since the NCX uid is meant to match
// the book's identifier. Entries count from 1, so the second chapter gets id "n2" and playOrder 2.
std::string ncxDocument(const std::string& id, const std::string& title, const std::vector<Chapter>& chapters) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ncx xmlns=\"";
    out.append(ncxNS).append("\" version=\"2005-1\"><head><meta name=\"dtb:uid\" content=\"").append(id);
    out.append("\"/></head><docTitle><text>").append(title).append("</text></docTitle><navMap>");
    for (std::size_t k = 0; k < chapters.size(); ++k) {
        const std::string n = std::to_string(k + 1);
        out.append("<navPoint id=\"n").append(n).append("\" playOrder=\"").append(n).append("\"><navLabel><text>");
        out.append(esc(chapters[k].title)).append("</text></navLabel><content src=\"").append(chapters[k].name);
        out.append("\"/></navPoint>");
    }
    out.append("</navMap></ncx>");
    return out;
}

// ---- Kobo spans

constexpr std::array<std::string_view, 16> blockNames{"p",  "h1", "h2",         "h3", "h4", "h5",         "h6",  "li",
                                                      "td", "th", "blockquote", "dd", "dt", "figcaption", "pre", "div"};
// Text under these elements is code, style rules, drawing or formula, where an inserted HTML span
// would break the content.
constexpr std::array<std::string_view, 4> skippedNames{"script", "style", "svg", "math"};
// The ASCII full stop, exclamation and question marks, then their ideographic and full-width
// forms. Each is compared with a whole grapheme, not with single bytes.
constexpr std::array<std::string_view, 6> terminators{".", "!", "?", "\u3002", "\uFF01", "\uFF1F"};

template <std::size_t N> bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view candidate : names)
        if (candidate == name) return true;
    return false;
}

std::string lowerLocal(const Xml::Node& node) { return Unicode::lowercase(XmlWalk::localName(node)); }

// A block counts as a paragraph only when no direct child is itself a block. In a list item
// holding a p, the p is the paragraph and the item is not; an item holding bare text is one.
bool isParagraph(const Xml::Node& element) {
    if (!among(blockNames, lowerLocal(element))) return false;
    for (Xml::Node child = element.firstChild(); child; child = child.next())
        if (child.isElement() && among(blockNames, lowerLocal(child))) return false;
    return true;
}

// Numbers the spans of one page. The paragraph count runs on over the whole walk while sentences
// restart in each paragraph, so the ids "kobo.paragraph.sentence" made in one walk do not repeat.
struct SpanWalk {
    int paragraphs = 0;

    // The sentence counter is passed by reference so that inline elements continue their
    // paragraph's count. For "<p>A. <b>B.</b> C.</p>" as the first paragraph, the spans are
    // kobo.1.1 "A. ", kobo.1.2 "B." and kobo.1.3 " C.".
    void visit(Xml::Node node, bool inParagraph, int& sentence) {
        // The children are listed beforehand because the loop inserts spans and removes text
        // nodes, which would upset a walk along the live siblings.
        std::vector<Xml::Node> children;
        for (Xml::Node child = node.firstChild(); child; child = child.next()) children.push_back(child);
        for (Xml::Node child : children) {
            const Xml::NodeKind kind = child.kind();
            if (kind == Xml::NodeKind::element) {
                if (among(skippedNames, lowerLocal(child))) continue;
                // Spans already present are passed over whole, so running this on a KEPUB does not
                // nest spans inside spans.
                if (child.attribute("class") == std::optional<std::string>("koboSpan")) continue;
                if (isParagraph(child)) {
                    ++paragraphs;
                    // A paragraph found inside another gets its own counter, and the outer count
                    // resumes untouched after it.
                    int fresh = 0;
                    visit(child, true, fresh);
                } else {
                    visit(child, inParagraph, sentence);
                }
            } else if (kind == Xml::NodeKind::text && inParagraph) {
                const std::string text = child.text();
                // Text of white space alone, such as the indentation between tags, stays as it is
                // and uses up no number.
                if (Unicode::trimWhitespace(text).empty() || !child.parent().isElement()) continue;
                for (const std::string& piece : DocEpub::sentences(text)) {
                    ++sentence;
                    const std::string id = "kobo." + std::to_string(paragraphs) + "." + std::to_string(sentence);
                    // Each piece goes in before the original text node, which keeps the pieces in
                    // reading order. The original serves as the anchor and can only be removed
                    // after the last one.
                    child.insertElementBefore("span", {{"class", "koboSpan"}, {"id", id}}, piece);
                }
                child.remove();
            }
        }
    }
};

// Replaces each matching element by its own children. Matches are collected first and handled from
// last to first, so inner elements are dissolved before the ones around them and the tree is not
// changed during the walk. An element directly under the document stays, as its children would
// have no element to move into.
void unwrapAll(Xml::Node root, std::string_view local, const std::function<bool(const Xml::Node&)>& test) {
    std::vector<Xml::Node> found;
    if (XmlWalk::named(root, local)) found.push_back(root);
    XmlWalk::elements(root, local, [&](const Xml::Node& node) { found.push_back(node); });
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (test(*it) && it->parent().isElement()) it->unwrap();
}

// Decides by extension, case aside, which members the Kobo step may edit. The package document,
// NCX and style sheets do not match and are copied as they are.
bool isMarkupMember(std::string_view name) {
    const std::string lower = Unicode::lowercase(name);
    return endsWith(lower, ".xhtml") || endsWith(lower, ".html") || endsWith(lower, ".htm");
}

} // namespace

// A missing container, root file or package document ends the read with noPackage, and broken XML
// in either part with badXML. Problems further in are milder: spine entries that lead nowhere are
// passed over and the rest of the book is still read.
DocDocument DocEpub::read(const fs::path& file, const CancelToken* cancel) {
    const DocZipReader zip(file, cancel, static_cast<std::int64_t>(DocZipReader::packageTotal));
    const auto containerBytes = zip.data("META-INF/container.xml");
    if (!containerBytes) throw DocError(noPackage);
    const Xml::Document container = parsePackagePart(*containerBytes);
    const std::optional<std::string> rootfile = EpubPackage::rootfile(container);
    if (!rootfile) throw DocError(noPackage);
    const std::string opfPath = DocZipReader::normalize(*rootfile);
    const auto opfBytes = zip.data(opfPath);
    if (!opfBytes) throw DocError(noPackage);
    const Xml::Document opf = parsePackagePart(*opfBytes);
    if (!opf.root()) throw DocError(noPackage);

    DocDocument document;
    if (auto title = firstText(opf, "title")) document.title = Unicode::trimWhitespace(*title);
    if (auto creator = firstText(opf, "creator"))
        if (std::string name = Unicode::trimWhitespace(*creator); !name.empty()) document.author = std::move(name);
    document.language = firstText(opf, "language");

    const EpubPackage::Package package = EpubPackage::read(opf);
    std::map<std::string, Entry, std::less<>> manifest;
    for (const EpubPackage::Item& item : package.manifest)
        if (item.href)
            manifest[item.id] = Entry{DocZipReader::resolve(*item.href, opfPath), item.mediaType.value_or("")};

    // A spine may list one file many times, each with its own fragment; the
    // file's text comes once, where it is first listed.
    std::set<std::string, std::less<>> seen;
    bool first = true;
    for (const std::optional<std::string>& idref : package.spine) {
        if (!idref) continue;
        const auto found = manifest.find(*idref);
        if (found == manifest.end()) continue;
        const Entry& entry = found->second;
        const bool isFirst = first;
        first = false;
        // Either sign is enough: a media type containing "html", as "application/xhtml+xml" does,
        // or a matching file ending. A chapter with a wrong or absent type is therefore still
        // read.
        if (entry.type.find("html") == std::string::npos && !endsWith(entry.href, "html") &&
            !endsWith(entry.href, "htm"))
            continue;
        if (!seen.insert(entry.href).second) continue;
        if (cancel) cancel->check();
        const auto bytes = zip.data(entry.href);
        if (!bytes) continue;
        const DocDocument chapter =
            DocHTMLReader::read(DocXML::parseHTML(*bytes), [&](const std::string& src, const std::string& alt) {
                return archiveImage(zip, entry.href, src, alt);
            });
        // A break is added only between two stretches of content. Chapters with text, nothing and
        // text give one break, not two, and the document never begins with one.
        if (!isFirst && !document.blocks.empty() && !chapter.blocks.empty()) document.blocks.push_back(DocPageBreak{});
        document.blocks.insert(document.blocks.end(), chapter.blocks.begin(), chapter.blocks.end());
    }
    if (!document.title || document.title->empty()) document.title = file.stem().string();
    return document;
}

// The full-path here must stay the same as the name under which write adds the package document,
// or readers will not find the book.
std::string DocEpub::containerXML() {
    return "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
           "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

// Every call gives a new identifier, so write asks once and hands the same value to the package
// document and the NCX.
std::string DocEpub::bookID() { return "urn:uuid:" + Unicode::lowercase(makeUUID()); }

// Everything is rendered into memory before the archive is opened, so an error while rendering
// leaves no started file at the target.
void DocEpub::write(const DocDocument& document, const fs::path& to) {
    const std::string id = bookID();
    const std::string rawLanguage = document.language.value_or("ko");
    const std::string language = esc(rawLanguage);
    const std::string title = esc(document.plainTitle());

    std::vector<StoredImage> images;
    std::map<std::string, std::string, std::less<>> stored; // bytes → file name
    // Called by the renderer for each picture and returns the link to put in the page. Its side
    // effect fills images, and equal bytes are stored once: a logo used in ten chapters becomes
    // one file with ten links.
    const DocRender::ImageSource imageSrc = [&](const DocImage& image) -> std::string {
        if (!image.data) return image.src;
        if (const auto found = stored.find(*image.data); found != stored.end()) return "images/" + found->second;
        std::string ext = DocText::imageExt(*image.data, image.ext);
        if (ext.empty()) ext = "png";
        // Numbers count distinct pictures across the book, so if the third new one is a PNG it is
        // named "img3.png".
        std::string name = "img" + std::to_string(images.size() + 1) + "." + ext;
        images.push_back({name, *image.data, ext});
        stored.emplace(*image.data, name);
        return "images/" + name;
    };

    std::vector<Chapter> chapters;
    for (const DocChapter& chapter : document.chapters()) {
        DocDocument page{.title = chapter.title, .language = rawLanguage};
        // Page breaks are dropped because each chapter is a file of its own.
        for (const DocBlock& block : chapter.blocks)
            if (!std::holds_alternative<DocPageBreak>(block)) page.blocks.push_back(block);
        chapters.push_back({"chapter" + std::to_string(chapters.size() + 1) + ".xhtml", chapter.title,
                            DocRender::htmlPage(page, imageSrc, true)});
    }

    // This has to follow the chapter loop, since images is complete only after the last page is
    // rendered.
    const std::string opf = packageDocument(id, title, language, document.author, chapters, images);
    const std::string nav = navDocument(title, language, chapters);
    const std::string ncx = ncxDocument(id, title, chapters);

    DocZipWriter zip(to);
    // The EPUB container format wants this member first and uncompressed, so nothing may be added
    // before it.
    zip.add("mimetype", "application/epub+zip", false);
    zip.add("META-INF/container.xml", containerXML(), true);
    zip.add("OEBPS/content.opf", opf, true);
    zip.add("OEBPS/nav.xhtml", nav, true);
    zip.add("OEBPS/toc.ncx", ncx, true);
    for (const Chapter& chapter : chapters) zip.add("OEBPS/" + chapter.name, chapter.html, true);
    for (const StoredImage& image : images) zip.add("OEBPS/images/" + image.name, image.bytes, false);
    zip.close();
}

// Cuts after each terminator and drops nothing, so the pieces joined together are the input again:
// "Hi. Go! Now" gives "Hi.", " Go!" and " Now". There is no sense of grammar, and "3.14" becomes
// "3." and "14".
std::vector<std::string> DocEpub::sentences(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    for (std::string_view character : Graphemes::split(text)) {
        current.append(character);
        // After the move the string's content is unspecified, so it is cleared before the next
        // sentence is collected.
        if (among(terminators, character)) out.push_back(std::move(current)), current.clear();
    }
    if (!current.empty()) {
        // Trailing spaces or tabs join the last sentence instead of becoming a piece of their own,
        // so "Hi. " stays one piece. With no sentence before them they are returned alone.
        const bool blank = current.find_first_not_of(" \t") == std::string::npos;
        if (blank && !out.empty()) out.back() += current;
        else out.push_back(std::move(current));
    }
    return out;
}

// Works on the first body only, which may be the root itself, and leaves a page without one
// unchanged.
void DocEpub::addSpans(Xml::Node root) {
    std::optional<Xml::Node> body;
    if (XmlWalk::named(root, "body")) body = root;
    XmlWalk::elements(root, "body", [&](const Xml::Node& node) {
        if (!body) body = node;
    });
    if (!body) return;
    SpanWalk walk;
    // Text outside a paragraph gets no span, so this count stays 0; it only supplies the reference
    // that visit needs.
    int sentence = 0;
    walk.visit(*body, false, sentence);
}

// Matches a class of exactly "koboSpan", the same value that visit writes. The two column wrappers
// go as well, although addSpans does not create them, and the text inside all of these stays in
// place.
void DocEpub::removeSpans(Xml::Node root) {
    unwrapAll(root, "span",
              [](const Xml::Node& node) { return node.attribute("class") == std::optional<std::string>("koboSpan"); });
    unwrapAll(root, "div", [](const Xml::Node& node) {
        const std::optional<std::string> id = node.attribute("id");
        return id == std::optional<std::string>("book-columns") || id == std::optional<std::string>("book-inner");
    });
}

// The mimetype member is written first wherever it stood in the input, then skipped in the loop so
// that it does not appear twice. The other members follow in the order the reader names them.
void DocEpub::kobo(const fs::path& input, const fs::path& output, bool add, const CancelToken* cancel) {
    const DocZipReader zip(input, cancel, static_cast<std::int64_t>(DocZipReader::packageTotal));
    DocZipWriter out(output);
    if (const auto mimetype = zip.data("mimetype")) out.add("mimetype", *mimetype, false);
    for (const std::string& name : zip.names()) {
        if (name == "mimetype") continue;
        if (cancel) cancel->check();
        const auto bytes = zip.data(name);
        if (!bytes) continue;
        // Starts as a plain copy and is replaced only after a page was parsed, edited and saved,
        // so a page that fails to parse goes out with its original bytes.
        std::string result(*bytes);
        if (isMarkupMember(name)) {
            try {
                const Xml::Document page = Xml::Document::parse(*bytes, {.profile = Xml::Profile::preserving});
                if (Xml::Node root = page.root()) {
                    if (add) addSpans(root);
                    else removeSpans(root);
                    result = page.save(Xml::SaveRules::xhtml);
                }
            } catch (const Xml::XmlError&) {
                // Left as it came: a reader copes with it better than with a repair of ours.
            }
        }
        out.add(name, result, true);
    }
    out.close();
}

} // namespace KestCore
