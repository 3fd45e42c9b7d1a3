/*
 * Parses, edits and writes XML and HTML through libxml2, either as a whole tree or as a forward
 * stream of steps. Document owns a tree, and Node is a bare pointer into it that must not be used
 * once the tree or that node is freed. The parsing and saving functions first run initialise(),
 * which sets process-wide limits and silences the library's messages. libxml2 reports problems
 * through callbacks, so a trap keeps the first error and the caller turns it into the text of an
 * XmlError.
 */
#include "KestCore/Platform/Xml/Xml.hpp"

#include "KestCore/Platform/Base/TreeDepth.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <dlfcn.h>
#include <mutex>

namespace KestCore::Xml {

namespace {

const char* chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// libxml2's releaser, asked for rather than read from its variable: the
// executable opens libxml2 only when first called, and a variable of the
// library's cannot be reached before that.
xmlFreeFunc releaser() {
    // xmlMemGet fills just the slots it is given a pointer for; the other three allocator
    // functions are not wanted.
    static const xmlFreeFunc release = [] {
        xmlFreeFunc found = nullptr;
        xmlMemGet(&found, nullptr, nullptr, nullptr);
        return found;
    }();
    return release;
}

// Copies a string that libxml2 allocated for the caller, then releases it; null becomes an empty
// string. Strings that still belong to a tree or a reader must not come here, since they would be
// freed twice.
std::string owned(xmlChar* text) {
    if (!text) return {};
    std::string out(chars(text));
    releaser()(text);
    return out;
}

// The library's own depth bound, for the same reason found by name.
void boundDepth(unsigned depth) {
    // RTLD_NOLOAD only finds a library that is already loaded, which the xmlInitParser call before
    // this one ensures. If the library or the variable is not found, its built-in bound stays.
    void* library = ::dlopen("libxml2.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (auto* bound = library ? static_cast<unsigned*>(::dlsym(library, "xmlParserMaxDepth")) : nullptr)
        *bound = depth;
}

// Nothing outside the bytes handed in is ever read: no DTD, no entity, no
// file and no URL, whatever a document or option asks for.
xmlParserInputPtr refuseEverything(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// libxml2's default handler prints to standard error, so silence needs a handler that does
// nothing.
void silentGeneric(void*, const char*, ...) {}
void silentStructured(void*, xmlErrorPtr) {}

// Runs its body once per process, and call_once makes other threads wait until the settings are
// complete. They hold for every use of libxml2 in the process, not just for this class.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseEverything);
        boundDepth(static_cast<unsigned>(maxTreeDepth));
        // Threads that first touch libxml2 after this start silent.
        xmlThrDefSetGenericErrorFunc(nullptr, silentGeneric);
        xmlThrDefSetStructuredErrorFunc(nullptr, silentStructured);
    });
}

// "line N: message" of the first error, kept in `first`.
void keepFirst(std::string& first, xmlErrorPtr error) {
    // Warnings are passed over, and later errors are ignored because they are often just
    // consequences of the first.
    if (!error || error->level < XML_ERR_ERROR || !first.empty()) return;
    std::string message = error->message ? error->message : "XML error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    first = error->line > 0 ? "line " + std::to_string(error->line) + ": " + message : message;
}

// The first error of one parse; libxml2's handlers are per thread, so the
// guard catches exactly the messages of the parse on this thread.
struct ErrorTrap {
    std::string first;
    xmlStructuredErrorFunc savedStructured;
    void* savedStructuredContext;
    xmlGenericErrorFunc savedGeneric;
    void* savedGenericContext;

    // The trap's own address becomes the callback context, so it has to stay where it is until the
    // destructor runs; hence no copies.
    ErrorTrap()
        : savedStructured(xmlStructuredError), savedStructuredContext(xmlStructuredErrorContext),
          savedGeneric(xmlGenericError), savedGenericContext(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(this, collect);
        xmlSetGenericErrorFunc(nullptr, silentGeneric);
    }
    // Putting the former handlers back lets traps nest, and it happens as well when a parse leaves
    // by an exception.
    ~ErrorTrap() {
        xmlSetStructuredErrorFunc(savedStructuredContext, savedStructured);
        xmlSetGenericErrorFunc(savedGenericContext, savedGeneric);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    static void collect(void* data, xmlErrorPtr error) { keepFirst(static_cast<ErrorTrap*>(data)->first, error); }

    std::string message(const char* fallback) const { return first.empty() ? fallback : first; }
};

// What the SAX callbacks below need to know about one parse, and the reason they leave behind when
// they stop it. They reach it through the context's _private pointer, which parse() sets before
// parsing starts.
struct ParseState {
    bool refuseInternalSubset = false;
    bool leaveExternalEntitiesUnread = false;
    std::string refusal;
};

// Stops the parse for a reason of our own. The first reason is kept, and parse() looks at it
// before the library's errors, so the caller reads this text rather than a follow-up message about
// a stopped parser.
void refuse(xmlParserCtxtPtr ctxt, std::string why) {
    auto* state = static_cast<ParseState*>(ctxt->_private);
    if (state->refusal.empty()) state->refusal = std::move(why);
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
}

// Stands in for the library's DOCTYPE handler and hands on to it whatever it accepts. With the
// option set, <!DOCTYPE a [ is refused before a single declaration is read, while <!DOCTYPE a
// SYSTEM "a.dtd"> passes.
void onInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalID, const xmlChar* systemID) {
    auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* state = static_cast<ParseState*>(ctxt->_private);
    // The parser announces the DOCTYPE before its declarations; a "[" next
    // means declarations follow.
    if (state->refuseInternalSubset && ctxt->input && ctxt->input->cur && *ctxt->input->cur == '[') {
        refuse(ctxt, "a DOCTYPE with declarations is not accepted");
        return;
    }
    xmlSAX2InternalSubset(ctx, name, externalID, systemID);
}

// Decides on each entity declaration. <!ENTITY x SYSTEM "a.txt"> stops the parse unless
// leaveExternalEntitiesUnread is set; its parameter form, with a percent sign, stops it either
// way. Internal entities such as <!ENTITY x "y"> go through.
void onEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicID, const xmlChar* systemID,
                  xmlChar* content) {
    auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    const auto* state = static_cast<const ParseState*>(ctxt->_private);
    // Never loaded anyway (no entity substitution, and the loader refuses
    // everything); stopping at the declaration tells the caller why the text
    // is missing instead of leaving a silent hole.
    if ((type == XML_EXTERNAL_GENERAL_PARSED_ENTITY && !state->leaveExternalEntitiesUnread) ||
        type == XML_EXTERNAL_PARAMETER_ENTITY) {
        refuse(ctxt, std::string("the external entity \"") + (name ? chars(name) : "") + "\" is not loaded");
        return;
    }
    // The library's own handler records the entity in the tree; without it, later references would
    // have no declaration to refer to.
    xmlSAX2EntityDecl(ctx, name, type, publicID, systemID, content);
}

// The HTML parser keeps no depth limit of its own.
bool withinDepth(xmlNodePtr top) {
    // The walk follows parent and sibling links instead of recursing, so a very deep tree cannot
    // exhaust the call stack. Elements without children are not counted: <a><b><c/></b></a>
    // reaches depth 2. A depth of exactly maxTreeDepth still passes.
    int depth = 0; // elements entered below top
    xmlNodePtr node = top->children;
    while (node) {
        if (node->type == XML_ELEMENT_NODE && node->children) {
            if (++depth > maxTreeDepth) return false;
            node = node->children;
            continue;
        }
        // With no sibling left, climb until an ancestor has one; getting back to top means the
        // whole tree was seen.
        while (!node->next) {
            node = node->parent;
            --depth;
            if (!node || node == top) return true;
        }
        node = node->next;
    }
    return true;
}

// Guards reads of the ns field. A document node shares only its leading fields with an element, so
// the same place in it holds other data.
bool isElementOrAttribute(xmlNodePtr node) {
    return node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
}

// Gives the name as written in the source: prefix "w" and name "p" make "w:p". A default namespace
// has no prefix and leaves the bare name.
std::string qualified(const xmlChar* name, xmlNsPtr ns) {
    std::string out;
    if (ns && ns->prefix) out = std::string(chars(ns->prefix)) + ":";
    if (name) out += chars(name);
    return out;
}

} // namespace

// --- Node

NodeKind Node::kind() const {
    if (!node_) return NodeKind::other;
    switch (node_->type) {
    case XML_ELEMENT_NODE: return NodeKind::element;
    case XML_TEXT_NODE: return NodeKind::text;
    case XML_CDATA_SECTION_NODE: return NodeKind::cdata;
    case XML_ENTITY_REF_NODE: return NodeKind::entityReference;
    case XML_COMMENT_NODE: return NodeKind::comment;
    case XML_PI_NODE: return NodeKind::processingInstruction;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return NodeKind::document;
    // A DTD, its declarations and an attribute seen as a node all end here.
    default: return NodeKind::other;
    }
}

std::string Node::qualifiedName() const {
    if (!node_) return {};
    switch (kind()) {
    // libxml2 names these "text" and "comment"; they have no name of their own.
    case NodeKind::text:
    case NodeKind::cdata:
    case NodeKind::comment:
    case NodeKind::document: return {};
    case NodeKind::element: return qualified(node_->name, node_->ns);
    // For an entity reference this is the entity's name, for a processing instruction its target.
    default: return node_->name ? chars(node_->name) : "";
    }
}

// Has a value only for names in a namespace: the element <p xmlns="u"> gives "p", while a plain
// <p> gives nothing, even though both have the same qualified name.
std::optional<std::string> Node::localName() const {
    if (!node_ || !isElementOrAttribute(node_) || !node_->ns || !node_->name) return std::nullopt;
    return std::string(chars(node_->name));
}

// An entity reference's children belong to the entity's declaration, shared by
// every reference; walks stop at the reference.
Node Node::firstChild() const {
    if (!node_ || node_->type == XML_ENTITY_REF_NODE) return Node();
    return Node(node_->children);
}

Node Node::next() const { return node_ ? Node(node_->next) : Node(); }

// The root element's parent is the document node, so a climb ends one step above the root.
Node Node::parent() const { return node_ ? Node(node_->parent) : Node(); }

std::vector<Attribute> Node::attributes() const {
    std::vector<Attribute> out;
    if (!isElement()) return out;
    // libxml2 keeps xmlns declarations in a separate list, so they do not turn up here;
    // namespaceDeclarations() reads them.
    for (xmlAttrPtr attribute = node_->properties; attribute; attribute = attribute->next) {
        Attribute item;
        item.qualifiedName = qualified(attribute->name, attribute->ns);
        if (attribute->ns && attribute->name) item.localName = chars(attribute->name);
        // An attribute's value is a list of child nodes; xmlNodeGetContent joins them into a new
        // string, which owned() releases.
        item.value = owned(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute)));
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<Attribute> Node::namespaceDeclarations() const {
    std::vector<Attribute> out;
    if (!isElement()) return out;
    for (xmlNsPtr ns = node_->nsDef; ns; ns = ns->next) {
        Attribute item;
        // The default namespace is reported as "xmlns", one with prefix w as "xmlns:w".
        item.qualifiedName = ns->prefix ? "xmlns:" + std::string(chars(ns->prefix)) : "xmlns";
        item.value = ns->href ? chars(ns->href) : "";
        out.push_back(std::move(item));
    }
    return out;
}

// Compares names as written, prefix included, so "r:id" is not found in a document that binds the
// same namespace to another prefix. An attribute with an empty value gives an empty string, a
// missing one gives nothing.
std::optional<std::string> Node::attribute(std::string_view name) const {
    if (!isElement()) return std::nullopt;
    for (xmlAttrPtr attribute = node_->properties; attribute; attribute = attribute->next)
        if (qualified(attribute->name, attribute->ns) == name)
            return owned(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute)));
    return std::nullopt;
}

// For an element this joins the text of all its descendants: <p>a<b>b</b></p> gives "ab".
std::string Node::text() const { return node_ ? owned(xmlNodeGetContent(node_)) : std::string(); }

namespace {

// A string_view need not end in a zero byte, so the text is copied into the caller's string first.
// The pointer holds only as long as that string lives unchanged.
const xmlChar* bytes(std::string_view text, std::string& keep) {
    keep.assign(text);
    return reinterpret_cast<const xmlChar*>(keep.c_str());
}

// The namespace of a "prefix:name" in scope at `where`, and the local name;
// no namespace and the whole name when the prefix is unknown there.
std::pair<xmlNsPtr, std::string> resolve(xmlNodePtr where, std::string_view qualifiedName) {
    size_t colon = qualifiedName.find(':');
    if (colon == std::string_view::npos || !where) return {nullptr, std::string(qualifiedName)};
    std::string prefix(qualifiedName.substr(0, colon));
    // Searches from the given node up through its ancestors, so that node must already be linked
    // into the tree. With w declared there, "w:p" gives its namespace and "p"; otherwise the name
    // stays "w:p" without a namespace.
    xmlNsPtr ns = xmlSearchNs(where->doc, where, reinterpret_cast<const xmlChar*>(prefix.c_str()));
    if (!ns) return {nullptr, std::string(qualifiedName)};
    return {ns, std::string(qualifiedName.substr(colon + 1))};
}

} // namespace

// Adds the attribute or replaces the value of an existing one. The value is taken as plain text,
// so "a&b" is stored as it stands and escaped on saving.
void Node::setAttribute(std::string_view qualifiedName, std::string_view value) {
    if (!node_ || node_->type != XML_ELEMENT_NODE) return;
    auto [ns, local] = resolve(node_, qualifiedName);
    std::string keep;
    const xmlChar* text = bytes(value, keep);
    if (ns) xmlSetNsProp(node_, ns, reinterpret_cast<const xmlChar*>(local.c_str()), text);
    else xmlSetProp(node_, reinterpret_cast<const xmlChar*>(local.c_str()), text);
}

void Node::removeAttribute(std::string_view qualifiedName) {
    if (!node_ || node_->type != XML_ELEMENT_NODE) return;
    for (xmlAttrPtr attribute = node_->properties; attribute;) {
        // Read before the removal, which frees the attribute.
        xmlAttrPtr next = attribute->next;
        if (qualified(attribute->name, attribute->ns) == qualifiedName) xmlRemoveProp(attribute);
        attribute = next;
    }
}

// Adds an empty element with the given attributes as a child. The position counts element children
// only; without one, or with one past the last element, the new element goes at the end.
Node Node::addElement(std::string_view qualifiedName,
                      const std::vector<std::pair<std::string, std::string>>& attributes,
                      std::optional<std::size_t> beforeElement) {
    if (!node_) return Node();
    auto [ns, local] = resolve(node_, qualifiedName);
    xmlNodePtr element = xmlNewDocNode(node_->doc, ns, reinterpret_cast<const xmlChar*>(local.c_str()), nullptr);
    if (!element) throw XmlError("out of memory for the XML tree");
    xmlNodePtr before = nullptr;
    if (beforeElement) {
        std::size_t index = 0;
        // Among the children text, <a>, text, <b>, position 1 picks <b>: the counter stands at 0
        // for <a> and at 1 for <b>, and text does not advance it.
        for (xmlNodePtr child = node_->children; child && !before; child = child->next)
            if (child->type == XML_ELEMENT_NODE && index++ == *beforeElement) before = child;
    }
    if (before) xmlAddPrevSibling(before, element);
    else xmlAddChild(node_, element);
    // Attributes come after the linking, because their prefixes may be declared on an ancestor
    // that a loose element could not reach.
    Node added(element);
    for (const auto& [name, value] : attributes) added.setAttribute(name, value);
    return added;
}

// Text and CDATA nodes change in place; an element loses all its children, elements included, and
// gets one text node. Nodes of other kinds stay as they are. Node values that point at the removed
// children must not be used afterwards.
void Node::replaceText(std::string_view text) {
    if (!node_) return;
    std::string keep;
    if (node_->type == XML_TEXT_NODE || node_->type == XML_CDATA_SECTION_NODE) {
        xmlNodeSetContentLen(node_, bytes(text, keep), static_cast<int>(text.size()));
        return;
    }
    if (node_->type != XML_ELEMENT_NODE) return;
    for (xmlNodePtr child = node_->children; child;) {
        xmlNodePtr next = child->next;
        xmlUnlinkNode(child);
        xmlFreeNode(child);
        child = next;
    }
    // Empty text leaves the element without children rather than with an empty text node.
    if (text.empty()) return;
    xmlNodePtr child = xmlNewDocTextLen(node_->doc, bytes(text, keep), static_cast<int>(text.size()));
    if (!child) throw XmlError("out of memory for the XML tree");
    xmlAddChild(node_, child);
}

// ---- Rewrapping

Node Node::insertElementBefore(std::string_view qualifiedName,
                               const std::vector<std::pair<std::string, std::string>>& attributes,
                               std::string_view text) {
    if (!node_ || !node_->parent) return Node();
    // Prefixes are resolved at the parent, since the new element becomes a sibling of this node
    // and does not see declarations made on it.
    auto [ns, local] = resolve(node_->parent, qualifiedName);
    xmlNodePtr element = xmlNewDocNode(node_->doc, ns, reinterpret_cast<const xmlChar*>(local.c_str()), nullptr);
    if (!element) throw XmlError("out of memory for the XML tree");
    xmlAddPrevSibling(node_, element);
    Node added(element);
    for (const auto& [name, value] : attributes) added.setAttribute(name, value);
    // A text node takes its bytes as they are; content setters would read "&" as markup.
    std::string keep;
    xmlNodePtr child = xmlNewDocTextLen(node_->doc, bytes(text, keep), static_cast<int>(text.size()));
    if (!child) throw XmlError("out of memory for the XML tree");
    xmlAddChild(element, child);
    return added;
}

// Frees the node with everything below it. Only this Node is reset to null; other copies still
// hold the old address and must be dropped.
void Node::remove() {
    if (!node_) return;
    xmlUnlinkNode(node_);
    xmlFreeNode(node_);
    node_ = nullptr;
}

// Puts the children in the place of their parent and deletes the emptied parent. Unwrapping <b> in
// <p>a<b>x</b>c</p> leaves <p> with three separate text nodes: a, x and c.
void Node::unwrap() {
    if (!node_ || !node_->parent) return;
    for (xmlNodePtr child = node_->children; child;) {
        xmlNodePtr next = child->next;
        xmlUnlinkNode(child);
        // Added one by one so that text nodes are never merged into their neighbours.
        child->prev = child->next = nullptr;
        // Each child is linked in directly before this node, so the children keep their order.
        // When this node comes first, the parent's children pointer must move to the new child as
        // well. The parent's last pointer needs no care here: this node still follows the child,
        // and remove() settles it.
        child->parent = node_->parent;
        child->next = node_;
        child->prev = node_->prev;
        if (node_->prev) node_->prev->next = child;
        else node_->parent->children = child;
        node_->prev = child;
        child = next;
    }
    remove();
}

// ---- End of rewrapping

// --- Document

void Document::Free::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

// Takes ownership of the tree. The flag remembers whether the source had an XML declaration, which
// save() goes by.
Document::Document(_xmlDoc* doc, bool declared) : doc_(doc), declared_(declared) {}

Document::~Document() = default;

Document Document::parse(std::string_view bytes, const Options& options) {
    initialise();
    // libxml2 takes the length as an int, so a larger size would not survive the cast below.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) throw XmlError("the XML text is too large");
    // In place before the context exists, so errors from creating it are caught too.
    ErrorTrap trap;
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(
        xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())), xmlFreeParserCtxt);
    if (!ctxt || !ctxt->sax) throw XmlError(trap.message("the XML text could not be read"));
    int flags = XML_PARSE_NONET;
    // Merges CDATA sections into ordinary text nodes, so this profile's trees hold no cdata nodes
    // from the source.
    if (options.profile == Profile::safe) flags |= XML_PARSE_NOCDATA;
    // The huge option lifts the parser's built-in limits, among them the one on entity expansion.
    // It is granted only where declarations are refused, so the document can define no entities to
    // expand.
    const bool huge = options.hugeText && options.refuseInternalSubset;
    if (huge) flags |= XML_PARSE_HUGE;
    xmlCtxtUseOptions(ctxt.get(), flags);
    ParseState state;
    state.refuseInternalSubset = options.refuseInternalSubset;
    state.leaveExternalEntitiesUnread = options.leaveExternalEntitiesUnread;
    // The callbacks cast this pointer back, so it must be set before parsing, and the state must
    // live until parsing ends. The sax table belongs to this context, so other parses keep their
    // handlers.
    ctxt->_private = &state;
    ctxt->sax->internalSubset = onInternalSubset;
    ctxt->sax->entityDecl = onEntityDecl;
    xmlParseDocument(ctxt.get());
    xmlDocPtr doc = ctxt->myDoc;
    // Freeing the context does not free its tree. Moving the tree into held here makes every throw
    // below release it.
    ctxt->myDoc = nullptr;
    std::unique_ptr<_xmlDoc, Free> held(doc);
    if (!state.refusal.empty()) throw XmlError(state.refusal);
    // A malformed text can still leave a partial tree, so having a document is not enough.
    if (!held || !ctxt->wellFormed) throw XmlError(trap.message("the XML text could not be read"));
    // A plain DOCTYPE also creates an intSubset; only children in it mean declarations.
    if (options.refuseInternalSubset && held->intSubset && held->intSubset->children)
        throw XmlError("a DOCTYPE with declarations is not accepted");
    // The parser's own depth limit is off for huge text.
    if (huge && !withinDepth(reinterpret_cast<xmlNodePtr>(held.get())))
        throw XmlError("the XML elements are nested too deeply");
    // libxml2 sets standalone to -1 when there is no XML declaration and to -2 when there is one
    // without that attribute, so <?xml version="1.0"?> counts as declared.
    const bool declared = held->standalone != -1;
    return Document(held.release(), declared);
}

// Builds a tree from UTF-8 HTML. Unlike parse(), it does not ask for well-formed input, since the
// HTML parser mends what it can; it throws when no tree results or the tree is too deep. Tidy mode
// also reports no errors and adds no default DOCTYPE.
Document Document::parseHTML(std::string_view text, HtmlMode mode) {
    initialise();
    if (text.size() > static_cast<size_t>(INT_MAX)) throw XmlError("the HTML text is too large");
    ErrorTrap trap;
    int flags = HTML_PARSE_NONET;
    if (mode == HtmlMode::tidy)
        flags |= HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NODEFDTD;
    std::unique_ptr<_xmlDoc, Free> held(
        htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", flags));
    if (!held) throw XmlError(trap.message("the HTML text holds no document"));
    if (!withinDepth(reinterpret_cast<xmlNodePtr>(held.get())))
        throw XmlError("the HTML elements are nested too deeply");
    // HTML has no XML declaration, so save() will not write one.
    return Document(held.release(), false);
}

// The cast works because a document begins with the same fields as a node, its type and links
// among them.
Node Document::node() const { return Node(reinterpret_cast<xmlNodePtr>(doc_.get())); }

Node Document::root() const { return Node(xmlDocGetRootElement(doc_.get())); }

Document Document::copy() const {
    // The 1 asks for a deep copy. Node values taken from the original keep pointing into the
    // original.
    xmlDocPtr copied = xmlCopyDoc(doc_.get(), 1);
    if (!copied) throw XmlError("out of memory for the XML tree");
    return Document(copied, declared_);
}

// Writes the tree in the encoding the document names, or in UTF-8 when it names none, with an XML
// declaration only if the source had one.
std::string Document::save(SaveRules rules) const {
    initialise();
    ErrorTrap trap;
    std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> buffer(xmlBufferCreate(), xmlBufferFree);
    if (!buffer) throw XmlError("out of memory for the XML text");
    const char* encoding = doc_->encoding ? chars(doc_->encoding) : "UTF-8";
    int flags = rules == SaveRules::xhtml ? XML_SAVE_XHTML : XML_SAVE_AS_XML;
    if (!declared_) flags |= XML_SAVE_NO_DECL;
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), encoding, flags);
    if (!save) throw XmlError(std::string("the encoding ") + encoding + " cannot be written");
    const long written = xmlSaveDoc(save, doc_.get());
    // Closing flushes what is still pending into the buffer, so it has to come before the buffer
    // is read.
    xmlSaveClose(save);
    if (written < 0) throw XmlError(trap.message("the XML text could not be written"));
    // The length is passed on its own because output in an encoding such as UTF-16 contains zero
    // bytes.
    return std::string(chars(xmlBufferContent(buffer.get())), static_cast<size_t>(xmlBufferLength(buffer.get())));
}

namespace {

// Rewrites every <meta charset>; tells whether there was one.
bool claimUTF8(xmlNodePtr node) {
    bool found = false;
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (!xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>("meta")) &&
            xmlHasProp(node, reinterpret_cast<const xmlChar*>("charset"))) {
            xmlSetProp(node, reinterpret_cast<const xmlChar*>("charset"), reinterpret_cast<const xmlChar*>("UTF-8"));
            found = true;
        }
        // The recursive call stands first so that it runs even after a hit; the other way round,
        // the short circuit would leave later elements unchanged.
        found = claimUTF8(node->children) || found;
    }
    return found;
}

} // namespace

// Writes the tree as UTF-8 HTML. The charset claim is changed in the held tree itself, so it is
// still there after the call.
std::string Document::saveHTML() const {
    initialise();
    ErrorTrap trap;
    // Without a <meta charset>, libxml2 updates (or adds) the http-equiv one.
    if (!claimUTF8(doc_->children)) htmlSetMetaEncoding(doc_.get(), reinterpret_cast<const xmlChar*>("UTF-8"));
    // No converter: the tree's own UTF-8 goes out as it is.
    std::unique_ptr<xmlOutputBuffer, int (*)(xmlOutputBufferPtr)> out(xmlAllocOutputBuffer(nullptr),
                                                                      xmlOutputBufferClose);
    if (!out) throw XmlError("out of memory for the HTML text");
    // The final 0 turns formatting off, as added line breaks could change the text of the page.
    htmlDocContentDumpFormatOutput(out.get(), doc_.get(), "UTF-8", 0);
    xmlOutputBufferFlush(out.get());
    if (out->error) throw XmlError(trap.message("the HTML text could not be written"));
    return std::string(chars(xmlOutputBufferGetContent(out.get())), xmlOutputBufferGetSize(out.get()));
}

} // namespace KestCore::Xml

// --- Streaming reader

namespace KestCore::Xml {

// Keeps the first error of one reader. Unlike ErrorTrap it is attached to the reader and not to
// the thread, and it must live as long as that reader may report to it.
struct Reader::Trap {
    std::string first;
    static void collect(void* data, xmlErrorPtr error) { keepFirst(static_cast<Trap*>(data)->first, error); }
};

void Reader::Free::operator()(_xmlTextReader* reader) const { xmlFreeTextReader(reader); }

Reader::Reader(std::string_view bytes, const Options& options)
    : refuseInternalSubset_(options.refuseInternalSubset), trap_(std::make_unique<Trap>()) {
    initialise();
    if (bytes.size() > static_cast<size_t>(INT_MAX)) throw XmlError("the XML text is too large");
    int flags = XML_PARSE_NONET;
    if (options.profile == Profile::safe) flags |= XML_PARSE_NOCDATA;
    reader_.reset(xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, flags));
    if (!reader_) throw XmlError("the XML text could not be read");
    xmlTextReaderSetStructuredErrorHandler(reader_.get(), Trap::collect, trap_.get());
}

Reader::~Reader() = default;

// Moves to the next node and sorts it into a step; false means the end of the document. Comments,
// processing instructions and the like come back as Step::other. An error that was trapped throws
// even if the read itself reported success.
bool Reader::next() {
    const int status = xmlTextReaderRead(reader_.get());
    if (status < 0 || !trap_->first.empty())
        throw XmlError(trap_->first.empty() ? "the XML text could not be read" : trap_->first);
    if (status == 0) {
        step_ = Step::other;
        return false;
    }
    switch (xmlTextReaderNodeType(reader_.get())) {
    case XML_READER_TYPE_ELEMENT: step_ = Step::element; break;
    case XML_READER_TYPE_END_ELEMENT: step_ = Step::endElement; break;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: step_ = Step::text; break;
    case XML_READER_TYPE_DOCUMENT_TYPE:
        if (refuseInternalSubset_) {
            xmlNodePtr node = xmlTextReaderCurrentNode(reader_.get());
            auto* dtd = reinterpret_cast<xmlDtdPtr>(node);
            // The declarations in a DOCTYPE appear as children of its node, so one that merely
            // names a type passes.
            if (dtd && dtd->children) throw XmlError("a DOCTYPE with declarations is not accepted");
        }
        step_ = Step::other;
        break;
    case XML_READER_TYPE_ENTITY_REFERENCE:
        // Left unexpanded by this profile: its text would be a silent hole.
        throw XmlError("entity references are not expanded here");
    default: step_ = Step::other;
    }
    return true;
}

// Prefers the name without its prefix, so <w:p> gives "p". The view points at memory of the reader
// and must not outlive it.
std::string_view Reader::name() const {
    const xmlChar* local = xmlTextReaderConstLocalName(reader_.get());
    if (!local) local = xmlTextReaderConstName(reader_.get());
    return local ? std::string_view(chars(local)) : std::string_view();
}

// The root element is at depth 0 and its children at depth 1.
int Reader::depth() const { return xmlTextReaderDepth(reader_.get()); }

// <a/> produces no endElement step, whereas <a></a> does, so a caller that counts open elements
// has to ask here.
bool Reader::isEmpty() const { return xmlTextReaderIsEmptyElement(reader_.get()) == 1; }

// The view is good only until the next step; copy the text to keep it.
std::string_view Reader::text() const {
    const xmlChar* value = xmlTextReaderConstValue(reader_.get());
    return value ? std::string_view(chars(value)) : std::string_view();
}

// An exact match of the full name wins over a match of the local name alone. Asked for "id" on an
// element with r:id="1" id="2", it notes 1 and then returns 2; with r:id alone it returns 1.
std::optional<std::string> Reader::attribute(std::string_view name) {
    xmlTextReaderPtr reader = reader_.get();
    std::optional<std::string> byLocal;
    std::optional<std::string> exact;
    if (xmlTextReaderMoveToFirstAttribute(reader) == 1) {
        do {
            const xmlChar* qualified = xmlTextReaderConstName(reader);
            if (qualified && name == chars(qualified)) {
                exact = owned(xmlTextReaderValue(reader));
                break;
            }
            const xmlChar* local = xmlTextReaderConstLocalName(reader);
            if (!byLocal && local && name == chars(local)) byLocal = owned(xmlTextReaderValue(reader));
        } while (xmlTextReaderMoveToNextAttribute(reader) == 1);
        // Reading attributes moves the reader's cursor. Without this step back, name() and
        // isEmpty() would describe the attribute instead of the element.
        xmlTextReaderMoveToElement(reader);
    }
    return exact ? exact : byLocal;
}

} // namespace KestCore::Xml
