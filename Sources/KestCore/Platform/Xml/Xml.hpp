#pragma once
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

// The one XML and HTML tree of the system, over libxml2. Every parse refuses
// the network and every external entity, keeps nesting within maxTreeDepth,
// and hands parser messages back in XmlError instead of printing them.
namespace KestCore::Xml {

// A parse that produced no document; the message is the parser's first error.
class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Profile {
    // For readers: CDATA sections arrive as text.
    safe,
    // For documents written back: blanks, CDATA sections and entity
    // references stay as they were read.
    preserving,
};

struct Options {
    Profile profile = Profile::safe;
    // Package members never need a DOCTYPE with declarations; refusing one
    // closes the door on entity tricks before they start.
    bool refuseInternalSubset = false;
    // Text and attribute values past libxml2's 10 MB limit (one long path
    // of a drawing). Taken only together with refuseInternalSubset: without
    // entity declarations nothing can expand.
    bool hugeText = false;
    // For drawings: an external entity is declared but never read, and its
    // references stay empty, where readers of text would rather fail.
    bool leaveExternalEntitiesUnread = false;
};

enum class HtmlMode {
    // Recovers from anything, reports nothing, adds no doctype.
    tidy,
    // Only the network is refused; a parse without a document fails.
    plain,
};

enum class SaveRules { xml, xhtml };

enum class NodeKind { element, text, cdata, entityReference, comment, processingInstruction, document, other };

struct Attribute {
    std::string qualifiedName;
    // Only for an attribute in a namespace.
    std::optional<std::string> localName;
    std::string value;
};

// A node of a Document; valid only while its Document lives.
class Node {
public:
    Node() = default;
    explicit Node(_xmlNode* node) : node_(node) {}

    explicit operator bool() const { return node_ != nullptr; }
    bool operator==(const Node&) const = default;

    NodeKind kind() const;
    bool isElement() const { return kind() == NodeKind::element; }
    // "prefix:name" for a node in a prefixed namespace, else the name as written;
    // empty for nodes without a name.
    std::string qualifiedName() const;
    // Only for a node in a namespace.
    std::optional<std::string> localName() const;

    Node firstChild() const;
    Node next() const;
    Node parent() const;

    std::vector<Attribute> attributes() const;
    // The namespace declarations written on the element, in order, as the
    // attributes they are in the text: "xmlns" or "xmlns:prefix" and the URI.
    std::vector<Attribute> namespaceDeclarations() const;
    // The attribute written with exactly this qualified name.
    std::optional<std::string> attribute(std::string_view qualifiedName) const;
    // The text of the node and everything below it.
    std::string text() const;

    // Editing, for documents written back. A "prefix:" in a name takes the
    // namespace that prefix has where the node stands; values are plain text.
    void setAttribute(std::string_view qualifiedName, std::string_view value);
    void removeAttribute(std::string_view qualifiedName);
    // A new element without children, attributes in the order given; placed
    // before the child element with that index, or last when there is none.
    Node addElement(std::string_view qualifiedName, const std::vector<std::pair<std::string, std::string>>& attributes,
                    std::optional<std::size_t> beforeElement = std::nullopt);

    // Makes `text` the whole content: of a text node, its text; of an
    // element, its one text child (none for empty text). The bytes are kept
    // as text, never read as markup ("AT&T" stays "AT&T").
    void replaceText(std::string_view text);

    // ---- Rewrapping, for markup added around text and taken off again ----
    // A new element holding `text` as its one text child, placed just before
    // this node.
    Node insertElementBefore(std::string_view qualifiedName,
                             const std::vector<std::pair<std::string, std::string>>& attributes,
                             std::string_view text);
    // Takes the node and everything below it out of the tree and frees it;
    // the handle is dead afterwards.
    void remove();
    // Moves the children, in order, to where the element stands, then removes it.
    void unwrap();
    // ---- End of rewrapping ----

private:
    _xmlNode* node_ = nullptr;
};

class Document {
public:
    // XML bytes in any declared encoding.
    static Document parse(std::string_view bytes, const Options& options = {});
    // HTML as UTF-8 text.
    static Document parseHTML(std::string_view text, HtmlMode mode);

    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;
    ~Document();

    // The document itself: its children are the root element and what stands
    // around it (doctype, comments, processing instructions).
    Node node() const;
    Node root() const;
    // A deep copy that is saved as this document would be.
    Document copy() const;

    // Serialised in the encoding the source declared (UTF-8 when it declared
    // none), with an XML declaration only when the source had one.
    std::string save(SaveRules rules) const;
    // A document from parseHTML as HTML in UTF-8, its meta charset (when it
    // has one) rewritten to say so.
    std::string saveHTML() const;

private:
    struct Free {
        void operator()(_xmlDoc* doc) const;
    };
    Document(_xmlDoc* doc, bool declared);
    std::unique_ptr<_xmlDoc, Free> doc_;
    bool declared_ = false;
};

} // namespace KestCore::Xml

// --- Streaming reader
// Large package parts (worksheets, shared strings, spreadsheet content) are
// walked node by node instead of as a tree, with the safe profile's refusals:
// no network, no external entity, CDATA as text, nesting within maxTreeDepth.
struct _xmlTextReader;

namespace KestCore::Xml {

class Reader {
public:
    enum class Step { element, endElement, text, other };

    // The bytes must outlive the reader.
    explicit Reader(std::string_view bytes, const Options& options = {});
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // The next node; false at the end. Throws XmlError when the text is not
    // well-formed.
    bool next();
    Step step() const { return step_; }
    // Of the current element or end tag: the local name, else the name as written.
    std::string_view name() const;
    // 0 for the root element.
    int depth() const;
    // An element written as <x/>: no end tag follows.
    bool isEmpty() const;
    // Of the current text node.
    std::string_view text() const;
    // The attribute of exactly that qualified name, else the first whose
    // local name it is.
    std::optional<std::string> attribute(std::string_view name);

private:
    struct Free {
        void operator()(_xmlTextReader* reader) const;
    };
    std::unique_ptr<_xmlTextReader, Free> reader_;
    Step step_ = Step::other;
    bool refuseInternalSubset_ = false;
    struct Trap;
    std::unique_ptr<Trap> trap_;
};

} // namespace KestCore::Xml
